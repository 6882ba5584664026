// TCamRemote end to end over the simulated older PowerShot, loaded from the program folder.
#include "camera/CDSDKApi.h"
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "base/DebugLog.h"
#include "base/Guard.h"
#include "tests/camera/RemoteTestKit.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QImage>
#include <QThread>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace qzl;
using qzl::test::pumpUntil;
using qzl::test::exifFocalLength;
using qzl::test::SimCamControl;
using qzl::test::sim;

namespace {

// Reads the exception's what() text as UTF-8, so each expected message can be compared as a
// QString.
QString message(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Each test starts from a reset simulator. Sleeps are counted instead of performed and the
// standard bias is fixed. TearDown clears every hook it installs, so the next test starts from the
// defaults.
class CamRemoteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty scenario_ also clears the environment variable, so Reset, which then receives
        // nullptr, falls back to the default single older PowerShot.
        if (scenario_.isEmpty())
            ::unsetenv("QZL_CAMERA_SCENARIO");
        // The toUtf8() temporary lives until the end of the full expression, so constData() stays
        // valid during Reset. A nonzero result is a fatal failure, which keeps the test body from
        // running against a half-reset simulator.
        ASSERT_EQ(sim().Reset(scenario_.isEmpty() ? nullptr : scenario_.toUtf8().constData()), 0);
        // Requested delays are added to sleptMs instead of being waited out; the release test
        // expects a total of 50.
        SetCamSleeper([this](int ms) { sleptMs += ms; });
        // The bias is fixed at -60 minutes; the clock test's expected timestamp depends on this
        // value.
        SetStandardBiasProvider([] { return std::optional<int>(-60); });
        remote = std::make_unique<TCamRemote>();
    }

    void TearDown() override
    {
        // The remote is closed and destroyed before the hooks are cleared, so its shutdown still
        // runs with the test's sleeper and bias provider in place.
        test::closeQuietly(*remote);
        remote.reset();
        SetCamSleeper({});
        SetStandardBiasProvider({});
        // This provider is set through a static call, so it is shared by every instance and would
        // leak into later tests if it were not reset here.
        TCamRemote::SetVistaOrLaterProvider({});
        // Faults live in the shared simulator and would outlast the test that set them.
        sim().ClearFaults();
    }

    // Enumeration has to come first: Connect picks the camera by index from the enumerated lists,
    // and index 0 is the first PowerShot.
    void connect()
    {
        lists = remote->EnumerateCameras();
        info = remote->Connect(CameraFamilyPowerShot, 0);
    }

    // By default the release goes only to the PC, takes the picture alone, skips probing and uses
    // no capability cache.
    RemoteCapabilitiesType enterRemote(bool probe = false, const QString &cacheDir = QString(),
                                       ReleaseDataKindType kind = ReleaseDataKindTakeOnlyPicture)
    {
        // EnterRemoteMode fills caps through its out parameter.
        RemoteCapabilitiesType caps;
        remote->EnterRemoteMode(ReleaseModeOnlyToPC, kind, probe, cacheDir, caps);
        return caps;
    }

    // scenario_ stays empty in every test shown here; tests that need another camera call
    // resetScenario instead.
    QString scenario_;
    std::unique_ptr<TCamRemote> remote;
    CameraListsType lists;
    ConnectInfoType info;
    int sleptMs = 0;
};

} // namespace

TEST_F(CamRemoteTest, ConnectsTheDefaultCameraOnceAndAgainAfterDisconnect)
{
    connect();
    // Without a scenario one older PowerShot is attached.
    EXPECT_EQ(lists.PowerShotNames, QStringList{QStringLiteral("PowerShot SIM100")});
    EXPECT_TRUE(lists.EOSNames.isEmpty());
    EXPECT_EQ(info.CameraFamily, CameraFamilyPowerShot);
    EXPECT_EQ(info.ModelName, QStringLiteral("PowerShot SIM100"));
    EXPECT_EQ(info.OwnerName, QStringLiteral("Owner"));
    EXPECT_EQ(info.BatterySource, 2);
    EXPECT_EQ(info.BatteryStatus, 1);
    EXPECT_EQ(remote->GetBodyID(), 0u);
    EXPECT_TRUE(remote->SupportsRemoteMode());

    // A second Connect while a camera is connected must throw; FAIL is reached only if it returns.
    try {
        remote->Connect(CameraFamilyPowerShot, 0);
        FAIL() << "a second Connect must fail";
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e), QStringLiteral("Camera already connected."));
    }

    // The owner name is written to the camera, so it survives a disconnect and shows up in the
    // next ConnectInfo.
    remote->SetOwnerName(QStringLiteral("Jane Doe"));
    remote->Disconnect();
    EXPECT_EQ(remote->ConnectInfo().CameraFamily, CameraFamilyNone);
    const ConnectInfoType again = remote->Connect(CameraFamilyPowerShot, 0);
    EXPECT_EQ(again.OwnerName, QStringLiteral("Jane Doe"));

    // Stopped SDKs start again with the next enumeration.
    remote->Disconnect();
    // FinishSDKs is called only after Disconnect; the next EnumerateCameras brings the SDKs back
    // up.
    remote->FinishSDKs();
    EXPECT_EQ(remote->EnumerateCameras().PowerShotNames.size(), 1);
    EXPECT_EQ(remote->Connect(CameraFamilyPowerShot, 0).CameraFamily, CameraFamilyPowerShot);
}

TEST_F(CamRemoteTest, SetsTheClockToLocalTimeMinusTheStandardBias)
{
    connect();
    // 2024-07-01 12:00:00 local with a standard bias of -60 minutes is 11:00:00 UTC, DST ignored.
    remote->SetTimeInCamera(QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0)));
    EXPECT_EQ(uint32_t(sim().GetSetting(0, "clock")), 1719831600u);
}

TEST_F(CamRemoteTest, OwnerNameLengthLimit)
{
    connect();
    sim().ClearJournal();
    remote->SetOwnerName(QString(31, QChar('x')));
    // Thirty-one characters are sent as a property of size 32, one more than the text length.
    EXPECT_NE(sim().Journal().find("CDSetDevicePropertyData 0x800000C 32"), std::string::npos);

    sim().ClearJournal();
    // Thirty-two characters are refused before any SDK call, as the empty journal below confirms.
    try {
        remote->SetOwnerName(QString(32, QChar('x')));
        FAIL();
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e), QStringLiteral("The owner name to set is too long"));
    }
    EXPECT_EQ(sim().Journal(), "") << "the camera is not touched";

    // A failure after the property enumeration was opened has the operation's own text.
    sim().SetFault("CDSetDevicePropertyData", 0x81, SimCamFaultAlways, 1);
    try {
        remote->SetOwnerName(QStringLiteral("x"));
        FAIL();
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e),
                  QStringLiteral("It is not possible to set owner name in the current connected camera"));
    }
    try {
        remote->SetTimeInCamera(QDateTime::currentDateTime());
        FAIL();
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e),
                  QStringLiteral("It is not possible to set time in the current connected camera"));
    }
    // A failing Reset keeps its own error text.
    sim().SetFault("CDEnumDevicePropertyReset", 0x80, SimCamFaultAlways, 1);
    try {
        remote->SetTimeInCamera(QDateTime::currentDateTime());
        FAIL();
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e),
                  QStringLiteral("CDEnumDevicePropertyReset errorcode 0x00000080, Device not found"));
    }
}

TEST_F(CamRemoteTest, ProbingReportsItsProgressAndRestoresTheCamera)
{
    connect();
    std::vector<int> reports;
    // This asserts that probe progress is reported on the thread the remote object belongs to.
    remote->OnRemoteProbeParamEvent = [&](int32_t p) {
        EXPECT_EQ(QThread::currentThread(), remote->thread());
        reports.push_back(p);
    };
    const RemoteCapabilitiesType caps = enterRemote(true);
    EXPECT_TRUE(remote->InRemoteMode());
    // There are sixteen reports, ending with two at 100. The sequence is exact, so probing one
    // more or one fewer parameter would change it.
    EXPECT_EQ(reports, (std::vector<int>{6, 18, 24, 29, 35, 41, 47, 53, 65, 71, 76, 82, 88, 94, 100, 100}));

    EXPECT_TRUE(caps.DoSupportZoom);
    EXPECT_TRUE(caps.DoSupportShootingPara);
    EXPECT_TRUE(caps.DoSupportViewfinder);
    EXPECT_TRUE(caps.DoSupportAfLockUnlock);
    // The camera lists white balances 0..5 and 0x0E.
    const bool wb[17] = {false, true, true, true, true, true, true, true};
    EXPECT_EQ(std::memcmp(caps.SupportedWhiteBalanceSetting, wb, 17), 0);
    // Flash compensation is always tried: 0x10, 0x18, 0x20 are +1, 0 and -1 EV.
    EXPECT_TRUE(caps.SupportedStrobeCompSetting[RemoteFormatFlashComp100Plus]);
    EXPECT_TRUE(caps.SupportedStrobeCompSetting[RemoteFormatFlashComp0]);
    EXPECT_TRUE(caps.SupportedStrobeCompSetting[RemoteFormatFlashComp100Minus]);
    // Entry 0 of the flash compensation table stays false because no listed value maps to it.
    EXPECT_FALSE(caps.SupportedStrobeCompSetting[0]);
    EXPECT_TRUE(caps.SupportedISO[RemoteFormatISO100]);
    EXPECT_TRUE(caps.SupportedContrast[RemoteFormatLevelLow]);
    EXPECT_TRUE(caps.SupportedSharpness[RemoteFormatLevelHigh]);
    // What the older library has no notion of.
    EXPECT_TRUE(caps.SupportedDriveMode[0]);
    EXPECT_TRUE(caps.SupportedColorSpace[0]);
    EXPECT_FALSE(caps.SupportsWBShift);

    // Restored, and left in the program mode.
    EXPECT_EQ(sim().GetSetting(0, "wb"), 0x00);
    EXPECT_EQ(sim().GetSetting(0, "flashcomp"), 0x18);
    EXPECT_EQ(sim().GetSetting(0, "mode"), 0x01);
}

TEST_F(CamRemoteTest, ProbingByTrialWhenAnEnumerationFails)
{
    // The wb and av enumerations fail in this scenario, so both are probed by trial. The camera
    // accepts white balance 0 and 1 and no aperture at all.
    ASSERT_EQ(test::resetScenario("[Camera1]\nSDK=CD\nModel=Trial Cam\nFailEnums=wb,av\n"
                                  "Accept.wb=0,1\nAccept.av=\n"),
              0);
    connect();
    const RemoteCapabilitiesType caps = enterRemote(true);
    // The two accepted values fill entries 1 and 2, the same slots they take when the camera lists
    // them.
    const bool wb[17] = {false, true, true};
    EXPECT_EQ(std::memcmp(caps.SupportedWhiteBalanceSetting, wb, 17), 0);
    // Only element 0 is true; the other 40 are zero-initialised.
    bool av[41] = {true};
    EXPECT_EQ(std::memcmp(caps.SupportedAv, av, 41), 0) << "nothing accepted: element 0 alone";
    EXPECT_EQ(sim().GetSetting(0, "wb"), 0x00) << "the trials are undone";
}

TEST_F(CamRemoteTest, ACachedProbeSkipsProgressAndTrials)
{
    // A fresh directory guarantees that the first entry really probes and writes the cache.
    const QString cache = test::freshDir(QStringLiteral("caps"));
    connect();
    const RemoteCapabilitiesType first = enterRemote(true, cache);
    // The cache file name is the model name followed by a mode suffix.
    EXPECT_TRUE(QFile::exists(cache + QStringLiteral("/PowerShot SIM100 Mode16")));
    remote->ExitRemoteMode();

    int reports = 0;
    remote->OnRemoteProbeParamEvent = [&](int32_t) { ++reports; };
    sim().ClearJournal();
    // The second entry reads the cache. It produces no progress reports, no setter trials and no
    // enumeration reset, and its capabilities match the first byte for byte.
    const RemoteCapabilitiesType second = enterRemote(true, cache);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    const std::string journal = sim().Journal();
    for (const char *trial : {"CDSetWBSetting", "CDSetAvValue", "CDSetFlashSetting", "CDSetRelCamSettingData",
                              "CDEnumWBSettingReset"})
        EXPECT_EQ(journal.find(trial), std::string::npos) << trial;
}

TEST_F(CamRemoteTest, ParametersAndTheirFiles)
{
    connect();
    enterRemote();
    RemoteParamsType p = remote->GetRemoteParams();
    EXPECT_EQ(p.CompQuality, RemoteFormatQualityFine);
    EXPECT_EQ(p.ImageMode, RemoteFormatShootingModeProgram);
    EXPECT_EQ(p.Av, RemoteFormatAV4_0);
    EXPECT_EQ(p.Tv, RemoteFormatTV1_30);
    EXPECT_EQ(p.ExposureCompensation, RemoteFormatExposureComp0);
    // Kelvin stays 0 because the current white balance is not the kelvin one.
    EXPECT_EQ(p.Kelvin, 0) << "not the kelvin white balance";
    // What the older library never fills.
    for (int byte : {1, 3, 7, 9, 11, 12, 14, 15, 37})
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(&p)[byte], 0) << "byte " << byte;

    RemoteParamsType set;
    // Zeroing the whole struct leaves only white balance and ISO nonzero. SetRemoteParams skips
    // zero fields, so tv keeps its 0x60.
    std::memset(&set, 0, sizeof set);
    set.WhiteBalanceSetting = RemoteFormatWBDaylight;
    set.ISO = RemoteFormatISO200;
    remote->SetRemoteParams(set);
    EXPECT_EQ(sim().GetSetting(0, "wb"), 0x01);
    EXPECT_EQ(sim().GetSetting(0, "iso"), 0x50);
    EXPECT_EQ(sim().GetSetting(0, "tv"), 0x60) << "fields left 0 are not applied";

    const QString file = test::freshDir() + QStringLiteral("/PowerShot SIM100.cam");
    remote->RemoteSaveCameraRemoteParams(file);
    const QByteArray saved = test::readFile(file);
    // A saved file is 48 bytes and begins with the int32 44; the invalid-file test shows that 43
    // is rejected.
    ASSERT_EQ(saved.size(), 48);
    int32_t tag;
    // memcpy reads the tag without assuming that the QByteArray data is aligned for int32_t.
    std::memcpy(&tag, saved.constData(), 4);
    EXPECT_EQ(tag, 44);

    // The camera is changed behind the remote's back; loading the file sets white balance back to
    // the saved 0x01.
    sim().ChangeSetting(0, "wb", 0x03);
    remote->RemoteLoadCameraRemoteParams(file);
    EXPECT_EQ(sim().GetSetting(0, "wb"), 0x01);
}

TEST_F(CamRemoteTest, InvalidParameterFilesApplyNothing)
{
    connect();
    enterRemote();
    const QString dir = test::freshDir();
    // The file holds 48 zero bytes with 44 in the first byte, which reads as the int32 tag 44 only
    // on a little-endian host.
    QByteArray good(48, '\0');
    good[0] = 44;
    // Byte 17 is offset 13 after the 4-byte tag and holds white balance; a successful load sets
    // the camera to 0x02.
    good[4 + 13] = char(RemoteFormatWBCloudy);
    QByteArray wrongTag = good;
    wrongTag[0] = 43;
    struct Case
    {
        const char *why;
        QByteArray content;
    };
    // The three cases are a wrong tag, one byte too short and an empty file; each must be rejected
    // with the same text.
    const Case cases[] = {
        {"first integer 43", wrongTag}, {"shorter than 48 bytes", good.left(47)}, {"empty", {}}};
    for (const Case &c : cases) {
        // The same path is rewritten for each case, and the error text must quote that path.
        const QString file = test::writeFile(dir + QStringLiteral("/bad.cam"), c.content);
        sim().ClearJournal();
        try {
            remote->RemoteLoadCameraRemoteParams(file);
            ADD_FAILURE() << c.why;
        } catch (const ECamException &e) {
            EXPECT_EQ(message(e), QStringLiteral("Camera remote parameters file ") + file +
                                      QStringLiteral(" is of invalid data format. Please create a new file."))
                << c.why;
        }
        // No CDSet call appears in the journal, so the file is validated before any setting is
        // applied.
        EXPECT_EQ(sim().Journal().find("CDSet"), std::string::npos) << c.why;
    }
    // Bytes after the 48th are ignored.
    remote->RemoteLoadCameraRemoteParams(test::writeFile(dir + QStringLiteral("/long.cam"), good + "tail"));
    EXPECT_EQ(sim().GetSetting(0, "wb"), 0x02);
}

TEST_F(CamRemoteTest, AFailedReadWhileSavingKeepsTheOldFile)
{
    connect();
    enterRemote();
    const QString file = test::writeFile(test::freshDir() + QStringLiteral("/old.cam"), "old contents");
    // Release control stays on after the camera is gone, so the save gets as far as reading it.
    remote->Disconnect();
    EXPECT_THROW(remote->RemoteSaveCameraRemoteParams(file), ECamException);
    EXPECT_EQ(test::readFile(file), QByteArray("old contents"));
}

TEST_F(CamRemoteTest, ZoomFocusAndLiveViewOnTheMainThread)
{
    connect();
    enterRemote();
    // The simulator starts wide with a maximum of 10 and a first maximum of 8.
    ZoomInfoType z = remote->GetZoom();
    EXPECT_EQ(z.Position, 0);
    EXPECT_EQ(z.Maximum, 10);
    EXPECT_EQ(z.FirstMaximum, 8);
    remote->SetZoomPos(5);
    EXPECT_EQ(remote->GetZoom().Position, 5);
    remote->RemoteAFLock(true);
    EXPECT_EQ(sim().GetSetting(0, "focuslock"), 1);
    remote->RemoteAFLock(false);
    EXPECT_EQ(sim().GetSetting(0, "focuslock"), 0);

    std::vector<QImage> frames;
    bool offThread = false;
    // Each frame arrives as a QBuffer positioned at 0. offThread records whether any frame was
    // delivered on a thread other than the remote's.
    remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
        offThread |= QThread::currentThread() != remote->thread();
        EXPECT_EQ(jpeg.pos(), 0);
        frames.push_back(QImage::fromData(jpeg.data(), "JPEG"));
    };
    remote->StartViewfinder();
    EXPECT_TRUE(remote->ViewfinderOn());
    // pumpUntil runs the event loop until three frames have arrived or it gives up; ASSERT stops
    // the test in the second case.
    ASSERT_TRUE(pumpUntil([&] { return frames.size() >= 3; }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(frames.front().size(), QSize(320, 240));
    // Output 1 is accepted.
    remote->SetViewfinderOutput(1);
    remote->SetViewfinderOutput(3); // not an output: nothing happens
    remote->DoAeAfAwb();
    remote->StopViewfinder();
    EXPECT_FALSE(remote->ViewfinderOn());
    remote->StopViewfinder(); // without live view: nothing
}

TEST_F(CamRemoteTest, ReleaseAndTransferWithProgressAndEvents)
{
    connect();
    // Both a thumbnail and a picture are taken, so each release leaves two items to fetch.
    enterRemote(false, QString(), ReleaseDataKingTakeBothThumbAndPic);
    remote->SetZoomPos(5);
    std::vector<int> takeProgress, getProgress;
    std::vector<std::pair<RemoteEventCallbackType, AdditionNotifyRemoteEventType>> events;
    remote->OnRemoteTakePictureEvent = [&](int32_t p) { takeProgress.push_back(p); };
    remote->OnRemoteGetPictureEvent = [&](int32_t p) { getProgress.push_back(p); };
    remote->OnRemoteEvent = [&](RemoteEventCallbackType e, AdditionNotifyRemoteEventType d) {
        EXPECT_EQ(QThread::currentThread(), remote->thread());
        events.emplace_back(e, d);
    };
    remote->RemoteTakePicture();
    // Five reports in steps of 25, each followed by a 10 ms sleep, give the 50 ms counted below.
    EXPECT_EQ(takeProgress, (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(sleptMs, 50) << "10 ms after each report, through the injected sleeper";
    // Release events arrive through the event loop, so the test pumps until both have come.
    ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0].first, RemoteEventCallbackReleaseStart);
    EXPECT_EQ(events[1].first, RemoteEventCallbackReleaseComplete);
    EXPECT_EQ(events[1].second.ReportKind, 1);
    EXPECT_EQ(events[1].second.ImageCount, 1) << "thumbnail and picture count as one";

    const QString dir = test::freshDir();
    // The first fetch returns the thumbnail (160x120) and the second the picture (640x480), as the
    // size checks show.
    remote->RemoteGetPicture(dir + QStringLiteral("/thumb.jpg"));
    remote->RemoteGetPicture(dir + QStringLiteral("/picture.jpg"));
    EXPECT_EQ(getProgress.front(), 0);
    EXPECT_EQ(getProgress.back(), 100);
    EXPECT_EQ(QImage(dir + QStringLiteral("/thumb.jpg")).size(), QSize(160, 120));
    EXPECT_EQ(QImage(dir + QStringLiteral("/picture.jpg")).size(), QSize(640, 480));
    // The focal length follows the zoom: 7.4 + (44.4 - 7.4) * 5 / 10 mm.
    EXPECT_NEAR(exifFocalLength(dir + QStringLiteral("/picture.jpg")), 25.9, 0.05);
    // Both items have been fetched, so nothing remains pending in the simulator.
    EXPECT_EQ(sim().PendingItems(0), 0);

    // At the long end of the zoom.
    remote->SetZoomPos(10);
    remote->RemoteTakePicture();
    remote->RemoteGetPicture(dir + QStringLiteral("/thumb2.jpg"));
    remote->RemoteGetPicture(dir + QStringLiteral("/tele.jpg"));
    EXPECT_NEAR(exifFocalLength(dir + QStringLiteral("/tele.jpg")), 44.4, 0.05);
    // A third fetch after the thumbnail and the picture has nothing left to get and throws.
    EXPECT_THROW(remote->RemoteGetPicture(dir + QStringLiteral("/none.jpg")), ECamException);
}

TEST_F(CamRemoteTest, CameraNoticesArriveOnTheMainThread)
{
    connect();
    enterRemote();
    std::vector<EventCallbackType> notices;
    std::vector<RemoteEventCallbackType> remoteEvents;
    remote->OnEvent = [&](EventCallbackType e) {
        EXPECT_EQ(QThread::currentThread(), remote->thread());
        notices.push_back(e);
    };
    remote->OnRemoteEvent = [&](RemoteEventCallbackType e, AdditionNotifyRemoteEventType) {
        remoteEvents.push_back(e);
    };
    // A button press, a white balance change on the camera and a raw camera event should produce a
    // release-on event, a changed-by-UI event and a battery notice.
    sim().PressButton(0);
    sim().ChangeSetting(0, "wb", 0x02);
    sim().RaiseEvent(0, SimCamCameraEvent, 0x00020001, 4); // battery weak, warning
    // All of these arrive through the event loop, so the test waits for both remote events and the
    // first notice.
    ASSERT_TRUE(pumpUntil([&] { return remoteEvents.size() >= 2 && !notices.empty(); }));
    EXPECT_EQ(remoteEvents[0], RemoteEventCallbackCamReleaseOn);
    EXPECT_EQ(remoteEvents[1], RemoteEventCallbackChangedByUI);
    EXPECT_EQ(notices[0], MakeCameraEvent(EventSeverityWarning, CameraEventBatteryWeak));

    // Unplugging produces a shutdown-severity notice.
    sim().Unplug(0);
    ASSERT_TRUE(pumpUntil([&] { return notices.size() >= 2; }));
    EXPECT_EQ(notices[1], MakeCameraEvent(EventSeverityShutdown, CameraEventConnectionDisappeared));
    // GetZoom still passes the remote-mode guard after the unplug, so the error comes from the SDK
    // call itself.
    try {
        remote->GetZoom();
        FAIL();
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e),
                  QStringLiteral("CDGetMaximumZoomPos errorcode 0x000000C1, Communication disconnected"));
    }
}

TEST_F(CamRemoteTest, KeepAliveFailuresAreLoggedNotShown)
{
    ASSERT_EQ(test::resetScenario("[Camera1]\nSDK=CD\nKeepAlive=20\n"), 0);
    connect();
    int shown = 0;
    // The previous handler and sink are saved so they can be restored right after pumping, before
    // any expectation is checked.
    const auto previous = setExceptionHandler([&](const QString &) { ++shown; });
    QStringList log;
    const auto previousSink = setDebugLogSink([&](const QString &line) { log << line; });
    remote->OnEvent = [](EventCallbackType) {};
    // From here on every property read fails, so each keep-alive attempt fails.
    sim().SetFault("CDGetDevicePropertyData", 0x81, SimCamFaultAlways, 1);
    // The pump result is stored first, so the handlers are restored even if no line ever arrives.
    const bool logged = pumpUntil([&] { return !log.filter(QStringLiteral("KeepAlive")).isEmpty(); });
    setDebugLogSink(previousSink);
    setExceptionHandler(previous);
    EXPECT_TRUE(logged);
    // The keep-alive failures reach the debug log and never the exception handler.
    EXPECT_EQ(shown, 0);
}

TEST_F(CamRemoteTest, GuardsComeInTheirOrder)
{
    struct Case
    {
        const char *operation;
        std::function<void(TCamRemote &)> call;
        const char *text;
    };
    // Every call runs on an unconnected remote, so each one fails at its first guard. The table
    // shows the order: the live-view check, then the remote-mode check, then the connection check.
    const Case cases[] = {
        {"SetViewfinderOutput checks live view first", [](TCamRemote &r) { r.SetViewfinderOutput(0); },
         "Camera not in viewfinder mode"},
        {"DoAeAfAwb", [](TCamRemote &r) { r.DoAeAfAwb(); }, "Camera not in viewfinder mode"},
        {"GetRemoteParams checks remote mode first", [](TCamRemote &r) { r.GetRemoteParams(); },
         "Camera not in remote mode"},
        {"StartViewfinder", [](TCamRemote &r) { r.StartViewfinder(); }, "Camera not in remote mode"},
        {"GetZoom", [](TCamRemote &r) { r.GetZoom(); }, "Camera not in remote mode"},
        {"RemoteTakePicture", [](TCamRemote &r) { r.RemoteTakePicture(); }, "Camera not in remote mode"},
        {"RemoteLoadCameraRemoteParams", [](TCamRemote &r) { r.RemoteLoadCameraRemoteParams("x.cam"); },
         "Camera not in remote mode"},
        {"SetTimeInCamera", [](TCamRemote &r) { r.SetTimeInCamera(QDateTime::currentDateTime()); },
         "No camera is connected"},
        {"SetOwnerName", [](TCamRemote &r) { r.SetOwnerName("x"); }, "No camera is connected"},
        {"GetBodyID", [](TCamRemote &r) { r.GetBodyID(); }, "No camera is connected"},
        {"KeepAlive", [](TCamRemote &r) { r.KeepAlive(); }, "No camera is connected"},
    };
    for (const Case &c : cases) {
        try {
            c.call(*remote);
            ADD_FAILURE() << c.operation;
        } catch (const ECamException &e) {
            EXPECT_EQ(message(e), QString::fromLatin1(c.text)) << c.operation;
        }
    }
    // The release settings are recorded before the guard.
    RemoteCapabilitiesType caps;
    EXPECT_THROW(
        remote->EnterRemoteMode(ReleaseModeOnlyToCamera, ReleaseDataKingTakeBothThumbAndPic, false, {}, caps),
        ECamException);
    EXPECT_EQ(remote->ReleaseMode(), ReleaseModeOnlyToCamera);
    EXPECT_EQ(remote->ReleaseDataKind(), ReleaseDataKingTakeBothThumbAndPic);
    EXPECT_FALSE(remote->InRemoteMode());
    // Stopping, exiting and disconnecting on an unconnected remote must not throw; an escaped
    // exception would fail the test.
    remote->StopViewfinder();
    remote->ExitRemoteMode();
    remote->Disconnect();
}

TEST_F(CamRemoteTest, BadIndexesOpenNoSource)
{
    remote->EnumerateCameras();
    sim().ClearJournal();
    try {
        // A negative index is refused before any source is opened.
        remote->Connect(CameraFamilyPowerShot, -1);
        FAIL();
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e),
                  QStringLiteral("Not valid value in parameter ConnectToCamera when calling Connect. "
                                 "Value must be at least zero. Currently ConnectToCamera = -1"));
    }
    EXPECT_EQ(remote->ConnectInfo().CameraFamily, CameraFamilyNone);

    // A TCDSDK used directly with a one-device list rejects index 1 as out of range. An empty list
    // gets the hint about calling EnumerateCameras first.
    TCDSDK cd;
    std::vector<cdSourceInfo> devices(1);
    try {
        cd.Connect(CDEventCallback, 1, 0, devices);
        FAIL();
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e),
                  QStringLiteral("Not valid value in parameter ConnectToCamera when calling Connect. "
                                 "There are only 1 PowerShot cameras connected. Currently is parameter "
                                 "ConnectToCamera = 1"));
    }
    try {
        cd.Connect(CDEventCallback, 0, 0, {});
        FAIL();
    } catch (const ECamException &e) {
        EXPECT_EQ(message(e),
                  QStringLiteral("There seems to be no connected PowerShot cameras connected. Have you "
                                 "called the EnumerateCameras function before calling Connect?"));
    }
    // None of the three failures opened a source.
    EXPECT_EQ(sim().Journal().find("CDOpenSource"), std::string::npos);

    // A failure after the source was opened closes it again.
    sim().SetFault("CDRegisterEventCallbackFunction", 0x81, SimCamFaultAlways, 1);
    EXPECT_THROW(remote->Connect(CameraFamilyPowerShot, 0), ECamException);
    EXPECT_EQ(remote->ConnectInfo().CameraFamily, CameraFamilyNone);
    EXPECT_NE(sim().Journal().find("CDCloseSource"), std::string::npos);
    sim().ClearFaults();
    EXPECT_EQ(remote->Connect(CameraFamilyPowerShot, 0).CameraFamily, CameraFamilyPowerShot);
}

TEST_F(CamRemoteTest, ThePlatformFlagKeepsThePowerShotSDKOut)
{
    // With the flag set to true, enumeration does not start the PowerShot SDK.
    TCamRemote::SetVistaOrLaterProvider([] { return std::optional<bool>(true); });
    remote->EnumerateCameras();
    EXPECT_TRUE(remote->VistaOrLater());
    // The index equal to the CD-SDK's count would go to the PowerShot SDK: nothing is connected.
    EXPECT_EQ(remote->Connect(CameraFamilyPowerShot, 1).CameraFamily, CameraFamilyNone);
    remote->FinishSDKs();

    // An empty optional means the platform could not be determined. StartTheSDKs then throws
    // EInOutError, not ECamException.
    TCamRemote::SetVistaOrLaterProvider([] { return std::optional<bool>(); });
    try {
        remote->StartTheSDKs();
        FAIL();
    } catch (const EInOutError &e) {
        EXPECT_EQ(message(e),
                  QStringLiteral(
                      "Could not detect windows version, which is required for EOS-support (StartTheSDKs)"));
    }
}

TEST_F(CamRemoteTest, TheLastInstanceFreesTheDeviceLists)
{
    remote->EnumerateCameras();
    // The device count is static and shared by every instance.
    EXPECT_EQ(TCamRemote::CDDeviceCount(), 1);
    auto second = std::make_unique<TCamRemote>();
    // Each new instance gets a higher index than the ones before it.
    EXPECT_GT(second->InstanceIndex(), remote->InstanceIndex()) << "a new instance appends";
    remote.reset();
    EXPECT_EQ(TCamRemote::CDDeviceCount(), 1) << "another instance still lives";
    // Once the last instance is gone, the instance count and the device list are both back to
    // zero.
    second->FinishSDKs();
    second.reset();
    EXPECT_EQ(TCamRemote::InstanceCount(), 0);
    EXPECT_EQ(TCamRemote::CDDeviceCount(), 0);
    // A fresh remote is created so that TearDown still has an object to close and reset.
    remote = std::make_unique<TCamRemote>();
}
