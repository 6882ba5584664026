#include "platform/imaging/Picture.h"

#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/detail/Parallel.h"

#include <QColorSpace>

#include <atomic>
#include <cmath>

namespace qzl::imaging {

bool sizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

ImagingError::ImagingError(const QString &message, Reason reason)
    : std::runtime_error(message.toStdString()), m_message(message), m_detail(message), m_reason(reason)
{
}

ImagingError::ImagingError(const QString &message, const QString &detail, Reason reason)
    : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail), m_reason(reason)
{
}

QImage toArgb(const QImage &image, bool keepAlpha)
{
    QImage out =
        image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    if (keepAlpha || !out.hasAlphaChannel())
        return out;
    // An opaque picture (a decoded JPEG, say) is shared as it is: no copy.
    const int w = out.width(), h = out.height();
    std::atomic<bool> translucent{false};
    detail::parallelRows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1 && !translucent.load(std::memory_order_relaxed); ++y) {
            const QRgb *p = reinterpret_cast<const QRgb *>(out.constScanLine(y));
            QRgb all = 0xff000000u;
            for (int x = 0; x < w; ++x)
                all &= p[x];
            if ((all & 0xff000000u) != 0xff000000u)
                translucent = true;
        }
    });
    if (!translucent)
        return out;
    uchar *bits = out.bits();  // detached once, before the threads
    const qsizetype stride = out.bytesPerLine();
    detail::parallelRows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *p = reinterpret_cast<QRgb *>(bits + y * stride);
            for (int x = 0; x < w; ++x)
                p[x] |= 0xff000000u;
        }
    });
    return out;
}

int clampByte(double v)
{
    const double r = std::nearbyint(v);
    return r < 0 ? 0 : r > 255 ? 255 : int(r);
}

QByteArray iccColourSpace(const QByteArray &profile)
{
    // The header is 128 bytes: its size first, "acsp" at 36, the data colour space at 16.
    if (profile.size() < 132 || profile.mid(36, 4) != "acsp")
        return {};
    return profile.mid(16, 4);
}

QColorTransform transformToSrgb(const QByteArray &iccProfile)
{
    if (iccColourSpace(iccProfile) != "RGB ")
        return {};
    const QColorSpace space = QColorSpace::fromIccProfile(iccProfile);
    if (!space.isValid())
        return {};
    return space.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
}

QImage shownInSrgb(const QImage &pixels, const QByteArray &iccProfile)
{
    const QColorTransform t = transformToSrgb(iccProfile);
    if (t.isIdentity() || pixels.isNull())
        return pixels;
    QImage out = pixels;
    out.applyColorTransform(t);
    return out;
}

void throwNoMemoryForOperation()
{
    QString text = resStr(IdsNoMemoryForOperation);
    if (text.isEmpty()) {
        registerImagingStrings();
        text = resStr(IdsNoMemoryForOperation);
    }
    throw ImagingError(text, QStringLiteral("out of memory"), ImagingError::OutOfMemory);
}

}  // namespace qzl::imaging
