#pragma once
// The headless rules of the capture side: live-view drawing on 320 x 320 bitmaps, the calibration
// row chosen for a mask or a focal length, the default calibration rows, the resolution dialog's
// arithmetic, the mask selection on a picture, camera notices, download file names and the camera
// page's parameter table.
#include "camera/CamDefines.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>

namespace capture {

// ---- live view --------------------------------------------------------------------------------------
inline constexpr int kViewSize = 320;

// Pixels of one centimetre at zoom position z: Round(2400 / (0.0126 z*z - 2.949 z + 189.9364)), z*z as
// a 32-bit integer, halves to even.
int ScaleBarPixels(qint32 z);
// The 320 x 320, 24-bit picture every frame is laid on.
QImage ViewfinderBackground();
// Stretches the whole source into (0, 40)-(320, 280) when landscape, else (40, 0)-(280, 320).
void CopyFrameInto(const QImage &source, QImage &destination, bool landscape);
// A live-view JPEG frame, decoded at `shown` through the decoder's own scaling when it is larger on
// both sides (full size otherwise); null when the data is no JPEG.
QImage DecodeFrame(const QByteArray &jpeg, QSize shown);
// The grey 66 x 44 outline centred on the square.
void DrawCentreFrame(QImage &bitmap);
// "1 CM" and the bar of ScaleBarPixels(zoom) at the top left.
void DrawScaleBar(QImage &bitmap, qint32 zoom);
// Turns the source about the centre by angle degrees (positive: clockwise on the screen); pixels from
// outside the source are pure blue. The result has the source's size, 24 bits per pixel.
QImage RotateBitmap(const QImage &source, double angle, QPoint centre);

// ---- calibration ------------------------------------------------------------------------------------
// (45 < r <= 135) or (225 < r <= 315).
bool IsViewRotated(int rotation);
// The panel's rotation in degrees as the pictures take it: 0 for 0 or less, else taken mod 360.
int EffectiveRotation(int degrees);
// (shot width x 254) div (view width x 10); 0 for a view width of 0.
qint32 CameraDpi(qint32 shotXResolution, qint32 viewWidthMm);

struct CalibrationRow
{
    qint32 ZoomPos = 0;
    qint32 ViewWidthMm = 0;
    qint32 ViewHeightMm = 0;
};
// The rows inserted for a new model, in insertion order (largest view first).
QList<CalibrationRow> DefaultCalibrationRows(bool withZoom);

struct ViewRow
{
    qint32 WidthRot = 0;
    qint32 HeightRot = 0;
};
struct RowChoice
{
    int Index = -1;       // 0-based; -1 for no rows
    bool Matched = false; // false: the walk ended on the last row
    bool ByWidth = false; // the mask's width limited it
};
// The first row whose (rotated) view covers the mask in its limiting direction; the last row when none.
// A mask height of 0 raises the floating-point division error.
RowChoice ChooseRowForMask(const QList<ViewRow> &rows, qint32 maskWidth, qint32 maskHeight, bool rotated);
// The row before the first one whose zoom position is below the focal length (the first row when that
// is the first); the last row when none is.
RowChoice ChooseRowForFocal(const QList<qint32> &zoomPositions, double focal);

struct ShotSizeType
{
    qint32 Width = 0;
    qint32 Height = 0;
};
// Height = sqrt(M x 1024 x 1024 / 12 x 9), width = Round(M x 1024 x 1024 / height); 0 x 0 for a size
// that does not fit a 32-bit integer.
ShotSizeType ShotSize(double megaPixels);
// The box text with "." read as the decimal separator; nothing for a text that is not a number.
std::optional<double> ParseMegaPixels(const QString &text);

// The selection rectangle of a w x h pixel mask at the selection's top left: cut to the picture where it
// is larger and moved so that it lies within it.
QRect MaskSelectionRect(QSize picture, QPoint selectionTopLeft, qint64 w, qint64 h);

// ---- camera notices and display texts ---------------------------------------------------------------
// The resource id of a camera event number's notice, 0 for a number without one.
int CameraNoticeTextId(int number);
// The caption id for a severity other than 1: warning, shutdown, 0 for any other.
int CameraNoticeCaptionId(int severity);
QString BatterySourceText(int source);
// The battery bar's position (range 1 to 5).
int BatteryLevelPosition(int status);

// "%sQZF%s.jpg" with yymmddhhnnss, then "_1", "_2"... until free; the name is taken by creating the file
// exclusively, so two downloads never share it.
QString CreateDownloadFile(const QString &folder, const QDateTime &at);

// ---- camera parameters ------------------------------------------------------------------------------
inline constexpr int kParamCount = 17;

struct CameraParamRow
{
    const char *Control;
    const char *Label;
    int LastValue;
    int CapabilityGroup;
    int RecordByte;
    const char *ProfileColumn;
    const char *LogLabel;
};
const std::array<CameraParamRow, kParamCount> &CameraParamRows();
// The display table of row k, indexed by value; entry 0 is "-".
const QStringList &ParamCaptions(int k);
// The order of the log lines and of the profile columns, as row indexes.
const std::array<int, kParamCount> &ParamLogOrder();

using CameraRemoteParamType = std::array<QVector<quint8>, kParamCount>;
CameraRemoteParamType OfferedParamValues(bool supportedOnly, const qzl::RemoteCapabilitiesType &capabilities);

quint8 ParamValue(const qzl::RemoteParamsType &params, int k);
void SetParamValue(qzl::RemoteParamsType &params, int k, quint8 value);

// What the page's controls hold, for building a record.
struct ParamControls
{
    std::array<int, kParamCount - 1> Selected{}; // -1: none
    std::array<bool, kParamCount - 1> Enabled{};
    QString WhiteBalanceText;
    QString KelvinText;
    bool BeepEnabled = false;
    bool BeepChecked = false;
};
// Raises the conversion error for a Kelvin text that is not an integer while white balance is "Kelvin".
qzl::RemoteParamsType DialogToParams(const CameraRemoteParamType &offered, const ParamControls &controls);
// The item to select for a value: the first whose text equals the value's caption, case ignored; -1.
int CaptionPosition(const QStringList &items, int k, quint8 value);
// The 17 lines LogCameraParams writes after its heading.
QStringList ParamLogLines(const qzl::RemoteParamsType &params);

} // namespace capture
