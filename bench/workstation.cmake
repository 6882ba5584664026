qzl_bench(bench_startup
    SOURCES BenchStartup.cpp
    DEPENDS Qt6::Core Qt6::Widgets)
add_dependencies(bench_startup qzl)
