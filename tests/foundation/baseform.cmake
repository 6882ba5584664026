qzl_test(test_foundation_baseform
    SOURCES BaseFormTest.cpp
    DEPENDS qzl_foundation_widgets qzl_ipc
    TIMEOUT 60)
