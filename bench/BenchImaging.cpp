// Milliseconds for the image layer's hot paths on a generated 20-megapixel (5472 x 3648) photo-like
// JPEG, and the same operations through ImageMagick's `convert` where it is installed (the comparison
// is skipped otherwise). convert figures include starting the program and reading its input.
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/Processing.h"
#include "platform/imaging/Resample.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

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

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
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
