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
// symbolic links that already exist). Each file is written beside its target and renamed over it once
// all are written, so a refused or failed update leaves the program folder as it was.
InstallResult applyInstallList(const QString &unpackFolder, const QString &programFolder);

// Whether `path` is `folder` or lies below it, by the path's text and by the real location of its
// longest existing part.
bool staysInside(const QString &path, const QString &folder);

} // namespace qzl::installer
