#include "platform/imaging/Picture.h"

#include <cmath>

namespace qzl::imaging {

bool sizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

ImagingError::ImagingError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

QImage toArgb(const QImage &image, bool keepAlpha)
{
    QImage out =
        image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    if (!keepAlpha && out.hasAlphaChannel()) {
        out.detach();
        for (int y = 0; y < out.height(); ++y) {
            QRgb *p = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                p[x] |= 0xff000000u;
        }
    }
    return out;
}

int clampByte(double v)
{
    const double r = std::nearbyint(v);
    return r < 0 ? 0 : r > 255 ? 255 : int(r);
}

int luma(int r, int g, int b)
{
    // In thousandths, so that halves are exact and go to the even neighbour.
    const int t = 299 * r + 587 * g + 114 * b;
    int q = t / 1000;
    const int rest = t % 1000;
    if (rest > 500 || (rest == 500 && (q & 1)))
        ++q;
    return q;
}

}  // namespace qzl::imaging
