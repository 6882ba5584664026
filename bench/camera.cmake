# Live-view frames and one release and transfer through the camera component and the three camera
# libraries.
qzl_bench(bench_camera
    SOURCES BenchCamera.cpp
    DEPENDS qzl_camera ${CMAKE_DL_LIBS})
add_dependencies(bench_camera qzl_cdsdk qzl_prsdk qzl_prlib qzl_edsdk)
