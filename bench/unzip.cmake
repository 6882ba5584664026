# Extraction speed through the zip component and libUnzDll.so, against the unzip command.
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
qzl_bench(bench_unzip
    SOURCES BenchUnzip.cpp
    DEPENDS qzl_foundation PkgConfig::MINIZIP)
add_dependencies(bench_unzip qzl_unzdll)
