#pragma once
// Helpers shared by the sending and the receiving side (not part of the layer's surface).
#include "platform/ipc/Ipc.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace qzl::ipc {
struct Message;
}

namespace qzl::ipc::detail {

// An owned descriptor.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&o) noexcept : m_fd(o.release()) {}
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            reset();
            m_fd = o.release();
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The text of errno.
QString errnoText(int error);

// Opens `folder` for *at() calls without following a symbolic link in its last component.
Fd openFolder(const QString &folder, QString *error);

// The address of a socket file: through /proc/self/fd and the descriptor `fd` (the socket file itself,
// or with `entry` the folder holding it), so that the kernel resolves no symbolic link and no path length
// limit applies. A process that cannot use its /proc/self/fd (one that changed its user id) gets
// `plainPath` instead. Empty when neither works.
QByteArray socketPath(int fd, const QByteArray &entry, const QByteArray &plainPath);

// Identity of a socket file.
struct NodeKey
{
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const NodeKey &) const = default;
};

// Delivers `message` to a listener of this process that holds `key` and lives on the calling thread.
// Returns false when there is none; sets *noHandler when there is one but it has no handler yet.
bool deliverInThisThread(const NodeKey &key, Message &message, bool *noHandler);

}  // namespace qzl::ipc::detail
