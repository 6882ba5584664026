# The image layer on a camera-sized picture: decode, Lanczos3 to half size, white balance, equalize
# and JPEG encode, each beside ImageMagick's convert where a real one is installed; the 50-megapixel
# picture in the image window's document and view (open, white balance, flip, zoom); what the undo
# step adds to each point operation, flip and rotation, and to white balances back to back; fifty
# mixed steps undone to the start; the model picture's chain (decode, white balance, crop, Lanczos3 to
# the catalogue's resolution, JPEG save) step by step against convert's marginal time of each step.
qzl_bench(bench_imaging
    SOURCES BenchImaging.cpp
    DEPENDS qzl_imaging qzl_imaging_widgets)
