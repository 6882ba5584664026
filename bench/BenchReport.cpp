// Catalogue builds of 1,000 and 10,000 models to PDF, one run per catalogue type and count: seconds to
// build, prepare and export, the run's peak memory, the PDF's size and bytes per page, and the load
// average of the machine while it ran. Each model shows its own picture file (a JPEG of 2 to 5
// megapixels with the detail of a photograph: four contents under a file name per model, as hard links,
// so no cache keyed by file name sees one twice); the summary prints two detail rows per model.
// Goals: 1,000 models within 10 s and 10,000 within 100 s, each within 500 MB.
#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/printing/UPrintEngine.h"

#include "foundation/nbMemTable.h"
#include "platform/data/DataStrings.h"
#include "platform/imaging/PictureIO.h"
#include "platform/report/Papers.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportPrepare.h"

#include "bench/CameraPicture.h"
#include "bench/CatalogueBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace qzl;
using namespace qzl::catalogue;
using qzl::bench::catalogueOptions;
using qzl::bench::peakKiB;
using qzl::bench::scratch;

namespace {


TFMainQZK &catalogue()
{
    static std::unique_ptr<TFMainQZK> main = [] {
        data::registerDataStrings();
        registerCatalogueStrings();
        registerCataloguePrintingStrings();
        const QString home = scratch().path() + QStringLiteral("/home");
        QDir().mkpath(home);
        qputenv("QZL_HOME", home.toLocal8Bit());
        TFMainQZK::Options o = catalogueOptions(false);
        return std::make_unique<TFMainQZK>(o);
    }();
    return *main;
}

// JPEGs of 2 to 5 megapixels with the grain and edges of a photograph, one file name per model.
QStringList pictures(int models)
{
    static QStringList contents = [] {
        QStringList out;
        const QSize sizes[] = {{1600, 1200}, {2048, 1536}, {2400, 1600}, {2592, 1944}};
        for (int i = 0; i < 4; ++i) {
            const QSize size = sizes[i];
            const QImage img = qzl::bench::cameraPicture(size, i, 200, 100, 12345u + quint32(i));
            const QString file = scratch().path() + QStringLiteral("/camera%1.jpg").arg(i);
            img.save(file, "JPEG", 90);
            out << file;
        }
        return out;
    }();
    static QStringList perModel;
    for (int i = int(perModel.size()); i < models; ++i) {
        const QString name = scratch().path() + QStringLiteral("/model%1.jpg").arg(i);
        const QString &content = contents[i % contents.size()];
        if (::link(QFile::encodeName(content).constData(), QFile::encodeName(name).constData()) != 0)
            QFile::copy(content, name);
        perModel << name;
    }
    return perModel.mid(0, models);
}

// Starts the peak resident memory over from what the process holds now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The machine's load average over the last minute.
double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

struct Rows
{
    TnbmtMemTable setting, fields, mask;
    TMemTableRows settingRows{"PageSettings", setting}, fieldRows{"Fields", fields}, maskRows{"Mask", mask};
    Rows(int type)
    {
        for (const char *name : {"FONT_NAME", "PAPER_NAME"})
            setting.AddField(name, ftString, 255);
        setting.AddField("PAGE_TEMPLATE_XML", ftMemo);
        for (const char *name : {"FONT_SIZE", "FONT_ALIGNMENT", "DATA_POSITION", "DATA_WIDTH_TYPE", "DATA_WIDTH",
                                 "PAPER_ORIENTATION", "DATA_ON_WHOLE_ROW", "PICTURE_SHOW_BORDER",
                                 "AUTOSIZE_SORT_MASKS", "CATALOGUE_TYPE", "SUMMARY_COUNT"})
            setting.AddField(name, ftInteger);
        setting.Open();
        setting.Append();
        const auto set = [&](const char *f, const QVariant &v) { setting.FieldByName(f)->SetValue(v); };
        set("FONT_NAME", "Arial");
        set("FONT_SIZE", 10);
        set("PAPER_NAME", "A4");
        set("DATA_POSITION", type == 1 ? 3 : 1);
        set("DATA_WIDTH", 40);
        set("PICTURE_SHOW_BORDER", -1);
        set("CATALOGUE_TYPE", type);
        set("SUMMARY_COUNT", 5);
        set("PAGE_TEMPLATE_XML", catalogue().CatalogueSettings->GetPageTemplateXml());
        setting.Post();
        fields.AddField("FIELDNAME", ftString, 255);
        for (const char *name : {"FIELDTYPE", "FIELDSIZE", "FONT_BOLD", "FONT_ITALIC", "FONT_UNDERLINE", "FONT_STRIKEOUT"})
            fields.AddField(name, ftSmallint);
        fields.Open();
        for (const char *name : {"Model", "Description", "Metal - Title", "Weight", "Barcode"}) {
            fields.Append();
            fields.FieldByName("FIELDNAME")->SetValue(QString::fromLatin1(name));
            fields.FieldByName("FIELDTYPE")->SetValue(1);
            fields.FieldByName("FIELDSIZE")->SetValue(50);
            fields.FieldByName("FONT_BOLD")->SetValue(qstrcmp(name, "Model") == 0 ? -1 : 0);
            fields.Post();
        }
        mask.AddField("MM_WIDTH", ftInteger);
        mask.AddField("MM_HEIGHT", ftInteger);
        mask.Open();
        mask.Append();
        mask.FieldByName("MM_WIDTH")->SetValue(40);
        mask.FieldByName("MM_HEIGHT")->SetValue(30);
        mask.Post();
    }
};

// The models of a catalogue, each with its own picture file.
void fillModels(TFPrintEngine &engine, Rows &rows, int type, const QStringList &files)
{
    engine.DefineMainFields(rows.fieldRows);
    TnbmtMemTable &main = engine.nbmtMemTableMain;
    main.DisableControls();
    for (int i = 0; i < files.size(); ++i) {
        main.Append();
        main.FieldByName("Model")->SetValue(QStringLiteral("MOD-%1").arg(i, 4, 10, QLatin1Char('0')));
        main.FieldByName("Description")->SetValue(QStringLiteral("Ring in white gold, model %1").arg(i));
        main.FieldByName("Metal - Title")->SetValue("750");
        main.FieldByName("Weight")->SetValue(QStringLiteral("%1 g").arg(2 + i % 7));
        main.FieldByName("Barcode")->SetValue(QStringLiteral("80012345%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
        main.FieldByName("Images")->SetValue(files[i]);
        main.FieldByName("Mask Width")->SetValue(30 + (i % 3) * 10);
        main.FieldByName("Mask Height")->SetValue(30 + (i % 2) * 10);
        main.Post();
    }
    main.EnableControls();
    if (type == 1)
        engine.FillSampleSummary(2);  // two detail rows per model
}

// The process's resident memory now, in MiB.
double residentMiB()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void BM_CatalogueToPdf(benchmark::State &state)
{
    const int type = int(state.range(0));
    const int models = int(state.range(1));
    const QStringList files = pictures(models);
    double build = 0, prepare = 0, exportSeconds = 0;
    qint64 bytes = 0;
    size_t pages = 0;
    const double loadBefore = loadAverage();
    resetPeak();
    for (auto _ : state) {
        Rows rows(type);
        TFPrintEngine engine(catalogue());
        fillModels(engine, rows, type, files);
        QElapsedTimer t;
        t.start();
        engine.BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false, false);
        build += t.nsecsElapsed() / 1e9;
        t.restart();
        const auto prepared = report::prepareReport(engine.frxReport);
        prepare += t.nsecsElapsed() / 1e9;
        t.restart();
        const QString pdf = scratch().path() + QStringLiteral("/type%1.pdf").arg(type);
        report::exportPdf(*prepared, pdf);
        exportSeconds += t.nsecsElapsed() / 1e9;
        bytes = QFileInfo(pdf).size();
        // BENCH_REPORT_KEEP names a folder to keep the PDFs in for a look.
        if (const QString keep = qEnvironmentVariable("BENCH_REPORT_KEEP"); !keep.isEmpty()) {
            const QString kept = keep + QStringLiteral("/type%1-%2.pdf").arg(type).arg(models);
            QFile::remove(kept);
            QFile::copy(pdf, kept);
        }
        pages = prepared->pages.size();
    }
    const double n = double(state.iterations());
    const double total = (build + prepare + exportSeconds) / n;
    const double peak = peakKiB() / 1024.0;
    const double load = (loadBefore + loadAverage()) / 2;
    const double goal = models <= 1000 ? 10 : 100;
    state.counters["total_s"] = total;
    state.counters["build_s"] = build / n;
    state.counters["prepare_s"] = prepare / n;
    state.counters["export_s"] = exportSeconds / n;
    state.counters["peak_MiB"] = peak;
    state.counters["pages"] = double(pages);
    state.counters["pdf_MiB"] = double(bytes) / (1 << 20);
    state.counters["pdf_bytes_per_page"] = pages ? double(bytes) / double(pages) : 0;
    state.counters["load_avg"] = load;
    static const char *names[] = {"columnar", "columnar with summary", "autosizeable", "fixed size"};
    state.SetLabel(QStringLiteral("%1, %2 models").arg(QLatin1String(names[type])).arg(models).toStdString());
    std::printf("type %d (%s), %d models: %.1f s (goal %.0f s): build %.2f s, prepare %.2f s, export %.2f s; "
                "peak %.0f MiB (goal 500 MB); %zu pages, PDF %.1f MiB, %.0f bytes/page; load average %.1f\n",
                type, names[type], models, total, goal, build / n, prepare / n, exportSeconds / n, peak, pages,
                double(bytes) / (1 << 20), pages ? double(bytes) / double(pages) : 0.0, load);
    std::fflush(stdout);
}
BENCHMARK(BM_CatalogueToPdf)
    ->ArgNames({"type", "models"})
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 10000}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The memory an autosizeable catalogue of 1,000 models holds once built and prepared, before it is
// printed: texts, positions and picture file names, never the pictures. Goal: within 50 MB (the
// pictures' files alone are some 1,500 MB).
void BM_AutosizeableReportMemory(benchmark::State &state)
{
    const QStringList files = pictures(int(state.range(0)));
    double held = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        Rows rows(2);
        auto engine = std::make_unique<TFPrintEngine>(catalogue());
        fillModels(*engine, rows, 2, files);
        engine->BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false, false);
        const auto prepared = report::prepareReport(engine->frxReport);
        held = residentMiB() - before;
        benchmark::DoNotOptimize(prepared->pages.size());
    }
    qint64 fileBytes = 0;
    for (const QString &file : files)
        fileBytes += QFileInfo(file).size();
    state.counters["held_MiB"] = held;
    state.counters["picture_files_MiB"] = double(fileBytes) / (1 << 20);
    std::printf("autosizeable, %d models, built and prepared: %.0f MiB held (goal 50 MB); the picture files: %.0f MiB\n",
                int(files.size()), held, double(fileBytes) / (1 << 20));
    std::fflush(stdout);
}
BENCHMARK(BM_AutosizeableReportMemory)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

// The anchor: the same pictures decoded bare with libjpeg-turbo at about the size they print (40 x 35 mm
// at 300 dpi, through the DCT's scaling), on as many threads as the PDF export uses, nothing else.
void BM_BareDecodeAnchor(benchmark::State &state)
{
    const QStringList files = pictures(int(state.range(0)));
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        std::atomic<int> next{0};
        auto work = [&] {
            for (int i; (i = next.fetch_add(1)) < files.size();)
                benchmark::DoNotOptimize(imaging::readPicture(files[i], QSize(472, 413)).image.width());
        };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back(work);
        for (std::thread &t : pool)
            t.join();
    }
    state.counters["load_avg"] = (loadBefore + loadAverage()) / 2;
    state.SetLabel(QStringLiteral("%1 pictures, %2 threads").arg(files.size()).arg(threads).toStdString());
}
BENCHMARK(BM_BareDecodeAnchor)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    report::setPaperService(std::make_unique<report::FixedPaperService>(report::builtInPapers()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
