#pragma once
// The update installer's work: the install list that the live update wrote beside the unpacked files
// ("FileList": line 1 the archive, then "file name,number,destination folder" per file) is applied to
// the program folder.
#include <QString>
#include <QStringList>

#include <functional>

namespace qzl::installer {

struct InstallResult
{
    bool ok = false;
    QString error;         // why nothing was installed
    QStringList installed; // the files written, in list order
};

// Called before each change an install or its recovery makes to the program folder, with a short
// name of the change; tests end the process there to see that every such point can be recovered.
using ChangeHook = std::function<void(const QString &change)>;

// Copies every listed file from `unpackFolder` into its destination folder. Every line is checked
// before anything is written: the file name is one plain name of a regular file in the unpack folder,
// the number is an integer and the destination lies inside `programFolder` (also after following the
// symbolic links that already exist). An install journal in the program folder names every file the
// install is about to make before it makes it; each new file is written beside its target and the old
// one kept as a second link (or a copy); then each new file replaces its target in one rename. A
// refused or failed update leaves the program folder as it was and no staged or kept file behind; an
// install that was interrupted is finished or taken back by recoverInstall().
InstallResult applyInstallList(const QString &unpackFolder, const QString &programFolder,
                               const ChangeHook &beforeChange = {});

// The install journal of a program folder; it exists only while an install is under way or was
// interrupted.
QString journalFileName(const QString &programFolder);

struct RecoveryResult
{
    bool found = false;     // there was an interrupted install
    bool completed = false; // it was finished: every listed file is the new one
    QString error;          // it could be neither finished nor taken back; the journal stays
    QString unpackFolder;   // the unpacked update the install came from (empty for earlier journals)
};

// Finishes an install that was interrupted once every new file was in place beside its target, and
// takes it back otherwise, so that every listed file is either the new one or the old one; then
// removes what the install left (staged and kept files, folders it made, the journal). Called by the
// installer before an install and by the program at its start, each holding the instance lock.
RecoveryResult recoverInstall(const QString &programFolder, const ChangeHook &beforeChange = {});

// Whether `path` is `folder` or lies below it, by the path's text and by the real location of its
// longest existing part.
bool staysInside(const QString &path, const QString &folder);

// Why a file-list line cannot be installed into `programFolder` from `unpackFolder` (empty when it
// can): the line has the form "file name,number,destination", the name is one plain name of a regular
// file in the unpack folder and the destination lies inside the program folder.
QString checkInstallLine(const QString &line, const QString &unpackFolder, const QString &programFolder);

// Removes an unpacked update once its install was finished or taken back: only a real folder inside the
// temporary folder (never the folder itself, nor anything a journal names elsewhere). True when it is
// gone.
bool removeUnpackFolder(const QString &folder);

// Where the installer leaves the reason of a failed install for the program's next start.
QString reportFileName();
// Adds a line to that file, which is opened only as a plain file of this user (never through a link).
bool appendToReport(const QString &text);

} // namespace qzl::installer
