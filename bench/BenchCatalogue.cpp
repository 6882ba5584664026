// Creating a new catalogue (every upgrade step and seed row), and bulk inserts of models through an
// editable dataset beside a bare prepared insert.
#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"

#include "platform/data/DataSet.h"
#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace qzl;
using namespace qzl::catalogue;

namespace {

constexpr int kModels = 10000;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A fresh data folder for each catalogue.
void freshHome()
{
    static int n = 0;
    const QString home = scratch().path() + QStringLiteral("/home%1").arg(++n);
    QDir().mkpath(home);
    qputenv("QZL_HOME", home.toLocal8Bit());
}

TFMainQZK::Options options(bool forcedWrites)
{
    TFMainQZK::Options o;
    o.notifier.showError = [](const QString &m) { qFatal("%s", qPrintable(m)); };
    o.configureSettings = [](GeneralSettingsCore &s) {
        s.environment().paperNames = [] { return QStringList{"A4"}; };
    };
    o.forcedWrites = forcedWrites;
    return o;
}

void BM_CreateCatalogue(benchmark::State &state)
{
    for (auto _ : state) {
        freshHome();
        TFMainQZK m(options(state.range(0) != 0));
        benchmark::DoNotOptimize(m.Ready());
    }
    state.SetLabel(state.range(0) ? "forced writes on" : "forced writes off");
}
BENCHMARK(BM_CreateCatalogue)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

void BM_InsertModelsThroughDataSet(benchmark::State &state)
{
    freshHome();
    TFMainQZK m(options(false));
    for (auto _ : state) {
        data::DataSet models(m.IBDatabase);
        models.setSelectSql("select ID, MODEL, BARCODE from MODELS where 1 = 0");
        models.setInsertSql(
            "insert into MODELS (ID, MODEL, BARCODE) values (:ID, :MODEL, :BARCODE) returning ID");
        models.open();
        models.disableControls();
        for (int i = 0; i < kModels; ++i) {
            models.append();
            models.setField("ID", 0);
            models.setField("MODEL", QStringLiteral("D%1-%2").arg(state.iterations()).arg(i));
            models.setField("BARCODE", QStringLiteral("800%1").arg(i));
            models.post();
        }
        models.enableControls();
        m.Commit(true);
    }
    state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_InsertModelsThroughDataSet)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InsertModelsPrepared(benchmark::State &state)
{
    freshHome();
    TFMainQZK m(options(false));
    for (auto _ : state) {
        data::Sql insert(m.IBDatabase);
        insert.setSql("insert into MODELS (ID, MODEL, BARCODE) values (0, :MODEL, :BARCODE)");
        for (int i = 0; i < kModels; ++i) {
            insert.setParam("MODEL", QStringLiteral("P%1-%2").arg(state.iterations()).arg(i));
            insert.setParam("BARCODE", QStringLiteral("800%1").arg(i));
            insert.execute();
        }
        m.Commit(true);
    }
    state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_InsertModelsPrepared)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Private runtime, cache and lock folders for this run.
    for (const char *var : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "FIREBIRD_LOCK", "FIREBIRD_TMP"}) {
        const QString dir = scratch().path() + u'/' + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, dir.toLocal8Bit());
    }
    data::registerDataStrings();
    registerCatalogueStrings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
