// Creating a new catalogue (every upgrade step and seed row), and bulk inserts of models through an
// editable dataset beside a bare prepared insert.
#include "catalogue/CatalogueStrings.h"
#include "catalogue/DataIOCore.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"

#include "platform/data/DataSet.h"
#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"
#include "foundation/nbMemTable.h"

#include "bench/CatalogueBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace qzl;
using namespace qzl::catalogue;
using qzl::bench::catalogueOptions;
using qzl::bench::freshHome;
using qzl::bench::usePrivateRuntimeFolders;

namespace {

constexpr int kModels = 10000;

TFMainQZK::Options options(bool forcedWrites)
{
    return catalogueOptions(forcedWrites);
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

// The CSV import of N models (each with a description and a detail row, in one family and mask),
// beside its anchor: the same rows through three bare prepared inserts each.
void BM_CsvImportModels(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        freshHome();
        TFMainQZK m(options(false));
        DataIOCore io(m, DataIOCore::Environment());
        TnbmtMemTable &t = io.nbmtMemTableIO;
        t.IgnoreRequired = true;
        for (int i = 0; i < n; ++i) {
            t.Append();
            t.FieldByName("MODEL")->SetAsString(QStringLiteral("C%1").arg(i));
            t.FieldByName("BARCODE")->SetAsString(QStringLiteral("800%1").arg(i));
            t.FieldByName("LCID")->SetAsString(QStringLiteral("1033"));
            t.FieldByName("DESCRIPTION")->SetAsString(QStringLiteral("Model %1").arg(i));
            t.FieldByName("DESCRIPTION_SPEC")->SetAsString(QStringLiteral("Weight"));
            t.FieldByName("SPEC_01")->SetAsString(QString::number(i % 97));
            t.FieldByName("DESCRIPTION_MASK")->SetAsString(QStringLiteral("Small"));
            t.FieldByName("MM_WIDTH")->SetAsString(QStringLiteral("30"));
            t.FieldByName("MM_HEIGHT")->SetAsString(QStringLiteral("20"));
            t.FieldByName("DESCRIPTION_FAMILY")->SetAsString(QStringLiteral("Rings"));
            t.FieldByName("DESCRIPTION_GROUP")->SetAsString(QStringLiteral("Gold"));
            t.Post();
        }
        state.ResumeTiming();
        io.ImportModels();
        m.Commit(true);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CsvImportModels)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportRowsPrepared(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        freshHome();
        TFMainQZK m(options(false));
        state.ResumeTiming();
        data::Sql model(m.IBDatabase), description(m.IBDatabase), spec(m.IBDatabase);
        model.setSql("insert into MODELS (ID, MODEL, BARCODE) values (0, :MODEL, :BARCODE) returning ID");
        description.setSql("insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) "
                           "values (0, :ID_MODEL, 1033, :DESCRIPTION)");
        spec.setSql("insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01) values (0, :ID_MODEL, "
                    "(select min(ID) from SPECS), :SPEC_01)");
        for (int i = 0; i < n; ++i) {
            model.setParam("MODEL", QStringLiteral("C%1").arg(i));
            model.setParam("BARCODE", QStringLiteral("800%1").arg(i));
            model.execute();
            const QVariant id = model.value("ID");
            description.setParam("ID_MODEL", id);
            description.setParam("DESCRIPTION", QStringLiteral("Model %1").arg(i));
            description.execute();
            spec.setParam("ID_MODEL", id);
            spec.setParam("SPEC_01", QString::number(i % 97));
            spec.execute();
        }
        m.Commit(true);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportRowsPrepared)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    usePrivateRuntimeFolders();
    data::registerDataStrings();
    registerCatalogueStrings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
