#pragma once
// The update installer's work: the install list that the live update wrote beside the unpacked files
// ("FileList": line 1 the archive, then "file name,number,destination folder" per file) is applied to
// the program folder.
#include <QString>
#include <QStringList>

namespace qzl::installer {

struct InstallResult
{
    bool ok = false;
    QString error;         // why nothing was installed
    QStringList installed; // the files written, in list order
};

// Copies every listed file from `unpackFolder` into its destination folder. Every line is checked
// before anything is written: the file name is one plain name of a regular file in the unpack folder,
// the number is an integer and the destination lies inside `programFolder` (also after following the
// symbolic links that already exist). Each file is written beside its target; once all are written
// they are renamed into place, the old files kept aside until every new one is in place. A refused or
// failed update leaves the program folder as it was (a failed rename puts back what was replaced) and
// no staged or kept file behind.
InstallResult applyInstallList(const QString &unpackFolder, const QString &programFolder);

// Whether `path` is `folder` or lies below it, by the path's text and by the real location of its
// longest existing part.
bool staysInside(const QString &path, const QString &folder);

// Why a file-list line cannot be installed into `programFolder` from `unpackFolder` (empty when it
// can): the line has the form "file name,number,destination", the name is one plain name of a regular
// file in the unpack folder and the destination lies inside the program folder.
QString checkInstallLine(const QString &line, const QString &unpackFolder, const QString &programFolder);

// Where the installer leaves the reason of a failed install for the program's next start.
QString reportFileName();

// Starts `program` with `arguments` in a session of its own, without waiting for it. It inherits no
// descriptor but standard input, output and error. False with `error` when it could not be started.
bool startDetachedClean(const QString &program, const QStringList &arguments, QString *error = nullptr);

// Closes every descriptor above standard error (before an exec).
void closeDescriptorsAboveStderr();

} // namespace qzl::installer
