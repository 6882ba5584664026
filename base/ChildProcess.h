#pragma once
// Programs this process starts (the desktop's opener, the mail program, the update installer, tools)
// inherit none of its open files. Libraries open theirs without close-on-exec (the embedded engine
// keeps the catalogue, its lock files and its trace files so), and a program that stays open with
// such a descriptor keeps the catalogue locked for the next start and for the backup tools.
#include <QString>
#include <QStringList>

class QProcess;

namespace qzl {

// Marks every descriptor above standard error close-on-exec. Meant for a child between fork and exec:
// it makes only system calls. The descriptors a QProcess needs until the exec are close-on-exec already.
void closeDescriptorsOnExec();

// Closes every descriptor above standard error (before an exec of our own).
void closeDescriptorsAboveStderr();

// Makes `process` start its programs with no descriptor of ours but standard input, output and error
// (its own channels). Only QProcess::start() honours it; a detached start goes through
// startDetachedClean().
void startWithoutOurDescriptors(QProcess &process);

// Starts `program` with `arguments` in a session of its own, without waiting for it. It inherits no
// descriptor but standard input, output and error. False with `error` when it could not be started;
// `pid` receives the started program's process id.
bool startDetachedClean(const QString &program, const QStringList &arguments, QString *error = nullptr,
                        qint64 *pid = nullptr);

} // namespace qzl
