# The capture side's hot paths: a live-view frame from its JPEG bytes to the picture the preview panel
# shows, and a released 20-megapixel picture through the steps that prepare it in its window.
qzl_bench(bench_capture
    SOURCES BenchCapture.cpp
    DEPENDS qzl_workstation qzl_imaging Qt6::Widgets)
