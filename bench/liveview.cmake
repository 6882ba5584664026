# The live-view frame path of the workstation: a camera frame's JPEG bytes to the picture shown.
qzl_bench(bench_liveview
    SOURCES BenchLiveView.cpp
    DEPENDS qzl_workstation qzl_imaging)
