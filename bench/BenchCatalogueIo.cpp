// The model data export and import of a catalogue of 10,000 models, each with two descriptions and
// three details (60,000 rows in the file): the export of the whole catalogue, and the import of that
// file into a fresh catalogue and again into the catalogue that already holds it.
#include "catalogue/CatalogueStrings.h"
#include "catalogue/DataIOCore.h"
#include "catalogue/ModelsEditorCore.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"

#include "base/Folders.h"
#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"

#include "bench/CatalogueBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace qzl;
using namespace qzl::catalogue;
using qzl::bench::catalogueOptions;
using qzl::bench::freshHome;
using qzl::bench::usePrivateRuntimeFolders;

namespace {

// Every model adds one MODELS row, two MODELS_DESCRIPTIONS rows and three MODELS_SPECS rows, so
// the file has 60,000 rows, but the items-processed figures below count models, not rows.
constexpr int kModels = 10000;

TFMainQZK::Options options()
{
    return catalogueOptions(false);
}

// An empty catalogue made once; each run starts from a copy of it.
QString emptyCatalogue()
{
    // This is built on the first call and kept for the whole process. The inner scope ends the
    // main object's life before the path is handed out, so later copies read the file as that
    // object left it.
    static const QString file = [] {
        const QString home = freshHome();
        {
            TFMainQZK m(options());
        }
        return home + QStringLiteral("/QZK.dat");
    }();
    return file;
}

// Copies the empty catalogue to QZK.dat in the folder freshHome returns. The copy is made before
// the main object is constructed, so every caller starts from the same empty data.
std::unique_ptr<TFMainQZK> openCopy()
{
    const QString home = freshHome();
    QFile::copy(emptyCatalogue(), home + QStringLiteral("/QZK.dat"));
    return std::make_unique<TFMainQZK>(options());
}

// Binds the parameters in list order, then runs the statement once. This is how the three prepared
// inserts are reused for all 60,000 rows.
void exec(data::Sql &s, const std::vector<std::pair<QString, QVariant>> &params)
{
    for (const auto &[name, value] : params)
        s.setParam(name, value);
    s.execute();
}

// The big catalogue's export file, made once.
QByteArray exportFile()
{
    // The catalogue is filled and exported only once per process; later calls return the same
    // bytes.
    static const QByteArray bytes = [] {
        auto m = openCopy();
        data::Sql model(m->IBDatabase), description(m->IBDatabase), detail(m->IBDatabase);
        model.setSql(
            QStringLiteral("insert into MODELS (ID, MODEL, BARCODE) values (:ID, :MODEL, :BARCODE)"));
        description.setSql(QStringLiteral("insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) "
                                          "values (:ID, :M, :L, :D)"));
        detail.setSql(
            QStringLiteral("insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01, SPEC_02) values "
                           "(:ID, :M, :S, :A, :B)"));
        data::Sql firstSpec(m->IBDatabase);
        firstSpec.setSql(QStringLiteral("select min(ID) as S from SPECS"));
        firstSpec.execute();
        // A model's three details point at SPECS IDs spec, spec+1 and spec+2, counted from the
        // smallest ID in SPECS.
        const int spec = firstSpec.value(QStringLiteral("S")).toInt();
        // One counter numbers descriptions and details alike. Model 1 takes keys 1-5 (two
        // descriptions, then three details), model 2 takes keys 6-10, and the last model ends at
        // 50,000.
        int key = 1;
        for (int i = 1; i <= kModels; ++i) {
            // For example, model 42 gets MODEL "M000042" (zero-padded to six digits) and BARCODE
            // "800042".
            exec(model, {{"ID", i},
                         {"MODEL", QStringLiteral("M%1").arg(i, 6, 10, QLatin1Char('0'))},
                         {"BARCODE", QString::number(800000 + i)}});
            for (int lcid : {1033, 1040})
                exec(description, {{"ID", key++},
                                   {"M", i},
                                   {"L", lcid},
                                   {"D", QStringLiteral("Model %1 in %2").arg(i).arg(lcid)}});
            for (int k = 0; k < 3; ++k)
                exec(detail, {{"ID", key++}, {"M", i}, {"S", spec + k}, {"A", QString::number(k)}, {"B", "x"}});
        }
        // The inserted rows are committed before the export reads the catalogue.
        m->Commit(true);
        DataIOCore io(*m, {});
        io.ExportModels();
        // The export's output is read back whole from the path the exporter left in DataFile.
        QFile f(io.DataFile);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    return bytes;
}

void putImportFile(const QByteArray &bytes)
{
    // The import reads IO/models-import.csv under the data path. mkpath creates the folder if it
    // is missing, and opening WriteOnly replaces any earlier file's content.
    QDir().mkpath(dataPath(QStringLiteral("IO")));
    QFile f(dataPath(QStringLiteral("IO/models-import.csv")));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

void BM_ExportModels(benchmark::State &state)
{
    const QByteArray bytes = exportFile();
    auto m = openCopy();
    // In this untimed setup the export file is imported into a fresh copy, so each timed export
    // writes all 10,000 models.
    putImportFile(bytes);
    {
        DataIOCore io(*m, {});
        io.ReadFile();
        io.ImportModels();
    }
    for (auto _ : state) {
        DataIOCore io(*m, {});
        io.ExportModels();
        benchmark::DoNotOptimize(io.nbmtMemTableIO.RecordCount());
    }
    // With the three registered iterations this reports 30,000 models.
    state.SetItemsProcessed(state.iterations() * kModels);
}

// Into a fresh catalogue (range 0) or again into the one that holds the models (range 1).
void BM_ImportModels(benchmark::State &state)
{
    const QByteArray bytes = exportFile();
    std::unique_ptr<TFMainQZK> m;
    for (auto _ : state) {
        state.PauseTiming();
        // Range 0 rebuilds the catalogue before every iteration. Range 1 builds it only on the
        // first pass and imports the file into it there, so the timed import meets models already
        // present.
        if (!m || state.range(0) == 0) {
            // The previous main object is destroyed before the next one is opened.
            m.reset();
            m = openCopy();
            putImportFile(bytes);
            if (state.range(0) == 1) {
                DataIOCore first(*m, {});
                first.ReadFile();
                first.ImportModels();
            }
        }
        DataIOCore io(*m, {});
        io.ReadFile();
        // ReadFile runs with the clock paused, so only ImportModels is timed.
        state.ResumeTiming();
        io.ImportModels();
    }
    state.SetItemsProcessed(state.iterations() * kModels);
    state.SetLabel(state.range(0) ? "again into the same catalogue" : "into a fresh catalogue");
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLong();
    return 0;
}

// "&Read File" of an import file of range(0) MB (rows of the export's layout): the time, and the memory
// it takes at its peak and keeps afterwards, which stay bounded whatever the file's size.
void BM_ReadImportFile(benchmark::State &state)
{
    auto m = openCopy();
    // The header lists the 17 columns of the import layout, and each generated row fills them in
    // the same order.
    QByteArray bytes = "MODEL,BARCODE,LCID,DESCRIPTION,DESCRIPTION_SPEC,SPEC_01,SPEC_02,SPEC_03,SPEC_04,SPEC_05,"
                       "DESCRIPTION_MASK,MM_WIDTH,MM_HEIGHT,FILE_PATH_IMAGE,DESCRIPTION_FAMILY,DESCRIPTION_GROUP,"
                       "DESCRIPTION_SUBGROUP\r\n";
    // Arg 20 asks for 20 × 1024 × 1024 = 20,971,520 bytes. Rows are appended until the buffer
    // reaches at least that size, so the last row may go slightly past it, and the 512 extra
    // reserved bytes cover that.
    const qint64 size = state.range(0) * 1024 * 1024;
    bytes.reserve(size + 512);
    for (int i = 0; bytes.size() < size; ++i)
        bytes += "\"M" + QByteArray::number(i) + "\",\"800" + QByteArray::number(i) +
                 "\",1033,\"A ring of gold with a stone\",\"Weight\",\"g. 3,2\",\"18\",\"\u20ac 120\",\"\",\"\","
                 "\"Small\",30,40,\"M" + QByteArray::number(i) + ".jpg\",\"Rings\",\"Gold\",\"Plain\"\r\n";
    putImportFile(bytes);
    // The generated text is released before any measuring, so its memory does not count in the
    // resident figures below.
    bytes.clear();
    bytes.squeeze();
    long peak = 0, kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto io = std::make_unique<DataIOCore>(*m, DataIOCore::Environment{});
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5"); // the peak starts again from now
        clear.close();
        // The resident size just before the read is the base that both figures subtract.
        const long before = statusKb("VmRSS:");
        state.ResumeTiming();
        io->ReadFile();
        state.PauseTiming();
        // peak is the high-water mark above the base during the read, and kept is what is still
        // resident after it. Both keep the largest value over the iterations and stay in kB until
        // divided by 1024.
        peak = std::max(peak, statusKb("VmHWM:") - before);
        kept = std::max(kept, statusKb("VmRSS:") - before);
        benchmark::DoNotOptimize(io->nbmtMemTableIO.RecordCount());
        // Destroying the reader while the clock is paused keeps its teardown out of the read's
        // time and frees its memory before the next pass.
        io.reset();
        state.ResumeTiming();
    }
    state.counters["peak MB"] = double(peak) / 1024;
    state.counters["kept MB"] = double(kept) / 1024;
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

// There is one iteration per size, since every pass reads a file of 20 or 200 MB.
BENCHMARK(BM_ReadImportFile)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportModels)->Unit(benchmark::kMillisecond)->Iterations(3);
// Arg 0 imports into a fresh catalogue; Arg 1 imports into one that already holds the models.
BENCHMARK(BM_ImportModels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // The application, runtime folders and registered strings exist before any benchmark runs, and
    // the fixtures that are built lazily inside the benchmarks depend on them.
    QCoreApplication app(argc, argv);
    usePrivateRuntimeFolders();
    data::registerDataStrings();
    registerCatalogueStrings();
    registerModelsStrings();
    // benchmark::Initialize takes its own flags out of argc and argv before the runs.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
