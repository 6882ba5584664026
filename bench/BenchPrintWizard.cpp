// The print wizard on a catalogue of 10,000 models: opening the selection (the query with its
// calculated columns and the rebuilt assigned table) and assigning every row; then the autosizeable
// build of 1,000 assigned models at print time, with the process's peak memory so far.
#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/printing/PrintWizardCore.h"
#include "catalogue/printing/UPrintEngine.h"

#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"
#include "platform/report/Papers.h"
#include "platform/report/PreparedReport.h"

#include "bench/CatalogueBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace qzl;
using namespace qzl::catalogue;
using qzl::bench::catalogueOptions;
using qzl::bench::peakKiB;
using qzl::bench::scratch;

namespace {

// Models get IDs 100001 to 110000 and names M00001 to M10000, five digits zero-padded, so the
// string range M00001 to M01000 used below covers exactly kAutosizeModels rows.
constexpr int kModels = 10000;
constexpr int kAutosizeModels = 1000;
// The same code is written into every description row, given to the wizard as the system language
// and selected as its language.
constexpr int kLcid = 1033;
constexpr int kAutosizeSetting = 13; // the seeded autosizeable setting

void exec(data::Database &db, const QString &sql, const std::map<QString, QVariant> &params = {})
{
    data::Sql q(db);
    q.setSql(sql);
    for (const auto &[k, v] : params)
        q.setParam(k, v);
    q.execute();
}

// A fresh catalogue with 10,000 models over the seeded masks, each with a description, a barcode and
// one of four small pictures.
TFMainQZK &catalogue()
{
    // Built once per process and shared by both benchmarks, so setup never falls inside a timed
    // loop; the strings are registered and QZL_HOME is set before the module is constructed.
    static std::unique_ptr<TFMainQZK> main = [] {
        data::registerDataStrings();
        registerCatalogueStrings();
        registerCataloguePrintingStrings();
        registerPrintWizardStrings();
        const QString home = scratch().path() + QStringLiteral("/home");
        QDir().mkpath(home);
        qputenv("QZL_HOME", home.toLocal8Bit());
        TFMainQZK::Options o = catalogueOptions(false);
        auto m = std::make_unique<TFMainQZK>(o);
        // The pictures lie in the catalogue's image folder, where FILE_PATH_IMAGE names them, so that
        // the build loads every one.
        const QString images = m->CatalogueSettings->GetDefaultImagePath();
        QDir().mkpath(images);
        QStringList files;
        for (int i = 0; i < 4; ++i) {
            QImage img(400, 300, QImage::Format_RGB32);
            img.fill(QColor::fromHsv(i * 80, 200, 200));
            const QString file = QStringLiteral("pic%1.jpg").arg(i);
            img.save(images + QLatin1Char('/') + file, "JPEG", 85);
            files << file;
        }
        data::Sql masks(m->IBDatabase);
        masks.setSql(QStringLiteral("select count(*) as N from MASKS"));
        masks.execute();
        // Masks are assigned round-robin as 1 + i % maskCount, so with 3 masks model 1 gets mask 2
        // and model 3 gets mask 1.
        const int maskCount = masks.value(QStringLiteral("N")).toInt();
        data::Sql model(m->IBDatabase);
        model.setSql(QStringLiteral("INSERT INTO MODELS (ID, MODEL, BARCODE, ID_MASK, FILE_PATH_IMAGE) "
                                    "VALUES (:ID, :MODEL, :BARCODE, :MASK, :IMAGE)"));
        data::Sql description(m->IBDatabase);
        // ID and ID_MODEL are both bound to :ID, so each description shares its model's ID.
        description.setSql(QStringLiteral("INSERT INTO MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) "
                                          "VALUES (:ID, :ID, :LCID, :D)"));
        // For example, i = 7 gives ID 100007, MODEL M00007, BARCODE 800123400007 and picture
        // pic3.jpg (7 % 4 = 3).
        for (int i = 1; i <= kModels; ++i) {
            model.setParam(QStringLiteral("ID"), 100000 + i);
            model.setParam(QStringLiteral("MODEL"), QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0')));
            model.setParam(QStringLiteral("BARCODE"), QStringLiteral("8001234%1").arg(i, 5, 10, QLatin1Char('0')));
            model.setParam(QStringLiteral("MASK"), 1 + i % maskCount);
            model.setParam(QStringLiteral("IMAGE"), files[i % 4]);
            model.execute();
            description.setParam(QStringLiteral("ID"), 100000 + i);
            description.setParam(QStringLiteral("LCID"), kLcid);
            description.setParam(QStringLiteral("D"), QStringLiteral("Ring in white gold, model %1").arg(i));
            description.execute();
        }
        // Commits the 10,000 inserts while keeping the transaction open for the wizard's queries.
        m->CommitRetaining();
        return m;
    }();
    return *main;
}

PrintWizardCore::Environment environment()
{
    PrintWizardCore::Environment env;
    env.systemLcid = kLcid;
    env.showReport = [](report::Report &) {}; // the build prepares; the preview is not measured
    return env;
}

void BM_SelectAndAssign(benchmark::State &state)
{
    TFMainQZK &main = catalogue();
    // Times add up over iterations and are divided by the iteration count afterwards; rows keeps
    // the last iteration's count.
    double open = 0, assign = 0;
    int rows = 0;
    for (auto _ : state) {
        PrintWizardCore wizard(main, environment());
        // The wizard is driven in page order: setting and language first, then ExitFirstPage
        // (timed as opening the selection), then AddAllRows (timed as assigning).
        wizard.SelectPageSetting(kAutosizeSetting);
        wizard.SelectLanguage(kLcid);
        QElapsedTimer t;
        t.start();
        wizard.ExitFirstPage();
        open += t.nsecsElapsed() / 1e9;
        t.restart();
        wizard.AddAllRows();
        assign += t.nsecsElapsed() / 1e9;
        rows = wizard.Assigned().RecordCount();
    }
    const double n = double(state.iterations());
    state.counters["open_s"] = open / n;
    state.counters["assign_all_s"] = assign / n;
    state.counters["rows"] = rows;
    // peakKiB is the process peak so far and is never reset here, so it includes building the
    // catalogue and any earlier benchmark.
    state.counters["peak_MiB"] = peakKiB() / 1024.0;
    std::printf("selection of %d models: open %.3f s, assign all %.3f s (%d rows), peak %.0f MiB\n", kModels,
                open / n, assign / n, rows, peakKiB() / 1024.0);
}
// Three iterations, each on a fresh wizard over the same catalogue.
BENCHMARK(BM_SelectAndAssign)->Unit(benchmark::kSecond)->Iterations(3);

void BM_AutosizeableBuild(benchmark::State &state)
{
    TFMainQZK &main = catalogue();
    double build = 0;
    size_t pages = 0;
    int rows = 0;
    for (auto _ : state) {
        // Everything before PrintCatalogue runs with the timer paused, so only the print-time
        // build is measured.
        state.PauseTiming();
        PrintWizardCore wizard(main, environment());
        wizard.SelectPageSetting(kAutosizeSetting);
        wizard.SelectLanguage(kLcid);
        wizard.SetModelFrom(QStringLiteral("M00001"));
        // arg(1000, 5, 10, '0') gives "M01000", the upper bound of the model range.
        wizard.SetModelTo(QStringLiteral("M%1").arg(kAutosizeModels, 5, 10, QLatin1Char('0')));
        wizard.ExitFirstPage();
        wizard.AddAllRows();
        rows = wizard.Assigned().RecordCount();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        wizard.PrintCatalogue();
        build += t.nsecsElapsed() / 1e9;
        // Records zero pages when the report has no prepared result.
        pages = wizard.Engine->frxReport.prepared() ? wizard.Engine->frxReport.prepared()->pages.size() : 0;
    }
    const double n = double(state.iterations());
    state.counters["build_s"] = build / n;
    state.counters["rows"] = rows;
    state.counters["pages"] = double(pages);
    state.counters["peak_MiB"] = peakKiB() / 1024.0;
    std::printf("autosizeable build of %d rows: %.2f s, %zu pages, peak %.0f MiB\n", rows, build / n, pages,
                peakKiB() / 1024.0);
}
// One iteration, so build_s is the single build's time.
BENCHMARK(BM_AutosizeableBuild)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    // Set before the QGuiApplication is constructed so Qt starts with the offscreen platform and
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Installs a fixed paper service with the built-in papers before any benchmark runs.
    report::setPaperService(std::make_unique<report::FixedPaperService>(report::builtInPapers()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
