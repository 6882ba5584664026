# A print job of 17 catalogue pages with 120 camera pictures: seconds, the job's size and the peak
# memory, as jobs are made, as they were made (every picture at the printer's resolution), and the PDF
# export of the same pages.
qzl_bench(bench_print_job
    SOURCES BenchPrintJob.cpp
    DEPENDS qzl_report_widgets)
