# Resource-string lookup through a language file of about 2,000 string resources.
qzl_bench(bench_resstr
    SOURCES BenchResStr.cpp
    DEPENDS qzl_foundation qzl_lcfwriter)
