qzl_test(test_foundation_runtime
    SOURCES FoldersTest.cpp IniFileTest.cpp GuardTest.cpp AtomicFileTest.cpp
    DEPENDS qzl_foundation)
