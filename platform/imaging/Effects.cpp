/*
 * Pixel filters on a picture converted to ARGB32, each limited by an optional byte mask to the
 * pixels it may change. applyEffect clamps the dialog's values into their ranges and picks the
 * filter. The 3 x 3 filters read neighbours from an unchanged copy and write into the picture,
 * with coordinates past the edge clamped to the nearest edge pixel. Every filter keeps each
 * pixel's alpha.
 */
#include "platform/imaging/Effects.h"

#include "platform/imaging/Processing.h"

#include <algorithm>
#include <cmath>

namespace qzl::imaging {
namespace {

inline bool selected(const QImage *mask, int x, int y)
{
    // A null mask selects every pixel; otherwise the mask is read as one byte a pixel, and any
    // non-zero byte selects it.
    return !mask || mask->constScanLine(y)[x] != 0;
}

// The pixel at (x, y) with coordinates clamped into the picture.
inline QRgb at(const QImage &img, int x, int y)
{
    x = std::clamp(x, 0, img.width() - 1);
    y = std::clamp(y, 0, img.height() - 1);
    return reinterpret_cast<const QRgb *>(img.constScanLine(y))[x];
}

}  // namespace

void adjustHsv(QImage &image, int hue, int saturation, int value, const QImage *mask)
{
    image = toArgb(image);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *p = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!selected(mask, x, y))
                continue;
            float h, s, v;
            QColor(p[x]).getHsvF(&h, &s, &v);
            if (h < 0)
                h = 0;  // achromatic
            // The +720 keeps the fmod argument positive for turns down to -720 degrees: 324
            // degrees turned by +60 gives 1104 mod 360 = 24.
            h = std::fmod(h * 360.0f + hue + 720.0f, 360.0f) / 360.0f;
            // Saturation and value scale by a percentage: 50 multiplies by 1.5, and -100 gives 0.
            s = std::clamp(s * (1.0f + saturation / 100.0f), 0.0f, 1.0f);
            v = std::clamp(v * (1.0f + value / 100.0f), 0.0f, 1.0f);
            const QColor c = QColor::fromHsvF(h, s, v);
            p[x] = qRgba(clampByte(c.redF() * 255), clampByte(c.greenF() * 255), clampByte(c.blueF() * 255),
                         qAlpha(p[x]));
        }
    }
}

void convolve3x3(QImage &image, const std::array<int, 9> &kernel, int divisor, int bias, const QImage *mask)
{
    const QImage src = toArgb(image);
    image = src;
    image.detach();
    const double div = divisor == 0 ? 1 : divisor;
    for (int y = 0; y < src.height(); ++y) {
        QRgb *o = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            if (!selected(mask, x, y))
                continue;
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 9; ++k) {
                // k walks the 3 x 3 window row by row: k = 0 is (x-1, y-1), k = 4 the pixel
                // itself, k = 8 (x+1, y+1).
                const QRgb p = at(src, x + k % 3 - 1, y + k / 3 - 1);
                r += kernel[k] * qRed(p);
                g += kernel[k] * qGreen(p);
                b += kernel[k] * qBlue(p);
            }
            o[x] = qRgba(clampByte(r / div + bias), clampByte(g / div + bias), clampByte(b / div + bias),
                         qAlpha(o[x]));
        }
    }
}

void median3x3(QImage &image, const QImage *mask)
{
    const QImage src = toArgb(image);
    image = src;
    image.detach();
    for (int y = 0; y < src.height(); ++y) {
        QRgb *o = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            if (!selected(mask, x, y))
                continue;
            int r[9], g[9], b[9];
            for (int k = 0; k < 9; ++k) {
                const QRgb p = at(src, x + k % 3 - 1, y + k / 3 - 1);
                r[k] = qRed(p);
                g[k] = qGreen(p);
                b[k] = qBlue(p);
            }
            // Each channel's median is taken on its own, so the result may be a colour that none
            // of the nine pixels has.
            std::nth_element(r, r + 4, r + 9);
            std::nth_element(g, g + 4, g + 9);
            std::nth_element(b, b + 4, b + 9);
            o[x] = qRgba(r[4], g[4], b[4], qAlpha(o[x]));
        }
    }
}

void applyEffect(QImage &image, const EffectParams &p, const QImage *mask)
{
    switch (p.effect) {
    case Effect::BrightnessContrast:
        // Brightness is applied first, so contrast works on the brightened values.
        adjustIntensity(image, std::clamp(p.brightness, -255, 255), mask);
        adjustContrast(image, std::clamp(p.contrast, -100, 100), mask);
        break;
    case Effect::HueSaturationValue:
        adjustHsv(image, std::clamp(p.hue, -180, 180), std::clamp(p.saturation, -100, 100),
                  std::clamp(p.value, -100, 100), mask);
        break;
    case Effect::Gamma: applyGamma(image, std::clamp(p.gamma, 0.10, 5.00), ChannelsRgb, mask); break;
    // Sharpen's weights sum to 1, so a flat area keeps its colour; Soften's weights sum to 16, its
    // divisor.
    case Effect::Sharpen: convolve3x3(image, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0, mask); break;
    case Effect::Soften: convolve3x3(image, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0, mask); break;
    case Effect::Median: median3x3(image, mask); break;
    // The user's kernel, divisor and bias are passed on without clamping.
    case Effect::UserFilter: convolve3x3(image, p.kernel, p.divisor, p.bias, mask); break;
    }
}

}  // namespace qzl::imaging
