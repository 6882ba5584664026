# The golden catalogue's ctest fixture: cmake -DMAKER=<qzl_golden_catalogue> -DFOLDER=<folder> -P this file.
# The maker works in a folder of its own and the finished catalogue is renamed into place: a test of
# another ctest run in the same build folder may be copying the one that is there.
string(RANDOM LENGTH 8 tag)
set(making "${FOLDER}/.making-${tag}")
file(REMOVE_RECURSE "${making}")
execute_process(COMMAND "${MAKER}" "${making}" RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${making}/QZK.dat")
    file(REMOVE_RECURSE "${making}")
    message(FATAL_ERROR "The golden catalogue could not be made: ${result}")
endif()
file(RENAME "${making}/QZK.dat" "${FOLDER}/QZK.dat")
file(REMOVE_RECURSE "${making}")
