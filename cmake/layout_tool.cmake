# One layout tool, from the CMakeLists.txt of its folder: the tool's own logic
# as a library (so unit tests can call it), the program from main.cc, and its
# unit tests when it has any (add_unit_tests: <folder>_test, each test named
# after the folder, "slicer.", and labelled with it).
#   add_layout_tool(<program> CORE <sources>... [TESTS <sources>...])
function(add_layout_tool program)
  cmake_parse_arguments(TOOL "" "" "CORE;TESTS" ${ARGN})
  add_library(${program}-core STATIC ${TOOL_CORE})
  target_link_libraries(${program}-core PUBLIC layout)

  add_executable(${program} main.cc)
  target_link_libraries(${program} PRIVATE ${program}-core)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT layout_tools)

  if(TOOL_TESTS)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    add_unit_tests(${folder} ${TOOL_TESTS} LIBRARIES ${program}-core)
  endif()
endfunction()
