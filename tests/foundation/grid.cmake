qzl_test(test_foundation_grid
    SOURCES GridLayoutTest.cpp
    DEPENDS qzl_foundation_widgets)
