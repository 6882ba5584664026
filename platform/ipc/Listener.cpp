#include "platform/ipc/Listener.h"

#include "platform/ipc/detail/Posix.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qzl::ipc {

using namespace detail;

namespace {

// Held while a listener checks for a stale socket and replaces it, so that two processes never both
// decide the same file is stale. Its name cannot be one of the instance locks ("<name>.lock").
const char kListenLockName[] = "@listen.lock";

struct LocalEntry
{
    NodeKey key;
    Listener::Impl *impl;
    pid_t pid;  // a forked child inherits the table but not the listeners' event loops
    std::thread::id thread;
};

std::mutex g_localMutex;
std::vector<LocalEntry> g_local;

sockaddr_un socketAddress(const QByteArray &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(),
                size_t(std::min<qsizetype>(path.size(), sizeof addr.sun_path - 1)));
    return addr;
}

// Takes an exclusive flock, giving up after `timeout` rather than blocking for good.
bool lockWithin(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(2000);
    }
}

enum class BindOutcome
{
    Bound,
    Busy,  // a live listener holds the endpoint
    Failed,
};

// Whether a socket file has a live listener: a connection to it is accepted or queued.
bool isLive(int node, const QByteArray &plainPath)
{
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const QByteArray path = socketPath(node, QByteArray(), plainPath);
    if (!s || path.isEmpty())
        return false;
    const sockaddr_un addr = socketAddress(path);
    if (::connect(s.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
        return true;
    return errno == EAGAIN || errno == EINPROGRESS;
}

}  // namespace

class Peer : public QObject
{
public:
    explicit Peer(int fd) : fd(fd) {}
    ~Peer() override { closeFd(); }
    void closeFd()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int fd;
    QByteArray buffer;
    QSocketNotifier *notifier = nullptr;
    QTimer *timer = nullptr;
    quint64 lastActive = 0;  // the listener's activity count when this peer last accepted or sent bytes
};

class Listener::Impl : public QObject
{
public:
    ~Impl() override { close(); }

    BindOutcome bind(const QString &folder, const Endpoint &ep);
    void close();
    void updateAccepting();
    void acceptPending();
    bool dropOldestPeer();
    void backOff();
    void readPeer(Peer *peer);
    void dropPeer(Peer *peer);
    void finishPeer(Peer *peer);
    qint32 dispatch(Message &m);

    Fd dir;
    Fd sock;
    Endpoint endpoint;
    QByteArray fileName;
    NodeKey key;
    QString error;
    Handler handler;
    QSocketNotifier *acceptNotifier = nullptr;
    QTimer *backOffTimer = nullptr;  // runs while accepting waits for a free descriptor
    quint64 activity = 0;
    std::map<Peer *, std::unique_ptr<Peer>> peers;
};

BindOutcome Listener::Impl::bind(const QString &folder, const Endpoint &ep)
{
    close();
    error.clear();
    if (!ep.isValid()) {
        error = QStringLiteral("invalid endpoint name");
        return BindOutcome::Failed;
    }
    dir = openFolder(folder, &error);
    if (!dir)
        return BindOutcome::Failed;
    const QByteArray name = QFile::encodeName(ep.fileName());
    const QByteArray plainPath = QFile::encodeName(folder) + '/' + name;

    Fd lock(
        ::openat(dir.get(), kListenLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!lock || !lockWithin(lock.get(), timeouts().connect)) {
        const int e = errno;
        error = QStringLiteral("%1: %2").arg(
            QString::fromLatin1(kListenLockName),
            e == EWOULDBLOCK ? QStringLiteral("held too long by another listener") : errnoText(e));
        return BindOutcome::Failed;
    }

    // The socket is bound and listening under a private name first and only then renamed to the
    // endpoint's name, so that a sender that finds the endpoint's file can always connect to it.
    const QByteArray bindName = QByteArrayLiteral(".bind.") + name;
    const QByteArray plainBindPath = QFile::encodeName(folder) + '/' + bindName;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Fd node(::openat(dir.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (node) {
            struct stat st = {};
            if (::fstat(node.get(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
                error = QStringLiteral("%1 exists and is not a socket").arg(ep.fileName());
                return BindOutcome::Failed;
            }
            if (isLive(node.get(), plainPath)) {
                error = QStringLiteral("%1 already has a listener").arg(ep.fileName());
                return BindOutcome::Busy;
            }
            // Left behind by a listener that died: the rename below replaces it.
        } else if (errno != ENOENT) {
            error = QStringLiteral("%1: %2").arg(ep.fileName(), errnoText(errno));
            return BindOutcome::Failed;
        }

        Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!s) {
            error = errnoText(errno);
            return BindOutcome::Failed;
        }
        const QByteArray path = socketPath(dir.get(), bindName, plainBindPath);
        if (path.isEmpty() || socketPath(dir.get(), name, plainPath).isEmpty()) {
            error = QStringLiteral("%1: the path is too long").arg(QString::fromLocal8Bit(plainPath));
            return BindOutcome::Failed;
        }
        // A private name left by a listener that died while binding (the listen lock is ours).
        ::unlinkat(dir.get(), bindName.constData(), 0);
        const sockaddr_un addr = socketAddress(path);
        if (::bind(s.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
            error = QStringLiteral("%1: %2").arg(ep.fileName(), errnoText(errno));
            return BindOutcome::Failed;
        }
        // Only this user may connect; peers are checked by their credentials as well.
        ::fchmodat(dir.get(), bindName.constData(), 0600, 0);
        struct stat st = {};
        if (::listen(s.get(), SOMAXCONN) != 0
            || ::fstatat(dir.get(), bindName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errnoText(errno);
            ::unlinkat(dir.get(), bindName.constData(), 0);
            return BindOutcome::Failed;
        }
        // The endpoint's name may have been taken meanwhile by something that is not a stale socket
        // of ours (a listener of another user, a file): only a missing or dead socket is replaced.
        Fd again(::openat(dir.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (again) {
            struct stat now = {};
            if (::fstat(again.get(), &now) != 0 || !S_ISSOCK(now.st_mode) || isLive(again.get(), plainPath)) {
                ::unlinkat(dir.get(), bindName.constData(), 0);
                continue;
            }
        }
        if (::renameat(dir.get(), bindName.constData(), dir.get(), name.constData()) != 0) {
            error = QStringLiteral("%1: %2").arg(ep.fileName(), errnoText(errno));
            ::unlinkat(dir.get(), bindName.constData(), 0);
            return BindOutcome::Failed;
        }
        sock = std::move(s);
        endpoint = ep;
        fileName = name;
        key = NodeKey{st.st_dev, st.st_ino};
        {
            std::lock_guard guard(g_localMutex);
            g_local.push_back(LocalEntry{key, this, ::getpid(), std::this_thread::get_id()});
        }
        acceptNotifier = new QSocketNotifier(sock.get(), QSocketNotifier::Read, this);
        QObject::connect(acceptNotifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
        updateAccepting();
        return BindOutcome::Bound;
    }
    error = QStringLiteral("%1: cannot replace the stale socket").arg(ep.fileName());
    return BindOutcome::Failed;
}

void Listener::Impl::close()
{
    {
        std::lock_guard guard(g_localMutex);
        std::erase_if(g_local, [this](const LocalEntry &e) { return e.impl == this; });
    }
    delete acceptNotifier;
    acceptNotifier = nullptr;
    delete backOffTimer;
    backOffTimer = nullptr;
    for (auto &[raw, peer] : peers) {
        peer->notifier->setEnabled(false);
        peer->closeFd();
        peer.release()->deleteLater();
    }
    peers.clear();
    if (sock) {
        // Remove the socket file only while it is still ours.
        struct stat st = {};
        if (::fstatat(dir.get(), fileName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && NodeKey{st.st_dev, st.st_ino} == key)
            ::unlinkat(dir.get(), fileName.constData(), 0);
        sock.reset();
    }
    dir.reset();
    fileName.clear();
    endpoint = Endpoint();
    key = NodeKey();
}

void Listener::Impl::updateAccepting()
{
    // While backing off the notifier stays off: the queue would wake it at once, again and again.
    if (acceptNotifier)
        acceptNotifier->setEnabled(bool(handler) && !(backOffTimer && backOffTimer->isActive()));
}

// Lets go of the peer that has been quiet longest; false when no peer is held.
bool Listener::Impl::dropOldestPeer()
{
    Peer *oldest = nullptr;
    for (const auto &[raw, peer] : peers)
        if (!oldest || peer->lastActive < oldest->lastActive)
            oldest = raw;
    if (!oldest)
        return false;
    dropPeer(oldest);
    return true;
}

// No descriptor to take a connection with: the connections wait in the queue, and accepting starts
// again after a pause instead of being woken by the same queue without end.
void Listener::Impl::backOff()
{
    if (!backOffTimer) {
        backOffTimer = new QTimer(this);
        backOffTimer->setSingleShot(true);
        QObject::connect(backOffTimer, &QTimer::timeout, this, [this] {
            updateAccepting();
            acceptPending();
        });
    }
    backOffTimer->start(timeouts().backOff);
    updateAccepting();
}

void Listener::Impl::acceptPending()
{
    // A handler may close or destroy this listener, or take its handler away.
    const QPointer<Impl> self(this);
    while (self && handler && sock) {
        const int fd = ::accept4(sock.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int e = errno;
            if (e == EINTR || e == ECONNABORTED)
                continue;
            if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
                // Out of descriptors (or kernel memory): a held peer gives its descriptor to the
                // queue; with none held, wait.
                if (dropOldestPeer())
                    continue;
                backOff();
            }
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            // Another user's peer: closed unread.
            ::close(fd);
            continue;
        }
        // Peers that send nothing must not pile up: at the cap, the one quiet longest makes room.
        while (peers.size() >= size_t(kMaxPeers) && dropOldestPeer()) {
        }
        auto peer = std::make_unique<Peer>(fd);
        Peer *p = peer.get();
        p->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, p);
        QObject::connect(p->notifier, &QSocketNotifier::activated, this, [this, p] { readPeer(p); });
        p->timer = new QTimer(p);
        p->timer->setSingleShot(true);
        QObject::connect(p->timer, &QTimer::timeout, this, [this, p] { dropPeer(p); });
        p->timer->start(timeouts().idle);
        p->lastActive = ++activity;
        peers.emplace(p, std::move(peer));
        // Data may already wait in the queue.
        readPeer(p);
    }
}

void Listener::Impl::dropPeer(Peer *peer)
{
    auto it = peers.find(peer);
    if (it == peers.end())
        return;
    std::unique_ptr<Peer> owned = std::move(it->second);
    peers.erase(it);
    owned->notifier->setEnabled(false);
    owned->timer->stop();
    owned->closeFd();
    owned.release()->deleteLater();  // it may be the sender of the signal being handled
}

void Listener::Impl::readPeer(Peer *peer)
{
    if (!peers.count(peer))
        return;
    for (;;) {
        qsizetype need = kHeaderSize - peer->buffer.size();
        if (need <= 0)
            need = kHeaderSize + qsizetype(qFromLittleEndian<quint32>(peer->buffer.constData() + 16))
                   - peer->buffer.size();
        if (need <= 0)
            break;
        const qsizetype old = peer->buffer.size();
        peer->buffer.resize(old + need);
        const ssize_t n = ::recv(peer->fd, peer->buffer.data() + old, size_t(need), 0);
        const int e = errno;
        peer->buffer.resize(old + std::max<ssize_t>(n, 0));
        if (n == 0 || (n < 0 && e != EAGAIN && e != EINTR)) {
            dropPeer(peer);
            return;
        }
        if (n < 0) {
            if (e == EAGAIN)
                return;
            continue;
        }
        peer->lastActive = ++activity;
        if (old < kHeaderSize && peer->buffer.size() == kHeaderSize) {
            const char *h = peer->buffer.constData();
            const quint32 kind = qFromLittleEndian<quint32>(h + 4);
            const quint32 count = qFromLittleEndian<quint32>(h + 16);
            if (std::memcmp(h, "QZCD", 4) != 0
                || (kind != quint32(Kind::Message) && kind != quint32(Kind::CopyData))
                || count > kMaxPayload) {
                dropPeer(peer);
                return;
            }
        }
    }
    finishPeer(peer);
}

void Listener::Impl::finishPeer(Peer *peer)
{
    auto it = peers.find(peer);
    std::unique_ptr<Peer> owned = std::move(it->second);
    peers.erase(it);
    owned->notifier->setEnabled(false);
    owned->timer->stop();

    const char *h = owned->buffer.constData();
    Message m;
    m.kind = Kind(qFromLittleEndian<quint32>(h + 4));
    m.sender = qFromLittleEndian<quint32>(h + 8);
    m.tag = qFromLittleEndian<quint32>(h + 12);
    m.data = owned->buffer.mid(kHeaderSize);
    const int fd = owned->fd;
    owned->fd = -1;
    owned.release()->deleteLater();

    // The handler may close or destroy this listener; nothing below touches it.
    const Kind kind = m.kind;
    const qint32 result = dispatch(m);
    if (kind == Kind::CopyData) {
        char answer[4];
        qToLittleEndian<qint32>(result, answer);
        ::send(fd, answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(fd);
}

qint32 Listener::Impl::dispatch(Message &m)
{
    Handler h = handler;  // the handler may replace itself
    if (!h)
        return 0;
    try {
        h(m);
    } catch (...) {
        return 0;
    }
    return m.result;
}

bool detail::deliverInThisThread(const NodeKey &key, Message &message, bool *noHandler)
{
    Listener::Impl *impl = nullptr;
    {
        std::lock_guard guard(g_localMutex);
        for (const LocalEntry &e : g_local)
            if (e.key == key && e.pid == ::getpid() && e.thread == std::this_thread::get_id())
                impl = e.impl;
    }
    // A listener of this thread cannot go away while this thread is here.
    if (!impl)
        return false;
    if (!impl->handler) {
        *noHandler = true;
        return false;
    }
    message.result = impl->dispatch(message);
    return true;
}

Listener::Listener() : d(std::make_unique<Impl>()) {}

Listener::~Listener() = default;

bool Listener::listen(const QString &folder, const Endpoint &endpoint)
{
    return d->bind(folder, endpoint) == BindOutcome::Bound;
}

bool Listener::listenWindow(const QString &folder, quint32 preferred)
{
    quint32 n = isValidHandle(preferred) ? preferred : quint32(::getpid());
    // Try a generous run of numbers; each busy one belongs to a live window of some process.
    for (int i = 0; i < 4096; ++i) {
        switch (d->bind(folder, Endpoint::window(n))) {
        case BindOutcome::Bound:
            return true;
        case BindOutcome::Failed:
            return false;
        case BindOutcome::Busy:
            n = n % kMaxHandle + 1;
            break;
        }
    }
    d->error = QStringLiteral("no free window handle");
    return false;
}

void Listener::close()
{
    d->close();
}

bool Listener::isListening() const
{
    return bool(d->sock);
}

Endpoint Listener::endpoint() const
{
    return d->endpoint;
}

quint32 Listener::handle() const
{
    return d->endpoint.type() == Endpoint::Type::Window ? d->endpoint.handle() : 0;
}

QString Listener::errorString() const
{
    return d->error;
}

void Listener::setHandler(Handler handler)
{
    d->handler = std::move(handler);
    // Connections that queued while there was no handler are taken once it is set.
    d->updateAccepting();
}

}  // namespace qzl::ipc
