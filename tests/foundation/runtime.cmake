qzl_test(test_foundation_runtime
    SOURCES IniFileTest.cpp GuardTest.cpp AtomicFileTest.cpp
    DEPENDS qzl_foundation)
