#include "foundation/AtomicFile.h"

#include <QSaveFile>

namespace qzl {

QString writeFileAtomically(const QString &fileName, const QByteArray &data)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    // commit() alone can miss an error of the final flush and rename a cut-short file over the old one.
    if (f.write(data) != data.size() || !f.flush()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        return reason;
    }
    if (!f.commit())
        return f.errorString();
    return QString();
}

}  // namespace qzl
