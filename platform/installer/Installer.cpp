#include "platform/installer/Installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <vector>

#include <sys/stat.h>

namespace qzl::installer {

namespace {

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool below(const QString &path, const QString &folder)
{
    return path == folder ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

struct Step
{
    QString source, targetFolder, target, staged;
};

} // namespace

bool staysInside(const QString &path, const QString &folder)
{
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return false;
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    if (!below(cleanPath, cleanFolder))
        return false;
    const QString realFolder = QFileInfo(cleanFolder).canonicalFilePath();
    if (realFolder.isEmpty())
        return false;
    // The longest part that exists, with its links followed, must still be inside.
    QString existing = cleanPath;
    while (!QFileInfo::exists(existing) && existing != cleanFolder)
        existing = QFileInfo(existing).absolutePath();
    const QString real = QFileInfo(existing).canonicalFilePath();
    return !real.isEmpty() && below(real, realFolder);
}

InstallResult applyInstallList(const QString &unpackFolder, const QString &programFolder)
{
    InstallResult result;
    const QString listName = QDir(unpackFolder).filePath(QStringLiteral("FileList"));
    QFile list(listName);
    if (!list.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(listName, list.errorString());
        return result;
    }
    QString text = QString::fromUtf8(list.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    std::vector<Step> steps;
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        auto refuse = [&](const QString &why) {
            result.error = QStringLiteral("line %1 \"%2\": %3").arg(i + 1).arg(line, why);
        };
        const int first = line.indexOf(QLatin1Char(','));
        const int second = first < 0 ? -1 : line.indexOf(QLatin1Char(','), first + 1);
        if (second < 0) {
            refuse(QStringLiteral("not \"file name,number,destination\""));
            return result;
        }
        const QString name = line.left(first);
        bool isNumber = false;
        line.mid(first + 1, second - first - 1).toInt(&isNumber);
        const QString destination = line.mid(second + 1);
        if (!isPlainFileName(name)) {
            refuse(QStringLiteral("the file name is not a plain name"));
            return result;
        }
        if (!isNumber) {
            refuse(QStringLiteral("the number is not an integer"));
            return result;
        }
        if (!staysInside(destination, programFolder)) {
            refuse(QStringLiteral("the destination is outside the program folder"));
            return result;
        }
        const QString source = QDir(unpackFolder).filePath(name);
        struct stat st = {};
        if (::lstat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            refuse(QStringLiteral("the unpacked file is missing or not a plain file"));
            return result;
        }
        const QString folder = QDir::cleanPath(destination);
        steps.push_back({source, folder, folder + QLatin1Char('/') + name, QString()});
    }

    auto discard = [&steps] {
        for (const Step &s : steps)
            if (!s.staged.isEmpty())
                QFile::remove(s.staged);
    };
    // Everything is written beside its target first.
    for (Step &s : steps) {
        if (!QDir().mkpath(s.targetFolder) || !staysInside(s.targetFolder, programFolder)) {
            result.error =
                QStringLiteral("%1: the folder cannot be made inside the program folder").arg(s.targetFolder);
            discard();
            return result;
        }
        QFile in(s.source);
        QTemporaryFile out(s.targetFolder + QStringLiteral("/.qzl-update-XXXXXX"));
        out.setAutoRemove(false);
        if (!in.open(QIODevice::ReadOnly) || !out.open()) {
            result.error =
                QStringLiteral("%1: %2").arg(s.target, in.isOpen() ? out.errorString() : in.errorString());
            discard();
            return result;
        }
        s.staged = out.fileName();
        bool written = true;
        while (written && !in.atEnd()) {
            const QByteArray chunk = in.read(1 << 16);
            written = !chunk.isEmpty() && out.write(chunk) == chunk.size();
        }
        written = written && out.flush();
        // A replaced file keeps its permissions; a new one takes the unpacked file's.
        const QFileInfo old(s.target);
        const QFile::Permissions mode = old.exists() ? old.permissions() : in.permissions();
        written = written && out.setPermissions(mode);
        if (!written) {
            result.error = QStringLiteral("%1: %2").arg(s.target, out.errorString());
            discard();
            return result;
        }
    }
    for (Step &s : steps) {
        if (std::rename(QFile::encodeName(s.staged).constData(), QFile::encodeName(s.target).constData()) !=
            0) {
            result.error = QStringLiteral("%1: cannot be replaced").arg(s.target);
            discard();
            return result;
        }
        s.staged.clear();
        result.installed << s.target;
    }
    result.ok = true;
    return result;
}

} // namespace qzl::installer
