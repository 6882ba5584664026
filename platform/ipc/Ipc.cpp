/*
 * Implements the calls declared in Ipc.h over AF_UNIX stream sockets. transmit opens the caller's
 * folder and then the endpoint file without following links, and checks that it is a socket. For a
 * send, it first offers the frame to a listener of the calling thread; otherwise it connects
 * through the already opened node, refuses a peer of another user, writes the frame and reads the
 * answer within one deadline. The process-wide timeouts sit behind a mutex and are read once per
 * call. Endpoint turns class names, message names and window handles into the file names that
 * transmit looks up.
 */
#include "platform/ipc/Ipc.h"

#include "platform/ipc/Listener.h"
#include "platform/ipc/detail/Posix.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qzl::ipc {

namespace detail {

void Fd::reset(int fd)
{
    // A negative value means empty, so reset(-1) only closes what was held; an Fd never keeps two
    // descriptors.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Fd openFolder(const QString &folder, QString *error)
{
    if (folder.isEmpty()) {
        *error = QStringLiteral("no folder given");
        return Fd();
    }
    // O_NOFOLLOW with O_DIRECTORY makes a symbolic link in place of the folder fail here; the
    // O_PATH descriptor only anchors the openat calls that follow.
    Fd fd(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        *error = QStringLiteral("%1: %2").arg(folder, errnoText(errno));
    return fd;
}

QByteArray socketPath(int fd, const QByteArray &entry, const QByteArray &plainPath)
{
    // One byte is kept for the terminating NUL, because connectTo zeroes the address and copies
    // only the path's bytes; with Linux's 108-byte sun_path, at most 107 bytes fit.
    const qsizetype room = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;
    // Through /proc/self/fd the connect reaches the node that was already opened and checked,
    // however long the folder's path is.
    if (::access("/proc/self/fd", X_OK) == 0) {
        QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        if (!entry.isEmpty())
            path += '/' + entry;
        return path;
    }
    // An empty result makes connectTo report NoEndpoint with "path is too long".
    return plainPath.size() <= room ? plainPath : QByteArray();
}

}  // namespace detail

using namespace detail;

namespace {

std::mutex g_timeoutsMutex;
Timeouts g_timeouts;

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The result is clamped to 0 .. 2^30 so that it fits poll's int timeout; a past deadline gives
    // 0, which makes poll only check and return.
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

void putU32(char *p, quint32 v)
{
    // Little-endian: 0x01020304 is written as the bytes 04 03 02 01, and getU32 reads them back in
    // the same order.
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xff);
}

quint32 getU32(const char *p)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

Result failure(Status status, const QString &error)
{
    Result r;
    r.status = status;
    r.error = error;
    return r;
}

// Connects a blocking socket to the socket file open as `node`; SO_SNDTIMEO bounds the wait of a
// connect whose listener's queue is full.
Result connectTo(int s, const QByteArray &path, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    if (path.isEmpty())
        return failure(Status::NoEndpoint, QStringLiteral("the endpoint's path is too long"));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    for (;;) {
        // At least 1 ms, because a zero SO_SNDTIMEO would mean waiting without limit; 1500 ms left
        // becomes {1 s, 500000 µs}.
        const int ms = std::max(1, remainingMs(deadline));
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            return Result{Status::Delivered, 0, QString()};
        const int e = errno;
        // Each retry after a signal sets the timeout anew from the time that is still left.
        if (e == EINTR && remainingMs(deadline) > 0)
            continue;
        // A blocking connect cut short by SO_SNDTIMEO, or interrupted after the deadline passed,
        // counts as a timeout rather than a missing endpoint.
        if (e == EAGAIN || e == EINPROGRESS || e == EINTR || e == ETIMEDOUT)
            return failure(Status::TimedOut,
                           QStringLiteral("the endpoint did not accept the connection in time"));
        // ECONNREFUSED is a socket file with no listener behind it.
        if (e == ECONNREFUSED || e == ENOENT)
            return failure(Status::NoEndpoint, QStringLiteral("nobody listens at the endpoint"));
        return failure(Status::NoEndpoint, errnoText(e));
    }
}

// Waits for the socket to become ready; false when the deadline passed.
bool waitFor(int s, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{s, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        // An error other than EINTR returns true, so that the send or recv that follows meets the
        // error and reports it.
        if (errno != EINTR)
            return true;  // let the following call report the error
    }
}

Result transmit(Kind kind, const QString &folder, const Endpoint &to, const QByteArray &data, quint32 sender,
                quint32 tag)
{
    // Bad names, bad handles and oversized data are refused before any file is opened.
    if (!to.isValid())
        return failure(Status::Refused, QStringLiteral("invalid endpoint name"));
    if (quint64(data.size()) > kMaxPayload)
        return failure(Status::Refused, QStringLiteral("the data exceed %1 bytes").arg(kMaxPayload));
    // A copy taken once, so a setTimeouts during this call does not change its limits.
    const Timeouts t = timeouts();

    QString error;
    Fd dir = openFolder(folder, &error);
    if (!dir)
        return failure(Status::NoEndpoint, error);
    const QByteArray name = QFile::encodeName(to.fileName());
    // With O_PATH and O_NOFOLLOW, a symbolic link under the endpoint's name is opened as the link
    // itself, and the S_ISSOCK check below then refuses it.
    Fd node(::openat(dir.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!node)
        return failure(Status::NoEndpoint,
                       errno == ENOENT ? QStringLiteral("nobody listens at the endpoint") : errnoText(errno));
    struct stat st = {};
    if (::fstat(node.get(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return failure(Status::NoEndpoint, QStringLiteral("%1 is not a socket").arg(to.fileName()));

    if (kind == Kind::CopyData) {
        // A listener of this very thread cannot serve a socket while we wait for it: hand it over.
        Message m;
        m.kind = kind;
        m.sender = sender;
        m.tag = tag;
        m.data = data;
        bool noHandler = false;
        // Device and inode identify the socket file, whatever path it was reached by; a direct
        // delivery returns the handler's result as the answer.
        if (deliverInThisThread(NodeKey{st.st_dev, st.st_ino}, m, &noHandler))
            return Result{Status::Delivered, m.result, QString()};
        // Reported without connecting at all, since this thread could not serve the connection
        // while it waits on it.
        if (noHandler)
            return failure(Status::TimedOut,
                           QStringLiteral("the endpoint of this thread has no handler yet"));
    }

    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s)
        return failure(Status::NoEndpoint, errnoText(errno));
    Result r = connectTo(
        s.get(), socketPath(node.get(), QByteArray(), QFile::encodeName(folder) + '/' + name), t.connect);
    if (!r.delivered())
        return r;

    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the listener's credentials, so no byte goes to a socket of another user.
    if (::getsockopt(s.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
        return failure(Status::Refused, QStringLiteral("the endpoint belongs to another user"));

    ::fcntl(s.get(), F_SETFL, ::fcntl(s.get(), F_GETFL) | O_NONBLOCK);
    // One deadline covers both the writing and the answer: with a reply timeout of 5000 ms and a
    // write that takes 4800 ms, 200 ms are left for the answer.
    const auto deadline = Clock::now() + t.reply;
    const QByteArray frame = encodeFrame(kind, sender, tag, data);
    qsizetype done = 0;
    while (done < frame.size()) {
        const ssize_t n =
            ::send(s.get(), frame.constData() + done, size_t(frame.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!waitFor(s.get(), POLLOUT, deadline))
                return failure(Status::TimedOut,
                               QStringLiteral("the endpoint did not take the data in time"));
            continue;
        }
        return failure(Status::Refused, QStringLiteral("the endpoint closed the connection"));
    }
    // A post ends once its frame is written; the socket closes as s goes out of scope.
    if (kind == Kind::Message)
        return Result{Status::Delivered, 0, QString()};

    char answer[4];
    int got = 0;
    while (got < 4) {
        const ssize_t n = ::recv(s.get(), answer + got, size_t(4 - got), 0);
        if (n > 0) {
            got += int(n);
            continue;
        }
        if (n == 0)
            return failure(Status::Refused,
                           QStringLiteral("the endpoint closed the connection without an answer"));
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            if (!waitFor(s.get(), POLLIN, deadline))
                return failure(Status::TimedOut, QStringLiteral("the endpoint did not answer in time"));
            continue;
        }
        return failure(Status::Refused, errnoText(errno));
    }
    // The four bytes are read as a little-endian u32 and then taken as signed: FF FF FF FF gives
    // -1.
    return Result{Status::Delivered, qint32(getU32(answer)), QString()};
}

}  // namespace

Timeouts timeouts()
{
    std::lock_guard lock(g_timeoutsMutex);
    return g_timeouts;
}

void setTimeouts(const Timeouts &value)
{
    std::lock_guard lock(g_timeoutsMutex);
    g_timeouts = value;
}

bool isValidName(QStringView name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength)
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '.' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool isValidHandle(qint64 handle)
{
    // 0, negative handles and anything above 0x7fffffff are invalid.
    return handle >= 1 && handle <= qint64(kMaxHandle);
}

Endpoint Endpoint::windowClass(const QString &name)
{
    Endpoint e;
    e.m_type = Type::Class;
    e.m_name = name;
    return e;
}

Endpoint Endpoint::window(qint64 handle)
{
    Endpoint e;
    e.m_type = Type::Window;
    e.m_name = QString::number(handle);
    // An invalid handle is stored as 0, which isValid rejects, while the name keeps the decimal
    // text: window(0) has the name "0" and an empty fileName.
    e.m_handle = isValidHandle(handle) ? quint32(handle) : 0;
    return e;
}

Endpoint Endpoint::message(const QString &name)
{
    Endpoint e;
    e.m_type = Type::Message;
    e.m_name = name;
    return e;
}

bool Endpoint::isValid() const
{
    return m_type == Type::Window ? m_handle != 0 : isValidName(m_name);
}

QString Endpoint::fileName() const
{
    if (!isValid())
        return QString();
    switch (m_type) {
    case Type::Class:
        // windowClass("Main") gives "class.Main"; window(42) gives "win.42".
        return QStringLiteral("class.") + m_name;
    case Type::Window:
        return QStringLiteral("win.%1").arg(m_handle);
    case Type::Message:
        return QStringLiteral("msg.") + m_name;
    }
    return QString();
}

Result send(const QString &folder, const Endpoint &to, const QByteArray &data, quint32 sender, quint32 tag)
{
    return transmit(Kind::CopyData, folder, to, data, sender, tag);
}

Result post(const QString &folder, const Endpoint &to, const QByteArray &data, quint32 sender)
{
    return transmit(Kind::Message, folder, to, data, sender, 0);
}

QByteArray encodeFrame(Kind kind, quint32 sender, quint32 tag, const QByteArray &data)
{
    // 20 bytes: the 4-byte magic, then kind, sender, tag and count as four u32 values; transmit
    // has already limited the count to kMaxPayload.
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    char *p = frame.data();
    std::memcpy(p, "QZCD", 4);
    putU32(p + 4, quint32(kind));
    putU32(p + 8, sender);
    putU32(p + 12, tag);
    putU32(p + 16, quint32(data.size()));
    frame += data;
    return frame;
}

QString decodeText(const QByteArray &bytes)
{
    // Stateless: a sequence cut off at the end is an error, not something to wait for. A leading
    // byte-order mark is kept: the bytes pass unchanged.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

QString statusText(Status status)
{
    switch (status) {
    case Status::Delivered:
        return QStringLiteral("delivered");
    case Status::NoEndpoint:
        return QStringLiteral("no endpoint");
    case Status::TimedOut:
        return QStringLiteral("timed out");
    case Status::Refused:
        return QStringLiteral("refused");
    }
    return QString();
}

}  // namespace qzl::ipc
