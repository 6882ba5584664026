// Creating a new catalogue (every upgrade step and seed row), and bulk inserts of models through an
// editable dataset beside a bare prepared insert.
#include "catalogue/CatalogueStrings.h"
#include "catalogue/DataIOCore.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"

#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"
#include "foundation/nbMemTable.h"

#include "bench/CatalogueBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace qzl;
using namespace qzl::catalogue;
using qzl::bench::catalogueOptions;
using qzl::bench::freshHome;
using qzl::bench::scratch;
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
// beside its anchor: the same rows through three bare prepared inserts each. Each returns the seconds
// of the measured part (the import and its commit; the inserts and their commit).
double csvImportSeconds(int n)
{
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
    QElapsedTimer clock;
    clock.start();
    io.ImportModels();
    m.Commit(true);
    return clock.nsecsElapsed() / 1e9;
}

double bareInsertSeconds(int n)
{
    freshHome();
    TFMainQZK m(options(false));
    QElapsedTimer clock;
    clock.start();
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
    return clock.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `pairs` interleaved pairs of a figure and its anchor (the order swapped every other pair) and
// reports both medians and the median of the ratios; the iteration time is the figure's median.
template <typename Figure, typename Anchor>
void interleaved(benchmark::State &state, int pairs, Figure figure, Anchor anchor)
{
    for (auto _ : state) {
        std::vector<double> f, a, ratio;
        for (int i = 0; i < pairs; ++i) {
            double x, y;
            if (i % 2) {
                y = anchor();
                x = figure();
            } else {
                x = figure();
                y = anchor();
            }
            f.push_back(x);
            a.push_back(y);
            ratio.push_back(x / y);
        }
        state.SetIterationTime(median(f));
        state.counters["figure_s"] = median(f);
        state.counters["anchor_s"] = median(a);
        state.counters["ratio"] = median(ratio);
        state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    }
}

void BM_CsvImportModels(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.SetIterationTime(csvImportSeconds(n));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CsvImportModels)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportRowsPrepared(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
        state.SetIterationTime(bareInsertSeconds(n));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportRowsPrepared)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The CSV import against its anchor (ratio goal: at most 3), five interleaved pairs.
void BM_CsvImportVsBareInsert(benchmark::State &state)
{
    const int n = int(state.range(0));
    interleaved(state, 5, [n] { return csvImportSeconds(n); }, [n] { return bareInsertSeconds(n); });
    state.SetLabel("figure: CSV import; anchor: bare prepared inserts");
}
BENCHMARK(BM_CsvImportVsBareInsert)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

double createSeconds(bool forcedWrites)
{
    freshHome();
    QElapsedTimer clock;
    clock.start();
    TFMainQZK m(options(forcedWrites));
    benchmark::DoNotOptimize(m.Ready());
    return clock.nsecsElapsed() / 1e9;
}

// A new catalogue with forced writes against the same with forced writes off (ratio goal: at most
// 1.3), five interleaved pairs after one creation that starts the engine (its first attachment loads
// the engine and its libraries once for the process).
void BM_CreateCatalogueVsForcedWritesOff(benchmark::State &state)
{
    createSeconds(false);
    interleaved(state, 5, [] { return createSeconds(true); }, [] { return createSeconds(false); });
    state.SetLabel("figure: forced writes on; anchor: off");
}
BENCHMARK(BM_CreateCatalogueVsForcedWritesOff)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The attachment of a file in a new process, the engine's first of the run (its libraries loaded, its
// character sets and ICU found), against a second attachment of the same file in that process (ratio
// goal: at most 3). Five processes; the medians and the median of the ratios.
void BM_FirstAttachOfARun(benchmark::State &state)
{
    const QString file = scratch().path() + QStringLiteral("/attach.fdb");
    if (!QFile::exists(file)) {
        data::Database db;
        db.setFileName(file);
        db.create(4096, false);
    }
    for (auto _ : state) {
        std::vector<double> first, again, ratio;
        for (int i = 0; i < 5; ++i) {
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--attach-twice"), file});
            if (!p.waitForFinished(120000) || p.exitCode() != 0) {
                state.SkipWithError("the attaching process failed");
                return;
            }
            const QList<QByteArray> ms = p.readAllStandardOutput().trimmed().split(' ');
            if (ms.size() != 2) {
                state.SkipWithError("the attaching process gave no times");
                return;
            }
            first.push_back(ms[0].toDouble());
            again.push_back(ms[1].toDouble());
            ratio.push_back(first.back() / again.back());
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        state.SetIterationTime(median(first) / 1000);
        state.counters["first_ms"] = median(first);
        state.counters["again_ms"] = median(again);
        state.counters["ratio"] = median(ratio);
    }
}
BENCHMARK(BM_FirstAttachOfARun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The child's side: attaches `file` twice and writes both times in milliseconds.
int AttachTwice(const QString &file)
{
    double ms[2];
    for (double &m : ms) {
        QElapsedTimer clock;
        clock.start();
        data::Database db;
        db.setFileName(file);
        db.connect();
        db.close();
        m = clock.nsecsElapsed() / 1e6;
    }
    std::printf("%.3f %.3f\n", ms[0], ms[1]);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--attach-twice") == 0)
        return AttachTwice(QString::fromLocal8Bit(argv[2]));
    usePrivateRuntimeFolders();
    data::registerDataStrings();
    registerCatalogueStrings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
