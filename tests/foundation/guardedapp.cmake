# The application object of the guarded dispatch; the notify() backstop runs in a probe program.
qzl_executable(qzl_guarded_app_probe SOURCES GuardedAppProbe.cpp DEPENDS qzl_foundation_widgets)
qzl_test(test_foundation_guardedapp
    SOURCES GuardedApplicationTest.cpp
    DEPENDS qzl_foundation_widgets)
add_dependencies(test_foundation_guardedapp qzl_guarded_app_probe)
