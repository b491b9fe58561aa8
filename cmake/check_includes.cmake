# Fails when a C or C++ file in DIRECTORY (and below) includes a header of the
# folder FORBIDDEN, so that one part of the tree never leans on another: the
# file side and the recovery menu include nothing of the template side.
#   cmake -DDIRECTORY=<directory> -DFORBIDDEN=<folder>/ -P check_includes.cmake
file(GLOB_RECURSE sources ${DIRECTORY}/*.h ${DIRECTORY}/*.cc ${DIRECTORY}/*.c ${DIRECTORY}/*.in)
set(found)
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${FORBIDDEN}")
  foreach(line IN LISTS lines)
    list(APPEND found "${source}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "${DIRECTORY} must include nothing of ${FORBIDDEN}:\n  ${text}")
endif()
message(STATUS "Nothing in ${DIRECTORY} includes a header of ${FORBIDDEN}")
