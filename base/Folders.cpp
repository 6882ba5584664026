#include "base/Folders.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace qzl {
namespace {

QString envPath(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? QString::fromLocal8Bit(v) : QString();
}

// HOME, else the home folder the user database gives this user (kiosk and service sessions, env -i);
// empty when neither names one. Never a shared folder such as /tmp, where another user could have made
// the folders first.
QString homeDir()
{
    const QString h = envPath("HOME");
    if (!h.isEmpty())
        return h;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return QString();
    return QFile::decodeName(found->pw_dir);
}

QString noHomeError()
{
    return QStringLiteral("HOME is not set and the user database names no home folder for uid %1")
        .arg(::geteuid());
}

// The base folder of the caches: XDG_CACHE_HOME, else the home folder's ".cache"; empty with `error`
// when there is neither.
QString cacheBase(QString *error)
{
    const QString base = envPath("XDG_CACHE_HOME");
    if (!base.isEmpty())
        return base;
    const QString home = homeDir();
    if (home.isEmpty())
        *error = noHomeError();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.cache");
}

QString modeText(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Whether a group may write to a folder of this user without handing it to another user: the user's
// own primary group when nobody else is listed in it.
bool privateGroup(gid_t gid)
{
    if (gid != ::getegid())
        return false;
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    group entry{};
    group *found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return true; // a group without an entry lists no other member
    std::vector<char> userBuffer(16384);
    passwd user{};
    passwd *me = nullptr;
    while (::getpwuid_r(::geteuid(), &user, userBuffer.data(), userBuffer.size(), &me) == ERANGE)
        userBuffer.resize(userBuffer.size() * 2);
    for (char **member = found->gr_mem; member && *member; ++member)
        if (!me || std::strcmp(*member, me->pw_name) != 0)
            return false;
    return true;
}

// Why the data folder `dir` is not this user's alone (empty when it is): it is owned by another user,
// or others, or a group with other members, may write to it.
QString checkOwnFolder(const QString &dir)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a directory").arg(dir);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 is owned by uid %2, not by uid %3")
            .arg(dir)
            .arg(st.st_uid)
            .arg(::geteuid());
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("%1 may be changed by other users (mode %2)").arg(dir, modeText(st.st_mode));
    if ((st.st_mode & S_IWGRP) && !privateGroup(st.st_gid))
        return QStringLiteral("%1 may be changed by the users of group %2 (mode %3)")
            .arg(dir)
            .arg(st.st_gid)
            .arg(modeText(st.st_mode));
    return QString();
}

// The data folder's path; empty with `error` when none can be named.
QString dataFolderPath(QString *error)
{
    QString dir = envPath("QZL_HOME");
    if (dir.isEmpty()) {
        const QString prog = programDir();
        if (::access(QFile::encodeName(prog).constData(), W_OK) == 0) {
            dir = prog;
        } else {
            QString base = envPath("XDG_DATA_HOME");
            if (base.isEmpty()) {
                const QString home = homeDir();
                if (home.isEmpty()) {
                    *error = noHomeError();
                    return QString();
                }
                base = home + QStringLiteral("/.local/share");
            }
            dir = base + QStringLiteral("/qzl");
        }
    }
    return QDir::cleanPath(QDir(dir).absolutePath());
}

// A missing data folder is made, its parents as usual and itself writable by its user only.
void makeDataFolder(const QString &dir)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(dir).constData(), &st) == 0)
        return;
    QDir().mkpath(QFileInfo(dir).absolutePath());
    ::mkdir(QFile::encodeName(dir).constData(), 0755);
}

} // namespace

QString checkFoldersAbove(const QString &folder, StickyFolders sticky)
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
        if ((st.st_mode & S_IWOTH) && (!(st.st_mode & S_ISVTX) || sticky == StickyFolders::Refused))
            return QStringLiteral("%1 may be changed by other users (mode %2)")
                .arg(f)
                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        if (f == QLatin1String("/"))
            return QString();
    }
}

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
    QString error;
    const QString dir = dataFolderPath(&error);
    if (!dir.isEmpty())
        makeDataFolder(dir);
    return dir;
}

DataFolder dataFolder()
{
    QString error;
    const QString dir = dataFolderPath(&error);
    if (dir.isEmpty())
        return {QString(), QStringLiteral("No data folder can be named: %1").arg(error)};
    makeDataFolder(dir);
    QString problem = checkOwnFolder(dir);
    if (problem.isEmpty())
        problem = checkFoldersAbove(dir);
    if (!problem.isEmpty())
        return {QString(), QStringLiteral("The data folder %1 is refused: %2").arg(dir, problem)};
    return {dir, QString()};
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

TempFolder tempFolder()
{
    QString noBase;
    const QString base = cacheBase(&noBase);
    if (base.isEmpty())
        return {QString(), QStringLiteral("The temporary folder cannot be named: %1").arg(noBase)};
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

namespace {

// `dir`, made with mode 0700 when missing, when it is a private folder of this user.
RuntimeDir privateRuntimeFolder(const QString &dir)
{
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        return {QString(), QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)))};
    const QString problem = checkPrivateDir(dir);
    if (!problem.isEmpty())
        return {QString(), problem};
    return {dir, QString()};
}

} // namespace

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
    if (!base.isEmpty()) {
        const RuntimeDir own = privateRuntimeFolder(QDir::cleanPath(base) + QStringLiteral("/qzl"));
        if (!own.ok())
            return {QString(), QStringLiteral("The runtime folder in XDG_RUNTIME_DIR is refused: %1").arg(own.error)};
        return own;
    }
    // Without a session folder: /tmp/qzl-<uid>, unless another user made it first (or it is not fit
    // for another reason); then a private folder under the cache folder, which no other user can make.
    const RuntimeDir shared = privateRuntimeFolder(QStringLiteral("/tmp/qzl-%1").arg(::geteuid()));
    if (shared.ok())
        return shared;
    QString noBase;
    const QString cache = cacheBase(&noBase);
    if (cache.isEmpty())
        return {QString(), shared.error + QStringLiteral("; ") + noBase};
    const QString parent = QDir::cleanPath(cache + QStringLiteral("/qzl"));
    QDir().mkpath(parent);
    if (const QString problem = checkFoldersAbove(parent); !problem.isEmpty())
        return {QString(), shared.error + QStringLiteral("; ") + problem};
    const RuntimeDir own = privateRuntimeFolder(parent + QStringLiteral("/run"));
    if (!own.ok())
        return {QString(), shared.error + QStringLiteral("; ") + own.error};
    return own;
}

}  // namespace qzl
