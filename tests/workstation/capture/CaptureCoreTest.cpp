// The capture side's rules: live-view drawing, calibration rows, the resolution dialog's arithmetic,
// mask selections, download names and the camera page's parameter records.
#include "workstation/CaptureCore.h"
#include "base/ResStr.h"
#include "tests/support/TestEnv.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/WorkstationStrings.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

using namespace capture;

namespace {

QImage numberedSquare()
{
    // Every pixel distinct, so a wrong source pixel shows.
    QImage image(320, 320, QImage::Format_RGB888);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x)
            image.setPixelColor(x, y, QColor(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 128 + 1));
    return image;
}

QList<ViewRow> defaultRowsAscending(bool rotated)
{
    QList<CalibrationRow> rows = DefaultCalibrationRows(true);
    std::reverse(rows.begin(), rows.end()); // the dataset reads them smallest view first
    QList<ViewRow> views;
    for (const CalibrationRow &r : rows)
        views.append(rotated ? ViewRow{r.ViewHeightMm, r.ViewWidthMm}
                             : ViewRow{r.ViewWidthMm, r.ViewHeightMm});
    return views;
}

} // namespace

TEST(CaptureLiveView, ScaleBarFollowsTheZoomCurve)
{
    // The table of positions and bar lengths the panel shows; 117 is near the curve's minimum.
    const int z[] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 117, 130};
    // Each zoom position is checked exactly; the expected lengths climb to 138 at 117 and fall to
    // 123 at 130.
    const int pixels[] = {13, 15, 18, 21, 26, 32, 41, 53, 69, 90, 114, 133, 138, 123};
    for (size_t i = 0; i < std::size(z); ++i)
        EXPECT_EQ(ScaleBarPixels(z[i]), pixels[i]) << "zoom " << z[i];
}

TEST(CaptureLiveView, RotationTurnsClockwiseAndFillsOutsideWithBlue)
{
    const QImage source = numberedSquare();
    // Turning about (160, 160), the centre of the 320-pixel square, maps the square onto itself,
    // so a quarter turn takes nothing from outside.
    const QImage quarter = RotateBitmap(source, 90, QPoint(160, 160));
    ASSERT_EQ(quarter.size(), source.size());
    // A quarter turn clockwise: destination (x, y) takes source (y, 319 - x), nothing from outside.
    for (int y = 0; y < 320; y += 7)
        for (int x = 0; x < 320; x += 5)
            ASSERT_EQ(quarter.pixelColor(x, y), source.pixelColor(y, 319 - x)) << x << "," << y;

    const QImage eighth = RotateBitmap(source, 45, QPoint(160, 160));
    // At 45 degrees the corners come from points outside the square, so they show the blue fill,
    // while the centre keeps a source pixel.
    for (QPoint corner : {QPoint(0, 0), QPoint(319, 0), QPoint(0, 319), QPoint(319, 319)})
        EXPECT_EQ(eighth.pixelColor(corner), QColor(0, 0, 255));
    EXPECT_NE(eighth.pixelColor(160, 160), QColor(0, 0, 255));

    // A zero turn must give back an image equal to the source.
    EXPECT_EQ(RotateBitmap(source, 0, QPoint(160, 160)), source);
}

TEST(CaptureLiveView, FrameFillsTheLandscapeBandAndFrameAndBarAreDrawn)
{
    QImage frame(32, 24, QImage::Format_RGB888);
    frame.fill(Qt::red);
    QImage view = ViewfinderBackground();
    const QColor background = view.pixelColor(0, 0);
    // The 32 x 24 frame scaled to the 320-pixel width is 240 rows high; the test expects those
    // rows at 40 to 279, with the rows above and below left as background.
    CopyFrameInto(frame, view, true);
    EXPECT_EQ(view.pixelColor(0, 39), background);
    EXPECT_EQ(view.pixelColor(0, 40), QColor(Qt::red));
    EXPECT_EQ(view.pixelColor(319, 279), QColor(Qt::red));
    EXPECT_EQ(view.pixelColor(0, 280), background);

    DrawCentreFrame(view);
    EXPECT_EQ(view.pixelColor(127, 138), QColor(128, 128, 128));
    EXPECT_EQ(view.pixelColor(192, 181), QColor(128, 128, 128));
    // The grey outline is expected at (127, 138) and at (192, 181), and the pixel one step past
    // both still shows the red frame.
    EXPECT_EQ(view.pixelColor(193, 182), QColor(Qt::red)); // right and bottom lie outside

    QImage plain = ViewfinderBackground(), bar = ViewfinderBackground();
    DrawScaleBar(bar, 50);
    // The bar's black ends lie a = 32 pixels apart on row 9, white core on row 10.
    int black = 0;
    for (int x = 0; x < 320; ++x)
        black += bar.pixelColor(x, 9) == QColor(Qt::black);
    // 32 is ScaleBarPixels(50) from the table above, so row 9 must hold at least that many black
    // pixels.
    EXPECT_GE(black, 32);
    EXPECT_NE(bar, plain);
}

TEST(CaptureCalibration, RotatedViewBoundaries)
{
    const struct
    {
        int r;
        bool rotated;
    } cases[] = {{0, false},   {45, false}, {46, true},  {90, true},   {135, true}, {136, false},
                 {225, false}, {226, true}, {315, true}, {316, false}, {-90, false},
                 // whole turns more count as the remainder
                 {450, true},  {360, false}, {405, false}, {406, true}, {720 + 270, true}};
    for (const auto &c : cases)
        EXPECT_EQ(IsViewRotated(c.r), c.rotated) << c.r;
    for (const auto &[degrees, effective] : {std::pair{0, 0}, {-90, 0}, {90, 90}, {360, 0}, {450, 90},
                                             {359, 359}, {1080 + 1, 1}})
        EXPECT_EQ(EffectiveRotation(degrees), effective) << degrees;
}

TEST(CaptureCalibration, DpiAndDefaultRows)
{
    // 3344 pixels across 100 mm is 3344 × 25.4 / 100 ≈ 849.4 per inch, giving 849. A zero on
    // either side gives 0.
    EXPECT_EQ(CameraDpi(3344, 100), 849);
    EXPECT_EQ(CameraDpi(3344, 0), 0);
    EXPECT_EQ(CameraDpi(0, 100), 0);
    const QList<CalibrationRow> zoom = DefaultCalibrationRows(true);
    // The zoom table runs from the largest view (280 wide) to the smallest (24 high), all at zoom
    // position 0. The focal table's 30 rows carry zoom positions from 55 down to 18.
    ASSERT_EQ(zoom.size(), 12);
    EXPECT_EQ(zoom.first().ViewWidthMm, 280);
    EXPECT_EQ(zoom.last().ViewHeightMm, 24);
    for (const CalibrationRow &r : zoom)
        EXPECT_EQ(r.ZoomPos, 0);
    const QList<CalibrationRow> focal = DefaultCalibrationRows(false);
    ASSERT_EQ(focal.size(), 30);
    EXPECT_EQ(focal.first().ZoomPos, 55);
    EXPECT_EQ(focal.last().ZoomPos, 18);
    EXPECT_EQ(focal.last().ViewWidthMm, 410);
}

TEST(CaptureCalibration, RowChosenForAMask)
{
    const struct
    {
        const char *why;
        int w, h;
        bool rotated;
        int width; // the chosen row's (unrotated) view width
        bool matched, byWidth;
    } cases[] = {
        // 90/50 = 1.8 >= 4/3: the first view at least 90 wide
        {"wide mask", 90, 50, false, 100, true, true},
        // rotated: aspect 0.75, widths compared with the rows' heights: 90 <= 120 (the 120 x 90 row)
        {"wide mask, rotated", 90, 50, true, 120, true, true},
        // 30/60 = 0.5 < 4/3: the first view at least 60 high (80 x 60)
        {"tall mask", 30, 60, false, 80, true, false},
        // larger than every view: the last (largest) row
        {"too large", 500, 400, false, 280, false, false},
    };
    // The same reversal as in defaultRowsAscending, so choice.Index indexes this list and reads
    // back the unrotated width whether or not the case is rotated.
    const QList<CalibrationRow> rows = [] {
        QList<CalibrationRow> r = DefaultCalibrationRows(true);
        std::reverse(r.begin(), r.end());
        return r;
    }();
    for (const auto &c : cases) {
        const RowChoice choice = ChooseRowForMask(defaultRowsAscending(c.rotated), c.w, c.h, c.rotated);
        ASSERT_GE(choice.Index, 0) << c.why;
        EXPECT_EQ(rows[choice.Index].ViewWidthMm, c.width) << c.why;
        EXPECT_EQ(choice.Matched, c.matched) << c.why;
        if (c.matched)
            EXPECT_EQ(choice.ByWidth, c.byWidth) << c.why;
    }
    // An empty row list yields index -1 instead of a row.
    EXPECT_EQ(ChooseRowForMask({}, 10, 10, false).Index, -1);
    // The mask's aspect divides by its height, so a zero height must throw rather than pick a row.
    EXPECT_THROW(ChooseRowForMask(defaultRowsAscending(false), 10, 0, false), std::exception);
}

TEST(CaptureCalibration, RowChosenForAFocalLength)
{
    // The default no-zoom rows in the dataset's order (smallest view, so longest focal, first).
    QList<CalibrationRow> rows = DefaultCalibrationRows(false);
    QList<qint32> zooms;
    for (const CalibrationRow &r : rows)
        zooms.append(r.ZoomPos);
    const struct
    {
        double focal;
        int chosen;
    } cases[] = {{29, 30}, {60, 55}, {10, 18}, {30, 30}, {55, 55}};
    for (const auto &c : cases) {
        // Only the zoom positions are passed, so the view sizes play no part in this choice.
        const RowChoice choice = ChooseRowForFocal(zooms, c.focal);
        ASSERT_GE(choice.Index, 0);
        EXPECT_EQ(zooms[choice.Index], c.chosen) << c.focal;
    }
}

TEST(CaptureCalibration, ResolutionDialogArithmetic)
{
    const struct
    {
        const char *text;
        int width, height;
    } cases[] = {{"1.0", 1182, 887},  {"1.2", 1295, 971},   {"2.0", 1672, 1254},  {"3.0", 2048, 1536},
                 {"4.0", 2365, 1774}, {"5.0", 2644, 1983},  {"6.0", 2896, 2172},  {"7.0", 3128, 2346},
                 {"8.0", 3344, 2508}, {"10.0", 3739, 2804}, {"12.0", 4096, 3072}, {"15.0", 4579, 3435}};
    for (const auto &c : cases) {
        const std::optional<double> m = ParseMegaPixels(QLatin1String(c.text));
        ASSERT_TRUE(m) << c.text;
        const ShotSizeType size = ShotSize(*m);
        EXPECT_EQ(size.Width, c.width) << c.text;
        EXPECT_EQ(size.Height, c.height) << c.text;
    }
    // Text that is not a number, such as the placeholder entry, parses to nothing.
    EXPECT_FALSE(ParseMegaPixels(QStringLiteral("<Select resolution>")));
    // Too many megapixels for a 32-bit size: no size at all rather than a wrapped one.
    const ShotSizeType huge = ShotSize(*ParseMegaPixels(QStringLiteral("1e13")));
    EXPECT_EQ(huge.Width, 0);
    EXPECT_EQ(huge.Height, 0);
}

TEST(CaptureMasks, SelectionIsAlwaysWithinThePicture)
{
    const struct
    {
        const char *why;
        QSize picture;
        QPoint at;
        int w, h;
        QRect expected;
    } cases[] = {
        {"fits", {1000, 800}, {10, 20}, 100, 50, {10, 20, 100, 50}},
        {"past the right and bottom", {1000, 800}, {950, 780}, 100, 50, {900, 750, 100, 50}},
        {"selection right of a narrow picture", {100, 800}, {150, 30}, 50, 50, {0, 0, 50, 50}},
        // a mask larger than the picture is cut to it, never laid off it
        {"wider than the picture", {300, 800}, {0, 0}, 500, 50, {0, 0, 300, 50}},
        {"larger both ways", {640, 480}, {0, 0}, 3007, 1672, {0, 0, 640, 480}},
        // a selection left or above the picture (an earlier one) is brought back
        {"after a selection off the picture", {640, 480}, {-2368, -1191}, 334, 334, {0, 0, 334, 334}},
        {"after a selection above it", {1200, 800}, {0, -263}, 709, 472, {0, 0, 709, 472}},
        {"exactly the picture", {640, 480}, {0, 0}, 640, 480, {0, 0, 640, 480}},
        {"empty picture", {0, 0}, {5, 5}, 10, 10, {0, 0, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskSelectionRect(c.picture, c.at, c.w, c.h), c.expected) << c.why;
}

TEST(CaptureDownload, NamesInOneSecondGetCounters)
{
    const QString folder = qzl::test::freshDir();
    // A fixed time keeps the names predictable: the prefix, then yyMMddhhmmss, then .jpg.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = CreateDownloadFile(folder, at);
    const QString second = CreateDownloadFile(folder, at);
    // A trailing slash names the same folder, so the counter continues to _2 and no double
    // separator appears.
    const QString third = CreateDownloadFile(folder + QLatin1Char('/'), at);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("QZF260304050607.jpg"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("QZF260304050607_1.jpg"));
    EXPECT_EQ(QFileInfo(third).fileName(), QStringLiteral("QZF260304050607_2.jpg"));
    // The file is created, not only named, which is what makes the next call in the same second
    // take a counter.
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST(CaptureNotices, TextsCaptionsAndBattery)
{
    // Capture strings must be registered before resStr can return their texts.
    ws::registerCaptureStrings();
    EXPECT_EQ(qzl::resStr(CameraNoticeTextId(8)), QStringLiteral("Camera connection disappeared"));
    EXPECT_EQ(qzl::resStr(CameraNoticeTextId(13)), QStringLiteral("Shutdown reason not known"));
    EXPECT_EQ(CameraNoticeTextId(0), 0);
    // Codes 0 and 14 lie outside the notice texts and give id 0.
    EXPECT_EQ(CameraNoticeTextId(14), 0);
    EXPECT_EQ(qzl::resStr(CameraNoticeCaptionId(2)), QStringLiteral("Camera warning event"));
    EXPECT_EQ(qzl::resStr(CameraNoticeCaptionId(3)), QStringLiteral("Camera shutdown event"));
    EXPECT_EQ(CameraNoticeCaptionId(4), 0);
    const char *sources[] = {"-", "AC", "Litium", "NiMH", "NiCD", "AlMN", "-"};
    // Index 0 and index 6 both give "-".
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(BatterySourceText(i), QLatin1String(sources[i]));
    EXPECT_EQ(BatteryLevelPosition(1), 5);
    EXPECT_EQ(BatteryLevelPosition(2), 3);
    EXPECT_EQ(BatteryLevelPosition(3), 2);
    // Level 0 gives position 1, the same slot no listed level uses.
    EXPECT_EQ(BatteryLevelPosition(0), 1);
}

TEST(CameraParams, OfferedValuesFollowTheCapabilities)
{
    qzl::RemoteCapabilitiesType caps;
    // A zeroed record marks every capability as unsupported.
    std::memset(&caps, 0, sizeof caps);
    const CameraRemoteParamType all = OfferedParamValues(false, caps);
    for (int k = 0; k < kParamCount; ++k)
        EXPECT_EQ(all[size_t(k)].size(), CameraParamRows()[size_t(k)].LastValue) << k;
    // Nothing probed: with "supported only" every list is empty.
    const CameraRemoteParamType none = OfferedParamValues(true, caps);
    for (const auto &list : none)
        EXPECT_TRUE(list.isEmpty());
    caps.SupportedISO[3] = true;
    caps.SupportedISO[5] = true;
    caps.SupportedBeep[1] = true;
    const CameraRemoteParamType some = OfferedParamValues(true, caps);
    // Parameter 11 lists only the ISO values marked, 3 and 5; parameter 16 lists only beep value
    // 1.
    EXPECT_EQ(some[11], (QVector<quint8>{3, 5}));
    EXPECT_EQ(some[16], (QVector<quint8>{1}));
    // Every table has its enumeration's size plus the "-" entry.
    for (int k = 0; k < kParamCount; ++k)
        EXPECT_EQ(ParamCaptions(k).size(), CameraParamRows()[size_t(k)].LastValue + 1) << k;
    // Caption index is the parameter value, so value 22 and value 59 are looked up directly.
    EXPECT_EQ(ParamCaptions(14).value(22), QStringLiteral("0\"3"));
    EXPECT_EQ(ParamCaptions(14).value(59), QStringLiteral("1/16000"));
}

TEST(CameraParams, RecordsFromAndToTheControls)
{
    qzl::RemoteCapabilitiesType caps;
    std::memset(&caps, 0, sizeof caps);
    const CameraRemoteParamType all = OfferedParamValues(false, caps);
    QStringList flashItems;
    for (quint8 v : all[2])
        flashItems << ParamCaptions(2).value(v);
    // Values 4 and 6 share "auto+red eye": a camera value 6 selects the item of value 4.
    EXPECT_EQ(CaptionPosition(flashItems, 2, 6), 3);
    // Camera value 0 has no item in the list, so -1 comes back.
    EXPECT_EQ(CaptionPosition(flashItems, 2, 0), -1);

    ParamControls c;
    // Every combo starts unselected and enabled, so only the entries set below send anything.
    c.Selected.fill(-1);
    c.Enabled.fill(true);
    c.Selected[2] = 3;  // flash: sends 4
    c.Selected[11] = 4; // ISO item 4 is value 5
    c.Selected[7] = 12; // white balance "Kelvin"
    c.WhiteBalanceText = QStringLiteral("Kelvin");
    c.KelvinText = QStringLiteral("5500");
    c.BeepEnabled = false;
    c.BeepChecked = true;
    qzl::RemoteParamsType p = DialogToParams(all, c);
    // The parameter record is read as raw bytes, so these offsets depend on the struct's layout.
    const auto *bytes = reinterpret_cast<const quint8 *>(&p);
    EXPECT_EQ(bytes[4], 4);
    EXPECT_EQ(bytes[38], 5);
    // White-balance item 12 sends value 13.
    EXPECT_EQ(bytes[13], 13);
    EXPECT_EQ(p.Kelvin, 5500);
    // Beep sends 0 while its box is disabled, even when checked.
    EXPECT_EQ(bytes[43], 0); // one beep value only: the box is disabled
    // Nothing is selected at offset 0, so it stays 0.
    EXPECT_EQ(bytes[0], 0);  // nothing selected

    c.WhiteBalanceText = QStringLiteral("Daylight");
    c.Enabled[2] = false; // a disabled combo sends 0 whatever it shows
    c.BeepEnabled = true;
    c.BeepChecked = false;
    p = DialogToParams(all, c);
    bytes = reinterpret_cast<const quint8 *>(&p);
    // Kelvin is sent only while the white-balance text is "Kelvin"; otherwise it is 0.
    EXPECT_EQ(p.Kelvin, 0);
    EXPECT_EQ(bytes[4], 0);
    // An enabled, unchecked beep box sends 2.
    EXPECT_EQ(bytes[43], 2);

    c.WhiteBalanceText = QStringLiteral("Kelvin");
    c.KelvinText = QStringLiteral("warm");
    // A Kelvin text that is not a number throws instead of sending a value.
    EXPECT_THROW(DialogToParams(all, c), std::exception);

    // p still holds the second record, since the third call threw. Each of the 17 lines pads the
    // field name to a fixed column before "= value".
    const QStringList lines = ParamLogLines(p);
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[8], QStringLiteral("PhotoEffect          = 0"));
    EXPECT_EQ(lines[12], QStringLiteral("ISO                  = 5"));
    EXPECT_EQ(lines[16], QStringLiteral("Beep                 = 2"));
}
