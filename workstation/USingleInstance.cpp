/*
 * Carries a later start's file arguments to the running instance. CheckSingleInstance tries the
 * instance lock in the runtime folder: the holder goes on, and any other start packs its arguments
 * with InstanceMessageData and posts them to the endpoint of the same name. The holder opens that
 * endpoint with ListenForInstanceMessage. On the receiving side, InstanceMessageFiles splits the
 * message back into paths, and DecodeFileName marks each name whose bytes do not survive the trip
 * through text.
 */
#include "workstation/USingleInstance.h"

#include "base/Folders.h"
#include "base/ResStr.h"
#include "platform/ipc/InstanceLock.h"
#include "platform/ipc/Ipc.h"
#include "platform/ipc/Listener.h"
#include "workstation/WorkstationStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

QByteArray ArgumentFileBytes(const QByteArray &argument)
{
    if (!argument.startsWith("file:"))
        return argument;
    const QUrl url = QUrl::fromEncoded(argument);
    if (!url.isValid() || !url.isLocalFile())
        return QByteArray();
    // The path as escaped in the URL: its escapes are the name's bytes, whatever their encoding.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

DecodedFileName DecodeFileName(const QByteArray &bytes)
{
    const QString name = QFile::decodeName(bytes);
    // Decodable is true only when encoding the text again gives the same bytes; otherwise the name
    // is lossy and serves only for the message.
    return {name, QFile::encodeName(name) == bytes};
}

QString UndecodableNameText(const QString &name)
{
    ws::registerWorkstationStrings();
    return ws::CannotOpenFileText(name, qzl::resStr(ws::rsFileNameNotText));
}

QByteArray InstanceMessageData(const QList<QByteArray> &arguments)
{
    QByteArray data;
    for (const QByteArray &argument : arguments) {
        QByteArray local = ArgumentFileBytes(argument);
        if (local.isEmpty())
            continue;
        // Resolved here because the running instance has its own working folder: "a.jpg" given in
        // /home/u becomes "/home/u/a.jpg".
        if (!local.startsWith('/'))
            local = QFile::encodeName(QDir::currentPath()) + '/' + local;
        const QByteArray path = local + '\0';
        // One message carries them: what does not fit stays behind.
        if (data.size() + path.size() > qsizetype(qzl::ipc::kMaxPayload))
            break;
        data += path;
    }
    return data;
}

QList<DecodedFileName> InstanceMessageFiles(const QByteArray &data)
{
    QList<DecodedFileName> files;
    // The trailing NUL leaves an empty last part, which is skipped.
    for (const QByteArray &part : data.split('\0'))
        if (!part.isEmpty())
            files << DecodeFileName(part);
    return files;
}

SingleInstanceResult CheckSingleInstance(const QList<QByteArray> &arguments)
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
    // Up to 60 tries 50 ms apart, about three seconds, while no endpoint exists yet; any other
    // status ends the loop at once.
    for (int attempt = 0; attempt < 60; ++attempt) {
        posted = qzl::ipc::post(runtime.path, qzl::ipc::Endpoint::message(name), files);
        // Delivered: First stays false, ExitCode 0 and Reason empty, so the caller exits quietly.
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
    // The same name that CheckSingleInstance posts to, in the same runtime folder, so that later
    // starts reach this listener.
    if (!listener->listen(runtime.path, qzl::ipc::Endpoint::message(QLatin1String(kInstanceName)))) {
        if (error)
            *error = listener->errorString();
        return nullptr;
    }
    return listener;
}
