/*
 * Implements the shared helpers: the version string built from build macros, fixed folder paths,
 * the purge of temporary pictures by case-insensitive wildcard, millimetre and pixel conversion
 * with rounding and saturation, file size through stat, and the copy-data sender. No routine keeps
 * state between calls. The class and handle senders only build an ipc::Endpoint and pass it to
 * SendCopyDataText, which sends through the runtime folder.
 */
#include "foundation/Globals.h"

#include "base/Folders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "version.h"

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace qzl {

namespace {
// A copy-data text is refused when its UTF-8 form has this many bytes or more.
constexpr int kCopyDataLimit = 255;
}

QString GetAppVersion()
{
    return QString::asprintf("%d.%d.%d.%d", QZL_VERSION_MAJOR, QZL_VERSION_MINOR, QZL_VERSION_PATCH,
                             QZL_VERSION_BUILD);
}

QString GetTempDir()
{
    return tempDir();
}

QString GetSystemDir()
{
    return QStringLiteral("/usr/lib/");
}

QString GetWindowsDir()
{
    return QStringLiteral("/usr/");
}

void PurgeTempImages()
{
    const QString dir = GetTempDir();
    QDir folder(dir);
    // The folder is listed once for both patterns; no name can match both, so the second pass
    // never meets a file the first one removed.
    const QStringList entries =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // File-name patterns match without regard to case, as the names were always matched.
    for (const char *pattern : {"IMG*.tmp", "QZF*.jpg"}) {
        const QRegularExpression re(
            QRegularExpression::wildcardToRegularExpression(QString::fromLatin1(pattern)),
            QRegularExpression::CaseInsensitiveOption);
        for (const QString &name : entries)
            if (re.match(name).hasMatch())
                QFile::remove(dir + name);
    }
}

qint64 MmToPixels(qint32 Dpi, double Mm)
{
    // Example: Dpi 96 and Mm 10 give 37.795, which rounds to 38; Dpi 300 and Mm 25.4 give exactly
    // 300.
    const double v = std::nearbyint(double(Dpi) * Mm / 25.4);
    if (std::isnan(v))
        return 0;
    // Out-of-range values saturate instead of overflowing.
    if (v >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (v <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(v);
}

double PixelsToMm(qint32 Pixels, qint32 Dpi)
{
    if (Dpi == 0)
        return 0;
    // Two decimals, halves away from zero, as the "#.##" format gives them.
    const double v = std::round(double(Pixels) * 25.4 / double(Dpi) * 100.0) / 100.0;
    // Turns a negative zero (-1 pixel at 10000 dpi rounds to -0.0) into a plain 0.
    return v == 0 ? 0.0 : v;
}

qint64 QueryFileSize(const QString &FileName)
{
    if (FileName.isEmpty())
        return 0;
    struct stat st = {};
    // A failed stat or something other than a regular file, such as a folder, gives 0.
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return qint64(st.st_size);
}

bool SendCopyDataText(const ipc::Endpoint &Window, const QString &Text, quint32 WParam, ipc::Result *outcome)
{
    QByteArray bytes = Text.toUtf8();
    // The limit is checked before the cut at a NUL, so a long text is refused even when its NUL
    // comes early.
    if (bytes.size() >= kCopyDataLimit) {
        if (outcome)
            *outcome = ipc::Result{ipc::Status::Refused, 0, QStringLiteral("the text has 255 bytes or more")};
        return false;
    }
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);

    ipc::Result r;
    const RuntimeDir runtime = runtimeDir();
    if (runtime.ok())
        r = ipc::send(runtime.path, Window, bytes, WParam, 0);
    else
        r = ipc::Result{ipc::Status::NoEndpoint, 0, runtime.error};
    if (outcome)
        *outcome = r;
    // A receiver that is missing, refuses or does not answer in time fails silently: the result stays
    // true. The receiver raises its own window.
    return true;
}

bool SendCopyDataTextToClass(const QString &ClassName, const QString &Text, quint32 WParam,
                             ipc::Result *outcome)
{
    return SendCopyDataText(ipc::Endpoint::windowClass(ClassName), Text, WParam, outcome);
}

bool SendCopyDataTextToHandle(qint64 Window, const QString &Text, quint32 WParam, ipc::Result *outcome)
{
    return SendCopyDataText(ipc::Endpoint::window(Window), Text, WParam, outcome);
}

}  // namespace qzl
