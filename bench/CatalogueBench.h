#pragma once
// What the catalogue benchmarks share: a scratch folder for the run, fresh data folders, the options a
// benchmark opens a catalogue with, private runtime folders and the process's peak memory.
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace qzl::bench {

// The run's scratch folder, removed when the program ends.
inline QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A fresh data folder for the next catalogue, made the program's QZL_HOME.
inline QString freshHome()
{
    static int n = 0;
    const QString home = scratch().path() + QStringLiteral("/home%1").arg(++n);
    QDir().mkpath(home);
    qputenv("QZL_HOME", home.toLocal8Bit());
    return home;
}

// A catalogue whose errors end the run, with A4 as the only paper.
inline catalogue::TFMainQZK::Options catalogueOptions(bool forcedWrites)
{
    catalogue::TFMainQZK::Options o;
    o.notifier.showError = [](const QString &m) { qFatal("%s", qPrintable(m)); };
    o.configureSettings = [](catalogue::GeneralSettingsCore &s) {
        s.environment().paperNames = [] { return QStringList{"A4"}; };
    };
    o.forcedWrites = forcedWrites;
    return o;
}

// Private runtime, cache and lock folders for this run.
inline void usePrivateRuntimeFolders()
{
    for (const char *var : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "FIREBIRD_LOCK", "FIREBIRD_TMP"}) {
        const QString dir = scratch().path() + u'/' + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, dir.toLocal8Bit());
    }
}

// The process's peak resident memory so far, in KiB.
inline long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

}  // namespace qzl::bench
