qzl_test(test_foundation_label
    SOURCES LabelTest.cpp
    DEPENDS qzl_foundation_widgets)
