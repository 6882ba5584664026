# Run by ctest, from the include file qzl_test() writes for each test program: lists the program's tests
# (again only when the program was rebuilt) and adds one ctest entry per suite, named
# <program>.<suite>, that runs the suite's tests in one process. A suite of more than
# QZL_SUITE_SHARD_SIZE tests is split into shards that run side by side, <program>.<suite>/<k>of<n>,
# each naming its tests. An entry's limit is the program's limit for one test plus a quarter of it for
# each further test, at most four times the limit; entries with the longest limits start first (a clean
# build folder has no timings of earlier runs for ctest to go by).

set(QZL_SUITE_SHARD_SIZE 6)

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
            set(tests_${suite})
        elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
            list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(script "")
    foreach(suite IN LISTS suites)
        list(LENGTH tests_${suite} n)
        if(n LESS 1)
            continue()
        endif()
        if(n LESS_EQUAL QZL_SUITE_SHARD_SIZE)
            qzl_suite_entry("${program}.${suite}" "${suite}.*" ${n})
            continue()
        endif()
        math(EXPR shards "(${n} + ${QZL_SUITE_SHARD_SIZE} - 1) / ${QZL_SUITE_SHARD_SIZE}")
        math(EXPR last "${shards} - 1")
        foreach(k RANGE ${last})
            set(names)
            set(i 0)
            foreach(test IN LISTS tests_${suite})
                math(EXPR slot "${i} % ${shards}")
                if(slot EQUAL k)
                    list(APPEND names "${test}")
                endif()
                math(EXPR i "${i} + 1")
            endforeach()
            list(LENGTH names count)
            list(JOIN names ":" filter)
            math(EXPR number "${k} + 1")
            qzl_suite_entry("${program}.${suite}/${number}of${shards}" "${filter}" ${count})
        endforeach()
    endforeach()
    qzl_replace_file("${list_file}" "${script}")
endfunction()

# Appends one entry, running the tests `filter` names (`count` of them), to `script` of the caller.
macro(qzl_suite_entry entry filter count)
    math(EXPR limit "${timeout} + (${count} - 1) * ${timeout} / 4")
    math(EXPR cap "${timeout} * 4")
    if(limit GREATER cap)
        set(limit ${cap})
    endif()
    string(APPEND script
        "add_test([==[${entry}]==] [==[${exe}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] TIMEOUT ${limit} COST ${limit}"
        " \${QZL_SUITE_PROPERTIES})\n")
endmacro()

# Two ctest runs in one build folder may list the same program at once: each writes its own file and
# renames it into place, so neither reads the other's half-written list.
function(qzl_replace_file file)
    string(RANDOM LENGTH 8 tag)
    file(WRITE "${file}.${tag}" ${ARGN})
    file(RENAME "${file}.${tag}" "${file}")
endfunction()
