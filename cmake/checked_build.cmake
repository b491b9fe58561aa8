# Compiler and linker flags of the checked builds.
#
# SANITIZE=ON: every target is built with AddressSanitizer (leak detection
# included) and UndefinedBehaviorSanitizer; undefined behaviour aborts rather
# than being reported and run past.
#
# SANITIZE=thread: every target is built with ThreadSanitizer, for the jobs
# of the slicer and the regenerator. It cannot be combined with the others.
#
# BUILD_FUZZERS: the libFuzzer targets beside the code they drive are built,
# and all code is instrumented for coverage so that the fuzzer can steer.
# Each fuzz target is added with add_fuzz_target().

if(SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BUILD_FUZZERS needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# add_fuzz_target(<name> <sources>... LIBRARIES <libraries>...)
function(add_fuzz_target name)
  if(NOT BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(FUZZ "" "" "LIBRARIES" ${ARGN})
  add_executable(${name} ${FUZZ_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
