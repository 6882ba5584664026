#include "platform/imaging/Processing.h"
#include "platform/imaging/Resample.h"
#include "platform/imaging/Selection.h"
#include "platform/imaging/detail/Parallel.h"
#include "tests/platform/imaging/ImagingFixtures.h"
#include "tests/support/CgroupLimit.h"
#include "tests/support/NewProcess.h"

#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <new>
#include <vector>

using namespace qzl::imaging;
using qzl::imaging::test::firstDifference;
using qzl::imaging::test::patternImage;

namespace {

QImage onePixel(QRgb c)
{
    QImage img(1, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, c);
    return img;
}

}  // namespace

// Point operations on single pixels; each row says why its value is right.
TEST(Processing, PointOperationsFollowTheirDefinitions)
{
    using Op = std::function<void(QImage &)>;
    struct Case
    {
        const char *why;
        Op op;
        QRgb in, out;
    };
    const Case cases[] = {
        {"contrast +50: (129-128)*1.5+128 = 129.5 rounds to even 130; (127-128)*1.5+128 = 126.5 -> 126",
         [](QImage &i) { adjustContrast(i, 50); }, qRgba(129, 127, 0, 77), qRgba(130, 126, 0, 77)},
        {"contrast -100 flattens to 128", [](QImage &i) { adjustContrast(i, -100); }, qRgb(0, 77, 255),
         qRgb(128, 128, 128)},
        {"contrast -200 uses max(0, 100 + V) = 0", [](QImage &i) { adjustContrast(i, -200); }, qRgb(3, 4, 5),
         qRgb(128, 128, 128)},
        {"intensity +100 clamps at 255", [](QImage &i) { adjustIntensity(i, 100); }, qRgb(200, 10, 155),
         qRgb(255, 110, 255)},
        {"intensity -20 clamps at 0", [](QImage &i) { adjustIntensity(i, -20); }, qRgb(10, 20, 30),
         qRgb(0, 0, 10)},
        {"grey: red 255 -> round(76.245) = 76", [](QImage &i) { convertToGrey(i); }, qRgba(255, 0, 0, 9),
         qRgba(76, 76, 76, 9)},
        {"threshold 50..200: at low -> 0, between stays, at high -> 255",
         [](QImage &i) { threshold(i, qRgb(50, 50, 50), qRgb(200, 200, 200)); }, qRgb(50, 51, 200),
         qRgb(0, 51, 255)},
        {"equalize 16..235: ends map to 0 and 255, 126 -> 110 * 255 / 219 = 128.08 -> 128",
         [](QImage &i) { equalize(i, qRgb(16, 16, 16), qRgb(235, 235, 235)); }, qRgb(16, 235, 126),
         qRgb(0, 255, 128)},
        {"equalize 0..255 is the identity",
         [](QImage &i) { equalize(i, qRgb(0, 0, 0), qRgb(255, 255, 255)); }, qRgb(1, 128, 254),
         qRgb(1, 128, 254)},
        {"equalize with high = low: at or below -> 0, above -> 255",
         [](QImage &i) { equalize(i, qRgb(100, 100, 100), qRgb(100, 100, 100)); }, qRgb(100, 101, 0),
         qRgb(0, 255, 0)},
        {"gamma 2: 255 * (64/255)^0.5 = 127.75 -> 128, on red and blue only",
         [](QImage &i) { applyGamma(i, 2.0, ChannelRed | ChannelBlue); }, qRgb(64, 64, 64),
         qRgb(128, 64, 128)},
        {"alpha in range: all three inside -> alpha 0",
         [](QImage &i) { alphaInRange(i, qRgb(10, 10, 10), qRgb(20, 20, 20)); }, qRgb(10, 20, 15),
         qRgba(10, 20, 15, 0)},
        {"alpha in range: one channel outside -> unchanged",
         [](QImage &i) { alphaInRange(i, qRgb(10, 10, 10), qRgb(20, 20, 20)); }, qRgb(10, 21, 15),
         qRgb(10, 21, 15)},
        {"remove alpha over black: 200 * 128 / 255 = 100.39 -> 100; over white bg adds 255 * 127 / 255",
         [](QImage &i) { removeAlpha(i, QColor(0, 0, 255)); }, qRgba(200, 0, 0, 128), qRgb(100, 0, 127)},
        {"fill alpha", [](QImage &i) { fillAlpha(i, 33); }, qRgb(1, 2, 3), qRgba(1, 2, 3, 33)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QImage img = onePixel(c.in);
        c.op(img);
        EXPECT_EQ(img.pixel(0, 0), c.out) << std::hex << img.pixel(0, 0);
    }
}

TEST(Processing, WhiteBalanceScalesByTheBrightestPercent)
{
    // 99 grey pixels (luma 100) and one (200, 100, 50) of luma 124: 1 % of 100 is that one pixel.
    QImage img(10, 10, QImage::Format_ARGB32);
    img.fill(qRgb(100, 100, 100));
    img.setPixel(9, 9, qRgb(200, 100, 50));
    whiteBalance(img);
    // R: 100 * 255 / 200 = 127.5 -> 128 (half to even); G: 255; B: 510 -> 255.
    EXPECT_EQ(img.pixel(0, 0), qRgb(128, 255, 255));
    EXPECT_EQ(img.pixel(9, 9), qRgb(255, 255, 255));

    // A channel whose white mean is 0 stays as it was.
    QImage cyan(2, 1, QImage::Format_ARGB32);
    cyan.setPixel(0, 0, qRgb(0, 200, 200));
    cyan.setPixel(1, 0, qRgb(7, 100, 100));
    whiteBalance(cyan);
    EXPECT_EQ(cyan.pixel(1, 0), qRgb(7, 128, 128));

    // Balanced in two halves, a part cut out through the tables is the part of the balanced whole.
    const QImage photo = patternImage(301, 257);
    QImage whole = photo;
    whiteBalance(whole);
    ChannelLuts luts;
    ASSERT_TRUE(whiteBalanceLuts(photo, luts));
    const QRect part(17, 33, 250, 190);
    EXPECT_EQ(firstDifference(copyThroughLuts(photo, part, luts), whole.copy(part)), std::string());
    EXPECT_NE(firstDifference(whole, photo), std::string());
}

TEST(Processing, ColourOperationsStayInsideTheSelectionAndKeepAlpha)
{
    QImage img = patternImage(6, 5, true);
    const QImage before = img;
    Selection sel;
    sel.selectEllipse(QRect(1, 1, 4, 3));
    const QImage mask = sel.mask(img.size());
    adjustIntensity(img, 40, &mask);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const QRgb a = before.pixel(x, y), b = img.pixel(x, y);
            EXPECT_EQ(qAlpha(a), qAlpha(b));
            if (!mask.constScanLine(y)[x])
                EXPECT_EQ(a, b) << x << "," << y;
            else
                EXPECT_EQ(qRed(b), std::min(255, qRed(a) + 40));
        }
}

TEST(Processing, HistogramCountsChannelsAndLuma)
{
    QImage img(3, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(255, 0, 7));
    img.setPixel(2, 0, qRgb(0, 0, 0));
    const Histogram h = histogram(img);
    EXPECT_EQ(h.red[255], 2u);
    EXPECT_EQ(h.blue[7], 1u);
    EXPECT_EQ(h.grey[76], 1u);  // round(76.245)
    EXPECT_EQ(h.grey[77], 1u);  // round(76.245 + 0.798)
    EXPECT_EQ(h.grey[0], 1u);
}

TEST(Processing, ExactMovesAndRotationByAngle)
{
    const QImage src = patternImage(4, 2);
    const QImage ccw = rotated90(src, true);
    ASSERT_EQ(ccw.size(), QSize(2, 4));
    EXPECT_EQ(ccw.pixel(0, 0), src.pixel(3, 0));  // counter-clockwise: the top right comes to the top left
    EXPECT_EQ(ccw.pixel(1, 3), src.pixel(0, 1));
    EXPECT_EQ(firstDifference(rotated90(ccw, false), src), std::string());
    EXPECT_EQ(flipped(src, true).pixel(0, 0), src.pixel(3, 0));
    EXPECT_EQ(flipped(src, false).pixel(0, 0), src.pixel(0, 1));
    // A turn of +90 degrees by angle lands on pixel centres: the same as the exact move.
    EXPECT_EQ(firstDifference(rotatedBy(src, 90, Qt::white), ccw), std::string());

    QImage grey(100, 50, QImage::Format_ARGB32);
    grey.fill(qRgb(10, 20, 30));
    const QImage turned = rotatedBy(grey, 30, QColor(200, 0, 0));
    // 100 cos 30 + 50 sin 30 = 111.6 -> 112; 100 sin 30 + 50 cos 30 = 93.3 -> 94.
    EXPECT_EQ(turned.size(), QSize(112, 94));
    EXPECT_EQ(turned.pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(turned.pixel(56, 47), qRgb(10, 20, 30));
}

namespace {

// The turns computed pixel by pixel the plain way, as the operations were first written: the faster
// ones must give exactly these pixels.
QImage plainRotated90(const QImage &src, bool counterClockwise)
{
    const int w = src.width(), h = src.height();
    QImage out(h, w, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.setPixel(counterClockwise ? y : h - 1 - y, counterClockwise ? w - 1 - x : x, src.pixel(x, y));
    return out;
}

QImage plainRotatedBy(const QImage &src, double degrees, QColor background)
{
    const int w = src.width(), h = src.height();
    const double t = degrees * M_PI / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    const int nw = std::max(1, int(std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-6)));
    const int nh = std::max(1, int(std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-6)));
    QImage out(nw, nh, QImage::Format_ARGB32);
    const QRgb bg = background.rgb() | 0xff000000u;
    auto at = [&](int x, int y, double *px) {
        const QRgb p = (x < 0 || y < 0 || x >= w || y >= h) ? bg : src.pixel(x, y);
        const double a = qAlpha(p);
        px[0] = qRed(p) * a / 255;
        px[1] = qGreen(p) * a / 255;
        px[2] = qBlue(p) * a / 255;
        px[3] = a;
    };
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            const double u = x + 0.5 - nw / 2.0, v = y + 0.5 - nh / 2.0;
            const double sx = u * c - v * s + w / 2.0 - 0.5, sy = u * s + v * c + h / 2.0 - 0.5;
            if (sx < -1 || sy < -1 || sx > w || sy > h) {
                out.setPixel(x, y, bg);
                continue;
            }
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            double p00[4], p10[4], p01[4], p11[4], r[4];
            at(x0, y0, p00);
            at(x0 + 1, y0, p10);
            at(x0, y0 + 1, p01);
            at(x0 + 1, y0 + 1, p11);
            for (int k = 0; k < 4; ++k)
                r[k] = (p00[k] * (1 - fx) + p10[k] * fx) * (1 - fy) + (p01[k] * (1 - fx) + p11[k] * fx) * fy;
            const int a = clampByte(r[3]);
            out.setPixel(x, y, a == 0 ? 0u
                                      : qRgba(clampByte(r[0] * 255 / r[3]), clampByte(r[1] * 255 / r[3]),
                                              clampByte(r[2] * 255 / r[3]), a));
        }
    return out;
}

}  // namespace

// Rotation in tiles and bands over the cores gives exactly the pixels of the plain formulas, on a
// picture wide and tall enough for several bands and tiles (odd sides), opaque and translucent.
TEST(Processing, RotationsGiveThePixelsOfThePlainFormulas)
{
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        const QImage src = patternImage(613, 389, alpha);
        for (const bool ccw : {true, false})
            EXPECT_EQ(firstDifference(rotated90(src, ccw), plainRotated90(src, ccw)), std::string()) << ccw;
        for (const double degrees : {30.0, -45.0, 17.3, 90.0, 180.0, 271.5})
            EXPECT_EQ(firstDifference(rotatedBy(src, degrees, QColor(20, 200, 90)),
                                      plainRotatedBy(src, degrees, QColor(20, 200, 90))),
                      std::string())
                << degrees;
    }
}

// A picture of our own is changed in place; one shared with someone else (an undo step) goes into new
// pixels and the other holder's stays as it was. Both ways give the same result, over row bands large
// enough to run in parallel, with an odd number of rows and columns.
TEST(Processing, FlipAndPointOperationsAlikeInPlaceAndOnASharedPicture)
{
    const QImage original = patternImage(301, 257, true);
    for (bool horizontal : {true, false}) {
        const QImage want = original.mirrored(horizontal, !horizontal);
        QImage own = original.copy();
        flip(own, horizontal);
        EXPECT_EQ(firstDifference(own, want), std::string()) << horizontal;
        QImage shared = original;
        flip(shared, horizontal);
        EXPECT_EQ(firstDifference(shared, want), std::string()) << horizontal;
        EXPECT_EQ(firstDifference(original, patternImage(301, 257, true)), std::string());
        EXPECT_EQ(firstDifference(flipped(original, horizontal), want), std::string());
    }

    Selection sel;
    sel.selectEllipse(QRect(20, 10, 250, 200));
    const QImage mask = sel.mask(original.size());
    QImage own = original.copy();
    adjustIntensity(own, 40, &mask);
    QImage shared = original;
    adjustIntensity(shared, 40, &mask);
    EXPECT_EQ(firstDifference(shared, own), std::string());
    EXPECT_EQ(firstDifference(original, patternImage(301, 257, true)), std::string());
    EXPECT_EQ(own.pixel(0, 0), original.pixel(0, 0));  // outside the selection
    EXPECT_NE(own.pixel(150, 110), original.pixel(150, 110));
}

TEST(Processing, SoftShadowGrowsTheCanvasUnderThePicture)
{
    // Radius 0: the alpha moved by (2, 1) at half intensity: 127.5 -> 128.
    QPoint origin;
    const QImage s = softShadow(onePixel(qRgb(9, 9, 9)), false, 0, 2, 1, 50, Qt::black, &origin);
    ASSERT_EQ(s.size(), QSize(3, 2));
    EXPECT_EQ(origin, QPoint(0, 0));
    EXPECT_EQ(s.pixel(0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(s.pixel(2, 1), qRgba(0, 0, 0, 128));
    EXPECT_EQ(qAlpha(s.pixel(1, 0)), 0);

    // Moved up-left: the picture's corner moves right and down in the grown canvas.
    softShadow(onePixel(qRgb(9, 9, 9)), false, 0, -2, -1, 100, Qt::black, &origin);
    EXPECT_EQ(origin, QPoint(2, 1));

    // With a radius the blur keeps the shadow's mass: a 6 x 6 opaque block, radius 3.
    QImage block(6, 6, QImage::Format_ARGB32);
    block.fill(qRgb(255, 255, 255));
    const QImage b = softShadow(block, true, 3, 20, 0, 100, Qt::blue, &origin);
    EXPECT_EQ(b.size(), QSize(6 + 20 + 3, 6 + 6));
    double mass = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 13; x < b.width(); ++x)
            mass += qAlpha(b.pixel(x, y));
    EXPECT_NEAR(mass, 36 * 255, 36 * 255 * 0.01);
    EXPECT_EQ(qBlue(b.pixel(23, 3)), 255);

    // A canvas beyond the size limit is refused before the blur planes are allocated (a radius
    // of 2^30 would ask for exabytes), also when only the offset makes it too large.
    EXPECT_THROW(softShadow(onePixel(qRgb(9, 9, 9)), false, 1 << 30, 0, 0, 100, Qt::black), ImagingError);
    EXPECT_THROW(softShadow(onePixel(qRgb(9, 9, 9)), false, 1, 2000000000, 0, 100, Qt::black), ImagingError);
}

TEST(Processing, MagicWandFillsFourConnectedWithinTolerance)
{
    // 5 x 3: a diagonal neighbour must stay out; a pixel exactly at the tolerance is in.
    QImage img(5, 3, QImage::Format_ARGB32);
    img.fill(qRgb(0, 0, 0));
    img.setPixel(0, 0, qRgb(100, 100, 100));
    img.setPixel(1, 0, qRgb(110, 90, 100));   // each channel within 10
    img.setPixel(2, 0, qRgb(111, 100, 100));  // 11 off
    img.setPixel(2, 1, qRgb(100, 100, 100));  // touches (1, 0) only diagonally? no: below (2, 0)
    img.setPixel(1, 1, qRgb(0, 0, 0));
    img.setPixel(0, 1, qRgb(0, 0, 0));
    img.setPixel(3, 2, qRgb(100, 100, 100));  // diagonal of (2, 1)
    const QImage m = magicWandMask(img, QPoint(0, 0), 10);
    EXPECT_TRUE(m.constScanLine(0)[0] && m.constScanLine(0)[1]);
    EXPECT_FALSE(m.constScanLine(0)[2]);
    EXPECT_FALSE(m.constScanLine(1)[2]);
    EXPECT_FALSE(m.constScanLine(2)[3]);
    Selection sel;
    sel.selectMask(m);
    EXPECT_EQ(sel.boundingRect(), QRect(0, 0, 2, 1));
}

TEST(Processing, AreasCanvasAndClearing)
{
    QImage img = patternImage(5, 4, true);
    const QImage area = copyArea(img, QRect(1, 1, 2, 2));
    EXPECT_EQ(area.pixel(0, 0), img.pixel(1, 1));
    pasteArea(img, area, QPoint(3, 2));  // clipped at the right edge
    EXPECT_EQ(img.pixel(3, 2), area.pixel(0, 0));
    EXPECT_EQ(img.pixel(4, 3), area.pixel(1, 1));

    const QImage bigger = resizedCanvas(img, 7, 5, QColor(1, 2, 3));
    EXPECT_EQ(bigger.pixel(0, 0), img.pixel(0, 0));
    EXPECT_EQ(bigger.pixel(6, 4), qRgb(1, 2, 3));

    Selection sel;
    sel.selectRect(0, 0, 2, 1);
    const QImage mask = sel.mask(img.size());
    clearPixels(img, QColor(9, 8, 7), &mask);
    EXPECT_EQ(img.pixel(1, 0), qRgb(9, 8, 7));  // alpha 255
    EXPECT_NE(img.pixel(2, 0), qRgb(9, 8, 7));
}

// The area is copied by bands into reused memory: the same pixels, size and resolution as a copy of
// the clipped rectangle, on a picture large enough for several bands and pooled memory.
TEST(Processing, CopyAreaIsTheClippedRectanglesCopy)
{
    QImage img = patternImage(600, 500, true);
    img.setDotsPerMeterX(11811);
    img.setDotsPerMeterY(5906);
    const struct
    {
        const char *why;
        QRect rect;
    } cases[] = {
        {"inside", QRect(40, 30, 500, 400)},
        {"over the right and bottom edges", QRect(350, 260, 400, 300)},
        {"over the left and top edges", QRect(-20, -10, 300, 200)},
        {"the whole picture", QRect(0, 0, 600, 500)},
        {"one pixel", QRect(599, 499, 1, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const QImage area = copyArea(img, c.rect);
        const QImage expected = img.copy(c.rect.intersected(img.rect()));
        ASSERT_EQ(area.size(), expected.size());
        EXPECT_EQ(firstDifference(area, expected), std::string());
        EXPECT_EQ(area.dotsPerMeterX(), 11811);
        EXPECT_EQ(area.dotsPerMeterY(), 5906);
    }
}

TEST(Processing, SelectionShapes)
{
    Selection s;
    s.selectRect(0, 0, 4, 3);  // exclusive ends: select-all of a 4 x 3 picture
    EXPECT_EQ(s.boundingRect(), QRect(0, 0, 4, 3));
    EXPECT_EQ(s.mask(QSize(4, 3)).pixelColor(3, 2), QColor(255, 255, 255));
    s.invert(QSize(6, 3));
    EXPECT_EQ(s.kind(), Selection::Mask);
    EXPECT_EQ(s.boundingRect(), QRect(4, 0, 2, 3));
    s.selectPolygon(QPolygon({QPoint(0, 0), QPoint(10, 0), QPoint(0, 10)}), true);
    EXPECT_EQ(s.kind(), Selection::Lasso);
    const QImage m = s.mask(QSize(10, 10));
    EXPECT_TRUE(m.constScanLine(1)[1]);
    EXPECT_FALSE(m.constScanLine(8)[8]);
    s.deselect();
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(s.mask(QSize(3, 3)).isNull());
}

// A part that throws (a failed allocation inside a row loop) reaches the caller as an exception once
// every part has ended, instead of ending the program from a worker thread.
TEST(Processing, ParallelRowsRethrowsAPartsFailureAfterAllParts)
{
    std::atomic<int> rows{0};
    EXPECT_THROW(qzl::imaging::detail::parallelRows(64 * 8, [&](int b, int e) {
        if (e == 64 * 8)  // the last part: a worker thread wherever there is more than one core
            throw std::bad_alloc();
        rows += e - b;
    }),
                 std::bad_alloc);
    EXPECT_LT(rows.load(), 64 * 8);
}

namespace {

// The operations that make a new picture of about 24 MB from a 3000 x 2000 one.
struct NewPictureOperation
{
    const char *name;
    std::function<QImage(const QImage &)> op;
};

std::vector<NewPictureOperation> newPictureOperations()
{
    return {
        {"rotated90", [](const QImage &i) { return rotated90(i, false); }},
        {"rotated90 counter-clockwise", [](const QImage &i) { return rotated90(i, true); }},
        {"rotatedBy", [](const QImage &i) { return rotatedBy(i, 30, Qt::white); }},
        {"ProjectBW", [](const QImage &i) { return resample(i, 2000, 3000, ResampleFilter::ProjectBW); }},
        {"ProjectWB", [](const QImage &i) { return resample(i, 3100, 2100, ResampleFilter::ProjectWB); }},
        {"Lanczos3", [](const QImage &i) { return resample(i, 3100, 2100, ResampleFilter::Lanczos3); }},
        // A shared picture is changed into new scan lines.
        {"flipped", [](const QImage &i) { return flipped(i, true); }},
        {"removeAlpha",
         [](const QImage &i) {
             QImage shared = i;
             removeAlpha(shared, Qt::white);
             return shared;
         }},
    };
}

} // namespace

// With the address space held to 16 MiB above what the process uses, a 24 MB result cannot be allocated:
// each operation that makes a new picture says so in words (an ImagingError for want of memory) instead
// of writing into a picture that was never made.
TEST(ProcessingDeathTest, OperationsShortOfMemoryRaiseAnErrorInWords)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<NewPictureOperation> cases = newPictureOperations();
    QImage picture(3000, 2000, QImage::Format_ARGB32);
    picture.fill(0xff336699u);
    // Under AddressSanitizer an allocation that fails ends the process, unless its allocator may answer
    // null as malloc does. Each death test's child is this program started again, in this environment.
    const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") + "allocator_may_return_null=1");
    const auto restoreOptions = qScopeGuard([&asanOptions] {
        if (asanOptions.isNull())
            qunsetenv("ASAN_OPTIONS");
        else
            qputenv("ASAN_OPTIONS", asanOptions);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto runShortOfMemory = [&] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            statm.open(QIODevice::ReadOnly);
            const rlim_t used = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * 4096;
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = used + (16u << 20);
            setrlimit(RLIMIT_AS, &limit);
            try {
                c.op(picture);
                _exit(3);
            } catch (const ImagingError &e) {
                fprintf(stderr, "%s\n", qPrintable(e.message()));
                _exit(e.reason() == ImagingError::OutOfMemory ? 0 : 1);
            }
        };
        EXPECT_EXIT(runShortOfMemory(), ::testing::ExitedWithCode(0), "not enough memory");
    }
}

// Under a memory cgroup's limit the system does not refuse memory past it but ends the process: each
// operation that makes a new picture asks for its memory only once it fits, and otherwise says so in
// words. Root's, in a process of its own (which the system ends where an operation takes the memory) in
// a memory cgroup of its own that allows 16 MiB more than the process held when it moved in.
TEST(Processing, OperationsThatCannotFitUnderAMemoryCgroupRaiseAnErrorInWords)
{
    if (!qzl::test::inNewProcess(120000, [](qint64 pid) {
            qzl::test::CgroupLimit::removeLeftOf("memory", QStringLiteral("memory"), pid);
        }))
        return;
    if (::geteuid() != 0)
        GTEST_SKIP() << "a memory cgroup of its own needs root";
    QImage picture(3000, 2000, QImage::Format_ARGB32);
    picture.fill(0xff336699u);
    const QByteArray limit = QByteArray::number(16 << 20);
    const qzl::test::CgroupLimit cgroup("memory", QStringLiteral("memory"),
                                        {{"memory.limit_in_bytes", "memory.max", limit},
                                         {"memory.memsw.limit_in_bytes", QString(), limit, false},
                                         {QString(), "memory.swap.max", "0", false}});
    if (!cgroup.whyNot().isEmpty())
        GTEST_SKIP() << cgroup.whyNot().toStdString();
    for (const NewPictureOperation &c : newPictureOperations()) {
        SCOPED_TRACE(c.name);
        try {
            c.op(picture);
            ADD_FAILURE() << "made";
        } catch (const ImagingError &e) {
            EXPECT_EQ(e.reason(), ImagingError::OutOfMemory) << qPrintable(e.detail());
        }
    }
}
