// Whole updates as a person meets them: the workstation, copied into a program folder of its own,
// starts with "Check on Startup", finds a newer version on a site at 127.0.0.1 and the answer is Yes.
// It closes, qzl.autoagg installs the update and starts it again, and the restarted program opens its
// catalogue, or shows why the update could not be installed.
#include "tests/support/TestEnv.h"
#include "tests/workstation/update/UpdateSite.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

namespace {

QString BinPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + "/" + name;
}

bool WaitFor(const std::function<bool()> &done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(50);
    return done();
}

struct Station
{
    QString program = QDir(freshDir("program")).canonicalPath();
    QString home = freshDir("home"), cache = freshDir("cache"), run = freshDir("run"),
            data = freshDir("data");
    QString errors = freshDir("out") + "/stderr.txt";

    Station()
    {
        for (const char *name :
             {"qzl", "qzl.autoagg", "libUnzDll.so", "libQZCAMLIB.so", "qzl.png", "splash.png"})
            EXPECT_TRUE(QFile::copy(BinPath(name), program + "/" + name)) << name;
    }

    QString Temp() const { return cache + "/qzl/tmp/"; }
    QString Errors() const { return QString::fromLocal8Bit(readFile(errors)); }
    int Started() const { return QString::fromUtf8(readFile(home + "/log.txt")).count(" started\r\n"); }

    void Preset(const QString &root, const Publisher &publisher) const
    {
        writeFile(home + "/qzl.ini",
                  ("[Main]\nDebugMode=1\nAutoUpdate=1\n[Update]\nSite1=" + root + "\nSite2=" + kDeadRoot +
                   "\nSite3=" + kDeadRoot + "\nSite4=" + kDeadRoot +
                   "\nPublicKey=" + QString::fromLatin1(publisher.PublicKey().toHex()) + "\n")
                      .toUtf8());
    }

    // The first program; everything it starts writes its errors to the same file.
    std::unique_ptr<QProcess> Start() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QZL_HOME", home);
        env.insert("XDG_CACHE_HOME", cache);
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("XDG_DATA_HOME", data);
        env.insert("QZL_MESSAGE_ANSWER", "yes");
        env.remove("FIREBIRD_LOCK");
        env.remove("FIREBIRD_TMP");
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(home);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(errors);
        p->start(program + "/qzl", {});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    // The processes running this station's program.
    QList<pid_t> Running() const
    {
        QList<pid_t> pids;
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const pid_t pid = pid_t(entry.toInt(&isPid));
            if (!isPid || QFileInfo("/proc/" + entry + "/exe").symLinkTarget() != program + "/qzl")
                continue;
            const QByteArray stat = readFile("/proc/" + entry + "/stat");
            if (!stat.contains(") Z")) // an ended process nobody collected yet
                pids << pid;
        }
        return pids;
    }

    // Ends the restarted program the way a session does.
    void Stop() const
    {
        for (const pid_t pid : Running())
            ::kill(pid, SIGTERM);
        EXPECT_TRUE(WaitFor([this] { return Running().isEmpty(); }, 60000));
    }

    void ExpectNoUpdateLeft() const
    {
        EXPECT_FALSE(QFileInfo::exists(Temp() + "upd.zip"));
        EXPECT_FALSE(QFileInfo::exists(Temp() + "upd.zip.dir"));
        EXPECT_FALSE(QFileInfo::exists(Temp() + "update-report.txt"));
        const QStringList staged = QDir(program).entryList({".qzl-*"}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(staged.isEmpty()) << staged.join(", ").toStdString();
    }
};

// A signed update of the given files; once the archive is fetched the site offers nothing newer, so
// the restarted program finds no update.
struct Site
{
    Publisher publisher;
    QString folder = freshDir("site");
    std::unique_ptr<LocalHttpServer> server;

    Site(const QList<QPair<QString, QByteArray>> &files, const QByteArray &lines)
    {
        const QByteArray zip = MakeZip(files);
        const QByteArray list = "upd.zip," + QByteArray::number(zip.size()) + ";\n" + lines;
        writeFile(folder + "/QZL/FileVersion.txt", "99.0.0.0\n");
        writeFile(folder + "/QZL/FileList.txt", list);
        writeFile(folder + "/QZL/FileList.txt.sig", publisher.Sign("99.0.0.0", Sha256(zip), list));
        writeFile(folder + "/QZL/upd.zip", zip);
        server = std::make_unique<LocalHttpServer>(
            folder, LocalHttpServer::Options{{}, "/QZL/upd.zip", "QZL/FileVersion.txt", "1.0.0.0\n"});
    }
};

} // namespace

TEST(UpdateProcess, AnUpdateAcceptedAtStartUpIsInstalledAndTheRestartedProgramOpensItsCatalogue)
{
    Station s;
    Site site({{"qzl", readFile(s.program + "/qzl")}, {"notes.txt", "version 99"}},
              "qzl,1,%APPDIR%\nnotes.txt,0,%APPDIR%\\doc\n");
    s.Preset(site.server->Root(), site.publisher);

    auto first = s.Start();
    // After "Yes" the program ends by itself, so that the installer can work.
    ASSERT_TRUE(first->waitForFinished(120000)) << s.Errors().toStdString();
    EXPECT_EQ(first->exitCode(), 0) << s.Errors().toStdString();

    // The restarted program opened its catalogue: it got past it to its own update check and its log.
    ASSERT_TRUE(WaitFor([&s] { return s.Started() == 2; })) << s.Errors().toStdString();
    EXPECT_TRUE(QFileInfo::exists(s.home + "/QZK.dat"));
    const QStringList requests = site.server->Requests();
    ASSERT_TRUE(requests.contains("/QZL/upd.zip"));
    EXPECT_TRUE(requests.mid(requests.indexOf("/QZL/upd.zip")).contains("/QZL/FileVersion.txt"));
    ASSERT_EQ(s.Running().size(), 1) << s.Errors().toStdString();
    // It holds no descriptor of the program it replaced (a deleted file of the old run).
    const pid_t pid = s.Running().value(0);
    for (const QFileInfo &fd : QDir(QString("/proc/%1/fd").arg(pid)).entryInfoList(QDir::System))
        EXPECT_FALSE(fd.symLinkTarget().contains("(deleted)")) << fd.symLinkTarget().toStdString();

    EXPECT_EQ(readFile(s.program + "/doc/notes.txt"), "version 99");
    EXPECT_TRUE(QFileInfo(s.program + "/qzl").isExecutable());
    s.ExpectNoUpdateLeft();
    EXPECT_FALSE(s.Errors().contains("qzl: error:")) << s.Errors().toStdString();
    s.Stop();
}

TEST(UpdateProcess, AFailedInstallChangesNothingAndTheRestartedProgramSaysWhy)
{
    Station s;
    // The second file's place is taken by a folder: the installer cannot put it there.
    writeFile(s.program + "/notes.txt/inside.txt", "a folder");
    Site site({{"extra.txt", "new"}, {"notes.txt", "version 99"}},
              "extra.txt,0,%APPDIR%\nnotes.txt,0,%APPDIR%\n");
    s.Preset(site.server->Root(), site.publisher);

    auto first = s.Start();
    ASSERT_TRUE(first->waitForFinished(120000))
        << s.Errors().toStdString() << site.server->Requests().join(" ").toStdString()
        << readFile(s.home + "/log.txt").toStdString();
    EXPECT_EQ(first->exitCode(), 0) << s.Errors().toStdString();

    const QString shown = "qzl: error: The update could not be installed: " + s.program +
                          "/notes.txt: cannot be replaced; the update was not installed";
    ASSERT_TRUE(WaitFor([&] { return s.Errors().contains(shown); })) << s.Errors().toStdString();
    EXPECT_EQ(s.Started(), 2);
    EXPECT_FALSE(QFileInfo::exists(s.program + "/extra.txt"));
    EXPECT_EQ(readFile(s.program + "/notes.txt/inside.txt"), "a folder");
    s.ExpectNoUpdateLeft(); // the report was shown once and removed
    s.Stop();
}
