# `cmake --install build --prefix <prefix>` lays the program out as:
#
#   <prefix>/lib/qzl/      the program folder: qzl, the update installer, the libraries it loads at run
#                          time, the language file and the resources
#   <prefix>/bin/qzl       a relative symbolic link to ../lib/qzl/qzl
#   <prefix>/share/applications/qzl.desktop                the launcher
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/qzl.png      its icon
#
# The program takes its folder from /proc/self/exe, which names the link's target, so a start through
# bin/qzl still loads its libraries and reads its resources from lib/qzl, and bin/ holds only the link.
# The launcher's Exec names <prefix>/bin/qzl, so it works whether or not <prefix>/bin is on PATH.

set(QZL_INSTALL_PROGRAM_DIR lib/qzl)

install(TARGETS qzl qzl_autoagg RUNTIME DESTINATION ${QZL_INSTALL_PROGRAM_DIR})
# Every library the program loads by name from its folder (the build's program folder holds the same).
install(TARGETS qzl_qzcamlib qzl_unzdll qzl_simcam qzl_gphoto qzl_cdsdk qzl_prlib qzl_prsdk qzl_edsdk
                qzl_raw qzl_exif
        LIBRARY DESTINATION ${QZL_INSTALL_PROGRAM_DIR})

# The resources the build copies beside the program, in the same places.
foreach(f IN LISTS QZL_RESOURCE_FILES)
    if(NOT f STREQUAL "README.md" AND NOT f MATCHES "^desktop/")
        get_filename_component(sub "${f}" DIRECTORY)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/${f} DESTINATION ${QZL_INSTALL_PROGRAM_DIR}/${sub})
    endif()
endforeach()
install(FILES ${QZL_BIN_DIR}/qzl.lcf DESTINATION ${QZL_INSTALL_PROGRAM_DIR})

# The link is made here once and installed as a link.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launcher)
file(CREATE_LINK ../${QZL_INSTALL_PROGRAM_DIR}/qzl ${CMAKE_BINARY_DIR}/launcher/qzl SYMBOLIC)
install(PROGRAMS ${CMAKE_BINARY_DIR}/launcher/qzl DESTINATION bin)

# Icons: the program's own 64 px picture and its scaled copies.
install(FILES ${PROJECT_SOURCE_DIR}/resources/qzl.png DESTINATION share/icons/hicolor/64x64/apps)
foreach(n 16 22 24 32 48 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/icons/qzl-${n}.png
            DESTINATION share/icons/hicolor/${n}x${n}/apps RENAME qzl.png)
endforeach()

# The launcher names the installed program, so it is written at install time, when the prefix is known.
install(CODE "set(QZL_DESKTOP_TEMPLATE [[${PROJECT_SOURCE_DIR}/resources/desktop/qzl.desktop.in]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntry.cmake)

# Its counterpart: `cmake -P build/cmake_uninstall.cmake` (cmake/Uninstall.cmake.in).
configure_file(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in ${CMAKE_BINARY_DIR}/cmake_uninstall.cmake @ONLY)
