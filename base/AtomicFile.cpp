/*
 * Writes files through QSaveFile, replacing the old file only after every write and the final
 * flush succeeded; a failed write or flush returns a reason and discards the temporary file.
 */
#include "base/AtomicFile.h"

#include <QSaveFile>

namespace qzl {

QString commitSaveFile(QSaveFile &file)
{
    if (file.error() != QFileDevice::NoError || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();  // drops the temporary file
        // A fixed text stands in for an empty error string, since an empty result means success.
        return reason.isEmpty() ? QStringLiteral("write error") : reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

QString writeFileAtomically(const QString &fileName, const QByteArray &data)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    if (f.write(data) != data.size()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        f.commit();
        return reason;
    }
    return commitSaveFile(f);
}

}  // namespace qzl
