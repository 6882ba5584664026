qzl_bench(bench_report
    SOURCES BenchReport.cpp
    DEPENDS qzl_catalogue_printing)
