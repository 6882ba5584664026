// `cmake --install build --prefix P` into a fresh prefix, then what the desktop and the installed
// program find there: the launcher validated and started by the desktop's own tools, the icons, the
// libraries and resources of the program folder.
#include "platform/imaging/PictureIO.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

namespace {

const QString kBuildDir = QStringLiteral(QZL_BUILD_DIR);

QString tool(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    EXPECT_FALSE(path.isEmpty()) << name << " is not installed";
    return path;
}

// Installs the build; the prefix has a blank in it, as a user's folder may.
QString install()
{
    // Where no other user could change the installed program: the program offers only such a program
    // for AutoPlay.
    const QString trusted = qzl::test::trustedDir(QStringLiteral("prefix"));
    const QString prefix =
        (trusted.isEmpty() ? freshDir(QStringLiteral("prefix")) : trusted) + QStringLiteral("/my programs");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(QZL_CMAKE_COMMAND),
            {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), prefix});
    EXPECT_TRUE(p.waitForFinished(180000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().constData();
    return prefix;
}

QString entryValue(const QByteArray &entry, const QByteArray &key)
{
    for (const QByteArray &line : entry.split('\n'))
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return QString();
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The process running `exe`, found through /proc (a program the desktop started is not our child).
pid_t processOf(const QString &exe)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == exe)
            return pid;
    }
    return 0;
}

// Ends a started program that a failing check left running.
struct Reaper
{
    pid_t pid = 0;
    ~Reaper()
    {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

TEST(Install, ProgramFolderLauncherAndIconsUnderThePrefix)
{
    const QString prefix = install();
    const QString programDir = prefix + QStringLiteral("/lib/qzl");

    // bin/ holds only a relative link into the program folder.
    const QFileInfo link(prefix + QStringLiteral("/bin/qzl"));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(link.filePath()), programDir + QStringLiteral("/qzl"));
    EXPECT_EQ(QDir(prefix + QStringLiteral("/bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("qzl")});

    // Whatever the build's program folder holds for the program is installed beside it: every library
    // it loads by name, the installer, the language file, the resources.
    QStringList wanted =
        QDir(kBuildDir + QStringLiteral("/bin")).entryList({QStringLiteral("*.so")}, QDir::Files);
    ASSERT_GE(wanted.size(), 7);
    wanted << QStringLiteral("qzl") << QStringLiteral("qzl.autoagg") << QStringLiteral("qzl.lcf")
           << QStringLiteral("qzl.png") << QStringLiteral("splash.png") << QStringLiteral("CompanyLogo.jpg")
           << QStringLiteral("sample.jpg");
    for (const QString &name : wanted)
        EXPECT_TRUE(QFileInfo::exists(programDir + QLatin1Char('/') + name)) << name.toStdString();
    // Each library loads from there with what it needs (the camera libraries find their core beside
    // them), not from the build.
    for (const QString &name : QDir(programDir).entryList({QStringLiteral("*.so")}, QDir::Files)) {
        void *handle = ::dlopen(QFile::encodeName(programDir + QLatin1Char('/') + name).constData(),
                                RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << name.toStdString() << ": " << ::dlerror();
        if (handle)
            ::dlclose(handle);
    }

    // The launcher: valid without a warning, naming the installed program as one argument.
    const QString entryPath = prefix + QStringLiteral("/share/applications/qzl.desktop");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(tool("desktop-file-validate"), {entryPath});
    ASSERT_TRUE(validate.waitForFinished(20000));
    EXPECT_EQ(validate.exitCode(), 0);
    EXPECT_EQ(validate.readAll(), QByteArray());
    const QByteArray entry = readFile(entryPath);
    EXPECT_EQ(entryValue(entry, "Exec"), QStringLiteral("\"%1/bin/qzl\" %f").arg(prefix));
    EXPECT_EQ(entryValue(entry, "Icon"), QStringLiteral("qzl"));

    // Every picture type the program opens is among the entry's MIME types, where the desktop knows it.
    const QStringList types = entryValue(entry, "MimeType").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QMimeDatabase db;
    for (const qzl::imaging::FormatInfo &f : qzl::imaging::formatTable()) {
        if (!f.canRead)
            continue;
        for (const QString &ext : f.extensions) {
            const QMimeType type =
                db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
            if (type.isDefault())
                continue; // no registered type for this extension
            bool listed = types.contains(type.name());
            for (const QString &alias : type.aliases())
                listed = listed || types.contains(alias);
            EXPECT_TRUE(listed) << ext.toStdString() << " is " << type.name().toStdString();
        }
    }

    // Icons in the usual sizes, each its size.
    for (int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/qzl.png").arg(n));
        EXPECT_EQ(icon.size(), QSize(n, n)) << n;
    }
}

TEST(Install, DesktopStartsTheInstalledProgramWithAPicture)
{
    const QString prefix = install();
    const QString program = prefix + QStringLiteral("/lib/qzl/qzl");
    // The program the desktop starts is reparented here when `gio launch` ends, so it can be reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    const QString home = freshDir(QStringLiteral("home")), cache = freshDir(QStringLiteral("cache"));
    const QString run = freshDir(QStringLiteral("run")), data = freshDir(QStringLiteral("data"));
    // Italian, and a picture left by an earlier session: the question comes from the language file.
    writeFile(home + QStringLiteral("/qzl.ini"),
              "[Main]\nDebugMode=1\nAutoUpdate=0\nLanguage=0\nLanguageLCID=1040\n");
    writeFile(cache + QStringLiteral("/qzl/tmp/QZF0001.jpg"), "x");
    const QString picture = writeFile(freshDir(QStringLiteral("pictures")) + QStringLiteral("/a picture.jpg"),
                                      readFile(kBuildDir + QStringLiteral("/bin/sample.jpg")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("QZL_HOME"), home);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("QZL_MESSAGE_ANSWER"), QStringLiteral("no"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    env.remove(QStringLiteral("FIREBIRD_TMP"));
    // The program keeps gio's output channels: files, which outlive gio.
    const QString errors = freshDir(QStringLiteral("output")) + QStringLiteral("/stderr.txt");
    QProcess launch;
    launch.setProcessEnvironment(env);
    launch.setWorkingDirectory(home);
    launch.setStandardOutputFile(QProcess::nullDevice());
    launch.setStandardErrorFile(errors);
    launch.start(tool("gio"), {QStringLiteral("launch"),
                               prefix + QStringLiteral("/share/applications/qzl.desktop"), picture});
    ASSERT_TRUE(launch.waitForFinished(30000));
    EXPECT_EQ(launch.exitCode(), 0) << readFile(errors).constData();

    Reaper started;
    ASSERT_TRUE(waitFor([&] { return (started.pid = processOf(program)) != 0; }, 30000))
        << readFile(errors).constData();
    const pid_t pid = started.pid;
    const QString log = home + QStringLiteral("/log.txt");
    EXPECT_TRUE(waitFor([&] { return readFile(log).contains("Allocated System Memory: "); }, 60000))
        << readFile(errors).constData();
    ::kill(pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000));
    started.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const QByteArray output = readFile(errors);
    EXPECT_TRUE(output.contains("qzl: box: Ci sono immagini non salvate della sessione precedente."))
        << output.constData();
    // The picture the desktop passed was opened.
    EXPECT_EQ(readFile(home + QStringLiteral("/RecentFiles.mru")), (picture + QLatin1Char('\n')).toUtf8());
    // The program folder is the link's target: the AutoPlay library was found there and registered it.
    const QByteArray autoplay =
        readFile(data + QStringLiteral("/applications/qzl-autoplay-Quarzel_2.desktop"));
    EXPECT_EQ(entryValue(autoplay, "Exec"), QStringLiteral("\"%1\"").arg(program)) << autoplay.constData();
    EXPECT_EQ(entryValue(autoplay, "Icon"), program + QStringLiteral(".png"));
}

// Installed for one user (their data folder is the prefix's share/), started once with AutoPlay on,
// then uninstalled as the README says: the desktop is left no entry and no MIME cache naming the
// program, and another program's entry in the same folder keeps its place in the cache.
TEST(Install, UninstallLeavesTheDesktopNothingThatNamesTheProgram)
{
    const QString prefix = install();
    const QString apps = prefix + QStringLiteral("/share/applications");
    const QString program = prefix + QStringLiteral("/lib/qzl/qzl");
    writeFile(apps + QStringLiteral("/other.desktop"),
              "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\nMimeType=image/png;\n");

    // AutoPlay registered as the installed program registers it, through its own library.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(prefix + QStringLiteral("/share")));
    void *lib = ::dlopen(QFile::encodeName(prefix + QStringLiteral("/lib/qzl/libQZCAMLIB.so")).constData(),
                         RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    using Register = int32_t (*)(const char16_t *, const char16_t *, int32_t *);
    auto registerApp = reinterpret_cast<Register>(::dlsym(lib, "register_app"));
    ASSERT_NE(registerApp, nullptr);
    int32_t result = -1;
    EXPECT_EQ(registerApp(u"Quarzel 2", reinterpret_cast<const char16_t *>(program.utf16()), &result), 0);
    ::dlclose(lib);
    const QString autoplay = apps + QStringLiteral("/qzl-autoplay-Quarzel_2.desktop");
    ASSERT_TRUE(QFileInfo::exists(autoplay));
    ASSERT_TRUE(readFile(apps + QStringLiteral("/mimeinfo.cache")).contains("qzl.desktop"));

    QProcess uninstall;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), prefix + QStringLiteral("/share"));
    uninstall.setProcessEnvironment(env);
    uninstall.setProcessChannelMode(QProcess::MergedChannels);
    uninstall.start(QStringLiteral(QZL_CMAKE_COMMAND),
                    {QStringLiteral("-P"), kBuildDir + QStringLiteral("/cmake_uninstall.cmake")});
    ASSERT_TRUE(uninstall.waitForFinished(60000));
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_EQ(uninstall.exitCode(), 0) << uninstall.readAll().constData();

    for (const QByteArray &file : readFile(kBuildDir + QStringLiteral("/install_manifest.txt")).split('\n'))
        if (!file.isEmpty())
            EXPECT_FALSE(QFileInfo(QFile::decodeName(file)).exists() || QFileInfo(QFile::decodeName(file)).isSymLink())
                << file.constData();
    EXPECT_FALSE(QFileInfo::exists(autoplay));
    EXPECT_EQ(QDir(apps).entryList({QStringLiteral("*.desktop")}), QStringList{QStringLiteral("other.desktop")});
    const QByteArray cache = readFile(apps + QStringLiteral("/mimeinfo.cache"));
    EXPECT_FALSE(cache.contains("qzl")) << cache.constData();
    EXPECT_TRUE(cache.contains("image/png=other.desktop")) << cache.constData();
}
