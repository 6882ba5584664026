# The zip component over the real unzip library (and the wrong ones built beside the library's tests).
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(ZLIB REQUIRED)
qzl_test(test_foundation_zip
    SOURCES neZipTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/unzip/ZipFixtures.cpp
    DEPENDS qzl_foundation_widgets PkgConfig::MINIZIP ZLIB::ZLIB)
add_dependencies(test_foundation_zip qzl_unzdll qzl_unzdll_159 qzl_unzdll_noexec)
