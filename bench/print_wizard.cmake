qzl_bench(bench_print_wizard
    SOURCES BenchPrintWizard.cpp
    DEPENDS qzl_catalogue_printing)
