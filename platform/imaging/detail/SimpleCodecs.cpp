// The small formats we code ourselves (PCX, DCX, the TGA and OS/2 BMP writers) and the ones Qt
// reads and writes.
#include "platform/imaging/detail/Codecs.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qzl::imaging::detail {
namespace {

// Reads a little-endian 16-bit value. The caller must make sure at and at + 1 lie inside d.
quint16 le16(const QByteArray &d, int at)
{
    return quint16(uchar(d[at]) | uchar(d[at + 1]) << 8);
}

// Builds the value from two 16-bit halves, low half first.
quint32 le32(const QByteArray &d, int at)
{
    return quint32(le16(d, at)) | quint32(le16(d, at + 2)) << 16;
}

// Appends the value low byte first; put32 below does the same with 16-bit halves.
void put16(QByteArray &d, quint16 v)
{
    d.append(char(v & 0xff)).append(char(v >> 8));
}

void put32(QByteArray &d, quint32 v)
{
    put16(d, quint16(v & 0xffff));
    put16(d, quint16(v >> 16));
}

// Returns the error instead of throwing it, so callers write throw damaged("PCX").
ImagingError damaged(const char *what)
{
    return ImagingError(QStringLiteral("the %1 data is damaged or incomplete").arg(QLatin1String(what)));
}

// Qt's GIF and BMP readers hand out what they got of a file cut short, the rest black. These say
// whether the data holds the whole first picture.
bool gifFirstImageComplete(const QByteArray &data)
{
    // Walks the GIF block structure only as far as the end of the first image's data. Every step
    // that would read past the end returns false.
    const uchar *d = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype size = data.size();
    if (size < 13)
        return false;
    qsizetype pos = 13;
    // Bit 7 of the packed field at byte 10 announces a global colour table of 3 × 2^(n+1) bytes.
    // For example, a low field of 7 means 768 bytes.
    if (d[10] & 0x80)
        pos += 3 * (qsizetype(2) << (d[10] & 7));
    // Sub-blocks are length-prefixed and end with a zero length. If a length jumps pos past the
    // end, the loop exits and the data counts as cut short.
    auto skipSubBlocks = [&] {
        while (pos < size) {
            const int n = d[pos++];
            if (n == 0)
                return true;
            pos += n;
        }
        return false;
    };
    while (pos < size) {
        switch (d[pos++]) {
        case 0x21:  // extension: label, then sub-blocks
            // Skips the one-byte label that follows the introducer.
            ++pos;
            if (!skipSubBlocks())
                return false;
            break;
        case 0x2C:  // image: descriptor, local colour table, code size, sub-blocks
            if (pos + 9 > size)
                return false;
            // Byte 8 of the 9-byte descriptor holds the local colour table flag and size, coded as
            // for the global table.
            if (d[pos + 8] & 0x80)
                pos += 3 * (qsizetype(2) << (d[pos + 8] & 7));
            // The 9 bytes of the descriptor plus the byte of the LZW code size.
            pos += 9 + 1;
            // The first picture is whole once its sub-blocks end with their terminator; anything
            // after it is not examined.
            return skipSubBlocks();
        default:  // the trailer, or anything else before any picture
            return false;
        }
    }
    return false;
}

bool bmpPixelsComplete(const QByteArray &data)
{
    if (data.size() < 26)
        return false;
    const quint32 offset = le32(data, 10), header = le32(data, 14);
    qint64 w, h;
    int bpp;
    quint32 compression = 0;
    // A 12-byte header is the OS/2 form, with 16-bit width and height. The longer headers use
    // signed 32-bit ones and carry a compression field at byte 30.
    if (header == 12) {
        w = le16(data, 18);
        h = le16(data, 20);
        bpp = le16(data, 24);
    } else {
        if (data.size() < 34)
            return false;
        w = qint32(le32(data, 18));
        h = qint32(le32(data, 22));
        bpp = le16(data, 28);
        compression = le32(data, 30);
    }
    // Run-length coded pixels end where their codes say; only plain ones have a size to check.
    if (compression != 0 && compression != 3 && compression != 6)
        return true;
    h = std::abs(h);
    // Rows are padded to 4 bytes, but the last one need only hold its pixel bytes. For w = 3 at 24
    // bits, stride is 12 and the last row needs 9, so needed is offset + 12h − 3.
    const qint64 stride = (w * bpp + 31) / 32 * 4;
    // Some writers leave out the padding of the last row.
    const qint64 needed = qint64(offset) + stride * h - (stride - (w * bpp + 7) / 8);
    // A zero or negative width or height is passed on to Qt's reader to judge.
    return w <= 0 || h <= 0 || data.size() >= needed;
}

// 16-bit BMP pixels, plain (5-5-5) or with bit fields: each channel scaled to the full 0..255 (Qt's
// reader only shifts, so its white is (248, 252, 248)). Null when the file is another kind.
QImage decodeBmp16(const QByteArray &data)
{
    // Only BMPs with a header of at least 40 bytes and 16 bits per pixel are taken here. Any other
    // returns null, and the caller then falls back to Qt.
    if (data.size() < 54 || le32(data, 14) < 40 || le16(data, 28) != 16)
        return {};
    const quint32 header = le32(data, 14), compression = le32(data, 30), offset = le32(data, 10);
    if (compression != 0 && compression != 3)
        return {};
    // The plain 16-bit layout is 5-5-5 with no alpha. With bit fields, the three masks follow the
    // 40-byte header at byte 54.
    quint32 masks[4] = {0x7c00, 0x03e0, 0x001f, 0};
    if (compression == 3) {
        if (data.size() < 66)
            return {};
        for (int i = 0; i < 3; ++i)
            masks[i] = le32(data, 54 + 4 * i);
        // An alpha mask is read only when the header is long enough to hold one, at byte 66.
        if (header >= 56 && data.size() >= 70)
            masks[3] = le32(data, 66);
    }
    const qint64 w = qint32(le32(data, 18)), hSigned = qint32(le32(data, 22)), h = std::abs(hSigned);
    if (!sizeAllowed(w, h))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(w).arg(h),
                           ImagingError::TooLarge);
    // For w = 3, the 6 pixel bytes pad to an 8-byte stride. The check requires full strides for
    // all rows but the last, which needs only w × 2 bytes.
    const qint64 stride = (w * 2 + 3) / 4 * 4;
    if (qint64(offset) + stride * (h - 1) + w * 2 > data.size())
        throw ImagingError(QStringLiteral("the picture data is incomplete"));
    struct Channel
    {
        quint32 mask;
        int shift;
        quint32 max;
    } ch[4];
    // Masks are cut to 16 bits. Each non-zero mask gets the shift of its lowest set bit and its
    // largest value once shifted down, so a mask of 0x7c00 gives shift 10 and max 31. A zero mask
    // never enters the while loop.
    for (int i = 0; i < 4; ++i) {
        ch[i] = {masks[i] & 0xffff, 0, 0};
        if (ch[i].mask) {
            while (!((ch[i].mask >> ch[i].shift) & 1))
                ++ch[i].shift;
            ch[i].max = ch[i].mask >> ch[i].shift;
        }
    }
    auto level = [](const Channel &c, quint32 v, int absent) {
        // Scales to 0..255 with rounding. With max 31, a value of 31 gives (7905 + 15) / 31 = 255
        // and 16 gives 132. A channel without a mask gets `absent`: 0 for colours and 255 for
        // alpha.
        return c.mask ? int((((v & c.mask) >> c.shift) * 255 + c.max / 2) / c.max) : absent;
    };
    QImage image(int(w), int(h), QImage::Format_ARGB32);
    if (image.isNull())
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    for (qint64 row = 0; row < h; ++row) {
        // A positive height stores rows bottom-up, so the first row read goes to the last scan
        // line; a negative height is top-down.
        const int y = int(hSigned < 0 ? row : h - 1 - row);
        const char *in = data.constData() + offset + row * stride;
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (qint64 x = 0; x < w; ++x) {
            const quint32 v = quint32(uchar(in[2 * x]) | uchar(in[2 * x + 1]) << 8);
            out[x] = qRgba(level(ch[0], v, 0), level(ch[1], v, 0), level(ch[2], v, 0), level(ch[3], v, 255));
        }
    }
    return image;
}

constexpr quint32 kDcxMagic = 0x3ADE68B1;
constexpr int kDcxTableEntries = 1024;

}  // namespace

// ---- PCX ----------------------------------------------------------------------------------------

Picture decodePcx(const QByteArray &data)
{
    // Byte 0 is the PCX marker and byte 2 must be 1, the run-length coding. A header takes 128
    // bytes.
    if (data.size() < 128 || uchar(data[0]) != 0x0A || uchar(data[2]) != 1)
        throw ImagingError(QStringLiteral("not a PCX file"));
    const int bpp = uchar(data[3]);
    const int xmin = le16(data, 4), ymin = le16(data, 6), xmax = le16(data, 8), ymax = le16(data, 10);
    const int planes = uchar(data[65]);
    const int bytesPerLine = le16(data, 66);
    // The window is inclusive at both ends, so xmin 0 and xmax 639 give a width of 640.
    const qint64 w = qint64(xmax) - xmin + 1, h = qint64(ymax) - ymin + 1;
    if (!sizeAllowed(w, h))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(w).arg(h), ImagingError::TooLarge);
    // The accepted layouts are 8-bit paletted, RGB or RGBA planes, 1-bit with one or four planes,
    // and 4-bit packed.
    const bool supported = (bpp == 8 && (planes == 1 || planes == 3 || planes == 4))
                           || (bpp == 1 && (planes == 1 || planes == 4)) || (bpp == 4 && planes == 1);
    if (!supported)
        throw ImagingError(
            QStringLiteral("PCX with %1 bits and %2 planes is not supported").arg(bpp).arg(planes));
    // Each plane's line must hold all w pixels at bpp bits, or the reads below would leave the
    // line. For example, w = 100 at 1 bit needs at least 13 bytes.
    if (qint64(bytesPerLine) * 8 < w * bpp)
        throw damaged("PCX");
    Picture pic;
    pic.io.bitsPerSample = bpp;
    pic.io.samplesPerPixel = planes;
    const int hdpi = le16(data, 12), vdpi = le16(data, 14);
    if (hdpi > 0 && vdpi > 0) {
        pic.io.dpiX = hdpi;
        pic.io.dpiY = vdpi;
    }
    QRgb palette[256];
    // The header's 16-entry palette sits at byte 16. Single-plane 1-bit pictures ignore it and use
    // black and white.
    for (int i = 0; i < 16; ++i)
        palette[i] = qRgb(uchar(data[16 + 3 * i]), uchar(data[17 + 3 * i]), uchar(data[18 + 3 * i]));
    if (bpp == 1 && planes == 1) {
        palette[0] = qRgb(0, 0, 0);
        palette[1] = qRgb(255, 255, 255);
    }
    if (bpp == 8 && planes == 1) {
        // The 256-colour palette is the last 769 bytes: a 0x0C marker followed by 768 colour
        // bytes. When `at` is below 128, the file cannot hold both the header and the palette.
        const qsizetype at = data.size() - 769;
        if (at < 128 || uchar(data[at]) != 0x0C)
            throw damaged("PCX");
        for (int i = 0; i < 256; ++i)
            palette[i] =
                qRgb(uchar(data[at + 1 + 3 * i]), uchar(data[at + 2 + 3 * i]), uchar(data[at + 3 + 3 * i]));
    }
    pic.image = QImage(int(w), int(h), QImage::Format_ARGB32);
    if (pic.image.isNull())
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    // Only the 8-bit, four-plane layout carries an alpha plane.
    pic.alphaEnabled = bpp == 8 && planes == 4;
    const qsizetype lineBytes = qsizetype(bytesPerLine) * planes;
    QByteArray line(lineBytes, '\0');
    qsizetype pos = 128;
    const qsizetype end = data.size();
    for (int y = 0; y < h; ++y) {
        qsizetype i = 0;
        while (i < lineBytes) {
            if (pos >= end)
                throw damaged("PCX");
            uchar b = uchar(data[pos++]);
            int count = 1;
            // A byte with both top bits set gives a run length in its low six bits, and the byte
            // after it is the value. A length of 0 writes nothing.
            if ((b & 0xC0) == 0xC0) {
                count = b & 0x3F;
                if (pos >= end)
                    throw damaged("PCX");
                b = uchar(data[pos++]);
            }
            // A run may spill into the next line in some writers' files; keep the surplus out.
            for (int k = 0; k < count && i < lineBytes; ++k)
                line[i++] = char(b);
        }
        QRgb *out = reinterpret_cast<QRgb *>(pic.image.scanLine(y));
        const uchar *l = reinterpret_cast<const uchar *>(line.constData());
        for (int x = 0; x < w; ++x) {
            if (bpp == 8 && planes >= 3) {
                // The planes lie one after another within the line: red, green and blue, then
                // alpha when there are four.
                const int a = planes == 4 ? l[3 * bytesPerLine + x] : 255;
                out[x] = qRgba(l[x], l[bytesPerLine + x], l[2 * bytesPerLine + x], a);
            } else if (bpp == 8) {
                out[x] = palette[l[x]];
            } else if (bpp == 4) {
                // Two pixels to a byte, with the even pixel in the high nibble.
                out[x] = palette[(l[x / 2] >> (x % 2 ? 0 : 4)) & 0x0f];
            } else {
                int index = 0;
                for (int p = 0; p < planes; ++p)
                    index |= ((l[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << p;
                out[x] = palette[index];
            }
        }
    }
    return pic;
}

QByteArray encodePcx(const Picture &picture)
{
    const QImage img = toArgb(picture.image);
    if (img.width() > 65535 || img.height() > 65535)
        throw ImagingError(QStringLiteral("a PCX picture is at most 65535 pixels a side"));
    const int w = img.width(), h = img.height();
    // Each plane's line is padded to an even length. The padding byte stays zero because `line`
    // starts zeroed and only x < w is written.
    const int bytesPerLine = w + (w % 2);
    QByteArray out(128, '\0');
    out[0] = 0x0A;
    // The header is version 5, run-length coded, with 8 bits and 3 planes. The window's start
    // stays at 0 from the zeroed header.
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    auto set16 = [&out](int at, int v) {
        out[at] = char(v & 0xff);
        out[at + 1] = char((v >> 8) & 0xff);
    };
    set16(8, w - 1);
    set16(10, h - 1);
    set16(12, qBound(0, picture.io.dpiX, 65535));
    set16(14, qBound(0, picture.io.dpiY, 65535));
    out[65] = 3;
    set16(66, bytesPerLine);
    // The palette-information field is set to 1.
    set16(68, 1);
    QByteArray line(bytesPerLine * 3, '\0');
    for (int y = 0; y < h; ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            line[x] = char(qRed(in[x]));
            line[bytesPerLine + x] = char(qGreen(in[x]));
            line[2 * bytesPerLine + x] = char(qBlue(in[x]));
        }
        // Runs stay within one plane's line.
        for (int p = 0; p < 3; ++p) {
            const char *l = line.constData() + p * bytesPerLine;
            int i = 0;
            while (i < bytesPerLine) {
                int run = 1;
                while (i + run < bytesPerLine && run < 63 && l[i + run] == l[i])
                    ++run;
                // A lone byte with both top bits set would be read back as a run count, so it is
                // written as a run of 1. For example, 0xC5 becomes 0xC1 0xC5.
                if (run > 1 || (uchar(l[i]) & 0xC0) == 0xC0)
                    out.append(char(0xC0 | run));
                out.append(l[i]);
                i += run;
            }
        }
    }
    return out;
}

Picture decodeDcx(const QByteArray &data)
{
    if (data.size() < 8 || le32(data, 0) != kDcxMagic)
        throw ImagingError(QStringLiteral("not a DCX file"));
    const quint32 first = le32(data, 4);
    // The first page's offset must point inside the data.
    if (first == 0 || first >= quint32(data.size()))
        throw damaged("DCX");
    quint32 next = 0;
    if (data.size() >= 12)
        next = le32(data, 8);
    // A page reaches the next table entry when that entry is a valid later offset, and the end of
    // the data otherwise. Only the first page is decoded.
    const qsizetype length = next > first && next <= quint32(data.size()) ? qsizetype(next - first)
                                                                          : data.size() - qsizetype(first);
    return decodePcx(data.mid(qsizetype(first), length));
}

int dcxPageCount(const QByteArray &data)
{
    if (data.size() < 8 || le32(data, 0) != kDcxMagic)
        return 0;
    // The page table ends at its first zero (or after the largest table there is).
    int n = 0;
    // Counting stops at a zero entry, after 1024 entries, or where the data ends before the next
    // entry. An offset outside the data also ends the count, and that page is not counted.
    while (n < kDcxTableEntries && 4 + 4 * qsizetype(n) + 4 <= data.size()) {
        const quint32 offset = le32(data, 4 + 4 * n);
        if (offset == 0)
            break;
        if (offset >= quint32(data.size()))
            return n;
        ++n;
    }
    return n;
}

QByteArray encodeDcx(const Picture &picture)
{
    QByteArray out;
    put32(out, kDcxMagic);
    // A single page is placed right after the full table at byte 4100. The other 1023 entries stay
    // zero, so the zero after the first entry ends the page list.
    put32(out, 4 + 4 * kDcxTableEntries);
    out.append(QByteArray(4 * (kDcxTableEntries - 1), '\0'));
    out.append(encodePcx(picture));
    return out;
}

// ---- TGA and OS/2 BMP writers -------------------------------------------------------------------

QByteArray encodeTga(const Picture &picture)
{
    const QImage img = toArgb(picture.image);
    if (img.width() > 65535 || img.height() > 65535)
        throw ImagingError(QStringLiteral("a TGA picture is at most 65535 pixels a side"));
    const bool alpha = picture.alphaEnabled;
    QByteArray out(18, '\0');
    // The ID and colour-map fields stay zero from the zeroed header.
    out[2] = 2;  // uncompressed true colour
    out[12] = char(img.width() & 0xff);
    out[13] = char(img.width() >> 8);
    out[14] = char(img.height() & 0xff);
    out[15] = char(img.height() >> 8);
    out[16] = char(alpha ? 32 : 24);
    out[17] = char(alpha ? 8 : 0);  // alpha bits; origin bottom left
    // The header, plus 4 or 3 bytes for each pixel.
    out.reserve(18 + img.width() * img.height() * (alpha ? 4 : 3));
    // With the origin bottom left, the last scan line is written first.
    for (int y = img.height() - 1; y >= 0; --y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            out.append(char(qBlue(in[x]))).append(char(qGreen(in[x]))).append(char(qRed(in[x])));
            if (alpha)
                out.append(char(qAlpha(in[x])));
        }
    }
    // The TGA 2.0 footer (no extension or developer area); Qt's reader wants it.
    out.append(QByteArray(8, '\0'));
    out.append("TRUEVISION-XFILE.", 17);
    out.append('\0');
    return out;
}

QByteArray encodeOs2Bmp(const Picture &picture)
{
    const QImage img = toArgb(picture.image);
    if (img.width() > 65535 || img.height() > 65535)
        throw ImagingError(QStringLiteral("an OS/2 bitmap is at most 65535 pixels a side"));
    // Rows pad to 4 bytes, so a width of 5 gives 15 pixel bytes and a stride of 16.
    const int stride = (img.width() * 3 + 3) & ~3;
    // The 14-byte file header is followed by the 12-byte OS/2 core header.
    const quint32 offset = 14 + 12;
    QByteArray out;
    out.append("BM");
    put32(out, offset + quint32(stride) * quint32(img.height()));
    put32(out, 0);
    put32(out, offset);
    put32(out, 12);
    put16(out, quint16(img.width()));
    put16(out, quint16(img.height()));
    put16(out, 1);
    put16(out, 24);
    // Rows are written bottom-up in blue-green-red order, each padded to the stride.
    for (int y = img.height() - 1; y >= 0; --y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            out.append(char(qBlue(in[x]))).append(char(qGreen(in[x]))).append(char(qRed(in[x])));
        out.append(QByteArray(stride - img.width() * 3, '\0'));
    }
    return out;
}

// ---- TGA reader -----------------------------------------------------------------------------------

// Every kind the format defines: colour-mapped, true-colour and grey, each plain or run-length coded;
// 15/16-, 24- and 32-bit pixels and colour-map entries; any origin; with or without the 2.0 footer.
Picture decodeTga(const QByteArray &data)
{
    if (data.size() < 18)
        throw damaged("TGA");
    const uchar *d = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype size = data.size();
    const int idLength = d[0], mapType = d[1], type = d[2];
    const int mapFirst = le16(data, 3), mapLength = le16(data, 5), mapBits = d[7];
    const int w = le16(data, 12), h = le16(data, 14), depth = d[16], descriptor = d[17];
    // Bit 3 of the type marks run-length coding, and the low three bits give the kind. For
    // example, type 10 is run-length true colour.
    const int kind = type & 7;  // 1 colour-mapped, 2 true colour, 3 grey
    const bool rle = type & 8;
    // Only types 1 to 3 are accepted, with or without the run-length bit. Colour-mapped pixels
    // need a map.
    if ((type & ~8) < 1 || (type & ~8) > 3 || mapType > 1 || (kind == 1 && mapType != 1))
        throw ImagingError(QStringLiteral("TGA image type %1 is not supported").arg(type));
    if (!sizeAllowed(w, h))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(w).arg(h),
                           w && h ? ImagingError::TooLarge : ImagingError::Failed);
    const bool depthOk = (kind == 1 && (depth == 8 || depth == 16))
                         || (kind == 2 && (depth == 15 || depth == 16 || depth == 24 || depth == 32))
                         || (kind == 3 && (depth == 8 || depth == 16));
    if (!depthOk)
        throw ImagingError(QStringLiteral("TGA with %1 bits per pixel is not supported").arg(depth));
    const int alphaBits = descriptor & 0x0f;

    // 15/16-bit colours are ARRRRRGG GGGBBBBB, little-endian; the top bit is alpha only when announced.
    auto colour = [alphaBits](const uchar *p, int bits) -> QRgb {
        switch (bits) {
        case 15:
        case 16: {
            const int v = p[0] | p[1] << 8;
            // Stretches 5 bits to 8 with rounding: 31 gives 255 and 16 gives 132.
            auto five = [](int c) { return (c * 255 + 15) / 31; };
            // A pixel is transparent only at 16 bits, when the descriptor announces one alpha bit
            // and the top bit is clear.
            const int a = bits == 16 && alphaBits == 1 && !(v & 0x8000) ? 0 : 255;
            return qRgba(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), a);
        }
        case 24: return qRgb(p[2], p[1], p[0]);
        // The fourth byte counts as alpha only when the descriptor announces alpha bits.
        default: return qRgba(p[2], p[1], p[0], alphaBits ? p[3] : 255);
        }
    };

    qsizetype pos = 18 + idLength;
    std::vector<QRgb> palette;
    if (mapType == 1) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            throw ImagingError(QStringLiteral("TGA colour map with %1-bit entries is not supported").arg(mapBits));
        const int entryBytes = (mapBits + 7) / 8;
        if (pos + qsizetype(mapLength) * entryBytes > size)
            throw damaged("TGA");
        if (kind == 1) {
            // The palette is indexed by map origin plus entry. Indexes below mapFirst stay black.
            palette.assign(size_t(mapFirst) + mapLength, qRgb(0, 0, 0));
            for (int i = 0; i < mapLength; ++i)
                palette[size_t(mapFirst + i)] = colour(d + pos + qsizetype(i) * entryBytes, mapBits);
        }
        pos += qsizetype(mapLength) * entryBytes;  // a map beside true-colour pixels is skipped
    }

    const int pixelBytes = (depth + 7) / 8;
    auto pixel = [&](const uchar *p) -> QRgb {
        if (kind == 2)
            return colour(p, depth);
        if (kind == 3)
            return qRgba(p[0], p[0], p[0], depth == 16 ? p[1] : 255);
        // Sixteen-bit indexes are little-endian. An index beyond the map makes the data count as
        // damaged rather than being read past the palette.
        const size_t index = depth == 16 ? size_t(p[0] | p[1] << 8) : p[0];
        if (index >= palette.size())
            throw damaged("TGA");
        return palette[index];
    };

    Picture pic;
    pic.image = QImage(w, h, QImage::Format_ARGB32);
    if (pic.image.isNull())
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    const bool rightToLeft = descriptor & 0x10, topDown = descriptor & 0x20;
    const qint64 total = qint64(w) * h;
    qint64 done = 0;
    // Places `count` pixels at the running position `done`, honouring the origin bits. For
    // example, with w = 4, done = 5 is row 1, column 1, which is scan line h − 2 for a bottom-up
    // picture.
    auto put = [&](QRgb c, qint64 count) {
        while (count-- > 0) {
            const int row = int(done / w), col = int(done % w);
            const int y = topDown ? row : h - 1 - row, x = rightToLeft ? w - 1 - col : col;
            reinterpret_cast<QRgb *>(pic.image.scanLine(y))[x] = c;
            ++done;
        }
    };
    if (!rle) {
        if (pos + total * pixelBytes > size)
            throw damaged("TGA");
        for (int row = 0; row < h; ++row) {
            const int y = topDown ? row : h - 1 - row;
            QRgb *out = reinterpret_cast<QRgb *>(pic.image.scanLine(y));
            const uchar *p = d + pos + qsizetype(row) * w * pixelBytes;
            for (int col = 0; col < w; ++col, p += pixelBytes)
                out[rightToLeft ? w - 1 - col : col] = pixel(p);
        }
    } else {
        // Packets may run on from one scan line into the next, as older writers do.
        while (done < total) {
            if (pos >= size)
                throw damaged("TGA");
            const int head = d[pos++];
            // The low seven bits hold the count less one. A packet that runs past the last pixel
            // is cut to what remains.
            const qint64 count = std::min<qint64>((head & 0x7f) + 1, total - done);
            if (head & 0x80) {
                if (pos + pixelBytes > size)
                    throw damaged("TGA");
                put(pixel(d + pos), count);
                pos += pixelBytes;
            } else {
                if (pos + count * pixelBytes > size)
                    throw damaged("TGA");
                for (qint64 i = 0; i < count; ++i, pos += pixelBytes)
                    put(pixel(d + pos), 1);
            }
        }
    }

    // Only real transparency counts: many writers store 32 bits with every alpha at 255.
    pic.alphaEnabled = false;
    for (int y = 0; y < h && !pic.alphaEnabled; ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(pic.image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(p[x]) != 255) {
                pic.alphaEnabled = true;
                break;
            }
    }
    // Only true colour of 24 or 32 bits is reported as 8-bit samples. Other kinds report their
    // pixel depth as a single sample.
    pic.io.bitsPerSample = kind == 2 && depth >= 24 ? 8 : depth;
    pic.io.samplesPerPixel = kind == 2 && depth >= 24 ? (pic.alphaEnabled ? 4 : 3) : 1;
    return pic;
}

// ---- through Qt ---------------------------------------------------------------------------------

Picture decodeWithQt(const QByteArray &data, const char *format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray fmt(format);
    // Checked before Qt reads, because Qt's reader would otherwise hand back a picture cut short,
    // with the rest black.
    if ((fmt == "gif" && !gifFirstImageComplete(data)) || (fmt == "bmp" && !bmpPixelsComplete(data)))
        throw ImagingError(QStringLiteral("the picture data is incomplete"));
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    // Qt's own limit (128 MB) would refuse pictures well inside the program's: 36 MP of 32-bit pixels.
    reader.setAllocationLimit(int(kMaxPixels * 4 / (1024 * 1024)) + 1);
    // The header size may be unknown here. In that case the limit is applied only to the decoded
    // image, below.
    const QSize size = reader.size();
    if (size.isValid() && !sizeAllowed(size.width(), size.height()))
        throw ImagingError(
            QStringLiteral("picture size %1 x %2 is beyond the limit").arg(size.width()).arg(size.height()), ImagingError::TooLarge);
    // BMP is first tried with the 16-bit decoder. A null result means another kind, and Qt reads
    // it instead.
    QImage img = fmt == "bmp" ? decodeBmp16(data) : QImage();
    if (img.isNull() && (!reader.read(&img) || img.isNull()))
        throw ImagingError(reader.errorString());
    if (!sizeAllowed(img.width(), img.height()))
        throw ImagingError(QStringLiteral("picture size is beyond the limit"), ImagingError::TooLarge);
    Picture pic;
    // Some of Qt's readers hand out an alpha channel for every picture; only real transparency counts.
    pic.alphaEnabled = false;
    if (img.hasAlphaChannel()) {
        const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height() && !pic.alphaEnabled; ++y) {
            const QRgb *p = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(p[x]) != 255) {
                    pic.alphaEnabled = true;
                    break;
                }
        }
    }
    // Pixel depths of 24 bits and above report 8-bit samples. Smaller depths report themselves as
    // one sample.
    pic.io.bitsPerSample = img.depth() >= 24 ? 8 : img.depth();
    pic.io.samplesPerPixel = img.depth() >= 24 ? (pic.alphaEnabled ? 4 : 3) : 1;
    pic.image = toArgb(img, pic.alphaEnabled);
    // Of Qt's formats only BMP stores a resolution; Qt reports a default for the others.
    if (data.startsWith("BM") && data.size() >= 54 && le32(data, 14) >= 40) {
        const quint32 xpm = le32(data, 38), ypm = le32(data, 42);
        if (xpm && ypm) {
            pic.io.dpiX = dpiFromDpm(xpm);
            pic.io.dpiY = dpiFromDpm(ypm);
        }
    }
    return pic;
}

QByteArray encodeWithQt(const Picture &picture, const char *format)
{
    QImage img = toArgb(picture.image, picture.alphaEnabled);
    // Without alpha, the image is converted to RGB32 so the writer stores no alpha channel.
    if (!picture.alphaEnabled)
        img = img.convertToFormat(QImage::Format_RGB32);
    const QByteArray fmt(format);
    if (fmt == "pgm")
        img = img.convertToFormat(QImage::Format_Grayscale8);
    else if (fmt == "pbm")
        img = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // Qt leaves a converted copy null when it cannot have the memory; its writer would call that an
    // empty picture.
    if (img.isNull() && !picture.image.isNull())
        throw ImagingError(QStringLiteral("out of memory to convert the picture for writing"),
                           ImagingError::OutOfMemory);
    // The resolution is stored in dots per metre, the unit QImage keeps.
    img.setDotsPerMeterX(dpmFromDpi(picture.io.dpiX));
    img.setDotsPerMeterY(dpmFromDpi(picture.io.dpiY));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(img))
        throw ImagingError(writer.errorString());
    return out;
}

}  // namespace qzl::imaging::detail
