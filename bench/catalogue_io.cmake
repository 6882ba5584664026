qzl_bench(bench_catalogue_io
    SOURCES BenchCatalogueIo.cpp
    DEPENDS qzl_catalogue)
