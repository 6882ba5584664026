// Running programs and opening documents with real processes.
#include "foundation/nzSystem.h"
#include "tests/support/DescriptorSpy.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

using namespace qzl;
using Clock = std::chrono::steady_clock;
using qzl::test::spinUntil;

namespace {

long long msSince(Clock::time_point t)
{
    // Uses the steady clock, so wall-clock changes do not alter the measured wait.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

QString script(const QString &path, const QByteArray &body)
{
    // Writes a /bin/sh script and makes it executable by the owner, so it can be run as a program.
    test::writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// PATH with a folder of our own in front, for the duration of a test.
struct PathFront
{
    // The member initializer runs before the constructor body, so the saved PATH is the one from
    // before the change; the destructor puts it back.
    QByteArray old = qgetenv("PATH");
    explicit PathFront(const QString &dir, bool keepRest = true)
    {
        qputenv("PATH", QFile::encodeName(dir) + (keepRest ? ":" + old : QByteArray()));
    }
    ~PathFront() { qputenv("PATH", old); }
};

}  // namespace

TEST(ExecuteFile, WaitsForTheProgramWhileEventsRun)
{
    // A bare name is found through PATH; a full path is used as it is.
    EXPECT_TRUE(ExecuteFile("true", "", true, true));
    EXPECT_TRUE(ExecuteFile("/bin/true", "", true, false));

    // During the wait timers fire and the busy cursor shows; afterwards it is gone.
    int ticks = 0;
    Qt::CursorShape seen = Qt::ArrowCursor;
    QTimer timer;
    // The timer can only fire while ExecuteFile waits if the event loop runs during the wait; each
    // tick samples the override cursor's shape.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (QGuiApplication::overrideCursor())
            seen = QGuiApplication::overrideCursor()->shape();
    });
    timer.start(50);
    const auto start = Clock::now();
    EXPECT_TRUE(ExecuteFile("sleep", "0.6", true, true));
    timer.stop();
    // 550 ms against a 0.6 s sleep leaves room for timing slack; at 50 ms a tick, at least 3 ticks
    // show that events kept running.
    EXPECT_GE(msSince(start), 550);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(seen, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ExecuteFile, WithoutWaitReturnsAndLeavesTheProgramRunning)
{
    const QString dir = test::freshDir("nowait");
    const QString marker = dir + "/done marker";
    // The marker path holds a space, so it is single-quoted inside the sh -c text; the marker must
    // be absent at return and appear once the sleep ends.
    ASSERT_TRUE(ExecuteFile("sh", QString("-c \"sleep 0.4; echo ok > '%1'\"").arg(marker), false, true));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(spinUntil([&] { return QFileInfo::exists(marker) && test::readFile(marker) == "ok\n"; }));
}

TEST(ExecuteFile, ParametersAreSplitByQuotesNeverByAShell)
{
    const QString dir = test::freshDir("args");
    const QString out = dir + "/args out.txt";
    // The script takes its first argument as the output file and writes the rest one per line, so
    // the file shows the arguments exactly as the program got them.
    const QString prog =
        script(dir + "/show args",
               "out=\"$1\"; shift; for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n");
    struct Case
    {
        QString parameters;
        QByteArray args;  // one per line
    } cases[] = {
        {"\"a b\" c ;rm $HOME `id`", "a b\nc\n;rm\n$HOME\n`id`\n"},  // nothing a shell would expand
        {"  x   y  ", "x\ny\n"},
        {"\"\" \"\" z", "\n\nz\n"},                  // empty quoted values keep their places
        {"ab\"c d\"e", "abc de\n"},                  // quotes group inside a word
        {"\"say \"\"\"hi\"\"\"\"", "say \"hi\"\n"},  // three quotes make one
        {"\"C:\\Program Files\\qzl\\\"", "C:\\Program Files\\qzl\\\n"},  // backslashes stay
    };
    for (const Case &c : cases) {
        QFile::remove(out);
        // The output path holds a space, so it is quoted as the first parameter.
        ASSERT_TRUE(ExecuteFile(prog, QString("\"%1\" ").arg(out) + c.parameters, true, true));
        EXPECT_EQ(test::readFile(out), c.args) << c.parameters.toStdString();
    }
}

TEST(ExecuteFile, FailsWhenNothingCanBeStarted)
{
    const QString dir = test::freshDir("fail");
    test::writeFile(dir + "/not-a-program", "x");
    // PATH holds only the test folder, so none of the four calls can find a program or an opener;
    // the plain file is never marked executable.
    PathFront path(dir, false);  // no opener on the search path either
    EXPECT_FALSE(ExecuteFile("no-such-program-here", "", true, true));
    EXPECT_FALSE(ExecuteFile(dir + "/missing", "", false, true));
    EXPECT_FALSE(ExecuteFile("", "", true, true));
    EXPECT_FALSE(ExecuteFile(dir + "/not-a-program", "", true, true));
}

TEST(ExecuteFile, DocumentsGoToTheDesktopOpener)
{
    const QString dir = test::freshDir("opener");
    const QString log = dir + "/opened.txt";
    // The fake opener at the front of PATH appends every argument it gets, one per line, to the
    // log.
    script(dir + "/xdg-open", QString("printf '%s\\n' \"$@\" >> '%1'\n").arg(log).toUtf8());
    PathFront path(dir);
    const QString picture = test::writeFile(dir + "/a picture.jpg", "not a program");
    // Only the document path reaches the opener; its parameters are not passed on.
    EXPECT_TRUE(ExecuteFile(picture, "ignored", true, true));
    ASSERT_TRUE(spinUntil([&] { return test::readFile(log).endsWith('\n'); }));
    EXPECT_TRUE(ExecuteFile("https://example.invalid/page?a=1", "", false, true));
    ASSERT_TRUE(spinUntil([&] { return test::readFile(log).count('\n') == 2; }));
    EXPECT_EQ(test::readFile(log), (picture + "\nhttps://example.invalid/page?a=1\n").toUtf8());
}

TEST(ExecuteFile, WaitEndsWhenTheApplicationQuits)
{
    const QString dir = test::freshDir("quit");
    const QString pidFile = dir + "/pid";
    bool result = false;
    long long waited = -1;
    // ExecuteFile runs inside the event loop; the quit at 400 ms must end its wait long before the
    // 30 s sleep ends, and the call still returns true.
    QTimer::singleShot(0, [&] {
        const auto start = Clock::now();
        result = ExecuteFile("sh", QString("-c \"echo $$ > '%1'; exec sleep 30\"").arg(pidFile), true, true);
        waited = msSince(start);
    });
    QTimer::singleShot(400, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    EXPECT_TRUE(result);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 10000);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The program was left running; end it here.
    const pid_t pid = pid_t(test::readFile(pidFile).trimmed().toInt());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
}

// A started program or the opener of a document may stay open long after: neither holds a descriptor of
// the program (the catalogue engine opens its files without close-on-exec, as this test opens one).
TEST(ExecuteFile, StartedProgramsInheritNoDescriptor)
{
    const QString dir = test::freshDir("inherit");
    const QString catalogue = test::writeFile(dir + "/QZK.dat", "x");
    // Opened without O_CLOEXEC, so by default a started program would inherit it; descriptors 0 to
    // 2 are the standard streams.
    const int fd = ::open(QFile::encodeName(catalogue).constData(), O_RDWR);
    ASSERT_GE(fd, 3);
    const QString report = dir + "/report.txt";
    const QString picture = test::writeFile(dir + "/picture.jpg", "not a program");
    // The spy stands in for xdg-open: the first case runs it as the program itself, the second
    // reaches it through the opener.
    test::writeDescriptorSpy(dir + "/xdg-open", report);
    PathFront path(dir);
    struct Case
    {
        const char *why;
        QString file, parameters;
        bool wait;
        QString arguments;
    } cases[] = {
        {"a program, waited for", dir + "/xdg-open", "one two", true, "one two"},
        {"a document, to the desktop's opener", picture, "", false, picture},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QFile::remove(report);
        ASSERT_TRUE(ExecuteFile(c.file, c.parameters, c.wait, true));
        // When the call waits, the spy's report must already exist on return.
        if (c.wait)
            EXPECT_TRUE(QFileInfo::exists(report));
        ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(report); }));
        EXPECT_EQ(test::spiedArguments(report), c.arguments);
        EXPECT_EQ(test::spiedDescriptors(report).join(" | ").toStdString(), "");
    }
    ::close(fd);
}
