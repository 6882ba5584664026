qzl_bench(bench_catalogue
    SOURCES BenchCatalogue.cpp
    DEPENDS qzl_catalogue)
