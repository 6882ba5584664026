#pragma once
// The program's folders. One function answers each question; nothing else builds such paths.
//
//  program folder   the folder of the executable (read-only resources, run-time libraries)
//  data folder      $QZL_HOME, else the program folder when writable, else $XDG_DATA_HOME/qzl
//  temporary folder $XDG_CACHE_HOME/qzl/tmp/, a real directory of ours, mode 0700; the only folder
//                   that is ever purged
//  runtime folder   $XDG_RUNTIME_DIR/qzl/ (or /tmp/qzl-<uid>/), a real directory of ours, mode 0700
#include <QString>

namespace qzl {

// Absolute path of the executable's folder, from /proc/self/exe (usable before any QCoreApplication).
QString programDir();
// Absolute path of the running executable.
QString programFile();
// `name` in the program folder.
QString programPath(const QString &name);

// The data folder, created when missing.
QString dataDir();
// `name` in the data folder.
QString dataPath(const QString &name);

// A read-only resource: the data folder's copy when it exists, else the program folder's path.
QString resourcePath(const QString &name);

struct TempFolder
{
    QString path;   // with a trailing "/"; empty when refused
    QString error;  // the reason it was refused, naming the folder
    bool ok() const { return !path.isEmpty(); }
};
// The private temporary folder, created with mode 0700 when missing. Refused with a reason unless it is
// a real directory (not a symlink) owned by this user with mode 0700, and every folder above it is
// owned by this user or root and, unless sticky, not writable by others (who could swap it).
TempFolder tempFolder();
// tempFolder()'s path; throws std::runtime_error with the reason when the folder is refused.
QString tempDir();

struct RuntimeDir
{
    QString path;   // without trailing "/"; empty when refused
    QString error;  // the reason it was refused
    bool ok() const { return !path.isEmpty(); }
};
// The per-user runtime folder (locks, sockets). Refused with a reason unless it is a real
// directory (not a symlink) owned by this user with mode 0700.
RuntimeDir runtimeDir();

// Checks an existing folder the way runtimeDir() does; empty when it is acceptable.
QString checkPrivateDir(const QString &path);

}  // namespace qzl
