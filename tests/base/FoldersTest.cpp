/*
 * Checks the folder helpers against the environment variables the process runs with: the data
 * folder follows QZL_HOME, the temporary folder lies under XDG_CACHE_HOME and the runtime folder
 * under XDG_RUNTIME_DIR. Each test damages a folder through POSIX calls (mode, owner, a symbolic
 * link, a missing path or a plain file), reads the helper's result (ok(), path, error) and then
 * restores the folder or the variable, because later tests call the same helpers on the same
 * folders. Tests that hand a folder to uid 65534 skip unless run as root. Refusal texts are
 * compared word for word, so their wording is part of what is tested.
 */
#include "base/Folders.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace qzl;
using qzl::test::freshDir;
using qzl::test::writeFile;

namespace {
// Decodes the variable in the local 8-bit encoding, the same encoding QFile::encodeName uses for
// paths.
QString env(const char *name)
{
    return QString::fromLocal8Bit(std::getenv(name));
}
// True when path is folder itself or lies below it. Both are cleaned first, and the '/' added to
// the folder keeps a sibling such as /a/bc from counting as inside /a/b.
bool inside(const QString &path, const QString &folder)
{
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'))
        || QDir::cleanPath(path) == QDir::cleanPath(folder);
}
}  // namespace

// Every helper must answer inside the folder its variable names, so a test run never reads or
// writes the user's real folders. tempDir() is also expected to end with '/'.
TEST(Folders, EveryPathLiesInTheTestFolders)
{
    EXPECT_EQ(dataDir(), QDir::cleanPath(env("QZL_HOME")));
    EXPECT_TRUE(inside(dataPath(QStringLiteral("qzl.ini")), env("QZL_HOME")));
    EXPECT_TRUE(inside(tempDir(), env("XDG_CACHE_HOME")));
    EXPECT_TRUE(tempDir().endsWith(QLatin1Char('/')));
    const RuntimeDir rt = runtimeDir();
    // The error text is streamed only when the assertion fails, to show why the runtime folder was
    // refused.
    ASSERT_TRUE(rt.ok()) << rt.error.toStdString();
    EXPECT_TRUE(inside(rt.path, env("XDG_RUNTIME_DIR")));
}

// Both folders must have exactly mode 0700. The mask 0777 drops the file-type and special bits
// from st_mode before the comparison.
TEST(Folders, TempAndRuntimeFoldersArePrivate)
{
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tempDir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(runtimeDir().path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Folders, ProgramFolderIsTheExecutablesFolder)
{
    // programDir() must be the absolute folder of the executable that programFile() names.
    EXPECT_TRUE(QFileInfo(programFile()).isExecutable());
    EXPECT_EQ(QFileInfo(programFile()).absolutePath(), programDir());
}

// With no file of that name in the data folder, the lookup falls back to the program folder's
// path. Once an empty file is created there, the data folder's path wins, so existence alone
// decides.
TEST(Folders, ResourceLooksInTheDataFolderFirst)
{
    const QString name = QStringLiteral("only-in-data.txt");
    EXPECT_EQ(resourcePath(name), programPath(name));
    QFile f(dataPath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(resourcePath(name), dataPath(name));
}

TEST(Folders, RuntimeFolderWithWrongModeOrKindIsRefused)
{
    // The runtime folder is damaged in place and then put back, because runtimeDir() checks the
    // folder again on every call and later tests rely on it.
    const QString rt = runtimeDir().path;
    ASSERT_FALSE(rt.isEmpty());
    const QByteArray enc = QFile::encodeName(rt);

    // Mode 0755 opens the folder to others for listing. The refusal must quote that mode in octal.
    ASSERT_EQ(::chmod(enc.constData(), 0755), 0);
    RuntimeDir refused = runtimeDir();
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error.contains(QStringLiteral("0755"))) << refused.error.toStdString();
    // Back at 0700, the same folder is accepted again, which shows the refusal came from the mode
    // alone.
    ASSERT_EQ(::chmod(enc.constData(), 0700), 0);
    EXPECT_TRUE(runtimeDir().ok());

    // A symlink in its place (even to a private folder) is refused.
    const QString target = rt + QStringLiteral("-real");
    // The folder is removed so a symbolic link can take its name. The link's target is made
    // private (0700), so only the link itself can cause the refusal.
    ASSERT_EQ(::rmdir(enc.constData()), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), enc.constData()), 0);
    refused = runtimeDir();
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error.contains(QStringLiteral("symbolic link"))) << refused.error.toStdString();
    ::unlink(enc.constData());
}

TEST(Folders, MissingSessionFolderIsNamedWithItsVariable)
{
    // The saved value is put back at the end so the later tests see a valid runtime folder.
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    const QString missing = freshDir() + QStringLiteral("/gone");
    const QString plainFile = writeFile(freshDir() + QStringLiteral("/file"), "x");
    // There are two bad values: a path that does not exist and a regular file. Each refusal must
    // start with the variable's name and its value, and must fit on one line.
    for (const QString &base : {missing, plainFile}) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base));
        const RuntimeDir refused = runtimeDir();
        EXPECT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error.startsWith(QStringLiteral("XDG_RUNTIME_DIR names ") + base))
            << refused.error.toStdString();
        EXPECT_FALSE(refused.error.contains(QLatin1Char('\n')));
    }
    // Checking the missing path must not create it.
    EXPECT_FALSE(QFileInfo::exists(missing));
    qputenv("XDG_RUNTIME_DIR", old);
    EXPECT_TRUE(runtimeDir().ok());
}

TEST(Folders, RuntimeFolderOfAnotherUserIsRefused)
{
    // Changing a folder's owner to another uid needs root, so the test skips for anyone else.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    const QString rt = runtimeDir().path;
    // The runtime folder goes to uid 65534. The refusal must name the variable, the folder and its
    // owner's uid.
    ASSERT_EQ(::chown(QFile::encodeName(rt).constData(), 65534, 65534), 0);
    const RuntimeDir refused = runtimeDir();
    EXPECT_FALSE(refused.ok());
    // A `su` shell's session folder is another user's: the refusal says which folder it is.
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("The runtime folder in XDG_RUNTIME_DIR is refused: ") + rt +
                                         QStringLiteral(" is owned by uid 65534")))
        << refused.error.toStdString();
    // The folder goes back to uid 0, the running user in this branch, so later tests accept it
    // again.
    ASSERT_EQ(::chown(QFile::encodeName(rt).constData(), 0, 0), 0);
}

// The temporary folder gets the runtime folder's checks, and the folders above it may not be changed
// by another user; a refusal names the folder and why.
TEST(Folders, TempFolderThatAnotherUserCouldChangeIsRefused)
{
    const QByteArray old = qgetenv("XDG_CACHE_HOME");
    const QString cache = freshDir(QStringLiteral("cache"));
    // XDG_CACHE_HOME points at a fresh folder, so the cases can change the modes of the folders
    // above the temporary folder without touching shared ones. The temporary folder is expected at
    // <cache>/qzl/tmp.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString tmp = cache + QStringLiteral("/qzl/tmp");
    // The first call creates the temporary folder, so each case starts from an accepted one.
    ASSERT_TRUE(tempFolder().ok()) << tempFolder().error.toStdString();
    auto mode = [](const QString &path, mode_t m) { return ::chmod(QFile::encodeName(path).constData(), m); };
    // spoil damages the folders. mend repairs them, or for an accepted case checks what the call
    // changed. reason is the text expected after "is refused: ".
    struct Case
    {
        const char *name;
        std::function<void()> spoil, mend;
        QString reason; // empty: accepted
    };
    // real is the link's target in the symbolic-link case. It must still be empty at the end,
    // which shows nothing was created through the link.
    const QString real = freshDir(QStringLiteral("elsewhere"));
    // In the first case the mode 0755 is accepted, and mend checks that the group and other bits,
    // Qt's 0x0077 permission flags, were cleared. A sticky 01777 on the folder above is accepted,
    // while a plain 0777 is refused.
    const Case cases[] = {
        // A folder an earlier version made with the default mode is closed to others, not refused.
        {"open to its group and others", [&] { mode(tmp, 0755); },
         [&] { EXPECT_EQ(QFileInfo(tmp).permissions() & 0x0077, 0); }, QString()},
        {"a symlink to a private folder",
         [&] {
             QDir(tmp).removeRecursively();
             QFile::link(real, tmp);
         },
         [&] { QFile::remove(tmp); }, tmp + QStringLiteral(" is a symbolic link")},
        {"a folder above that others may write to", [&] { mode(cache, 0777); }, [&] { mode(cache, 0700); },
         cache + QStringLiteral(" may be changed by other users (mode 0777)")},
        {"a folder above that is sticky, as /tmp is", [&] { mode(cache, 01777); }, [&] { mode(cache, 0700); },
         QString()},
    };
    // For a refused case the error must read exactly "The temporary folder <tmp> is refused:
    // <reason>", and tempDir() must throw std::runtime_error with that same text instead of
    // returning a path. For an accepted case the path is tmp with a trailing '/'.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const TempFolder refused = tempFolder();
        if (c.reason.isEmpty()) {
            EXPECT_EQ(refused.path, tmp + QLatin1Char('/'));
        } else {
            EXPECT_FALSE(refused.ok());
            EXPECT_EQ(refused.error.toStdString(),
                      QStringLiteral("The temporary folder %1 is refused: %2").arg(tmp, c.reason).toStdString());
            try {
                tempDir();
                ADD_FAILURE() << "tempDir() gave a refused folder";
            } catch (const std::runtime_error &e) {
                EXPECT_EQ(QString::fromLocal8Bit(e.what()), refused.error);
            }
        }
        // After mending, tempFolder() must accept again. In the symbolic-link case tmp no longer
        // exists at that point, so this call has to make it anew.
        c.mend();
        EXPECT_TRUE(tempFolder().ok()) << tempFolder().error.toStdString();
    }
    EXPECT_TRUE(QDir(real).isEmpty()) << "nothing was made through the link";
    qputenv("XDG_CACHE_HOME", old);
}

// A folder above the temporary folder that is not this user's (or root's) is refused: its owner could
// swap what lies below.
TEST(Folders, TempFolderUnderAFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    const QByteArray old = qgetenv("XDG_CACHE_HOME");
    const QString cache = freshDir(QStringLiteral("cache"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    ASSERT_TRUE(tempFolder().ok());
    // Only the middle folder <cache>/qzl changes owner. The message names that folder, its owner's
    // uid and the owners that would be accepted.
    ASSERT_EQ(::chown(QFile::encodeName(cache + QStringLiteral("/qzl")).constData(), 65534, 65534), 0);
    const TempFolder refused = tempFolder();
    EXPECT_EQ(refused.error.toStdString(),
              QStringLiteral("The temporary folder %1/qzl/tmp is refused: %1/qzl is owned by uid 65534, not by uid 0 or root")
                  .arg(cache)
                  .toStdString());
    // Giving the folder back to root lets the restored environment pass in later tests.
    ASSERT_EQ(::chown(QFile::encodeName(cache + QStringLiteral("/qzl")).constData(), 0, 0), 0);
    qputenv("XDG_CACHE_HOME", old);
}

// The data folder is the user's alone, or it is refused with the reason: another user who owns it or
// may write to it could read or change the catalogue, the settings and the update keys, and put
// resources there that the program prefers to its own.
TEST(Folders, DataFolderThatIsNotTheUsersAloneIsRefused)
{
    // Cases that need another user or group run only as root. The others run for any user.
    const bool root = ::geteuid() == 0;
    const QByteArray old = qgetenv("QZL_HOME");
    auto mode = [](const QString &path, mode_t m) { ::chmod(QFile::encodeName(path).constData(), m); };
    auto owner = [](const QString &path, uid_t u, gid_t g) {
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), u, g), 0);
    };
    struct Case
    {
        const char *why;
        bool needsRoot;
        std::function<QString(const QString &dir)> make; // makes the folder; returns the refusal's reason
    };
    // Under umask 0, new folders would be writable by everyone. dataFolder() must still create the
    // folder without group or other write bits (Qt's WriteGroup and WriteOther flags, 0x0022). The
    // umask is restored before the check.
    const Case cases[] = {
        {"made by the program under umask 000: writable by its user only", false,
         [](const QString &) {
             const mode_t before = ::umask(0);
             const DataFolder made = dataFolder();
             ::umask(before);
             EXPECT_EQ(QFileInfo(made.path).permissions() & 0x0022, 0) << made.error.toStdString();
             return QString();
         }},
        {"private", false,
         [&](const QString &dir) {
             mode(dir, 0700);
             return QString();
         }},
        {"writable by its user's own group", false,
         [&](const QString &dir) {
             // Group write is accepted when the group is the user's own effective group.
             owner(dir, ::geteuid(), ::getegid());
             mode(dir, 0770);
             return QString();
         }},
        {"open to others", false,
         [&](const QString &dir) {
             mode(dir, 0777);
             // A world-writable data folder is refused even though it belongs to the user.
             return dir + QStringLiteral(" may be changed by other users (mode 0777)");
         }},
        {"sticky and open to others, as /tmp", false,
         [&](const QString &dir) {
             mode(dir, 01777);
             // Unlike a folder above the temporary folder, the data folder itself is refused when
             // sticky and open to others.
             return dir + QStringLiteral(" may be changed by other users (mode 1777)");
         }},
        {"writable by a group of others", true,
         [&](const QString &dir) {
             // Group write is refused when the group, here 65534, is not the user's. The message
             // names the group.
             owner(dir, 0, 65534);
             mode(dir, 0770);
             return dir + QStringLiteral(" may be changed by the users of group 65534 (mode 0770)");
         }},
        {"owned by another user", true,
         [&](const QString &dir) {
             // The owner expected in the message is the running uid, which is 0 here because the
             // case needs root.
             owner(dir, 65534, 65534);
             return dir + QStringLiteral(" is owned by uid 65534, not by uid 0");
         }},
        {"in a folder of another user", true,
         [&](const QString &dir) {
             // The parent folder, not the data folder, goes to another user. Its mode 0755 gives
             // nobody else write access, so the refusal is for ownership alone, and the message
             // also accepts root as the owner of a folder above.
             owner(QFileInfo(dir).absolutePath(), 65534, 65534);
             mode(QFileInfo(dir).absolutePath(), 0755);
             return QFileInfo(dir).absolutePath() +
                    QStringLiteral(" is owned by uid 65534, not by uid 0 or root");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        if (c.needsRoot && !root)
            continue; // another user's folder or group needs root
        // Each case gets a fresh parent, so one case's owner and mode changes do not carry over to
        // the next.
        const QString dir = freshDir(QStringLiteral("data")) + QStringLiteral("/qzl");
        qputenv("QZL_HOME", QFile::encodeName(dir));
        // The "made" case needs the folder to be absent so that dataFolder() creates it. Every
        // other case starts from an existing folder that make() then alters.
        if (QString(c.why).startsWith(QStringLiteral("made")))
            ASSERT_FALSE(QFileInfo::exists(dir));
        else
            ASSERT_TRUE(QDir().mkpath(dir));
        const QString reason = c.make(dir);
        const DataFolder folder = dataFolder();
        if (reason.isEmpty()) {
            // An accepted data folder is reported exactly as given, with no trailing '/', unlike
            // tempDir().
            EXPECT_EQ(folder.path, dir) << folder.error.toStdString();
        } else {
            EXPECT_FALSE(folder.ok());
            EXPECT_EQ(folder.error.toStdString(),
                      QStringLiteral("The data folder %1 is refused: %2").arg(dir, reason).toStdString());
        }
    }
    qputenv("QZL_HOME", old);
    EXPECT_TRUE(dataFolder().ok());
}
