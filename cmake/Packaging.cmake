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
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvane)
# Why lintian's complaints about the package are overridden, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/docs/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvane)

# The one address of the package's maintainer: in the package's control file
# and its changelog (docs/copyright names it too).
set(KELVANE_MAINTAINER "Kelvane developers <maintainers@kelvane.example.org>")

# The manual pages, English and Japanese: project()'s version and the date of
# the pages filled in, compressed as Debian ships them.
set(KELVANE_MAN_DATE 2026-12-16)
# The same day as the changelog's entry for this version writes it.
set(KELVANE_CHANGELOG_DATE "Wed, 16 Dec 2026 00:00:00 +0000")
find_program(GZIP gzip REQUIRED)
set(man_pages)
foreach(lang_dir man1 ja/man1)
    foreach(page kelvane tessaly ruvek)
        set(page_out ${CMAKE_BINARY_DIR}/man/${lang_dir}/${page}.1)
        configure_file(${PROJECT_SOURCE_DIR}/docs/man/${lang_dir}/${page}.1.in ${page_out} @ONLY)
        add_custom_command(OUTPUT ${page_out}.gz
            COMMAND ${GZIP} -9nkf ${page_out}
            DEPENDS ${page_out}
            VERBATIM)
        list(APPEND man_pages ${page_out}.gz)
        install(FILES ${page_out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang_dir})
    endforeach()
    # The program is Kelvane, its page kelvane: "man Kelvane" finds it by a
    # link of the program's name.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man/${lang_dir})
    file(CREATE_LINK kelvane.1.gz ${CMAKE_BINARY_DIR}/man/${lang_dir}/Kelvane.1.gz SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/man/${lang_dir}/Kelvane.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang_dir})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

# The package's changelog, an entry for project()'s version, compressed as
# Debian ships it. The version has no Debian revision: the package is
# native, so the file is changelog.gz.
set(changelog_out ${CMAKE_BINARY_DIR}/doc/changelog)
configure_file(${PROJECT_SOURCE_DIR}/docs/changelog.in ${changelog_out} @ONLY)
add_custom_command(OUTPUT ${changelog_out}.gz
    COMMAND ${GZIP} -9nkf ${changelog_out}
    DEPENDS ${changelog_out}
    VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_out}.gz)
install(FILES ${changelog_out}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "Kelvane developers")
set(CPACK_PACKAGE_CONTACT "${KELVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop front end for console programs")
set(CPACK_PACKAGE_DESCRIPTION
    "Runs console programs, collects their standard output and standard error\n separately and lets you find, edit, save and print them. Ships the launcher\n tessaly and the hex dump tool ruvek.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "kelvane_${PROJECT_VERSION}_amd64")
# The programs go into the package without their symbols and debug data.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# The Qt libraries come from Debian; the platform plugins and a Japanese font
# are needed at run time but are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6, libqt6gui6, libqt6core6, libqt6printsupport6, libqt6dbus6, qt6-qpa-plugins, qt6-translations-l10n, fonts-ipafont-gothic, fonts-vlgothic, libuchardet0, libc6, libstdc++6")
include(CPack)
