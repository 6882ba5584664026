/*
 * Packs a picture into a byte block for the clipboard and unpacks it again: a little-endian
 * header, then four bytes a pixel in blue, green, red, alpha order, row after row. The decoder
 * refuses the whole block unless every header field is valid and the length matches the size
 * exactly.
 */
#include "platform/imaging/ClipboardCodec.h"

#include <QDataStream>
#include <QIODevice>

namespace qzl::imaging {
namespace {

constexpr quint32 kMagic = 0x515a4c52;  // "QZLR"
constexpr quint16 kVersion = 1;
// Magic 4 + version 2 + width, height, dpiX and dpiY 4 each + alpha flag 1 = 25 bytes.
constexpr int kHeaderSize = 4 + 2 + 4 + 4 + 4 + 4 + 1;

}  // namespace

QByteArray encodeRawImage(const QImage &source, int dpiX, int dpiY, bool alphaEnabled)
{
    const QImage img = toArgb(source, alphaEnabled);
    QByteArray out;
    out.reserve(kHeaderSize + img.width() * img.height() * 4);
    {
        // The stream lives in its own block, so it is gone before the pixels are appended to out
        // directly.
        QDataStream s(&out, QIODevice::WriteOnly);
        s.setByteOrder(QDataStream::LittleEndian);
        s << kMagic << kVersion << quint32(img.width()) << quint32(img.height()) << quint32(dpiX)
          << quint32(dpiY) << quint8(alphaEnabled ? 1 : 0);
    }
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb v = p[x];
            const char px[4] = {char(qBlue(v)), char(qGreen(v)), char(qRed(v)), char(qAlpha(v))};
            out.append(px, 4);
        }
    }
    return out;
}

std::optional<RawImage> decodeRawImage(const QByteArray &data)
{
    if (data.size() < kHeaderSize)
        return std::nullopt;
    QDataStream s(data);
    s.setByteOrder(QDataStream::LittleEndian);
    quint32 magic = 0, w = 0, h = 0, dx = 0, dy = 0;
    quint16 version = 0;
    quint8 alpha = 0;
    s >> magic >> version >> w >> h >> dx >> dy >> alpha;
    if (magic != kMagic || version != kVersion || !sizeAllowed(w, h) || alpha > 1)
        return std::nullopt;
    // Computed in 64 bits so that width times height cannot overflow; a 100 x 50 picture must be
    // exactly 25 + 20,000 bytes.
    if (qint64(data.size()) != kHeaderSize + qint64(w) * h * 4)
        return std::nullopt;
    RawImage r;
    r.image = QImage(int(w), int(h), QImage::Format_ARGB32);
    if (r.image.isNull())
        return std::nullopt;
    const uchar *p = reinterpret_cast<const uchar *>(data.constData()) + kHeaderSize;
    for (int y = 0; y < int(h); ++y) {
        QRgb *o = reinterpret_cast<QRgb *>(r.image.scanLine(y));
        for (int x = 0; x < int(w); ++x, p += 4)
            o[x] = qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
    }
    // A DPI of 0, or of 100,000 and above, falls back to 72.
    r.dpiX = dx > 0 && dx < 100000 ? int(dx) : 72;
    r.dpiY = dy > 0 && dy < 100000 ? int(dy) : 72;
    r.alphaEnabled = alpha != 0;
    return r;
}

}  // namespace qzl::imaging
