// Endpoints, frames, sending and receiving within one process, over real sockets.
#include "platform/ipc/Ipc.h"
#include "platform/ipc/Listener.h"
#include "tests/platform/ipc/IpcTestUtil.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qzl::ipc;
using namespace qzl::ipc::test;
using Clock = std::chrono::steady_clock;

namespace {

// A listener that records what it gets and answers the data's length.
struct Recorder
{
    Listener listener;
    // Copies of each message the handler saw, in the order they were handled.
    QList<Message> got;
    explicit Recorder(const QString &folder, const Endpoint &ep)
    {
        EXPECT_TRUE(listener.listen(folder, ep)) << listener.errorString().toStdString();
        // The handler captures this, so the Recorder must outlive any event processing that can
        // reach it; the answer is the data length plus 1000, e.g. 3 bytes give 1003, so a nonzero
        // answer shows the handler really ran.
        listener.setHandler([this](Message &m) {
            got << m;
            m.result = qint32(m.data.size()) + 1000;
        });
    }
};

}  // namespace

TEST(IpcNames, NamesAndHandlesFollowTheRule)
{
    struct Case
    {
        QString name;
        bool valid;
    } cases[] = {
        {"TFMainQZL", true},
        {"a", true},
        {"A-z_0.9", true},
        {"..", true},  // a file name "class..": no path is formed from it
        {QString(64, 'x'), true},
        {QString(65, 'x'), false},  // over the length limit
        {"", false},
        {"a/b", false},  // would leave the folder
        {"a b", false},
        {QString::fromUtf8("caff\u00e8"), false},  // non-ASCII
        {QString("a") + QChar(0) + "b", false},
    };
    // Each name is checked three ways: the plain validator and both name-based endpoint kinds must
    // agree on it.
    for (const Case &c : cases) {
        EXPECT_EQ(isValidName(c.name), c.valid) << c.name.toStdString();
        EXPECT_EQ(Endpoint::windowClass(c.name).isValid(), c.valid);
        EXPECT_EQ(Endpoint::message(c.name).isValid(), c.valid);
    }
    EXPECT_EQ(Endpoint::windowClass("TFMainQZL").fileName(), "class.TFMainQZL");
    EXPECT_EQ(Endpoint::message("QZL20").fileName(), "msg.QZL20");
    EXPECT_EQ(Endpoint::window(42).fileName(), "win.42");
    EXPECT_EQ(Endpoint::window(2147483647).fileName(), "win.2147483647");
    // Window handles are valid only from 1 to 2147483647; 0, negatives and values past the signed
    // 32-bit maximum give an invalid endpoint with an empty file name.
    for (qint64 bad : {qint64(0), qint64(-1), qint64(2147483648LL), qint64(4294967296LL)}) {
        EXPECT_FALSE(Endpoint::window(bad).isValid()) << bad;
        EXPECT_TRUE(Endpoint::window(bad).fileName().isEmpty());
    }
}

TEST(IpcFrame, LayoutIsLittleEndianWithoutTerminator)
{
    const QByteArray data("a\0b", 3);
    const QByteArray frame = encodeFrame(Kind::CopyData, 0x01020304, 7, data);
    // Five little-endian 32-bit words precede the data: magic, kind (CopyData is 2), the two
    // numeric arguments, then the data length 3; no terminator follows the data.
    const QByteArray expected = QByteArray("QZCD", 4) + QByteArray("\x02\0\0\0", 4)
                                + QByteArray("\x04\x03\x02\x01", 4) + QByteArray("\x07\0\0\0", 4)
                                + QByteArray("\x03\0\0\0", 4) + data;
    EXPECT_EQ(frame, expected);
    // With empty data the frame is the header alone, the 20 bytes of the five words above.
    EXPECT_EQ(encodeFrame(Kind::Message, 0, 0, QByteArray()).size(), kHeaderSize);
}

TEST(IpcText, DecodesUtf8ElseLatin1)
{
    EXPECT_EQ(decodeText(QByteArray("IMAGE_PATH=/tmp/a")), "IMAGE_PATH=/tmp/a");
    EXPECT_EQ(decodeText(QByteArray("caff\xc3\xa8")), QString::fromUtf8("caff\u00e8"));
    // Not UTF-8: every byte is one Latin-1 character, nothing is replaced.
    EXPECT_EQ(decodeText(QByteArray("caff\xe8")), QString::fromLatin1("caff\xe8"));
    // An embedded NUL stays a character in the string instead of ending it.
    EXPECT_EQ(decodeText(QByteArray("a\0b", 3)), QString("a") + QChar(0) + "b");
    // A byte-order mark is data too.
    EXPECT_EQ(decodeText(QByteArray("\xef\xbb\xbfx")), QString(QChar(0xfeff)) + "x");
}

TEST(IpcSend, RefusesBadTargetsAndOversizeDataWithoutTouchingTheFolder)
{
    // The folder does not exist: a refusal must come before any attempt to reach it.
    const QString nowhere = qzl::test::scratchDir() + "/missing";
    // One byte past the cap; a payload of exactly kMaxPayload must still be delivered below.
    const QByteArray big(int(kMaxPayload) + 1, 'x');
    struct Case
    {
        const char *why;
        Endpoint to;
        QByteArray data;
    } cases[] = {
        {"slash in class", Endpoint::windowClass("a/b"), "x"},
        {"empty message", Endpoint::message(""), "x"},
        {"handle 0", Endpoint::window(0), "x"},
        {"handle too large", Endpoint::window(2147483648LL), "x"},
        {"data too large", Endpoint::windowClass("C"), big},
    };
    // Both send and post must refuse each case; since the folder does not exist, getting
    // NoEndpoint instead would show the folder was looked at before the checks.
    for (const Case &c : cases) {
        EXPECT_EQ(send(nowhere, c.to, c.data).status, Status::Refused) << c.why;
        EXPECT_EQ(post(nowhere, c.to, c.data).status, Status::Refused) << c.why;
    }
    const QString folder = endpointFolder();
    Recorder r(folder, Endpoint::windowClass("C"));
    // Against a live listener the size check holds the same way: one byte over is refused, exactly
    // the cap arrives and is answered with kMaxPayload + 1000.
    EXPECT_EQ(send(folder, Endpoint::windowClass("C"), big).status, Status::Refused);
    const Result full = send(folder, Endpoint::windowClass("C"), QByteArray(int(kMaxPayload), 'y'));
    EXPECT_EQ(full.status, Status::Delivered);
    EXPECT_EQ(full.answer, qint32(kMaxPayload) + 1000);
}

TEST(IpcSend, NoEndpointForMissingStaleAndNonSocketEntries)
{
    const QString folder = endpointFolder();
    EXPECT_EQ(send(folder, Endpoint::windowClass("Nobody"), "x").status, Status::NoEndpoint);
    // A folder that does not exist is reported as NoEndpoint as well, not as an error.
    EXPECT_EQ(send(folder + "/missing", Endpoint::windowClass("Nobody"), "x").status, Status::NoEndpoint);

    // A socket file whose listener is gone.
    ::close(rawListen(folder, "class.Stale"));
    // Closing the raw socket leaves its file behind with nobody listening, so a connect to it is
    // refused.
    EXPECT_EQ(send(folder, Endpoint::windowClass("Stale"), "x").status, Status::NoEndpoint);
    EXPECT_EQ(post(folder, Endpoint::windowClass("Stale"), "x").status, Status::NoEndpoint);

    // A regular file, and a symbolic link to a live endpoint: neither is followed.
    qzl::test::writeFile(folder + "/class.File", "x");
    EXPECT_EQ(send(folder, Endpoint::windowClass("File"), "x").status, Status::NoEndpoint);
    const QString other = endpointFolder();
    Recorder live(other, Endpoint::windowClass("Live"));
    ASSERT_TRUE(QFile::link(other + "/class.Live", folder + "/class.Link"));
    // The link points at a live listener, so NoEndpoint here, together with the empty list checked
    // at the end, shows the link was not followed.
    EXPECT_EQ(send(folder, Endpoint::windowClass("Link"), "x").status, Status::NoEndpoint);
    // Nor is a symbolic link in place of the folder.
    ASSERT_TRUE(QFile::link(other, folder + "/linked"));
    EXPECT_EQ(send(folder + "/linked", Endpoint::windowClass("Live"), "x").status, Status::NoEndpoint);
    EXPECT_TRUE(live.got.isEmpty());
}

TEST(IpcSend, SameThreadEndpointIsServedDirectly)
{
    // Waiting on a socket that only this thread could serve would deadlock; the handler runs at once.
    const QString folder = endpointFolder();
    Recorder r(folder, Endpoint::windowClass("Self"));
    const QByteArray text("IMAGE_PATH=/x\0tail", 18);
    // The arguments after the data are sender 77 and tag 5, which the assertions below read back
    // from the Message.
    const Result res = send(folder, Endpoint::windowClass("Self"), text, 77, 5);
    ASSERT_EQ(res.status, Status::Delivered) << res.error.toStdString();
    // 18 bytes, the NUL and tail included, give 18 + 1000 = 1018.
    EXPECT_EQ(res.answer, 1018);
    ASSERT_EQ(r.got.size(), 1);
    EXPECT_EQ(r.got[0].data, text);
    EXPECT_EQ(r.got[0].sender, 77u);
    EXPECT_EQ(r.got[0].tag, 5u);
    EXPECT_EQ(r.got[0].kind, Kind::CopyData);
}

TEST(IpcSend, OtherThreadSendsThroughTheSocketAndPostsArrive)
{
    const QString folder = endpointFolder();
    Recorder r(folder, Endpoint::windowClass("Main"));
    // The send runs on another thread, so this thread must keep spinning its event loop for the
    // listener to accept and answer; a blocking get() here would wait for a handler that cannot
    // run.
    auto sent = std::async(std::launch::async, [&] {
        return send(folder, Endpoint::windowClass("Main"), QByteArray("\0\1\2", 3), 9);
    });
    ASSERT_TRUE(
        spinUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const Result res = sent.get();
    EXPECT_EQ(res.status, Status::Delivered) << res.error.toStdString();
    EXPECT_EQ(res.answer, 1003);

    // A post from this thread goes through the socket and is handled from the event loop.
    Recorder m(folder, Endpoint::message("QZL20"));
    EXPECT_EQ(post(folder, Endpoint::message("QZL20"), QByteArray(), 4).status, Status::Delivered);
    // Unlike a same-thread send, a post is not handled on the spot: the list is still empty right
    // after it returns.
    EXPECT_TRUE(m.got.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !m.got.isEmpty(); }));
    EXPECT_EQ(m.got[0].kind, Kind::Message);
    EXPECT_EQ(m.got[0].sender, 4u);
    EXPECT_TRUE(m.got[0].data.isEmpty());
}

TEST(IpcSend, WaitsEndAtTheirTimeouts)
{
    // Connect timeout 300 ms and reply timeout 400 ms, restored when t goes out of scope.
    ShortTimeouts t(300, 400);
    const QString folder = endpointFolder();

    // Accepted into the queue but never read: the answer does not come.
    const int silent = rawListen(folder, "class.Silent");
    auto start = Clock::now();
    Result r = send(folder, Endpoint::windowClass("Silent"), "x");
    EXPECT_EQ(r.status, Status::TimedOut);
    EXPECT_TRUE(r.error.contains("answer")) << r.error.toStdString();
    EXPECT_GE(msSince(start), 350);
    EXPECT_LT(msSince(start), 2500);

    // A listener whose queue is full: the connection itself does not come.
    const int full = rawListen(folder, "class.Full", 0);
    std::vector<int> queued;
    for (int c; queued.size() < 64 && (c = rawConnect(folder, "class.Full", true)) >= 0;)
        queued.push_back(c);
    ASSERT_FALSE(queued.empty());
    ASSERT_LT(queued.size(), 64u);
    start = Clock::now();
    r = send(folder, Endpoint::windowClass("Full"), "x");
    EXPECT_EQ(r.status, Status::TimedOut);
    EXPECT_TRUE(r.error.contains("connection")) << r.error.toStdString();
    // The bound follows the 300 ms connect timeout, with slack below it.
    EXPECT_GE(msSince(start), 250);
    EXPECT_LT(msSince(start), 2500);
    for (int c : queued)
        ::close(c);
    ::close(full);
    ::close(silent);
}

TEST(IpcListener, ReplacesStaleSocketButNotLiveListenerOrOtherFiles)
{
    const QString folder = endpointFolder();
    ::close(rawListen(folder, "class.Old"));
    // The class.Old file left by the closed raw socket is stale, so this listen takes its place
    // and answers.
    Recorder r(folder, Endpoint::windowClass("Old"));
    EXPECT_TRUE(r.listener.isListening());
    EXPECT_EQ(send(folder, Endpoint::windowClass("Old"), "abc").answer, 1003);

    Listener second;
    // A live listener owns the name: a second listen fails and leaves it serving.
    EXPECT_FALSE(second.listen(folder, Endpoint::windowClass("Old")));
    EXPECT_TRUE(second.errorString().contains("already has a listener"))
        << second.errorString().toStdString();

    qzl::test::writeFile(folder + "/class.Plain", "keep me");
    // A regular file is never removed to make room; its content is checked unchanged afterwards.
    EXPECT_FALSE(second.listen(folder, Endpoint::windowClass("Plain")));
    EXPECT_EQ(qzl::test::readFile(folder + "/class.Plain"), "keep me");

    EXPECT_FALSE(second.listen(folder, Endpoint::windowClass("a/b")));
    EXPECT_FALSE(second.listen(folder + "/missing", Endpoint::windowClass("X")));

    // Closing removes the socket file; the name is free again.
    r.listener.close();
    EXPECT_FALSE(QFileInfo::exists(folder + "/class.Old"));
    EXPECT_TRUE(second.listen(folder, Endpoint::windowClass("Old")));
}

// A caller that waits for the endpoint's file and connects at once is never refused: the file
// appears only when the socket already listens.
TEST(IpcListener, EndpointFileAppearsOnlyOnceItListens)
{
    const QString folder = endpointFolder();
    const QByteArray path = QFile::encodeName(folder + "/class.Race");
    // Repeated many times so that any gap between the file appearing and the socket listening has
    // a chance to show.
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> stop{false};
        auto watcher = std::async(std::launch::async, [&] {
            // Busy-polls for the path; the first time it exists, a connect must succeed.
            while (!stop) {
                if (::access(path.constData(), F_OK) == 0) {
                    const int s = rawConnect(folder, "class.Race");
                    if (s >= 0)
                        ::close(s);
                    return s >= 0;
                }
            }
            return true;  // the listener closed again before the file was seen
        });
        Listener l;
        ASSERT_TRUE(l.listen(folder, Endpoint::windowClass("Race"))) << l.errorString().toStdString();
        // The watcher ends by itself only on seeing the file, so a file that never appears fails
        // the round after 10 seconds; stop is set afterwards so the future's destructor is not
        // left waiting on the loop.
        const bool connected = watcher.wait_for(std::chrono::seconds(10)) == std::future_status::ready
                               && watcher.get();
        stop = true;
        ASSERT_TRUE(connected) << "round " << round;
        l.close();
        // Neither the endpoint nor its private binding name is left behind.
        EXPECT_EQ(QDir(folder).entryList({"*Race*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
                  QStringList{}) << "round " << round;
    }
}

TEST(IpcListener, SocketIsPrivateAndNotInherited)
{
    const QString folder = endpointFolder();
    Recorder r(folder, Endpoint::windowClass("Mode"));
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder + "/class.Mode").constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner may read or write the socket file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Every descriptor the layer opened is close-on-exec.
    const QDir fds("/proc/self/fd");
    // Only descriptors that are sockets or point into the endpoint folder are checked; one that
    // has closed since the listing makes fcntl fail and is skipped.
    for (const QString &n : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString target = QFile::symLinkTarget(fds.filePath(n));
        if (!target.startsWith("socket:") && !target.startsWith(folder))
            continue;
        const int flags = ::fcntl(n.toInt(), F_GETFD);
        if (flags >= 0) {
            EXPECT_TRUE(flags & FD_CLOEXEC) << target.toStdString();
        }
    }
}

TEST(IpcListener, WindowHandlesAreUniqueAndKept)
{
    const QString folder = endpointFolder();
    Listener a, b, c;
    ASSERT_TRUE(a.listenWindow(folder));
    // The first window handle taken is this process's pid.
    EXPECT_EQ(a.handle(), quint32(::getpid()));
    ASSERT_TRUE(b.listenWindow(folder));
    EXPECT_NE(b.handle(), a.handle());
    // A stale win.N is free to take; the top handle wraps to 1.
    ::close(rawListen(folder, "win.2147483647"));
    // The stale socket at the top handle is replaced, so c gets 2147483647 exactly.
    ASSERT_TRUE(c.listenWindow(folder, 2147483647));
    EXPECT_EQ(c.handle(), 2147483647u);
    Listener d;
    // With 2147483647 taken, the next candidate wraps to 1 instead of leaving the valid range.
    ASSERT_TRUE(d.listenWindow(folder, 2147483647));
    EXPECT_EQ(d.handle(), 1u);

    int got = 0;
    b.setHandler([&](Message &m) { got = m.data.toInt(); });
    EXPECT_TRUE(send(folder, Endpoint::window(b.handle()), "42").delivered());
    EXPECT_EQ(got, 42);
    EXPECT_EQ(b.endpoint().fileName(), QStringLiteral("win.%1").arg(b.handle()));
}

TEST(IpcListener, MisbehavingPeersAreDroppedUnanswered)
{
    // The third value is the idle timeout, how long a peer that stops mid-frame is kept.
    ShortTimeouts t(300, 400, 300);
    const QString folder = endpointFolder();
    Recorder r(folder, Endpoint::windowClass("Strict"));

    struct Case
    {
        const char *why;
        QByteArray bytes;
    } cases[] = {
        {"silent after part of the header", QByteArray("QZCD\x02\0\0", 7)},
        {"silent after the header", encodeFrame(Kind::CopyData, 0, 0, "abcdef").left(kHeaderSize + 2)},
        // The whole oversize frame is sent: only the cap can stop it.
        {"more than the cap", encodeFrame(Kind::CopyData, 0, 0, QByteArray(int(kMaxPayload) + 1, 'x'))},
        {"bad magic", QByteArray("XZCD") + encodeFrame(Kind::CopyData, 0, 0, "x").mid(4)},
        {"unknown kind", encodeFrame(Kind(3), 0, 0, "x")},
    };
    // Each case uses a fresh raw connection and must see the listener close it with no bytes sent
    // back.
    for (const Case &c : cases) {
        const int s = rawConnect(folder, "class.Strict");
        ASSERT_GE(s, 0);
        ASSERT_EQ(::send(s, c.bytes.constData(), size_t(c.bytes.size()), MSG_NOSIGNAL), c.bytes.size());
        // The listener closes the connection without an answer.
        QByteArray answer;
        bool closed = false;
        // recv returning 0 means the listener closed; any bytes are an answer, which fails the
        // case; -1 with nothing yet keeps spinning for up to 3000 ms.
        ASSERT_TRUE(spinUntil(
            [&] {
                char buf[8];
                const ssize_t n = ::recv(s, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0)
                    answer.append(buf, n);
                closed = n == 0;
                return closed || n > 0;
            },
            3000))
            << c.why;
        EXPECT_TRUE(closed) << c.why;
        EXPECT_TRUE(answer.isEmpty()) << c.why;
        ::close(s);
    }
    EXPECT_TRUE(r.got.isEmpty());
}

TEST(IpcListener, HandlerFailureAnswersZeroAndQueueWaitsForAHandler)
{
    const QString folder = endpointFolder();
    Listener l;
    ASSERT_TRUE(l.listen(folder, Endpoint::windowClass("Late")));
    // No handler yet: the frame waits in the queue.
    const int s = rawConnect(folder, "class.Late");
    const QByteArray frame = encodeFrame(Kind::CopyData, 0, 0, "early");
    ASSERT_EQ(::write(s, frame.constData(), size_t(frame.size())), frame.size());
    // A post whose sender has gone already (a second instance during start-up) waits as well.
    ASSERT_TRUE(post(folder, Endpoint::windowClass("Late"), "posted").delivered());
    // Spinning the loop with no handler set must neither drop nor answer the queued frame and
    // post.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    QList<QByteArray> seen;
    // The handler sets result 5 and then throws; the answer read back must still be 0, so a failed
    // handler's result is not sent.
    l.setHandler([&](Message &m) {
        seen << m.data;
        m.result = 5;
        throw std::runtime_error("handler failed");
    });
    char answer[4] = {1, 1, 1, 1};
    int got = 0;
    // Gathers the 4 answer bytes across partial recvs and waits until both queued messages reached
    // the handler; the buffer starts as 1s so a zero answer cannot pass by chance.
    ASSERT_TRUE(spinUntil([&] {
        const ssize_t n = got < 4 ? ::recv(s, answer + got, size_t(4 - got), MSG_DONTWAIT) : 0;
        got += int(std::max<ssize_t>(n, 0));
        return got == 4 && seen.size() == 2;
    }));
    // The queued messages are handled in the order they arrived.
    EXPECT_EQ(seen, (QList<QByteArray>{"early", "posted"}));
    EXPECT_EQ(QByteArray(answer, 4), QByteArray(4, '\0'));
    ::close(s);

    // The direct path answers 0 as well.
    const Result r = send(folder, Endpoint::windowClass("Late"), "x");
    EXPECT_TRUE(r.delivered());
    EXPECT_EQ(r.answer, 0);
}

TEST(IpcListener, HandlerMayCloseItsOwnListener)
{
    const QString folder = endpointFolder();
    auto l = std::make_unique<Listener>();
    ASSERT_TRUE(l->listen(folder, Endpoint::message("Bye")));
    bool ran = false;
    // The handler destroys the very Listener that is running it; the test checks that this
    // completes and removes the socket file.
    l->setHandler([&](Message &) {
        ran = true;
        l.reset();
    });
    ASSERT_TRUE(post(folder, Endpoint::message("Bye")).delivered());
    ASSERT_TRUE(spinUntil([&] { return ran; }));
    EXPECT_FALSE(QFileInfo::exists(folder + "/msg.Bye"));
    // Spinning the loop afterwards lets any event still pending for the destroyed listener run.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}
