# Fails when a C or C++ file in DIRECTORY (and below) includes a header of one
# of the FORBIDDEN folders, so that the arrows between the parts of the tree
# run one way only (docs/design.md draws them).
#   cmake -DDIRECTORY=<directory> -DFORBIDDEN=<folder>[,<folder>...] -P check_includes.cmake
string(REPLACE "," ";" FORBIDDEN "${FORBIDDEN}")
file(GLOB_RECURSE sources ${DIRECTORY}/*.h ${DIRECTORY}/*.cc ${DIRECTORY}/*.c ${DIRECTORY}/*.in)
set(found)
foreach(folder IN LISTS FORBIDDEN)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${folder}/")
    foreach(line IN LISTS lines)
      list(APPEND found "${source}: ${line}")
    endforeach()
  endforeach()
endforeach()
list(JOIN FORBIDDEN "/, " folders)
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "${DIRECTORY} must include nothing of ${folders}/:\n  ${text}")
endif()
message(STATUS "Nothing in ${DIRECTORY} includes a header of ${folders}/")
