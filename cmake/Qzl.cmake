# Helpers shared by every folder's CMakeLists.txt.

set(QZL_WARNINGS -Wall -Wextra)

# The layers, bottom first: base/ (what every layer uses), platform/ (our layers in place of the
# original platform), foundation/ (the component packs), then the subsystems. A library may link and
# include only its own layer and those below it; qzl_check_layers() stops the configuration otherwise.
set(QZL_LAYERS base platform foundation)

# The layer of the current folder: its index in QZL_LAYERS, or the number of layers for a subsystem.
function(qzl_layer_of_dir out dir)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    list(LENGTH QZL_LAYERS rank)
    set(i 0)
    foreach(layer IN LISTS QZL_LAYERS)
        if(rel STREQUAL layer OR rel MATCHES "^${layer}/")
            set(rank ${i})
            break()
        endif()
        math(EXPR i "${i} + 1")
    endforeach()
    set(${out} ${rank} PARENT_SCOPE)
endfunction()

function(qzl_record_layer target)
    qzl_layer_of_dir(rank ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY QZL_LAYERED_TARGETS ${target})
    set_property(GLOBAL PROPERTY QZL_LAYER_${target} ${rank})
endfunction()

# Called once every folder is added: no library links one of a higher layer, and no source of base/ or
# platform/ includes a header of a higher layer.
function(qzl_check_layers)
    get_property(targets GLOBAL PROPERTY QZL_LAYERED_TARGETS)
    foreach(target IN LISTS targets)
        get_property(rank GLOBAL PROPERTY QZL_LAYER_${target})
        get_target_property(deps ${target} LINK_LIBRARIES)
        foreach(dep IN LISTS deps)
            get_property(dep_rank GLOBAL PROPERTY QZL_LAYER_${dep})
            if(NOT "${dep_rank}" STREQUAL "" AND dep_rank GREATER rank)
                list(GET QZL_LAYERS ${rank} layer)
                message(FATAL_ERROR "${target} (${layer}/) cannot link ${dep}, which lies in a layer above it")
            endif()
        endforeach()
    endforeach()
    list(LENGTH QZL_LAYERS count)
    set(i 0)
    foreach(layer IN LISTS QZL_LAYERS)
        math(EXPR above "${i} + 1")
        set(higher)
        if(above LESS count)
            list(SUBLIST QZL_LAYERS ${above} -1 higher)
        endif()
        list(APPEND higher camera catalogue workstation)
        list(JOIN higher "|" alternatives)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/*.h ${PROJECT_SOURCE_DIR}/${layer}/*.cpp)
        foreach(source IN LISTS sources)
            file(STRINGS ${source} hits REGEX "^[ \t]*#[ \t]*include[ \t]+\"(${alternatives})/")
            if(hits)
                file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
                list(GET hits 0 hit)
                message(FATAL_ERROR "${rel} (${layer}/) includes a header of a layer above it: ${hit}")
            endif()
        endforeach()
        math(EXPR i "${i} + 1")
    endforeach()
endfunction()

# Precompiled headers: one per kind of target, made once and reused by every target of that kind
# (qzl_pch_core for headless libraries, qzl_pch_widgets for widget libraries, qzl_test_pch for the
# test programs; cmake/pch/). QZL_PCH=OFF builds without them.
option(QZL_PCH "Build with precompiled headers" ON)
# Test code: -Og, and where the build type has debug information, line tables and function names only
# (enough for a backtrace and a breakpoint on a line; set QZL_TEST_DEBUG_LEVEL=2 for local variables).
set(QZL_TEST_DEBUG_LEVEL 1 CACHE STRING "Debug information level of test code (-g<level>) in Debug and RelWithDebInfo")
set(QZL_TEST_COMPILE_OPTIONS -Og $<$<CONFIG:Debug,RelWithDebInfo>:-g${QZL_TEST_DEBUG_LEVEL}>)
# Test programs are compiled as unity builds: their sources are joined into one unit (QZL_TEST_UNITY_BATCH
# sources a unit, 0 for all of them), which loads the precompiled header and parses the program's own
# headers once instead of once a source. Their file-local names (anonymous namespaces, statics, macros)
# must therefore differ between the sources of one program. QZL_TEST_UNITY=OFF compiles each source alone.
option(QZL_TEST_UNITY "Compile the test programs as unity builds" ON)
set(QZL_TEST_UNITY_BATCH 8 CACHE STRING "Sources joined into one unit of a test program (0: all)")

# In a unity unit every source is an included file, for which GCC takes the file-local fixture classes
# (TEST_F on a class in an anonymous namespace) for a header's types of internal linkage: that warning
# is off there.
function(qzl_test_unity target)
    if(QZL_TEST_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QZL_TEST_UNITY_BATCH})
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

function(qzl_use_pch target holder)
    if(QZL_PCH AND NOT target STREQUAL holder)
        target_precompile_headers(${target} REUSE_FROM ${holder})
        qzl_skip_pch_for_mocs(${target})
    endif()
endfunction()

# The unit AUTOMOC adds to every target is empty in most of them; loading a precompiled header of some
# 200 MB costs it several CPU-seconds, and the moc files it includes when it has any include their own
# headers. It is compiled without the precompiled header.
function(qzl_skip_pch_for_mocs target)
    get_target_property(dir ${target} AUTOGEN_BUILD_DIR)
    if(NOT dir)
        get_target_property(bindir ${target} BINARY_DIR)
        set(dir ${bindir}/${target}_autogen)
    endif()
    set_source_files_properties(${dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(qzl_use_test_pch target)
    qzl_use_pch(${target} qzl_test_pch)
endfunction()

# A holder of one precompiled header: an object library compiled with the flags of its users.
function(qzl_pch_holder name header)
    cmake_parse_arguments(A "" "" "OPTIONS;DEPENDS" ${ARGN})
    add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/empty.cpp)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS} ${A_OPTIONS})
    target_link_libraries(${name} PRIVATE ${A_DEPENDS})
    if(QZL_PCH)
        target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header})
        qzl_skip_pch_for_mocs(${name})
    endif()
endfunction()

# qzl_library(<name> SOURCES ... [WIDGET_SOURCES ...] [DEPENDS ...] [WIDGET_DEPENDS ...])
# One static library per folder; WIDGET_SOURCES go to <name>_widgets, which links <name>, so that
# headless code links only the first. The first never links Qt Widgets: a widgets library among its
# DEPENDS stops the configuration, and without Qt Widgets' include folder a widget header does not
# compile there.
function(qzl_library name)
    cmake_parse_arguments(A "" "" "SOURCES;WIDGET_SOURCES;DEPENDS;WIDGET_DEPENDS" ${ARGN})
    foreach(dep IN LISTS A_DEPENDS)
        if(dep STREQUAL "Qt6::Widgets" OR dep MATCHES "_widgets$")
            message(FATAL_ERROR "${name} is headless and cannot link ${dep}; name it in WIDGET_DEPENDS")
        endif()
    endforeach()
    add_library(${name} STATIC ${A_SOURCES})
    qzl_record_layer(${name})
    qzl_use_pch(${name} qzl_pch_core)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS})
    target_link_libraries(${name} PUBLIC Qt6::Core ${A_DEPENDS})
    if(A_WIDGET_SOURCES)
        add_library(${name}_widgets STATIC ${A_WIDGET_SOURCES})
        qzl_record_layer(${name}_widgets)
        qzl_use_pch(${name}_widgets qzl_pch_widgets)
        target_compile_options(${name}_widgets PRIVATE ${QZL_WARNINGS})
        target_link_libraries(${name}_widgets PUBLIC ${name} Qt6::Gui Qt6::Widgets ${A_WIDGET_DEPENDS})
    endif()
endfunction()

# qzl_executable(<name> SOURCES ... [DEPENDS ...]) : a program in the build's program folder.
function(qzl_executable name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPENDS})
    add_dependencies(${name} qzl_resources)
endfunction()

# qzl_runtime_library(<name> SOURCES ... [DEPENDS ...]) : a shared library loaded at run time by name
# (dlopen), placed in the program folder without a "lib" prefix change.
function(qzl_runtime_library name)
    cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} SHARED ${A_SOURCES})
    qzl_record_layer(${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPENDS})
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
    if(A_OUTPUT_NAME)
        set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
    endif()
endfunction()

# qzl_test(<name> SOURCES ... [DEPENDS ...] [TIMEOUT seconds] [PROPERTIES key value ...] [LOADS_DRIVERS])
# A GoogleTest program linked with tests/support (whose main gives each process fresh folders). ctest
# runs it one suite per process (cmake/QzlTestSuites.cmake): an entry <name>.<suite> per suite, so
# `ctest -R` selects a program or a suite and a failure's output names the failing test. TIMEOUT is the
# limit for one test (a suite's limit grows with its tests). PROPERTIES go to every entry of the program
# (e.g. FIXTURES_REQUIRED GoldenCatalogue).
# LOADS_DRIVERS: the program loads and unloads driver libraries built without frame pointers (the
# camera drivers of libgphoto2); under the sanitizers its allocations are traced by the slow unwinder,
# so that what those libraries keep is recognised by the leak suppressions.
# Test code is compiled for a quick build (-Og), whatever the build type.
function(qzl_test name)
    cmake_parse_arguments(A "LOADS_DRIVERS" "TIMEOUT" "SOURCES;DEPENDS;PROPERTIES" ${ARGN})
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 60)
    endif()
    if(QZL_SANITIZE AND A_LOADS_DRIVERS)
        list(APPEND A_PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append:fast_unwind_on_malloc=0")
    endif()
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${QZL_TEST_TIMEOUT_FACTOR}")
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS} ${QZL_TEST_COMPILE_OPTIONS})
    target_link_libraries(${name} PRIVATE qzl_test_support ${A_DEPENDS} GTest::gtest)
    qzl_use_test_pch(${name})
    qzl_test_unity(${name})
    add_dependencies(${name} qzl_resources)
    set(properties "")
    foreach(p IN LISTS A_PROPERTIES)
        string(APPEND properties " [==[${p}]==]")
    endforeach()
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
"set(QZL_SUITE_PROPERTIES${properties})
if(NOT EXISTS [==[${list_file}]==] OR [==[$<TARGET_FILE:${name}>]==] IS_NEWER_THAN [==[${list_file}]==]
   OR [==[${PROJECT_SOURCE_DIR}/cmake/QzlTestSuites.cmake]==] IS_NEWER_THAN [==[${list_file}]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/QzlTestSuites.cmake]==])
    qzl_write_suite_tests([==[${name}]==] [==[$<TARGET_FILE:${name}>]==] [==[${QZL_BIN_DIR}]==] ${A_TIMEOUT} [==[${list_file}]==])
endif()
include([==[${list_file}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# qzl_test_objects(<name> SOURCES ... [DEPENDS ...]) : test sources that several test programs share
# (fixtures, test sites), compiled once as test code; a program takes them by naming <name> among its
# DEPENDS (with what they depend on).
function(qzl_test_objects name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} OBJECT ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS} ${QZL_TEST_COMPILE_OPTIONS})
    target_link_libraries(${name} PUBLIC qzl_test_support ${A_DEPENDS} GTest::gtest)
    qzl_use_test_pch(${name})
    qzl_test_unity(${name})
endfunction()

# qzl_bench(<name> SOURCES ... [DEPENDS ...]) : a Google Benchmark program; built, not run by ctest.
# Optimised as the build type says (they measure the product code's speed), with the debug information
# of test code (line tables and function names: enough for a profiler's report).
function(qzl_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS} $<$<CONFIG:Debug,RelWithDebInfo>:-g${QZL_TEST_DEBUG_LEVEL}>)
    target_link_libraries(${name} PRIVATE ${A_DEPENDS} benchmark::benchmark)
endfunction()
