// Milliseconds for the image layer's hot paths on a generated 20-megapixel (5472 x 3648) photo-like
// JPEG, and the same operations through ImageMagick's `convert` where it is installed (the comparison
// is skipped otherwise). convert figures include starting the program and reading its input.
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/Processing.h"
#include "platform/imaging/Resample.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <jpeglib.h>

using namespace qzl::imaging;

namespace {

constexpr int kWidth = 5472;
constexpr int kHeight = 3648;

// Smooth gradients, soft blobs and sensor-like noise: compresses and filters like a photograph.
QImage photoLike()
{
    QImage img(kWidth, kHeight, QImage::Format_ARGB32);
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0, 4);
    for (int y = 0; y < kHeight; ++y) {
        QRgb *p = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double u = double(x) / kWidth, v = double(y) / kHeight;
            const double blob = 60 * std::exp(-((u - 0.4) * (u - 0.4) + (v - 0.5) * (v - 0.5)) * 18);
            const double n = noise(rng);
            p[x] = qRgb(clampByte(60 + 120 * u + blob + n), clampByte(50 + 100 * v + blob * 0.8 + n),
                        clampByte(90 + 40 * std::sin(6 * u) + blob * 0.5 + n));
        }
    }
    return img;
}

struct Fixture
{
    QTemporaryDir dir;
    Picture picture;
    QByteArray jpeg;
    QString jpegPath, ppmPath;
    bool convertWorks = false;

    Fixture()
    {
        picture.image = photoLike();
        jpeg = encodePicture(picture, PictureFormat::Jpeg);
        jpegPath = dir.filePath(QStringLiteral("photo.jpg"));
        ppmPath = dir.filePath(QStringLiteral("photo.ppm"));
        QFile f(jpegPath);
        f.open(QIODevice::WriteOnly);
        f.write(jpeg);
        f.close();
        writePicture(ppmPath, picture, PictureFormat::Ppm);
        QProcess p;
        p.start(QStringLiteral("convert"), {QStringLiteral("-version")});
        convertWorks = p.waitForFinished(10000) && p.exitCode() == 0
                       && p.readAllStandardOutput().contains("Version: ImageMagick");
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void runConvert(benchmark::State &state, const QStringList &args)
{
    Fixture &f = fixture();
    if (!f.convertWorks) {
        state.SkipWithError("convert (ImageMagick) is not installed");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(QStringLiteral("convert"), args);
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("convert failed");
            return;
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}

void BM_Decode(benchmark::State &state)
{
    const QByteArray &jpeg = fixture().jpeg;
    for (auto _ : state)
        benchmark::DoNotOptimize(readPicture(jpeg).image.width());
}

// The anchor: libjpeg-turbo alone, straight into a 32-bit buffer, no error handling beyond its own.
void BM_BareLibjpegDecode(benchmark::State &state)
{
    const QByteArray &jpeg = fixture().jpeg;
    const int denom = int(state.range(0));
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGRA;
        cinfo.scale_num = 1;
        cinfo.scale_denom = unsigned(denom);
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * 4;
        buffer.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            const unsigned n = std::min(16u, cinfo.output_height - cinfo.output_scanline);
            for (unsigned i = 0; i < n; ++i)
                rows[i] = buffer.data() + (cinfo.output_scanline + i) * stride;
            jpeg_read_scanlines(&cinfo, rows, n);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// The picture as a preview or report wants it: a quarter of each side through the DCT scaling.
void BM_DecodeQuarter(benchmark::State &state)
{
    const QByteArray &jpeg = fixture().jpeg;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            readPicture(jpeg, QString(), QSize(kWidth / 4, kHeight / 4)).image.width());
}

// What the operator meets in the image window: open the file into a document.
void BM_DocumentOpen(benchmark::State &state)
{
    const QString &path = fixture().jpegPath;
    for (auto _ : state) {
        PictureDocument doc;
        doc.load(path);
        benchmark::DoNotOptimize(doc.width());
    }
}

// Median and slowest of a list of milliseconds.
double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

// The operator's edits in turn: white balance of the whole picture, a contrast change inside a
// selection of 1600 x 1200, a horizontal flip of the whole picture.
void operatorStep(PictureDocument &doc, int i)
{
    switch (i % 3) {
    case 0:
        doc.deselect();
        doc.proc().whiteBalance();
        break;
    case 1:
        doc.selectRect(1000, 800, 2600, 2000);
        doc.proc().contrast(10);
        break;
    default:
        doc.deselect();
        doc.proc().flip(true);
        break;
    }
}

// Range(0) steps of the operator on the opened 20 MP document with undo on (the default budgets, so
// older steps go to spill files), then as many undos. Reported: per step and per undo the median and
// the slowest in milliseconds, the median of the selection-limited steps, the median of the same
// operations with undo off (`op_med_ms`, the anchor), the spill files' peak in MB and the machine's
// load average at the start.
void BM_DocumentStepsWithUndo(benchmark::State &state)
{
    const int steps = int(state.range(0));
    std::vector<double> stepMs, regionMs, undoMs, opMs;
    qint64 peakSpill = 0;
    const double load = loadAverage();
    QElapsedTimer t;
    for (auto _ : state) {
        double total = 0;
        {
            PictureDocument bare;
            bare.load(fixture().jpegPath);
            bare.autoUndo = false;
            for (int i = 0; i < steps; ++i) {
                t.start();
                operatorStep(bare, i);
                opMs.push_back(t.nsecsElapsed() / 1e6);
            }
        }
        auto doc = std::make_unique<PictureDocument>();
        doc->load(fixture().jpegPath);
        for (int i = 0; i < steps; ++i) {
            t.start();
            operatorStep(*doc, i);
            const double ms = t.nsecsElapsed() / 1e6;
            (i % 3 == 1 ? regionMs : stepMs).push_back(ms);
            total += ms;
            peakSpill = std::max(peakSpill, doc->spillBytes());
        }
        for (int i = 0; i < steps; ++i) {
            t.start();
            doc->undo();
            const double ms = t.nsecsElapsed() / 1e6;
            undoMs.push_back(ms);
            total += ms;
            peakSpill = std::max(peakSpill, doc->spillBytes());
        }
        state.SetIterationTime(total / 1000);
        doc.reset();
    }
    std::vector<double> all = stepMs;
    all.insert(all.end(), regionMs.begin(), regionMs.end());
    state.counters["step_med_ms"] = medianOf(all);
    state.counters["step_max_ms"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    state.counters["whole_step_med_ms"] = medianOf(stepMs);
    state.counters["region_step_med_ms"] = medianOf(regionMs);
    state.counters["undo_med_ms"] = medianOf(undoMs);
    state.counters["undo_max_ms"] = undoMs.empty() ? 0 : *std::max_element(undoMs.begin(), undoMs.end());
    state.counters["op_med_ms"] = medianOf(opMs);
    state.counters["spill_MB"] = double(peakSpill) / (1 << 20);
    state.counters["load"] = load;
}

// The preparation of a released picture: decode, white balance, crop to a mask, Lanczos3 to the
// print resolution, JPEG with its EXIF.
void BM_PreparePicture(benchmark::State &state)
{
    const QByteArray &jpeg = fixture().jpeg;
    for (auto _ : state) {
        Picture p = readPicture(jpeg);
        whiteBalance(p.image);
        p.image = p.image.copy(QRect(400, 300, 4000, 3000));
        p.image = resample(p.image, 2362, 1772, ResampleFilter::Lanczos3);
        benchmark::DoNotOptimize(encodePicture(p, PictureFormat::Jpeg).size());
    }
}

void BM_ConvertPrepare(benchmark::State &state)
{
    runConvert(state, {fixture().jpegPath, QStringLiteral("-auto-level"), QStringLiteral("-crop"),
                       QStringLiteral("4000x3000+400+300"), QStringLiteral("-filter"), QStringLiteral("Lanczos"),
                       QStringLiteral("-resize"), QStringLiteral("2362x1772!"), QStringLiteral("-quality"),
                       QStringLiteral("90"), fixture().dir.filePath(QStringLiteral("prepared.jpg"))});
}

void BM_Lanczos3Half(benchmark::State &state)
{
    const QImage &img = fixture().picture.image;
    for (auto _ : state)
        benchmark::DoNotOptimize(resample(img, kWidth / 2, kHeight / 2, ResampleFilter::Lanczos3).width());
}

void BM_WhiteBalance(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QImage img = fixture().picture.image.copy();
        state.ResumeTiming();
        whiteBalance(img);
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_Equalize(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QImage img = fixture().picture.image.copy();
        state.ResumeTiming();
        equalize(img, qRgb(16, 16, 16), qRgb(235, 235, 235));
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_EncodeJpeg(benchmark::State &state)
{
    const Picture &p = fixture().picture;
    for (auto _ : state)
        benchmark::DoNotOptimize(encodePicture(p, PictureFormat::Jpeg).size());
}

void BM_ConvertDecode(benchmark::State &state)
{
    runConvert(state, {fixture().jpegPath, QStringLiteral("null:")});
}

void BM_ConvertLanczosHalf(benchmark::State &state)
{
    runConvert(state, {fixture().ppmPath, QStringLiteral("-filter"), QStringLiteral("Lanczos"),
                       QStringLiteral("-resize"), QStringLiteral("50%"), QStringLiteral("null:")});
}

void BM_ConvertLevel(benchmark::State &state)
{
    runConvert(state, {fixture().ppmPath, QStringLiteral("-level"), QStringLiteral("6.27%,92.16%"),
                       QStringLiteral("null:")});
}

void BM_ConvertEncodeJpeg(benchmark::State &state)
{
    runConvert(state, {fixture().ppmPath, QStringLiteral("-quality"), QStringLiteral("90"),
                       fixture().dir.filePath(QStringLiteral("out.jpg"))});
}

}  // namespace

BENCHMARK(BM_BareLibjpegDecode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQuarter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentStepsWithUndo)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PreparePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPrepare)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ConvertDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Lanczos3Half)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLanczosHalf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_WhiteBalance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Equalize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLevel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertEncodeJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
