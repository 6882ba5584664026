#pragma once
// The program's folders. One function answers each question; nothing else builds such paths.
//
//  program folder   the folder of the executable (read-only resources, run-time libraries)
//  data folder      $QZL_HOME, else the program folder when writable, else $XDG_DATA_HOME/qzl
//                   ($XDG_DATA_HOME defaults to ~/.local/share, HOME to the user database's home
//                   folder); refused unless it is this user's alone
//  temporary folder $XDG_CACHE_HOME/qzl/tmp/, a real directory of ours, mode 0700; the only folder
//                   that is ever purged
//  runtime folder   $XDG_RUNTIME_DIR/qzl/ (or /tmp/qzl-<uid>/, else $XDG_CACHE_HOME/qzl/run/ when
//                   another user made that first), a real directory of ours, mode 0700
#include <QString>

namespace qzl {

// Absolute path of the executable's folder, from /proc/self/exe (usable before any QCoreApplication).
QString programDir();
// Absolute path of the running executable.
QString programFile();
// `name` in the program folder.
QString programPath(const QString &name);

// The data folder's path, created when missing (unchecked: the program's start refuses it through
// dataFolder()).
QString dataDir();

struct DataFolder
{
    QString path;  // empty when refused
    QString error; // the reason it was refused, naming the folder
    bool ok() const { return !path.isEmpty(); }
};
// The data folder, created when missing (itself writable by its user only). Refused with a reason when
// no folder can be named (no HOME and no home folder) or when it is not this user's alone: owned by
// another user, writable by others or by a group with other members, or below a folder that another
// user could change (checkFoldersAbove).
DataFolder dataFolder();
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

enum class StickyFolders {
    Trusted, // a sticky folder that others may write to (/tmp) protects what its users made in it
    Refused, // it does not: once the folder is cleaned, anyone may make such a name again
};
// Why another user could replace `folder` or anything in it by changing a folder on its real path
// (empty when nobody can): each folder from `folder` up is owned by this user or root and not writable
// by others, unless it is sticky and `sticky` trusts that.
QString checkFoldersAbove(const QString &folder, StickyFolders sticky = StickyFolders::Trusted);

}  // namespace qzl
