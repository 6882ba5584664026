#pragma once
// The single-instance lock: flock(LOCK_EX|LOCK_NB) on "<name>.lock" in a folder the caller passes in
// (the runtime folder). A lock that was acquired is held until the process ends; the kernel releases
// it when the process dies, however it dies. Plain POSIX: usable before any QCoreApplication exists.
#include <QString>

namespace qzl::ipc {

enum class LockStatus
{
    Acquired,
    HeldElsewhere,  // another process holds it, or this process already took it once
    Error,
};

struct LockResult
{
    LockStatus status = LockStatus::Error;
    QString error;  // the reason of an Error
};

// `name` follows the endpoint name rule ([A-Za-z0-9_.-]{1,64}).
LockResult acquireInstanceLock(const QString &folder, const QString &name);

}  // namespace qzl::ipc
