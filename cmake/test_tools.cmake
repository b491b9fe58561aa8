# The tools that tests need are optional: a build without them leaves those
# tests out, and the end of the configure step names every test so left out
# with the package that would bring it back. The same list goes to
# tests-left-out.txt in the build tree, which scripts/test reports.

# leave_out_tests(<tests> <missing>): <tests> are left out because <missing>
# is not installed.
function(leave_out_tests tests missing)
  set_property(GLOBAL APPEND PROPERTY LEFT_OUT_TESTS "${tests}: ${missing} not installed")
endfunction()

# find_test_tools(<found> <tests> <program> <package> [<program> <package>]...)
# Looks for each program (its path is kept in <PROGRAM>_PROGRAM) and sets
# <found> to TRUE when all are there; otherwise to FALSE, leaving <tests> out.
function(find_test_tools found tests)
  set(missing)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs program package)
    string(MAKE_C_IDENTIFIER "${program}" name)
    string(TOUPPER "${name}_PROGRAM" variable)
    find_program(${variable} ${program})
    if(NOT ${variable})
      list(APPEND missing "${program} (package ${package})")
    endif()
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    leave_out_tests("${tests}" "${missing}")
    set(${found} FALSE PARENT_SCOPE)
  else()
    set(${found} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Prints the tests left out, once, and writes their list for scripts/test.
function(report_left_out_tests)
  set(list_file ${PROJECT_BINARY_DIR}/tests-left-out.txt)
  get_property(left_out GLOBAL PROPERTY LEFT_OUT_TESTS)
  if(NOT left_out)
    file(REMOVE ${list_file})
    return()
  endif()
  list(JOIN left_out "\n   " lines)
  message(STATUS "Tests left out, as what they need is missing:\n   ${lines}")
  list(JOIN left_out "\n" text)
  file(WRITE ${list_file} "${text}\n")
endfunction()

# add_unit_tests(<folder> <source>... LIBRARIES <library>...): the GoogleTest
# program <folder>_test of the current folder's unit tests, each test named
# "<folder>.<Suite>.<Case>". Every test of the folder, these and its include
# check, carries the label <folder>, so that ctest -L <folder> runs them.
function(add_unit_tests folder)
  cmake_parse_arguments(UNIT "" "" "LIBRARIES" ${ARGN})
  set_property(DIRECTORY PROPERTY LABELS ${folder})
  if(NOT (BUILD_TESTING AND GTest_FOUND))
    return()
  endif()
  add_executable(${folder}_test ${UNIT_UNPARSED_ARGUMENTS})
  target_link_libraries(${folder}_test PRIVATE ${UNIT_LIBRARIES} test_support GTest::gtest_main)
  gtest_discover_tests(${folder}_test TEST_PREFIX "${folder}.")
endfunction()

# add_include_check(<name> <folder>...): a test that no file of the current
# source folder includes a header of the folders named. It carries the label
# style and that of the folder it checks, the first word of its name.
function(add_include_check name)
  string(REGEX REPLACE "\\..*" "" folder_label ${name})
  list(JOIN ARGN "," forbidden)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DDIRECTORY=${CMAKE_CURRENT_SOURCE_DIR} -DFORBIDDEN=${forbidden}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "style;${folder_label}")
endfunction()
