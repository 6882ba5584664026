#pragma once
// Locales a machine may lack (tr_TR, az_AZ), made for a test with localedef into a folder of the test's
// own: a process started with LOCPATH naming that folder has them.
#include "tests/support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace qzl::test {

// The folder for LOCPATH that holds `locale` ("tr_TR.UTF-8"), made from the locale source `source`
// ("tr_TR") and the character map `charmap` ("UTF-8"); empty when localedef or its sources are missing.
inline QString makeLocale(const QString &locale, const QString &source, const QString &charmap)
{
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/share/i18n/locales/") + source))
        return QString();
    const QString folder = freshDir(QStringLiteral("locales"));
    QProcess p;
    p.start(localedef, {QStringLiteral("-i"), source, QStringLiteral("-f"), charmap, folder + '/' + locale});
    // localedef ends with 1 after mere warnings: the made locale is what counts.
    if (!p.waitForFinished(120000) || !QFileInfo(folder + '/' + locale + QStringLiteral("/LC_CTYPE")).isFile())
        return QString();
    return folder;
}

} // namespace qzl::test
