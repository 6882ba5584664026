#include "base/Folders.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qzl {
namespace {

QString envPath(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? QString::fromLocal8Bit(v) : QString();
}

QString homeDir()
{
    QString h = envPath("HOME");
    return h.isEmpty() ? QStringLiteral("/tmp") : h;
}

}  // namespace

QString programFile()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QString();
    buf[n] = 0;
    return QFile::decodeName(buf);
}

QString programDir()
{
    static const QString dir = QFileInfo(programFile()).absolutePath();
    return dir;
}

QString programPath(const QString &name)
{
    return programDir() + QLatin1Char('/') + name;
}

QString dataDir()
{
    QString dir = envPath("QZL_HOME");
    if (dir.isEmpty()) {
        const QString prog = programDir();
        if (::access(QFile::encodeName(prog).constData(), W_OK) == 0) {
            dir = prog;
        } else {
            QString base = envPath("XDG_DATA_HOME");
            if (base.isEmpty())
                base = homeDir() + QStringLiteral("/.local/share");
            dir = base + QStringLiteral("/qzl");
        }
    }
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    QDir().mkpath(dir);
    return dir;
}

QString dataPath(const QString &name)
{
    return dataDir() + QLatin1Char('/') + name;
}

QString resourcePath(const QString &name)
{
    const QString inData = dataPath(name);
    if (QFileInfo::exists(inData))
        return inData;
    return programPath(name);
}

namespace {

// Why another user could replace `folder` or anything in it by changing a folder on its real path
// (empty when nobody can): each is owned by this user or root and, unless it is sticky (as /tmp is),
// not writable by others.
QString checkFoldersAbove(const QString &folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(ENOENT)));
    for (QString f = real;; f = QFileInfo(f).absolutePath()) {
        struct stat st {};
        if (::stat(QFile::encodeName(f).constData(), &st) != 0)
            return QStringLiteral("%1: %2").arg(f, QString::fromLocal8Bit(std::strerror(errno)));
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            return QStringLiteral("%1 is owned by uid %2, not by uid %3 or root").arg(f).arg(st.st_uid).arg(::geteuid());
        if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
            return QStringLiteral("%1 may be changed by other users (mode %2)")
                .arg(f)
                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        if (f == QLatin1String("/"))
            return QString();
    }
}

}  // namespace

TempFolder tempFolder()
{
    QString base = envPath("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = homeDir() + QStringLiteral("/.cache");
    const QString dir = QDir::cleanPath(base + QStringLiteral("/qzl/tmp"));
    const QString parent = QFileInfo(dir).absolutePath();
    QDir().mkpath(parent);
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        return {QString(), QStringLiteral("The temporary folder %1 cannot be made: %2")
                               .arg(dir, QString::fromLocal8Bit(std::strerror(errno)))};
    QString problem = checkFoldersAbove(parent);
    if (problem.isEmpty()) {
        // Earlier versions made the folder with the default mode: a real folder of this user is closed
        // to others here, through its own descriptor so that no link can be swapped in meanwhile.
        const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
                ::fchmod(fd, 0700);
            ::close(fd);
        }
        problem = checkPrivateDir(dir);
    }
    if (!problem.isEmpty())
        return {QString(), QStringLiteral("The temporary folder %1 is refused: %2").arg(dir, problem)};
    return {dir + QLatin1Char('/'), QString()};
}

QString tempDir()
{
    const TempFolder folder = tempFolder();
    if (!folder.ok())
        throw std::runtime_error(folder.error.toLocal8Bit().toStdString());
    return folder.path;
}

QString checkPrivateDir(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a directory").arg(path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 is owned by uid %2, not by uid %3").arg(path).arg(st.st_uid).arg(::geteuid());
    if ((st.st_mode & 07777) != 0700)
        return QStringLiteral("%1 has mode %2, not 0700").arg(path).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

RuntimeDir runtimeDir()
{
    QString base = envPath("XDG_RUNTIME_DIR");
    if (!base.isEmpty()) {
        // A session folder that is named but missing is the environment's fault: say which.
        struct stat st {};
        if (::stat(QFile::encodeName(base).constData(), &st) != 0)
            return {QString(), QStringLiteral("XDG_RUNTIME_DIR names %1: %2")
                                   .arg(base, QString::fromLocal8Bit(std::strerror(errno)))};
        if (!S_ISDIR(st.st_mode))
            return {QString(), QStringLiteral("XDG_RUNTIME_DIR names %1, which is not a folder").arg(base)};
    }
    QString dir = base.isEmpty() ? QStringLiteral("/tmp/qzl-%1").arg(::geteuid())
                                 : QDir::cleanPath(base) + QStringLiteral("/qzl");
    const QByteArray enc = QFile::encodeName(dir);
    if (::mkdir(enc.constData(), 0700) != 0 && errno != EEXIST)
        return {QString(), QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)))};
    const QString problem = checkPrivateDir(dir);
    if (!problem.isEmpty())
        return {QString(), problem};
    return {dir, QString()};
}

}  // namespace qzl
