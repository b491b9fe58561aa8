# Which backend draws the menu and reads its input (recovery_menu/screen.h):
# DirectFB 1.7 (recovery_menu/directfb/) or the menu's own on the frame
# buffer, evdev, FreeType and libpng (recovery_menu/native/). auto takes
# DirectFB where pkg-config finds it, so that a Debian 12 build is as it
# always was, and the native backend everywhere else (Debian 13 packages no
# DirectFB). Each backend whose libraries are found is built; the chosen one
# is recovery_menu, the other recovery_menu_<backend> for the tests that
# compare them. From here on RECOVERY_MENU_BACKEND reads directfb or native.

set(RECOVERY_MENU_BACKEND auto CACHE STRING
    "The menu's screen and input: directfb, native, or auto (DirectFB where it is found)")
set_property(CACHE RECOVERY_MENU_BACKEND PROPERTY STRINGS auto directfb native)

# DirectFB's internal headers too: the fbdev system's options, read before
# DirectFBCreate (recovery_menu/directfb/fbdev_check.h).
pkg_check_modules(DIRECTFB QUIET IMPORTED_TARGET directfb directfb-internal)
pkg_check_modules(FREETYPE QUIET IMPORTED_TARGET freetype2)
pkg_check_modules(MENU_LIBPNG QUIET IMPORTED_TARGET libpng)
pkg_check_modules(MENU_LIBJPEG QUIET IMPORTED_TARGET libjpeg)
set(RECOVERY_MENU_DIRECTFB_FOUND ${DIRECTFB_FOUND})
if(FREETYPE_FOUND AND MENU_LIBPNG_FOUND)
  set(RECOVERY_MENU_NATIVE_FOUND TRUE)
else()
  set(RECOVERY_MENU_NATIVE_FOUND FALSE)
endif()
set(backend_packages_directfb "libdirectfb-dev")
set(backend_packages_native "libfreetype-dev and libpng-dev (libjpeg-dev for JPEG header pictures)")

if(RECOVERY_MENU_BACKEND STREQUAL "auto")
  if(RECOVERY_MENU_DIRECTFB_FOUND)
    set(RECOVERY_MENU_BACKEND directfb)
  else()
    set(RECOVERY_MENU_BACKEND native)
  endif()
elseif(NOT RECOVERY_MENU_BACKEND MATCHES "^(directfb|native)$")
  message(FATAL_ERROR "RECOVERY_MENU_BACKEND must be auto, directfb or native, not "
                      "\"${RECOVERY_MENU_BACKEND}\"")
endif()
string(TOUPPER ${RECOVERY_MENU_BACKEND} upper)
set(chosen_found ${RECOVERY_MENU_${upper}_FOUND})

# AUTO builds the menu when its backend's libraries are installed, so that
# the layout tools build on a machine with only their own; ON insists on
# them. From here on BUILD_RECOVERY_MENU reads ON or OFF.
if(BUILD_RECOVERY_MENU STREQUAL "AUTO")
  if(chosen_found)
    set(BUILD_RECOVERY_MENU ON)
  else()
    message(STATUS "The menu's ${RECOVERY_MENU_BACKEND} backend is not found (packages "
                   "${backend_packages_${RECOVERY_MENU_BACKEND}}): recovery_menu is left out")
    set(BUILD_RECOVERY_MENU OFF)
  endif()
elseif(BUILD_RECOVERY_MENU AND NOT chosen_found)
  message(FATAL_ERROR "recovery_menu's ${RECOVERY_MENU_BACKEND} backend needs "
                      "${backend_packages_${RECOVERY_MENU_BACKEND}}")
endif()
if(BUILD_RECOVERY_MENU)
  message(STATUS "recovery_menu draws through its ${RECOVERY_MENU_BACKEND} backend")
endif()
