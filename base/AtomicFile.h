#pragma once
// Writes a whole file under a temporary name and renames it over the old one only when every byte
// reached the disk, so a failed write leaves the previous file as it was.
#include <QByteArray>
#include <QString>

class QSaveFile;

namespace qzl {

// Empty on success, else the reason.
QString writeFileAtomically(const QString &fileName, const QByteArray &data);

// For a file written in pieces through a QSaveFile: flushes, checks, and renames it into place. Empty on
// success; else the reason, and the temporary file is gone and the old file untouched. Use this instead
// of QSaveFile::commit(), which can miss an error of the final flush and rename a cut-short file over
// the old one.
QString commitSaveFile(QSaveFile &file);

}  // namespace qzl
