#pragma once
// A catalogue module on a fresh data folder, with a recorded notifier.
#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/UUpdate.h"

#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"
#include "platform/data/Script.h"

#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace qzl::catalogue::test {

struct Recorded
{
    QStringList errors;
    int terminateRequests = 0;
    int busyDepth = 0;
};

inline TFMainQZK::Options recordingOptions(Recorded &r)
{
    TFMainQZK::Options o;
    o.notifier.showError = [&r](const QString &m) { r.errors << m; };
    o.notifier.setBusy = [&r](bool b) { r.busyDepth += b ? 1 : -1; };
    o.notifier.requestTerminate = [&r] { ++r.terminateRequests; };
    o.configureSettings = [](GeneralSettingsCore &s) {
        s.environment().paperNames = [] {
            return QStringList{QStringLiteral("Letter"), QStringLiteral("A4")};
        };
        s.environment().locale = QLocale(QLocale::Italian, QLocale::Italy);
    };
    o.forcedWrites = false;
    return o;
}

// The catalogue of the data folder as a start of the program opens it, with A4 as the only paper; an
// error it shows fails the test.
inline std::unique_ptr<TFMainQZK> openCatalogue()
{
    TFMainQZK::Options o;
    o.notifier.showError = [](const QString &m) { ADD_FAILURE() << m.toStdString(); };
    o.configureSettings = [](GeneralSettingsCore &s) {
        s.environment().paperNames = [] { return QStringList{QStringLiteral("A4")}; };
    };
    o.forcedWrites = false;
    return std::make_unique<TFMainQZK>(o);
}

// Points the data folder at a new empty folder; returns it.
inline QString freshHome()
{
    data::registerDataStrings();
    registerCatalogueStrings();
    const QString home = qzl::test::freshDir(QStringLiteral("home"));
    qputenv("QZL_HOME", home.toLocal8Bit());
    return home;
}

inline QVariant scalar(data::Database &db, const QString &sql)
{
    data::Sql q(db);
    q.setSql(QStringLiteral("select (%1) as V from RDB$DATABASE").arg(sql));
    q.execute();
    return q.value(QStringLiteral("V"));
}

// A value the catalogue's database gives for `sql`.
inline QVariant sv(TFMainQZK &m, const QString &sql)
{
    return scalar(m.IBDatabase, sql);
}

// What Firebird's own validation (gfix -v -full) says of a closed catalogue file: empty when it finds
// nothing wrong.
inline QString validationErrors(const QString &file)
{
    QProcess gfix;
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-v"), QStringLiteral("-full"),
                                        QStringLiteral("-user"), QStringLiteral("SYSDBA"), file});
    if (!gfix.waitForFinished(120000))
        return QStringLiteral("gfix did not finish");
    const QString out = QString::fromLocal8Bit(gfix.readAll()).trimmed();
    if (gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0)
        return QStringLiteral("gfix exit %1: %2").arg(gfix.exitCode()).arg(out);
    return out;
}

// Blocks of the program up to and including `lastLabel`.
inline std::vector<UpdateBlock> blocksUpTo(const QString &lastLabel)
{
    std::vector<UpdateBlock> out;
    for (const UpdateBlock &b : catalogueBlocks()) {
        out.push_back(b);
        if (b.label == lastLabel)
            break;
    }
    return out;
}

}  // namespace qzl::catalogue::test
