#include "platform/imaging/detail/Codecs.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

namespace qzl::imaging::detail {
namespace {

struct ReadState
{
    const QByteArray *data;
    size_t offset = 0;
};

struct ErrorState
{
    char message[256] = {};
};

void pngError(png_structp png, png_const_charp msg)
{
    auto *state = static_cast<ErrorState *>(png_get_error_ptr(png));
    std::strncpy(state->message, msg, sizeof state->message - 1);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep out, png_size_t length)
{
    auto *state = static_cast<ReadState *>(png_get_io_ptr(png));
    if (state->offset + length > size_t(state->data->size()))
        png_error(png, "the PNG data is incomplete");
    std::memcpy(out, state->data->constData() + state->offset, length);
    state->offset += length;
}

void writeData(png_structp png, png_bytep in, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(in), qsizetype(length));
}

void flushData(png_structp) {}

// The key of the iTXt chunk that holds a PNG's XMP packet.
constexpr char kXmpKey[] = "XML:com.adobe.xmp";

// The XMP packet of the text chunks read so far into `info`; empty when there is none.
QByteArray xmpOf(png_structp png, png_infop info)
{
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        if (!text[i].key || std::strcmp(text[i].key, kXmpKey) != 0 || !text[i].text)
            continue;
        const size_t length =
            text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
        return QByteArray(text[i].text, qsizetype(length));
    }
    return {};
}

}  // namespace

// The chunk lengths, read before libpng sees the data: a chunk that claims more bytes than the data
// holds is refused here, as libpng would allocate the claimed size (up to 2 GiB) before it finds out.
void checkChunks(const QByteArray &data)
{
    auto be32 = [&data](qsizetype at) {
        const auto *b = reinterpret_cast<const unsigned char *>(data.constData()) + at;
        return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
    };
    qsizetype at = 8;
    while (at + 8 <= data.size()) {
        const quint32 length = be32(at);
        const QByteArray name = data.mid(at + 4, 4);
        if (length > 0x7fffffffu || qint64(length) + 12 > qint64(data.size()) - at)
            throw ImagingError(
                QStringLiteral("the PNG data is damaged: chunk \"%1\" claims %2 bytes, %3 follow")
                    .arg(QString::fromLatin1(name.toPercentEncoding()))
                    .arg(length)
                    .arg(std::max<qint64>(0, data.size() - at - 12)));
        if (name == "IEND")
            return;
        at += qsizetype(length) + 12;
    }
}

int dpiFromDpm(double dotsPerMetre)
{
    return int(std::nearbyint(dotsPerMetre * 0.0254));
}

int dpmFromDpi(int dpi)
{
    return int(std::lround(dpi / 0.0254));
}

Picture decodePng(const QByteArray &data)
{
    checkChunks(data);
    Picture pic;
    ReadState rs{&data};
    ErrorState es;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &es, pngError, pngWarning);
    if (!png)
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png); // what follows the pixels: XMP some writers put there
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        throw ImagingError(QString::fromLatin1(es.message));
    }
    if (!info || !end)
        png_error(png, "out of memory");
    png_set_read_fn(png, &rs, readData);
    // Limits of our own rather than the library's build defaults: a chunk's buffer, including
    // decompressed text and profiles, at most 8 MiB, at most 1000 text and unknown chunks, and no
    // side beyond what a picture may have.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 1000);
    png_set_user_limits(png, png_uint_32(kMaxSide), png_uint_32(kMaxSide));
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, nullptr, nullptr, nullptr);
    if (!sizeAllowed(w, h))
        png_error(png, "picture size is beyond the limit");
    pic.io.bitsPerSample = depth;
    pic.io.samplesPerPixel = png_get_channels(png, info);
    const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX && resY) {
        pic.io.dpiX = dpiFromDpm(resX);
        pic.io.dpiY = dpiFromDpm(resY);
    }
    png_charp profileName = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    int profileCompression = 0;
    if (png_get_iCCP(png, info, &profileName, &profileCompression, &profile, &profileLength) && profile)
        pic.io.iccProfile = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileLength));
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);  // little-endian QRgb is B, G, R, A in memory
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    pic.image = QImage(int(w), int(h), QImage::Format_ARGB32);
    if (pic.image.isNull())
        png_error(png, "out of memory");
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pic.image.scanLine(int(y));
    png_read_image(png, rows.data());
    png_read_end(png, end);
    pic.io.xmpPacket = xmpOf(png, info);
    if (pic.io.xmpPacket.isEmpty())
        pic.io.xmpPacket = xmpOf(png, end);
    png_destroy_read_struct(&png, &info, &end);
    pic.alphaEnabled = hasAlpha;
    return pic;
}

QByteArray encodePng(const Picture &picture)
{
    const QImage img = toArgb(picture.image);
    QByteArray out;
    ErrorState es;
    std::vector<unsigned char> row(size_t(img.width()) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &es, pngError, pngWarning);
    if (!png)
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw ImagingError(QString::fromLatin1(es.message));
    }
    png_set_write_fn(png, &out, writeData, flushData);
    const bool alpha = picture.alphaEnabled;
    png_set_IHDR(png, info, png_uint_32(img.width()), png_uint_32(img.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, png_uint_32(dpmFromDpi(picture.io.dpiX)),
                 png_uint_32(dpmFromDpi(picture.io.dpiY)), PNG_RESOLUTION_METER);
    // The samples are written as RGB: only an RGB profile describes them. libpng checks the profile
    // again; one it finds faulty is left out with a warning instead of failing the save.
    if (iccColourSpace(picture.io.iccProfile) == "RGB ") {
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(picture.io.iccProfile.constData()),
                     png_uint_32(picture.io.iccProfile.size()));
    }
    // The XMP the picture came with (title, keywords, rights), where other programs look for it.
    if (!picture.io.xmpPacket.isEmpty()) {
        png_text xmp{};
        xmp.compression = PNG_ITXT_COMPRESSION_NONE;
        xmp.key = const_cast<char *>(kXmpKey);
        xmp.text = const_cast<char *>(picture.io.xmpPacket.constData());
        xmp.itxt_length = size_t(picture.io.xmpPacket.size());
        png_set_text(png, info, &xmp, 1);
    }
    png_write_info(png, info);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        unsigned char *d = row.data();
        for (int x = 0; x < img.width(); ++x) {
            *d++ = qRed(in[x]);
            *d++ = qGreen(in[x]);
            *d++ = qBlue(in[x]);
            if (alpha)
                *d++ = qAlpha(in[x]);
        }
        png_write_row(png, row.data());
        try {
            encodeProgress(y + 1, img.height());
        } catch (...) {
            png_destroy_write_struct(&png, &info);
            throw;
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace qzl::imaging::detail
