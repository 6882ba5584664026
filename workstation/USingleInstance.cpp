#include "workstation/USingleInstance.h"

#include "base/Folders.h"
#include "platform/ipc/InstanceLock.h"
#include "platform/ipc/Ipc.h"
#include "platform/ipc/Listener.h"

#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

QByteArray InstanceMessageData(const QStringList &arguments)
{
    QByteArray data;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QString local = argument.startsWith(QLatin1String("file:")) ? QUrl(argument).toLocalFile() : argument;
        if (local.isEmpty())
            continue;
        const QByteArray path = QFileInfo(local).absoluteFilePath().toUtf8() + '\0';
        // One message carries them: what does not fit stays behind.
        if (data.size() + path.size() > qsizetype(qzl::ipc::kMaxPayload))
            break;
        data += path;
    }
    return data;
}

QStringList InstanceMessageFiles(const QByteArray &data)
{
    QStringList files;
    for (const QByteArray &part : data.split('\0'))
        if (!part.isEmpty())
            files << QString::fromUtf8(part);
    return files;
}

SingleInstanceResult CheckSingleInstance(const QStringList &arguments)
{
    SingleInstanceResult r;
    const qzl::RuntimeDir runtime = qzl::runtimeDir();
    if (!runtime.ok()) {
        r.ExitCode = 1;
        r.Reason = runtime.error;
        return r;
    }
    const QString name = QLatin1String(kInstanceName);
    const qzl::ipc::LockResult lock = qzl::ipc::acquireInstanceLock(runtime.path, name);
    if (lock.status == qzl::ipc::LockStatus::Acquired) {
        r.First = true;
        return r;
    }
    if (lock.status == qzl::ipc::LockStatus::Error) {
        r.ExitCode = 1;
        r.Reason = lock.error;
        return r;
    }
    // The running instance listens a moment after it took the lock: a start that follows closely
    // waits for it a little.
    const QByteArray files = InstanceMessageData(arguments);
    qzl::ipc::Result posted;
    for (int attempt = 0; attempt < 60; ++attempt) {
        posted = qzl::ipc::post(runtime.path, qzl::ipc::Endpoint::message(name), files);
        if (posted.delivered())
            return r;
        if (posted.status != qzl::ipc::Status::NoEndpoint)
            break;
        ::usleep(50000);
    }
    r.ExitCode = 1;
    r.Reason = QStringLiteral("the running instance did not take the message: ") +
               qzl::ipc::statusText(posted.status) +
               (posted.error.isEmpty() ? QString() : QStringLiteral(" (") + posted.error + QLatin1Char(')'));
    return r;
}

std::unique_ptr<qzl::ipc::Listener> ListenForInstanceMessage(QString *error)
{
    const qzl::RuntimeDir runtime = qzl::runtimeDir();
    if (!runtime.ok()) {
        if (error)
            *error = runtime.error;
        return nullptr;
    }
    auto listener = std::make_unique<qzl::ipc::Listener>();
    if (!listener->listen(runtime.path, qzl::ipc::Endpoint::message(QLatin1String(kInstanceName)))) {
        if (error)
            *error = listener->errorString();
        return nullptr;
    }
    return listener;
}
