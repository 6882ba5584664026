#include "platform/ipc/InstanceLock.h"

#include "platform/ipc/Ipc.h"
#include "platform/ipc/detail/Posix.h"

#include <QFile>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzl::ipc {

using namespace detail;

namespace {
// Descriptors of the locks taken; never closed, so each lock lasts as long as the process.
std::mutex g_heldMutex;
std::vector<int> g_held;
}  // namespace

LockResult acquireInstanceLock(const QString &folder, const QString &name)
{
    LockResult r;
    if (!isValidName(name)) {
        r.error = QStringLiteral("invalid lock name \"%1\"").arg(name);
        return r;
    }
    Fd dir = openFolder(folder, &r.error);
    if (!dir)
        return r;
    const QString fileName = name + QStringLiteral(".lock");
    // O_NONBLOCK: a FIFO put in its place must not stall the open.
    Fd fd(::openat(dir.get(), QFile::encodeName(fileName).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
    if (!fd) {
        r.error = QStringLiteral("%1: %2").arg(fileName, errnoText(errno));
        return r;
    }
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = QStringLiteral("%1 is not a regular file").arg(fileName);
        return r;
    }
    // A second open file description conflicts with the first even within this process, so a second
    // attempt here reports the lock as held elsewhere too.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            r.status = LockStatus::HeldElsewhere;
            return r;
        }
        r.error = QStringLiteral("%1: %2").arg(fileName, errnoText(errno));
        return r;
    }
    std::lock_guard guard(g_heldMutex);
    g_held.push_back(fd.release());
    r.status = LockStatus::Acquired;
    return r;
}

}  // namespace qzl::ipc
