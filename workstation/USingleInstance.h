#pragma once
// The single-instance guard: the first process takes the lock "QZL20"; a later one posts the
// registered message "QZL20" to it, with the pictures it was started with, and ends.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace qzl::ipc {
class Listener;
}

struct SingleInstanceResult
{
    bool First = false;  // this process goes on
    int ExitCode = 0;    // otherwise: 0 when the running instance took the message, else 1
    QString Reason;      // why it could not go on (stderr), empty for a quiet exit
};

inline constexpr const char *kInstanceName = "QZL20";

// Needs no application object and no display. `arguments` are the command line's arguments after the
// program's name: a later start hands them to the running instance, which opens the pictures they name.
SingleInstanceResult CheckSingleInstance(const QStringList &arguments = {});

// The message a later start posts: each argument as an absolute path (a file: URL as its local file,
// a relative name against this process's folder), UTF-8, each ended by a NUL.
QByteArray InstanceMessageData(const QStringList &arguments);

// The paths of a posted message, in order; empty ones dropped.
QStringList InstanceMessageFiles(const QByteArray &data);

// The first instance's endpoint for the registered message; posts wait in its queue until a handler
// is set. Null when the runtime folder is refused or the name is taken.
std::unique_ptr<qzl::ipc::Listener> ListenForInstanceMessage(QString *error = nullptr);
