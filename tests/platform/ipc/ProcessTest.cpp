// Between real processes: forked children and qzl-send, the single-instance lock, peers of another user.
#include "platform/ipc/InstanceLock.h"
#include "platform/ipc/Ipc.h"
#include "platform/ipc/Listener.h"
#include "tests/platform/ipc/IpcTestUtil.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>

#include <csignal>
#include <chrono>
#include <cstring>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qzl::ipc;
using namespace qzl::ipc::test;

namespace {

// The runtime folder qzl-send uses in this test process.
QString runtimeFolder()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/qzl";
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

QString qzlSend()
{
    return QCoreApplication::applicationDirPath() + "/qzl-send";
}

// Runs `body` in a forked child; its return value is the child's exit code.
pid_t forkChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// Waits for a child while this process keeps serving its events; the exit code, or -1.
int waitChild(pid_t pid, int ms = 10000)
{
    int status = 0;
    const bool ended = spinUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ToolRun
{
    int code = -1;
    QByteArray out, err;
};

// Runs qzl-send while this process keeps serving its events.
ToolRun runTool(const QStringList &args)
{
    QProcess p;
    p.start(qzlSend(), args);
    ToolRun r;
    if (!p.waitForStarted())
        return r;
    spinUntil([&] { return p.state() == QProcess::NotRunning; }, 15000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Sends until an endpoint that is still starting up takes the text.
Result sendWhenListening(const QString &folder, const Endpoint &to, const QByteArray &data)
{
    Result r;
    spinUntil(
        [&] {
            r = send(folder, to, data);
            return r.status != Status::NoEndpoint;
        },
        10000);
    return r;
}

}  // namespace

TEST(IpcProcess, ForkedSenderDeliversTextWithNulExactly)
{
    const QString folder = endpointFolder();
    Listener l;
    ASSERT_TRUE(l.listen(folder, Endpoint::windowClass("TFMainQZL")));
    QList<Message> got;
    l.setHandler([&](Message &m) {
        got << m;
        m.result = -7;
    });
    const QByteArray text("WakeMe\0after", 12);
    const pid_t child = forkChild([&] {
        const Result r = send(folder, Endpoint::windowClass("TFMainQZL"), text, 4242);
        return r.status == Status::Delivered && r.answer == -7 ? 0 : 1;
    });
    EXPECT_EQ(waitChild(child), 0);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data, text);
    EXPECT_EQ(got[0].sender, 4242u);
}

TEST(IpcProcess, QzlSendListensAndPrintsExactBytes)
{
    const QString folder = runtimeFolder();
    QProcess byClass, byHandle;
    byClass.start(qzlSend(), {"--listen-class", "Caller", "--count", "2"});
    byHandle.start(qzlSend(), {"--listen-handle", "31337", "--count", "1"});
    ASSERT_TRUE(byClass.waitForStarted() && byHandle.waitForStarted());

    const QByteArray withNul("a\0b", 3);
    Result r = sendWhenListening(folder, Endpoint::windowClass("Caller"), withNul);
    EXPECT_EQ(r.status, Status::Delivered) << r.error.toStdString();
    EXPECT_EQ(r.answer, 0);
    r = send(folder, Endpoint::windowClass("Caller"), QByteArray("caff\xc3\xa8 \xe8"));
    EXPECT_EQ(r.status, Status::Delivered);
    r = sendWhenListening(folder, Endpoint::window(31337), "IMAGE_PATH=/tmp/x.jpg");
    EXPECT_EQ(r.status, Status::Delivered);

    ASSERT_TRUE(spinUntil(
        [&] { return byClass.state() == QProcess::NotRunning && byHandle.state() == QProcess::NotRunning; }));
    EXPECT_EQ(byClass.exitCode(), 0);
    EXPECT_EQ(byClass.readAllStandardOutput(), withNul + "\ncaff\xc3\xa8 \xe8\n");
    EXPECT_EQ(byHandle.readAllStandardOutput(), QByteArray("IMAGE_PATH=/tmp/x.jpg\n"));
    // The tool removed its sockets.
    EXPECT_FALSE(QFileInfo::exists(folder + "/class.Caller"));
}

TEST(IpcProcess, QzlSendSendsPostsAndReportsByExitCode)
{
    const QString folder = runtimeFolder();
    Listener byClass, byHandle, message;
    QList<Message> got;
    const auto record = [&](Message &m) {
        got << m;
        m.result = 1000 + qint32(m.data.size());
    };
    ASSERT_TRUE(byClass.listen(folder, Endpoint::windowClass("Caller")));
    ASSERT_TRUE(byHandle.listenWindow(folder));
    ASSERT_TRUE(message.listen(folder, Endpoint::message("QZL20")));
    byClass.setHandler(record);
    byHandle.setHandler(record);
    message.setHandler(record);
    const QString handle = QString::number(byHandle.handle());

    struct Case
    {
        const char *why;
        QStringList args;
        int code;
        QByteArray out;
    } cases[] = {
        {"send by class", {"--class", "Caller", "IMAGE_PATH=/a b.jpg", "--sender", "99"}, 0, "1019\n"},
        {"send by handle", {"--sender", "4294967295", "--handle", handle, "xyz"}, 0, "1003\n"},
        {"post", {"--post", "QZL20"}, 0, ""},
        {"no such class", {"--class", "Nobody", "x"}, 2, ""},
        {"post nobody takes", {"--post", "Nobody"}, 2, ""},
        {"bad class name", {"--class", "a/b", "x"}, 1, ""},
        {"bad handle", {"--handle", "0", "x"}, 1, ""},
        {"text missing", {"--class", "Caller"}, 1, ""},
        {"two targets", {"--class", "Caller", "--post", "QZL20", "x"}, 1, ""},
        {"no option", {"x"}, 1, ""},
    };
    for (const Case &c : cases) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.code, c.code) << c.why << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << c.why;
    }
    ASSERT_TRUE(spinUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got[0].data, "IMAGE_PATH=/a b.jpg");
    EXPECT_EQ(got[0].sender, 99u);
    EXPECT_EQ(got[1].sender, 4294967295u);
    EXPECT_EQ(got[2].kind, Kind::Message);
}

TEST(IpcLock, HeldElsewhereUntilItsHolderDies)
{
    const QString folder = endpointFolder();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = forkChild([&] {
        const LockResult r = acquireInstanceLock(folder, "QZL20");
        const char c = r.status == LockStatus::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        for (;;)
            ::pause();
        return 0;
    });
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');

    EXPECT_EQ(acquireInstanceLock(folder, "QZL20").status, LockStatus::HeldElsewhere);
    // Another name is another lock.
    EXPECT_EQ(acquireInstanceLock(folder, "naBaseFormSemaphoreInstance").status, LockStatus::Acquired);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(acquireInstanceLock(folder, "QZL20").status, LockStatus::Acquired);
    // Once taken it stays taken, for a second attempt here and for a child.
    EXPECT_EQ(acquireInstanceLock(folder, "QZL20").status, LockStatus::HeldElsewhere);
    const pid_t second = forkChild(
        [&] { return acquireInstanceLock(folder, "QZL20").status == LockStatus::HeldElsewhere ? 0 : 1; });
    EXPECT_EQ(waitChild(second), 0);

    // A program started from here does not inherit the lock's descriptor.
    QProcess ls;
    ls.start("/bin/sh", {"-c", "ls -l /proc/$$/fd"});
    ASSERT_TRUE(ls.waitForFinished());
    const QByteArray listing = ls.readAllStandardOutput();
    EXPECT_FALSE(listing.contains(".lock")) << listing.toStdString();
}

TEST(IpcLock, ErrorsCarryTheirReason)
{
    const QString folder = endpointFolder();
    const LockResult missing = acquireInstanceLock(folder + "/missing", "QZL20");
    EXPECT_EQ(missing.status, LockStatus::Error);
    EXPECT_TRUE(missing.error.contains("missing")) << missing.error.toStdString();

    EXPECT_EQ(acquireInstanceLock(folder, "../x").status, LockStatus::Error);

    // A symbolic link in place of the lock file is not followed.
    qzl::test::writeFile(folder + "/target", "x");
    ASSERT_TRUE(QFile::link(folder + "/target", folder + "/Linked.lock"));
    const LockResult linked = acquireInstanceLock(folder, "Linked");
    EXPECT_EQ(linked.status, LockStatus::Error);
    EXPECT_FALSE(linked.error.isEmpty());
}

TEST(IpcProcess, PeerOfAnotherUserIsRefusedUnread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer under another uid";
    const uid_t nobody = 65534;
    // A folder the other user can reach, and a socket it may connect to. Not below TMPDIR, which may
    // be a private 0700 folder the other user cannot pass through: the system's shared /tmp.
    QByteArray tmpl("/tmp/qzl-ipc-uid-XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const QString folder = QString::fromLocal8Bit(tmpl);
    ::chmod(tmpl.constData(), 0711);
    Listener l;
    ASSERT_TRUE(l.listen(folder, Endpoint::windowClass("Guarded")));
    ::chmod(QFile::encodeName(folder + "/class.Guarded").constData(), 0666);
    int handled = 0;
    l.setHandler([&](Message &m) {
        ++handled;
        m.result = 1;
    });

    const pid_t child = forkChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0
            || ::getuid() != nobody)
            return 10;
        const int s = rawConnect(folder, "class.Guarded");
        if (s < 0)
            return 11;
        const QByteArray frame = encodeFrame(Kind::CopyData, 0, 0, "intruder");
        const ssize_t sent = ::send(s, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
        // The listener may already have dropped the connection, before the frame went out: that is
        // a refusal too. Any other failure is not.
        if (sent < 0 && errno != EPIPE && errno != ECONNRESET)
            return 12;
        if (sent >= 0) {
            if (sent != frame.size())
                return 12;
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return 13;  // neither answered nor closed
            char buf[4];
            const ssize_t n = ::recv(s, buf, sizeof buf, 0);
            if (n > 0)
                return 14;  // answered
        }
        // The sending side checks its peer too: root's endpoint is not ours.
        const Result r = send(folder, Endpoint::windowClass("Guarded"), "intruder");
        return r.status == Status::Refused ? 0 : 15;
    });
    EXPECT_EQ(waitChild(child), 0);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    l.close();
    QDir(folder).removeRecursively();
}

namespace {

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System |
                                                                       QDir::NoDotAndDotDot).size());
}

// User and system time of a process so far, in milliseconds.
long long cpuMs(qint64 pid)
{
    const QByteArray stat = qzl::test::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toLongLong() + f.value(12).toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// The soft descriptor limit of another process.
bool setDescriptorLimit(qint64 pid, rlim_t soft)
{
    rlimit now{};
    if (::prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &now) != 0)
        return false;
    const rlimit lowered{soft, now.rlim_max};
    return ::prlimit(pid_t(pid), RLIMIT_NOFILE, &lowered, nullptr) == 0;
}

struct Flood
{
    std::vector<int> sockets;
    Flood(const QString &folder, const QString &name, int count)
    {
        for (int i = 0; i < count; ++i)
            if (const int s = rawConnect(folder, name, true); s >= 0)
                sockets.push_back(s);
    }
    ~Flood()
    {
        for (int s : sockets)
            ::close(s);
    }
};

}  // namespace

// Peers that connect and say nothing, more than the listener has descriptors for: it neither spins
// while no descriptor is free nor lets them keep a real request waiting, and it holds only so many.
TEST(IpcProcess, AFloodOfSilentPeersNeitherSpinsNorStarvesARequest)
{
    const QString folder = runtimeFolder();
    QProcess tool;
    tool.start(qzlSend(), {"--listen-class", "Flooded"});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_EQ(sendWhenListening(folder, Endpoint::windowClass("Flooded"), "ready").status, Status::Delivered);
    const qint64 pid = tool.processId();
    const int idle = openDescriptors(pid);
    ASSERT_GT(idle, 3);

    // Not one descriptor left: the queued peers wait, and the listener does not poll for them.
    ASSERT_TRUE(setDescriptorLimit(pid, rlim_t(idle)));
    Flood first(folder, "class.Flooded", 200);
    ASSERT_EQ(first.sockets.size(), 200u);
    const long long before = cpuMs(pid);
    const auto start = std::chrono::steady_clock::now();
    ::usleep(400 * 1000);
    const long long used = cpuMs(pid) - before;
    EXPECT_LT(used * 4, msSince(start)) << "the listener used " << used << " ms of CPU while out of descriptors";

    // A few descriptors: the silent peers give theirs up to the ones behind them, so a request
    // behind all 200 is answered within the sender's time.
    ASSERT_TRUE(setDescriptorLimit(pid, rlim_t(idle + 4)));
    Result r = send(folder, Endpoint::windowClass("Flooded"), "behind the flood");
    EXPECT_EQ(r.status, Status::Delivered) << r.error.toStdString();

    // Descriptors enough: still no more than the cap of peers held.
    ASSERT_TRUE(setDescriptorLimit(pid, 4096));
    Flood second(folder, "class.Flooded", 300);
    r = send(folder, Endpoint::windowClass("Flooded"), "behind the second flood");
    EXPECT_EQ(r.status, Status::Delivered) << r.error.toStdString();
    EXPECT_LE(openDescriptors(pid), idle + kMaxPeers);

    tool.terminate();
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.readAllStandardOutput(), QByteArray("ready\nbehind the flood\nbehind the second flood\n"));
}
