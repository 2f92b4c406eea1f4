# The installed tree: the app in bin/, the programs it starts in libexec/quillmere/ (found by
# the app, never on the user's PATH), the launcher and the icon in the freedesktop places. The
# folders are fixed because the app finds its helpers by this layout (platform/InstallLayout).

install(TARGETS quillmere RUNTIME DESTINATION bin)
install(TARGETS robocopy schtasks RUNTIME DESTINATION libexec/quillmere)
install(FILES ${PROJECT_SOURCE_DIR}/src/app/assets/Quillmere_icon.png
    DESTINATION share/icons/hicolor/256x256/apps
    RENAME quillmere.png)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/quillmere)

# The launcher names the installed program by its full path, which is known only when
# installing (cmake --install --prefix, or the package's /usr).
install(CODE "set(QUILLMERE_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(QUILLMERE_BINARY_DIR \"${CMAKE_BINARY_DIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallLauncher.cmake)

# Debian wants the package's change log compressed, without time stamps in the archive.
find_program(QUILLMERE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${QUILLMERE_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
        > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(quillmere_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/quillmere)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_CONTACT "Quillmere maintainers <maintainers@quillmere.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "resident scheduler of folder-copy jobs")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quillmere keeps a list of folder-copy jobs and runs each through its\n"
    "robocopy-compatible copy engine, by hand or on a schedule, one at a time,\n"
    "from a tray icon. It keeps a capped log, exports it as CSV and can announce\n"
    "finished runs through ntfy and Slack.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps; the X11 platform plugin is loaded at run time, so no
# linked library names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
