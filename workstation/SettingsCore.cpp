/*
 * Reads and writes the workstation's persistent settings through the ini file and the recent-files
 * list, using typed readers that fall back to a default whenever a stored text does not convert.
 * The key readers fill SettingsCore and ImageToolValues from the "Main", "Camera" and "Image"
 * sections. The writers pass every ini write through check, so a failed write becomes a
 * std::runtime_error naming the file. The language helpers map list positions to the LCIDs in
 * kLanguageLcids, and AutoplayProgramRefusal vets a program path with stat before an AutoPlay
 * entry may name it.
 */
#include "workstation/SettingsCore.h"

#include "base/AtomicFile.h"
#include "base/Folders.h"
#include "foundation/IniFile.h"
#include "base/LcUnit.h"
#include "workstation/WorkstationStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using qzl::IniFile;

std::optional<int> SettingsCore::ResampleDpi() const
{
    bool ok = false;
    // The text is trimmed first, so " 300 " gives 300, while "300dpi" or an empty text fails and
    // gives nullopt.
    const int dpi = AutoResampleDPI.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return dpi;
}

int SettingsCore::RequiredResampleDpi() const
{
    if (const std::optional<int> dpi = ResampleDpi())
        return *dpi;
    throw std::runtime_error(
        QStringLiteral("'%1' is not a valid integer value").arg(AutoResampleDPI).toStdString());
}

int SettingsCore::SaveResampleDpi() const
{
    // The text is parsed only when AutoResample is on, so an invalid resolution throws only for a
    // save that actually resamples.
    return AutoResample ? RequiredResampleDpi() : 0;
}

int LanguageLcidAt(int position)
{
    // Any position outside 0..4, including -1 for no selection, falls back to item 0, Italian's
    // 1040.
    return (position >= 0 && position < 5) ? kLanguageLcids[position] : kLanguageLcids[0];
}

int DesktopLanguagePosition()
{
    const int lcid = qzl::DesktopLanguageLcid();
    for (int i = 0; i < 5; ++i)
        if (kLanguageLcids[i] == lcid)
            return i;
    // A desktop language that is none of the five gives position 1, English.
    return 1;
}

int LangIdPosition(const QString &firstLine)
{
    static const char *const names[] = {"italian", "english", "spanish", "german", "greek"};
    if (firstLine.isEmpty())
        return 1;
    for (int i = 0; i < 5; ++i)
        if (firstLine == QLatin1String(names[i]))
            return i;
    // Any unrecognised text gives -2, which lies outside 0..4, so callers can tell it apart from a
    // real position.
    return -2;
}

int LangIdLcid(const QString &firstLine)
{
    const int position = LangIdPosition(firstLine);
    // Position -2 never indexes the table and yields 1033. An empty line also yields 1033, the
    // same value as position 1.
    return (position >= 0 && !firstLine.isEmpty()) ? kLanguageLcids[position] : 1033;
}

double ReadIniFloat(const IniFile &ini, const QString &section, const QString &key, double defaultValue)
{
    QString s = ini.readString(section, key).trimmed();
    if (s.isEmpty())
        return defaultValue;
    // Replacing the comma lets "1,5" parse as 1.5 in the C locale. A text such as "1.234,5"
    // becomes "1.234.5", fails, and returns the default.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    // NaN and infinities are rejected, so only finite numbers replace the default.
    return ok && std::isfinite(v) ? v : defaultValue;
}

int ReadIniTruncated(const IniFile &ini, const QString &section, const QString &key, int defaultValue)
{
    const double v = ReadIniFloat(ini, section, key, defaultValue);
    // The range test runs before the int conversion, because converting an out-of-range double is
    // undefined behaviour. NaN fails both comparisons. Truncation goes toward zero, so 3.9 gives 3
    // and -3.9 gives -3.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return defaultValue;
    return int(std::trunc(v));
}

bool WriteIniFloat(IniFile &ini, const QString &section, const QString &key, double value)
{
    // The default locale is used, so a comma-decimal locale writes "1,5", which ReadIniFloat reads
    // back through its comma replacement. Fifteen significant digits keep the value almost exact.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return ini.writeString(section, key, locale.toString(value, 'g', 15));
}

namespace {

const QString kMain = QStringLiteral("Main");
const QString kCamera = QStringLiteral("Camera");
const QString kImage = QStringLiteral("Image");

// Turns the bool result of an ini write into an exception that names the ini file.
void check(bool ok, const IniFile &ini)
{
    if (!ok)
        throw std::runtime_error(QStringLiteral("Cannot write %1").arg(ini.fileName()).toStdString());
}

}  // namespace

void ReadMainKeys(const IniFile &ini, SettingsCore &s, const QString &currentDir)
{
    s.DebugMode = ini.readBool(kMain, QStringLiteral("DebugMode"), false);
    s.WorkingDir = ini.readString(kMain, QStringLiteral("WorkingDir"), currentDir);
    s.AutoResample = ini.readBool(kMain, QStringLiteral("AutoResample"), false);
    s.AutoResampleDPI = ini.readString(kMain, QStringLiteral("AutoResampleDPI"), QStringLiteral("300"));
    s.DefaultColorSpace = ini.readInteger(kMain, QStringLiteral("DefaultColorSpace"), 0);
    s.AutoUpdate = ini.readBool(kMain, QStringLiteral("AutoUpdate"), true);
}

void ReadCameraKeys(const IniFile &ini, SettingsCore &s, const QString &defaultProfile)
{
    s.TransferMode = ini.readInteger(kCamera, QStringLiteral("TransferMode"), s.TransferMode);
    s.UseSupportedParamsOnly = ini.readBool(kCamera, QStringLiteral("UseSupportedParamsOnly"), true);
    s.ProbeParams = ini.readBool(kCamera, QStringLiteral("ProbeParams"), true);
    s.CameraProfile = ini.readString(kCamera, QStringLiteral("CameraProfile"), defaultProfile);
}

void ReadImageKeys(const IniFile &ini, ImageToolValues &v)
{
    // A freshly constructed ImageToolValues supplies each key's default, so the defaults are
    // defined only in the header.
    const ImageToolValues d;
    v.MagicWandTolerance = ini.readInteger(kImage, QStringLiteral("MagicWandTolerance"), d.MagicWandTolerance);
    v.TransparencyBaseColor = ini.readInteger(kImage, QStringLiteral("TransparencyBaseColor"), d.TransparencyBaseColor);
    v.TransparencyTolerance = ReadIniFloat(ini, kImage, QStringLiteral("TransparencyTolerance"), d.TransparencyTolerance);
    v.Blending = ReadIniFloat(ini, kImage, QStringLiteral("Blending"), d.Blending);
    v.ShadowRadius = ReadIniFloat(ini, kImage, QStringLiteral("ShadowRadius"), d.ShadowRadius);
    // These keys are written as floats by WriteImageKeys and read back truncated, so a stored 5.7
    // reads as 5.
    v.ShadowHorizontal = ReadIniTruncated(ini, kImage, QStringLiteral("ShadowHorizontal"), int(d.ShadowHorizontal));
    v.ShadowVertical = ReadIniTruncated(ini, kImage, QStringLiteral("ShadowVertical"), int(d.ShadowVertical));
    v.ShadowColor = ini.readInteger(kImage, QStringLiteral("ShadowColor"), d.ShadowColor);
    v.ShadowIntensity = ReadIniTruncated(ini, kImage, QStringLiteral("ShadowIntensity"), int(d.ShadowIntensity));
}

void WriteImageKeys(IniFile &ini, const ImageToolValues &v)
{
    check(ini.writeInteger(kImage, QStringLiteral("MagicWandTolerance"), v.MagicWandTolerance), ini);
    check(ini.writeInteger(kImage, QStringLiteral("TransparencyBaseColor"), v.TransparencyBaseColor), ini);
    check(WriteIniFloat(ini, kImage, QStringLiteral("TransparencyTolerance"), v.TransparencyTolerance), ini);
    check(WriteIniFloat(ini, kImage, QStringLiteral("Blending"), v.Blending), ini);
    check(WriteIniFloat(ini, kImage, QStringLiteral("ShadowRadius"), v.ShadowRadius), ini);
    check(WriteIniFloat(ini, kImage, QStringLiteral("ShadowHorizontal"), v.ShadowHorizontal), ini);
    check(WriteIniFloat(ini, kImage, QStringLiteral("ShadowVertical"), v.ShadowVertical), ini);
    check(ini.writeInteger(kImage, QStringLiteral("ShadowColor"), v.ShadowColor), ini);
    check(WriteIniFloat(ini, kImage, QStringLiteral("ShadowIntensity"), v.ShadowIntensity), ini);
}

WindowPlacement ReadPlacement(const IniFile &ini, const QString &section, const WindowPlacementDefaults &d)
{
    WindowPlacement p;
    p.State = ini.readString(section, QStringLiteral("State"), d.State);
    // A maximized window reads no size keys. Top is set to 0, and the remaining fields stay 0.
    if (p.State == QLatin1String("Maximized")) {
        p.Top = 0;
        return p;
    }
    // Any state other than the two known ones returns only that state, with every size at 0.
    if (p.State != QLatin1String("Normal"))
        return p;
    p.Height = ini.readInteger(section, QStringLiteral("Height"), d.Height);
    p.Width = ini.readInteger(section, QStringLiteral("Width"), d.Width);
    p.Top = ini.readInteger(section, QStringLiteral("Top"), d.Top);
    p.Left = ini.readInteger(section, QStringLiteral("Left"), d.Left);
    // With EnforceMinimum, the defaults act as a lower bound: a stored width of 300 against a
    // default of 600 gives 600.
    if (d.EnforceMinimum) {
        p.Height = std::max(p.Height, d.Height);
        p.Width = std::max(p.Width, d.Width);
    }
    return p;
}

void WritePlacement(IniFile &ini, const QString &section, const WindowPlacement &p, bool maximized, bool minimized)
{
    // A maximized window leaves the stored normal size untouched, so un-maximizing later restores
    // it.
    if (!maximized) {
        check(ini.writeInteger(section, QStringLiteral("Height"), p.Height), ini);
        check(ini.writeInteger(section, QStringLiteral("Width"), p.Width), ini);
        check(ini.writeInteger(section, QStringLiteral("Top"), p.Top), ini);
        check(ini.writeInteger(section, QStringLiteral("Left"), p.Left), ini);
    }
    // A minimized window still writes its size but keeps whatever state was stored before.
    if (minimized)
        return;
    check(ini.writeString(section, QStringLiteral("State"),
                          maximized ? QStringLiteral("Maximized") : QStringLiteral("Normal")), ini);
}

void AddToRecentFiles(QStringList &files, const QString &name)
{
    if (files.contains(name, Qt::CaseSensitive))
        return;
    files.append(name);
    // Adding an eleventh distinct name removes the first, the oldest.
    while (files.size() > kMaxRecentFiles)
        files.removeFirst();
}

QStringList ReadRecentFiles(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(ws::CannotOpenFileText(fileName, f.errorString()).toStdString());
    QStringList files;
    // Line by line: a file of any length costs no more memory than its longest line.
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        // LF is removed before CR, so both CR LF and LF line endings are stripped.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Blank lines are skipped rather than added as empty names.
        if (!line.isEmpty())
            AddToRecentFiles(files, QString::fromUtf8(line));
    }
    return files;
}

void WriteRecentFiles(const QString &fileName, const QStringList &files)
{
    QByteArray data;
    for (const QString &file : files)
        data += file.toUtf8() + '\n';
    // An empty error text means the whole file was written.
    const QString error = qzl::writeFileAtomically(fileName, data);
    if (!error.isEmpty())
        throw std::runtime_error(ws::CannotCreateFileText(fileName, error).toStdString());
}

QString AutoplayProgramRefusal(const QString &program)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so the checks below apply to the link's target. A relative
    // path, a missing file or a non-regular file is refused at once.
    if (!QDir::isAbsolutePath(program) || ::stat(QFile::encodeName(program).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a program file").arg(program);
    // The file must belong to the effective user or to root.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("%1 is owned by uid %2, not by uid %3 or root")
            .arg(program)
            .arg(st.st_uid)
            .arg(::geteuid());
    // The world-writable bit refuses the file. The mode is shown as four octal digits, for example
    // 0777.
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("%1 may be changed by other users (mode %2)")
            .arg(program)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    // The file itself passed every check, so the result of the folder checks above it is the final
    // answer.
    return qzl::checkFoldersAbove(QFileInfo(program).absolutePath(), qzl::StickyFolders::Refused);
}
