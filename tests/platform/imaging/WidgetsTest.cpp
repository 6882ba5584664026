#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/widgets/ColourBoxes.h"
#include "platform/imaging/widgets/FiltersDialog.h"
#include "platform/imaging/widgets/ImageClipboard.h"
#include "platform/imaging/widgets/ImageView.h"
#include "tests/platform/imaging/ImagingFixtures.h"
#include "tests/support/CgroupLimit.h"
#include "tests/support/NewProcess.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ThreadCap.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <unistd.h>

using namespace qzl::imaging;
using qzl::imaging::test::firstDifference;
using qzl::imaging::test::patternImage;
using qzl::imaging::test::fromPam;
using qzl::imaging::test::magickOutput;

namespace {

class ImagingWidgets : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerImagingStrings(); }
};

// A view at 100 % showing a picture larger than nothing: the viewport sized exactly.
struct ViewFixture
{
    PictureDocument doc;
    ImageView view;
    explicit ViewFixture(QSize picture, QSize viewport = QSize(200, 100))
    {
        doc.setImage(patternImage(picture.width(), picture.height()), false);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFrameShape(QFrame::NoFrame);
        view.resize(viewport);
        view.setDocument(&doc);
        view.show();
        QCoreApplication::processEvents();
    }
    QWidget *vp() { return view.viewport(); }
};

}  // namespace

TEST_F(ImagingWidgets, ViewZoomsAndFits)
{
    ViewFixture f(QSize(400, 100), QSize(200, 100));
    f.view.fit();
    EXPECT_DOUBLE_EQ(f.view.zoom(), 50.0);  // 200 / 400
    f.view.fitHeight();
    EXPECT_DOUBLE_EQ(f.view.zoom(), 100.0);
    f.view.setZoom(0);
    f.view.setZoom(-10);
    EXPECT_DOUBLE_EQ(f.view.zoom(), 100.0);  // ignored
    f.view.setAutoFit(true);
    f.view.resize(100, 100);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(f.view.zoom(), 25.0);

    f.view.setAutoFit(false);
    f.view.setZoom(100);
    f.view.setInteraction(ImageView::ZoomClick);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(f.view.zoom(), 200.0);
    QTest::mouseClick(f.vp(), Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseClick(f.vp(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(f.view.zoom(), 50.0);
}

// Typed or clicked, a zoom stays inside the view's range, and at either end the view still paints
// and maps positions: a huge zoom on a large picture, the zoom tool clicked past both ends.
// Once no thread can be had (memory or the thread limit ran out), a large picture still paints: Qt
// scales it in parts on its thread pool and would otherwise wait for ever for the parts whose thread
// could not start. In a process of its own, which a failure freezes.
TEST_F(ImagingWidgets, ALargePicturePaintsWhenNoThreadCanBeHad)
{
    if (!qzl::test::inNewProcess(120000, qzl::test::ThreadCap::removeLeftOf))
        return;
    ViewFixture f(QSize(10, 10), QSize(800, 600));
    QImage picture(3000, 2000, QImage::Format_ARGB32);
    picture.fill(qRgb(40, 90, 160));
    f.doc.setImage(picture, false);
    f.view.fit();
    const qzl::test::ThreadCap cap;
    if (!cap.whyNot().isEmpty())
        GTEST_SKIP() << cap.whyNot().toStdString();
    const QImage shown = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(800, 600));
    EXPECT_EQ(shown.pixel(400, 300), qRgb(40, 90, 160));
    // The window's frame and bars are drawn through the same pool.
    QWidget window;
    window.resize(1200, 900);
    EXPECT_FALSE(window.grab().isNull());
}

// Under a memory cgroup's limit the system does not refuse memory past it but ends the process. A large
// picture shown small, whose reduced copies cannot fit in what the cgroup still allows, is drawn from
// the picture itself, without a copy of all of it. Root's, in a process of its own (which the system
// ends where the view takes the memory) in a memory cgroup of its own that holds only what is taken
// after the picture is made.
TEST_F(ImagingWidgets, ALargePicturePaintsWhereItsReducedCopiesCannotFit)
{
    if (!qzl::test::inNewProcess(120000, [](qint64 pid) {
            qzl::test::CgroupLimit::removeLeftOf("memory", QStringLiteral("memory"), pid);
        }))
        return;
    if (::geteuid() != 0)
        GTEST_SKIP() << "a memory cgroup of its own needs root";
    ViewFixture f(QSize(10, 10), QSize(800, 600));
    QImage picture(4000, 3000, QImage::Format_ARGB32); // 46 MB; its first reduced copy 11 MB
    picture.fill(qRgb(40, 90, 160));
    f.doc.setImage(picture, false);
    const QByteArray limit = QByteArray::number(8 << 20);
    const qzl::test::CgroupLimit cgroup("memory", QStringLiteral("memory"),
                                        {{"memory.limit_in_bytes", "memory.max", limit},
                                         {"memory.memsw.limit_in_bytes", QString(), limit, false},
                                         {QString(), "memory.swap.max", "0", false}});
    if (!cgroup.whyNot().isEmpty())
        GTEST_SKIP() << cgroup.whyNot().toStdString();
    f.view.fit();
    const QImage shown = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(800, 600));
    EXPECT_EQ(shown.pixel(400, 300), qRgb(40, 90, 160));
}

TEST_F(ImagingWidgets, ZoomStaysInsideTheViewsRange)
{
    ViewFixture f(QSize(5000, 4000), QSize(300, 200));
    struct Typed
    {
        double percent, zoom;
    } typed[] = {
        {1e7, ImageView::kMaxZoom},
        {std::numeric_limits<double>::infinity(), ImageView::kMaxZoom},
        {1e-9, ImageView::kMinZoom},
        {250, 250},
    };
    for (const Typed &t : typed) {
        f.view.setZoom(t.percent);
        EXPECT_DOUBLE_EQ(f.view.zoom(), t.zoom) << t.percent;
        EXPECT_FALSE(f.vp()->grab().isNull());
    }

    f.view.setZoom(ImageView::kMaxZoom / 4);
    f.view.horizontalScrollBar()->setValue(f.view.horizontalScrollBar()->maximum());
    f.view.setInteraction(ImageView::ZoomClick);
    for (int i = 0; i < 6; ++i)
        QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_DOUBLE_EQ(f.view.zoom(), ImageView::kMaxZoom);
    // The far corner of the picture maps into the view's coordinates and back.
    const QPoint corner = f.view.toView(QPointF(5000, 4000));
    EXPECT_NEAR(f.view.toPicture(corner).x(), 5000, 1e-3);
    EXPECT_FALSE(f.vp()->grab().isNull());
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(f.vp(), Qt::RightButton, {}, QPoint(150, 100));
    EXPECT_DOUBLE_EQ(f.view.zoom(), ImageView::kMinZoom);
    QTest::mouseMove(f.vp(), QPoint(299, 199));
    EXPECT_FALSE(f.vp()->grab().isNull());
}

// Zoomed far in on a scrolled picture, every viewport pixel shows the picture pixel under it, and the
// chessboard behind a transparent pixel is drawn where it shows.
TEST_F(ImagingWidgets, ZoomedInViewDrawsThePicturePixelsUnderTheViewport)
{
    ViewFixture f(QSize(300, 200));
    f.view.setZoom(1600);
    f.view.horizontalScrollBar()->setValue(1234);
    f.view.verticalScrollBar()->setValue(567);
    QCoreApplication::processEvents();
    const QImage shown = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(200, 100));
    for (const QPoint &at : {QPoint(0, 0), QPoint(5, 90), QPoint(117, 43), QPoint(199, 99)}) {
        const QPointF pic = f.view.toPicture(at);
        EXPECT_EQ(shown.pixel(at), f.doc.image().pixel(int(pic.x()), int(pic.y())) | 0xff000000u)
            << at.x() << "," << at.y();
    }

    QImage clear(300, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    f.doc.setImage(clear, true);
    f.view.setZoom(1600);
    f.view.horizontalScrollBar()->setValue(800);
    f.view.verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QImage board = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(board.pixel(3, 3), qRgb(255, 255, 255));   // square 100 of the top row
    EXPECT_EQ(board.pixel(11, 3), qRgb(204, 204, 204));  // the next one along
}

// Shrunk, the view shows the picture smoothly scaled: every viewport pixel well inside one of the
// picture's uniform blocks has that block's colour, scrolled or centred, at zooms from 100 % down to the
// whole picture in a corner of the view. A zoom step or a scroll scales only the visible part (a few
// times the viewport's pixels), never the whole picture; a repaint with nothing changed scales nothing.
TEST_F(ImagingWidgets, ShrunkViewShowsTheVisiblePartSmoothlyScaled)
{
    constexpr int kBlock = 64;
    auto colour = [](int bx, int by) { return qRgb(bx * 37 % 256, by * 71 % 256, (bx * by * 13 + 50) % 256); };
    QImage blocks(2048, 1024, QImage::Format_ARGB32);
    for (int y = 0; y < blocks.height(); ++y)
        for (int x = 0; x < blocks.width(); ++x)
            blocks.setPixel(x, y, colour(x / kBlock, y / kBlock));
    ViewFixture f(QSize(10, 10));
    f.doc.setImage(blocks, false);
    const qint64 viewportPixels = 200 * 100;

    struct Step
    {
        double zoom;
        int scrollX, scrollY;
    };
    bool first = true;
    for (const Step &step : {Step{10, 0, 0}, Step{12.5, 30, 20}, Step{20, 150, 40}, Step{33, 300, 200},
                             Step{50, 700, 300}, Step{77, 1000, 600}, Step{100, 1500, 900}, Step{8, 0, 0}}) {
        f.view.setZoom(step.zoom);
        f.view.horizontalScrollBar()->setValue(step.scrollX);
        f.view.verticalScrollBar()->setValue(step.scrollY);
        const QImage shown = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), QSize(200, 100));
        // (The last step goes below every level made so far: it makes one more, from a small one.)
        if (!first && step.zoom != 8) {
            EXPECT_LE(f.view.lastScaledPixels(), 5 * viewportPixels) << step.zoom;
        }
        first = false;
        const double s = step.zoom / 100;
        const double margin = 2 / s + 2;  // the filter's reach and a rounding, in picture pixels
        int checked = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QPointF pic = f.view.toPicture(QPoint(x, y)) + QPointF(0.5 / s, 0.5 / s);
                if (pic.x() < 0 || pic.y() < 0 || pic.x() >= blocks.width() || pic.y() >= blocks.height())
                    continue;
                const double inX = std::fmod(pic.x(), kBlock), inY = std::fmod(pic.y(), kBlock);
                if (std::min(inX, kBlock - inX) < margin || std::min(inY, kBlock - inY) < margin)
                    continue;
                const QRgb want = colour(int(pic.x()) / kBlock, int(pic.y()) / kBlock), got = shown.pixel(x, y);
                ASSERT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want))
                              + std::abs(qBlue(got) - qBlue(want)),
                          3)
                    << "zoom " << step.zoom << " at " << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, step.zoom == 8 ? 50 : 1000) << step.zoom;
        // Nothing changed: the repaint reuses what it drew.
        f.vp()->grab();
        EXPECT_EQ(f.view.lastScaledPixels(), 0) << step.zoom;
    }
    // A changed picture is drawn anew.
    f.view.setZoom(25);
    f.vp()->grab();
    f.doc.proc().flip(true);
    const QImage flipped = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPointF under = f.view.toPicture(QPoint(100, 50));
    const QPoint centre(int(under.x()) / kBlock * kBlock + kBlock / 2, int(under.y()) / kBlock * kBlock + kBlock / 2);
    const QRgb want = f.doc.image().pixel(centre);
    const QPoint at = f.view.toView(centre);
    EXPECT_NE(want, blocks.pixel(centre));
    EXPECT_EQ(flipped.pixel(at) | 0xff000000u, want | 0xff000000u);

    // Smooth, not picked: a checkerboard of single black and white pixels shrinks to an even grey.
    QImage fine(800, 400, QImage::Format_ARGB32);
    for (int y = 0; y < fine.height(); ++y)
        for (int x = 0; x < fine.width(); ++x)
            fine.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    f.doc.setImage(fine, false);
    for (double zoom : {50.0, 30.0, 12.5}) {
        f.view.setZoom(zoom);
        const QImage grey = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const QPoint &p : {QPoint(70, 35), QPoint(100, 50), QPoint(130, 65)})
            EXPECT_NEAR(qGreen(grey.pixel(p)), 128, 4) << zoom << " at " << p.x() << "," << p.y();
    }
}

TEST_F(ImagingWidgets, MouseToolsSelectAndMoveLayers)
{
    // The picture fills the viewport at 100 %: view and picture coordinates agree.
    ViewFixture f(QSize(200, 100));
    ASSERT_EQ(f.view.toPicture(QPoint(30, 40)), QPointF(30, 40));

    f.view.setInteraction(ImageView::SelectRect);
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseMove(f.vp(), QPoint(40, 30));
    QTest::mouseMove(f.vp(), QPoint(60, 50));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, QPoint(60, 50));
    EXPECT_EQ(f.doc.selection().boundingRect(), QRect(10, 20, 50, 30));

    // A fixed-size selection only moves.
    f.doc.selection().setResizable(false);
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, QPoint(20, 30));
    QTest::mouseMove(f.vp(), QPoint(25, 32));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, QPoint(25, 32));
    EXPECT_EQ(f.doc.selection().boundingRect(), QRect(15, 22, 50, 30));
    f.doc.selection().setResizable(true);

    f.view.setInteraction(ImageView::SelectPolygon);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(90, 10));
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(10, 90));
    QTest::mouseDClick(f.vp(), Qt::LeftButton, {}, QPoint(10, 90));
    EXPECT_EQ(f.doc.selection().kind(), Selection::Polygon);
    EXPECT_EQ(f.doc.selection().boundingRect(), QRect(10, 10, 81, 81));

    f.view.setInteraction(ImageView::SelectMagicWand);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(f.doc.selection().kind(), Selection::Mask);
    EXPECT_TRUE(f.doc.selection().boundingRect().contains(3, 3));

    const int layer = f.doc.addLayer(patternImage(20, 20), false, QPoint(100, 40));
    f.view.setInteraction(ImageView::MoveLayers);
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, QPoint(105, 45));
    QTest::mouseMove(f.vp(), QPoint(115, 50));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, QPoint(115, 50));
    EXPECT_EQ(f.doc.layer(layer).position, QPoint(110, 45));
    // The bottom-right handle resizes.
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, QPoint(130, 65));
    QTest::mouseMove(f.vp(), QPoint(150, 75));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, QPoint(150, 75));
    EXPECT_EQ(f.doc.layer(layer).displaySize, QSize(40, 30));

    QSignalSpy moved(&f.doc, &PictureDocument::mouseMoved);
    QTest::mouseMove(f.vp(), QPoint(7, 8));
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), 7);
    EXPECT_EQ(moved.last().at(2).value<QColor>(), QColor(f.doc.image().pixel(7, 8)));
}

TEST_F(ImagingWidgets, TextToolTypesIntoANewBox)
{
    ViewFixture f(QSize(200, 100));
    f.doc.textPresets.attributes.colour = QColor(0, 0, 200);
    f.doc.textPresets.attributes.size = 20;
    f.view.setInteraction(ImageView::TextInsert);
    QSignalSpy started(&f.doc, &PictureDocument::textEditStarted);
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(f.vp(), QPoint(120, 60));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, QPoint(120, 60));
    ASSERT_NE(f.doc.textBox(), nullptr);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(f.doc.textBox()->attributesAtCaret().colour, QColor(0, 0, 200));  // the presets
    EXPECT_EQ(f.doc.textBox()->attributesAtCaret().size, 20);
    QTest::keyClicks(f.vp(), QStringLiteral("Ab"));
    QTest::keyClick(f.vp(), Qt::Key_Backspace);
    EXPECT_EQ(f.doc.textBox()->plainText(), QStringLiteral("A"));
    // A click at the box's left edge puts the caret before the text.
    QSignalSpy caret(&f.doc, &PictureDocument::caretMoved);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(11, 15));
    EXPECT_EQ(caret.count(), 1);
    EXPECT_EQ(f.doc.textBox()->caret().position(), 0);
    QTest::keyClicks(f.vp(), QStringLiteral("B"));
    EXPECT_EQ(f.doc.textBox()->plainText(), QStringLiteral("BA"));
    const QImage before = f.doc.image();
    f.view.setInteraction(ImageView::MoveLayers);  // draws the text into the picture
    EXPECT_EQ(f.doc.textBox(), nullptr);
    EXPECT_NE(firstDifference(f.doc.image(), before), std::string());
}

TEST_F(ImagingWidgets, HistogramRulerAndHsvBoxes)
{
    HistogramBox histogram;
    histogram.resize(300, 80);
    RulerBox ruler;
    ruler.resize(300, 20);
    ruler.setLeftMargin(histogram.leftMargin());
    for (int v : {0, 17, 128, 255})
        EXPECT_EQ(ruler.xOf(v), histogram.columnX(v)) << v;
    histogram.setChannels(HistogramBox::Red | HistogramBox::Grey);
    histogram.setHistogram(qzl::imaging::histogram(patternImage(16, 16)));
    EXPECT_FALSE(histogram.grab().isNull());

    QSignalSpy moved(&ruler, &RulerBox::gripMoved);
    ruler.setGripValue(0, 10);
    ruler.setGripValue(1, 240);
    ruler.setScaleVisible(true);
    QTest::mousePress(&ruler, Qt::LeftButton, {}, QPoint(ruler.xOf(240), 5));
    QTest::mouseMove(&ruler, QPoint(ruler.xOf(200), 5));
    QTest::mouseRelease(&ruler, Qt::LeftButton, {}, QPoint(ruler.xOf(200), 5));
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), 1);
    EXPECT_EQ(ruler.gripValue(1), 200);
    EXPECT_EQ(ruler.gripValue(0), 10);

    const struct
    {
        QRgb rgb;
        Hsv hsv;
    } cases[] = {
        {qRgb(255, 0, 0), {0, 99, 99}},    {qRgb(0, 255, 0), {120, 99, 99}},
        {qRgb(128, 128, 128), {0, 0, 50}},  // V = round(99 * 128 / 255) = round(49.69)
        {qRgb(255, 128, 0), {30, 99, 99}}, {qRgb(0, 0, 0), {0, 0, 0}},
    };
    for (const auto &c : cases) {
        const Hsv h = hsvFromRgb(c.rgb);
        EXPECT_EQ(h.h, c.hsv.h);
        EXPECT_EQ(h.s, c.hsv.s);
        EXPECT_EQ(h.v, c.hsv.v);
    }
    EXPECT_EQ(rgbFromHsv({120, 99, 99}), qRgb(0, 255, 0));
    EXPECT_EQ(rgbFromHsv({0, 0, 50}), qRgb(129, 129, 129));  // 50 * 255 / 99 = 128.8
    HsvBox box;
    box.resize(220, 120);
    box.setColour(qRgb(0, 0, 255));
    EXPECT_EQ(box.hsv().h, 240);
    EXPECT_EQ(box.colour(), qRgb(0, 0, 255));
}

TEST_F(ImagingWidgets, FiltersDialogPreviewsAndAppliesOneUndoStep)
{
    PictureDocument doc;
    doc.setImage(patternImage(40, 30), false);
    FiltersDialog dialog(doc);
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_TRUE(dialog.previewLocked());
    EXPECT_EQ(firstDifference(dialog.afterPreview(), dialog.beforePreview()), std::string());

    auto *brightness = dialog.findChild<QSpinBox *>(QStringLiteral("brightness"));
    ASSERT_NE(brightness, nullptr);
    brightness->setValue(40);
    QImage expected = dialog.beforePreview();
    adjustIntensity(expected, 40);
    EXPECT_EQ(firstDifference(dialog.afterPreview(), expected), std::string());

    // Unlocked, the after-preview stays until the lock is set again.
    dialog.findChild<QCheckBox *>(QStringLiteral("lockPreview"))->setChecked(false);
    brightness->setValue(80);
    EXPECT_EQ(firstDifference(dialog.afterPreview(), expected), std::string());

    QImage full = doc.image();
    adjustIntensity(full, 80);
    dialog.accept();
    EXPECT_EQ(firstDifference(doc.image(), full), std::string());
    EXPECT_EQ(doc.undoCount(), 1);
}

TEST_F(ImagingWidgets, ClipboardRoundTripKeepsPixelsAlphaAndDpi)
{
    const QImage img = patternImage(6, 4, true);
    copyPictureToClipboard(img, 300, 200, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ClipboardWatcher::instance().hasBitmap());
    const auto back = pastePictureFromClipboard();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(firstDifference(back->image, img), std::string());
    EXPECT_EQ(back->dpiX, 300);
    EXPECT_EQ(back->dpiY, 200);
    EXPECT_TRUE(back->alphaEnabled);
    // Others get the standard image with its resolution.
    const QImage standard = QGuiApplication::clipboard()->image();
    EXPECT_EQ(standard.dotsPerMeterX(), 11811);

    // Our type alone, damaged: nothing to paste, and no bitmap offered.
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kRawImageMime), encodeRawImage(img, 72, 72, false).left(30));
    QGuiApplication::clipboard()->setMimeData(mime);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ClipboardWatcher::instance().hasBitmap());
    EXPECT_FALSE(pastePictureFromClipboard().has_value());
}

// A JPEG in Adobe RGB, and a grey one whose profile has linear levels (each profile embedded, as
// ImageMagick writes it), is shown converted to sRGB, as ImageMagick converts the same file: at 100 %
// every pixel, enlarged the pixels under the viewport. Shown as if sRGB, their colours and greys are
// tens of levels off.
TEST_F(ImagingWidgets, PictureWithAColourProfileIsShownInSrgb)
{
    using qzl::imaging::test::kAdobeRgbProfile;
    using qzl::imaging::test::kLinearGreyProfile;
    using qzl::imaging::test::kSrgbProfile;
    ASSERT_TRUE(QFile::exists(kAdobeRgbProfile)) << "libgs-common's profiles are missing";
    const QString dir = qzl::test::freshDir(QStringLiteral("profile-view"));
    const struct
    {
        const char *name;
        QStringList tagging; // ImageMagick's arguments that give the picture its profile
    } cases[] = {
        {"adobe.jpg", {"-profile", kSrgbProfile, "-profile", kAdobeRgbProfile}},
        {"grey.jpg", {"-colorspace", "gray", "-profile", kLinearGreyProfile}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        QString error;
        ASSERT_FALSE(magickOutput(QStringList{"-size", "160x80", "gradient:lime-red", "-fill", "blue",
                                              "-draw", "rectangle 60,20 100,60"} +
                                      c.tagging + QStringList{"-quality", "95", path},
                                  &error)
                         .isNull())
            << error.toStdString();
        const QImage reference =
            fromPam(magickOutput({path, "-profile", kSrgbProfile, "-depth", "8", "pam:-"}, &error));
        ASSERT_FALSE(reference.isNull()) << error.toStdString();

        ViewFixture f(QSize(10, 10));
        f.doc.load(path);
        ASSERT_EQ(f.doc.image().size(), QSize(160, 80));
        auto channelGap = [](QRgb p, QRgb q) {
            return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        };
        int rawGap = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 160; ++x)
                rawGap = std::max(rawGap, channelGap(f.doc.image().pixel(x, y), reference.pixel(x, y)));
        EXPECT_GT(rawGap, 20); // what the old view showed

        for (double zoom : {100.0, 400.0}) {
            f.view.setZoom(zoom);
            QCoreApplication::processEvents();
            const QImage shown = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int worst = 0, checked = 0;
            std::string where;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QPointF at = f.view.toPicture(QPoint(x, y));
                    if (at.x() < 0 || at.y() < 0 || at.x() >= 160 || at.y() >= 80)
                        continue;
                    const QRgb want = reference.pixel(int(at.x()), int(at.y())), got = shown.pixel(x, y);
                    ++checked;
                    if (channelGap(got, want) > worst) {
                        worst = channelGap(got, want);
                        where = QStringLiteral("(%1, %2): #%3 vs #%4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(got, 8, 16, QLatin1Char('0'))
                                    .arg(want, 8, 16, QLatin1Char('0'))
                                    .toStdString();
                    }
                }
            EXPECT_GT(checked, zoom == 100 ? 160 * 80 - 1 : 10000) << zoom;
            EXPECT_LE(worst, 3) << "zoom " << zoom << " " << where;
        }
    }
}
