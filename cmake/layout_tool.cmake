# One layout tool, from the CMakeLists.txt of its folder: the tool's own logic
# as a library (so unit tests can call it), the program from main.cc, and its
# unit tests when it has any.
#   add_layout_tool(<program> CORE <sources>... [TESTS <sources>...])
function(add_layout_tool program)
  cmake_parse_arguments(TOOL "" "" "CORE;TESTS" ${ARGN})
  add_library(${program}-core STATIC ${TOOL_CORE})
  target_link_libraries(${program}-core PUBLIC layout)

  add_executable(${program} main.cc)
  target_link_libraries(${program} PRIVATE ${program}-core)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT layout_tools)

  if(BUILD_TESTING AND GTest_FOUND AND TOOL_TESTS)
    add_executable(${program}-test ${TOOL_TESTS})
    target_link_libraries(${program}-test PRIVATE ${program}-core test_support GTest::gtest_main)
    gtest_discover_tests(${program}-test)
  endif()
endfunction()
