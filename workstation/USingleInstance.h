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
// program's name, as the system gave them: a later start hands them to the running instance, which opens
// the pictures they name.
SingleInstanceResult CheckSingleInstance(const QList<QByteArray> &arguments = {});

// The local file a command-line argument names, as the file system's bytes: a file: URL's path, else the
// argument itself. File names are bytes; one that is no UTF-8 text (Latin-1 from an old archive) keeps
// its bytes here.
QByteArray ArgumentFileBytes(const QByteArray &argument);

// A file name in the file system's bytes as the program's text. The text names that file only when it
// gives the same bytes back: bytes that are no UTF-8 text do not survive the decoding.
struct DecodedFileName
{
    QString name;
    bool decodable = true;
};
DecodedFileName DecodeFileName(const QByteArray &bytes);

// What the operator is told of a file whose name does not survive the decoding.
QString UndecodableNameText(const QString &name);

// The message a later start posts: each argument's file (ArgumentFileBytes) as an absolute path (a
// relative name against this process's folder), in the file system's bytes, each ended by a NUL.
QByteArray InstanceMessageData(const QList<QByteArray> &arguments);

// The paths of a posted message, in order; empty ones dropped.
QList<DecodedFileName> InstanceMessageFiles(const QByteArray &data);

// The first instance's endpoint for the registered message; posts wait in its queue until a handler
// is set. Null when the runtime folder is refused or the name is taken.
std::unique_ptr<qzl::ipc::Listener> ListenForInstanceMessage(QString *error = nullptr);
