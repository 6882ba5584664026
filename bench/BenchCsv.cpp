// Save and load of a CSV table file of 100,000 rows laid out like the model import file.
#include "foundation/nbMemTable.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Each save or load moves 100,000 rows of 17 fields.
constexpr int kRows = 100000;

// Defines seventeen fields in the order of the import file's columns: five named fields, SPEC_01
// to SPEC_05, then seven more.
void defineImportLayout(TnbmtMemTable &t)
{
    t.AddField("MODEL", ftString, 50, true);
    t.AddField("BARCODE", ftString, 50);
    t.AddField("LCID", ftInteger);
    t.AddField("DESCRIPTION", ftString, 255);
    t.AddField("DESCRIPTION_SPEC", ftString, 255);
    for (int i = 1; i <= 5; ++i)
        t.AddField(QStringLiteral("SPEC_0%1").arg(i), ftString, 255);
    t.AddField("DESCRIPTION_MASK", ftString, 50);
    t.AddField("MM_WIDTH", ftInteger);
    t.AddField("MM_HEIGHT", ftInteger);
    t.AddField("FILE_PATH_IMAGE", ftString, 255);
    t.AddField("DESCRIPTION_FAMILY", ftString, 50);
    t.AddField("DESCRIPTION_GROUP", ftString, 50);
    t.AddField("DESCRIPTION_SUBGROUP", ftString, 50);
}

void fill(TnbmtMemTable &t)
{
    t.DisableControls();
    for (int r = 0; r < kRows; ++r) {
        t.Append();
        // Integer fields get r % 1000 + c, so row 1234's LCID (field 2) holds 236. String fields
        // contain double quotes and a comma, so the writer has to quote and escape every one.
        for (int c = 0; c < t.FieldCount(); ++c) {
            TField *f = t.Fields(c);
            if (f->DataType == ftInteger)
                f->SetAsInteger(r % 1000 + c);
            else
                f->SetAsString(QStringLiteral("R%1 \"value\" %2, text").arg(r).arg(c));
        }
        t.Post();
    }
    t.EnableControls();
}

void BM_CsvSave(benchmark::State &state)
{
    QTemporaryDir dir;
    TnbmtMemTable t;
    defineImportLayout(t);
    t.Open();
    fill(t);
    TnbmtMemTableCSVStreamFormat f;
    f.sfDef = 0;
    const QString file = dir.filePath("models-export.csv");
    // Each iteration writes the whole table to the same file, replacing the previous one.
    for (auto _ : state)
        t.SaveToFileWithFormat(file, &f);
    // kIsRate divides the row total by the elapsed seconds.
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CsvSave)->Unit(benchmark::kMillisecond);

void BM_CsvLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("models-import.csv");
    TnbmtMemTableCSVStreamFormat f;
    f.sfDef = 0;
    {
        // The file is written once, untimed, by a table that goes out of scope before the loop.
        TnbmtMemTable t;
        defineImportLayout(t);
        t.Open();
        fill(t);
        t.SaveToFileWithFormat(file, &f);
    }
    for (auto _ : state) {
        // Each iteration uses a new table with the same layout, already open, so every load starts
        // empty and the count reflects only what the file gave.
        TnbmtMemTable t;
        defineImportLayout(t);
        t.Open();
        t.LoadFromFileWithFormat(file, &f);
        benchmark::DoNotOptimize(t.RecordCount());
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CsvLoad)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs both registered benchmarks.
BENCHMARK_MAIN();
