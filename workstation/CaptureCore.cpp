/*
 * Holds the capture side's rules as free functions with no shared state apart from tables built
 * once on first use. The live-view helpers decode JPEG frames, lay them on a 320 x 320 grey
 * picture and paint overlays onto bitmaps the caller owns. The calibration helpers turn rotations,
 * masks and focal lengths into indexes of calibration rows. The camera-parameter helpers are tied
 * together by a row index k from 0 to kParamCount - 1: row k of CameraParamRows gives the
 * capability flags, the record byte and the caption table that OfferedParamValues, ParamValue,
 * SetParamValue, ParamCaptions and DialogToParams use. ParamLogOrder only reorders those rows.
 */
#include "workstation/CaptureCore.h"

#include <algorithm>

#include "base/ResStr.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/WorkstationStrings.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QLocale>
#include <QPainter>

#include <cmath>
#include <limits>
#include <cstring>
#include <stdexcept>

using qzl::resStr;

namespace capture {

namespace {

// std::round would send halves away from zero, so 2.5 gives 3, while this gives 2; 3.5 gives 4
// either way.
double roundHalfEven(double v)
{
    return std::nearbyint(v); // the default rounding mode rounds halves to even
}

// A rectangle outline given by its corners (left, top, right, bottom) with the right and bottom edges
// outside it, as the canvas's Rectangle draws it.
void outline(QPainter &p, int l, int t, int r, int b)
{
    // A 1-pixel pen's drawRect covers width + 1 columns, so for l = 127 and r = 193 it paints
    // columns 127 to 192, which is 66 pixels with r left outside.
    p.drawRect(l, t, r - l - 1, b - t - 1);
}

} // namespace

// ---- live view --------------------------------------------------------------------------------------

int ScaleBarPixels(qint32 z)
{
    // The product is taken in unsigned arithmetic so that a large z wraps to a 32-bit value
    // instead of overflowing a signed int.
    const qint32 zz = qint32(quint32(z) * quint32(z));
    // For z = 100: zz = 10000, and 126 - 294.9 + 189.9364 = 21.0364, so 2400 / 21.0364 = 114.09,
    // which rounds to 114 pixels. For z = 0 the result is 2400 / 189.9364 = 12.64, which rounds to
    // 13.
    return int(roundHalfEven(2400.0 / (0.0126 * zz - 2.949 * z + 189.9364)));
}

QImage ViewfinderBackground()
{
    QImage background(kViewSize, kViewSize, QImage::Format_RGB888);
    background.fill(QColor(64, 64, 64));
    return background;
}

void CopyFrameInto(const QImage &source, QImage &destination, bool landscape)
{
    QPainter p(&destination);
    // Each box keeps a 40-pixel margin on two sides, and the background shows through there;
    // drawImage stretches the source to fit the box whatever its own size.
    const QRect target = landscape ? QRect(0, 40, 320, 240) : QRect(40, 0, 240, 320);
    p.drawImage(target, source);
}

QImage DecodeFrame(const QByteArray &jpeg, QSize shown)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPEG");
    // For data the reader cannot parse, the size is invalid (-1 x -1), so no scaling is set, and
    // read() returns a null image.
    const QSize size = reader.size();
    // The scaled size is exactly `shown`, with no aspect correction, and is set before read() so
    // that the decoder scales while it decodes.
    if (size.width() > shown.width() && size.height() > shown.height())
        reader.setScaledSize(shown);
    return reader.read();
}

void DrawCentreFrame(QImage &bitmap)
{
    QPainter p(&bitmap);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.setBrush(Qt::NoBrush);
    // The outline spans 127 to 192 across and 138 to 181 down, a 66 x 44 frame centred on the 320
    // x 320 square.
    outline(p, 127, 138, 193, 182);
}

void DrawScaleBar(QImage &bitmap, qint32 zoom)
{
    const int a = ScaleBarPixels(zoom);
    QPainter p(&bitmap);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    p.setFont(font);
    const QString text = QStringLiteral("1 CM");
    const int w = QFontMetrics(font).horizontalAdvance(text);
    p.setPen(Qt::white);
    // The text box is 2 pixels wider than the measured text, and the bar below starts 10 pixels
    // after it, at w + 20.
    p.drawText(QRect(10, 5, w + 2, 16), Qt::AlignLeft | Qt::AlignTop, text);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    // Black goes down first as a border: a bar 3 pixels high plus two taller ticks at its ends.
    // The white strokes drawn next lie inside them.
    outline(p, w + 20, 9, w + a + 19, 12);
    outline(p, w + 18, 7, w + 21, 14);
    outline(p, w + a + 18, 7, w + a + 21, 14);
    p.setPen(QPen(Qt::white, 1));
    // The white line runs from w + 20 to w + a + 19, so it is exactly a pixels, one centimetre at
    // this zoom.
    outline(p, w + 20, 10, w + a + 20, 11);
    outline(p, w + 19, 8, w + 20, 13);
    outline(p, w + a + 19, 8, w + a + 20, 13);
}

QImage RotateBitmap(const QImage &sourceImage, double angle, QPoint centre)
{
    // The conversion fixes the 3-bytes-per-pixel layout that the loop's pointer arithmetic needs,
    // whatever the input format.
    const QImage source = sourceImage.convertToFormat(QImage::Format_RGB888);
    const int width = source.width(), height = source.height();
    QImage destination(width, height, QImage::Format_RGB888);
    // Mapping runs backwards: each destination pixel rotates by t = -angle to find its source
    // pixel, so no destination pixel is left unwritten.
    const double t = -angle * M_PI / 180.0;
    const double S = std::sin(t), C = std::cos(t);
    const int cx = centre.x(), cy = centre.y();
    for (int y = 0; y < height; ++y) {
        uchar *out = destination.scanLine(y);
        // The coordinates are doubled and offset by 1 so that they name pixel centres relative to
        // the centre pixel, which keeps all arithmetic exact.
        const int gy = 2 * (y - cy) + 1;
        for (int x = 0; x < width; ++x) {
            const int gx = 2 * (x - cx) + 1;
            const long m = long(roundHalfEven(gx * C - gy * S));
            const long n = long(roundHalfEven(gx * S + gy * C));
            // With angle 0, m = gx = 2(x - cx) + 1, so (m - 1) / 2 = x - cx and sx = x; the pixel
            // copies straight across.
            const long sx = cx + (m - 1) / 2; // C++ division truncates toward zero
            const long sy = cy + (n - 1) / 2;
            uchar *px = out + 3 * x;
            if (sx >= 0 && sx < width && sy >= 0 && sy < height) {
                const uchar *in = source.constScanLine(int(sy)) + 3 * sx;
                px[0] = in[0];
                px[1] = in[1];
                px[2] = in[2];
            } else {
                px[0] = 0; // red
                px[1] = 0;
                px[2] = 255; // blue
            }
        }
    }
    return destination;
}

// ---- calibration ------------------------------------------------------------------------------------

int EffectiveRotation(int degrees)
{
    // 450 gives 90 and 360 gives 0; -90 gives 0 because no negative rotation is taken.
    return degrees > 0 ? degrees % 360 : 0;
}

bool IsViewRotated(int rotation)
{
    const int r = EffectiveRotation(rotation);
    // 90 and 270 count as rotated, 45 and 180 do not; the bounds split the circle into quarters
    // around the right angles.
    return (r > 45 && r <= 135) || (r > 225 && r <= 315);
}

qint32 CameraDpi(qint32 shotXResolution, qint32 viewWidthMm)
{
    if (viewWidthMm == 0)
        return 0;
    // The width of the view in tenths of a millimetre is divided into the shot width times 254,
    // tenths per inch; the 64-bit operands keep the product from overflowing. Example: 3072 and
    // 280 mm give 780288 / 2800 = 278, truncated.
    return qint32((qint64(shotXResolution) * 254) / (qint64(viewWidthMm) * 10));
}

QList<CalibrationRow> DefaultCalibrationRows(bool withZoom)
{
    QList<CalibrationRow> rows;
    if (withZoom) {
        static const int w[] = {280, 250, 240, 200, 180, 150, 120, 100, 80, 64, 48, 32};
        static const int h[] = {210, 188, 180, 150, 135, 113, 90, 75, 60, 48, 36, 24};
        for (int i = 0; i < 12; ++i)
            rows.append({0, w[i], h[i]});
        return rows;
    }
    static const int focal[30][3] = {
        {55, 142, 106}, {54, 143, 107}, {53, 144, 108}, {52, 146, 109}, {51, 148, 111}, {50, 149, 112},
        {49, 157, 117}, {48, 160, 120}, {47, 163, 122}, {46, 166, 125}, {45, 169, 127}, {44, 173, 130},
        {43, 183, 137}, {42, 187, 140}, {41, 194, 146}, {40, 197, 148}, {39, 202, 152}, {38, 208, 156},
        {35, 222, 167}, {34, 241, 181}, {33, 243, 182}, {31, 264, 198}, {30, 267, 200}, {28, 278, 209},
        {27, 291, 218}, {25, 315, 237}, {24, 335, 251}, {22, 355, 266}, {21, 392, 294}, {18, 410, 308},
    };
    for (const auto &row : focal)
        rows.append({row[0], row[1], row[2]});
    return rows;
}

RowChoice ChooseRowForMask(const QList<ViewRow> &rows, qint32 maskWidth, qint32 maskHeight, bool rotated)
{
    RowChoice choice;
    if (rows.isEmpty())
        return choice;
    if (maskHeight == 0)
        throw std::runtime_error("Floating point division by zero");
    // The 4:3 view becomes 3:4 when the panel is rotated.
    const double aspect = rotated ? 0.75 : 4.0 / 3.0;
    // Example: a 200 x 100 mask unrotated has ratio 2.0 >= 1.33, so rows are compared on WidthRot
    // against 200.
    const bool byWidth = double(maskWidth) / double(maskHeight) >= aspect;
    for (int i = 0; i < rows.size(); ++i) {
        if (byWidth ? maskWidth <= rows[i].WidthRot : maskHeight <= rows[i].HeightRot) {
            choice.Index = i;
            choice.Matched = true;
            choice.ByWidth = byWidth;
            return choice;
        }
    }
    // No row covers the mask, so the last row is returned with Matched false.
    choice.Index = int(rows.size()) - 1;
    return choice;
}

RowChoice ChooseRowForFocal(const QList<qint32> &zoomPositions, double focal)
{
    RowChoice choice;
    if (zoomPositions.isEmpty())
        return choice;
    for (int i = 0; i < zoomPositions.size(); ++i) {
        // For positions {55, 54, 53} and focal 53.5, index 2 is the first below it, so index 1 is
        // chosen. Focal 60 stops at index 0 and keeps 0. Focal 10 walks off the end and gets the
        // last row, unmatched.
        if (zoomPositions[i] < focal) {
            choice.Index = i > 0 ? i - 1 : 0;
            choice.Matched = true;
            choice.ByWidth = true;
            return choice;
        }
    }
    choice.Index = int(zoomPositions.size()) - 1;
    return choice;
}

ShotSizeType ShotSize(double m)
{
    // The 4:3 shape gives height squared = pixels x 3/4. Example: 12 gives 12582912 pixels, height
    // 3072 and width 12582912 / 3072 = 4096.
    const double h = std::sqrt(m * 1024 * 1024 / 12 * 9);
    ShotSizeType size;
    // Zero, negative and NaN megapixels fail this test and give 0 x 0.
    if (!(h > 0))
        return size;
    const double width = roundHalfEven(m * 1024 * 1024 / h), height = roundHalfEven(h);
    // A size beyond the integer range gives none, as a text that is not a number does.
    if (width > std::numeric_limits<qint32>::max() || height > std::numeric_limits<qint32>::max())
        return size;
    size.Width = qint32(width);
    size.Height = qint32(height);
    return size;
}

std::optional<double> ParseMegaPixels(const QString &text)
{
    QLocale locale;
    QString t = text.trimmed();
    // Dots become the locale's separator, so "1.5" parses in a locale that writes "1,5" as well as
    // in one that writes "1.5".
    t.replace(QLatin1Char('.'), locale.decimalPoint());
    bool ok = false;
    const double value = locale.toDouble(t, &ok);
    // NaN, infinities and negatives are refused, which ShotSize relies on for a non-negative
    // input.
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

QRect MaskSelectionRect(QSize picture, QPoint topLeft, qint64 w, qint64 h)
{
    // The selection keeps the mask's size as far as the picture allows and always lies within it.
    const qint64 width = std::max(0, picture.width()), height = std::max(0, picture.height());
    // The sizes are clamped first so that width - w and height - h below are never negative, as
    // std::clamp requires a low bound no higher than the high one.
    w = std::clamp<qint64>(w, 0, width);
    h = std::clamp<qint64>(h, 0, height);
    qint64 x = topLeft.x(), y = topLeft.y();
    // A left edge beyond the picture resets both coordinates, not only x.
    if (width < x) {
        x = 0;
        y = 0;
    }
    x = std::clamp<qint64>(x, 0, width - w);
    // Example: a 100 x 80 picture with a 30 x 20 mask at (90, 70) gives (70, 60, 30, 20).
    y = std::clamp<qint64>(y, 0, height - h);
    return QRect(int(x), int(y), int(w), int(h));
}

// ---- notices --------------------------------------------------------------------------------------

int CameraNoticeTextId(int number)
{
    if (number < 1 || number > 13)
        return 0;
    // Numbers 1 to 13 map onto consecutive resource ids, so number 3 gives rsNoticeBatteryNormal +
    // 2; the code relies on the 13 ids staying consecutive and in this order.
    return ws::rsNoticeBatteryNormal + number - 1;
}

int CameraNoticeCaptionId(int severity)
{
    if (severity == 2)
        return ws::rsCameraWarningEvent;
    if (severity == 3)
        return ws::rsCameraShutdownEvent;
    return 0;
}

QString BatterySourceText(int source)
{
    switch (source) {
    case 1:
        return QStringLiteral("AC");
    case 2:
        return QStringLiteral("Litium");
    case 3:
        return QStringLiteral("NiMH");
    case 4:
        return QStringLiteral("NiCD");
    case 5:
        return QStringLiteral("AlMN");
    default:
        return QStringLiteral("-");
    }
}

int BatteryLevelPosition(int status)
{
    switch (status) {
    case 1:
        // Status 1 fills the bar fully; any unknown status shows the lowest position.
        return 5;
    case 2:
        return 3;
    case 3:
        return 2;
    default:
        return 1;
    }
}

QString CreateDownloadFile(const QString &folder, const QDateTime &at)
{
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString stamp = at.toString(QStringLiteral("yyMMddHHmmss"));
    for (int counter = 0; counter < 100000; ++counter) {
        const QString name = counter == 0 ? QStringLiteral("%1QZF%2.jpg").arg(base, stamp)
                                          : QStringLiteral("%1QZF%2_%3.jpg").arg(base, stamp).arg(counter);
        if (QFileInfo::exists(name))
            continue;
        QFile file(name);
        // NewOnly fails if the file appeared after the check above, so only this open claims the
        // name; the empty file is closed when file goes out of scope and stays for the download.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        // A name that now exists was lost to another creator, and the loop tries the next one; a
        // failure with the name still free is a real error and throws.
        if (!QFileInfo::exists(name))
            throw std::runtime_error(ws::CannotCreateFileText(name, file.errorString()).toStdString());
    }
    throw std::runtime_error("No free temporary file name");
}

// ---- camera parameters ------------------------------------------------------------------------------

const std::array<CameraParamRow, kParamCount> &CameraParamRows()
{
    // Columns: control, label, highest value, the capability byte offset that value v adds to, the
    // record byte offset, profile column, log label. The row order must match the caption tables,
    // and the beep row must stay last for DialogToParams.
    static const std::array<CameraParamRow, kParamCount> rows = {{
        {"ComboBoxQuality", "Image Detail:", 5, 5, 0, "COMP_QUALITY", "CompQuality          = "},
        {"ComboBoxSize", "Image Size:", 6, 17, 2, "IMAGE_SIZE", "ImageSize            = "},
        {"ComboBoxFlash", "Flash:", 7, 31, 4, "STROBE_SETTING", "StrobeSetting        = "},
        {"ComboBoxFlashComp", "Flash Compensation:", 13, 39, 5, "STROBE_COMP_SETTING",
         "StrobeCompSetting    = "},
        {"ComboBoxImageMode", "Exposition mode:", 36, 61, 6, "IMAGE_MODE", "ImageMode            = "},
        {"ComboBoxMeteringMode", "Metering Mode:", 6, 98, 8, "METERING_MODE", "MLWeiMode            = "},
        {"ComboBoxAFDistance", "Focusing:", 12, 110, 10, "AF_DISTANCE", "AFDistance           = "},
        {"ComboBoxWhiteBalance", "White balance:", 16, 134, 13, "WHITE_BALANCE_SETTING",
         "WhiteBalanceSetting  = "},
        {"ComboBoxContrast", "Contrast:", 3, 153, 34, "CONTRAST", "Contrast             = "},
        {"ComboBoxColorGain", "Color Gain:", 3, 157, 35, "COLOR_GAIN", "ColorGain            = "},
        {"ComboBoxSharpness", "Sharpness:", 3, 161, 36, "SHARPNESS", "Sharpness            = "},
        {"ComboBoxISO", "ISO:", 20, 168, 38, "ISO", "ISO                  = "},
        {"ComboBoxExpComp", "Exposure Compensation:", 13, 290, 41, "EXPOSURE_COMPENSATION",
         "ExposureCompensation = "},
        {"ComboBoxAv", "Aperture:", 40, 189, 39, "AV", "Av                   = "},
        {"ComboBoxTv", "Exposure Time:", 59, 230, 40, "TV", "Tv                   = "},
        {"ComboBoxPhotoEffect", "Photo Effect:", 6, 304, 42, "PHOTO_EFFECT", "PhotoEffect          = "},
        {"CheckBoxBeep", "Camera beep", 2, 311, 43, "BEEP", "Beep                 = "},
    }};
    return rows;
}

const std::array<int, kParamCount> &ParamLogOrder()
{
    // This is a permutation of 0 to 16: photo effect (15) follows white balance, and aperture and
    // time (13, 14) come before exposure compensation (12).
    static const std::array<int, kParamCount> order = {0, 1, 2,  3,  4,  5,  6,  7, 15,
                                                       8, 9, 10, 11, 13, 14, 12, 16};
    return order;
}

const QStringList &ParamCaptions(int k)
{
    // The tables are built once, on the first call; entry v of table k is value v's caption, so
    // each table holds LastValue + 1 entries.
    static const std::array<QStringList, kParamCount> tables = [] {
        const QStringList comp = {"-", "+2.00", "+1.66", "+1.33", "+1.00", "+0.66", "+0.33",
                                  "0", "-0.33", "-0.66", "-1.00", "-1.33", "-1.66", "-2.00"};
        const QStringList level = {"-", "Low", "Default", "High"};
        QStringList tv = {"-", "Bulb"};
        tv << "30\""
           << "25\""
           << "20\""
           << "15\""
           << "13\""
           << "10\""
           << "8\""
           << "6\""
           << "5\""
           << "4\""
           << "3\"2"
           << "2\"5"
           << "2\""
           << "1\"6"
           << "1\"3"
           << "1\""
           << "0\"8"
           << "0\"6"
           << "0\"5"
           << "0\"4"
           << "0\"3";
        for (const char *f :
             {"4",    "5",    "6",    "8",    "10",    "13",    "15",   "20",   "25",   "30",
              "40",   "50",   "60",   "80",   "100",   "125",   "160",  "200",  "250",  "320",
              "400",  "500",  "640",  "800",  "1000",  "1250",  "1600", "2000", "2500", "3200",
              "4000", "5000", "6400", "8000", "10000", "12800", "16000"})
            tv << QStringLiteral("1/") + QLatin1String(f);
        // Tv holds "-", "Bulb", 21 second values and 37 fractions, 60 entries for LastValue 59.
        return std::array<QStringList, kParamCount>{
            QStringList{"-", "Economy", "Normal", "Fine", "Super Fine", "RAW"},
            QStringList{"-", "Large", "Medium", "Small", "Medium1", "Medium2", "Medium3"},
            QStringList{"-", "Off", "Auto", "On", "auto+red eye", "auto+slow sync", "auto+red eye",
                        "on+red eye"},
            comp,
            QStringList{"-",
                        "Auto",
                        "Manual mode",
                        "Far Scene",
                        "Fast Shutter",
                        "Slow Shutter",
                        "Night Scene",
                        "Gray Scene",
                        "Sepia",
                        "Portrait",
                        "Sport",
                        "Macro",
                        "Black and White",
                        "Pan Focus",
                        "Vivid",
                        "Neutral",
                        "Program",
                        "TV",
                        "AV",
                        "ADep",
                        "MDep",
                        "Bulb",
                        "Manual2",
                        "Flash Off",
                        "Long Shutter",
                        "Super Macro",
                        "Foliage",
                        "Indoor",
                        "Fireworks",
                        "Beach",
                        "Underwater",
                        "Snow",
                        "Kids and pets",
                        "Night snapshot",
                        "Ditigal macro",
                        "My colors",
                        "Photo in movie"},
            QStringList{"-", "Center-weighted", "Spot", "Averaging", "Evaluative", "Partial",
                        "Center-weighted averaging"},
            QStringList{"-", "Manual", "Auto", "Unknown", "Zone Focus(Close up)",
                        "Zone Focus(The shortest distance)", "Zone Focus(Short distance)",
                        "Zone Focus(Medium distance)", "Zone Focus(Far distance)", "Pan Focus", "Super Macro",
                        "Infinity", "Super Macro OCM"},
            QStringList{"-", "Auto", "Daylight", "Cloudy", "Tungsten", "Fluorscent", "Flash",
                        "Fluorescent light", "Custom", "Custom1", "Custom2", "BW", "Shade", "Kelvin",
                        "PCSet1", "PCSet2", "PCSet3"},
            level,
            level,
            level,
            QStringList{"-",   "Auto", "50",  "64",  "80",   "100",  "125",  "160",  "200",  "250", "320",
                        "400", "500",  "640", "800", "1000", "1250", "1600", "2000", "2500", "3200"},
            comp,
            QStringList{"-",   "1.0", "1.1", "1.2", "1.4", "1.6", "1.8", "2.0", "2.2", "2.5", "2.8",
                        "3.2", "3.5", "4.0", "4.5", "5.0", "5.6", "6.4", "7.1", "8.0", "9.0", "10",
                        "11",  "13",  "14",  "16",  "18",  "20",  "22",  "25",  "29",  "32",  "36",
                        "40",  "45",  "51",  "57",  "64",  "72",  "81",  "91"},
            tv,
            QStringList{"-", "Off", "Vivid", "Neutral", "Low Sharpening", "Sepia", "Black and White"},
            QStringList{"-", "Off", "On"},
        };
    }();
    // at() throws std::out_of_range for k outside 0 to 16.
    return tables.at(size_t(k));
}

CameraRemoteParamType OfferedParamValues(bool supportedOnly, const qzl::RemoteCapabilitiesType &capabilities)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(&capabilities);
    CameraRemoteParamType offered;
    for (int k = 0; k < kParamCount; ++k) {
        const CameraParamRow &row = CameraParamRows()[size_t(k)];
        for (int v = 1; v <= row.LastValue; ++v)
            if (!supportedOnly || bytes[row.CapabilityGroup + v] != 0)
                offered[size_t(k)].append(quint8(v));
    }
    return offered;
}

quint8 ParamValue(const qzl::RemoteParamsType &params, int k)
{
    return reinterpret_cast<const quint8 *>(&params)[CameraParamRows()[size_t(k)].RecordByte];
}

void SetParamValue(qzl::RemoteParamsType &params, int k, quint8 value)
{
    reinterpret_cast<quint8 *>(&params)[CameraParamRows()[size_t(k)].RecordByte] = value;
}

qzl::RemoteParamsType DialogToParams(const CameraRemoteParamType &offered, const ParamControls &c)
{
    qzl::RemoteParamsType params;
    // Zeroing first leaves every field this function does not set at 0, Kelvin included unless
    // white balance reads "Kelvin".
    std::memset(&params, 0, sizeof params);
    // The beep row is left out here because it comes from a check box and is set at the end.
    for (int k = 0; k < kParamCount - 1; ++k) {
        quint8 value = 0;
        const int selected = c.Selected[size_t(k)];
        const auto &list = offered[size_t(k)];
        // Selected is a position in the offered list, not a value; a disabled control or a
        // position outside the list writes 0.
        if (c.Enabled[size_t(k)] && selected >= 0 && selected < list.size())
            value = list[selected];
        SetParamValue(params, k, value);
    }
    if (c.WhiteBalanceText == QLatin1String("Kelvin")) {
        bool ok = false;
        const int kelvin = c.KelvinText.trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error(
                QStringLiteral("'%1' is not a valid integer value").arg(c.KelvinText).toStdString());
        params.Kelvin = kelvin;
    }
    // An enabled and checked box gives 1, enabled but unchecked gives 2, and disabled gives 0.
    SetParamValue(params, kParamCount - 1, c.BeepEnabled ? (c.BeepChecked ? 1 : 2) : 0);
    return params;
}

int CaptionPosition(const QStringList &items, int k, quint8 value)
{
    const QStringList &captions = ParamCaptions(k);
    // Value 0 and values past the table have no caption. Otherwise, for row 0, value 3 looks for
    // an item reading "fine" in any case.
    if (value == 0 || value >= captions.size())
        return -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].compare(captions[value], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList ParamLogLines(const qzl::RemoteParamsType &params)
{
    QStringList lines;
    for (int k : ParamLogOrder())
        lines << QLatin1String(CameraParamRows()[size_t(k)].LogLabel) +
                     QString::number(ParamValue(params, k));
    return lines;
}

} // namespace capture
