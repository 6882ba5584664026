/*
 * Carries out the picture operations declared in the header on ARGB32 QImages: mirror and turn,
 * colour changes by per-channel tables, statistics, alpha edits, a blurred drop shadow, a
 * flood-fill mask, and rectangle copy, paste and compositing. Pictures are brought to ARGB32
 * through toArgb before their pixels are read, so every pixel can be read as one QRgb. Per-pixel
 * edits go through forSelected, either directly or through applyLuts, which indexes three
 * 256-entry tables by each channel byte and keeps alpha. Heavy loops hand row bands to
 * detail::parallelRows; each band writes only its own output rows, and output pointers come from
 * bits() once, before the threads, so no thread triggers a copy of shared data. Sizes refused by
 * sizeAllowed raise ImagingError::TooLarge, and failed allocations go to
 * throwNoMemoryForOperation.
 */
#include "platform/imaging/Processing.h"

#include "platform/imaging/UndoStore.h"
#include "platform/imaging/detail/Parallel.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace qzl::imaging {
namespace {

// True with no mask, else when the mask byte at (x, y) is non-zero; the mask is read one byte per
// pixel, so it must be Grayscale8 and at least as large as the picture.
inline bool selected(const QImage *mask, int x, int y)
{
    return !mask || mask->constScanLine(y)[x] != 0;
}

// A new ARGB32 picture of the size and resolution of `image`, its pixels not set; memory a large
// picture gave back is reused.
QImage blankLike(const QImage &image)
{
    QImage out = pooledImage(image.width(), image.height(), QImage::Format_ARGB32);
    // A failed allocation throws rather than handing back an empty picture that later loops would
    // index.
    if (out.isNull())
        throwNoMemoryForOperation();
    // Only the resolution is carried over; text, offset and colour space are not.
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    return out;
}

// Runs `fn(QRgb&)` on every selected pixel.
template <typename Fn>
void forSelected(QImage &image, const QImage *mask, Fn fn)
{
    // Any other format is converted first, so that the rows below can be read as 4-byte QRgb
    // pixels.
    if (image.format() != QImage::Format_ARGB32)
        image = toArgb(image);
    const int w = image.width(), h = image.height();
    const qsizetype stride = image.bytesPerLine();
    // A null picture also reports itself as not detached; it is sent to the second path, where its
    // zero height gives no rows to visit.
    if (!image.isDetached() && !image.isNull()) {
        // Shared (an undo step holds it, say): the result goes straight into new scan lines, one pass
        // over the pixels instead of a whole copy first.
        QImage out = blankLike(image);
        const uchar *src = image.constBits();
        uchar *dst = out.bits();  // detached once, before the threads
        const qsizetype outStride = out.bytesPerLine();
        detail::parallelRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const QRgb *s = reinterpret_cast<const QRgb *>(src + y * stride);
                QRgb *p = reinterpret_cast<QRgb *>(dst + y * outStride);
                const uchar *m = mask ? mask->constScanLine(y) : nullptr;
                for (int x = 0; x < w; ++x) {
                    // Every pixel is copied, selected or not, because the new scan lines start
                    // unset and unselected pixels must keep their old value.
                    p[x] = s[x];
                    if (!m || m[x])
                        fn(p[x]);
                }
            }
        });
        // Only the caller's handle moves to the new data; the other holders of the shared data
        // keep it unchanged.
        image = std::move(out);
        return;
    }
    // Detach once here: scanLine() from several threads would race to copy a shared picture.
    uchar *bits = image.bits();
    // `fn` runs on several threads at once, so it may only change the pixel passed to it; the
    // lambdas in this file write nothing else.
    detail::parallelRows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *p = reinterpret_cast<QRgb *>(bits + y * stride);
            const uchar *m = mask ? mask->constScanLine(y) : nullptr;
            for (int x = 0; x < w; ++x)
                if (!m || m[x])
                    fn(p[x]);
        }
    });
}

template <typename Lut>
void applyLuts(QImage &image, const Lut &r, const Lut &g, const Lut &b, const QImage *mask)
{
    // Example: a contrast table maps red 200 through r[200] while alpha is carried over untouched.
    forSelected(image, mask, [&](QRgb &p) { p = qRgba(r[qRed(p)], g[qGreen(p)], b[qBlue(p)], qAlpha(p)); });
}

// Straight-alpha source-over in doubles. Example: top (255, 0, 0, 128) over opaque blue gives at =
// 0.502, ao = 1, red 128, blue 127, alpha 255.
QRgb sourceOver(QRgb top, QRgb bottom)
{
    const int ta = qAlpha(top);
    // The fast paths for an opaque or empty top are exact and skip the division.
    if (ta == 255)
        return top;
    if (ta == 0)
        return bottom;
    const double at = ta / 255.0, ab = qAlpha(bottom) / 255.0;
    const double ao = at + ab * (1 - at);
    if (ao <= 0)
        return 0;
    auto mix = [&](int ct, int cb) { return clampByte((ct * at + cb * ab * (1 - at)) / ao); };
    return qRgba(mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)),
                 mix(qBlue(top), qBlue(bottom)), clampByte(ao * 255));
}

}  // namespace

QImage flipped(const QImage &image, bool horizontal)
{
    // flip writes in place only when `out` is detached, so the caller's own pixels are never
    // touched.
    QImage out = toArgb(image);
    flip(out, horizontal);
    return out;
}

void flip(QImage &image, bool horizontal)
{
    if (image.format() != QImage::Format_ARGB32)
        image = toArgb(image);
    const int w = image.width(), h = image.height();
    // The null check follows the conversion, so even a null picture leaves in ARGB32 form.
    if (image.isNull())
        return;
    const qsizetype stride = image.bytesPerLine();
    if (image.isDetached()) {
        // Ours alone: swapped in place, row bands in parallel (a vertical flip pairs row y with its
        // mirror, so only the upper half is walked).
        uchar *bits = image.bits();
        if (horizontal)
            detail::parallelRows(h, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    QRgb *p = reinterpret_cast<QRgb *>(bits + y * stride);
                    std::reverse(p, p + w);
                }
            });
        else
            detail::parallelRows(h / 2, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    std::swap_ranges(bits + y * stride, bits + y * stride + qsizetype(w) * 4,
                                     bits + (h - 1 - y) * stride);
            });
        return;
    }
    // Shared: mirrored into new scan lines in one parallel pass.
    QImage out = blankLike(image);
    const uchar *src = image.constBits();
    uchar *dst = out.bits();  // detached once, before the threads
    const qsizetype outStride = out.bytesPerLine();
    detail::parallelRows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // A vertical flip reads the mirrored row; a horizontal one reads the same row and
            // reverses it.
            const QRgb *s = reinterpret_cast<const QRgb *>(src + (horizontal ? y : h - 1 - y) * stride);
            QRgb *d = reinterpret_cast<QRgb *>(dst + y * outStride);
            if (horizontal)
                std::reverse_copy(s, s + w, d);
            else
                std::copy(s, s + w, d);
        }
    });
    image = std::move(out);
}

QImage rotated90(const QImage &image, bool counterClockwise)
{
    const QImage src = toArgb(image);
    const int w = src.width(), h = src.height();
    // The output is h wide and w tall; a null source gives a null result without any allocation.
    QImage out = src.isNull() ? QImage() : pooledImage(h, w, QImage::Format_ARGB32);
    // Throws when the conversion turned a real picture into a null one or when the output could
    // not be allocated.
    if (src.isNull() != image.isNull() || out.isNull() != src.isNull())
        throwNoMemoryForOperation();
    if (out.isNull())
        return out;
    const uchar *srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    uchar *bits = out.bits();  // detached once, before the threads
    const qsizetype stride = out.bytesPerLine();
    // Output row oy is source column w - 1 - oy (counter-clockwise) or oy, read from the bottom up or
    // top down. Walked in tiles, so that the source lines of a tile stay in the cache while its
    // columns are read one after the other, with bands of output rows on several cores.
    constexpr int kTile = 64;
    // Bands are taken over the output rows (source columns). Example: a 100 × 40 source turned
    // counter-clockwise gives 40 × 100, and output (0, 0) reads source (99, 0).
    detail::parallelRows(w, [&](int r0, int r1) {
        for (int tb = r0; tb < r1; tb += kTile) {
            const int te = std::min(r1, tb + kTile);
            // cb walks output columns, which are source rows, in tiles of 64.
            for (int cb = 0; cb < h; cb += kTile) {
                const int ce = std::min(h, cb + kTile);
                for (int oy = tb; oy < te; ++oy) {
                    QRgb *o = reinterpret_cast<QRgb *>(bits + oy * stride);
                    const int sx = counterClockwise ? w - 1 - oy : oy;
                    if (counterClockwise)
                        for (int ox = cb; ox < ce; ++ox)
                            o[ox] = reinterpret_cast<const QRgb *>(srcBits + ox * srcStride)[sx];
                    else
                        for (int ox = cb; ox < ce; ++ox)
                            o[ox] = reinterpret_cast<const QRgb *>(srcBits + (h - 1 - ox) * srcStride)[sx];
                }
            }
        }
    });
    return out;
}

QImage rotatedBy(const QImage &image, double degrees, QColor background, const ProgressFn &progress)
{
    const QImage src = toArgb(image);
    const int w = src.width(), h = src.height();
    const double t = degrees * M_PI / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    // The bounding box of the turned rectangle; the 1e-6 keeps rounding noise from adding a pixel.
    // Example 100 × 40 at 90°: cos is about 6e-17, so nw = 40 and nh = 100; at 45°, nw = nh =
    // ceil(98.99) = 99. max(1, …) keeps at least one pixel.
    const int nw = std::max(1, int(std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-6)));
    const int nh = std::max(1, int(std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-6)));
    // The size is refused before any memory is taken.
    if (!sizeAllowed(nw, nh))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(nw).arg(nh), ImagingError::TooLarge);
    QImage out = pooledImage(nw, nh, QImage::Format_ARGB32);
    if (out.isNull() || src.isNull() != image.isNull())
        throwNoMemoryForOperation();
    // The background is forced opaque whatever alpha the QColor had.
    const QRgb bg = background.rgb() | 0xff000000u;
    const uchar *srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    // Samples outside the source read as background, so edge pixels blend into it instead of into
    // whatever lies past the row.
    auto pixelAt = [&](int x, int y) {
        return (x < 0 || y < 0 || x >= w || y >= h) ? bg
                                                    : reinterpret_cast<const QRgb *>(srcBits + y * srcStride)[x];
    };
    // The colour premultiplied by alpha, in doubles. An opaque pixel needs no division: c * 255 / 255
    // is c exactly.
    auto premultiplied = [](QRgb p, double *px) {
        const int ai = qAlpha(p);
        if (ai == 255) {
            px[0] = qRed(p);
            px[1] = qGreen(p);
            px[2] = qBlue(p);
            px[3] = 255;
            return;
        }
        const double a = ai;
        px[0] = qRed(p) * a / 255;
        px[1] = qGreen(p) * a / 255;
        px[2] = qBlue(p) * a / 255;
        px[3] = a;
    };
    // The terms of the inverse turn, each as the per-pixel formula computes it, taken out of the loops.
    std::vector<double> uc(static_cast<size_t>(nw)), us(static_cast<size_t>(nw));
    for (int x = 0; x < nw; ++x) {
        // u is the pixel centre measured from the output centre; v below is the same for rows.
        const double u = x + 0.5 - nw / 2.0;
        uc[size_t(x)] = u * c;
        us[size_t(x)] = u * s;
    }
    const double halfW = w / 2.0, halfH = h / 2.0;
    // Progress is reported only at 0 and 100, from the calling thread, never from inside the
    // bands.
    if (progress)
        progress(0);
    uchar *outBits = out.bits();  // detached once, before the threads
    const qsizetype outStride = out.bytesPerLine();
    detail::parallelRows(nh, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *o = reinterpret_cast<QRgb *>(outBits + y * outStride);
            const double v = y + 0.5 - nh / 2.0;
            const double vs = v * s, vc = v * c;
            for (int x = 0; x < nw; ++x) {
                // Inverse of a counter-clockwise turn on a y-down screen.
                const double sx = uc[size_t(x)] - vs + halfW - 0.5, sy = us[size_t(x)] + vc + halfH - 0.5;
                // Points more than one pixel outside would take all four samples from the
                // background; points within one pixel still blend with the edge.
                if (sx < -1 || sy < -1 || sx > w || sy > h) {
                    o[x] = bg;
                    continue;
                }
                const int x0 = int(std::floor(sx)), y0i = int(std::floor(sy));
                const double fx = sx - x0, fy = sy - y0i;
                QRgb q00, q10, q01, q11;
                // When all four neighbours lie inside, they are read straight from two rows
                // without bounds checks.
                if (x0 >= 0 && y0i >= 0 && x0 + 1 < w && y0i + 1 < h) {
                    const QRgb *row = reinterpret_cast<const QRgb *>(srcBits + y0i * srcStride) + x0;
                    const QRgb *next = reinterpret_cast<const QRgb *>(srcBits + (y0i + 1) * srcStride) + x0;
                    q00 = row[0];
                    q10 = row[1];
                    q01 = next[0];
                    q11 = next[1];
                } else {
                    q00 = pixelAt(x0, y0i);
                    q10 = pixelAt(x0 + 1, y0i);
                    q01 = pixelAt(x0, y0i + 1);
                    q11 = pixelAt(x0 + 1, y0i + 1);
                }
                double p00[4], p10[4], p01[4], p11[4], r[4];
                premultiplied(q00, p00);
                premultiplied(q10, p10);
                premultiplied(q01, p01);
                premultiplied(q11, p11);
                for (int k = 0; k < 4; ++k)
                    r[k] =
                        (p00[k] * (1 - fx) + p10[k] * fx) * (1 - fy) + (p01[k] * (1 - fx) + p11[k] * fx) * fy;
                // Un-premultiplies by the interpolated alpha. Example: opaque red halfway to
                // transparent black gives r = (127.5, 0, 0, 127.5), so the alpha is half and the
                // red stays 255 rather than darkening.
                const int a = clampByte(r[3]);
                // Coverage that rounds to zero becomes transparent black, which also avoids
                // dividing by a near-zero r[3].
                o[x] = a == 0 ? 0u
                              : qRgba(clampByte(r[0] * 255 / r[3]), clampByte(r[1] * 255 / r[3]),
                                      clampByte(r[2] * 255 / r[3]), a);
            }
        }
    });
    if (progress)
        progress(100);
    return out;
}

bool whiteBalanceLuts(const QImage &source, ChannelLuts &luts, const QImage *mask)
{
    const QImage image = toArgb(source);
    const int w = image.width(), h = image.height();
    const uchar *bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    // One read-only pass over the scan lines: per luma value, the count of selected pixels and their
    // channel sums, each part counting on its own and summed after (sums of whole numbers, so the order
    // does not change them). The brightest pixels' sums then come from the bins at or above t.
    struct Bins
    {
        // 64-bit sums, because 255 times a pixel count can overflow 32 bits on large pictures.
        std::array<qint64, 256> count{}, r{}, g{}, b{};
    };
    std::mutex mutex;
    auto total = std::make_unique<Bins>();
    detail::parallelRows(h, [&](int y0, int y1) {
        // Each band fills its own bins on the heap and takes the mutex only once, to merge them.
        auto part = std::make_unique<Bins>();
        for (int y = y0; y < y1; ++y) {
            const QRgb *p = reinterpret_cast<const QRgb *>(bits + y * stride);
            const uchar *m = mask ? mask->constScanLine(y) : nullptr;
            for (int x = 0; x < w; ++x)
                if (!m || m[x]) {
                    const int r = qRed(p[x]), g = qGreen(p[x]), b = qBlue(p[x]);
                    const int l = luma(r, g, b);
                    ++part->count[l];
                    part->r[l] += r;
                    part->g[l] += g;
                    part->b[l] += b;
                }
        }
        std::lock_guard lock(mutex);
        for (int i = 0; i < 256; ++i) {
            total->count[i] += part->count[i];
            total->r[i] += part->r[i];
            total->g[i] += part->g[i];
            total->b[i] += part->b[i];
        }
    });
    qint64 n = 0;
    for (qint64 c : total->count)
        n += c;
    // Nothing selected: false is returned and `luts` is left as it was.
    if (n == 0)
        return false;
    // The highest t with at least 1 % of the pixels (and at least one) at luma >= t.
    int t = 255;
    qint64 above = 0;
    for (; t >= 0; --t) {
        above += total->count[t];
        // Example: of n = 1000 pixels, 5 at luma 255 and 6 at 254: at t = 255, 500 < 1000; at t =
        // 254, 11 * 100 >= 1000, so t = 254 and the mean comes from those 11 pixels. With n > 0
        // the loop always stops by t = 0.
        if (above >= 1 && above * 100 >= n)
            break;
    }
    double sum[3] = {0, 0, 0};
    qint64 m = 0;
    {
        qint64 part[3] = {0, 0, 0};
        for (int i = std::max(t, 0); i < 256; ++i) {
            part[0] += total->r[i];
            part[1] += total->g[i];
            part[2] += total->b[i];
            m += total->count[i];
        }
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] = double(part[ch]);
    }
    std::array<int, 256> *lut[3] = {&luts.red, &luts.green, &luts.blue};
    for (int ch = 0; ch < 3; ++ch) {
        // The channel mean of the bright pixels; m is at least one here, so the division is
        // defined.
        const double cw = sum[ch] / double(m);
        for (int i = 0; i < 256; ++i)
            (*lut[ch])[i] = cw == 0 ? i : clampByte(i * 255.0 / cw);
    }
    return true;
}

void whiteBalance(QImage &image, const QImage *mask)
{
    // Converted once here, so the statistics and the tables are read from and applied to the same
    // pixels.
    image = toArgb(image);
    ChannelLuts luts;
    if (whiteBalanceLuts(image, luts, mask))
        applyLuts(image, luts.red, luts.green, luts.blue, mask);
}

QImage copyThroughLuts(const QImage &source, const QRect &rect, const ChannelLuts &luts)
{
    const QImage image = toArgb(source);
    const QRect r = rect.intersected(image.rect());
    // Built directly rather than pooled; an empty intersection returns at once, before the null
    // check, so an empty rect yields an empty picture instead of throwing.
    QImage out(r.size(), QImage::Format_ARGB32);
    if (r.isEmpty())
        return out;
    if (out.isNull())
        throwNoMemoryForOperation();
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    const uchar *src = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    uchar *dst = out.bits();  // detached once, before the threads
    const qsizetype outStride = out.bytesPerLine();
    const int w = r.width();
    detail::parallelRows(r.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // Source rows and columns are offset by the clipped rect's corner; every pixel of the
            // rect passes through the tables, with no mask.
            const QRgb *s = reinterpret_cast<const QRgb *>(src + (r.y() + y) * stride) + r.x();
            QRgb *d = reinterpret_cast<QRgb *>(dst + y * outStride);
            for (int x = 0; x < w; ++x)
                d[x] = qRgba(luts.red[qRed(s[x])], luts.green[qGreen(s[x])], luts.blue[qBlue(s[x])], qAlpha(s[x]));
        }
    });
    return out;
}

void adjustContrast(QImage &image, int v, const QImage *mask)
{
    std::array<int, 256> lut;
    // Example V = 50: f = 1.5, so 200 maps to 236 and 50 maps to 11; any V <= -100 gives f = 0,
    // turning every channel to 128.
    const double f = std::max(0, 100 + v) / 100.0;
    for (int i = 0; i < 256; ++i)
        lut[i] = clampByte((i - 128) * f + 128);
    applyLuts(image, lut, lut, lut, mask);
}

void adjustIntensity(QImage &image, int v, const QImage *mask)
{
    std::array<int, 256> lut;
    // Example V = 30: 240 maps to 255 and 10 to 40.
    for (int i = 0; i < 256; ++i)
        lut[i] = std::clamp(i + v, 0, 255);
    applyLuts(image, lut, lut, lut, mask);
}

void convertToGrey(QImage &image, const QImage *mask)
{
    forSelected(image, mask, [](QRgb &p) {
        // Alpha is kept; only R, G and B take the luma.
        const int y = luma(qRed(p), qGreen(p), qBlue(p));
        p = qRgba(y, y, y, qAlpha(p));
    });
}

void threshold(QImage &image, QRgb low, QRgb high, const QImage *mask)
{
    std::array<int, 256> lut[3];
    const int lo[3] = {qRed(low), qGreen(low), qBlue(low)}, hi[3] = {qRed(high), qGreen(high), qBlue(high)};
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i)
            lut[ch][i] = i <= lo[ch] ? 0 : i >= hi[ch] ? 255 : i;
    applyLuts(image, lut[0], lut[1], lut[2], mask);
}

void equalize(QImage &image, QRgb low, QRgb high, const QImage *mask)
{
    std::array<int, 256> lut[3];
    const int lo[3] = {qRed(low), qGreen(low), qBlue(low)}, hi[3] = {qRed(high), qGreen(high), qBlue(high)};
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i)
            lut[ch][i] = hi[ch] == lo[ch] ? (i <= lo[ch] ? 0 : 255)
                                          : clampByte(double(i - lo[ch]) * 255 / (hi[ch] - lo[ch]));
    applyLuts(image, lut[0], lut[1], lut[2], mask);
}

void applyGamma(QImage &image, double gamma, int channels, const QImage *mask)
{
    // A gamma at or below zero leaves the picture as it was.
    if (gamma <= 0)
        return;
    std::array<int, 256> id, g;
    for (int i = 0; i < 256; ++i) {
        id[i] = i;
        // Example gamma 2: 64 gives 255 * sqrt(0.251) = 127.75, so 128.
        g[i] = clampByte(255 * std::pow(i / 255.0, 1 / gamma));
    }
    // Channels not chosen go through the identity table, so they come out as they went in.
    applyLuts(image, channels & ChannelRed ? g : id, channels & ChannelGreen ? g : id,
              channels & ChannelBlue ? g : id, mask);
}

Histogram histogram(const QImage &source, const QImage *mask)
{
    const QImage image = toArgb(source);
    Histogram h;
    // One thread, row by row; each bin is a 32-bit count.
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!selected(mask, x, y))
                continue;
            ++h.red[qRed(p[x])];
            ++h.green[qGreen(p[x])];
            ++h.blue[qBlue(p[x])];
            ++h.grey[luma(qRed(p[x]), qGreen(p[x]), qBlue(p[x]))];
        }
    }
    return h;
}

void alphaInRange(QImage &image, QRgb low, QRgb high)
{
    // No mask applies here; the bounds are inclusive and only the alpha byte is cleared, keeping
    // the colour bits.
    forSelected(image, nullptr, [&](QRgb &p) {
        if (qRed(p) >= qRed(low) && qRed(p) <= qRed(high) && qGreen(p) >= qGreen(low)
            && qGreen(p) <= qGreen(high) && qBlue(p) >= qBlue(low) && qBlue(p) <= qBlue(high))
            p &= 0x00ffffffu;
    });
}

void fillAlpha(QImage &image, int alpha, const QImage *mask)
{
    // The alpha is clamped first, so 300 becomes 255 and -5 becomes 0.
    const QRgb a = QRgb(std::clamp(alpha, 0, 255)) << 24;
    forSelected(image, mask, [a](QRgb &p) { p = (p & 0x00ffffffu) | a; });
}

void removeAlpha(QImage &image, QColor background)
{
    const int br = background.red(), bgc = background.green(), bb = background.blue();
    forSelected(image, nullptr, [&](QRgb &p) {
        const int a = qAlpha(p);
        // Blends the straight colour over the background by alpha; qRgb makes the result opaque.
        // Example a = 64, c = 255, background 0: 64.
        auto mix = [a](int c, int b) { return clampByte((c * a + b * (255 - a)) / 255.0); };
        p = qRgb(mix(qRed(p), br), mix(qGreen(p), bgc), mix(qBlue(p), bb));
    });
}

QImage softShadow(const QImage &source, bool alphaEnabled, int radius, int dx, int dy, int intensity,
                  QColor colour, QPoint *origin)
{
    const QImage layer = toArgb(source, alphaEnabled);
    const int w = layer.width(), h = layer.height();
    // A negative radius counts as zero, which skips the blur.
    const double r = std::max(0, radius);
    const int R = int(std::ceil(r));
    // The grown canvas is known before anything is blurred: refuse it before allocating the planes.
    const qint64 pw64 = qint64(w) + 2 * qint64(R), ph64 = qint64(h) + 2 * qint64(R);
    const qint64 grownW = std::max<qint64>(w, qint64(dx) - R + pw64) - std::min<qint64>(0, qint64(dx) - R);
    const qint64 grownH = std::max<qint64>(h, qint64(dy) - R + ph64) - std::min<qint64>(0, qint64(dy) - R);
    if (!sizeAllowed(grownW, grownH))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(grownW).arg(grownH), ImagingError::TooLarge);
    // The padded plane is never larger than the grown canvas checked above, so both narrow to int
    // once the check has passed.
    const int pw = int(pw64), ph = int(ph64);
    // The alpha plane, padded by the kernel's reach.
    std::vector<double> plane(size_t(pw) * ph, 0.0), tmp(size_t(pw) * ph, 0.0);
    // Alpha is placed R pixels in from each edge; the border stays zero, so the blur can spread
    // outward.
    for (int y = 0; y < h; ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            plane[size_t(y + R) * pw + x + R] = qAlpha(p[x]);
    }
    if (R > 0) {
        // The weights are normalised to sum to 1, so a wide opaque area keeps alpha 255 after
        // blurring.
        const double sigma = r / 2;
        std::vector<double> k(2 * R + 1);
        double sum = 0;
        for (int i = -R; i <= R; ++i)
            sum += k[i + R] = std::exp(-(i * i) / (2 * sigma * sigma));
        for (double &v : k)
            v /= sum;
        // Separable blur: rows into tmp, then columns back into plane. Taps past the edge are
        // skipped, which equals reading zero.
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                double acc = 0;
                for (int i = -R; i <= R; ++i)
                    if (x + i >= 0 && x + i < pw)
                        acc += k[i + R] * plane[size_t(y) * pw + x + i];
                tmp[size_t(y) * pw + x] = acc;
            }
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                double acc = 0;
                for (int i = -R; i <= R; ++i)
                    if (y + i >= 0 && y + i < ph)
                        acc += k[i + R] * tmp[size_t(y + i) * pw + x];
                plane[size_t(y) * pw + x] = acc;
            }
    }
    // The shadow's top left relative to the layer, then the grown canvas.
    const int sx = dx - R, sy = dy - R;
    const int left = std::min(0, sx), top = std::min(0, sy);
    const int right = std::max(w, sx + pw), bottom = std::max(h, sy + ph);
    if (!sizeAllowed(right - left, bottom - top))
        throw ImagingError(
            QStringLiteral("picture size %1 x %2 is beyond the limit").arg(right - left).arg(bottom - top), ImagingError::TooLarge);
    // Not pooled; filled with 0 so every part the shadow or the layer does not cover is
    // transparent.
    QImage out(right - left, bottom - top, QImage::Format_ARGB32);
    out.fill(0);
    const QRgb rgb = colour.rgb() & 0x00ffffffu;
    for (int y = 0; y < ph; ++y) {
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y + sy - top));
        for (int x = 0; x < pw; ++x) {
            // Intensity is a percentage of the blurred alpha; above 100 it can clip at 255.
            const int a = clampByte(plane[size_t(y) * pw + x] * intensity / 100.0);
            o[x + sx - left] = rgb | QRgb(a) << 24;
        }
    }
    // The layer is composited over the shadow, so a transparent layer pixel shows the shadow
    // beneath.
    for (int y = 0; y < h; ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y - top));
        for (int x = 0; x < w; ++x)
            o[x - left] = sourceOver(p[x], o[x - left]);
    }
    if (origin)
        *origin = QPoint(-left, -top);
    return out;
}

QImage magicWandMask(const QImage &source, QPoint start, int tolerance)
{
    const QImage image = toArgb(source);
    const int w = image.width(), h = image.height();
    QImage mask(w, h, QImage::Format_Grayscale8);
    mask.fill(0);
    // A start outside the picture gives an all-zero mask.
    if (!QRect(0, 0, w, h).contains(start))
        return mask;
    // Alpha is ignored: only R, G and B are compared with the seed.
    const QRgb seed = image.pixel(start);
    auto near = [&](QRgb p) {
        return std::abs(qRed(p) - qRed(seed)) <= tolerance && std::abs(qGreen(p) - qGreen(seed)) <= tolerance
               && std::abs(qBlue(p) - qBlue(seed)) <= tolerance;
    };
    // An explicit stack instead of recursion; each pixel is marked when pushed, so it is pushed at
    // most once and the stack never holds more than w × h points.
    std::vector<QPoint> stack{start};
    mask.scanLine(start.y())[start.x()] = 255;
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const QPoint next[4] = {
            {p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
        for (const QPoint &q : next) {
            if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h)
                continue;
            uchar &m = mask.scanLine(q.y())[q.x()];
            // Already marked pixels are skipped before their colour is read.
            if (m || !near(reinterpret_cast<const QRgb *>(image.constScanLine(q.y()))[q.x()]))
                continue;
            m = 255;
            stack.push_back(q);
        }
    }
    return mask;
}

void clearPixels(QImage &image, QColor background, const QImage *mask)
{
    // The background is forced opaque.
    const QRgb bg = background.rgb() | 0xff000000u;
    forSelected(image, mask, [bg](QRgb &p) { p = bg; });
}

QImage copyArea(const QImage &image, QRect rect)
{
    const QImage src = toArgb(image);
    const QRect r = rect.intersected(src.rect());
    if (r.isEmpty())
        return src.copy(r);
    // Bands of rows copied on several cores, into memory a picture of this size gave back if there is.
    QImage out = pooledImage(r.width(), r.height(), QImage::Format_ARGB32);
    if (out.isNull())
        throwNoMemoryForOperation();
    out.setDotsPerMeterX(src.dotsPerMeterX());
    out.setDotsPerMeterY(src.dotsPerMeterY());
    // Unlike blankLike, the offset, text and colour space are carried over here as well.
    out.setOffset(src.offset());
    for (const QString &key : src.textKeys())
        out.setText(key, src.text(key));
    out.setColorSpace(src.colorSpace());
    // Points at the clipped rect's top-left pixel in the source.
    const uchar *from = src.constBits() + r.y() * src.bytesPerLine() + qsizetype(r.x()) * 4;
    const qsizetype fromStride = src.bytesPerLine();
    uchar *to = out.bits();  // detached once, before the threads
    const qsizetype toStride = out.bytesPerLine();
    // Rows are copied by width in bytes, not by stride, since the two pictures may pad their rows
    // differently.
    const size_t bytes = size_t(r.width()) * 4;
    detail::parallelRows(r.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(to + y * toStride, from + y * fromStride, bytes);
    });
    return out;
}

void pasteArea(QImage &image, const QImage &area, QPoint at)
{
    image = toArgb(image);
    const QImage src = toArgb(area);
    // The paste is clipped to the picture; pixels are replaced, alpha included, with no blending.
    // Example: at = (-10, 5) reads source column x + 10.
    const QRect target = QRect(at, src.size()).intersected(image.rect());
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y - at.y()));
        QRgb *d = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = target.left(); x <= target.right(); ++x)
            d[x] = s[x - at.x()];
    }
}

QImage resizedCanvas(const QImage &image, int width, int height, QColor background)
{
    // The size is checked before the canvas is allocated.
    if (!sizeAllowed(width, height))
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(width).arg(height), ImagingError::TooLarge);
    QImage out(width, height, QImage::Format_ARGB32);
    out.fill(background.rgb() | 0xff000000u);
    // The content sits at the top-left: a larger canvas shows opaque background around it, a
    // smaller one crops it.
    pasteArea(out, image, QPoint(0, 0));
    return out;
}

void drawOver(QImage &bottom, const QImage &top, QRect target)
{
    bottom = toArgb(bottom);
    QImage src = toArgb(top);
    // When the sizes differ, `top` is scaled smoothly to the target size and brought back to
    // ARGB32, so its rows read as straight-alpha QRgb.
    if (target.size() != src.size())
        src = src.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32);
    // Only the part of `target` inside `bottom` is drawn.
    const QRect clip = target.intersected(bottom.rect());
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        // Source rows and columns are offset by the target's corner, so a target starting left of
        // or above `bottom` skips its own first pixels.
        const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y - target.y()));
        QRgb *d = reinterpret_cast<QRgb *>(bottom.scanLine(y));
        for (int x = clip.left(); x <= clip.right(); ++x)
            d[x] = sourceOver(s[x - target.x()], d[x]);
    }
}

}  // namespace qzl::imaging
