qzl_bench(bench_csv
    SOURCES BenchCsv.cpp
    DEPENDS qzl_foundation)
