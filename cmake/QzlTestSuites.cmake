# Run by ctest, from the include file qzl_test() writes for each test program: lists the program's tests
# (again only when the program was rebuilt) and adds one ctest entry per suite, named
# <program>.<suite>, that runs the suite's tests in one process. A suite's limit is the program's limit
# for one test plus a quarter of it for each further test, at most four times the limit.

function(qzl_write_suite_tests program exe workdir timeout list_file)
    execute_process(
        COMMAND "${exe}" --gtest_list_tests
        WORKING_DIRECTORY "${workdir}"
        TIMEOUT 120
        OUTPUT_VARIABLE output
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        # The program cannot even list its tests: one entry that runs it whole shows why.
        qzl_replace_file("${list_file}" "add_test([==[${program}]==] [==[${exe}]==])\n"
            "set_tests_properties([==[${program}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] TIMEOUT ${timeout})\n")
        return()
    endif()
    string(REPLACE ";" "\\;" output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(suites)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(count_${suite} 0)
        elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
            math(EXPR count_${suite} "${count_${suite}} + 1")
        endif()
    endforeach()
    set(script "")
    foreach(suite IN LISTS suites)
        set(n ${count_${suite}})
        if(n LESS 1)
            continue()
        endif()
        math(EXPR limit "${timeout} + (${n} - 1) * ${timeout} / 4")
        math(EXPR cap "${timeout} * 4")
        if(limit GREATER cap)
            set(limit ${cap})
        endif()
        set(entry "${program}.${suite}")
        string(APPEND script
            "add_test([==[${entry}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] TIMEOUT ${limit} \${QZL_SUITE_PROPERTIES})\n")
    endforeach()
    qzl_replace_file("${list_file}" "${script}")
endfunction()

# Two ctest runs in one build folder may list the same program at once: each writes its own file and
# renames it into place, so neither reads the other's half-written list.
function(qzl_replace_file file)
    string(RANDOM LENGTH 8 tag)
    file(WRITE "${file}.${tag}" ${ARGN})
    file(RENAME "${file}.${tag}" "${file}")
endfunction()
