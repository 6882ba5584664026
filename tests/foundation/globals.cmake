qzl_test(test_foundation_globals
    SOURCES GlobalsTest.cpp NzSystemTest.cpp
    DEPENDS qzl_foundation qzl_ipc)
