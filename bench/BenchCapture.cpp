// The capture side's hot paths, with the same routines the main window and the preview panel run:
//  - live view: one 640x480 (and one 960x640) JPEG frame decoded, laid into the 320 x 320 square,
//    the centre frame drawn, turned by the panel's rotation (0 and 90 degrees) and given the scale
//    bar, then made the pixmap the panel shows; frames per second as "fps";
//  - one released 20-megapixel (5472 x 3648) JPEG through its preparation: load, the panel's quarter
//    turn, the automatic white background, the 320 x 200 preview of a camera without live view, the
//    resolution and the mask's selection, and the save back to its file; each step alone, and all of
//    them in a row.
#include "foundation/Globals.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/Resample.h"
#include "workstation/CaptureCore.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A camera-like frame: gradients and detail, so that JPEG decoding does real work.
QByteArray JpegOf(int width, int height, int quality = 85)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb((x * 255) / width, (y * 255) / height, ((x ^ y) & 0x3F) * 4);
    }
    QPainter p(&picture);
    p.setPen(QPen(Qt::black, std::max(2, width / 200)));
    p.drawEllipse(width / 4, height / 4, width / 2, height / 2);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    return bytes;
}

const QByteArray &Frame(int width)
{
    static const QByteArray small = JpegOf(640, 480);
    static const QByteArray large = JpegOf(960, 640);
    return width == 640 ? small : large;
}

// Frame bytes to the shown picture, as the frame handler and the panel's timer do it.
void LiveViewFrame(benchmark::State &state)
{
    const QByteArray &jpeg = Frame(int(state.range(0)));
    const int rotation = int(state.range(1));
    const QImage background = capture::ViewfinderBackground();
    for (auto _ : state) {
        QImage frame;
        frame.loadFromData(jpeg, "JPEG");
        QImage bitmap = background.copy();
        capture::CopyFrameInto(frame, bitmap, true);
        capture::DrawCentreFrame(bitmap);
        if (capture::EffectiveRotation(rotation) > 0)
            bitmap = capture::RotateBitmap(bitmap, rotation, QPoint(bitmap.width() / 2, bitmap.height() / 2));
        capture::DrawScaleBar(bitmap, 20);
        QPixmap shown = QPixmap::fromImage(bitmap);
        benchmark::DoNotOptimize(shown);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(LiveViewFrame)
    ->ArgNames({"width", "rotation"})
    ->Args({640, 0})
    ->Args({640, 90})
    ->Args({960, 0})
    ->Args({960, 90})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

QTemporaryDir &Scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The released picture in the temporary folder.
const QString &ReleasedFile()
{
    static const QString path = [] {
        const QString file = Scratch().filePath(QStringLiteral("QZF260101000000.jpg"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(JpegOf(5472, 3648, 92));
        return file;
    }();
    return path;
}

enum Step { Load, Turn, WhiteBackground, Preview, Mask, Save, All };

void Prepare(qzl::imaging::PictureDocument &doc, Step step, const QString &file)
{
    if (step == Load || step == All)
        doc.load(file);
    if (step == Turn || step == All)
        doc.proc().rotate(-90);
    if (step == WhiteBackground || step == All)
        doc.proc().whiteBalance();
    if (step == Preview || step == All) {
        const QImage preview = qzl::imaging::resample(doc.image().convertToFormat(QImage::Format_ARGB32), 320,
                                                      200, qzl::imaging::ResampleFilter::FastLinear)
                                   .convertToFormat(QImage::Format_RGB888);
        benchmark::DoNotOptimize(preview);
    }
    if (step == Mask || step == All) {
        doc.setDpi(849, 849);
        const QRect r = capture::MaskSelectionRect(QSize(doc.width(), doc.height()), QPoint(0, 0),
                                                   qzl::MmToPixels(849, 90), qzl::MmToPixels(849, 50));
        doc.selectRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    }
    if (step == Save || step == All)
        doc.save(file);
}

void ReleasedPicture(benchmark::State &state)
{
    const Step step = Step(state.range(0));
    const QString file = ReleasedFile();
    const QString copy = Scratch().filePath(QStringLiteral("QZF260101000001.jpg"));
    qzl::imaging::PictureDocument base;
    base.autoUndo = true;
    base.load(file);
    for (auto _ : state) {
        state.PauseTiming();
        qzl::imaging::PictureDocument doc;
        doc.autoUndo = true;
        if (step != Load && step != All)
            doc.setImage(base.image(), false);
        state.ResumeTiming();
        Prepare(doc, step, step == All || step == Load ? file : copy);
        benchmark::ClobberMemory();
    }
    state.SetLabel([step] {
        switch (step) {
        case Load: return "load";
        case Turn: return "quarter turn";
        case WhiteBackground: return "white background";
        case Preview: return "320x200 preview";
        case Mask: return "resolution and mask";
        case Save: return "save";
        case All: return "all steps";
        }
        return "";
    }());
}
BENCHMARK(ReleasedPicture)
    ->ArgName("step")
    ->DenseRange(Load, All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
