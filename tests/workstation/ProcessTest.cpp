// Whole qzl processes under the offscreen platform in fresh folders: start-up, second instance,
// refused runtime folder, failing catalogue, the log's restart rule, closing, a first start from
// "lang.id".
#include "foundation/IniFile.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/ipc/InstanceLock.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Locales.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestUser.h"
#include "tests/support/ZstdFile.h"
#include "workstation/USingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

namespace {

QString BinPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + "/" + name;
}

// The folders of one workstation and its processes.
struct Station
{
    QString home = freshDir("home");
    QString cache = freshDir("cache");
    QString run = freshDir("run");
    QString data = freshDir("data");
    QString program = BinPath("qzl");
    std::map<QString, QString> extra; // more variables, for this station's starts

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "C.UTF-8");
        env.insert("QZL_HOME", home);
        env.insert("XDG_CACHE_HOME", cache);
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("XDG_DATA_HOME", data);
        env.insert("QZL_MESSAGE_ANSWER", "no");
        env.remove("FIREBIRD_LOCK");  // the program's own, in its runtime folder
        env.remove("FIREBIRD_TMP");
        for (const auto &[name, value] : extra)
            env.insert(name, value);
        return env;
    }

    // Started in `folder` (the data folder when none is given).
    std::unique_ptr<QProcess> Start(const QStringList &args = {}, const QString &folder = {}) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(Environment());
        p->setWorkingDirectory(folder.isEmpty() ? home : folder);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    // Runs to the end; returns the exit code (-1 when it did not end in time).
    int Run(QString *errors = nullptr, int ms = 60000) const
    {
        auto p = Start();
        const bool ended = p->waitForFinished(ms);
        if (errors)
            *errors = QString::fromLocal8Bit(p->readAllStandardError());
        if (!ended) {
            p->kill();
            p->waitForFinished();
            return -1;
        }
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    QString Log() const { return QString::fromUtf8(readFile(home + "/log.txt")); }

    bool WaitForLog(const QString &text, int ms = 60000) const
    {
        QDeadlineTimer deadline(ms);
        while (!Log().contains(text) && !deadline.hasExpired())
            QThread::msleep(50);
        return Log().contains(text);
    }

    // Closes the way a session ends it (SIGTERM runs the window's close).
    int Close(QProcess &p) const
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitCode();
    }

    void Preset(const QByteArray &ini) const { writeFile(home + "/qzl.ini", ini); }
};

const char *const kDebugPreset = "[Main]\nDebugMode=1\nAutoUpdate=0\n";

int RunSend(const Station &s, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(s.Environment());
    p.start(BinPath("qzl-send"), args);
    p.waitForFinished(20000);
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitCode();
}

}  // namespace

TEST(Process, FreshStartCreatesTheCatalogueAnswersLaterStartsAndClosesCleanly)
{
    Station s;
    s.Preset(kDebugPreset);
    // Pictures of an earlier run: the question is answered No, so they go at the end; a reply file stays.
    writeFile(s.cache + "/qzl/tmp/QZF0001.jpg", "x");
    writeFile(s.cache + "/qzl/tmp/20260101120000000.jpg", "x");
    auto p = s.Start();
    // A start while the first is still coming up hands over too: the first holds the instance lock
    // and listens for later starts (its endpoint appears only then) long before its window is ready.
    QDeadlineTimer listening(60000);
    while (!QFileInfo::exists(s.run + "/qzl/msg.QZL20") && !listening.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo::exists(s.run + "/qzl/msg.QZL20")) << p->readAllStandardError().toStdString();
    QString early;
    EXPECT_EQ(s.Run(&early), 0) << early.toStdString();
    ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(s.home + "/QZK.dat"));

    const QStringList lines = s.Log().split("\r\n");
    ASSERT_GE(lines.size(), 8);
    EXPECT_TRUE(lines[0].endsWith(":"));  // two lines with empty text
    EXPECT_TRUE(lines[1].endsWith(":"));
    EXPECT_TRUE(lines[2].contains(QRegularExpression(":QZL \\d+\\.\\d+\\.\\d+ Build:\\d+ started$")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(":Date and time="));
    EXPECT_TRUE(lines[4].endsWith(":Size of OS-version text:148"));
    EXPECT_TRUE(lines[5].contains(":Major OS-version:"));
    // After the start lines the time reads HH:mm:ss.
    const QRegularExpression memoryLine(" \\d\\d:\\d\\d:\\d\\d:Allocated System Memory: [0-9,.\\s]+ Kb\r\n");
    EXPECT_TRUE(s.Log().contains(memoryLine)) << s.Log().toStdString();

    // A second start hands over and ends quietly; "WakeMe" is answered.
    QString errors;
    EXPECT_EQ(s.Run(&errors), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    QString answer;
    EXPECT_EQ(RunSend(s, {"--class", "TFMainQZL", "WakeMe"}, &answer), 0);
    EXPECT_EQ(answer, "0");
    EXPECT_EQ(s.Log().count("started"), 1);

    EXPECT_EQ(s.Close(*p), 0);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(err.contains("qzl: box: There are unsaved image files from the previous session."));
    const QString log = s.Log();
    const int close = log.indexOf(":Enters TForm_Remote.FormClose\r\n");
    const int destroy = log.indexOf(":Enters TForm_Remote.FormDestroy\r\n");
    const int purge = log.indexOf(":Deleting temp files...\r\n");
    EXPECT_TRUE(close > 0 && destroy > close && purge > destroy) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(s.cache + "/qzl/tmp/QZF0001.jpg"));
    EXPECT_TRUE(QFileInfo::exists(s.cache + "/qzl/tmp/20260101120000000.jpg"));
    const qzl::IniFile ini(s.home + "/qzl.ini");
    // No "lang.id" and no language of its own: the desktop's (C.UTF-8 here: English).
    EXPECT_EQ(ini.readString("Main", "LanguageLCID"), "1033");
    EXPECT_EQ(ini.readString("MainWindow", "State"), "Maximized");
    EXPECT_TRUE(QFileInfo::exists(s.home + "/Menu.ini"));
    EXPECT_TRUE(QFileInfo::exists(s.home + "/RecentFiles.mru"));
    EXPECT_TRUE(QFileInfo::exists(s.data + "/applications/qzl-autoplay-Quarzel_2.desktop"));
}

TEST(Process, PicturesGivenToALaterStartOpenInTheRunningInstance)
{
    Station s;
    s.Preset("[Main]\nAutoUpdate=0\n");
    auto p = s.Start();
    ASSERT_TRUE(p->waitForStarted());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(QDir().mkpath(s.home + "/shots"));
    ASSERT_TRUE(picture.save(s.home + "/shots/ring.jpg", "JPEG"));
    ASSERT_TRUE(picture.save(s.home + "/shots/pin.png", "PNG"));

    // A later start made before the first holds the instance lock would be a first start itself:
    // the pictures go to an instance that answers.
    QDeadlineTimer listening(120000);
    while (!QFileInfo::exists(s.run + "/qzl/msg.QZL20") && !listening.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo::exists(s.run + "/qzl/msg.QZL20"));
    // As "Open with" starts it: a relative name (from the later start's folder) and a file: URL; a
    // missing file opens nothing and says nothing.
    const auto later = [&](const QStringList &args) {
        auto q = s.Start(args);
        EXPECT_TRUE(q->waitForFinished(60000));
        EXPECT_EQ(q->exitCode(), 0) << q->readAllStandardError().toStdString();
    };
    later({"shots/ring.jpg"});
    later({QUrl::fromLocalFile(s.home + "/shots/pin.png").toString()});
    later({"shots/gone.jpg"});
    // Each answered send turns the running instance's event loop, which took the posts before it.
    // A start still under way on a loaded machine answers late: ask again until a deadline.
    int answered = 0;
    QDeadlineTimer deadline(120000);
    while (answered < 3 && !deadline.hasExpired())
        if (RunSend(s, {"--class", "TFMainQZL", "WakeMe"}) == 0)
            ++answered;
    EXPECT_EQ(answered, 3);

    EXPECT_EQ(s.Close(*p), 0);
    // A picture that opened is a recent file.
    const QStringList recent = QString::fromUtf8(readFile(s.home + "/RecentFiles.mru")).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(recent, QStringList({s.home + "/shots/ring.jpg", s.home + "/shots/pin.png"}));
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_FALSE(err.contains("qzl: box:")) << err.toStdString();
}

namespace {

// Starts the station's program with one argument given as bytes (a file name need not be UTF-8 text),
// through the shell's printf: QProcess passes its arguments as text.
std::unique_ptr<QProcess> StartWithBytes(const Station &s, const QByteArray &argument)
{
    QByteArray escaped;
    for (const char c : argument)
        escaped += (uchar(c) >= 0x80 || c == '\\') ? QByteArray("\\0") + QByteArray::number(uchar(c), 8)
                                                   : QByteArray(1, c);
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(s.Environment());
    p->setWorkingDirectory(s.home);
    p->start("/bin/sh",
             {"-c", "exec \"$0\" \"$(printf '%b' \"$1\")\"", s.program, QString::fromLatin1(escaped)});
    EXPECT_TRUE(p->waitForStarted());
    return p;
}

} // namespace

// A picture whose name is not UTF-8 text (Latin-1 bytes from an old archive), given by "Open with" or the
// command line, to a first start or a later one: the program cannot hold its name, and says so.
TEST(Process, PictureWhoseNameIsNoTextIsNotOpenedWithAWordWhy)
{
    Station s;
    s.Preset("[Main]\nAutoUpdate=0\nDebugMode=1\n");
    const QString folder = freshDir("latin1");
    const QByteArray name = QFile::encodeName(folder) + "/caf\xe9.jpg";
    // Written through the bytes: no text gives this name.
    const QByteArray jpeg = readFile(BinPath("sample.jpg"));
    {
        FILE *f = std::fopen(name.constData(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(jpeg.constData(), 1, size_t(jpeg.size()), f);
        std::fclose(f);
    }
    const QByteArray said = ("qzl: box: " + UndecodableNameText(QFile::decodeName(name)) + "\n").toUtf8();
    // A first start given the name; later starts given it, and as a file: URL.
    auto p = StartWithBytes(s, name);
    ASSERT_TRUE(s.WaitForLog("Allocated System Memory: "));
    QByteArray errors;
    EXPECT_TRUE(
        qzl::test::spinUntil([&] { return (errors += p->readAllStandardError()).contains(said); }, 60000))
        << errors.constData();
    for (const QByteArray &later : {name, "file://" + name.toPercentEncoding("/")}) {
        SCOPED_TRACE(later.constData());
        errors.clear();
        auto q = StartWithBytes(s, later);
        ASSERT_TRUE(q->waitForFinished(60000));
        EXPECT_EQ(q->exitCode(), 0) << q->readAllStandardError().constData();
        EXPECT_TRUE(
            qzl::test::spinUntil([&] { return (errors += p->readAllStandardError()).contains(said); }, 60000))
            << errors.constData();
    }
    EXPECT_EQ(s.Close(*p), 0);
    EXPECT_TRUE(readFile(s.home + "/RecentFiles.mru").isEmpty());
}

TEST(Process, LockAndRuntimeFolderErrorsExitOneWithTheReason)
{
    {
        // A runtime folder that others may enter is refused.
        Station s;
        QDir().mkpath(s.run + "/qzl");
        QFile::setPermissions(s.run + "/qzl", QFileDevice::Permissions(0x7777));
        QString errors;
        EXPECT_EQ(s.Run(&errors), 1);
        EXPECT_TRUE(errors.startsWith("qzl: ")) << errors.toStdString();
        // A start from a menu shows it too: in a box (answered on standard error here).
        EXPECT_TRUE(errors.contains("qzl: error: The runtime folder in XDG_RUNTIME_DIR is refused: " + s.run +
                                    "/qzl has mode 0777, not 0700\n"))
            << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(s.home + "/QZK.dat"));
    }
    {
        // The lock is held but nobody takes the message.
        Station s;
        QDir().mkpath(s.run + "/qzl");
        QFile::setPermissions(s.run + "/qzl",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_EQ(qzl::ipc::acquireInstanceLock(s.run + "/qzl", "QZL20").status,
                  qzl::ipc::LockStatus::Acquired);
        QString errors;
        EXPECT_EQ(s.Run(&errors), 1);
        const std::string reason =
            "the running instance did not take the message: no endpoint (nobody listens at the endpoint)\n";
        EXPECT_EQ(errors.toStdString(), "qzl: " + reason + "qzl: error: " + reason);
    }
}

// The catalogue, the settings and the update keys are the user's alone: a data folder that another user
// owns or may change is refused, in a box, before anything is read or written there.
TEST(Process, DataFolderThatIsNotTheUsersAloneIsRefusedInABox)
{
    const bool root = ::geteuid() == 0;
    struct Case
    {
        const char *why;
        bool needsRoot;
        std::function<QString(Station &)> spoil; // returns what the refusal names
    };
    const Case cases[] = {
        {"open to every user", false,
         [](Station &s) {
             ::chmod(QFile::encodeName(s.home).constData(), 0777);
             return s.home + " may be changed by other users (mode 0777)";
         }},
        {"owned by another user", true,
         [](Station &s) {
             EXPECT_EQ(::chown(QFile::encodeName(s.home).constData(), 65534, 65534), 0);
             return QStringLiteral("%1 is owned by uid 65534, not by uid %2").arg(s.home).arg(::geteuid());
         }},
        {"in a folder of another user", true,
         [](Station &s) {
             const QString parent = freshDir("theirs");
             s.home = parent + "/data";
             QDir().mkpath(s.home);
             EXPECT_EQ(::chown(QFile::encodeName(parent).constData(), 65534, 65534), 0);
             ::chmod(QFile::encodeName(parent).constData(), 0755);
             return QStringLiteral("%1 is owned by uid 65534, not by uid %2 or root")
                 .arg(parent)
                 .arg(::geteuid());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        if (c.needsRoot && !root)
            continue; // another user's folder needs root to be made
        Station s;
        const QString reason = c.spoil(s);
        QString errors;
        EXPECT_EQ(s.Run(&errors), 1);
        const QString refusal = QStringLiteral("The data folder %1 is refused: %2").arg(s.home, reason);
        EXPECT_EQ(errors.toStdString(),
                  ("qzl: " + refusal + "\nqzl: error: " + refusal + "\n").toStdString());
        EXPECT_EQ(QDir(s.home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
    }
}

// Started with no environment (a kiosk or service session, env -i) as a user who cannot write to the
// program folder: the data, cache and runtime folders are the user's own under its home folder from the
// user database, never shared ones under /tmp, also when another user made /tmp/qzl-<uid> first. Where
// no runtime folder can be had at all, a box says why.
TEST(Process, WithoutHomeAndSessionFoldersTheUsersOwnFoldersServe)
{
    if (!qzl::test::TestUser::possible())
        GTEST_SKIP() << "needs root to make a user of its own";
    qzl::test::TestUser user;
    ASSERT_TRUE(user.ok());
    // Another user's folder where this user's shared runtime folder would be.
    const QString shared = QStringLiteral("/tmp/qzl-%1").arg(user.uid);
    QDir(shared).removeRecursively();
    const auto removeShared = qScopeGuard([&] { QDir(shared).removeRecursively(); });
    ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0777), 0);
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    const QString data = user.home + "/.local/share/qzl";
    const QString sane = user.folder("sane");
    writeFile(sane + "/dll.conf", QByteArray());
    const auto start = [&] {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "C.UTF-8");
        env.insert("QZL_MESSAGE_ANSWER", "no");
        env.insert("SANE_CONFIG_DIR", sane); // no scanner back end of the machine is probed
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(user.home);
        user.runAs(*p);
        p->start(BinPath("qzl"));
        EXPECT_TRUE(p->waitForStarted());
        return p;
    };
    // The settings must keep the update check off: the user's own data folder gets them first.
    QDir().mkpath(data);
    for (QString f = data; f != user.home; f = QFileInfo(f).absolutePath())
        ASSERT_EQ(::chown(QFile::encodeName(f).constData(), user.uid, user.gid), 0);
    writeFile(data + "/qzl.ini", kDebugPreset);

    auto p = start();
    const bool up = qzl::test::spinUntil(
        [&] { return QString::fromUtf8(readFile(data + "/log.txt")).contains("Allocated System Memory: "); },
        120000);
    ASSERT_TRUE(up) << p->readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(data + "/QZK.dat"));
    EXPECT_TRUE(QFileInfo::exists(user.home + "/.cache/qzl/run/msg.QZL20"));
    EXPECT_TRUE(QDir(shared).isEmpty());
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(user.home + "/.cache/qzl/tmp"));

    // The fallback made unfit as well: the start is refused, and says why in a box.
    const QString own = user.home + "/.cache/qzl/run";
    QDir(own).removeRecursively();
    ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0700), 0); // root's, not the user's
    auto refused = start();
    ASSERT_TRUE(refused->waitForFinished(60000));
    EXPECT_EQ(refused->exitCode(), 1);
    const QString reason =
        QStringLiteral("%1 is owned by uid 0, not by uid %2; %3 is owned by uid 0, not by uid %2")
            .arg(shared)
            .arg(user.uid)
            .arg(own);
    const QString errors = QString::fromLocal8Bit(refused->readAllStandardError());
    EXPECT_TRUE(errors.startsWith("qzl: " + reason + "\n")) << errors.toStdString();
    EXPECT_TRUE(errors.endsWith("qzl: error: " + reason + "\n")) << errors.toStdString();
}

// Under a locale with the dotted-i rule (toupper('i') is not 'I') the program starts, in English since it
// has no Turkish or Azerbaijani, and makes and opens its catalogue: the engine reads its configuration
// under the calling thread's character classes.
TEST(Process, StartsUnderALocaleWithTheDottedIRule)
{
    struct Case
    {
        const char *locale, *source, *charmap;
    } cases[] = {
        {"tr_TR.UTF-8", "tr_TR", "UTF-8"},
        {"tr_TR.ISO-8859-9", "tr_TR", "ISO-8859-9"},
        {"az_AZ.UTF-8", "az_AZ", "UTF-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        const QString locales = qzl::test::makeLocale(c.locale, c.source, c.charmap);
        if (locales.isEmpty())
            GTEST_SKIP() << "localedef cannot make " << c.locale << " here (package locales)";
        Station s;
        s.Preset(kDebugPreset);
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = s.Environment();
        env.remove("LC_ALL");
        env.insert("LANG", c.locale);
        env.insert("LOCPATH", locales);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(s.home);
        p->start(s.program);
        ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();
        EXPECT_TRUE(QFileInfo::exists(s.home + "/QZK.dat"));
        EXPECT_EQ(s.Close(*p), 0) << p->readAllStandardError().toStdString();
        EXPECT_EQ(qzl::IniFile(s.home + "/qzl.ini").readString("Main", "LanguageLCID"), "1033");
    }
}

TEST(Process, FailingCatalogueEndsTheStartWithExitOne)
{
    Station s;
    s.Preset(kDebugPreset);
    writeFile(s.home + "/QZK.dat", QByteArray(8192, '\x5a'));
    QString errors;
    EXPECT_EQ(s.Run(&errors), 1);
    EXPECT_TRUE(errors.contains("qzl: error: ")) << errors.toStdString();
    EXPECT_FALSE(s.Log().contains("started"));  // no main window came up
}

// A damaged catalogue (the engine would wait in its attach for ever, or abort the process as it
// shuts down): every start opens it first in a child process, says it is damaged and ends with exit 1
// (never by a signal), and the file stays as it was; the child's copy of it goes too.
TEST(Process, ADamagedCatalogueEndsEveryStartCleanly)
{
    const QByteArray golden = readFile(QStringLiteral(QZL_GOLDEN_CATALOGUE));
    ASSERT_GT(golden.size(), 3 * 4096);
    const QByteArray fullDisk =
        qzl::test::readZstdFile(QStringLiteral(QZL_DAMAGED_CATALOGUES "/first-start-on-a-full-disk.QZK.dat.zst"));
    ASSERT_EQ(fullDisk.size(), 458752);
    const QByteArray olderFullDisk =
        qzl::test::readZstdFile(QStringLiteral(QZL_DAMAGED_CATALOGUES "/QZK-diskfull.QZK.dat.zst"));
    ASSERT_EQ(olderFullDisk.size(), 1044480);
    const QString invalid = QStringLiteral("file %1/QZK.dat is not a valid database: ");
    struct Case
    {
        const char *why;
        QByteArray bytes;
        QString error; // why it is damaged; %1, where it is, is the data folder
    } cases[] = {
        {"8192-byte pages on a file of 4096-byte pages",
         QByteArray(golden).replace(17, 1, QByteArray("\x20")),
         invalid + "its pages do not match the page size its header page gives (8192 bytes)"},
        {"page 0 of the type of an SCN inventory page", QByteArray(golden).replace(0, 1, QByteArray("\x0a")),
         invalid + "its header page is damaged"},
        // What a first start on a full disk left: the engine writes the header page last.
        {"a header page never written", QByteArray(7 * 4096, '\0'), invalid + "its header page is damaged"},
        // The same, cut off later: the header page is whole, the system tables are not.
        {"a first start cut off by a full disk", fullDisk,
         "bad parameters on attach or create database\n-CHARACTER SET ISO8859_1 is not defined"},
        // An older program's first start on a full disk: whole system tables, but a page inventory that
        // takes the header page for a free one; the upgrade's first new page goes there, and the engine
        // ends its process with SIGABRT ("terminate called after throwing ... system_call_failed").
        {"an older program's first start on a full disk", olderFullDisk,
         "Update Error: \r\n\r\ndatabase file appears corrupt (%1/QZK.dat)\n-wrong page type\n-page 0 is of "
         "wrong "
         "type (expected database header, found SCN inventory)\r\n\r\nError Code: "
         "000002.000000.000000.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Station s;
        s.Preset(kDebugPreset);
        writeFile(s.home + "/QZK.dat", c.bytes);
        const QString said =
            QStringLiteral("qzl: error: The catalogue %1/QZK.dat is damaged and was not opened:\n\n") +
            c.error + QStringLiteral("\n\nRestore it from a backup of the data folder.\n");
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE(start);
            QString errors;
            EXPECT_EQ(s.Run(&errors, 60000), 1);
            EXPECT_EQ(errors.toStdString(), said.arg(s.home).toStdString());
            EXPECT_EQ(readFile(s.home + "/QZK.dat"), c.bytes);
            EXPECT_FALSE(s.Log().contains("started"));
            EXPECT_TRUE(
                QDir(s.cache + "/qzl/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        }
    }
}

// An unknown catalogue is never opened in place: when the temporary folder cannot take the copy the
// child would open (a full disk, here a file size limit every file of the start meets), the start says
// so, naming the folder and the system's reason, and ends with exit 1, the file as it was. (Opened in
// place, the shared full-disk catalogue, which gbak can still back up, has its header page overwritten
// by the engine's upgrade and opens in no Firebird tool afterwards.)
TEST(Process, AnUnknownCatalogueWithoutRoomForItsCopyIsLeftAsItIs)
{
    const QByteArray olderFullDisk =
        qzl::test::readZstdFile(QStringLiteral(QZL_DAMAGED_CATALOGUES "/QZK-diskfull.QZK.dat.zst"));
    ASSERT_EQ(olderFullDisk.size(), 1044480);
    Station s;
    s.Preset(kDebugPreset);
    writeFile(s.home + "/QZK.dat", olderFullDisk);
    QString errors;
    int code = 0;
    {
        qzl::test::FileSizeLimit full(512 * 1024);
        code = s.Run(&errors, 60000);
    }
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(errors.startsWith(
        QStringLiteral("qzl: error: The catalogue %1/QZK.dat was not opened. ").arg(s.home)))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(
        QStringLiteral("no copy of it (1 MB) could be made in %1/qzl/tmp:\n\nFile too large").arg(s.cache)))
        << errors.toStdString();
    EXPECT_EQ(readFile(s.home + "/QZK.dat"), olderFullDisk);
    EXPECT_FALSE(QFileInfo::exists(s.home + "/QZK.known"));
    EXPECT_TRUE(QDir(s.cache + "/qzl/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A catalogue the program did not close last (a copy brought in, or the file a kill left) is opened
// by a child first, once; the one the program closed itself opens at once. Both start normally, and the
// copy a start killed while its child opened one leaves the temporary folder.
TEST(Process, ACatalogueOpensInAChildOnceUntilTheProgramClosesIt)
{
    Station s;
    s.Preset(kDebugPreset);
    writeFile(s.home + "/QZK.dat", readFile(QStringLiteral(QZL_GOLDEN_CATALOGUE)));
    const QString leftOver = s.cache + "/qzl/tmp/probe-AbC123";
    ASSERT_TRUE(QDir().mkpath(leftOver));
    ::chmod(QFile::encodeName(s.cache + "/qzl/tmp").constData(), 0700);
    writeFile(leftOver + "/QZK.dat", QByteArray(4096, 'x'));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const bool known = QFileInfo::exists(s.home + "/QZK.known");
        EXPECT_EQ(known, start > 0);
        QFile::remove(s.home + "/log.txt");
        auto p = s.Start();
        ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();
        EXPECT_EQ(s.Close(*p), 0);
        EXPECT_TRUE(QFileInfo::exists(s.home + "/QZK.known"));
        EXPECT_FALSE(QFileInfo::exists(leftOver));
    }
}

// A temporary folder that is a link (another user could point it anywhere) ends the start before
// anything is written there or in the data folder.
TEST(Process, ARefusedTemporaryFolderEndsTheStartWithItsReason)
{
    Station s;
    s.Preset(kDebugPreset);
    const QString elsewhere = freshDir("elsewhere");
    QDir().mkpath(s.cache + "/qzl");
    ASSERT_TRUE(QFile::link(elsewhere, s.cache + "/qzl/tmp"));
    QString errors;
    EXPECT_EQ(s.Run(&errors), 1);
    // On standard error, and in a box (answered on standard error here).
    const QString refusal =
        QStringLiteral("The temporary folder %1/qzl/tmp is refused: %1/qzl/tmp is a symbolic link")
            .arg(s.cache);
    EXPECT_EQ(errors.toStdString(), ("qzl: " + refusal + "\nqzl: error: " + refusal + "\n").toStdString());
    EXPECT_FALSE(QFileInfo::exists(s.home + "/QZK.dat"));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

// An update whose installer was killed: the next start of the program finishes it when every new file
// was complete, and takes it back otherwise; either way the program folder holds one version and
// nothing of the install besides, and the unpacked update leaves the temporary folder.
TEST(Process, TheStartFinishesOrTakesBackAnInstallThatWasKilled)
{
    struct Case
    {
        const char *name;
        const char *killedBefore; // the last change of this kind the install makes
        bool finished;
    };
    const Case cases[] = {
        {"killed while the new files were written", "keep", false},
        {"killed between two renames", "replace", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.Preset(kDebugPreset);
        const QString folder = QDir(freshDir("program")).canonicalPath();
        if (::link(QFile::encodeName(BinPath("qzl")).constData(), QFile::encodeName(folder + "/qzl").constData()) != 0) {
            ASSERT_TRUE(QFile::copy(BinPath("qzl"), folder + "/qzl"));
        }
        s.program = folder + "/qzl";
        // The old files in `program`, and an unpacked update in `unpacked` that replaces them.
        auto stage = [](const QString &program, const QString &unpacked) {
            writeFile(program + "/tool.bin", "old tool");
            writeFile(program + "/data.bin", "old data");
            writeFile(unpacked + "/tool.bin", "new tool");
            writeFile(unpacked + "/data.bin", "new data");
            writeFile(unpacked + "/FileList",
                      ("upd.zip,1;\ntool.bin,1," + program + "\ndata.bin,1," + program + "\n").toUtf8());
            return unpacked;
        };
        // Where the live update unpacks it: the program's temporary folder.
        const QString unpack = stage(folder, s.cache + "/qzl/tmp/upd.zip.dir");
        // The changes of a whole install on a copy tell where to kill this one.
        QStringList changes;
        {
            const QString trial = freshDir("trial");
            const QString trialUnpack = stage(trial, freshDir("unpack"));
            QProcess probe;
            probe.start(BinPath("qzl_installer_probe"), {trialUnpack, trial});
            ASSERT_TRUE(probe.waitForFinished(30000));
            changes = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        }
        const qsizetype at = changes.lastIndexOf(QString::fromLatin1(c.killedBefore));
        ASSERT_GT(at, 0) << changes.join(' ').toStdString();
        QProcess probe;
        probe.start(BinPath("qzl_installer_probe"), {unpack, folder, QString::number(at + 1)});
        ASSERT_TRUE(probe.waitForFinished(30000));
        ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit) << "killed";
        ASSERT_TRUE(QFileInfo::exists(folder + "/qzl.autoagg.journal"));

        auto p = s.Start();
        ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();
        EXPECT_EQ(s.Close(*p), 0);
        const QString errors = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_EQ(readFile(folder + "/tool.bin"), c.finished ? "new tool" : "old tool");
        EXPECT_EQ(readFile(folder + "/data.bin"), c.finished ? "new data" : "old data");
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"data.bin", "qzl", "tool.bin"}));
        // A start that took the install back says so once.
        EXPECT_EQ(errors.contains("the installer was stopped before every file was in place"), !c.finished)
            << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(unpack));
    }
}

TEST(Process, RequestDuringTheStartWaitsUntilTheMainWindowIsReady)
{
    Station s;
    s.Preset(kDebugPreset);
    auto p = s.Start();
    // Sent as soon as the window listens, while the catalogue is still being created: the mask
    // request is taken once the masks exist (a sender that gave up meanwhile tries again).
    QDeadlineTimer deadline(60000);
    int rc = -1;
    while (p->state() == QProcess::Running && !deadline.hasExpired()) {
        rc = RunSend(s, {"--class", "TFMainQZL", "CALLER_APP=Early,MASK_WIDTH=30,MASK_HEIGHT=20"});
        if (rc == 0)
            break;
        QThread::msleep(20);
    }
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();
    EXPECT_EQ(s.Close(*p), 0) << p->readAllStandardError().toStdString();
}

TEST(Process, LogThatCannotBeOpenedEndsTheStartAndKeepsAnEarlierSessionsPictures)
{
    Station s;
    s.Preset(kDebugPreset);
    QDir().mkpath(s.home + "/log.txt");  // a folder: the log cannot be opened
    writeFile(s.cache + "/qzl/tmp/QZF0001.jpg", "x");
    QString errors;
    EXPECT_EQ(s.Run(&errors), 1);
    EXPECT_TRUE(errors.contains("qzl: error: ")) << errors.toStdString();
    // Never offered, so not purged: the next start offers them.
    EXPECT_TRUE(QFileInfo::exists(s.cache + "/qzl/tmp/QZF0001.jpg"));
}

TEST(Process, LogLargerThanTheLimitStartsAfreshExactlyTheLimitIsAppended)
{
    Station s;
    s.Preset(kDebugPreset);
    struct Case
    {
        int size;
        bool kept;
    } cases[] = {{65001, false}, {65000, true}};
    for (const Case &c : cases) {
        const QByteArray old = QByteArray(c.size - 2, 'o') + "\r\n";
        writeFile(s.home + "/log.txt", old);
        auto p = s.Start({s.home + "/missing.jpg"});  // a missing file opens nothing, says nothing
        ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << c.size;
        EXPECT_EQ(readFile(s.home + "/log.txt").startsWith(old), c.kept) << c.size;
        EXPECT_EQ(s.Close(*p), 0);
        EXPECT_TRUE(readFile(s.home + "/RecentFiles.mru").isEmpty());
    }
}

TEST(Process, FirstStartFromLangIdWithTheProgramAndItsLibrary)
{
    // A program folder of its own, where no other user could put another program in its place: the
    // program, the AutoPlay library and "lang.id".
    Station s;
    const QString folder = qzl::test::trustedDir("program");
    if (folder.isEmpty())
        GTEST_SKIP() << "no folder here that other users cannot change";
    ASSERT_TRUE(QFile::copy(BinPath("qzl"), folder + "/qzl"));
    ASSERT_TRUE(QFile::copy(BinPath("libQZCAMLIB.so"), folder + "/libQZCAMLIB.so"));
    writeFile(folder + "/lang.id", "german\n");
    s.program = folder + "/qzl";
    s.Preset("[Main]\nDebugMode=1\nAutoUpdate=0\nAutoplayOnCameraConnect=0\n");
    // The first argument, a file URI here, opens the picture.
    const QString picture = writeFile(freshDir("pictures") + "/first picture.jpg", readFile(BinPath("sample.jpg")));
    auto p = s.Start({QUrl::fromLocalFile(picture).toString()});
    ASSERT_TRUE(s.WaitForLog("Allocated System Memory: "));
    EXPECT_FALSE(QFileInfo::exists(folder + "/lang.id"));
    EXPECT_TRUE(QFileInfo::exists(s.data + "/applications/qzl-autoplay-Quarzel_2.desktop"));
    EXPECT_EQ(s.Close(*p), 0);
    const qzl::IniFile ini(s.home + "/qzl.ini");
    EXPECT_EQ(ini.readString("Main", "Language"), "3");
    EXPECT_EQ(ini.readString("Main", "LanguageLCID"), "1031");
    EXPECT_EQ(ini.readString("Main", "AutoplayOnCameraConnect"), "0");
    EXPECT_EQ(readFile(s.home + "/RecentFiles.mru"), (picture + "\n").toUtf8());
}

// "cd ~/Pictures; qzl ring.jpg": the picture is remembered by its full path, so that "Recent Files"
// still finds it from a start in any other folder.
TEST(Process, APictureNamedRelativeToTheStartFolderIsRememberedByItsFullPath)
{
    Station s;
    s.Preset("[Main]\nDebugMode=1\nAutoUpdate=0\n");
    const QString pictures = freshDir("Pictures");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(pictures + "/ring.jpg", "JPEG"));
    auto p = s.Start({"ring.jpg"}, pictures);
    ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();
    EXPECT_EQ(s.Close(*p), 0);
    EXPECT_EQ(readFile(s.home + "/RecentFiles.mru"), (pictures + "/ring.jpg\n").toUtf8());
}

// A program tried from a folder under /tmp: its first exit stores the ticked AutoPlay box but writes no
// entry, since once /tmp is cleaned anyone may put a program at that place, which the desktop would start
// as this user on a camera connection.
TEST(Process, ProgramTriedUnderTmpWritesNoAutoplayEntry)
{
    Station s;
    const QString sticky = freshDir("sticky");
    ::chmod(QFile::encodeName(sticky).constData(), 01777);
    const QString folder = sticky + "/trial";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *file : {"qzl", "libQZCAMLIB.so", "qzl.lcf"})
        ASSERT_TRUE(QFile::copy(BinPath(file), folder + "/" + file)) << file;
    s.program = folder + "/qzl";
    s.Preset(kDebugPreset);
    auto p = s.Start();
    ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();
    EXPECT_EQ(s.Close(*p), 0);
    EXPECT_EQ(qzl::IniFile(s.home + "/qzl.ini").readString("Main", "AutoplayOnCameraConnect"), "1");
    EXPECT_FALSE(QFileInfo::exists(s.data + "/applications/qzl-autoplay-Quarzel_2.desktop"));
    EXPECT_TRUE(s.Log().contains("RegisterAutoplay refused: " + sticky +
                                 " may be changed by other users (mode 1777)"))
        << s.Log().toStdString();
}

// Undo spill files left by a run that was killed go when the next run starts, not a session later;
// a start that hands over to a running instance leaves that instance's files alone.
TEST(Process, StartRemovesUndoFilesOfAKilledRun)
{
    Station s;
    s.Preset(kDebugPreset);
    const QString tmp = s.cache + "/qzl/tmp/";
    const QStringList leftovers = {"IMG00c0ffee00000001.tmp", "IMG00c0ffee00000002.tmp", "IMG00c0ffee00000003.tmp"};
    for (const QString &name : leftovers)
        writeFile(tmp + name, QByteArray(4096, 'u'));
    writeFile(tmp + "20260101120000000.jpg", "x");  // a reply to a calling program: not a spill file
    auto p = s.Start();
    ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(tmp + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(tmp + "20260101120000000.jpg"));

    // A spill file of the running instance survives a second start, which only hands over.
    writeFile(tmp + "IMG00c0ffee00000004.tmp", QByteArray(4096, 'u'));
    QString errors;
    EXPECT_EQ(s.Run(&errors), 0) << errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(tmp + "IMG00c0ffee00000004.tmp"));
    EXPECT_EQ(s.Close(*p), 0);
}

namespace {

// The masks of a closed catalogue, in key order: "DESCR WxH|...".
QString MasksOf(const QString &file)
{
    qzl::data::Database db;
    db.setFileName(file);
    db.connect();
    qzl::data::Sql q(db);
    q.setSql("select list(DESCR || ' ' || MM_WIDTH || 'x' || MM_HEIGHT, '|') as V "
             "from (select DESCR, MM_WIDTH, MM_HEIGHT from MASKS order by ID)");
    q.execute();
    const QString masks = q.value("V").toString();
    db.close();
    return masks;
}

}  // namespace

// A calling program's numbers beyond what the boxes hold, or a picture that cannot be opened, get an
// error answer and change nothing: no mask is stored, no window opens (so no recent file), and the
// operator is told about the picture. A request at the boxes' limits is taken.
TEST(Process, RequestsBeyondTheBoxesOrWithAPictureThatCannotOpenAreRefused)
{
    Station s;
    s.Preset(kDebugPreset);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QZL_GOLDEN_CATALOGUE), s.home + "/QZK.dat"));
    QFile::setPermissions(s.home + "/QZK.dat", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString masksBefore = MasksOf(s.home + "/QZK.dat");
    const QString pics = freshDir("pics");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(pics + "/ring.jpg", "JPEG"));
    writeFile(pics + "/broken.jpg", QByteArray("\xff\xd8\xff\xe0 not really a JPEG", 22));
    ASSERT_TRUE(QDir().mkpath(pics + "/folder.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pics + "/pipe.jpg").constData(), 0600), 0);

    auto p = s.Start();
    QDeadlineTimer ready(120000);
    while (RunSend(s, {"--class", "TFMainQZL", "WakeMe"}) != 0 && !ready.hasExpired())
        QThread::msleep(50);
    ASSERT_TRUE(s.WaitForLog("Allocated System Memory: ")) << p->readAllStandardError().toStdString();

    const QString base = "CALLER_APP=Foo,IMAGE_BASEPATH=" + pics + ",";
    struct Case
    {
        const char *why;
        QString text;
        QString answer;  // 0 taken, 1 picture not opened, 2 out of range
    } cases[] = {
        {"both sides far beyond the boxes", "CALLER_APP=Foo,MASK_WIDTH=2147483647,MASK_HEIGHT=2147483647", "2"},
        {"one past the width box", "CALLER_APP=Foo,MASK_WIDTH=10001,MASK_HEIGHT=40", "2"},
        {"a negative side", "CALLER_APP=Foo,MASK_WIDTH=30,MASK_HEIGHT=-40", "2"},
        {"a resolution far beyond its box", base + "IMAGE_FILENAME=ring.jpg,IMAGE_DPI=2147483647", "2"},
        {"a missing picture", base + "IMAGE_FILENAME=gone.jpg,MASK_WIDTH=31,MASK_HEIGHT=41", "1"},
        {"a folder", base + "IMAGE_FILENAME=folder.jpg", "1"},
        {"a pipe", base + "IMAGE_FILENAME=pipe.jpg", "1"},
        {"a device", "CALLER_APP=Foo,IMAGE_BASEPATH=/dev,IMAGE_FILENAME=zero,MASK_WIDTH=32,MASK_HEIGHT=42", "1"},
        {"a file that is no picture", base + "IMAGE_FILENAME=broken.jpg", "1"},
        {"the boxes' limits are taken", base + "IMAGE_FILENAME=ring.jpg,MASK_WIDTH=10000,MASK_HEIGHT=10000", "0"},
    };
    for (const Case &c : cases) {
        QString answer;
        EXPECT_EQ(RunSend(s, {"--class", "TFMainQZL", c.text}, &answer), 0) << c.why;
        EXPECT_EQ(answer, c.answer) << c.why;
    }
    EXPECT_EQ(s.Close(*p), 0);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    for (const QString &box :
         {QString("qzl: box: The picture \"%1/gone.jpg\" cannot be opened: there is no such file.").arg(pics),
          QString("qzl: box: The file \"%1/pipe.jpg\" is not a picture of a type the program can open.").arg(pics),
          QString("qzl: box: The file \"/dev/zero\" is not a picture of a type the program can open.")})
        EXPECT_TRUE(err.contains(box)) << box.toStdString() << "\n" << err.toStdString();
    EXPECT_TRUE(s.Log().contains("Request refused: IMAGE_DPI=2147483647, MASK_WIDTH=0, MASK_HEIGHT=0 out of range"))
        << s.Log().toStdString();
    // Only the taken request stored a mask and opened its picture.
    const QString added = "New mask 10000 x 10000 10000x10000";
    EXPECT_EQ(MasksOf(s.home + "/QZK.dat"), masksBefore.isEmpty() ? added : masksBefore + "|" + added);
    EXPECT_EQ(QString::fromUtf8(readFile(s.home + "/RecentFiles.mru")).split('\n', Qt::SkipEmptyParts),
              QStringList{pics + "/ring.jpg"});
}

// Libraries that only some commands use (downloads, printing, RAW pictures, EXIF) are opened by those
// commands: none of them, nor anything they alone depend on, is loaded before the program's main().
TEST(ProcessStartLibraries, NoneThatOnlySomeCommandsUseIsLoadedBeforeMain)
{
    QProcessEnvironment env = Station().Environment();
    // The loader lists what it loads for the program and ends it before main().
    env.insert("LD_TRACE_LOADED_OBJECTS", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(BinPath("qzl"), QStringList());
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray loaded = p.readAllStandardOutput();
    ASSERT_TRUE(loaded.contains("libQt6Widgets.so.6")) << loaded.constData();
    for (const char *name : {"libcurl.so", "libcups.so", "libraw_r.so", "libexiv2.so", "libgnutls.so",
                             "libkrb5.so", "libldap"})
        EXPECT_FALSE(loaded.contains(name)) << name << " is loaded at start:\n" << loaded.constData();
}

// HP's scanner back end calls libdbus without a connection where no D-Bus system bus runs (a container,
// a kiosk), and libdbus ends the process on such a call unless told otherwise: the program lists no
// scanner, its log says so, and it runs on. The bus is named where none listens, so that the start
// meets the fault on any machine.
TEST(Process, AScannerBackEndWithoutItsSystemBusLeavesTheProgramRunning)
{
    QString backEnd;
    for (const char *dir :
         {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/aarch64-linux-gnu/sane", "/usr/lib/sane"})
        if (QFileInfo::exists(QString::fromLatin1(dir) + "/libsane-hpaio.so.1"))
            backEnd = dir;
    if (backEnd.isEmpty())
        GTEST_SKIP() << "HP's SANE back end (libsane-hpaio) is not installed";
    Station s;
    s.Preset(kDebugPreset);
    const QString sane = freshDir("sane-hpaio");
    writeFile(sane + "/dll.conf", "hpaio\n");
    s.extra = {{"SANE_CONFIG_DIR", sane},
               {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + freshDir("bus") + "/none"}};
    auto p = s.Start();
    // The list may be ready before the log is open: its note then follows the log's start lines.
    const QString listed = "Scanner list: SANE found no scanner";
    QString errors;
    QDeadlineTimer deadline(120000);
    while (p->state() == QProcess::Running && !deadline.hasExpired() && !s.Log().contains(listed)) {
        p->waitForReadyRead(50);
        errors += QString::fromLocal8Bit(p->readAllStandardError());
    }
    EXPECT_TRUE(s.Log().contains(listed)) << errors.toStdString();
    EXPECT_LT(s.Log().indexOf(" started"), s.Log().indexOf(listed));
    ASSERT_EQ(p->state(), QProcess::Running) << "ended by the back end: " << errors.toStdString();
    EXPECT_EQ(s.Close(*p), 0) << errors.toStdString();
}
