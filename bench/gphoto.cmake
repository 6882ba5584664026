# Live view through libgphoto2 over PTP/IP against our test camera (tests/ptpip, built with the tests).
if(QZL_BUILD_TESTS)
    qzl_bench(bench_gphoto
        SOURCES BenchGphoto.cpp
        DEPENDS qzl_workstation qzl_ptpip_camera)
    add_dependencies(bench_gphoto qzl_cdsdk qzl_prsdk qzl_prlib qzl_edsdk)
endif()
