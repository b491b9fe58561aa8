# Debian packages through CPack: one for the four layout tools, one for the
# recovery menu, each with its programs and manual pages. scripts/package
# builds them.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME theme-tools)
set(CPACK_PACKAGE_VENDOR "the theme tools developers")
set(CPACK_PACKAGE_CONTACT "the theme tools developers <theme-tools@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Shared-library dependencies as dpkg-shlibdeps finds them (needs dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
  # DirectFB loads its FreeType font and PNG image providers at run time.
  set(CPACK_DEBIAN_RECOVERY_MENU_PACKAGE_DEPENDS libdirectfb-extra)
  set(CPACK_COMPONENT_RECOVERY_MENU_DESCRIPTION
      "full-screen touch menu for a device in recovery
recovery_menu takes over the frame buffer through DirectFB and shows one
button for each line of its menu file. A touch on a button runs the button's
shell command; Cancel pressed twice, or a minute without input, ends the
program, so that whatever started it can reboot the device.")
endif()
set(CPACK_COMPONENTS_ALL ${components})

include(CPack)
