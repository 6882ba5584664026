// Builds the golden catalogue: a new QZK.dat with every step and seed row, forced writes off, in the
// folder given as the argument. Tests that need a ready catalogue copy it into their own data folder
// (ctest fixture "GoldenCatalogue").
#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"

#include "platform/data/DataStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qzl_golden_catalogue <folder>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(folder);
    QFile::remove(folder + "/QZK.dat");
    QTemporaryDir scratch;
    for (const char *var : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "FIREBIRD_LOCK", "FIREBIRD_TMP"}) {
        const QString dir = scratch.path() + u'/' + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, dir.toLocal8Bit());
    }
    qputenv("QZL_HOME", folder.toLocal8Bit());
    qzl::data::registerDataStrings();
    qzl::catalogue::registerCatalogueStrings();

    int errors = 0;
    qzl::catalogue::TFMainQZK::Options options;
    options.forcedWrites = false;
    options.notifier.showError = [&errors](const QString &m) {
        std::fprintf(stderr, "%s\n", qPrintable(m));
        ++errors;
    };
    options.configureSettings = [](qzl::catalogue::GeneralSettingsCore &s) {
        s.environment().paperNames = [] { return QStringList{QStringLiteral("A4")}; };
    };
    bool ready = false;
    {
        qzl::catalogue::TFMainQZK module(options);
        ready = module.Ready();
    }
    return ready && errors == 0 ? 0 : 1;
}
