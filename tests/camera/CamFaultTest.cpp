// TCamRemote under faults the simulated cameras inject: a failing call, a busy camera, a pulled cable.
// Each case names the family, the fault and what must hold afterwards: the camera stays usable, no
// picture is lost, no parameter file is replaced by values the camera did not give.
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "base/DebugLog.h"
#include "base/Guard.h"
#include "tests/camera/RemoteTestKit.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qzl;
using qzl::test::journalCount;
using qzl::test::pumpUntil;
using qzl::test::errorOf;
using qzl::test::SimCamControl;
using qzl::test::sim;

namespace {

enum class Family { CD, PR, EOS };

const char *name(Family f)
{
    switch (f) {
    case Family::CD:
        return "older PowerShot";
    case Family::PR:
        return "newer PowerShot";
    case Family::EOS:
        return "EOS";
    }
    return "";
}

// One camera per family, in the simulated cameras' order: CD 0, PR 1, EOS 2.
const char *kFamilies = "[Camera1]\nSDK=CD\nModel=PowerShot A1\n%1\n"
                        "[Camera2]\nSDK=PR\nModel=PowerShot G9\n%1\n"
                        "[Camera3]\nSDK=EDS\nModel=EOS SIM40D\n%1\n";

int simIndex(Family f)
{
    return int(f);
}

class CamFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useScenario(QString());
        SetCamSleeper([](int) {});
        remote = std::make_unique<TCamRemote>();
    }

    void TearDown() override
    {
        test::closeQuietly(*remote);
        remote.reset();
        SetCamSleeper({});
        sim().ClearFaults();
    }

    // Lines added to every camera's section.
    void useScenario(const QString &cameraLines)
    {
        ASSERT_EQ(test::resetScenario(QString::fromLatin1(kFamilies).arg(cameraLines).toUtf8()), 0);
    }

    ConnectInfoType connect(Family f)
    {
        return f == Family::EOS ? remote->Connect(CameraFamilyEOS, 0)
                                : remote->Connect(CameraFamilyPowerShot, f == Family::CD ? 0 : 1);
    }

    void enterRemote()
    {
        RemoteCapabilitiesType caps;
        remote->EnterRemoteMode(ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, false, QString(), caps);
    }

    // Releases the shutter and waits until the component holds `count` pictures announced.
    void release(int &announced, int count)
    {
        remote->RemoteTakePicture();
        ASSERT_TRUE(pumpUntil([&] { return announced >= count; }));
    }

    void countReleases(int &announced)
    {
        remote->OnRemoteEvent = [&announced](RemoteEventCallbackType e, AdditionNotifyRemoteEventType) {
            if (e == RemoteEventCallbackReleaseComplete || e == RemoteEventCallbackReleaseImageReady)
                ++announced;
        };
    }

    // A camera of the family connected in release control, its announced pictures counted in `announced`.
    void readyToRelease(Family family)
    {
        remote->EnumerateCameras();
        connect(family);
        enterRemote();
        announced = 0;
        countReleases(announced);
    }

    // Ends release control and the connection whatever the camera answers, and stops the SDKs.
    void closeQuietly()
    {
        for (auto step : {&TCamRemote::ExitRemoteMode, &TCamRemote::Disconnect}) {
            try {
                (remote.get()->*step)();
            } catch (...) {
            }
        }
        remote->FinishSDKs();
    }

    std::unique_ptr<TCamRemote> remote;
    int announced = 0;
};

} // namespace

// A transient failure inside Connect leaves the camera free: the retry connects.
TEST_F(CamFaultTest, AFailedConnectClosesWhatItOpened)
{
    struct Case
    {
        Family family;
        const char *function;
        int call;
    };
    const Case cases[] = {
        {Family::CD, "CDGetDevicePropertyData", 1}, {Family::CD, "CDRegisterEventCallbackFunction", 1},
        {Family::PR, "PR_GetDevicePropValue", 1}, // the owner block
        {Family::PR, "PR_SetEventCallBack", 1},     {Family::PR, "PR_GetDeviceInfo", 1},
        {Family::EOS, "EdsGetDeviceInfo", 1},       {Family::EOS, "EdsGetPropertyData", 1}, // the owner name
        {Family::EOS, "EdsGetPropertyData", 2},                                             // the battery
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(name(c.family)) + ", " + c.function + " on call " + std::to_string(c.call));
        remote->EnumerateCameras();
        sim().SetFault(c.function, 0x02, SimCamFaultOnCall, c.call);
        EXPECT_TRUE(errorOf([&] { connect(c.family); }).startsWith(QLatin1String(c.function)));
        EXPECT_EQ(remote->ConnectInfo().CameraFamily, CameraFamilyNone);
        sim().ClearFaults();
        EXPECT_EQ(errorOf([&] { connect(c.family); }), QString()) << "the retry connects";
        EXPECT_NE(remote->ConnectInfo().CameraFamily, CameraFamilyNone);
        remote->Disconnect();
        remote->FinishSDKs();
    }
}

// An EOS transfer that fails keeps the picture on the camera and first in the queue, leaves no partial
// file, and the retry delivers it.
TEST_F(CamFaultTest, AFailedEOSDownloadKeepsThePicture)
{
    readyToRelease(Family::EOS);
    const QString dir = test::freshDir();
    const struct
    {
        const char *function;
        uint8_t kind;
    } cases[] = {{"EdsGetDirectoryItemInfo", 1},
                 {"EdsSetProgressCallback", 1},
                 {"EdsDownload", 1},
                 {"EdsDownloadThumbnail", 0}};
    int shots = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        release(announced, ++shots);
        const QString file = dir + QStringLiteral("/") + QLatin1String(c.function) + QStringLiteral(".jpg");
        sim().ClearJournal();
        sim().SetFault(c.function, 0x28, SimCamFaultOnCall, 1);
        EXPECT_TRUE(
            errorOf([&] { remote->RemoteGetPicture(file, c.kind); }).startsWith(QLatin1String(c.function)));
        sim().ClearFaults();
        EXPECT_FALSE(QFile::exists(file)) << "no partial file stays";
        EXPECT_EQ(sim().PendingItems(simIndex(Family::EOS)), 1);
        EXPECT_EQ(journalCount(sim().Journal(), "EdsDownloadComplete"), 0);
        remote->RemoteGetPicture(file, 1);
        EXPECT_EQ(QImage(file).size(), QSize(640, 480));
        EXPECT_EQ(sim().PendingItems(simIndex(Family::EOS)), 0);
    }
}

// A failed transfer removes the file it was given (the workstation creates it empty beforehand) and
// says what became of the picture: kept for the next attempt, or given up after the last one where the
// library can skip it; the older PowerShot hands its pictures out in order, so its camera keeps it.
TEST_F(CamFaultTest, AFailedTransferRemovesItsFileAndSaysWhetherThePictureWaits)
{
    const struct
    {
        Family family;
        const char *function;
        uint32_t code;
        TransferLeftType afterLastAttempt;
    } cases[] = {
        {Family::CD, "CDGetReleasedData", 0x28, TransferLeftType::Kept},
        {Family::PR, "PR_RC_GetReleasedData", 0x2019, TransferLeftType::OnCameraOnly},
        {Family::EOS, "EdsDownload", 0x81, TransferLeftType::OnCameraOnly},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(name(c.family));
        useScenario(QString());
        readyToRelease(c.family);
        const QString file = test::writeFile(test::freshDir() + QStringLiteral("/QZF1.jpg"), QByteArray());
        release(announced, 1);
        sim().SetFault(c.function, c.code, SimCamFaultOnCall, 1);
        EXPECT_TRUE(errorOf([&] { remote->RemoteGetPicture(file); }).startsWith(QLatin1String(c.function)));
        EXPECT_FALSE(QFile::exists(file)) << "no empty file stays";
        EXPECT_EQ(remote->LastTransferLeft(), TransferLeftType::Kept);
        sim().ClearFaults();
        EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file); }), QString());
        EXPECT_EQ(QImage(file).size(), QSize(640, 480));
        EXPECT_EQ(sim().PendingItems(simIndex(c.family)), 0);

        // A picture that never transfers.
        release(announced, 2);
        sim().SetFault(c.function, c.code, SimCamFaultAlways, 1);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            EXPECT_FALSE(errorOf([&] { remote->RemoteGetPicture(file); }).isEmpty());
            EXPECT_EQ(remote->LastTransferLeft(), attempt < 3 ? TransferLeftType::Kept : c.afterLastAttempt)
                << "attempt " << attempt;
        }
        sim().ClearFaults();
        if (c.afterLastAttempt == TransferLeftType::Kept) {
            EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file); }), QString());
        }
        EXPECT_EQ(sim().PendingItems(simIndex(c.family)), c.afterLastAttempt == TransferLeftType::Kept ? 0 : 1);
        // Nothing waits now.
        EXPECT_FALSE(errorOf([&] { remote->RemoteGetPicture(file); }).isEmpty());
        EXPECT_EQ(remote->LastTransferLeft(), TransferLeftType::Nothing);
        closeQuietly();
    }
}

// Saving the parameters of a camera that cannot be read fails and keeps the old file.
TEST_F(CamFaultTest, AParameterSaveWhoseReadsFailKeepsTheOldFile)
{
    struct Case
    {
        Family family;
        const char *function; // nullptr: the cable is pulled
        uint32_t code;
    };
    const Case cases[] = {
        {Family::CD, nullptr, 0},
        {Family::CD, "CDGetWBSetting", 0x02},
        {Family::CD, "CDGetRelCamSettingData", 0x02},
        {Family::PR, nullptr, 0},
        {Family::PR, "PR_GetDevicePropValue", 0x2002},
        {Family::EOS, nullptr, 0},
    };
    const QByteArray old = QByteArray::fromHex("2c000000") + QByteArray(44, '\x01');
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(name(c.family)) + ", " + (c.function ? c.function : "unplugged"));
        useScenario(QString());
        remote->EnumerateCameras();
        connect(c.family);
        enterRemote();
        const QString file = test::writeFile(test::freshDir() + QStringLiteral("/camera.cam"), old);
        if (c.function)
            sim().SetFault(c.function, c.code, SimCamFaultAlways, 1);
        else
            sim().Unplug(simIndex(c.family));
        const QString error = errorOf([&] { remote->RemoteSaveCameraRemoteParams(file); });
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(test::readFile(file), old);
        sim().ClearFaults();
        closeQuietly();
    }
    // With every read answered, the save writes what the camera holds.
    useScenario(QString());
    remote->EnumerateCameras();
    connect(Family::CD);
    enterRemote();
    const QString file = test::writeFile(test::freshDir() + QStringLiteral("/camera.cam"), old);
    remote->RemoteSaveCameraRemoteParams(file);
    const QByteArray saved = test::readFile(file);
    ASSERT_EQ(saved.size(), 48);
    const RemoteParamsType p =
        RemoteParamsFromBytes(reinterpret_cast<const uint8_t *>(saved.constData()) + 4);
    EXPECT_EQ(p.ImageMode, remote->GetRemoteParams().ImageMode);
    EXPECT_NE(p.WhiteBalanceSetting, 0);
}

// A newer-PowerShot record that cannot be transferred blocks no later picture and loses none; the
// queue ends with the connection.
TEST_F(CamFaultTest, ANewerPowerShotTransferThatFailsBlocksNoOtherPicture)
{
    readyToRelease(Family::PR);
    release(announced, 1);
    release(announced, 2);
    const QString dir = test::freshDir();
    sim().SetFault("PR_RC_GetReleasedData", 0x2002, SimCamFaultOnCall, 1);
    const QString first = dir + QStringLiteral("/first.jpg");
    EXPECT_TRUE(errorOf([&] {
                    remote->RemoteGetPicture(first);
                }).startsWith(QStringLiteral("PR_RC_GetReleasedData")));
    EXPECT_FALSE(QFile::exists(first)) << "no empty file stays";
    // The second picture comes next, then the first one again.
    for (const char *n : {"/a.jpg", "/b.jpg"}) {
        remote->RemoteGetPicture(dir + QLatin1String(n));
        EXPECT_EQ(QImage(dir + QLatin1String(n)).size(), QSize(640, 480));
    }
    EXPECT_EQ(sim().PendingItems(simIndex(Family::PR)), 0);
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(first); }),
              QStringLiteral("There are no pictures to download"));

    // A record that never transfers is dropped after its last attempt.
    release(announced, 3);
    sim().SetFault("PR_RC_GetReleasedData", 0x2002, SimCamFaultAlways, 1);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_TRUE(errorOf([&] {
                        remote->RemoteGetPicture(first);
                    }).startsWith(QStringLiteral("PR_RC_GetReleasedData")));
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(first); }),
              QStringLiteral("There are no pictures to download"));
    sim().ClearFaults();

}

// Pictures a session announced and never transferred are announced again to the camera's next session,
// each once and in the order taken, whether they waited or their transfers failed; the session after
// that has nothing left to announce.
TEST_F(CamFaultTest, PicturesNotReceivedAreAnnouncedToTheNextSession)
{
    for (const Family family : {Family::PR, Family::EOS}) {
        SCOPED_TRACE(name(family));
        readyToRelease(family);
        release(announced, 1);
        release(announced, 2);
        release(announced, 3);
        const QString dir = test::freshDir();
        remote->RemoteGetPicture(dir + QStringLiteral("/1.jpg"));
        // The second one fails and stays first; the third waits behind it.
        sim().SetFault(family == Family::PR ? "PR_RC_GetReleasedData" : "EdsDownload", 0x2019,
                       SimCamFaultOnCall, 1);
        EXPECT_NE(errorOf([&] { remote->RemoteGetPicture(dir + QStringLiteral("/x.jpg")); }), QString());
        EXPECT_EQ(remote->LastTransferLeft(), TransferLeftType::Kept);
        remote->ExitRemoteMode();
        remote->Disconnect();

        for (const int expected : {2, 0}) {
            announced = 0;
            connect(family);
            enterRemote();
            if (expected > 0)
                ASSERT_TRUE(pumpUntil([&] { return announced >= expected; }));
            pumpUntil([] { return false; }, 100);
            EXPECT_EQ(announced, expected);
            for (int picture = 0; picture < expected; ++picture)
                EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(dir + QStringLiteral("/again.jpg")); }),
                          QString());
            EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(dir + QStringLiteral("/none.jpg")); }),
                      QStringLiteral("There are no pictures to download"));
            remote->ExitRemoteMode();
            remote->Disconnect();
        }
        EXPECT_EQ(sim().PendingItems(simIndex(family)), 0) << "every picture left the camera";
    }
}

// A pulled cable reaches OnEvent as a lost camera in every family: a severity above normal with the
// connection-lost or shutdown event.
TEST_F(CamFaultTest, APulledCableIsReportedAsALostCamera)
{
    const struct
    {
        Family family;
        EventCallbackType expected;
    } cases[] = {
        {Family::CD, MakeCameraEvent(EventSeverityShutdown, CameraEventConnectionDisappeared)},
        {Family::PR, MakeCameraEvent(EventSeverityShutdown, CameraEventConnectionDisappeared)},
        {Family::EOS, MakeCameraEvent(EventSeverityShutdown, CameraEventShutdownReasonUnknown)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(name(c.family));
        useScenario(QString());
        remote->EnumerateCameras();
        connect(c.family);
        enterRemote();
        std::vector<EventCallbackType> events;
        remote->OnEvent = [&](EventCallbackType e) { events.push_back(e); };
        sim().Unplug(simIndex(c.family));
        ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
        EXPECT_EQ(events.front(), c.expected);
        remote->OnEvent = nullptr;
        closeQuietly();
    }
}

// A live-view error that lasts is reported once per live-view run and logged after that; stopping
// live view is always possible.
TEST_F(CamFaultTest, ALastingEOSLiveViewErrorIsReportedOnce)
{
    remote->EnumerateCameras();
    connect(Family::EOS);
    enterRemote();
    remote->EOSViewfinderRefreshInterval = 5;
    remote->OnViewfinderEvent = [](QBuffer &) {};
    QStringList errors, log;
    const auto previous = setExceptionHandler([&](const QString &text) { errors << text; });
    const auto previousSink = setDebugLogSink([&](const QString &line) { log << line; });
    sim().SetFault("EdsDownloadEvfImage", 0x8D06, SimCamFaultFromCall, 3);
    remote->StartViewfinder();
    pumpUntil([&] { return journalCount(sim().Journal(), "EdsDownloadEvfImage") >= 15; });
    EXPECT_EQ(errors.size(), 1);
    EXPECT_GE(log.filter(QStringLiteral("EdsDownloadEvfImage errorcode 0x00008D06")).size(), 5);
    remote->StopViewfinder();
    EXPECT_FALSE(remote->TimerEOSViewfinder()->isActive());

    // A new run reports it once again; another error is reported too.
    remote->StartViewfinder();
    ASSERT_TRUE(pumpUntil([&] { return errors.size() == 2; }));
    sim().ClearFaults();
    sim().SetFault("EdsCreateEvfImageRef", 0x03, SimCamFaultAlways, 1);
    ASSERT_TRUE(pumpUntil([&] { return errors.size() == 3; }));
    const int calls = journalCount(sim().Journal(), "EdsCreateEvfImageRef");
    pumpUntil([&] { return journalCount(sim().Journal(), "EdsCreateEvfImageRef") >= calls + 5; });
    remote->StopViewfinder();
    setDebugLogSink(previousSink);
    setExceptionHandler(previous);
    EXPECT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors[2].startsWith(QStringLiteral("EdsCreateEvfImageRef"))) << errors[2].toStdString();
}

// A failed stop of live view leaves it on, so that a later start restarts it.
TEST_F(CamFaultTest, AFailedLiveViewStopDoesNotBlockTheNextStart)
{
    const struct
    {
        Family family;
        const char *function;
    } cases[] = {{Family::CD, "CDTermViewfinder"}, {Family::PR, "PR_RC_TermViewFinder"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(name(c.family));
        useScenario(QString());
        remote->EnumerateCameras();
        connect(c.family);
        enterRemote();
        int frames = 0;
        remote->OnViewfinderEvent = [&](QBuffer &) { ++frames; };
        remote->StartViewfinder();
        sim().SetFault(c.function, 0x02, SimCamFaultOnCall, 1);
        EXPECT_FALSE(errorOf([&] { remote->StopViewfinder(); }).isEmpty());
        EXPECT_FALSE(remote->ViewfinderOn());
        sim().ClearFaults();
        EXPECT_EQ(errorOf([&] { remote->StartViewfinder(); }), QString());
        frames = 0;
        EXPECT_TRUE(pumpUntil([&] { return frames >= 2; }));
        remote->StopViewfinder();
        EXPECT_FALSE(remote->ViewfinderOn());
        remote->OnViewfinderEvent = nullptr;
        remote->ExitRemoteMode();
        remote->Disconnect();
        remote->FinishSDKs();
    }
}

// EOS pictures still waiting at the disconnection are released with it.
TEST_F(CamFaultTest, EOSPicturesLeftAtDisconnectAreReleased)
{
    const int before = sim().LiveObjects();
    readyToRelease(Family::EOS);
    release(announced, 1);
    release(announced, 2);
    EXPECT_EQ(sim().LiveObjects(), before + 2);
    remote->ExitRemoteMode();
    remote->Disconnect();
    EXPECT_EQ(sim().LiveObjects(), before);
}

// A parameter file of any bytes loads without a flag byte turning into an invalid bool.
TEST_F(CamFaultTest, AParameterFileOfAnyBytesLoads)
{
    remote->EnumerateCameras();
    connect(Family::EOS);
    enterRemote();
    QByteArray record(44, '\0');
    for (int i = 0; i < record.size(); ++i)
        record[i] = char(0x80 | (i * 37 + 11));
    const QString file = test::writeFile(test::freshDir() + QStringLiteral("/random.cam"),
                                         QByteArray::fromHex("2c000000") + record);
    EXPECT_EQ(errorOf([&] { remote->RemoteLoadCameraRemoteParams(file); }), QString());
    const RemoteParamsType p = RemoteParamsFromBytes(reinterpret_cast<const uint8_t *>(record.constData()));
    for (bool flag :
         {p.WBShiftValid, p.PictureStyleValid, p.PictureStyleSaturationValid, p.PictureStyleColorToneValid,
          p.PictureStyleFilterEffectValid, p.PictureStyleToningEffectValid}) {
        uint8_t byte;
        std::memcpy(&byte, &flag, 1);
        EXPECT_EQ(byte, 1);
    }
    // A file whose leading size is not 44 is refused.
    const QString bad = test::writeFile(test::freshDir() + QStringLiteral("/bad.cam"),
                                        QByteArray::fromHex("2d000000") + record);
    EXPECT_TRUE(errorOf([&] {
                    remote->RemoteLoadCameraRemoteParams(bad);
                }).contains(QStringLiteral("invalid data format")));
}
