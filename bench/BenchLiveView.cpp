// Microseconds for one live-view frame (a 960 x 640 JPEG as the cameras send) from its bytes to the
// 320 x 320 picture the preview panel shows, through the workstation's own functions, beside the
// anchor: a bare libjpeg-turbo decode of the whole frame. "FormerPath" is the way frames went before
// (a full-size decode through Qt, and the debug log's memory line read fifteen times a frame whether
// the log was on or not), kept for the ratio.
#include "bench/BareJpeg.h"
#include "workstation/CaptureCore.h"
#include "workstation/DebugLogFile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace {

QByteArray frame()
{
    static const QByteArray jpeg = [] {
        QImage img(960, 640, QImage::Format_RGB32);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 4);
        for (int y = 0; y < img.height(); ++y) {
            QRgb *p = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const double u = x / 960.0, v = y / 640.0, n = noise(rng);
                p[x] = qRgb(std::clamp(int(60 + 120 * u + n), 0, 255), std::clamp(int(50 + 100 * v + n), 0, 255),
                            std::clamp(int(90 + 40 * std::sin(6 * u) + n), 0, 255));
            }
        }
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "JPEG", 80);
        return out;
    }();
    return jpeg;
}

void BM_BareLibjpegFrameDecode(benchmark::State &state)
{
    const QByteArray jpeg = frame();
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        qzl::bench::bareDecodeBgra(jpeg, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// Decode, lay on the background, centre frame and scale bar: what the frame event and the drawing
// tick do with the log off.
void BM_FramePath(benchmark::State &state)
{
    const QByteArray jpeg = frame();
    const QImage background = capture::ViewfinderBackground();
    for (auto _ : state) {
        const QImage decoded = capture::DecodeFrame(jpeg, QSize(320, 240));
        QImage shown = background.copy();
        capture::CopyFrameInto(decoded, shown, true);
        capture::DrawCentreFrame(shown);
        capture::DrawScaleBar(shown, 50);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

void BM_FormerFramePath(benchmark::State &state)
{
    const QByteArray jpeg = frame();
    const QImage background = capture::ViewfinderBackground();
    for (auto _ : state) {
        QImage decoded;
        decoded.loadFromData(jpeg, "JPEG");
        QImage shown = background.copy();
        capture::CopyFrameInto(decoded, shown, true);
        capture::DrawCentreFrame(shown);
        capture::DrawScaleBar(shown, 50);
        for (int i = 0; i < 15; ++i)
            benchmark::DoNotOptimize(memoryStatusLine().size());
        benchmark::DoNotOptimize(shown.constBits());
    }
}

}  // namespace

BENCHMARK(BM_BareLibjpegFrameDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormerFramePath)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
