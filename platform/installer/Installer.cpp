#include "platform/installer/Installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "foundation/Folders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    QString source, targetFolder, target;
    QString staged; // the new file beside the target until it takes the target's place
    QString kept;   // the old file, kept aside until every new file is in place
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

QString checkInstallLine(const QString &line, const QString &unpackFolder, const QString &programFolder)
{
    const int first = line.indexOf(QLatin1Char(','));
    const int second = first < 0 ? -1 : line.indexOf(QLatin1Char(','), first + 1);
    if (second < 0)
        return QStringLiteral("not \"file name,number,destination\"");
    const QString name = line.left(first);
    bool isNumber = false;
    line.mid(first + 1, second - first - 1).toInt(&isNumber);
    const QString destination = line.mid(second + 1);
    if (!isPlainFileName(name))
        return QStringLiteral("the file name is not a plain name");
    if (!isNumber)
        return QStringLiteral("the number is not an integer");
    if (!staysInside(destination, programFolder))
        return QStringLiteral("the destination is outside the program folder");
    const QString source = QDir(unpackFolder).filePath(name);
    struct stat st = {};
    if (::lstat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QStringLiteral("the unpacked file is missing or not a plain file");
    return QString();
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
        const QString why = checkInstallLine(line, unpackFolder, programFolder);
        if (!why.isEmpty()) {
            result.error = QStringLiteral("line %1 \"%2\": %3").arg(i + 1).arg(line, why);
            return result;
        }
        const int first = line.indexOf(QLatin1Char(','));
        const QString name = line.left(first);
        const QString folder = QDir::cleanPath(line.section(QLatin1Char(','), 2));
        steps.push_back(
            {QDir(unpackFolder).filePath(name), folder, folder + QLatin1Char('/') + name, {}, {}});
    }

    // Folders this install made, deepest last; removed again when the install is taken back.
    QStringList madeFolders;
    auto removeMadeFolders = [&madeFolders] {
        for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it)
            QDir().rmdir(*it);
    };
    auto discardStaged = [&steps] {
        for (Step &s : steps)
            if (!s.staged.isEmpty() && QFile::remove(s.staged))
                s.staged.clear();
    };
    auto fail = [&](const QString &error) {
        discardStaged();
        removeMadeFolders();
        result.error = error;
        result.installed.clear();
        return result;
    };

    // Everything is written beside its target first.
    for (Step &s : steps) {
        QStringList missing;
        for (QString f = s.targetFolder; !QFileInfo::exists(f) && !madeFolders.contains(f);
             f = QFileInfo(f).absolutePath())
            missing.prepend(f);
        if (!QDir().mkpath(s.targetFolder)) {
            madeFolders << missing;
            return fail(QStringLiteral("%1: the folder cannot be made").arg(s.targetFolder));
        }
        madeFolders << missing;
        if (!staysInside(s.targetFolder, programFolder))
            return fail(QStringLiteral("%1: the folder is outside the program folder").arg(s.targetFolder));
        QFile in(s.source);
        QTemporaryFile out(s.targetFolder + QStringLiteral("/.qzl-update-XXXXXX"));
        out.setAutoRemove(false);
        if (!in.open(QIODevice::ReadOnly) || !out.open())
            return fail(
                QStringLiteral("%1: %2").arg(s.target, in.isOpen() ? out.errorString() : in.errorString()));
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
        if (!written)
            return fail(QStringLiteral("%1: %2").arg(s.target, out.errorString()));
    }

    // Then every new file takes its place; the old one is kept aside until all are in place.
    auto rename = [](const QString &from, const QString &to) {
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    auto takeBack = [&](size_t placed) {
        for (size_t i = placed; i-- > 0;) {
            Step &s = steps[i];
            if (!s.kept.isEmpty() ? rename(s.kept, s.target) : QFile::remove(s.target))
                s.kept.clear();
        }
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        Step &s = steps[i];
        struct stat st = {};
        if (::lstat(QFile::encodeName(s.target).constData(), &st) == 0) {
            QTemporaryFile slot(s.targetFolder + QStringLiteral("/.qzl-old-XXXXXX"));
            slot.setAutoRemove(false);
            const bool reserved = slot.open();
            const QString kept = slot.fileName();
            slot.close();
            if (!reserved || !rename(s.target, kept)) {
                if (reserved)
                    QFile::remove(kept);
                takeBack(i);
                return fail(QStringLiteral("%1: cannot be replaced").arg(s.target));
            }
            s.kept = kept;
        }
        if (!rename(s.staged, s.target)) {
            if (!s.kept.isEmpty() && rename(s.kept, s.target))
                s.kept.clear();
            takeBack(i);
            return fail(QStringLiteral("%1: cannot be replaced").arg(s.target));
        }
        s.staged.clear();
        result.installed << s.target;
    }
    for (const Step &s : steps)
        if (!s.kept.isEmpty())
            QFile::remove(s.kept);
    result.ok = true;
    return result;
}

QString reportFileName()
{
    return tempDir() + QStringLiteral("update-report.txt");
}

namespace {

// Closes the descriptors from..to; `limit` bounds the walk when the system call is missing.
void closeRange(unsigned from, unsigned to, long limit)
{
    if (from > to)
        return;
    if (::close_range(from, to, 0) == 0)
        return;
    for (long fd = from; fd <= limit && fd <= long(to); ++fd)
        ::close(int(fd));
}

long descriptorLimit()
{
    const long limit = ::sysconf(_SC_OPEN_MAX);
    return limit > 0 ? limit : 65536;
}

} // namespace

void closeDescriptorsAboveStderr()
{
    closeRange(3, ~0U, descriptorLimit());
}

bool startDetachedClean(const QString &program, const QStringList &arguments, QString *error)
{
    // Everything the children need is prepared here: after fork only system calls are made.
    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        texts.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    const long limit = descriptorLimit();

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                const int e = errno;
                [[maybe_unused]] const ssize_t n = ::write(report[1], &e, sizeof e);
            }
            ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        closeRange(3, unsigned(report[1]) - 1, limit);
        closeRange(unsigned(report[1]) + 1, ~0U, limit);
        ::execv(argv[0], argv.data());
        const int e = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    if (child < 0) {
        const int e = errno;
        ::close(report[0]);
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(e));
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t n;
    do
        n = ::read(report[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == ssize_t(sizeof e)) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(e));
        return false;
    }
    return true;
}

} // namespace qzl::installer
