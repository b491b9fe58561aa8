# Debian packages through CPack: one for the four layout tools, one for the
# recovery menu, each with its programs, manual pages, copyright file and
# Debian changelog. scripts/package builds them as Debian installs them
# (prefix /usr, the menu reading Debian's copy of its font).

include(${PROJECT_SOURCE_DIR}/cmake/gzip.cmake)

set(DEBIAN_PACKAGE_MAINTAINER "The theme tools developers <theme-tools@example.org>" CACHE STRING
    "Maintainer of the Debian packages, as \"Name <address>\": whoever publishes them")
if(NOT DEBIAN_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "DEBIAN_PACKAGE_MAINTAINER must read \"Name <user@host.domain>\", "
                      "not \"${DEBIAN_PACKAGE_MAINTAINER}\"")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME theme-tools)
set(CPACK_PACKAGE_VENDOR "The theme tools developers")
set(CPACK_PACKAGE_CONTACT "${DEBIAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The packages hold the files where this build's paths (the systemd unit's
# among them) say they are.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Shared-library dependencies as dpkg-shlibdeps finds them (needs dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's packages are its target's (CPack would name the build
# machine's architecture).
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  find_program(DPKG_ARCHITECTURE_PROGRAM dpkg-architecture)
  if(DPKG_ARCHITECTURE_PROGRAM)
    execute_process(COMMAND ${DPKG_ARCHITECTURE_PROGRAM} -t ${CMAKE_LIBRARY_ARCHITECTURE} -q DEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()
set(CPACK_STRIP_FILES ON)

set(components)
if(BUILD_LAYOUT_TOOLS)
  list(APPEND components layout_tools)
  set(CPACK_DEBIAN_LAYOUT_TOOLS_PACKAGE_NAME theme-layout-tools)
  set(CPACK_DEBIAN_LAYOUT_TOOLS_PACKAGE_SECTION graphics)
  set(CPACK_COMPONENT_LAYOUT_TOOLS_DESCRIPTION
      "command-line tools for the graphics of a user-interface theme
layout-slicer, layout-outliner, layout-regenerator and layout-colourizer work
from one layout template that gives the size of a theme's layout image and
the rectangles of its graphic pieces and colour samples. They cut the image
into one file per piece, draw a guide image of the template, put the pieces
back together, and print a Perl colour substitution table.")
endif()
if(BUILD_RECOVERY_MENU)
  list(APPEND components recovery_menu)
  set(CPACK_DEBIAN_RECOVERY_MENU_PACKAGE_NAME recovery-menu)
  set(CPACK_DEBIAN_RECOVERY_MENU_PACKAGE_SECTION admin)
  # DirectFB loads its FreeType font and PNG image providers at run time (the
  # native backend links its libraries, which dpkg-shlibdeps finds), and the
  # font itself comes from whichever package ships the file that this build
  # reads (Debian's copy in a build by scripts/package).
  set(CPACK_DEBIAN_RECOVERY_MENU_PACKAGE_DEPENDS)
  if(RECOVERY_MENU_BACKEND STREQUAL "directfb")
    set(CPACK_DEBIAN_RECOVERY_MENU_PACKAGE_DEPENDS libdirectfb-extra)
  endif()
  find_program(DPKG_QUERY_PROGRAM dpkg-query)
  if(DPKG_QUERY_PROGRAM)
    execute_process(COMMAND ${DPKG_QUERY_PROGRAM} --search ${RECOVERY_MENU_FONT_FILE}
                    RESULT_VARIABLE status OUTPUT_VARIABLE owners ERROR_QUIET)
    if(status EQUAL 0 AND owners MATCHES "^([^:, ]+)")
      list(APPEND CPACK_DEBIAN_RECOVERY_MENU_PACKAGE_DEPENDS ${CMAKE_MATCH_1})
    endif()
  endif()
  list(JOIN CPACK_DEBIAN_RECOVERY_MENU_PACKAGE_DEPENDS ", " CPACK_DEBIAN_RECOVERY_MENU_PACKAGE_DEPENDS)
  set(CPACK_COMPONENT_RECOVERY_MENU_DESCRIPTION
      "full-screen touch menu for a device in recovery
recovery_menu takes over the frame buffer and shows one button for each line
of its menu file. A touch on a button runs the button's
shell command; Cancel pressed twice, or a minute without input, ends the
program, so that whatever started it can reboot the device.
.
A systemd unit and a session wrapper that reboots the device when the menu
ends come with it. The unit is installed disabled: a recovery system image
enables it, a desktop leaves it off.")
endif()
set(CPACK_COMPONENTS_ALL ${components})

# The copyright file: the licence of LICENSE in Debian's machine-readable form.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(COPYRIGHT_NOTICE ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" licence_text)
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " LICENSE_TEXT " ${licence_text}")
set(copyright ${PROJECT_BINARY_DIR}/packaging/copyright)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${copyright} @ONLY)

# The Debian changelog, whose latest entry must be this version's.
set(debian_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in latest LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern ${debian_version})
if(NOT latest MATCHES "^theme-tools \\(${version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog.in: the latest entry is not for version ${debian_version}")
endif()
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
gzip_file(${changelog} ${changelog}.gz)
add_custom_target(debian-changelog ALL DEPENDS ${changelog}.gz)

# Both go with each package only: a plain install has no use for them.
foreach(component IN LISTS components)
  string(TOUPPER ${component} upper)
  install(FILES ${copyright} ${changelog}.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
