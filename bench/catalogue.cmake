qzl_bench(bench_catalogue
    SOURCES BenchCatalogue.cpp
    DEPENDS qzl_catalogue)
qzl_bench(bench_model_picker
    SOURCES BenchModelPicker.cpp
    DEPENDS qzl_catalogue_widgets)
