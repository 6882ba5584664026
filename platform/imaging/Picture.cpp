#include "platform/imaging/Picture.h"

#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/detail/Codecs.h"
#include "platform/imaging/detail/Parallel.h"

#include <QColorSpace>

#include <array>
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

namespace {

// A grey profile as Qt can apply it: Qt reads RGB profiles only, so its curve becomes the transfer function
// of an RGB space with sRGB's primaries, which leaves the grey of equal red, green and blue grey. Pixels
// go through it as the writers convert them (each channel through the curve).
QColorTransform greyTransformToSrgb(const QByteArray &greyProfile)
{
    std::array<uchar, 256> levels;
    try {
        levels = detail::greyLevelsInSrgb(greyProfile);
    } catch (const ImagingError &) {
        return {}; // a damaged profile: the pixels as they are
    }
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    QList<uint16_t> table;
    table.reserve(256);
    for (uchar level : levels)
        table << uint16_t(std::lround(65535.0 * linear(level / 255.0)));
    const QColorSpace space(QColorSpace::Primaries::SRgb, table);
    if (!space.isValid())
        return {};
    return space.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
}

} // namespace

QColorTransform transformToSrgb(const QByteArray &iccProfile)
{
    const QByteArray data = iccColourSpace(iccProfile);
    if (data == "GRAY")
        return greyTransformToSrgb(iccProfile);
    if (data != "RGB ")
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
