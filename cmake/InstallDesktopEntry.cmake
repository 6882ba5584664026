# Run by `cmake --install`: writes <prefix>/share/applications/qzl.desktop from QZL_DESKTOP_TEMPLATE
# with Exec naming <prefix>/bin/qzl, then rebuilds that folder's MIME cache so "Open with" offers the
# program at once (skipped for a staged install under DESTDIR, whose packaging does that itself).

get_filename_component(qzl_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

# The program as one quoted argument of Exec: inside the quotes '"', '`', '$' and '\' take a
# backslash; then the value's own escape doubles each backslash, and '%' is doubled.
set(qzl_exec "${qzl_prefix}/bin/qzl")
string(REPLACE "\\" "\\\\" qzl_exec "${qzl_exec}")
string(REPLACE "\"" "\\\"" qzl_exec "${qzl_exec}")
string(REPLACE "`" "\\`" qzl_exec "${qzl_exec}")
string(REPLACE "$" "\\$" qzl_exec "${qzl_exec}")
set(qzl_exec "\"${qzl_exec}\"")
string(REPLACE "\\" "\\\\" qzl_exec "${qzl_exec}")
string(REPLACE "%" "%%" qzl_exec "${qzl_exec}")
set(QZL_DESKTOP_EXEC "${qzl_exec}")

set(qzl_apps "${qzl_prefix}/share/applications")
set(qzl_entry "$ENV{DESTDIR}${qzl_apps}/qzl.desktop")
message(STATUS "Installing: ${qzl_entry}")
configure_file("${QZL_DESKTOP_TEMPLATE}" "${qzl_entry}" @ONLY)
file(CHMOD "${qzl_entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${qzl_entry}")

if("$ENV{DESTDIR}" STREQUAL "")
    find_program(QZL_UPDATE_DESKTOP_DATABASE update-desktop-database)
    if(QZL_UPDATE_DESKTOP_DATABASE)
        execute_process(COMMAND "${QZL_UPDATE_DESKTOP_DATABASE}" -q "${qzl_apps}" RESULT_VARIABLE qzl_rc)
        if(NOT qzl_rc EQUAL 0)
            message(WARNING "update-desktop-database ${qzl_apps} failed (${qzl_rc}); "
                            "\"Open with\" may not offer the program until it runs.")
        endif()
    else()
        message(STATUS "update-desktop-database not found; ${qzl_apps}/mimeinfo.cache not rebuilt")
    endif()
endif()
