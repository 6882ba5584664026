// libqzlraw.so: see RawModule.h.
#include "platform/imaging/modules/RawModule.h"

#include <libraw/libraw.h>

#include <new>

// Holds the LibRaw decoder together with the most recent developed image. The destructor releases
// the image through LibRaw, so the data pointer handed out in QzlRawImage stays valid until the
// next develop or qzlRawFree.
struct QzlRaw
{
    LibRaw raw;
    libraw_processed_image_t *image = nullptr;

    ~QzlRaw()
    {
        if (image)
            LibRaw::dcraw_clear_mem(image);
    }
};

namespace {

// LibRaw reports its own failures as codes; what escapes it anyway is a failed allocation or worse.
template <class F>
int guarded(F &&f) noexcept
{
    // Turns exceptions into LibRaw error codes, so functions wrapped in this noexcept template
    // always return a code.
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return LIBRAW_UNSUFFICIENT_MEMORY;
    } catch (...) {
        return LIBRAW_UNSPECIFIED_ERROR;
    }
}

}  // namespace

QzlRaw *qzlRawNew(void)
{
    try {
        // A failed allocation is caught here and returned as null.
        return new QzlRaw;
    } catch (...) {
        return nullptr;
    }
}

void qzlRawFree(QzlRaw *raw)
{
    delete raw;
}

int qzlRawOpen(QzlRaw *raw, const void *data, size_t size)
{
    // The const_cast is needed only because open_buffer takes a non-const pointer.
    return guarded([&] { return raw->raw.open_buffer(const_cast<void *>(data), size); });
}

void qzlRawSizes(const QzlRaw *raw, int sizes[4])
{
    const auto &s = raw->raw.imgdata.sizes;
    sizes[0] = s.width;
    sizes[1] = s.height;
    sizes[2] = s.raw_width;
    sizes[3] = s.raw_height;
}

int qzlRawDevelop(QzlRaw *raw, QzlRawImage *image)
{
    return guarded([&] {
        LibRaw &r = raw->raw;
        // The parameters are set before unpack and dcraw_process, which use them.
        r.imgdata.params.use_camera_wb = 1;
        r.imgdata.params.output_bps = 8;
        r.imgdata.params.output_color = 1;  // sRGB
        int rc = r.unpack();
        if (rc == LIBRAW_SUCCESS)
            rc = r.dcraw_process();
        if (rc != LIBRAW_SUCCESS)
            return rc;
        // The previous image is freed, so data from an earlier QzlRawImage is no longer valid.
        if (raw->image)
            LibRaw::dcraw_clear_mem(raw->image);
        raw->image = r.dcraw_make_mem_image(&rc);
        if (!raw->image)
            return rc != LIBRAW_SUCCESS ? rc : int(LIBRAW_UNSPECIFIED_ERROR);
        const libraw_processed_image_t &m = *raw->image;
        image->bitmap = m.type == LIBRAW_IMAGE_BITMAP;
        image->width = m.width;
        image->height = m.height;
        image->colors = m.colors;
        image->bits = m.bits;
        image->data = m.data;
        return int(LIBRAW_SUCCESS);
    });
}

double qzlRawFocalLength(const QzlRaw *raw)
{
    return raw->raw.imgdata.other.focal_len;
}

const char *qzlRawMessage(int code)
{
    return libraw_strerror(code);
}

int qzlRawNotSupported(int code, int rawFile)
{
    // LIBRAW_NOT_IMPLEMENTED always counts; LIBRAW_FILE_UNSUPPORTED counts only when rawFile is 1,
    // so with rawFile 0 it returns 0.
    return code == LIBRAW_NOT_IMPLEMENTED || (rawFile && code == LIBRAW_FILE_UNSUPPORTED) ? 1 : 0;
}
