#include "platform/imaging/detail/Codecs.h"

#include <libraw/libraw.h>

#include <memory>

namespace qzl::imaging::detail {

Picture decodeRaw(const QByteArray &data)
{
    auto raw = std::make_unique<LibRaw>();
    int rc = raw->open_buffer(const_cast<char *>(data.constData()), size_t(data.size()));
    if (rc != LIBRAW_SUCCESS)
        throw ImagingError(QString::fromLatin1(libraw_strerror(rc)));
    if (!sizeAllowed(raw->imgdata.sizes.width, raw->imgdata.sizes.height)
        || !sizeAllowed(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit")
                               .arg(raw->imgdata.sizes.width)
                               .arg(raw->imgdata.sizes.height), ImagingError::TooLarge);
    raw->imgdata.params.use_camera_wb = 1;
    raw->imgdata.params.output_bps = 8;
    raw->imgdata.params.output_color = 1;  // sRGB
    if ((rc = raw->unpack()) != LIBRAW_SUCCESS || (rc = raw->dcraw_process()) != LIBRAW_SUCCESS)
        throw ImagingError(QString::fromLatin1(libraw_strerror(rc)));
    libraw_processed_image_t *mem = raw->dcraw_make_mem_image(&rc);
    if (!mem)
        throw ImagingError(QString::fromLatin1(libraw_strerror(rc)));
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> guard(
        mem, [](libraw_processed_image_t *p) { LibRaw::dcraw_clear_mem(p); });
    if (mem->type != LIBRAW_IMAGE_BITMAP || mem->bits != 8 || (mem->colors != 3 && mem->colors != 1))
        throw ImagingError(QStringLiteral("unsupported RAW output"));
    Picture pic;
    pic.image = QImage(mem->width, mem->height, QImage::Format_ARGB32);
    if (pic.image.isNull())
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    const int nc = mem->colors;
    for (int y = 0; y < mem->height; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(pic.image.scanLine(y));
        const unsigned char *in = mem->data + size_t(y) * mem->width * nc;
        for (int x = 0; x < mem->width; ++x, in += nc)
            out[x] = nc == 3 ? qRgb(in[0], in[1], in[2]) : qRgb(in[0], in[0], in[0]);
    }
    pic.io.samplesPerPixel = nc;
    pic.io.bitsPerSample = 8;
    pic.io.focalLength = raw->imgdata.other.focal_len;
    return pic;
}

}  // namespace qzl::imaging::detail
