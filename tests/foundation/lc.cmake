# Form translation through the component packs' properties.
qzl_test(test_translation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TranslationTest.cpp
    DEPENDS qzl_foundation_widgets)
