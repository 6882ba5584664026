/*
 * Checks `resample` against independent expectations: a Lanczos3 reference computed directly,
 * one-row results worked out by hand, flat and same-size pictures for every filter numbered 0 to
 * 13, alpha weighting, refused sizes, and bit-for-bit agreement with `detail::resamplePlain`. The
 * helper `row` builds one-row grey inputs for the hand cases, and `lanczosReference` serves only
 * the first test. The tests share no state.
 */
#include "platform/imaging/Resample.h"
#include "tests/platform/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qzl::imaging;
using qzl::imaging::test::firstDifference;
using qzl::imaging::test::fromPam;
using qzl::imaging::test::magickOutput;
using qzl::imaging::test::maxDifference;
using qzl::imaging::test::patternImage;

namespace {

// Each value becomes a grey pixel with equal red, green and blue, so a test can read back red
// alone.
QImage row(std::initializer_list<int> values)
{
    QImage img(int(values.size()), 1, QImage::Format_ARGB32);
    int x = 0;
    for (int v : values)
        img.setPixel(x++, 0, qRgb(v, v, v));
    return img;
}

// Lanczos3 computed another way: a direct two-dimensional sum in double precision.
QImage lanczosReference(const QImage &src, int dw, int dh)
{
    // `sinc(0)` is defined as 1 so the division never sees zero at a pixel centre.
    auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
    auto k = [&](double x) { return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0; };
    QImage out(dw, dh, QImage::Format_ARGB32);
    // When shrinking, the kernel is stretched by the scale so it covers every source pixel a
    // destination pixel spans. Enlarging keeps width 1. Example: 13 to 6 gives sx about 2.17 and a
    // support of about ±6.5 source pixels.
    const double sx = double(src.width()) / dw, sy = double(src.height()) / dh;
    const double wx = std::max(1.0, sx), wy = std::max(1.0, sy);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            double acc[3] = {0, 0, 0}, sumX = 0, sumY = 0;
            // Pixel centres sit at +0.5, so destination x maps to source coordinate (x + 0.5) *
            // sx.
            const double cx = (x + 0.5) * sx, cy = (y + 0.5) * sy;
            // Normalising by the row and column sums makes the weights total 1 even where the
            // kernel is cut off at the border, so a flat picture stays flat.
            for (int j = 0; j < src.width(); ++j)
                sumX += k((j + 0.5 - cx) / wx);
            for (int i = 0; i < src.height(); ++i)
                sumY += k((i + 0.5 - cy) / wy);
            for (int i = 0; i < src.height(); ++i)
                for (int j = 0; j < src.width(); ++j) {
                    const double w = k((j + 0.5 - cx) / wx) * k((i + 0.5 - cy) / wy) / (sumX * sumY);
                    const QRgb p = src.pixel(j, i);
                    acc[0] += w * qRed(p);
                    acc[1] += w * qGreen(p);
                    acc[2] += w * qBlue(p);
                }
            // Negative lobes can push sums outside 0..255, hence the clamp. Alpha is not computed,
            // and qRgb gives an opaque pixel.
            out.setPixel(x, y, qRgb(clampByte(acc[0]), clampByte(acc[1]), clampByte(acc[2])));
        }
    return out;
}

}  // namespace

TEST(Resample, Lanczos3MatchesADirectTwoDimensionalSum)
{
    const QImage src = patternImage(13, 9);
    for (QSize to : {QSize(6, 4), QSize(29, 20), QSize(13, 5)}) {
        SCOPED_TRACE(to.width());
        // A tolerance of 1 allows rounding differences against the double-precision sum.
        EXPECT_LE(maxDifference(resample(src, to.width(), to.height(), ResampleFilter::Lanczos3),
                                lanczosReference(src, to.width(), to.height())),
                  1);
    }
}

TEST(Resample, HandComputedRows)
{
    struct Case
    {
        const char *why;
        ResampleFilter filter;
        QImage in;
        int width;
        std::vector<int> out;
    };
    // Example for FastLinear: sx = 2, so x = 0 samples 1.0 - 0.5 = 0.5, halfway between 0 and 100,
    // giving 50. x = 1 samples 2.5, halfway between 200 and 50, giving 125.
    const Case cases[] = {
        {"triangle, halving: kernel widened to 2; weights .75 .75 .25 / 1.75 -> 71.4; .25 .75 .75 -> 121.4",
         ResampleFilter::Triangle,
         row({0, 100, 200, 50}),
         2,
         {71, 121}},
        {"fast linear never widens: samples at 0.5 and 2.5",
         ResampleFilter::FastLinear,
         row({0, 100, 200, 50}),
         2,
         {50, 125}},
        {"nearest 3 -> 2: centres 0.75 and 2.25", ResampleFilter::Nearest, row({10, 20, 30}), 2, {10, 30}},
        {"ProjectBW: the darkest of each box", ResampleFilter::ProjectBW, row({9, 3, 200, 100}), 2, {3, 100}},
        {"ProjectWB: the lightest of each box",
         ResampleFilter::ProjectWB,
         row({9, 3, 200, 100}),
         2,
         {9, 200}},
        {"ProjectWB enlarging is nearest", ResampleFilter::ProjectWB, row({9, 200}), 4, {9, 9, 200, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // With height 1, only the horizontal filtering shapes the result.
        const QImage out = resample(c.in, c.width, 1, c.filter);
        ASSERT_EQ(out.width(), c.width);
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(qRed(out.pixel(x, 0)), c.out[size_t(x)]) << x;
    }
}

TEST(Resample, EveryFilterKeepsAFlatPictureFlatAndInterpolatorsKeepTheSize)
{
    QImage flat(9, 7, QImage::Format_ARGB32);
    flat.fill(qRgba(90, 140, 30, 200));
    const QImage pattern = patternImage(9, 7);
    // Every filter is reached by casting the numbers 0 to 13. The alpha of 200 is not opaque, so
    // the comparison also covers colour under partial transparency.
    for (int f = 0; f <= 13; ++f) {
        SCOPED_TRACE(resampleFilterName(ResampleFilter(f)));
        for (QSize to : {QSize(4, 3), QSize(20, 15)}) {
            const QImage out = resample(flat, to.width(), to.height(), ResampleFilter(f));
            // A uniform picture scaled by QImage stays the same colour, so it serves as the
            // expected result within 1.
            EXPECT_LE(maxDifference(out, QImage(flat).scaled(to)), 1);
        }
        // Smoothing kernels (Bell, BSpline, Mitchell) blur even at the same size; the others do not.
        const ResampleFilter filter = ResampleFilter(f);
        if (filter != ResampleFilter::Bell && filter != ResampleFilter::BSpline
            && filter != ResampleFilter::Mitchell) {
            // An empty string from `firstDifference` means the two images are identical.
            EXPECT_EQ(firstDifference(resample(pattern, 9, 7, filter), pattern), std::string());
        }
    }
}

TEST(Resample, TransparentPixelsLendNoColour)
{
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    img.setPixel(1, 0, qRgba(0, 255, 0, 0));
    // With Triangle from 2 to 1, each pixel weighs 0.5. Colour is weighted by alpha, so the fully
    // transparent green adds nothing while alpha averages to 127.5.
    const QRgb p = resample(img, 1, 1, ResampleFilter::Triangle).pixel(0, 0);
    EXPECT_EQ(qRed(p), 255);
    EXPECT_EQ(qGreen(p), 0);
    EXPECT_EQ(qAlpha(p), 128);  // 127.5 -> 128
}

TEST(Resample, RefusesSizesBeyondTheLimit)
{
    // Both an oversized width and a zero width must raise ImagingError.
    EXPECT_THROW(resample(patternImage(2, 2), 40000, 2, ResampleFilter::Nearest), ImagingError);
    EXPECT_THROW(resample(patternImage(2, 2), 0, 2, ResampleFilter::Nearest), ImagingError);
    EXPECT_STREQ(resampleFilterName(ResampleFilter::Lanczos3), "Lanczos3");
}

// The fast way (bands filtering their own rows, SSE2 lanes) against the plain loops over the whole
// picture, on a photograph-like picture ImageMagick draws, half of it translucent (transparent pixels
// included): every separable filter must give the same bits both ways.
TEST(Resample, FastWayGivesThePlainWaysPixels)
{
    // The fixed seed makes ImageMagick's plasma picture the same on every run.
    QImage photo =
        fromPam(magickOutput({"-seed", "5", "-size", "700x500", "plasma:fractal", "-depth", "8", "pam:-"}));
    ASSERT_EQ(photo.size(), QSize(700, 500));
    for (int y = 0; y < photo.height(); ++y) {
        QRgb *p = reinterpret_cast<QRgb *>(photo.scanLine(y));
        // The right half gets alpha from (5x + 3y) % 256, which includes 0, while its colour is
        // kept.
        for (int x = photo.width() / 2; x < photo.width(); ++x)
            p[x] = (p[x] & 0x00ffffffu) | (uint((x * 5 + y * 3) % 256) << 24);
    }
    const QImage strip = photo.copy(0, 0, 700, 12);
    const struct
    {
        const char *why;
        const QImage *from;
        QSize to;
    } cases[] = {
        {"shrunk by an uneven factor: kernels of differing widths side by side", &photo, {413, 295}},
        {"enlarged", &photo, {1001, 733}},
        {"to three rows: one band, a window of most of the picture", &photo, {700, 3}},
        {"a strip enlarged: the windows of all bands would outgrow the picture", &strip, {700, 500}},
    };
    // Only filters numbered up to Bicubic are compared, and the results must match exactly.
    for (int f = 0; f <= int(ResampleFilter::Bicubic); ++f)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(resampleFilterName(ResampleFilter(f))) + ": " + c.why);
            EXPECT_EQ(firstDifference(
                          resample(*c.from, c.to.width(), c.to.height(), ResampleFilter(f)),
                          detail::resamplePlain(*c.from, c.to.width(), c.to.height(), ResampleFilter(f))),
                      std::string());
        }
}
