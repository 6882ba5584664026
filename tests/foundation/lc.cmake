# The translation runtime: language files, resource-string lookup, code pages, form translation.
qzl_test(test_lcunit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LcUnitTest.cpp
    DEPENDS qzl_foundation)
qzl_test(test_translation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TranslationTest.cpp
    DEPENDS qzl_foundation_widgets)
