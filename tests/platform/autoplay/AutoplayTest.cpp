/*
 * Tests the AutoPlay registration calls: registerApp, registeredApp and unregisterApp take the
 * program folder, in which they look for libQZCAMLIB.so, and a title, and they write or remove
 * qzl-autoplay-<component>.desktop under $XDG_DATA_HOME/applications. The tests read the written
 * entry back, check it with desktop-file-validate, and ask gio whether the desktop now offers it
 * for camera media. They also check how titles become safe file names and which inputs are
 * refused. Where they check the cache tool, they point PATH at a folder that has no tools or that
 * holds a spy tool.
 */
#include "platform/autoplay/AutoplayLoader.h"

#include "tests/support/DescriptorSpy.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace qzl::autoplay;

namespace {
// The test binary's own folder; registration finds libQZCAMLIB.so only where it is given, and a
// folder without it fails, as BadInputAndMissingLibraryFail shows.
QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}
QString applicationsDir()
{
    // XDG_DATA_HOME is read on every call, so a ScopedEnv that changes it also moves where the
    // entries are looked for.
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
}
QString entryOf(const QString &component)
{
    return applicationsDir() + QStringLiteral("/qzl-autoplay-%1.desktop").arg(component);
}

// What the desktop offers for camera media: `gio mime x-content/image-dcf`, which reads the
// folders' mimeinfo.cache. Only this process's data folder is consulted.
QString desktopHandlers()
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    EXPECT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is not installed";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), qzl::test::freshDir(QStringLiteral("system-data")));
    // A fixed C locale keeps gio's headings in English, so the "Registered applications:" match
    // below does not depend on the machine's language.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(gio, {QStringLiteral("mime"), QStringLiteral("x-content/image-dcf")});
    EXPECT_TRUE(p.waitForFinished(20000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Sets an environment variable for one scope.
struct ScopedEnv
{
    // qgetenv returns an empty value both for an unset variable and for one set to empty, so had
    // records which case to restore.
    QByteArray name, old;
    bool had;
    ScopedEnv(const char *n, const QByteArray &value)
        : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        qputenv(n, value);
    }
    ~ScopedEnv()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};
}  // namespace

TEST(Autoplay, RegisterWritesAValidEntryAndUnregisterRemovesIt)
{
    // The path holds a blank and every character the entry's Exec quoting must escape, so each
    // escaping rule is exercised at once.
    const QString exe = QStringLiteral("/opt/My Apps/q\"z`l$%\\bin/qzl");
    const CallResult r = registerApp(programFolder(), QStringLiteral("Quarzel 2"), exe);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QString path = entryOf(QStringLiteral("Quarzel_2"));
    const QByteArray text = qzl::test::readFile(path);
    EXPECT_TRUE(text.contains("Type=Application\n"));
    EXPECT_TRUE(text.contains("Name=Quarzel 2\n"));
    EXPECT_TRUE(text.contains("MimeType=x-content/image-dcf;\n"));
    EXPECT_TRUE(text.contains("NoDisplay=true\n"));
    EXPECT_TRUE(text.contains("Terminal=false\n"));
    EXPECT_TRUE(text.contains("Icon=camera-photo\n")); // no picture beside a program that is not there
    // Quote, backquote, dollar and backslash escaped inside the quotes, then backslashes doubled by
    // the string escapes; a percent sign doubled.
    EXPECT_TRUE(text.contains("Exec=\"/opt/My Apps/q\\\\\"z\\\\`l\\\\$%%\\\\\\\\bin/qzl\"\n")) << text.constData();

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is not installed";
    QProcess p;
    p.start(validator, {path});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().constData();

    // The program the entry starts reads back as it was given, escapes and all.
    const Registration named = registeredApp(programFolder(), QStringLiteral("Quarzel 2"));
    EXPECT_TRUE(named.ok && named.found) << named.error.toStdString();
    EXPECT_EQ(named.program, exe);

    ASSERT_TRUE(unregisterApp(programFolder(), QStringLiteral("Quarzel 2")).ok);
    EXPECT_FALSE(QFileInfo::exists(path));
    const Registration none = registeredApp(programFolder(), QStringLiteral("Quarzel 2"));
    EXPECT_TRUE(none.ok && !none.found) << none.error.toStdString();
    EXPECT_TRUE(unregisterApp(programFolder(), QStringLiteral("Quarzel 2")).ok);  // missing entry: success
    // The entry is the only .desktop left here, so the register and unregister calls leave no
    // stray file behind.
    EXPECT_EQ(QDir(applicationsDir()).entryList({QStringLiteral("*.desktop")}),
              QStringList()); // nothing else left
}

TEST(Autoplay, TitleIsOneSafeComponentCutTo511Units)
{
    // Each title maps to one file component: slashes become underscores, so "../../etc/evil"
    // becomes ".._.._etc_evil", and a bare ".." gets a leading underscore; a 600-character title
    // gives a 200-character file name while Name keeps 511 characters.
    struct Case { QString title; QString component; } cases[] = {
        {QStringLiteral("../../etc/evil"), QStringLiteral(".._.._etc_evil")},  // no folder can be named
        {QStringLiteral(".."), QStringLiteral("_..")},
        {QString(600, QLatin1Char('a')), QString(200, QLatin1Char('a'))},  // file names stay short
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(registerApp(programFolder(), c.title, QStringLiteral("/usr/bin/qzl")).ok);
        EXPECT_TRUE(QFileInfo::exists(entryOf(c.component))) << c.component.left(40).toStdString();
        if (c.title.size() == 600) {  // the title reaches the library as its first 511 characters
            EXPECT_TRUE(qzl::test::readFile(entryOf(c.component)).contains("Name=" + QByteArray(511, 'a') + "\n"));
        }
        ASSERT_TRUE(unregisterApp(programFolder(), c.title).ok);
        EXPECT_FALSE(QFileInfo::exists(entryOf(c.component)));
    }
}

TEST(Autoplay, BadInputAndMissingLibraryFail)
{
    // An empty title, a program path with a newline in it (which would break the entry's line
    // structure) and a folder without the library are all refused; only the last is checked for
    // its message.
    EXPECT_FALSE(registerApp(programFolder(), QString(), QStringLiteral("/usr/bin/qzl")).ok);
    EXPECT_FALSE(registerApp(programFolder(), QStringLiteral("T"), QStringLiteral("/usr/bin/q\nzl")).ok);
    const CallResult missing = registerApp(qzl::test::freshDir(), QStringLiteral("T"), QStringLiteral("/x"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("libQZCAMLIB.so"))) << missing.error.toStdString();
}

TEST(Autoplay, DesktopOffersTheProgramForCameraMediaUntilUnregistered)
{
    // Unlike the made-up path of the first test, this program lies in the test's folder, and the
    // entry names the picture beside it as its icon.
    const QString exe = programFolder() + QStringLiteral("/qzl");
    ASSERT_TRUE(registerApp(programFolder(), QStringLiteral("Quarzel 2"), exe).ok);
    const QByteArray text = qzl::test::readFile(entryOf(QStringLiteral("Quarzel_2")));
    EXPECT_TRUE(text.contains("Icon=" + QFile::encodeName(exe) + ".png\n")) << text.constData();

    const QString offered = desktopHandlers();
    EXPECT_TRUE(
        offered.contains(QStringLiteral("Registered applications:\n\tqzl-autoplay-Quarzel_2.desktop")))
        << offered.toStdString();

    ASSERT_TRUE(unregisterApp(programFolder(), QStringLiteral("Quarzel 2")).ok);
    const QString after = desktopHandlers();
    EXPECT_FALSE(after.contains(QStringLiteral("qzl-autoplay-"))) << after.toStdString();
}

TEST(Autoplay, MissingCacheToolIsLoggedAndTheEntryStays)
{
    // A fresh data folder, so no mimeinfo.cache from an earlier test can satisfy the check at the
    // end.
    const ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(qzl::test::freshDir(QStringLiteral("data"))));
    // Capture starts before the call, and the inner scope restores PATH before the captured text
    // is read.
    testing::internal::CaptureStderr();
    {
        const ScopedEnv path("PATH", QFile::encodeName(qzl::test::freshDir(QStringLiteral("no-tools"))));
        const CallResult r =
            registerApp(programFolder(), QStringLiteral("Quarzel 2"), QStringLiteral("/usr/bin/qzl"));
        EXPECT_TRUE(r.ok) << r.error.toStdString();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("libQZCAMLIB: cannot run update-desktop-database"), std::string::npos) << errors;
    EXPECT_TRUE(QFileInfo::exists(entryOf(QStringLiteral("Quarzel_2"))));
    // With the tool missing, no cache is written; the entry alone was still created and the call
    // still reports success.
    EXPECT_FALSE(QFileInfo::exists(applicationsDir() + QStringLiteral("/mimeinfo.cache")));
    ASSERT_TRUE(unregisterApp(programFolder(), QStringLiteral("Quarzel 2")).ok);
}

// The cache tool runs with none of the program's descriptors: the program's open catalogue (opened, as
// the engine opens its files, without close-on-exec) stays with the program.
TEST(Autoplay, CacheToolInheritsNoDescriptor)
{
    const QString bin = qzl::test::freshDir(QStringLiteral("tools"));
    const QString report = bin + QStringLiteral("/report.txt");
    // The spy, found first on PATH, records its arguments and the descriptors it was started with
    // into report.
    qzl::test::writeDescriptorSpy(bin + QStringLiteral("/update-desktop-database"), report);
    const QString catalogue = qzl::test::writeFile(qzl::test::freshDir() + QStringLiteral("/QZK.dat"), "x");
    // open without O_CLOEXEC leaves this descriptor inheritable by default, so only the
    // registration's own care keeps it from the tool.
    const int fd = ::open(QFile::encodeName(catalogue).constData(), O_RDWR);
    // 0 to 2 are the standard streams, so a result of 3 or above is a descriptor beyond them that
    // the spy must not see.
    ASSERT_GE(fd, 3);
    {
        const ScopedEnv path("PATH", QFile::encodeName(bin));
        ASSERT_TRUE(
            registerApp(programFolder(), QStringLiteral("Quarzel 2"), QStringLiteral("/usr/bin/qzl")).ok);
    }
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(report)); // the call waits for the tool
    // The tool is run quietly on the applications folder itself, the one that holds the new entry.
    EXPECT_EQ(qzl::test::spiedArguments(report), QStringLiteral("-q ") + applicationsDir());
    // An empty joined list means the spy saw no descriptor beyond the ones it is allowed.
    EXPECT_EQ(qzl::test::spiedDescriptors(report).join(QStringLiteral(" | ")).toStdString(), "");
    ASSERT_TRUE(unregisterApp(programFolder(), QStringLiteral("Quarzel 2")).ok);
}
