// Extraction MB/s of one archive (by default 2,000 deflated files of 100 KB, about 200 MB) through
// TZip and libUnzDll.so, and through the unzip command on the same archive and target when it is
// installed. QZL_BENCH_UNZIP_FILES and QZL_BENCH_UNZIP_KB change the archive's shape.
#include "foundation/neZip_Zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Returns the variable's value only when atoi reads a positive number from it; unset, "0", "-5" or
// "abc" give the fallback, and "50kb" gives 50.
int envInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Builds the test archive once in its own temporary folder; `bytes` is the total uncompressed size
// of all entries, which the benchmarks report as data processed.
struct Archive
{
    QTemporaryDir dir;
    QString path;
    int64_t bytes = 0;

    Archive()
    {
        const int files = envInt("QZL_BENCH_UNZIP_FILES", 2000);
        const int size = envInt("QZL_BENCH_UNZIP_KB", 100) * 1024;
        path = dir.filePath(QStringLiteral("bench.zip"));
        zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
        // A fixed seed gives the same archive contents on every run, so results stay comparable.
        std::mt19937 random(42);
        static const char *const words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta\n"};
        std::string data;
        for (int i = 0; i < files; ++i) {
            data.clear();
            // Appends random words and numbers until the text reaches the target size; the resize
            // then trims the overshoot, so each file is exactly 102,400 bytes by default.
            while (data.size() < static_cast<size_t>(size))
                data += words[random() % 6] + std::to_string(random() % 1000);
            data.resize(static_cast<size_t>(size));
            // Spreads the entries over 20 folders; for example, i = 45 gives "folder5/file45.txt".
            const std::string name = "folder" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".txt";
            zip_fileinfo zi{};
            zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
            zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
            zipCloseFileInZip(zf);
            // With the defaults this sums to 2,000 × 102,400 = 204,800,000 bytes.
            bytes += size;
        }
        zipClose(zf, nullptr);
    }
};

Archive &archive()
{
    // Built on first use, before either timing loop starts, so archive creation is never timed;
    // both benchmarks share this one archive.
    static Archive a;
    return a;
}

void BM_TZipExtract(benchmark::State &state)
{
    Archive &a = archive();
    TZip zip;
    zip.SetShowProgressDialog(false);
    zip.SetExtrOptions(ExtrDirNames);  // options 16: keep folders, overwrite silently
    zip.SetProcessMessages([] {});
    for (auto _ : state) {
        const QString target = a.dir.filePath(QStringLiteral("tzip"));
        zip.OpenArchive(a.path);
        zip.SetExtractFolder(target);
        const int n = zip.ExtractFiles();
        // The check and the removal run with timing paused; removing the tree means every
        // iteration extracts into a folder that does not exist yet.
        state.PauseTiming();
        if (n <= 0)
            state.SkipWithError("nothing extracted");
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    // The rate is computed from uncompressed bytes, not from the archive's size on disk.
    state.SetBytesProcessed(state.iterations() * a.bytes);
}

void BM_UnzipCommand(benchmark::State &state)
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) {
        state.SkipWithError("the unzip command is not installed");
        return;
    }
    Archive &a = archive();
    for (auto _ : state) {
        const QString target = a.dir.filePath(QStringLiteral("unzip"));
        // -qq silences output, -o overwrites without asking, and -d names the target folder; any
        // nonzero result, including failure to start, skips the run.
        const int rc = QProcess::execute(
            unzip, {QStringLiteral("-qq"), QStringLiteral("-o"), a.path, QStringLiteral("-d"), target});
        state.PauseTiming();
        if (rc != 0)
            state.SkipWithError("unzip failed");
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * a.bytes);
}

// Real time is used because the unzip command runs in a child process, whose work this process's
// CPU time would not count.
BENCHMARK(BM_TZipExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qzl::registerZipStrings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
