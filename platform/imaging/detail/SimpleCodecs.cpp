// The small formats we code ourselves (PCX, DCX, the TGA and OS/2 BMP writers) and the ones Qt
// reads and writes.
#include "platform/imaging/detail/Codecs.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>
#include <cstring>

namespace qzl::imaging::detail {
namespace {

quint16 le16(const QByteArray &d, int at)
{
    return quint16(uchar(d[at]) | uchar(d[at + 1]) << 8);
}

quint32 le32(const QByteArray &d, int at)
{
    return quint32(le16(d, at)) | quint32(le16(d, at + 2)) << 16;
}

void put16(QByteArray &d, quint16 v)
{
    d.append(char(v & 0xff)).append(char(v >> 8));
}

void put32(QByteArray &d, quint32 v)
{
    put16(d, quint16(v & 0xffff));
    put16(d, quint16(v >> 16));
}

ImagingError damaged(const char *what)
{
    return ImagingError(QStringLiteral("the %1 data is damaged or incomplete").arg(QLatin1String(what)));
}

constexpr quint32 kDcxMagic = 0x3ADE68B1;
constexpr int kDcxTableEntries = 1024;

}  // namespace

// ---- PCX ----------------------------------------------------------------------------------------

Picture decodePcx(const QByteArray &data)
{
    if (data.size() < 128 || uchar(data[0]) != 0x0A || uchar(data[2]) != 1)
        throw ImagingError(QStringLiteral("not a PCX file"));
    const int bpp = uchar(data[3]);
    const int xmin = le16(data, 4), ymin = le16(data, 6), xmax = le16(data, 8), ymax = le16(data, 10);
    const int planes = uchar(data[65]);
    const int bytesPerLine = le16(data, 66);
    const qint64 w = qint64(xmax) - xmin + 1, h = qint64(ymax) - ymin + 1;
    if (!sizeAllowed(w, h))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(w).arg(h), ImagingError::TooLarge);
    const bool supported = (bpp == 8 && (planes == 1 || planes == 3 || planes == 4))
                           || (bpp == 1 && (planes == 1 || planes == 4)) || (bpp == 4 && planes == 1);
    if (!supported)
        throw ImagingError(
            QStringLiteral("PCX with %1 bits and %2 planes is not supported").arg(bpp).arg(planes));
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
    for (int i = 0; i < 16; ++i)
        palette[i] = qRgb(uchar(data[16 + 3 * i]), uchar(data[17 + 3 * i]), uchar(data[18 + 3 * i]));
    if (bpp == 1 && planes == 1) {
        palette[0] = qRgb(0, 0, 0);
        palette[1] = qRgb(255, 255, 255);
    }
    if (bpp == 8 && planes == 1) {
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
                const int a = planes == 4 ? l[3 * bytesPerLine + x] : 255;
                out[x] = qRgba(l[x], l[bytesPerLine + x], l[2 * bytesPerLine + x], a);
            } else if (bpp == 8) {
                out[x] = palette[l[x]];
            } else if (bpp == 4) {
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
    const int bytesPerLine = w + (w % 2);
    QByteArray out(128, '\0');
    out[0] = 0x0A;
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
    if (first == 0 || first >= quint32(data.size()))
        throw damaged("DCX");
    quint32 next = 0;
    if (data.size() >= 12)
        next = le32(data, 8);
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
    out[2] = 2;  // uncompressed true colour
    out[12] = char(img.width() & 0xff);
    out[13] = char(img.width() >> 8);
    out[14] = char(img.height() & 0xff);
    out[15] = char(img.height() >> 8);
    out[16] = char(alpha ? 32 : 24);
    out[17] = char(alpha ? 8 : 0);  // alpha bits; origin bottom left
    out.reserve(18 + img.width() * img.height() * (alpha ? 4 : 3));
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
    const int stride = (img.width() * 3 + 3) & ~3;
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
    for (int y = img.height() - 1; y >= 0; --y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            out.append(char(qBlue(in[x]))).append(char(qGreen(in[x]))).append(char(qRed(in[x])));
        out.append(QByteArray(stride - img.width() * 3, '\0'));
    }
    return out;
}

// ---- through Qt ---------------------------------------------------------------------------------

Picture decodeWithQt(const QByteArray &data, const char *format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && !sizeAllowed(size.width(), size.height()))
        throw ImagingError(
            QStringLiteral("picture size %1 x %2 is beyond the limit").arg(size.width()).arg(size.height()), ImagingError::TooLarge);
    QImage img;
    if (!reader.read(&img) || img.isNull())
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
    if (!picture.alphaEnabled)
        img = img.convertToFormat(QImage::Format_RGB32);
    const QByteArray fmt(format);
    if (fmt == "pgm")
        img = img.convertToFormat(QImage::Format_Grayscale8);
    else if (fmt == "pbm")
        img = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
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
