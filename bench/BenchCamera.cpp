// The camera component's hot paths through libCDSDK.so and the simulated camera:
//  - live view: frames per second of 960x640 JPEGs, from the library's frame to a decoded QImage on
//    the main thread (the whole way with the camera's own encoding, and the component's part alone);
//  - one release and transfer of a 20-megapixel JPEG into a file, with the 10 ms progress sleeps and
//    with the sleeper at zero; "steps" counts the progress reports of one release and transfer.
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "foundation/Folders.h"
#include "platform/sdk/SimCam.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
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

    explicit Session(const QByteArray &scenario)
    {
        const QString file = scratch().filePath(QStringLiteral("scenario.ini"));
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[Camera1]\nSDK=CD\nModel=Bench\nKeepAlive=0\n" + scenario);
        f.close();
        if (simReset()(QFile::encodeName(file).constData()) != 0)
            throw std::runtime_error("the simulated camera is busy");
        remote = std::make_unique<TCamRemote>();
        remote->EnumerateCameras();
        remote->Connect(CameraFamilyPowerShot, 0);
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
    Session s("FrameWidth=960\nFrameHeight=640\nFrameInterval=1\n");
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

} // namespace

BENCHMARK(LiveViewThroughTheLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LiveViewComponentPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReleaseAndTransfer20MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
