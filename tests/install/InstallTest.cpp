// `cmake --install build --prefix P` into a fresh prefix, then what the desktop and the installed
// program find there: the launcher validated and started by the desktop's own tools, the icons, the
// libraries and resources of the program folder.
#include "platform/imaging/PictureIO.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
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
    const QString prefix = freshDir(QStringLiteral("prefix")) + QStringLiteral("/my programs");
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
