/*
 * Implements the ipc test helpers over raw POSIX Unix-domain stream sockets, which play peers the
 * library would not: a listener that never accepts, and a connection that sends whatever bytes a
 * test writes. Both socket helpers build their address the same way, joining folder and name.
 * ShortTimeouts saves the library's timeouts on construction and restores them on destruction, so
 * shortened waits last only as long as the object.
 */
#include "tests/platform/ipc/IpcTestUtil.h"

#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qzl::ipc::test {

QString endpointFolder()
{
    return qzl::test::freshDir(QStringLiteral("ipc"));
}

static sockaddr_un address(const QString &folder, const QString &name)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    // Copying at most one byte less than sun_path leaves room for the terminator, which the
    // zero-initialised struct already holds.
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    return addr;
}

int rawListen(const QString &folder, const QString &name, int backlog)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = address(folder, name);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

int rawConnect(const QString &folder, const QString &name, bool nonBlocking)
{
    // With SOCK_NONBLOCK a connect to a listener whose queue is full fails at once instead of
    // waiting, which is how the timeout test fills a backlog.
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    const sockaddr_un addr = address(folder, name);
    if (::connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// old is filled from timeouts() before setTimeouts runs, so the destructor puts back the values
// that were in force before this object.
ShortTimeouts::ShortTimeouts(int connectMs, int replyMs, int idleMs) : old(timeouts())
{
    setTimeouts(Timeouts{std::chrono::milliseconds(connectMs), std::chrono::milliseconds(replyMs),
                         std::chrono::milliseconds(idleMs)});
}

ShortTimeouts::~ShortTimeouts()
{
    setTimeouts(old);
}

long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace qzl::ipc::test
