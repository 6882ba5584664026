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
    // The catalogue is made in a folder of its own and renamed into place when complete: a test of
    // another ctest run in the same build folder may be copying the one that is there.
    QTemporaryDir making(folder + QStringLiteral("/.making-XXXXXX"));
    QTemporaryDir scratch;
    if (!making.isValid() || !scratch.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder in %s\n", qPrintable(folder));
        return 1;
    }
    for (const char *var : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "FIREBIRD_LOCK", "FIREBIRD_TMP"}) {
        const QString dir = scratch.path() + u'/' + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, dir.toLocal8Bit());
    }
    qputenv("QZL_HOME", making.path().toLocal8Bit());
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
    if (!ready || errors != 0)
        return 1;
    const QByteArray made = QFile::encodeName(making.path() + QStringLiteral("/QZK.dat"));
    const QByteArray target = QFile::encodeName(folder + QStringLiteral("/QZK.dat"));
    if (std::rename(made.constData(), target.constData()) != 0) {
        std::perror(target.constData());
        return 1;
    }
    return 0;
}
