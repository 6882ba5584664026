#include "platform/imaging/Resample.h"

#include "platform/imaging/UndoStore.h"
#include "platform/imaging/detail/Parallel.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace qzl::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

double sinc(double x)
{
    if (x == 0)
        return 1;
    x *= kPi;
    return std::sin(x) / x;
}

struct Kernel
{
    double radius;
    double (*fn)(double);
};

double tent(double x)
{
    x = std::fabs(x);
    return x < 1 ? 1 - x : 0;
}

double hermite(double x)
{
    x = std::fabs(x);
    return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}

double bell(double x)
{
    x = std::fabs(x);
    if (x < 0.5)
        return 0.75 - x * x;
    if (x < 1.5)
        return 0.5 * (x - 1.5) * (x - 1.5);
    return 0;
}

double bspline(double x)
{
    x = std::fabs(x);
    if (x < 1)
        return 0.5 * x * x * x - x * x + 2.0 / 3.0;
    if (x < 2)
        return (2 - x) * (2 - x) * (2 - x) / 6;
    return 0;
}

double mitchell(double x)
{
    constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
    x = std::fabs(x);
    if (x < 1)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x
                + (8 * B + 24 * C))
               / 6;
    return 0;
}

double keys(double x)
{
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1)
        return (a + 2) * x * x * x - (a + 3) * x * x + 1;
    if (x < 2)
        return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
    return 0;
}

double lanczos3(double x)
{
    return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// Each output position's source pixels and normalised weights.
struct Contributions
{
    std::vector<int> first;      // per output
    std::vector<int> count;      // per output
    std::vector<float> weights;  // count[i] weights from offset[i]
    std::vector<int> offset;
};

Contributions contributions(int src, int dst, ResampleFilter filter)
{
    Contributions c;
    c.first.resize(dst);
    c.count.resize(dst);
    c.offset.resize(dst);
    const double scale = double(src) / dst;
    auto addSingle = [&](int i, int j) {
        c.first[i] = j;
        c.count[i] = 1;
        c.offset[i] = int(c.weights.size());
        c.weights.push_back(1.0f);
    };
    for (int i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * scale;
        if (filter == ResampleFilter::None || filter == ResampleFilter::Nearest) {
            addSingle(i, std::clamp(int(std::floor(centre)), 0, src - 1));
            continue;
        }
        if (filter == ResampleFilter::FastLinear) {
            const double pos = std::clamp(centre - 0.5, 0.0, double(src - 1));
            const int j0 = int(std::floor(pos));
            const int j1 = std::min(j0 + 1, src - 1);
            const double f = pos - j0;
            c.first[i] = j0;
            c.offset[i] = int(c.weights.size());
            if (j1 == j0 || f == 0) {
                c.count[i] = 1;
                c.weights.push_back(1.0f);
            } else {
                c.count[i] = 2;
                c.weights.push_back(float(1 - f));
                c.weights.push_back(float(f));
            }
            continue;
        }
        Kernel k{1, tent};
        switch (filter) {
        case ResampleFilter::Hermite: k = {1, hermite}; break;
        case ResampleFilter::Bell: k = {1.5, bell}; break;
        case ResampleFilter::BSpline: k = {2, bspline}; break;
        case ResampleFilter::Mitchell: k = {2, mitchell}; break;
        case ResampleFilter::Bicubic: k = {2, keys}; break;
        case ResampleFilter::Lanczos3: k = {3, lanczos3}; break;
        default: break;
        }
        const double widen = std::max(1.0, scale);
        const double support = k.radius * widen;
        const int left = std::max(0, int(std::floor(centre - support)));
        const int right = std::min(src - 1, int(std::ceil(centre + support)));
        std::vector<double> w;
        double sum = 0;
        for (int j = left; j <= right; ++j) {
            const double v = k.fn((j + 0.5 - centre) / widen);
            w.push_back(v);
            sum += v;
        }
        // Trim zero weights at both ends so the inner loops stay short.
        int a = 0, b = int(w.size()) - 1;
        while (a < b && w[a] == 0)
            ++a;
        while (b > a && w[b] == 0)
            --b;
        if (sum == 0 || w.empty()) {
            addSingle(i, std::clamp(int(std::floor(centre)), 0, src - 1));
            continue;
        }
        c.first[i] = left + a;
        c.count[i] = b - a + 1;
        c.offset[i] = int(c.weights.size());
        for (int j = a; j <= b; ++j)
            c.weights.push_back(float(w[j] / sum));
    }
    return c;
}

QImage project(const QImage &src, int dw, int dh, bool darkest)
{
    const int sw = src.width(), sh = src.height();
    if (!memoryFits(qint64(dw) * dh * 4))
        throwNoMemoryForOperation();
    QImage out(dw, dh, QImage::Format_ARGB32);
    if (out.isNull())
        throwNoMemoryForOperation();
    const bool enlarge = dw >= sw && dh >= sh;
    uchar *outBits = out.bits();  // detached once, before the threads
    const qsizetype outStride = out.bytesPerLine();
    detail::parallelRows(dh, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *o = reinterpret_cast<QRgb *>(outBits + y * outStride);
            int ya = int(qint64(y) * sh / dh), yb = int((qint64(y + 1) * sh + dh - 1) / dh);
            if (enlarge)
                ya = std::min(sh - 1, int(std::floor((y + 0.5) * sh / dh))), yb = ya + 1;
            yb = std::max(yb, ya + 1);
            for (int x = 0; x < dw; ++x) {
                int xa = int(qint64(x) * sw / dw), xb = int((qint64(x + 1) * sw + dw - 1) / dw);
                if (enlarge)
                    xa = std::min(sw - 1, int(std::floor((x + 0.5) * sw / dw))), xb = xa + 1;
                xb = std::max(xb, xa + 1);
                QRgb best = 0;
                int bestLuma = darkest ? 256 : -1;
                for (int sy = ya; sy < yb; ++sy) {
                    const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(sy));
                    for (int sx = xa; sx < xb; ++sx) {
                        const int l = luma(qRed(s[sx]), qGreen(s[sx]), qBlue(s[sx]));
                        if (darkest ? l < bestLuma : l > bestLuma) {
                            bestLuma = l;
                            best = s[sx];
                        }
                    }
                }
                o[x] = best;
            }
        }
    });
    return out;
}

}  // namespace

const char *resampleFilterName(ResampleFilter filter)
{
    static const char *const names[] = {"None",     "Triangle", "Hermite",   "Bell",     "BSpline",
                                        "Lanczos3", "Mitchell", "Nearest",   "Linear",   "FastLinear",
                                        "Bilinear", "Bicubic",  "ProjectBW", "ProjectWB"};
    const int i = int(filter);
    return i >= 0 && i < 14 ? names[i] : "";
}

QImage resample(const QImage &source, int width, int height, ResampleFilter filter,
                const ProgressFn &progress)
{
    if (!sizeAllowed(width, height))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(width).arg(height), ImagingError::TooLarge);
    const QImage src = toArgb(source);
    if (src.isNull())
        throw ImagingError(QStringLiteral("no picture to resample"));
    const int sw = src.width(), sh = src.height();
    if (progress)
        progress(0);
    if (filter == ResampleFilter::ProjectBW || filter == ResampleFilter::ProjectWB) {
        QImage out = project(src, width, height, filter == ResampleFilter::ProjectBW);
        if (progress)
            progress(100);
        return out;
    }
    const Contributions cx = contributions(sw, width, filter);
    const Contributions cy = contributions(sh, height, filter);

    // Horizontal pass into premultiplied floats, one source row at a time.
    // Every element is written before it is read: no zero fill of a buffer this size. It and the
    // result are asked for only once both fit in what the process may still take.
    const qint64 outBytes = qint64(width) * height * 4;
    if (!memoryFits(qint64(width) * sh * 4 * qint64(sizeof(float)) + outBytes))
        throwNoMemoryForOperation();
    const std::unique_ptr<float[]> tmp(new (std::nothrow) float[size_t(width) * sh * 4]);
    if (!tmp)
        throwNoMemoryForOperation();
    detail::parallelRows(sh, [&](int y0, int y1) {
        std::vector<float> row(size_t(sw) * 4);
        for (int y = y0; y < y1; ++y) {
            const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y));
            for (int x = 0; x < sw; ++x) {
                const float a = float(qAlpha(s[x]));
                const float f = a / 255.0f;
                row[4 * x] = qRed(s[x]) * f;
                row[4 * x + 1] = qGreen(s[x]) * f;
                row[4 * x + 2] = qBlue(s[x]) * f;
                row[4 * x + 3] = a;
            }
            float *t = tmp.get() + size_t(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                const float *w = cx.weights.data() + cx.offset[x];
                const float *p = row.data() + size_t(cx.first[x]) * 4;
                float r = 0, g = 0, b = 0, a = 0;
                for (int k = 0; k < cx.count[x]; ++k, p += 4) {
                    r += w[k] * p[0];
                    g += w[k] * p[1];
                    b += w[k] * p[2];
                    a += w[k] * p[3];
                }
                t[4 * x] = r;
                t[4 * x + 1] = g;
                t[4 * x + 2] = b;
                t[4 * x + 3] = a;
            }
        }
    });
    if (progress)
        progress(50);

    if (!memoryFits(outBytes))
        throwNoMemoryForOperation();
    QImage out(width, height, QImage::Format_ARGB32);
    if (out.isNull())
        throwNoMemoryForOperation();
    uchar *outBits = out.bits();  // detached once, before the threads
    const qsizetype outStride = out.bytesPerLine();
    detail::parallelRows(height, [&](int y0, int y1) {
        std::vector<float> acc(size_t(width) * 4);
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float *w = cy.weights.data() + cy.offset[y];
            for (int k = 0; k < cy.count[y]; ++k) {
                const float *t = tmp.get() + size_t(cy.first[y] + k) * width * 4;
                const float wk = w[k];
                for (int i = 0; i < width * 4; ++i)
                    acc[i] += wk * t[i];
            }
            QRgb *o = reinterpret_cast<QRgb *>(outBits + y * outStride);
            for (int x = 0; x < width; ++x) {
                const float af = acc[4 * x + 3];
                const int a = clampByte(af);
                if (a == 0) {
                    o[x] = 0;
                    continue;
                }
                const float f = 255.0f / af;
                o[x] = qRgba(clampByte(acc[4 * x] * f), clampByte(acc[4 * x + 1] * f),
                             clampByte(acc[4 * x + 2] * f), a);
            }
        }
    });
    if (progress)
        progress(100);
    return out;
}

}  // namespace qzl::imaging
