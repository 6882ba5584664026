# Helpers shared by every folder's CMakeLists.txt.

set(QZL_WARNINGS -Wall -Wextra)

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
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS})
    target_link_libraries(${name} PUBLIC Qt6::Core ${A_DEPENDS})
    if(A_WIDGET_SOURCES)
        add_library(${name}_widgets STATIC ${A_WIDGET_SOURCES})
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
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPENDS})
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
    if(A_OUTPUT_NAME)
        set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
    endif()
endfunction()

# qzl_test(<name> SOURCES ... [DEPENDS ...] [TIMEOUT seconds] [PROPERTIES key value ...] [LOADS_DRIVERS])
# A GoogleTest program linked with tests/support (whose main gives each process fresh folders).
# PROPERTIES go to every test of the program (e.g. FIXTURES_REQUIRED GoldenCatalogue).
# LOADS_DRIVERS: the program loads and unloads driver libraries built without frame pointers (the
# camera drivers of libgphoto2); under the sanitizers its allocations are traced by the slow unwinder,
# so that what those libraries keep is recognised by the leak suppressions.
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
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS})
    target_link_libraries(${name} PRIVATE qzl_test_support ${A_DEPENDS} GTest::gtest)
    add_dependencies(${name} qzl_resources)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_PREFIX "${name}."
        WORKING_DIRECTORY ${QZL_BIN_DIR}
        PROPERTIES TIMEOUT ${A_TIMEOUT} ${A_PROPERTIES})
endfunction()

# qzl_bench(<name> SOURCES ... [DEPENDS ...]) : a Google Benchmark program; built, not run by ctest.
function(qzl_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QZL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPENDS} benchmark::benchmark)
endfunction()
