#pragma once
// Writes a whole file under a temporary name and renames it over the old one only when every byte
// reached the disk, so a failed write leaves the previous file as it was.
#include <QByteArray>
#include <QString>

namespace qzl {

// Empty on success, else the reason.
QString writeFileAtomically(const QString &fileName, const QByteArray &data);

}  // namespace qzl
