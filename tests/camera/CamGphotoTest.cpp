// TCamRemote over libgphoto2: the camera libraries on their libgphoto2 core drive our PTP/IP test
// camera (tests/ptpip) through libgphoto2's real ptp2 driver, as an EOS body and as a PowerShot body.
// Each case is one behaviour of the camera kit, its faults included, with the message it gives.
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "camera/CameraStrings.h"
#include "base/ResStr.h"
#include "tests/camera/RemoteTestKit.h"
#include "tests/ptpip/PtpIpCamera.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace qzl;
using qzl::ptpcam::BodyKind;
using qzl::ptpcam::CameraOptions;
using qzl::ptpcam::PtpIpCamera;
using qzl::test::errorOf;
using qzl::test::pumpUntil;

namespace {

class CamGphotoTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // libgphoto2 keeps its settings (the PTP/IP identity, the capture target) under $HOME.
        ::setenv("HOME", test::freshDir(QStringLiteral("home")).toLocal8Bit().constData(), 1);
        registerCameraStrings();
    }

    void TearDown() override
    {
        if (remote)
            test::closeQuietly(*remote);
        remote.reset();
        if (camera)
            camera->stop();
        ::setenv("QZL_CAMERA_SIMULATED", "1", 1);
        ::unsetenv("QZL_CAMERA_PORTS");
        SetCamSleeper({});
    }

    // The test camera on a port of its own, named to the libraries as the ini names a Wi-Fi camera.
    void start(BodyKind body, const std::vector<std::string> &faults = {})
    {
        CameraOptions options;
        options.body = body;
        options.port = 0;
        options.startCommands = faults;
        camera = std::make_unique<PtpIpCamera>(options);
        camera->start();
        pictures = 0;
        ::unsetenv("QZL_CAMERA_SCENARIO");
        ::setenv("QZL_CAMERA_SIMULATED", "0", 1);
        ::setenv("QZL_CAMERA_PORTS", camera->portString().c_str(), 1);
        SetCamSleeper([](int) {});
        remote = std::make_unique<TCamRemote>();
    }

    CameraFamilyType family(BodyKind body) const
    {
        return body == BodyKind::Eos ? CameraFamilyEOS : CameraFamilyPowerShot;
    }

    ConnectInfoType connect(BodyKind body)
    {
        remote->EnumerateCameras();
        return remote->Connect(family(body), 0);
    }

    RemoteCapabilitiesType enterRemote(bool probe = false)
    {
        RemoteCapabilitiesType caps;
        remote->EnterRemoteMode(ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, probe, QString(), caps);
        return caps;
    }

    // Counts the pictures the component announces for transfer.
    void countPictures()
    {
        remote->OnRemoteEvent = [this](RemoteEventCallbackType e, AdditionNotifyRemoteEventType extra) {
            if (e == RemoteEventCallbackReleaseImageReady && extra.ImageKind == 2)
                ++pictures;
            else if (e == RemoteEventCallbackReleaseComplete)
                pictures += extra.ImageCount;
        };
    }

    // Collects the component's notices; a body may report a setting change (severity normal) before it
    // goes, so those are left out.
    void collectNotices(std::vector<EventCallbackType> &events)
    {
        remote->OnEvent = [&events](EventCallbackType e) {
            if ((e & 0xFF) != EventSeverityNormal)
                events.push_back(e);
        };
    }

    // Ends one body's round: the component closed, the camera stopped.
    void finishBody()
    {
        remote->OnEvent = nullptr;
        test::closeQuietly(*remote);
        remote.reset();
        camera->stop();
    }

    std::unique_ptr<PtpIpCamera> camera;
    std::unique_ptr<TCamRemote> remote;
    int pictures = 0;
};

// How each family reports a network camera that is gone: the notice, and the release's error after it.
struct LostCamera
{
    BodyKind body;
    EventCallbackType notice;
    const char *releaseError;
};
const LostCamera kLostCameras[] = {
    {BodyKind::Eos, MakeCameraEvent(EventSeverityShutdown, CameraEventShutdownReasonUnknown),
     "EdsSendCommand errorcode 0x000000C1, Communication disconnected"},
    // The PowerShot library reports a lost camera as a general error, with its own notice.
    {BodyKind::PowerShot, MakeCameraEvent(EventSeverityShutdown, CameraEventConnectionDisappeared),
     "PR_RC_Release errorcode 0x00002002, General error"},
};

} // namespace

// Start camera: the libraries list the test camera under its family, connect to it and read its
// model, owner and battery.
TEST_F(CamGphotoTest, StartCameraListsAndConnectsTheBody)
{
    for (BodyKind body : {BodyKind::Eos, BodyKind::PowerShot}) {
        SCOPED_TRACE(body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(body);
        const CameraListsType lists = remote->EnumerateCameras();
        const QStringList &mine = body == BodyKind::Eos ? lists.EOSNames : lists.PowerShotNames;
        const QStringList &other = body == BodyKind::Eos ? lists.PowerShotNames : lists.EOSNames;
        ASSERT_EQ(mine.size(), 1) << "the body is listed by its own library only";
        EXPECT_TRUE(other.isEmpty());
        const ConnectInfoType info = remote->Connect(family(body), 0);
        EXPECT_EQ(info.CameraFamily, family(body));
        EXPECT_EQ(info.ModelName, mine.first());
        EXPECT_TRUE(info.ModelName.startsWith(QStringLiteral("Canon "))) << info.ModelName.toStdString();
        EXPECT_EQ(info.OwnerName, QStringLiteral("qzl test bench"));
        EXPECT_TRUE(remote->SupportsRemoteMode());
        finishBody();
    }
}

// Parameters: probing marks what the body lists; a written value reads back.
TEST_F(CamGphotoTest, ParametersAreProbedReadAndWritten)
{
    for (BodyKind body : {BodyKind::Eos, BodyKind::PowerShot}) {
        SCOPED_TRACE(body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(body);
        connect(body);
        const RemoteCapabilitiesType caps = enterRemote(true);
        EXPECT_TRUE(caps.DoSupportShootingPara);
        EXPECT_TRUE(caps.DoSupportViewfinder);
        EXPECT_TRUE(caps.SupportedISO[RemoteFormatISO100]);
        EXPECT_TRUE(caps.SupportedISO[RemoteFormatISO400]);
        EXPECT_TRUE(caps.SupportedAv[RemoteFormatAV8_0]);
        EXPECT_TRUE(caps.SupportedCompQuality[RemoteFormatQualityFine]);
        EXPECT_TRUE(caps.SupportedImageSize[RemoteFormatSizeLarge]);
        EXPECT_FALSE(caps.SupportsPictureStyle) << "libgphoto2 offers no picture style";
        RemoteParamsType p = remote->GetRemoteParams();
        EXPECT_NE(p.ISO, 0);
        EXPECT_EQ(p.CompQuality, RemoteFormatQualityFine);
        p.ISO = RemoteFormatISO400;
        remote->SetRemoteParams(p);
        EXPECT_EQ(remote->GetRemoteParams().ISO, RemoteFormatISO400);
        finishBody();
    }
}

// Zoom and focus lock, where the body offers them (a PowerShot body).
TEST_F(CamGphotoTest, ZoomAndFocusLockOfAPowerShotBody)
{
    start(BodyKind::PowerShot);
    connect(BodyKind::PowerShot);
    const RemoteCapabilitiesType caps = enterRemote();
    ASSERT_TRUE(caps.DoSupportZoom);
    ASSERT_TRUE(caps.DoSupportAfLockUnlock);
    const ZoomInfoType zoom = remote->GetZoom();
    ASSERT_GT(zoom.Maximum, 3);
    remote->SetZoomPos(3);
    EXPECT_EQ(remote->GetZoom().Position, 3);
    EXPECT_NE(camera->command("status").find(" zoom=3 "), std::string::npos);
    EXPECT_EQ(errorOf([&] { remote->RemoteAFLock(true); }), QString());
    EXPECT_EQ(errorOf([&] { remote->RemoteAFLock(false); }), QString());
}

// The owner name is written to the body and reads back at the next connection; a clock the body does
// not offer is refused with the library's message.
TEST_F(CamGphotoTest, OwnerNameIsWrittenAndAMissingClockIsRefused)
{
    const struct
    {
        BodyKind body;
        const char *clockMessage;
    } cases[] = {
        {BodyKind::Eos, "EdsGetPropertySize errorcode 0x00000050, Properties unavailable"},
        {BodyKind::PowerShot, "It is not possible to set time in the current connected camera"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(c.body);
        connect(c.body);
        remote->SetOwnerName(QStringLiteral("Atelier 7"));
        EXPECT_EQ(errorOf([&] { remote->SetTimeInCamera(QDateTime::currentDateTime()); }).toStdString(),
                  c.clockMessage);
        remote->Disconnect();
        EXPECT_EQ(remote->Connect(family(c.body), 0).OwnerName, QStringLiteral("Atelier 7"));
        finishBody();
    }
}

// Live view: the frames the body sends arrive as JPEG pictures, one after another.
TEST_F(CamGphotoTest, LiveViewFramesAreDecoded)
{
    for (BodyKind body : {BodyKind::Eos, BodyKind::PowerShot}) {
        SCOPED_TRACE(body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(body);
        connect(body);
        enterRemote();
        remote->EOSViewfinderRefreshInterval = 20;
        QList<QByteArray> frames;
        int undecodable = 0;
        remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
            const QByteArray data = jpeg.data();
            if (QImage::fromData(data, "JPEG").isNull())
                ++undecodable;
            frames << data;
        };
        remote->StartViewfinder();
        ASSERT_TRUE(pumpUntil([&] { return frames.size() >= 3; }, 15000));
        remote->StopViewfinder();
        EXPECT_EQ(undecodable, 0);
        EXPECT_NE(frames[0], frames[2]) << "the frames change";
        finishBody();
    }
}

// Release and transfer: the picture is announced, arrives in the file with progress and leaves the
// camera (it was meant for the computer only).
TEST_F(CamGphotoTest, ReleaseAndTransfer)
{
    for (BodyKind body : {BodyKind::Eos, BodyKind::PowerShot}) {
        SCOPED_TRACE(body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(body);
        connect(body);
        enterRemote();
        countPictures();
        std::vector<int> progress;
        remote->OnRemoteGetPictureEvent = [&](int32_t percent) { progress.push_back(percent); };
        remote->RemoteTakePicture();
        ASSERT_TRUE(pumpUntil([&] { return pictures >= 1; }, 15000));
        const QString file = test::freshDir() + QStringLiteral("/picture.jpg");
        remote->RemoteGetPicture(file, 1);
        const QImage picture(file);
        EXPECT_FALSE(picture.isNull());
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        EXPECT_NE(camera->command("status").find(" card=0 memory=0 "), std::string::npos)
            << "the picture left the camera";
        finishBody();
    }
}

// A pulled cable reaches OnEvent as a lost camera.
TEST_F(CamGphotoTest, APulledCableIsReportedAsALostCamera)
{
    for (const LostCamera &c : kLostCameras) {
        SCOPED_TRACE(c.body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(c.body);
        connect(c.body);
        enterRemote();
        std::vector<EventCallbackType> events;
        remote->OnEvent = [&](EventCallbackType e) { events.push_back(e); };
        EXPECT_EQ(camera->command("unplug"), "ok unplug");
        ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }, 15000));
        EXPECT_EQ(events.front(), c.notice);
        finishBody();
    }
}

// A full card refuses the release with the library's message, and no picture is announced.
TEST_F(CamGphotoTest, AFullCardRefusesTheRelease)
{
    const struct
    {
        BodyKind body;
        const char *message;
    } cases[] = {
        {BodyKind::Eos, "EdsSendCommand errorcode 0x00000084, Device memory full"},
        {BodyKind::PowerShot, "PR_RC_Release errorcode 0x0000200C, Store full"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(c.body, {"card-full on"});
        connect(c.body);
        enterRemote();
        countPictures();
        EXPECT_EQ(errorOf([&] { remote->RemoteTakePicture(); }).toStdString(), c.message);
        QCoreApplication::processEvents();
        EXPECT_EQ(pictures, 0);
        finishBody();
    }
}

// A camera another program holds is listed, and connecting to it says so.
TEST_F(CamGphotoTest, ACameraHeldByAnotherProgramIsNamedAsSuch)
{
    start(BodyKind::Eos, {"session-held on"});
    const CameraListsType lists = remote->EnumerateCameras();
    ASSERT_EQ(lists.EOSNames.size(), 1);
    EXPECT_EQ(errorOf([&] { remote->Connect(CameraFamilyEOS, 0); }),
              QStringLiteral("EdsOpenSession errorcode 0x000000C0, Communication port in use. ") +
                  resStr(IdsCameraInUse));
    EXPECT_EQ(remote->ConnectInfo().CameraFamily, CameraFamilyNone);
    // Once the other program lets go, the camera connects.
    EXPECT_EQ(camera->command("session-held off"), "ok session-held off");
    remote->Connect(CameraFamilyEOS, 0);
    EXPECT_EQ(remote->ConnectInfo().CameraFamily, CameraFamilyEOS);
}

// A transfer that fails loses no picture: it stays on the camera and the next attempt delivers it.
TEST_F(CamGphotoTest, AFailedTransferLosesNoPicture)
{
    const struct
    {
        BodyKind body;
        const char *message;
    } cases[] = {
        {BodyKind::Eos, "EdsDownload errorcode 0x00002007, PTP incomplete transfer"},
        {BodyKind::PowerShot, "PR_RC_GetReleasedData errorcode 0x00002007, Incomplete transfer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(c.body);
        connect(c.body);
        enterRemote();
        countPictures();
        EXPECT_EQ(camera->command("fail-transfer 1"), "ok fail-transfer 1");
        remote->RemoteTakePicture();
        ASSERT_TRUE(pumpUntil([&] { return pictures >= 1; }, 15000));
        const QString file = test::freshDir() + QStringLiteral("/picture.jpg");
        EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file, 1); }).toStdString(), c.message);
        EXPECT_FALSE(QFile::exists(file)) << "no partial file stays";
        EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file, 1); }), QString());
        EXPECT_FALSE(QImage(file).isNull());
        finishBody();
    }
}

// A camera that answers "busy" refuses the release with the library's message and takes the next one.
// (libgphoto2 sets a property of a PowerShot body before its release and lets that one be busy, so
// the EOS body shows it.)
TEST_F(CamGphotoTest, ABusyCameraRefusesOneReleaseAndTakesTheNext)
{
    start(BodyKind::Eos);
    connect(BodyKind::Eos);
    enterRemote();
    countPictures();
    EXPECT_EQ(camera->command("busy 1"), "ok busy 1");
    EXPECT_EQ(errorOf([&] { remote->RemoteTakePicture(); }).toStdString(),
              "EdsSendCommand errorcode 0x00000081, Device busy");
    EXPECT_EQ(errorOf([&] { remote->RemoteTakePicture(); }).toStdString(), "");
    EXPECT_TRUE(pumpUntil([&] { return pictures >= 1; }, 15000));
}

// A picture whose file cannot be written (a full disk) stays on the camera, and the next attempt
// delivers it: the camera lets go of a picture only once its file is whole.
TEST_F(CamGphotoTest, APictureThatCannotBeWrittenStaysOnTheCamera)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    for (BodyKind body : {BodyKind::Eos, BodyKind::PowerShot}) {
        SCOPED_TRACE(body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(body);
        connect(body);
        enterRemote();
        countPictures();
        remote->RemoteTakePicture();
        ASSERT_TRUE(pumpUntil([&] { return pictures >= 1; }, 15000));
        EXPECT_FALSE(errorOf([&] { remote->RemoteGetPicture(QStringLiteral("/dev/full"), 1); }).isEmpty());
        EXPECT_EQ(camera->command("status").find(" card=0 memory=0 "), std::string::npos)
            << "the picture is still on the camera";
        const QString file = test::freshDir() + QStringLiteral("/picture.jpg");
        EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file, 1); }), QString());
        EXPECT_FALSE(QImage(file).isNull());
        EXPECT_NE(camera->command("status").find(" card=0 memory=0 "), std::string::npos)
            << "the written picture left the camera";
        finishBody();
    }
}

// A network camera whose link goes silent without closing (out of range, battery gone) is reported
// lost, as a pulled cable is, instead of being waited for again and again; later calls fail as on a
// lost camera.
TEST_F(CamGphotoTest, ASilentNetworkCameraIsReportedLost)
{
    for (const LostCamera &c : kLostCameras) {
        SCOPED_TRACE(c.body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(c.body);
        connect(c.body);
        enterRemote();
        std::vector<EventCallbackType> events;
        collectNotices(events);
        EXPECT_EQ(camera->command("freeze"), "ok freeze");
        ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }, 30000));
        EXPECT_EQ(events.front(), c.notice);
        EXPECT_EQ(errorOf([&] { remote->RemoteTakePicture(); }).toStdString(), c.releaseError);
        finishBody();
    }
}

// The link closing at the release reads as a lost camera, not as the camera's "general error".
TEST_F(CamGphotoTest, ALinkClosedAtTheReleaseIsALostCamera)
{
    for (const LostCamera &c : kLostCameras) {
        SCOPED_TRACE(c.body == BodyKind::Eos ? "EOS" : "PowerShot");
        start(c.body, {"unplug at-release"});
        connect(c.body);
        enterRemote();
        std::vector<EventCallbackType> events;
        collectNotices(events);
        EXPECT_EQ(errorOf([&] { remote->RemoteTakePicture(); }).toStdString(), c.releaseError);
        ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }, 15000));
        EXPECT_EQ(events.front(), c.notice);
        finishBody();
    }
}
