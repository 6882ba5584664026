qzl_test(test_foundation_components
    SOURCES ComponentBaseTest.cpp
    DEPENDS qzl_foundation)
