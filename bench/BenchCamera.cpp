// The camera component's hot paths through the camera libraries and the simulated camera:
//  - live view: frames per second of 960x640 JPEGs, from the library's frame to a decoded QImage on
//    the main thread (the whole way with the camera's own encoding, and the component's part alone),
//    through libCDSDK.so, through libPRSDK.so's frame callback and through the EOS timer's tick;
//  - memory over 10,000 live-view frames: the resident set's growth and the simulated core's journal;
//  - one release and transfer of a 20-megapixel JPEG into a file, with the 10 ms progress sleeps and
//    with the sleeper at zero; "steps" counts the progress reports of one release and transfer,
//    "chunks" those of the transfer alone (libPRSDK.so sends blocks of 100,000 bytes).
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "base/Folders.h"
#include "platform/sdk/SimCam.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace qzl;

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

SimCam_Reset_t simReset()
{
    static void *h = ::dlopen(QFile::encodeName(programPath(QStringLiteral("libCDSDK.so"))).constData(),
                              RTLD_NOW | RTLD_LOCAL);
    return h ? reinterpret_cast<SimCam_Reset_t>(::dlsym(h, "SimCam_Reset")) : nullptr;
}

// A connected camera in release control, from a scenario.
struct Session
{
    std::unique_ptr<TCamRemote> remote;

    explicit Session(const QByteArray &scenario, const QByteArray &sdk = "CD")
    {
        const QString file = scratch().filePath(QStringLiteral("scenario.ini"));
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[Camera1]\nSDK=" + sdk + "\nModel=Bench\nKeepAlive=0\n" + scenario);
        f.close();
        if (simReset()(QFile::encodeName(file).constData()) != 0)
            throw std::runtime_error("the simulated camera is busy");
        remote = std::make_unique<TCamRemote>();
        remote->EnumerateCameras();
        remote->Connect(sdk == "EDS" ? CameraFamilyEOS : CameraFamilyPowerShot, 0);
        RemoteCapabilitiesType caps;
        remote->EnterRemoteMode(ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, false, QString(), caps);
    }
    ~Session()
    {
        remote->StopViewfinder();
        remote->ExitRemoteMode();
        remote->Disconnect();
        remote->FinishSDKs();
    }
};

void LiveViewThroughTheLibrary(benchmark::State &state)
{
    // 0: libCDSDK.so, 1: libPRSDK.so; both call back on the camera's thread.
    Session s("FrameWidth=960\nFrameHeight=640\nFrameInterval=1\n", state.range(0) ? "PR" : "CD");
    state.SetLabel(state.range(0) ? "PowerShot SDK callback" : "CD-SDK callback");
    int64_t decoded = 0;
    s.remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
        QImage image;
        image.loadFromData(jpeg.data(), "JPEG");
        if (image.width() == 960)
            ++decoded;
    };
    s.remote->StartViewfinder();
    for (auto _ : state) {
        const int64_t before = decoded;
        while (decoded == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    s.remote->StopViewfinder();
    state.SetItemsProcessed(decoded);
    state.counters["frames/s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

// The EOS path: every tick of the component's timer fetches one frame from libEDSDK.so.
void LiveViewEOSTick(benchmark::State &state)
{
    Session s("FrameWidth=960\nFrameHeight=640\nFrameInterval=1\n", "EDS");
    int64_t decoded = 0, ticks = 0;
    s.remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
        QImage image;
        image.loadFromData(jpeg.data(), "JPEG");
        decoded += image.width() == 960;
    };
    // The timer stays quiet; the benchmark ticks itself.
    s.remote->EOSViewfinderRefreshInterval = 1000000;
    s.remote->StartViewfinder();
    for (auto _ : state) {
        const int64_t before = decoded;
        while (decoded == before) {
            s.remote->TimerEOSViewfinderTimer();
            ++ticks;
        }
    }
    s.remote->StopViewfinder();
    state.SetItemsProcessed(decoded);
    state.counters["frames/s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
    state.counters["ticks/frame"] = double(ticks) / double(decoded ? decoded : 1);
}

// The component's part alone: the library's thread hands over ready frames as fast as they are taken.
void LiveViewComponentPath(benchmark::State &state)
{
    auto remote = std::make_unique<TCamRemote>();
    QImage card(960, 640, QImage::Format_RGB32);
    card.fill(Qt::darkCyan);
    QByteArray jpeg;
    {
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        card.save(&b, "JPEG", 85);
    }
    int64_t decoded = 0;
    remote->OnViewfinderEvent = [&](QBuffer &frame) {
        QImage image;
        image.loadFromData(frame.data(), "JPEG");
        decoded += image.width() == 960;
    };
    const uintptr_t ctx = uintptr_t(remote->InstanceIndex());
    for (auto _ : state) {
        const int64_t before = decoded;
        std::thread sdk([&] { CDViewfinderCallback(jpeg.constData(), uint32_t(jpeg.size()), 0, ctx); });
        sdk.join();
        while (decoded == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    state.SetItemsProcessed(decoded);
    state.counters["frames/s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

// Resident memory of the process, in KiB.
double residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / 1024.0 : 0;
}

// What the simulated camera's call journal holds, in bytes.
double journalBytes()
{
    static void *h = ::dlopen(QFile::encodeName(programPath(QStringLiteral("libCDSDK.so"))).constData(),
                              RTLD_NOW | RTLD_LOCAL);
    auto journal = h ? reinterpret_cast<SimCam_Journal_t>(::dlsym(h, "SimCam_Journal")) : nullptr;
    return journal ? double(journal(nullptr, 0) - 1) : 0;
}

// Memory over a long live view: 10,000 frames of the simulated camera (the camera `Simulated=1`
// offers) through libCDSDK.so's callback (0), libPRSDK.so's callback (1) or the EOS timer's tick (2),
// each decoded as the preview does. "growth KiB" is the resident set's growth from frame 1,000 (when
// the allocator and the decoder have settled) to frame 10,000; "journal KiB" what the simulated core
// kept of the calls by then.
void LiveViewMemoryOver10000Frames(benchmark::State &state)
{
    const char *const sdks[] = {"CD", "PR", "EDS"};
    const int path = int(state.range(0));
    Session s("FrameInterval=1\n", sdks[path]); // the frames of the default camera: 320 x 240
    state.SetLabel(path == 0 ? "CD-SDK callback" : path == 1 ? "PowerShot SDK callback" : "EOS tick");
    constexpr int kFrames = 10000, kSettled = 1000;
    int64_t decoded = 0;
    s.remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
        QImage image;
        image.loadFromData(jpeg.data(), "JPEG");
        decoded += image.width() == 320;
    };
    if (path == 2)
        s.remote->EOSViewfinderRefreshInterval = 1000000; // the benchmark ticks itself
    double settled = 0, end = 0;
    for (auto _ : state) {
        s.remote->StartViewfinder();
        while (decoded < kFrames) {
            if (path == 2)
                s.remote->TimerEOSViewfinderTimer();
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (decoded == kSettled && settled == 0)
                settled = residentKiB();
        }
        s.remote->StopViewfinder();
        end = residentKiB();
    }
    state.counters["frames"] = double(decoded);
    state.counters["growth KiB"] = end - settled;
    state.counters["journal KiB"] = journalBytes() / 1024.0;
}

void ReleaseAndTransfer20MP(benchmark::State &state)
{
    const bool realSleeps = state.range(0) != 0;
    Session s("PictureWidth=5472\nPictureHeight=3648\n");
    if (!realSleeps)
        SetCamSleeper([](int) {});
    int steps = 0;
    s.remote->OnRemoteTakePictureEvent = [&](int32_t) { ++steps; };
    s.remote->OnRemoteGetPictureEvent = [&](int32_t) { ++steps; };
    const QString file = scratch().filePath(QStringLiteral("picture.jpg"));
    int64_t releases = 0;
    for (auto _ : state) {
        steps = 0;
        s.remote->RemoteTakePicture();
        s.remote->RemoteGetPicture(file);
        ++releases;
    }
    SetCamSleeper({});
    state.counters["steps"] = steps;
    state.counters["MB"] = double(QFile(file).size()) / 1e6;
    state.SetLabel(realSleeps ? "10 ms progress sleeps" : "sleeper at zero");
    (void)releases;
}

// The same through libPRSDK.so (1) and libEDSDK.so (2): the transfer waits for the release's event.
void ReleaseAndTransfer20MPNewer(benchmark::State &state)
{
    const bool realSleeps = state.range(0) != 0;
    const bool eos = state.range(1) == 2;
    Session s("PictureWidth=5472\nPictureHeight=3648\n", eos ? "EDS" : "PR");
    if (!realSleeps)
        SetCamSleeper([](int) {});
    int steps = 0, released = 0;
    s.remote->OnRemoteGetPictureEvent = [&](int32_t) { ++steps; };
    s.remote->OnRemoteEvent = [&](RemoteEventCallbackType, AdditionNotifyRemoteEventType) { ++released; };
    const QString file = scratch().filePath(QStringLiteral("picture.jpg"));
    for (auto _ : state) {
        steps = 0;
        const int before = released;
        s.remote->RemoteTakePicture();
        while (released == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        s.remote->RemoteGetPicture(file, 1);
    }
    SetCamSleeper({});
    state.counters["chunks"] = steps;
    state.counters["MB"] = double(QFile(file).size()) / 1e6;
    state.SetLabel(QByteArray(eos ? "libEDSDK.so, " : "libPRSDK.so, ") +
                   (realSleeps ? "10 ms progress sleeps" : "sleeper at zero"));
}

} // namespace

BENCHMARK(LiveViewThroughTheLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LiveViewEOSTick)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LiveViewComponentPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LiveViewMemoryOver10000Frames)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ReleaseAndTransfer20MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ReleaseAndTransfer20MPNewer)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char **argv)
{
    // The camera libraries serve these runs from the simulated camera.
    ::setenv("QZL_CAMERA_SIMULATED", "1", 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
