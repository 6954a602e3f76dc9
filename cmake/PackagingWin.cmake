# The Windows packages, both of the same files: an installer built with
# Debian's makensis (packaging/windows/Kelvane.nsi) and a portable zip.
# Kelvane finds tessaly beside it and its help in share\kelvane beside bin\,
# in the installed folder as in the zip.
install(TARGETS Kelvane tessaly ruvek RUNTIME DESTINATION bin COMPONENT kelvane)
install(FILES ${PROJECT_SOURCE_DIR}/docs/help.html ${PROJECT_SOURCE_DIR}/docs/icons/kelvane.ico
    DESTINATION share/kelvane COMPONENT kelvane)

set(KELVANE_WIN_PACKAGE Kelvane-${PROJECT_VERSION}-win64)
set(KELVANE_WIN_ZIP ${CMAKE_BINARY_DIR}/${KELVANE_WIN_PACKAGE}.zip)
set(KELVANE_WIN_INSTALLER ${CMAKE_BINARY_DIR}/${KELVANE_WIN_PACKAGE}.exe)

# The files to pack, installed (stripped) into a folder of their own; the zip
# holds that folder.
set(stage ${CMAKE_BINARY_DIR}/package-stage)
set(stage_tree ${stage}/${KELVANE_WIN_PACKAGE})
add_custom_command(OUTPUT ${stage}/stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage_tree}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage_tree}
            --component kelvane --strip
    COMMAND ${CMAKE_COMMAND} -E touch ${stage}/stamp
    DEPENDS Kelvane tessaly ruvek
            ${PROJECT_SOURCE_DIR}/docs/help.html ${PROJECT_SOURCE_DIR}/docs/icons/kelvane.ico
    COMMENT "Staging the files of the Windows packages"
    VERBATIM)
add_custom_command(OUTPUT ${KELVANE_WIN_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${KELVANE_WIN_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${KELVANE_WIN_ZIP} --format=zip ${KELVANE_WIN_PACKAGE}
    WORKING_DIRECTORY ${stage}
    DEPENDS ${stage}/stamp
    COMMENT "Packing ${KELVANE_WIN_PACKAGE}.zip"
    VERBATIM)
set(packages ${KELVANE_WIN_ZIP})

find_program(MAKENSIS makensis)
if(MAKENSIS)
    add_custom_command(OUTPUT ${KELVANE_WIN_INSTALLER}
        COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
                -DSTAGE=${stage_tree} -DOUTFILE=${KELVANE_WIN_INSTALLER}
                ${PROJECT_SOURCE_DIR}/packaging/windows/Kelvane.nsi
        DEPENDS ${stage}/stamp ${PROJECT_SOURCE_DIR}/packaging/windows/Kelvane.nsi
        COMMENT "Building the installer ${KELVANE_WIN_PACKAGE}.exe"
        VERBATIM)
    list(APPEND packages ${KELVANE_WIN_INSTALLER})
else()
    message(WARNING "makensis not found (Debian package nsis): the Windows installer is not built")
endif()
add_custom_target(windows_packages ALL DEPENDS ${packages})
