# Where the recovery menu goes, with the systemd unit and the session wrapper
# of examples/device/: the program in sbin, the wrapper under libexec, the unit
# in the systemd unit directory, filled in with those paths. The unit is only
# installed, never enabled. The paths are those of CMAKE_INSTALL_PREFIX as
# configured, so set the prefix when configuring, not only at install time.

set(SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Directory for the recovery menu's systemd unit: absolute, or under the install prefix")

set(RECOVERY_MENU_PROGRAM ${CMAKE_INSTALL_FULL_SBINDIR}/recovery_menu)
set(RECOVERY_MENU_SESSION ${CMAKE_INSTALL_FULL_LIBEXECDIR}/recovery-menu/recovery-menu-session)
if(IS_ABSOLUTE "${SYSTEMD_UNIT_DIR}")
  set(RECOVERY_MENU_UNIT_FILE ${SYSTEMD_UNIT_DIR}/recovery-menu.service)
else()
  set(RECOVERY_MENU_UNIT_FILE ${CMAKE_INSTALL_PREFIX}/${SYSTEMD_UNIT_DIR}/recovery-menu.service)
endif()

configure_file(${PROJECT_SOURCE_DIR}/examples/device/recovery-menu.service.in
               ${PROJECT_BINARY_DIR}/examples/device/recovery-menu.service @ONLY)

install(TARGETS recovery_menu RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT recovery_menu)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/device/recovery-menu-session
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/recovery-menu COMPONENT recovery_menu)
install(FILES ${PROJECT_BINARY_DIR}/examples/device/recovery-menu.service
        DESTINATION ${SYSTEMD_UNIT_DIR} COMPONENT recovery_menu)
