qzl_test(test_foundation_wizard
    SOURCES WizardTest.cpp
    DEPENDS qzl_foundation_widgets)
