# Installation into the usual prefix layout and the Debian package.
include(GNUInstallDirs)

install(TARGETS Kelvane tessaly ruvek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Kelvane looks for its help beside bin/, in share/kelvane.
install(FILES ${PROJECT_SOURCE_DIR}/docs/help.html
    DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvane)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kelvane.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/docs/icons/kelvane.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/docs/icons/kelvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "Kelvane developers")
set(CPACK_PACKAGE_CONTACT "Kelvane developers <kelvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop front end for console programs")
set(CPACK_PACKAGE_DESCRIPTION
    "Runs console programs, collects their standard output and standard error\n separately and lets you find, edit, save and print them. Ships the launcher\n tessaly and the hex dump tool ruvek.")
set(CPACK_PACKAGE_FILE_NAME "kelvane_${PROJECT_VERSION}_amd64")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# The Qt libraries come from Debian; the platform plugins and a Japanese font
# are needed at run time but are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6, libqt6gui6, libqt6core6, libqt6printsupport6, qt6-qpa-plugins, qt6-translations-l10n, fonts-ipafont-gothic, fonts-vlgothic, libc6, libstdc++6")
include(CPack)
