// Milliseconds for the image layer's hot paths on a generated 20-megapixel (5472 x 3648) photo-like
// JPEG, and the same operations through ImageMagick's `convert` where it is installed (the comparison
// is skipped otherwise). convert figures include starting the program and reading its input.
// The *Pairs benchmarks run the subject and its anchor alternately, five or more pairs in one run, and
// report both medians, the median of the per-pair ratios and the machine's load average; the window
// ones open a 50-megapixel (8688 x 5792) picture into the image window's document and view.
#include "bench/BareJpeg.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/Processing.h"
#include "platform/imaging/Resample.h"
#include "platform/imaging/UndoStore.h"
#include "platform/imaging/widgets/ImageView.h"

#include <QApplication>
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
#include <ctime>
#include <memory>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <jpeglib.h>

using namespace qzl::imaging;

namespace {

constexpr int kWidth = 5472;
constexpr int kHeight = 3648;

// Smooth gradients, soft blobs and sensor-like noise: compresses and filters like a photograph.
QImage photoLike(int width = kWidth, int height = kHeight)
{
    QImage img(width, height, QImage::Format_ARGB32);
    const int parts = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (int part = 0; part < parts; ++part)
        threads.emplace_back([&, part] {
            for (int y = part; y < height; y += parts) {
                std::mt19937 rng(unsigned(42 + y));
                std::normal_distribution<double> noise(0, 4);
                QRgb *p = reinterpret_cast<QRgb *>(img.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const double u = double(x) / width, v = double(y) / height;
                    const double blob = 60 * std::exp(-((u - 0.4) * (u - 0.4) + (v - 0.5) * (v - 0.5)) * 18);
                    const double n = noise(rng);
                    p[x] = qRgb(clampByte(60 + 120 * u + blob + n), clampByte(50 + 100 * v + blob * 0.8 + n),
                                clampByte(90 + 40 * std::sin(6 * u) + blob * 0.5 + n));
                }
            }
        });
    for (auto &t : threads)
        t.join();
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
        // A camera's file: EXIF with the focal length, which a save writes back with a new thumbnail.
        picture.io.cameWithExif = true;
        picture.io.focalLength = 50;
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

// The fixture, or none (the benchmark skipped) where ImageMagick's convert is not installed.
Fixture *fixtureWithConvert(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.convertWorks) {
        state.SkipWithError("convert (ImageMagick) is not installed");
        return nullptr;
    }
    return &f;
}

void runConvert(benchmark::State &state, const QStringList &args)
{
    if (!fixtureWithConvert(state))
        return;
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
    const unsigned denom = unsigned(state.range(0));
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        qzl::bench::bareDecodeBgra(jpeg, buffer, denom);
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
// The value below which the given share of the figures lie (0.5: the median).
double quantileOf(std::vector<double> v, double share)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * share))];
}

double medianOf(std::vector<double> v)
{
    return quantileOf(std::move(v), 0.5);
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
// older steps go to spill files), then as many undos. Reported: per step and per undo the median, the
// 90th percentile and the slowest in milliseconds, the median of the selection-limited steps, the
// median of the same operations with undo off (`op_med_ms`, the anchor), the spill files' peak in MB and the
// machine's load average at the start.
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
    state.counters["step_p90_ms"] = quantileOf(all, 0.9);
    state.counters["step_max_ms"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    state.counters["whole_step_med_ms"] = medianOf(stepMs);
    state.counters["region_step_med_ms"] = medianOf(regionMs);
    state.counters["undo_med_ms"] = medianOf(undoMs);
    state.counters["undo_p90_ms"] = quantileOf(undoMs, 0.9);
    state.counters["undo_max_ms"] = undoMs.empty() ? 0 : *std::max_element(undoMs.begin(), undoMs.end());
    state.counters["op_med_ms"] = medianOf(opMs);
    state.counters["spill_MB"] = double(peakSpill) / (1 << 20);
    state.counters["load"] = load;
}

// ---- what keeping the undo step adds to an edit -----------------------------------------------------

// The point operations, flips and rotations of the image window, by the benchmark's argument.
struct UndoCostOp
{
    const char *name;
    std::function<void(PictureDocument &)> run;
};

const std::vector<UndoCostOp> &undoCostOps()
{
    static const std::vector<UndoCostOp> ops = {
        {"white_balance", [](PictureDocument &d) { d.proc().whiteBalance(); }},
        {"contrast", [](PictureDocument &d) { d.proc().contrast(10); }},
        {"brightness", [](PictureDocument &d) { d.proc().intensity(5); }},
        {"grey", [](PictureDocument &d) { d.proc().grey(); }},
        {"threshold", [](PictureDocument &d) { d.proc().threshold(qRgb(8, 8, 8), qRgb(250, 250, 250)); }},
        {"equalize", [](PictureDocument &d) { d.proc().equalize(qRgb(16, 16, 16), qRgb(235, 235, 235)); }},
        {"gamma", [](PictureDocument &d) { d.proc().gamma(1.2); }},
        {"flip_horizontal", [](PictureDocument &d) { d.proc().flip(true); }},
        {"flip_vertical", [](PictureDocument &d) { d.proc().flip(false); }},
        {"rotate_cw", [](PictureDocument &d) { d.proc().rotate90(false); }},
        {"rotate_ccw", [](PictureDocument &d) { d.proc().rotate90(true); }},
    };
    return ops;
}

// Lets the spill files started by the last step be written, as they are while the operator looks
// at the result; not part of any figure.
void operatorPause(PictureDocument &doc)
{
    doc.waitForUndoFiles();
}

// Milliseconds of processor time the whole process (every thread) has used so far.
double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// One operation on the opened 20 MP picture with undo on (the default budgets, a history of eight
// steps already kept, so that each new step sends an older one to a spill file) against the same
// operation with undo off, in pairs; between two steps with undo on the spill files of the last one
// are written (the operator's pause, `operatorPause`). Reported: median and 90th percentile of both
// in milliseconds and their ratios, and, as `back_to_back_*`, the same steps with undo on run one
// after the other without the pause (then the spill files' writing is what the steps wait for), with
// `back_to_back_ratio` (median against the median with undo off) and the mean (a few steps of a run
// write their files themselves). `*_cpu_ms` are the processor time of the
// whole process per step (every core, the spill files' writers included, up to the end of the
// writing the steps started), which a loaded machine disturbs less than the wall time.
void BM_UndoCost(benchmark::State &state)
{
    const auto msOf = [](const std::function<void()> &fn) {
        QElapsedTimer t;
        t.start();
        fn();
        return t.nsecsElapsed() / 1e6;
    };
    double offCpu = 0, backToBackCpu = 0;
    int offCount = 0, backToBackCount = 0;
    const UndoCostOp &op = undoCostOps().at(size_t(state.range(0)));
    state.SetLabel(op.name);
    constexpr int kSteps = 9;
    std::vector<double> on, off, onBackToBack;
    const double load = loadAverage();
    for (auto _ : state) {
        PictureDocument bare;
        bare.load(fixture().jpegPath);
        bare.autoUndo = false;
        auto doc = std::make_unique<PictureDocument>();
        doc->load(fixture().jpegPath);
        for (int i = 0; i < 8; ++i)
            op.run(*doc);
        operatorPause(*doc);
        for (int i = 0; i < kSteps; ++i) {
            on.push_back(msOf([&] { op.run(*doc); }));
            operatorPause(*doc);
            const double cpu = processCpuMs();
            off.push_back(msOf([&] { op.run(bare); }));
            offCpu += processCpuMs() - cpu;
            ++offCount;
        }
        const double cpu = processCpuMs();
        for (int i = 0; i < kSteps; ++i)
            onBackToBack.push_back(msOf([&] { op.run(*doc); }));
        operatorPause(*doc);
        backToBackCpu += processCpuMs() - cpu;
        backToBackCount += kSteps;
        state.SetIterationTime(medianOf(on) / 1000);
        doc.reset();
    }
    state.counters["on_med_ms"] = medianOf(on);
    state.counters["on_p90_ms"] = quantileOf(on, 0.9);
    state.counters["off_med_ms"] = medianOf(off);
    state.counters["off_p90_ms"] = quantileOf(off, 0.9);
    state.counters["ratio_med"] = medianOf(on) / std::max(1e-9, medianOf(off));
    state.counters["ratio_p90"] = quantileOf(on, 0.9) / std::max(1e-9, quantileOf(off, 0.9));
    state.counters["back_to_back_med_ms"] = medianOf(onBackToBack);
    state.counters["back_to_back_p90_ms"] = quantileOf(onBackToBack, 0.9);
    state.counters["back_to_back_ratio"] = medianOf(onBackToBack) / std::max(1e-9, medianOf(off));
    double backToBackSum = 0;
    for (double ms : onBackToBack)
        backToBackSum += ms;
    state.counters["back_to_back_mean_ms"] = backToBackSum / double(std::max<size_t>(1, onBackToBack.size()));
    state.counters["off_cpu_ms"] = offCpu / std::max(1, offCount);
    state.counters["back_to_back_cpu_ms"] = backToBackCpu / std::max(1, backToBackCount);
    state.counters["load"] = load;
}

// Thirty white balances one after the other on the opened 20 MP picture, with undo on (the default
// budgets, eight steps already kept, so that every step sends an older one to a spill file) and with
// undo off, alternately in pairs of runs. Each run's figure is per step: wall time up to the end of the
// writing the steps started (`on_ms`, `off_ms`, medians of the runs) and the processor time of the
// whole process (`on_cpu_ms`, `off_cpu_ms`). `ratio` is the median of the runs' ratios; `load` the
// machine's load average at the start.
void BM_UndoCostBackToBack(benchmark::State &state)
{
    constexpr int kSteps = 30;
    std::vector<double> onMs, offMs, onCpu, offCpu, ratios;
    const double load = loadAverage();
    for (auto _ : state) {
        for (int pair = 0; pair < 3; ++pair) {
            double ms[2] = {0, 0};
            for (bool undo : {true, false}) {
                auto doc = std::make_unique<PictureDocument>();
                doc->load(fixture().jpegPath);
                doc->autoUndo = undo;
                for (int i = 0; i < 8; ++i)
                    doc->proc().whiteBalance();
                doc->waitForUndoFiles();
                const double cpu = processCpuMs();
                QElapsedTimer t;
                t.start();
                for (int i = 0; i < kSteps; ++i)
                    doc->proc().whiteBalance();
                doc->waitForUndoFiles();
                ms[undo] = t.nsecsElapsed() / 1e6 / kSteps;
                (undo ? onMs : offMs).push_back(ms[undo]);
                (undo ? onCpu : offCpu).push_back((processCpuMs() - cpu) / kSteps);
            }
            ratios.push_back(ms[1] / std::max(1e-9, ms[0]));
        }
        state.SetIterationTime(medianOf(onMs) * kSteps / 1000);
    }
    state.counters["on_ms"] = medianOf(onMs);
    state.counters["off_ms"] = medianOf(offMs);
    state.counters["on_cpu_ms"] = medianOf(onCpu);
    state.counters["off_cpu_ms"] = medianOf(offCpu);
    state.counters["ratio"] = medianOf(ratios);
    state.counters["load"] = load;
}

// Fifty steps on the opened 20 MP picture mixing resizes (with their new DPI), rotations, grey levels
// (with the colour mode), selection-limited and whole-picture operations and a step without an
// operation, then undone to the start: the original pixels, size, resolution and colour mode must
// come back (`exact` 1; the run fails otherwise). Reported: medians and 90th percentiles of the
// steps and the undos, and the spill files' peak.
void BM_FiftyStepsUndone(benchmark::State &state)
{
    const std::vector<std::function<void(PictureDocument &, int)>> kinds = {
        [](PictureDocument &d, int i) {
            const int w = std::min(6000, d.width() * (i % 2 ? 3 : 4) / (i % 2 ? 4 : 3));
            const int h = std::min(6000, d.height() * (i % 2 ? 3 : 4) / (i % 2 ? 4 : 3));
            d.proc().resample(w, h, ResampleFilter::Triangle);
            d.setDpi(100 + i, 100 + i);
        },
        [](PictureDocument &d, int i) { d.proc().rotate90(i % 2); },
        [](PictureDocument &d, int) {
            d.proc().grey();
            d.io().colourMode = ColourGrey;
        },
        [](PictureDocument &d, int i) {
            d.selectRect(i * 7, i * 5, d.width() / 2 + i * 7, d.height() / 2);
            d.proc().contrast(10 + i);
            d.deselect();
        },
        [](PictureDocument &d, int i) { d.proc().intensity(i % 2 ? 12 : -12); },
        [](PictureDocument &d, int i) { d.proc().flip(i % 2); },
        [](PictureDocument &d, int) {
            d.saveUndo(QStringLiteral("Merge layers"));
            d.io().colourMode = ColourYCbCr;
        },
    };
    std::vector<double> stepMs, undoMs;
    qint64 peakSpill = 0;
    bool exact = true;
    const double load = loadAverage();
    QElapsedTimer t;
    for (auto _ : state) {
        auto doc = std::make_unique<PictureDocument>();
        doc->load(fixture().jpegPath);
        doc->setDpi(600, 600);
        const QImage original = doc->image();
        const int colourMode = doc->io().colourMode;
        double total = 0;
        for (int i = 0; i < 50; ++i) {
            t.start();
            kinds[size_t(i * 5 % int(kinds.size()))](*doc, i);
            stepMs.push_back(t.nsecsElapsed() / 1e6);
            total += stepMs.back();
            peakSpill = std::max(peakSpill, doc->spillBytes());
        }
        exact = doc->undoCount() == 50;
        while (doc->canUndo()) {
            t.start();
            doc->undo();
            undoMs.push_back(t.nsecsElapsed() / 1e6);
            total += undoMs.back();
        }
        exact = exact && doc->image() == original && doc->io().dpiX == 600 && doc->io().dpiY == 600
                && doc->viewDpiX() == 600 && doc->io().colourMode == colourMode;
        state.SetIterationTime(total / 1000);
        doc.reset();
    }
    if (!exact)
        state.SkipWithError("the picture undone to the start is not the original");
    state.counters["exact"] = exact ? 1 : 0;
    state.counters["step_med_ms"] = medianOf(stepMs);
    state.counters["step_p90_ms"] = quantileOf(stepMs, 0.9);
    state.counters["undo_med_ms"] = medianOf(undoMs);
    state.counters["undo_p90_ms"] = quantileOf(undoMs, 0.9);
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
        // White balance from the whole picture's statistics, applied while cutting out the mask's part.
        ChannelLuts luts;
        const QRect mask(400, 300, 4000, 3000);
        p.image = whiteBalanceLuts(p.image, luts) ? copyThroughLuts(p.image, mask, luts) : p.image.copy(mask);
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

// The lossless writers beside JPEG on the 20 MP photo, by PictureFormat: PNG, TIFF, JPEG 2000.
void BM_EncodeLossless(benchmark::State &state)
{
    const Picture &p = fixture().picture;
    const auto format = PictureFormat(state.range(0));
    state.SetLabel(format == PictureFormat::Png ? "png" : format == PictureFormat::Tiff ? "tiff" : "jp2");
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = encodePicture(p, format).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = double(bytes) / (1 << 20);
    state.counters["load"] = loadAverage();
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


// ---- interleaved pairs ---------------------------------------------------------------------------

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double secondsOf(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

// Each callable returns the seconds it took (so that its own setup stays out). Counters: both
// medians in milliseconds, the median of subject / anchor over the pairs, and the load average.
void runPairs(benchmark::State &state, int pairs, const std::function<double()> &anchor,
              const std::function<double()> &subject, const char *anchorName = "anchor_ms",
              const char *subjectName = "ms")
{
    const double loadBefore = loadAverage();
    std::vector<double> a, b, ratio;
    for (auto _ : state) {
        for (int i = 0; i < pairs; ++i) {
            const double ta = anchor();
            const double tb = subject();
            if (ta <= 0 || tb <= 0) {
                state.SkipWithError("a run of the pair failed");
                return;
            }
            a.push_back(ta);
            b.push_back(tb);
            ratio.push_back(tb / ta);
        }
        state.SetIterationTime(median(b));
    }
    state.counters[anchorName] = median(a) * 1000;
    state.counters[subjectName] = median(b) * 1000;
    state.counters["ratio"] = median(ratio);
    state.counters["load"] = (loadBefore + loadAverage()) / 2;
}

constexpr int kPairs = 7;

// A run of convert; 0 when it failed.
double convertSeconds(const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return 0;
    return t.nsecsElapsed() / 1e9;
}

// ---- the 50-megapixel picture in the image window -------------------------------------------------

constexpr int kWidth50 = 8688;
constexpr int kHeight50 = 5792;

struct Fixture50
{
    QTemporaryDir dir;
    QString jpegPath;
    Fixture50()
    {
        Picture picture;
        picture.image = photoLike(kWidth50, kHeight50);
        picture.io.cameWithExif = true;
        picture.io.focalLength = 35;
        jpegPath = dir.filePath(QStringLiteral("photo50.jpg"));
        writePicture(jpegPath, picture, PictureFormat::Jpeg);
    }
};

Fixture50 &fixture50()
{
    static Fixture50 f;
    return f;
}

// The bare anchor: the file read and decoded by libjpeg-turbo into a 32-bit buffer.
double bareDecodeSeconds(const QString &path)
{
    return secondsOf([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        std::vector<unsigned char> buffer;
        qzl::bench::bareDecodeBgra(f.readAll(), buffer);
        benchmark::DoNotOptimize(buffer.data());
    });
}

// The image window's document and view at a desktop window's size, fitted as a new window is.
struct Window
{
    PictureDocument doc;
    ImageView view;
    Window()
    {
        view.resize(1280, 800);
        view.setDocument(&doc);
        view.show();
        QCoreApplication::processEvents();
    }
    void paint() { benchmark::DoNotOptimize(view.viewport()->grab().width()); }
};

// Open: the file into the document, the view fitted and painted once, against a bare decode.
void BM_WindowOpen50Pairs(benchmark::State &state)
{
    const QString path = fixture50().jpegPath;
    runPairs(state, kPairs, [&] { return bareDecodeSeconds(path); },
             [&] {
                 Window w;
                 return secondsOf([&] {
                     w.doc.load(path);
                     w.view.fit();
                     w.paint();
                 });
             },
             "bare_decode_ms", "open_ms");
}

// White balance or a flip through the document's processor, then the repaint; the same step with
// undo off is the subject here, with undo on (an empty history, the default budget) it is the anchor,
// so that `undo_ms` minus `ms` is what the undo step adds.
void windowStep(benchmark::State &state, const std::function<void(PictureDocument &)> &step)
{
    Window w;
    w.doc.load(fixture50().jpegPath);
    w.view.fit();
    w.paint();
    runPairs(state, kPairs,
             [&] {
                 w.doc.clearUndo();
                 w.doc.autoUndo = true;
                 return secondsOf([&] {
                     step(w.doc);
                     w.paint();
                 });
             },
             [&] {
                 w.doc.clearUndo();
                 w.doc.autoUndo = false;
                 return secondsOf([&] {
                     step(w.doc);
                     w.paint();
                 });
             },
             "with_undo_ms", "ms");
}

void BM_WindowWhiteBalance50(benchmark::State &state)
{
    windowStep(state, [](PictureDocument &doc) { doc.proc().whiteBalance(); });
}

void BM_WindowFlip50(benchmark::State &state)
{
    const bool horizontal = state.range(0) != 0;
    windowStep(state, [horizontal](PictureDocument &doc) { doc.proc().flip(horizontal); });
}

// A zoom step at or below 100 % (the zoom tool's halving and doubling, and fitting), each a setZoom and
// the repaint; the first paint after the picture changed (which makes the reduced levels) on its own.
void BM_WindowZoomStep50(benchmark::State &state)
{
    Window w;
    w.doc.load(fixture50().jpegPath);
    w.doc.autoUndo = false;  // the undo step is not what this measures
    std::vector<double> steps, firsts;
    const double zooms[] = {100, 50, 25, 12.5, 6.25, 12.5, 25, 50, 100, 33, 17, 8};
    for (auto _ : state) {
        w.doc.proc().flip(true);  // a changed picture, as after an edit
        firsts.push_back(secondsOf([&] {
            w.view.fit();
            w.paint();
        }));
        for (double z : zooms)
            steps.push_back(secondsOf([&] {
                w.view.setZoom(z);
                w.paint();
            }));
        state.SetIterationTime(median(steps));
    }
    state.counters["step_ms"] = median(steps) * 1000;
    state.counters["step_max_ms"] = *std::max_element(steps.begin(), steps.end()) * 1000;
    state.counters["first_paint_ms"] = median(firsts) * 1000;
    state.counters["load"] = loadAverage();
}

// ---- 20 MP: white balance and the preparation against convert --------------------------------------

// White balance on the decoded picture against `convert -auto-level` (ImageMagick has no white-patch
// balance; its auto-level, a per-channel stretch from one statistics pass and one pass of lookups, is
// the nearest). convert's own figure includes its start and reading the PPM, so a convert that only
// reads the file runs in each pair too: `op_ratio` compares with the operation alone (the difference).
void BM_WhiteBalanceVsConvertPairs(benchmark::State &state)
{
    Fixture *withConvert = fixtureWithConvert(state);
    if (!withConvert)
        return;
    Fixture &f = *withConvert;
    std::vector<double> reads, ops, opRatios;
    runPairs(state, kPairs,
             [&] {
                 const double read = convertSeconds({f.ppmPath, QStringLiteral("null:")});
                 const double level = convertSeconds({f.ppmPath, QStringLiteral("-auto-level"), QStringLiteral("null:")});
                 reads.push_back(read);
                 ops.push_back(level - read);
                 return read > 0 ? level : 0;
             },
             [&] {
                 QImage img = f.picture.image.copy();
                 const double t = secondsOf([&] { whiteBalance(img); });
                 if (!ops.empty() && ops.back() > 0)
                     opRatios.push_back(t / ops.back());
                 return t;
             },
             "convert_ms", "ms");
    state.counters["convert_read_ms"] = median(reads) * 1000;
    state.counters["convert_op_ms"] = median(ops) * 1000;
    state.counters["op_ratio"] = median(opRatios);
}

// The released picture: decode the file, white balance, crop to the mask, Lanczos3 to the print
// resolution, save as JPEG with its EXIF; against convert doing the same from the same file.
double prepareSeconds(const QString &in, const QString &out)
{
    return secondsOf([&] {
        Picture p = readPicture(in);
        ChannelLuts luts;
        const QRect mask(400, 300, 4000, 3000);
        p.image = whiteBalanceLuts(p.image, luts) ? copyThroughLuts(p.image, mask, luts) : p.image.copy(mask);
        p.image = resample(p.image, 2362, 1772, ResampleFilter::Lanczos3);
        writePicture(out, p, PictureFormat::Jpeg);
    });
}

void BM_PrepareVsConvertPairs(benchmark::State &state)
{
    Fixture *withConvert = fixtureWithConvert(state);
    if (!withConvert)
        return;
    Fixture &f = *withConvert;
    const QString ours = f.dir.filePath(QStringLiteral("prepared-ours.jpg"));
    runPairs(state, kPairs,
             [&] {
                 return convertSeconds({f.jpegPath, QStringLiteral("-auto-level"), QStringLiteral("-crop"),
                                        QStringLiteral("4000x3000+400+300"), QStringLiteral("-filter"),
                                        QStringLiteral("Lanczos"), QStringLiteral("-resize"),
                                        QStringLiteral("2362x1772!"), QStringLiteral("-quality"),
                                        QStringLiteral("90"), f.dir.filePath(QStringLiteral("prepared.jpg"))});
             },
             [&] { return prepareSeconds(f.jpegPath, ours); }, "convert_ms", "ms");
}

// ---- 20 MP: the chain of a model picture, step by step, against convert's marginal times ----------

// The steps as the program takes them: the camera's JPEG read, white balance of the whole picture, the
// mask's part cut out, Lanczos3 to the catalogue's resolution (508 to 300 dpi) and the model picture
// saved as JPEG with its EXIF (a fresh thumbnail in it).
struct ChainStep
{
    const char *name;
    QStringList convertArgs;     // convert doing the step, as its own figure includes start and reading
    QStringList convertBaseline; // convert doing only that start and reading
};

constexpr int kModelWidth = 2362, kModelHeight = 1772;
const QRect kMaskRect(400, 300, 4000, 3000);

// Two pictures convert reads as its steps' inputs (the cut-out part and the resampled picture), and a
// tiny one whose reading is convert's start.
struct ChainInputs
{
    QString cropPpm, modelPpm, tinyPpm;
    explicit ChainInputs(Fixture &f)
    {
        cropPpm = f.dir.filePath(QStringLiteral("crop.ppm"));
        modelPpm = f.dir.filePath(QStringLiteral("model.ppm"));
        tinyPpm = f.dir.filePath(QStringLiteral("tiny.ppm"));
        Picture p;
        p.image = f.picture.image.copy(kMaskRect);
        writePicture(cropPpm, p, PictureFormat::Ppm);
        p.image = resample(p.image, kModelWidth, kModelHeight, ResampleFilter::Lanczos3);
        writePicture(modelPpm, p, PictureFormat::Ppm);
        p.image = f.picture.image.copy(0, 0, 8, 8);
        writePicture(tinyPpm, p, PictureFormat::Ppm);
    }
};

// Per pair of runs: each step of ours timed on its own, then convert doing each step and its baseline;
// a step's marginal time in convert is the difference. Counters per step: `<step>_ms` (ours),
// `<step>_im_ms` (convert's marginal time), `<step>_ratio` (median of the pairs' ratios). `sum_ratio` is
// the sum of our steps' medians over the sum of convert's; `chain_ratio` the median over the pairs of our
// whole chain against convert's chain in one run less its start (`chain_ms`, `chain_im_ms`).
void BM_ChainStepsVsConvertPairs(benchmark::State &state)
{
    Fixture *withConvert = fixtureWithConvert(state);
    if (!withConvert)
        return;
    Fixture &f = *withConvert;
    const ChainInputs in(f);
    const QString out = f.dir.filePath(QStringLiteral("model-ours.jpg"));
    const QString imOut = f.dir.filePath(QStringLiteral("model-im.jpg"));
    const QString crop = QStringLiteral("%1x%2+%3+%4")
                             .arg(kMaskRect.width())
                             .arg(kMaskRect.height())
                             .arg(kMaskRect.x())
                             .arg(kMaskRect.y());
    const QString size = QStringLiteral("%1x%2!").arg(kModelWidth).arg(kModelHeight);
    const QString nul = QStringLiteral("null:");
    const std::vector<ChainStep> steps = {
        {"decode", {f.jpegPath, nul}, {in.tinyPpm, nul}},
        {"white_balance", {f.ppmPath, QStringLiteral("-auto-level"), nul}, {f.ppmPath, nul}},
        {"crop", {f.ppmPath, QStringLiteral("-crop"), crop, nul}, {f.ppmPath, nul}},
        {"resample",
         {in.cropPpm, QStringLiteral("-filter"), QStringLiteral("Lanczos"), QStringLiteral("-resize"), size,
          nul},
         {in.cropPpm, nul}},
        {"save", {in.modelPpm, QStringLiteral("-quality"), QStringLiteral("90"), imOut}, {in.modelPpm, nul}},
    };
    // The whole chain in one run of convert, less its start.
    QStringList imChain = {f.jpegPath, QStringLiteral("-auto-level"), QStringLiteral("-crop"), crop};
    imChain << QStringLiteral("-filter") << QStringLiteral("Lanczos") << QStringLiteral("-resize") << size
            << QStringLiteral("-quality") << QStringLiteral("90") << imOut;
    const size_t n = steps.size();
    std::vector<std::vector<double>> ours(n), theirs(n), ratios(n);
    std::vector<double> chainOurs, chainTheirs, chainRatios;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            // Ours, the steps one after the other on one picture.
            std::vector<double> t(n);
            Picture p;
            t[0] = secondsOf([&] { p = readPicture(f.jpegPath); });
            t[1] = secondsOf([&] { whiteBalance(p.image); });
            t[2] = secondsOf([&] { p.image = copyArea(p.image, kMaskRect); });
            t[3] = secondsOf(
                [&] { p.image = resample(p.image, kModelWidth, kModelHeight, ResampleFilter::Lanczos3); });
            p.io.dpiX = p.io.dpiY = 300;
            t[4] = secondsOf([&] { writePicture(out, p, PictureFormat::Jpeg); });
            // convert's, each step beside its baseline.
            std::vector<double> m(n);
            for (size_t i = 0; i < n; ++i) {
                const double base = convertSeconds(steps[i].convertBaseline);
                const double full = convertSeconds(steps[i].convertArgs);
                if (base <= 0 || full <= 0) {
                    state.SkipWithError("a run of convert failed");
                    return;
                }
                m[i] = full - base;
            }
            const double start = convertSeconds({in.tinyPpm, nul});
            const double chain = convertSeconds(imChain);
            if (start <= 0 || chain <= 0) {
                state.SkipWithError("a run of convert failed");
                return;
            }
            double total = 0;
            for (size_t i = 0; i < n; ++i) {
                ours[i].push_back(t[i]);
                theirs[i].push_back(m[i]);
                ratios[i].push_back(m[i] > 0 ? t[i] / m[i] : 99);
                total += t[i];
            }
            chainOurs.push_back(total);
            chainTheirs.push_back(chain - start);
            chainRatios.push_back(chain > start ? total / (chain - start) : 99);
        }
        state.SetIterationTime(median(chainOurs));
    }
    double sumOurs = 0, sumTheirs = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::string name = steps[i].name;
        state.counters[name + "_ms"] = median(ours[i]) * 1000;
        state.counters[name + "_im_ms"] = median(theirs[i]) * 1000;
        state.counters[name + "_ratio"] = median(ratios[i]);
        sumOurs += median(ours[i]);
        sumTheirs += median(theirs[i]);
    }
    state.counters["sum_ratio"] = sumOurs / std::max(1e-9, sumTheirs);
    state.counters["chain_ms"] = median(chainOurs) * 1000;
    state.counters["chain_im_ms"] = median(chainTheirs) * 1000;
    state.counters["chain_ratio"] = median(chainRatios);
    state.counters["load"] = (loadBefore + loadAverage()) / 2;
}

// ---- 20 MP: rotation and the GIF writer against convert --------------------------------------------

// convert's figure includes its start and reading the PPM (`convert_read_ms` says how much of it that
// is, from a convert that only reads the file in each pair); `op_ratio` compares with the operation
// alone (the difference). Argument: 90 for the exact quarter turn, else the angle (bilinear).
void BM_RotateVsConvertPairs(benchmark::State &state)
{
    Fixture *withConvert = fixtureWithConvert(state);
    if (!withConvert)
        return;
    Fixture &f = *withConvert;
    const int degrees = int(state.range(0));
    state.SetLabel(degrees == 90 ? "rotated90" : "rotatedBy");
    std::vector<double> reads, ops, opRatios;
    runPairs(state, kPairs,
             [&] {
                 const double read = convertSeconds({f.ppmPath, QStringLiteral("null:")});
                 const double turn = convertSeconds({f.ppmPath, QStringLiteral("-background"),
                                                     QStringLiteral("white"), QStringLiteral("-rotate"),
                                                     QString::number(-degrees), QStringLiteral("null:")});
                 reads.push_back(read);
                 ops.push_back(turn - read);
                 return read > 0 ? turn : 0;
             },
             [&] {
                 QImage out;
                 const double t = secondsOf([&] {
                     out = degrees == 90 ? rotated90(f.picture.image, true)
                                         : rotatedBy(f.picture.image, degrees, Qt::white);
                 });
                 benchmark::DoNotOptimize(out.constBits());
                 if (!ops.empty() && ops.back() > 0)
                     opRatios.push_back(t / ops.back());
                 return t;
             },
             "convert_ms", "ms");
    state.counters["convert_read_ms"] = median(reads) * 1000;
    state.counters["convert_op_ms"] = median(ops) * 1000;
    state.counters["op_ratio"] = median(opRatios);
}

// A photo saved as GIF (more than 256 colours: counted and cut to a palette, then written) against
// convert writing the same picture as GIF (its own quantisation).
void BM_GifVsConvertPairs(benchmark::State &state)
{
    Fixture *withConvert = fixtureWithConvert(state);
    if (!withConvert)
        return;
    Fixture &f = *withConvert;
    const QString ours = f.dir.filePath(QStringLiteral("ours.gif"));
    runPairs(state, kPairs,
             [&] { return convertSeconds({f.ppmPath, f.dir.filePath(QStringLiteral("convert.gif"))}); },
             [&] { return secondsOf([&] { writePicture(ours, f.picture, PictureFormat::Gif); }); },
             "convert_ms", "ms");
}

// The check each new picture, reduced view copy or resampling buffer makes before its memory is asked
// for: the memory the process may still take, read from /proc and the cgroup files.
void BM_MemoryFits(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(memoryFits(qint64(1) << 20));
}

}  // namespace

BENCHMARK(BM_MemoryFits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateVsConvertPairs)->Arg(90)->Arg(30)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_GifVsConvertPairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BareLibjpegDecode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQuarter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentStepsWithUndo)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_UndoCost)->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_UndoCostBackToBack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FiftyStepsUndone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PreparePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPrepare)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ConvertDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Lanczos3Half)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLanczosHalf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_WhiteBalance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Equalize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLevel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLossless)
    ->Arg(int(PictureFormat::Png))
    ->Arg(int(PictureFormat::Tiff))
    ->Arg(int(PictureFormat::Jp2))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ConvertEncodeJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_WhiteBalanceVsConvertPairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PrepareVsConvertPairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ChainStepsVsConvertPairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WindowOpen50Pairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WindowWhiteBalance50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WindowFlip50)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WindowZoomStep50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char **argv)
{
    // The window benchmarks need widgets, never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
