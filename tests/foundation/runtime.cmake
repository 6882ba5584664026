qzl_test(test_foundation_runtime
    SOURCES FoldersTest.cpp IniFileTest.cpp GuardTest.cpp
    DEPENDS qzl_foundation)
