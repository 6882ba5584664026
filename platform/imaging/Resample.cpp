/*
 * Resizes an ARGB picture with one of several filters. For the separable filters, contributions()
 * turns each output column and each output row into a run of source pixels with normalised
 * weights. resampleSeparable() then filters source rows across with filterRow and combines the
 * filtered rows down with combineRows, with bands of output rows run through parallelRows. The
 * SSE2 pair repeats the plain pair's float operations lane by lane, so both give the same bits;
 * without SSE2 the fast names are the plain ones. The two project filters instead keep the darkest
 * or lightest pixel of each source box, and resampleImpl picks between the two paths and reports
 * progress.
 */
#include "platform/imaging/Resample.h"

#include "platform/imaging/UndoStore.h"
#include "platform/imaging/detail/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qzl::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Normalised sinc, sin(pi x) / (pi x), with its value at 0 set to the limit 1 so the division
// never sees zero.
double sinc(double x)
{
    if (x == 0)
        return 1;
    x *= kPi;
    return std::sin(x) / x;
}

// A filter's reach in source pixels at scale 1, and its weight function; contributions() widens
// the reach when shrinking.
struct Kernel
{
    double radius;
    double (*fn)(double);
};

// Linear falloff: 0.25 from the centre gives 0.75, and 1 or more gives 0.
double tent(double x)
{
    x = std::fabs(x);
    return x < 1 ? 1 - x : 0;
}

// Cubic 2|x|^3 - 3|x|^2 + 1 on [0, 1): 1 at the centre, 0 with zero slope at 1, and 0.5 at 0.5.
double hermite(double x)
{
    x = std::fabs(x);
    return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}

// Two quadratic pieces that meet at 0.5, where both give 0.5; 0.75 at the centre and nothing from
// 1.5 on.
double bell(double x)
{
    x = std::fabs(x);
    if (x < 0.5)
        return 0.75 - x * x;
    if (x < 1.5)
        return 0.5 * (x - 1.5) * (x - 1.5);
    return 0;
}

// Cubic B-spline: 2/3 at the centre, and both pieces give 1/6 at 1.
double bspline(double x)
{
    x = std::fabs(x);
    if (x < 1)
        return 0.5 * x * x * x - x * x + 2.0 / 3.0;
    if (x < 2)
        return (2 - x) * (2 - x) * (2 - x) / 6;
    return 0;
}

// Mitchell-Netravali cubic with B = C = 1/3: 8/9 at the centre, and both pieces give 1/18 at 1.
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

// Keys cubic with a = -0.5: 1 at 0 and 0 at 1 and at 2, with a negative lobe between them, e.g.
// -0.0625 at 1.5.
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

// Sinc windowed by a sinc three times wider and cut off at |x| = 3; it is 0 at every non-zero
// integer.
double lanczos3(double x)
{
    return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// Each output position's source pixels and normalised weights.
struct Contributions
{
    // Index of the first source pixel that output position contributes from.
    std::vector<int> first;      // per output
    // Number of consecutive source pixels used, at least 1.
    std::vector<int> count;      // per output
    std::vector<float> weights;  // count[i] weights from offset[i]
    // Start of that output's weights; all outputs' weights are packed one after another in output
    // order.
    std::vector<int> offset;
};

// Output i is centred at source position (i + 0.5) * src / dst; src 10 and dst 4 give a scale of
// 2.5 and centres 1.25, 3.75, 6.25 and 8.75. None and Nearest take the pixel holding the centre,
// and FastLinear blends the two pixels around centre - 0.5. Every other filter samples its kernel
// over the widened support and divides the weights by their sum, so each output's weights add up
// to 1 within float rounding.
Contributions contributions(int src, int dst, ResampleFilter filter)
{
    Contributions c;
    c.first.resize(dst);
    c.count.resize(dst);
    c.offset.resize(dst);
    // Source pixels per output pixel: above 1 when shrinking.
    const double scale = double(src) / dst;
    // One source pixel with weight 1, appended at the end of weights.
    auto addSingle = [&](int i, int j) {
        c.first[i] = j;
        c.count[i] = 1;
        c.offset[i] = int(c.weights.size());
        c.weights.push_back(1.0f);
    };
    for (int i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * scale;
        if (filter == ResampleFilter::None || filter == ResampleFilter::Nearest) {
            // For centre 3.75, floor gives pixel 3; the clamp keeps the far edge inside the
            // picture.
            addSingle(i, std::clamp(int(std::floor(centre)), 0, src - 1));
            continue;
        }
        if (filter == ResampleFilter::FastLinear) {
            // Converted back to pixel-index coordinates and clamped to the first and last pixel,
            // so the edges repeat. Centre 1.25 gives pos 0.75, which blends pixels 0 and 1 with
            // weights 0.25 and 0.75.
            const double pos = std::clamp(centre - 0.5, 0.0, double(src - 1));
            const int j0 = int(std::floor(pos));
            const int j1 = std::min(j0 + 1, src - 1);
            const double f = pos - j0;
            c.first[i] = j0;
            c.offset[i] = int(c.weights.size());
            // At the last pixel, or exactly on a pixel centre, only one weight is stored, so no
            // zero-weight term is added.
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
        // Triangle, Linear and Bilinear keep this tent through the default case.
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
        // When shrinking, the kernel is stretched by the scale so it spans every source pixel the
        // output pixel covers. With scale 2.5, Lanczos3 reaches 7.5 source pixels each side; when
        // enlarging it keeps its own radius.
        const double widen = std::max(1.0, scale);
        const double support = k.radius * widen;
        // Pixels outside the picture are dropped, not mirrored, and dividing by the sum
        // renormalises what remains.
        const int left = std::max(0, int(std::floor(centre - support)));
        const int right = std::min(src - 1, int(std::ceil(centre + support)));
        std::vector<double> w;
        double sum = 0;
        for (int j = left; j <= right; ++j) {
            // Distance from this source pixel's centre to the output centre, in kernel units.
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
        // If the weights add up to zero or none were taken, the nearest pixel stands in. This
        // keeps count above 0 and avoids dividing by a zero sum.
        if (sum == 0 || w.empty()) {
            addSingle(i, std::clamp(int(std::floor(centre)), 0, src - 1));
            continue;
        }
        // Shifted by the zero weights trimmed on the left, so each weight stays paired with its
        // pixel.
        c.first[i] = left + a;
        c.count[i] = b - a + 1;
        c.offset[i] = int(c.weights.size());
        for (int j = a; j <= b; ++j)
            c.weights.push_back(float(w[j] / sum));
    }
    return c;
}

// For each output pixel, scans the box of source pixels that maps onto it and keeps the one with
// the lowest luma when darkest is set, otherwise the highest. The comparison is strict, so on a
// tie the first pixel in row-major order wins. When both sides grow, it takes the single pixel
// under the output centre instead.
QImage project(const QImage &src, int dw, int dh, bool darkest)
{
    const int sw = src.width(), sh = src.height();
    // The result's size, at 4 bytes per ARGB32 pixel, is checked against what the process may
    // still take before QImage is asked for it.
    if (!memoryFits(qint64(dw) * dh * 4))
        throwNoMemoryForOperation();
    QImage out(dw, dh, QImage::Format_ARGB32);
    if (out.isNull())
        throwNoMemoryForOperation();
    // Only when both dimensions grow; if just one does, both axes use the box arithmetic.
    const bool enlarge = dw >= sw && dh >= sh;
    uchar *outBits = out.bits();  // detached once, before the threads
    const qsizetype outStride = out.bytesPerLine();
    detail::parallelRows(dh, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *o = reinterpret_cast<QRgb *>(outBits + y * outStride);
            // Source rows run from floor(y * sh / dh) up to ceil((y + 1) * sh / dh), computed in
            // 64 bits. sh 10 and dh 4 give [0,3), [2,5), [5,8) and [7,10), so neighbouring boxes
            // can share a row.
            int ya = int(qint64(y) * sh / dh), yb = int((qint64(y + 1) * sh + dh - 1) / dh);
            if (enlarge)
                ya = std::min(sh - 1, int(std::floor((y + 0.5) * sh / dh))), yb = ya + 1;
            // Every box holds at least one row, even when only this axis grows.
            yb = std::max(yb, ya + 1);
            for (int x = 0; x < dw; ++x) {
                int xa = int(qint64(x) * sw / dw), xb = int((qint64(x + 1) * sw + dw - 1) / dw);
                if (enlarge)
                    xa = std::min(sw - 1, int(std::floor((x + 0.5) * sw / dw))), xb = xa + 1;
                xb = std::max(xb, xa + 1);
                QRgb best = 0;
                // The start values lie just outside the byte range, so a luma in 0..255 replaces
                // them at the first pixel.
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

// The plain loops: each source row to premultiplied floats (red, green, blue, alpha) in `row` (sw * 4),
// then filtered across into `out` (width * 4).
void filterRowPlain(const QRgb *s, int sw, const Contributions &cx, int width, float *row, float *out)
{
    for (int x = 0; x < sw; ++x) {
        const float a = float(qAlpha(s[x]));
        // Colour is multiplied by alpha / 255 so that transparent pixels' colour does not bleed
        // into their neighbours; alpha itself stays 0..255.
        const float f = a / 255.0f;
        row[4 * x] = qRed(s[x]) * f;
        row[4 * x + 1] = qGreen(s[x]) * f;
        row[4 * x + 2] = qBlue(s[x]) * f;
        row[4 * x + 3] = a;
    }
    for (int x = 0; x < width; ++x) {
        const float *w = cx.weights.data() + cx.offset[x];
        // count[x] consecutive pixels from first[x], four floats each.
        const float *p = row + size_t(cx.first[x]) * 4;
        float r = 0, g = 0, b = 0, a = 0;
        for (int k = 0; k < cx.count[x]; ++k, p += 4) {
            r += w[k] * p[0];
            g += w[k] * p[1];
            b += w[k] * p[2];
            a += w[k] * p[3];
        }
        out[4 * x] = r;
        out[4 * x + 1] = g;
        out[4 * x + 2] = b;
        out[4 * x + 3] = a;
    }
}

// One output row from `count` filtered rows and their weights: the weighted sum, colour divided by
// alpha again, rounded half to even and clamped. `acc` is width * 4 floats of scratch.
void combineRowsPlain(const float *const *rows, const float *w, int count, int width, QRgb *o, float *acc)
{
    // acc is reused from call to call, so it is cleared first.
    std::fill(acc, acc + size_t(width) * 4, 0.0f);
    for (int k = 0; k < count; ++k) {
        const float *t = rows[k];
        const float wk = w[k];
        // Rows are added in the order of their weights, k = 0 first; the SSE2 version keeps this
        // order so both round alike.
        for (int i = 0; i < width * 4; ++i)
            acc[i] += wk * t[i];
    }
    for (int x = 0; x < width; ++x) {
        const float af = acc[4 * x + 3];
        // An alpha that rounds to 0 gives a fully transparent pixel and skips dividing by a
        // near-zero alpha.
        const int a = clampByte(af);
        if (a == 0) {
            o[x] = 0;
            continue;
        }
        // Undoes the premultiplication: a colour sum of 64 at alpha 128 becomes 64 * 255 / 128,
        // about 127.5, before rounding.
        const float f = 255.0f / af;
        o[x] =
            qRgba(clampByte(acc[4 * x] * f), clampByte(acc[4 * x + 1] * f), clampByte(acc[4 * x + 2] * f), a);
    }
}

// SSE2 keeps a pixel's four channels in one register, in the order of the bytes of a QRgb in memory
// (blue, green, red, alpha on a little-endian machine). Each lane does the float operations of the
// plain loops in the same order, so both give the same bits; only independent sums are interleaved.
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN

// alpha / 255 in floats, as the plain loops compute it, for each alpha.
float alphaFactor(int alpha)
{
    // Built once, on first use, with the same float division as the plain loops, so the factors
    // match exactly.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int a = 0; a < 256; ++a)
            t[size_t(a)] = float(a) / 255.0f;
        return t;
    }();
    return table[size_t(alpha)];
}

void filterRowFast(const QRgb *s, int sw, const Contributions &cx, int width, float *row, float *out)
{
    const __m128i zero = _mm_setzero_si128();
    // The alpha byte of each 32-bit pixel.
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    auto premultiply = [&](__m128i words, float *to) {
        // Word 3 of the unpacked pixel is alpha, since its bytes are blue, green, red, alpha.
        const float f = alphaFactor(_mm_extract_epi16(words, 3));
        // The fourth lane's factor is 1, so alpha is stored as 0..255, as the plain loop stores
        // it.
        _mm_storeu_ps(
            to, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)), _mm_setr_ps(f, f, f, 1.0f)));
    };
    int x = 0;
    // Four pixels per load; the 16 bytes are widened to 16-bit words, two pixels in each half.
    for (; x + 4 <= sw; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + x));
        const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
        // All four alphas are 255 only when every compare lane is all ones, giving a byte mask of
        // 0xffff.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, opaque), opaque)) == 0xffff) {
            // Opaque: the factor is 255 / 255.0f, exactly 1.
            _mm_storeu_ps(row + 4 * x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_ps(row + 4 * x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_ps(row + 4 * x + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_ps(row + 4 * x + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
        } else {
            premultiply(lo, row + 4 * x);
            // Shifting by 8 bytes moves the second pixel's words into the low half that
            // premultiply reads.
            premultiply(_mm_srli_si128(lo, 8), row + 4 * x + 4);
            premultiply(hi, row + 4 * x + 8);
            premultiply(_mm_srli_si128(hi, 8), row + 4 * x + 12);
        }
    }
    // The remaining pixels, one at a time, loaded as a single 32-bit value.
    for (; x < sw; ++x)
        premultiply(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(s[x])), zero), row + 4 * x);
    // One output pixel: the same sum in the same order as the plain loop, with the four channels
    // in one register.
    auto one = [&](int x) {
        const float *w = cx.weights.data() + cx.offset[x];
        const float *p = row + size_t(cx.first[x]) * 4;
        __m128 acc = _mm_setzero_ps();
        for (int k = 0; k < cx.count[x]; ++k, p += 4)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p)));
        _mm_storeu_ps(out + 4 * x, acc);
    };
    x = 0;
    // Four output pixels at a time: four sums in flight instead of one chain of additions, each
    // adding its own terms in order (the terms one kernel has beyond the shortest of the four last).
    for (; x + 4 <= width; x += 4) {
        const int n0 = cx.count[x], n1 = cx.count[x + 1], n2 = cx.count[x + 2], n3 = cx.count[x + 3];
        const float *w0 = cx.weights.data() + cx.offset[x], *w1 = cx.weights.data() + cx.offset[x + 1],
                    *w2 = cx.weights.data() + cx.offset[x + 2], *w3 = cx.weights.data() + cx.offset[x + 3];
        const float *p0 = row + size_t(cx.first[x]) * 4, *p1 = row + size_t(cx.first[x + 1]) * 4,
                    *p2 = row + size_t(cx.first[x + 2]) * 4, *p3 = row + size_t(cx.first[x + 3]) * 4;
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        const int shortest = std::min(std::min(n0, n1), std::min(n2, n3));
        for (int k = 0; k < shortest; ++k) {
            a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_set1_ps(w0[k]), _mm_loadu_ps(p0 + 4 * k)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_set1_ps(w1[k]), _mm_loadu_ps(p1 + 4 * k)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_set1_ps(w2[k]), _mm_loadu_ps(p2 + 4 * k)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_set1_ps(w3[k]), _mm_loadu_ps(p3 + 4 * k)));
        }
        for (int k = shortest; k < n0; ++k)
            a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_set1_ps(w0[k]), _mm_loadu_ps(p0 + 4 * k)));
        for (int k = shortest; k < n1; ++k)
            a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_set1_ps(w1[k]), _mm_loadu_ps(p1 + 4 * k)));
        for (int k = shortest; k < n2; ++k)
            a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_set1_ps(w2[k]), _mm_loadu_ps(p2 + 4 * k)));
        for (int k = shortest; k < n3; ++k)
            a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_set1_ps(w3[k]), _mm_loadu_ps(p3 + 4 * k)));
        _mm_storeu_ps(out + 4 * x, a0);
        _mm_storeu_ps(out + 4 * x + 4, a1);
        _mm_storeu_ps(out + 4 * x + 8, a2);
        _mm_storeu_ps(out + 4 * x + 12, a3);
    }
    // The up to three outputs left over after the groups of four.
    for (; x < width; ++x)
        one(x);
}

// Gives the same pixels as combineRowsPlain; the scratch is unused because the sums stay in
// registers.
void combineRowsFast(const float *const *rows, const float *w, int count, int width, QRgb *o, float *)
{
    const __m128 low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(256.0f), full = _mm_set1_ps(255.0f);
    auto store = [&](__m128 acc, QRgb &to) {
        // Alpha is broadcast to every lane, so all four lanes divide 255 by the same alpha.
        const __m128 af = _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(3, 3, 3, 3));
        // Alpha is rounded in the current rounding mode (half to even by default) and clamped to
        // 0..255.
        const int a = std::clamp(_mm_cvtss_si32(_mm_min_ss(_mm_max_ss(af, low), high)), 0, 255);
        if (a == 0) {
            to = 0;
            return;
        }
        // Clamped first only to stay within the integers; the bytes' saturation does the rest.
        const __m128 c = _mm_min_ps(_mm_max_ps(_mm_mul_ps(acc, _mm_div_ps(full, af)), low), high);
        __m128i i = _mm_cvtps_epi32(c);
        // Signed pack to 16-bit words, then word 3, alpha's slot, is replaced by the alpha already
        // rounded and clamped above.
        i = _mm_insert_epi16(_mm_packs_epi32(i, i), a, 3);
        // Unsigned saturating pack to bytes: negative colours become 0 and those above 255 become
        // 255. The low 32 bits are then the pixel in QRgb byte order.
        to = QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(i, i)));
    };
    int x = 0;
    // Four pixels at a time: four sums in flight, each adding its terms in order.
    for (; x + 4 <= width; x += 4) {
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (int k = 0; k < count; ++k) {
            const __m128 wk = _mm_set1_ps(w[k]);
            const float *t = rows[k] + 4 * x;
            a0 = _mm_add_ps(a0, _mm_mul_ps(wk, _mm_loadu_ps(t)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(wk, _mm_loadu_ps(t + 4)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(wk, _mm_loadu_ps(t + 8)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(wk, _mm_loadu_ps(t + 12)));
        }
        store(a0, o[x]);
        store(a1, o[x + 1]);
        store(a2, o[x + 2]);
        store(a3, o[x + 3]);
    }
    for (; x < width; ++x) {
        __m128 acc = _mm_setzero_ps();
        for (int k = 0; k < count; ++k)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(rows[k] + 4 * x)));
        store(acc, o[x]);
    }
}

#else
// Without SSE2 on a little-endian machine, the fast names refer to the plain functions.
constexpr auto filterRowFast = filterRowPlain;
constexpr auto combineRowsFast = combineRowsPlain;
#endif

// The separable filters. The plain way filters every source row across into a picture-sized buffer,
// then down; the fast way (and the plain one's arithmetic, faster) lets each band of output rows filter
// the source rows it needs as it goes, into a window as tall as the widest vertical kernel: a row's
// slot is its number modulo that height, so the rows of one output row never collide. Rows at the
// bands' edges are filtered twice. Where the windows of all bands would take more than the buffer (a
// short picture enlarged), the fast way fills the buffer too.
QImage resampleSeparable(const QImage &src, int width, int height, ResampleFilter filter,
                         const ProgressFn &progress, bool plain)
{
    const int sw = src.width(), sh = src.height();
    // plain picks the scalar loops and the full-height buffer; otherwise the fast loops are used
    // where they are built.
    const auto filterRow = plain ? filterRowPlain : filterRowFast;
    const auto combineRows = plain ? combineRowsPlain : combineRowsFast;
    const Contributions cx = contributions(sw, width, filter);
    const Contributions cy = contributions(sh, height, filter);
    const size_t rowFloats = size_t(width) * 4;
    // The tallest vertical kernel, at least 1: the number of filtered rows one output row needs at
    // once.
    int window = 1;
    for (int c : cy.count)
        window = std::max(window, c);
    // Band count used to size the per-band windows.
    const int parts = detail::parallelParts(height);
    // Banding is used only while all the windows together hold no more rows than the picture. With
    // window 6 and 8 bands that is 48 rows, so a source 40 rows high fills the full buffer
    // instead.
    const bool banded = !plain && qint64(window) * parts <= sh;
    // The result and the buffers are asked for only once they fit in what the process may still take.
    const qint64 buffers = qint64(rowFloats) * qint64(sizeof(float)) * (banded ? qint64(window) * parts : sh);
    // The output pixels at 4 bytes each, plus the float buffers of whichever way was chosen.
    if (!memoryFits(qint64(width) * height * 4 + buffers))
        throwNoMemoryForOperation();
    QImage out(width, height, QImage::Format_ARGB32);
    if (out.isNull())
        throwNoMemoryForOperation();
    uchar *outBits = out.bits(); // detached once, before the threads
    const qsizetype outStride = out.bytesPerLine();
    auto outRow = [&](int y) { return reinterpret_cast<QRgb *>(outBits + y * outStride); };
    auto sourceRow = [&](int y) { return reinterpret_cast<const QRgb *>(src.constScanLine(y)); };
    if (banded) {
        detail::parallelRows(height, [&](int y0, int y1) {
            std::vector<float> row(size_t(sw) * 4), acc(rowFloats);
            std::vector<float> ring(rowFloats * static_cast<size_t>(window));
            // The source row held in each ring slot, -1 for none, so a row already filtered for
            // the previous output row is reused.
            std::vector<int> held(static_cast<size_t>(window), -1);
            std::vector<const float *> rows(static_cast<size_t>(window));
            // The first band runs on the calling thread: its share done is the progress.
            const bool reports = y0 == 0 && progress;
            int reported = 0;
            for (int y = y0; y < y1; ++y) {
                // Reports 10, 20, ... as each tenth of the band is done. With 25 rows the first
                // report comes at row 3, where 3 * 10 / 25 = 1.
                if (reports && (y - y0) * 10 / (y1 - y0) > reported)
                    progress(++reported * 10);
                for (int k = 0; k < cy.count[y]; ++k) {
                    const int j = cy.first[y] + k;
                    // count never exceeds window, so consecutive source rows land in different
                    // slots; row 13 with window 6 uses slot 1.
                    const size_t slot = size_t(j % window);
                    float *t = ring.data() + slot * rowFloats;
                    if (held[slot] != j) {
                        filterRow(sourceRow(j), sw, cx, width, row.data(), t);
                        held[slot] = j;
                    }
                    rows[size_t(k)] = t;
                }
                combineRows(rows.data(), cy.weights.data() + cy.offset[y], cy.count[y], width, outRow(y),
                            acc.data());
            }
        });
    } else {
        // Every element is written before it is read: no zero fill of a buffer this size.
        const std::unique_ptr<float[]> tmp(new (std::nothrow) float[rowFloats * sh]);
        if (!tmp)
            throwNoMemoryForOperation();
        // First pass: every source row filtered across, each into its own row of tmp.
        detail::parallelRows(sh, [&](int y0, int y1) {
            std::vector<float> row(size_t(sw) * 4);
            for (int y = y0; y < y1; ++y)
                filterRow(sourceRow(y), sw, cx, width, row.data(), tmp.get() + size_t(y) * rowFloats);
        });
        // Reported as halfway once every row is filtered across.
        if (progress)
            progress(50);
        // Second pass: each output row combines its count rows straight from tmp, with no ring.
        detail::parallelRows(height, [&](int y0, int y1) {
            std::vector<float> acc(rowFloats);
            std::vector<const float *> rows(static_cast<size_t>(window));
            for (int y = y0; y < y1; ++y) {
                for (int k = 0; k < cy.count[y]; ++k)
                    rows[size_t(k)] = tmp.get() + size_t(cy.first[y] + k) * rowFloats;
                combineRows(rows.data(), cy.weights.data() + cy.offset[y], cy.count[y], width, outRow(y),
                            acc.data());
            }
        });
    }
    return out;
}

QImage resampleImpl(const QImage &source, int width, int height, ResampleFilter filter,
                    const ProgressFn &progress, bool plain)
{
    // The size limit is checked before any conversion or allocation.
    if (!sizeAllowed(width, height))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(width).arg(height),
                           ImagingError::TooLarge);
    // Works on toArgb's result; a null result means there is no picture.
    const QImage src = toArgb(source);
    if (src.isNull())
        throw ImagingError(QStringLiteral("no picture to resample"));
    if (progress)
        progress(0);
    // ProjectBW keeps the darkest pixel and ProjectWB the lightest.
    QImage out = filter == ResampleFilter::ProjectBW || filter == ResampleFilter::ProjectWB
                     ? project(src, width, height, filter == ResampleFilter::ProjectBW)
                     : resampleSeparable(src, width, height, filter, progress, plain);
    if (progress)
        progress(100);
    return out;
}

}  // namespace

// Names are indexed by the enum's value; a value outside 0..13 gives an empty string.
const char *resampleFilterName(ResampleFilter filter)
{
    static const char *const names[] = {"None",     "Triangle", "Hermite",   "Bell",     "BSpline",
                                        "Lanczos3", "Mitchell", "Nearest",   "Linear",   "FastLinear",
                                        "Bilinear", "Bicubic",  "ProjectBW", "ProjectWB"};
    const int i = int(filter);
    return i >= 0 && i < 14 ? names[i] : "";
}

// The fast way: SSE2 loops where they are built, and banded windows where they fit.
QImage resample(const QImage &source, int width, int height, ResampleFilter filter,
                const ProgressFn &progress)
{
    return resampleImpl(source, width, height, filter, progress, false);
}

namespace detail {

// No progress callback, the scalar loops, and the full-height buffer.
QImage resamplePlain(const QImage &source, int width, int height, ResampleFilter filter)
{
    return resampleImpl(source, width, height, filter, {}, true);
}

}  // namespace detail

}  // namespace qzl::imaging
