// Live view through libgphoto2 over PTP/IP: the camera component on the camera libraries' libgphoto2
// core, against our PTP/IP test camera in this process (tests/ptpip), each frame decoded and drawn into
// the preview's bitmap as the preview panel draws it.
//  - EOS: every tick of the component's live-view timer fetches one frame; an iteration is one tick
//    from its start to the frame drawn, so its time is the time from frame to screen;
//  - PowerShot: the library's thread fetches frames and hands them over; an iteration waits for the
//    next drawn frame, and "to screen" is the main thread's part from the frame handed over to the
//    frame drawn.
// And the release and transfer of pictures of a real body's size.
#include "camera/CamRemote.h"
#include "tests/ptpip/PtpIpCamera.h"
#include "workstation/CaptureCore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace qzl;
using qzl::ptpcam::BodyKind;

namespace {

struct Session
{
    std::unique_ptr<ptpcam::PtpIpCamera> camera;
    std::unique_ptr<TCamRemote> remote;

    explicit Session(BodyKind body, bool realSizePictures = false)
    {
        ptpcam::CameraOptions options;
        options.body = body;
        options.port = 0;
        options.realSizePictures = realSizePictures;
        camera = std::make_unique<ptpcam::PtpIpCamera>(options);
        camera->start();
        ::unsetenv("QZL_CAMERA_SCENARIO");
        ::setenv("QZL_CAMERA_SIMULATED", "0", 1);
        ::setenv("QZL_CAMERA_PORTS", camera->portString().c_str(), 1);
        remote = std::make_unique<TCamRemote>();
        remote->EnumerateCameras();
        remote->Connect(body == BodyKind::Eos ? CameraFamilyEOS : CameraFamilyPowerShot, 0);
        RemoteCapabilitiesType caps;
        remote->EnterRemoteMode(ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, false, QString(), caps);
    }
    ~Session()
    {
        remote->StopViewfinder();
        remote->ExitRemoteMode();
        remote->Disconnect();
        remote->FinishSDKs();
        remote.reset();
        camera->stop();
    }
};

// Decodes a frame and draws it into the preview's bitmap; true when it was a picture.
bool draw(QBuffer &jpeg, QImage &view, QSize &size)
{
    QImage frame;
    if (!frame.loadFromData(jpeg.data(), "JPEG"))
        return false;
    size = frame.size();
    capture::CopyFrameInto(frame, view, frame.width() >= frame.height());
    return true;
}

void GphotoLiveViewEOSTick(benchmark::State &state)
{
    Session s(BodyKind::Eos);
    QImage view = capture::ViewfinderBackground();
    int64_t drawn = 0, ticks = 0;
    QSize size;
    s.remote->OnViewfinderEvent = [&](QBuffer &jpeg) { drawn += draw(jpeg, view, size); };
    // The timer stays quiet; the benchmark ticks itself.
    s.remote->EOSViewfinderRefreshInterval = 1000000;
    s.remote->StartViewfinder();
    for (auto _ : state) {
        const int64_t before = drawn;
        while (drawn == before) {
            s.remote->TimerEOSViewfinderTimer();
            ++ticks;
        }
    }
    state.SetItemsProcessed(drawn);
    state.counters["frames/s"] = benchmark::Counter(double(drawn), benchmark::Counter::kIsRate);
    state.counters["ticks/frame"] = double(ticks) / double(drawn ? drawn : 1);
    state.SetLabel(QStringLiteral("%1x%2 frames").arg(size.width()).arg(size.height()).toStdString());
}

void GphotoLiveViewPowerShot(benchmark::State &state)
{
    Session s(BodyKind::PowerShot);
    QImage view = capture::ViewfinderBackground();
    int64_t drawn = 0;
    double toScreenMs = 0;
    QSize size;
    s.remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
        QElapsedTimer t;
        t.start();
        drawn += draw(jpeg, view, size);
        toScreenMs += double(t.nsecsElapsed()) / 1e6;
    };
    s.remote->StartViewfinder();
    for (auto _ : state) {
        const int64_t before = drawn;
        while (drawn == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    state.SetItemsProcessed(drawn);
    state.counters["frames/s"] = benchmark::Counter(double(drawn), benchmark::Counter::kIsRate);
    state.counters["to screen ms"] = toScreenMs / double(drawn ? drawn : 1);
    state.SetLabel(QStringLiteral("%1x%2 frames").arg(size.width()).arg(size.height()).toStdString());
}

// Release and transfer of a picture of a real body's size (6-8 MB): an iteration is one release, the
// wait for the picture's announcement and its transfer into a file. The camera draws each picture
// when it releases, so the figure includes that; "transfer ms" is the transfer alone.
void GphotoCaptureRealSize(benchmark::State &state)
{
    const BodyKind body = state.range(0) == 0 ? BodyKind::Eos : BodyKind::PowerShot;
    Session s(body, true);
    int announced = 0;
    s.remote->OnRemoteEvent = [&](RemoteEventCallbackType e, AdditionNotifyRemoteEventType extra) {
        if (e == RemoteEventCallbackReleaseImageReady && extra.ImageKind == 2)
            ++announced;
        else if (e == RemoteEventCallbackReleaseComplete)
            announced += extra.ImageCount;
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("picture.jpg"));
    double transferMs = 0;
    int64_t bytes = 0, pictures = 0;
    for (auto _ : state) {
        const int before = announced;
        s.remote->RemoteTakePicture();
        while (announced == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer t;
        t.start();
        s.remote->RemoteGetPicture(file, 1);
        transferMs += double(t.nsecsElapsed()) / 1e6;
        bytes += QFile(file).size();
        ++pictures;
    }
    state.SetBytesProcessed(bytes);
    state.counters["transfer ms"] = transferMs / double(pictures ? pictures : 1);
    state.counters["MB/picture"] = double(bytes) / 1e6 / double(pictures ? pictures : 1);
    state.SetLabel(body == BodyKind::Eos ? "EOS" : "PowerShot");
}

} // namespace

BENCHMARK(GphotoCaptureRealSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(GphotoLiveViewEOSTick)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(GphotoLiveViewPowerShot)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int argc, char **argv)
{
    // libgphoto2 keeps its settings under $HOME: a folder of this run's own.
    QTemporaryDir home;
    ::setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
