#pragma once
// Every persistent user setting of the workstation as plain values, and their reading and writing
// in the ini file. The settings dialog and the windows bind their controls to these values.
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace qzl {
class IniFile;
}

// The stored placement of one window.
struct WindowPlacement
{
    QString State;  // "Maximized" or "Normal"; any other text changes nothing
    int Height = 0;
    int Width = 0;
    int Top = 0;
    int Left = 0;
};

// The defaults of one window's placement row.
struct WindowPlacementDefaults
{
    QString State;
    int Width = 0;
    int Height = 0;
    int Top = 0;
    int Left = 0;
    bool EnforceMinimum = false;
};

// Values of the image tool bar and tool palette.
struct ImageToolValues
{
    int MagicWandTolerance = 0;
    int TransparencyBaseColor = 16777215;
    double TransparencyTolerance = 15;
    double Blending = 0;
    double ShadowRadius = 17;
    double ShadowHorizontal = 5;
    double ShadowVertical = 30;
    int ShadowColor = 8421504;
    double ShadowIntensity = 100;
};

struct SettingsCore
{
    // Section "Main"
    int Language = -1;  // position in the language list, -1 when none is selected
    bool DebugMode = false;
    QString WorkingDir;
    bool AutoResample = false;
    QString AutoResampleDPI = QStringLiteral("300");
    int DefaultColorSpace = 0;
    bool AutoUpdate = true;
    bool AutoplayOnCameraConnect = true;
    // Section "Camera"
    int TransferMode = 0;
    bool UseSupportedParamsOnly = true;
    bool ProbeParams = true;
    QString CameraProfile;
    // Section "Image"
    ImageToolValues Image;

    // The resolution "AutoResampleDPI" names (the text trimmed, as a decimal integer); nullopt for a
    // text that is no integer, where each reader has its own answer.
    std::optional<int> ResampleDpi() const;
    // The same as a save needs it: throws std::runtime_error for a text that is no integer.
    int RequiredResampleDpi() const;
    // The resolution pictures are saved at: 0 without automatic resampling, else RequiredResampleDpi().
    int SaveResampleDpi() const;
};

// The language list of the settings dialog: Italian, English, Spanish, German, Greek.
inline constexpr int kLanguageLcids[5] = {1040, 1033, 3082, 1031, 1032};
// The LCID of a position, item 0's when none is selected.
int LanguageLcidAt(int position);
// The position of the desktop's language (LC_ALL, LC_MESSAGES, LANG) when it is one of the five,
// else English's: the language of a start without "lang.id" and without a language in the ini file.
int DesktopLanguagePosition();
// The position named by "lang.id"'s first line: "italian" 0 ... "greek" 4, an empty line 1, -2 for
// any other text (the position stays as it was).
int LangIdPosition(const QString &firstLine);
// The language number of a first start from "lang.id" (exact comparison; anything else 1033).
int LangIdLcid(const QString &firstLine);

// Typed reading with the settings' rules: booleans any non-zero number, integers decimal, floats with
// either decimal separator; anything unconvertible gives the default.
double ReadIniFloat(const qzl::IniFile &ini, const QString &section, const QString &key, double defaultValue);
// Integers stored by a spin edit's float: read as a float and truncated.
int ReadIniTruncated(const qzl::IniFile &ini, const QString &section, const QString &key, int defaultValue);
// Floats in the locale's format (no group separators).
bool WriteIniFloat(qzl::IniFile &ini, const QString &section, const QString &key, double value);

// Section "Main" minus "Language", which the load handles with "lang.id".
void ReadMainKeys(const qzl::IniFile &ini, SettingsCore &s, const QString &currentDir);
void ReadCameraKeys(const qzl::IniFile &ini, SettingsCore &s, const QString &defaultProfile);
void ReadImageKeys(const qzl::IniFile &ini, ImageToolValues &v);
void WriteImageKeys(qzl::IniFile &ini, const ImageToolValues &v);

WindowPlacement ReadPlacement(const qzl::IniFile &ini, const QString &section, const WindowPlacementDefaults &d);
// Writes the size keys unless maximized, then the state; a minimised window (empty state) keeps the
// stored state.
void WritePlacement(qzl::IniFile &ini, const QString &section, const WindowPlacement &p, bool maximized,
                    bool minimized);

// Why `program` may not be the program an AutoPlay entry starts (empty when it may): the desktop starts
// it as this user whenever a camera is connected, so it is a file of this user or root that no other
// user may change, in a folder no other user may change or make again (a folder under /tmp is made
// again by anyone once /tmp is cleaned).
QString AutoplayProgramRefusal(const QString &program);

// The recent files: at most this many, oldest first.
inline constexpr int kMaxRecentFiles = 10;
// Adds a name the way the list grows: one already listed keeps its place, and beyond kMaxRecentFiles
// the oldest goes.
void AddToRecentFiles(QStringList &files, const QString &name);

// "RecentFiles.mru": one path per line, oldest first. Its lines are added in turn, so however long the
// file, the list holds at most kMaxRecentFiles distinct names.
QStringList ReadRecentFiles(const QString &fileName);
void WriteRecentFiles(const QString &fileName, const QStringList &files);  // throws on failure
