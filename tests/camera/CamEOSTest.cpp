// TCamRemote end to end over the simulated EOS camera (libEDSDK.so), loaded from the program folder.
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "camera/EDSDK.h"
#include "camera/EDSDKApi.h"
#include "base/Guard.h"
#include "tests/camera/RemoteTestKit.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace qzl;
using qzl::test::journalCount;
using qzl::test::pumpUntil;
using qzl::test::errorOf;
using qzl::test::SimCamControl;
using qzl::test::sim;

namespace {

// Scenario text for the simulated EOS camera, with %1 filled by extra lines from each test. The
// Value.* settings are the ones the probe test expects to find restored afterwards.
const char *kEOS = "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\nOwner=Studio\nBody=777\nBatteryLevel=50\n"
                   "Value.wb=1\nValue.afmode=1\nValue.drive=1\nValue.colorspace=2\n%1\n";

class CamEOSTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty extra gives the base scenario, so each test starts from the same camera state.
        useScenario(QString());
        SetCamSleeper([this](int ms) { sleptMs += ms; });
        remote = std::make_unique<TCamRemote>();
        // Snapshot of the simulator's live objects. Tests compare against it to show that every
        // stream and item they caused was released again.
        liveBefore = sim().LiveObjects();
    }

    void TearDown() override
    {
        // TearDown dereferences remote, so every test must leave an instance there.
        // CallbacksAfterDestroyDoNothing moves its spare instance back for exactly this reason.
        test::closeQuietly(*remote);
        remote.reset();
        SetCamSleeper({});
        // The bias provider and the faults are reset so that one test's settings do not carry into
        // the next.
        TEDSDK::SetDaylightBiasProvider({});
        sim().ClearFaults();
    }

    void useScenario(const QString &extra)
    {
        // A failed reset ends only this helper; the calling test goes on to use whatever scenario
        // is loaded.
        ASSERT_EQ(test::resetScenario(QString::fromLatin1(kEOS).arg(extra).toUtf8()), 0);
    }

    void connect()
    {
        // EnumerateCameras has to come first. Connect without it fails with the text checked in
        // BadIndexesGiveTheirTexts.
        lists = remote->EnumerateCameras();
        info = remote->Connect(CameraFamilyEOS, 0);
    }

    RemoteCapabilitiesType enterRemote(bool probe = false, const QString &cacheDir = QString())
    {
        RemoteCapabilitiesType caps;
        // Enters remote mode with pictures to the PC only. With probe true the camera's options
        // are tried; when cacheDir is given, the result is kept there for a later probe.
        remote->EnterRemoteMode(ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, probe, cacheDir, caps);
        return caps;
    }

    // Returns an all-zero parameter set. The writing test shows that zero fields cause no property
    // write, so each case writes only what it sets.
    static RemoteParamsType none()
    {
        RemoteParamsType p;
        std::memset(&p, 0, sizeof p);
        return p;
    }

    std::unique_ptr<TCamRemote> remote;
    CameraListsType lists;
    ConnectInfoType info;
    int sleptMs = 0;
    int liveBefore = 0;
};

} // namespace

TEST_F(CamEOSTest, ConnectReadsTheCameraAndSetsClockAndOwner)
{
    connect();
    EXPECT_TRUE(lists.PowerShotNames.isEmpty());
    EXPECT_EQ(lists.EOSNames, QStringList{QStringLiteral("EOS SIM40D")});
    EXPECT_EQ(info.CameraFamily, CameraFamilyEOS);
    EXPECT_EQ(info.ModelName, QStringLiteral("EOS SIM40D"));
    EXPECT_EQ(info.OwnerName, QStringLiteral("Studio"));
    EXPECT_EQ(info.BatterySource, 2);
    EXPECT_EQ(info.BatteryStatus, 2) << "battery level 50";
    EXPECT_EQ(remote->GetBodyID(), 777u);
    EXPECT_TRUE(remote->SupportsRemoteMode());
    // The handlers are registered with the slot index itself, before the session opens.
    const std::string journal = sim().Journal();
    const std::string slot = " set " + std::to_string(remote->InstanceIndex());
    // Each of the three handlers is registered exactly once, with this instance's index as its
    // context.
    EXPECT_EQ(journalCount(journal, "EdsSetObjectEventHandler 0x200" + slot), 1);
    EXPECT_EQ(journalCount(journal, "EdsSetPropertyEventHandler 0x100" + slot), 1);
    EXPECT_EQ(journalCount(journal, "EdsSetCameraStateEventHandler 0x300" + slot), 1);
    // find returns the first occurrence, so the state handler must be registered before the
    // session opens.
    EXPECT_LT(journal.find("EdsSetCameraStateEventHandler"), journal.find("EdsOpenSession"));

    // During daylight-saving time with a bias of -60 minutes the clock is one hour ahead.
    const QDateTime noon(QDate(2024, 7, 1), QTime(12, 0, 0));
    TEDSDK::SetDaylightBiasProvider([] { return std::optional<int>(-60); });
    remote->SetTimeInCamera(noon);
    // 1719835200 is 12:00 on that date counted as UTC seconds, so the wall-clock time is written
    // with no zone offset. The -60 minute bias adds 3600 s.
    EXPECT_EQ(uint32_t(sim().GetSetting(0, "clock")), 1719835200u + 3600u);
    TEDSDK::SetDaylightBiasProvider([] { return std::optional<int>(); });
    remote->SetTimeInCamera(noon);
    // An empty optional means no bias, so the plain wall-clock value is written.
    EXPECT_EQ(uint32_t(sim().GetSetting(0, "clock")), 1719835200u);

    remote->SetOwnerName(QStringLiteral("Jane Doe"));
    // Both 65 and 255 characters are rejected with the same text, and no write is attempted.
    EXPECT_EQ(errorOf([&] { remote->SetOwnerName(QString(65, QLatin1Char('n'))); }),
              QStringLiteral("The owner name to set is too long"))
        << "longer than the camera's field";
    EXPECT_EQ(errorOf([&] { remote->SetOwnerName(QString(255, QLatin1Char('n'))); }),
              QStringLiteral("The owner name to set is too long"));
    enterRemote();
    // In remote mode RemoteAFLock fails with this text on this EOS camera, which matches
    // DoSupportAfLockUnlock being false after the probe.
    EXPECT_EQ(errorOf([&] { remote->RemoteAFLock(true); }),
              QStringLiteral("RemoteAFLock is not supported for your EOS camera."));

    // Disconnect closes the session and clears the handlers.
    sim().ClearJournal();
    remote->Disconnect();
    const std::string after = sim().Journal();
    EXPECT_EQ(journalCount(after, "EdsCloseSession"), 1);
    EXPECT_EQ(journalCount(after, "EdsSetObjectEventHandler 0x200 null"), 1);
    EXPECT_EQ(journalCount(after, "EdsSetPropertyEventHandler 0x100 null"), 1);
    EXPECT_EQ(journalCount(after, "EdsSetCameraStateEventHandler 0x300 null"), 1);
    // Reconnecting reads back the owner written earlier, so the write reached the camera and
    // outlived the session.
    EXPECT_EQ(remote->Connect(CameraFamilyEOS, 0).OwnerName, QStringLiteral("Jane Doe"));
}

TEST_F(CamEOSTest, BadIndexesGiveTheirTexts)
{
    lists = remote->EnumerateCameras();
    struct Case
    {
        int index;
        const char *text;
    };
    // Only one camera is enumerated, so both -1 and 1 are out of range, each with its own text.
    const Case cases[] = {
        {-1,
         "Not valid value in parameter ConnectToCamera when calling Connect. Value must be at least zero. "
         "Currently ConnectToCamera = -1"},
        {1, "Not valid value in parameter ConnectToCamera when calling Connect. There are only 1 EOS cameras "
            "connected. Currently is parameter ConnectToCamera = 1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf([&] { remote->Connect(CameraFamilyEOS, c.index); }), QString::fromLatin1(c.text));
    // Neither bad index opens a session.
    EXPECT_EQ(journalCount(sim().Journal(), "EdsOpenSession"), 0);
    // A TEDSDK that never enumerated gives the hint to call EnumerateCameras first.
    TEDSDK eos;
    EXPECT_EQ(errorOf([&] { eos.Connect(EOSStateEventHandler, 0, 0, {}); }),
              QStringLiteral("There seems to be no connected EOS cameras connected. Have you called the "
                             "EnumerateCameras function before calling Connect?"));
}

TEST_F(CamEOSTest, ProbingMarksWhatTheCameraTakesAndRestoresIt)
{
    // One quality the camera accepts without applying it: the read-back keeps it unmarked.
    useScenario(QStringLiteral("Accept.quality=0x00130F0F,0x00120F0F,0x00640F0F,0x00640013\n"
                               "Ignore.quality=0x00120F0F"));
    connect();
    std::vector<int> progress;
    remote->OnRemoteProbeParamEvent = [&](int32_t p) { progress.push_back(p); };
    const QString cacheDir = test::freshDir();
    const RemoteCapabilitiesType caps = enterRemote(true, cacheDir);
    // The probe reports progress over 17 steps, rounded to the nearest whole percent. Step 1 gives
    // 6, then steps 3 to 17 give 18, 24 and so on up to 100. Step 2 reports nothing, so there are
    // 16 values.
    std::vector<int> expected = {int(std::nearbyint(100.0 / 17))};
    for (int k = 3; k <= 17; ++k)
        expected.push_back(int(std::nearbyint(k * 100.0 / 17)));
    EXPECT_EQ(progress, expected);
    EXPECT_TRUE(caps.DoSupportViewfinder);
    EXPECT_TRUE(caps.DoSupportShootingPara);
    EXPECT_FALSE(caps.DoSupportZoom);
    EXPECT_FALSE(caps.DoSupportAfLockUnlock);
    // The probe makes this capacity call exactly once.
    EXPECT_EQ(journalCount(sim().Journal(), "EdsSetCapacity 2147483647 4096 1"), 1);
    // Fine and RAW; normal (0x12) was taken but not applied.
    EXPECT_TRUE(caps.SupportedCompQuality[3]);
    EXPECT_FALSE(caps.SupportedCompQuality[2]);
    EXPECT_TRUE(caps.SupportedCompQuality[RemoteFormatQualityRAW]);
    EXPECT_TRUE(caps.SupportedImageSize[1]);
    EXPECT_FALSE(caps.SupportedImageSize[0]);
    EXPECT_TRUE(caps.SupportedSecondCompQuality[3]);
    EXPECT_TRUE(caps.SupportedSecondImageSize[1]);
    // Every pause in the probe is a whole multiple of 50 ms, and each of the four accepted
    // qualities adds a wait, so the total is at least 200 ms.
    EXPECT_EQ(sleptMs % 50, 0);
    EXPECT_GE(sleptMs, 4 * 50) << "a read-back after each accepted quality";
    // From the descriptions and by trial.
    EXPECT_TRUE(caps.SupportedImageMode[EDSAEModeToRemote(0x01)]);
    EXPECT_TRUE(caps.SupportedAv[AvToRemote(0x28)]);
    EXPECT_TRUE(caps.SupportedWhiteBalanceSetting[EDSWBToRemote(9)]);
    EXPECT_FALSE(caps.SupportedWhiteBalanceSetting[0]);
    EXPECT_TRUE(caps.SupportedDriveMode[EDSDriveModeToRemote(0x10)]);
    EXPECT_TRUE(caps.SupportedColorSpace[2]);
    EXPECT_TRUE(caps.SupportedISO[ISOToRemote(0x50)]);
    EXPECT_TRUE(caps.SupportsPictureStyle);
    EXPECT_TRUE(caps.SupportsWBShift);
    // Each of these groups reports its first entry as supported.
    for (const bool *group :
         {caps.SupportedAFDistance, caps.SupportedFocusingPoint, caps.SupportedAssistLight,
          caps.SupportedStrobeSetting, caps.SupportedStrobeCompSetting, caps.SupportedBeep,
          caps.SupportedContrast, caps.SupportedColorGain, caps.SupportedSharpness})
        EXPECT_TRUE(group[0]);
    // The camera's own values are back.
    EXPECT_EQ(sim().GetSetting(0, "wb"), 1);
    EXPECT_EQ(sim().GetSetting(0, "afmode"), 1);
    EXPECT_EQ(sim().GetSetting(0, "drive"), 1);
    EXPECT_EQ(sim().GetSetting(0, "colorspace"), 2);
    // The quality is back at 0x00130F0F, the first value in the Accept list.
    EXPECT_EQ(sim().GetSetting(0, "quality"), 0x00130F0F);

    // A second probe in the same mode comes from the cache: no progress, no trials.
    progress.clear();
    sim().ClearJournal();
    const RemoteCapabilitiesType again = enterRemote(true, cacheDir);
    EXPECT_TRUE(progress.empty());
    // No trial writes to property 0x106 happen on the second probe.
    EXPECT_EQ(journalCount(sim().Journal(), "EdsSetPropertyData 0x106"), 0);
    // Only the capability groups are compared, kCapabilityGroupsSize bytes from
    // kCapabilityGroupsOffset. They must match the first probe's result byte for byte.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&again) + kCapabilityGroupsOffset,
                          reinterpret_cast<const uint8_t *>(&caps) + kCapabilityGroupsOffset,
                          kCapabilityGroupsSize),
              0);
}

TEST_F(CamEOSTest, SubtypeZeroUsesTheOlderQualityCoding)
{
    // With Subtype=0 the stored quality 0x00130000 reads back as CompQuality 3 and ImageSize 1,
    // and RAW maps to 0x00240000.
    useScenario(QStringLiteral("Subtype=0\nAccept.quality=0x00130000,0x00240000\nValue.quality=0x00130000"));
    connect();
    const RemoteCapabilitiesType caps = enterRemote(true);
    EXPECT_FALSE(caps.DoSupportViewfinder);
    // This subtype makes no capacity call, and the viewfinder is reported as unsupported.
    EXPECT_EQ(journalCount(sim().Journal(), "EdsSetCapacity"), 0);
    EXPECT_TRUE(caps.SupportedCompQuality[3]);
    EXPECT_TRUE(caps.SupportedCompQuality[RemoteFormatQualityRAW]);
    const RemoteParamsType p = remote->GetRemoteParams();
    EXPECT_EQ(p.CompQuality, 3);
    EXPECT_EQ(p.ImageSize, 1);
    RemoteParamsType w = none();
    w.CompQuality = RemoteFormatQualityRAW;
    remote->SetRemoteParams(w);
    // RAW alone is written, without a size, as 0x00240000.
    EXPECT_EQ(sim().GetSetting(0, "quality"), 0x00240000);
}

TEST_F(CamEOSTest, WritingFollowsTheRetryRuleAndSkipsFieldsWithoutACode)
{
    connect();
    enterRemote();
    struct Case
    {
        const char *name;
        std::function<void(RemoteParamsType &)> set;
        const char *journalLine; // the write expected, or empty for none
    };
    // As a worked number, Kelvin 5550 is written as 0x157C, which is 5500. The white balance shift
    // writes 8 bytes, the first being AB -2 as 0xFFFFFFFE.
    const Case cases[] = {
        // Colour temperature goes down to a multiple of 100.
        {"kelvin", [](RemoteParamsType &p) { p.WhiteBalanceSetting = RemoteFormatWBKelvin, p.Kelvin = 5550; },
         "EdsSetPropertyData 0x107 4 0x157C"},
        // A quality without a size is not written, unless it is RAW.
        {"quality only", [](RemoteParamsType &p) { p.CompQuality = RemoteFormatQualityType(3); }, ""},
        {"raw", [](RemoteParamsType &p) { p.CompQuality = RemoteFormatQualityRAW; },
         "EdsSetPropertyData 0x100 4 0x640F0F"},
        // A photo effect without a code here.
        {"photo effect", [](RemoteParamsType &p) { p.PhotoEffect = RemoteFormatPhotoEffectType(2); }, ""},
        {"white balance shift",
         [](RemoteParamsType &p) { p.WBShiftValid = true, p.WBShiftAB = -2, p.WBShiftGM = 3; },
         "EdsSetPropertyData 0x108 8 0xFFFFFFFE"},
    };
    for (const Case &c : cases) {
        RemoteParamsType p = none();
        c.set(p);
        sim().ClearJournal();
        remote->SetRemoteParams(p);
        const std::string journal = sim().Journal();
        // An empty journalLine means the case expects no EdsSetPropertyData at all, so any such
        // write counts against it.
        const int expected = *c.journalLine ? 1 : 0;
        EXPECT_EQ(journalCount(journal, *c.journalLine ? c.journalLine : "EdsSetPropertyData"), expected)
            << c.name << "\n"
            << journal;
    }
    // The AB shift reached the camera with its sign intact.
    EXPECT_EQ(sim().GetSetting(0, "wbshiftab"), -2);

    // A write the camera keeps refusing: 51 attempts 100 ms apart, then dropped silently.
    RemoteParamsType p = none();
    p.WhiteBalanceSetting = RemoteFormatWBType(EDSWBToRemote(2));
    // From here every EdsSetPropertyData call fails with 0x81.
    sim().SetFault("EdsSetPropertyData", 0x81, SimCamFaultAlways, 1);
    sim().ClearJournal();
    // sleptMs is reset so that only this write's retries are counted.
    sleptMs = 0;
    remote->SetRemoteParams(p);
    EXPECT_EQ(journalCount(sim().Journal(), "EdsSetPropertyData 0x106"), 51);
    // 51 attempts leave 50 gaps of 100 ms, which is 5000 ms. SetRemoteParams still returns without
    // throwing.
    EXPECT_EQ(sleptMs, 5000);
}

TEST_F(CamEOSTest, TimerFramesArriveOnTheMainThread)
{
    connect();
    enterRemote();
    // Sets a 20 ms tick, so three frames arrive quickly.
    remote->EOSViewfinderRefreshInterval = 20;
    std::vector<QImage> frames;
    bool offThread = false;
    remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
        offThread |= QThread::currentThread() != remote->thread();
        frames.push_back(QImage::fromData(jpeg.data(), "JPEG"));
    };
    remote->StartViewfinder();
    EXPECT_TRUE(remote->TimerEOSViewfinder()->isActive());
    // Starting live view sets evfmode 1 and evfout 2 on the camera.
    EXPECT_EQ(sim().GetSetting(0, "evfmode"), 1);
    EXPECT_EQ(sim().GetSetting(0, "evfout"), 2);
    ASSERT_TRUE(pumpUntil([&] { return frames.size() >= 3; }));
    EXPECT_FALSE(offThread);
    // Frames decode as 320 by 240 JPEG images.
    EXPECT_EQ(frames.front().size(), QSize(320, 240));
    remote->SetViewfinderOutput(1);
    EXPECT_EQ(sim().GetSetting(0, "evfout"), 3) << "the camera screen joins the computer";
    remote->StopViewfinder();
    EXPECT_FALSE(remote->TimerEOSViewfinder()->isActive());
    EXPECT_EQ(sim().GetSetting(0, "evfout"), 0);
    EXPECT_EQ(sim().GetSetting(0, "evfmode"), 0);
    // Equal to the baseline, so every tick released its stream and image.
    EXPECT_EQ(sim().LiveObjects(), liveBefore) << "every tick releases its stream and image";
}

TEST_F(CamEOSTest, ANotReadyFrameStaysQuietAndALostCameraFailsOnce)
{
    connect();
    enterRemote();
    remote->EOSViewfinderRefreshInterval = 5;
    int frames = 0;
    QStringList errors;
    const auto previous = setExceptionHandler([&](const QString &text) { errors << text; });
    remote->OnViewfinderEvent = [&](QBuffer &) { ++frames; };
    // Every download fails with 0xA102, the fault this test treats as a frame that is not ready
    // yet.
    sim().SetFault("EdsDownloadEvfImage", 0xA102, SimCamFaultAlways, 1);
    remote->StartViewfinder();
    // The result is not asserted; this waits for ten failed downloads or the timeout.
    pumpUntil([&] { return journalCount(sim().Journal(), "EdsDownloadEvfImage") >= 10; });
    EXPECT_EQ(frames, 0);
    // Not-ready failures raise no error and leave the timer running.
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(remote->TimerEOSViewfinder()->isActive());

    // Unplugged during live view: one error, then the timer stands.
    sim().ClearFaults();
    sim().Unplug(0);
    ASSERT_TRUE(pumpUntil([&] { return !errors.isEmpty(); }));
    EXPECT_FALSE(remote->TimerEOSViewfinder()->isActive());
    // A false predicate just waits 100 ms, long enough to show that no second error follows once
    // the timer has stopped.
    pumpUntil([] { return false; }, 100);
    setExceptionHandler(previous);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("errorcode 0x000000C1, Communication disconnected")))
        << errors.first().toStdString();
}

TEST_F(CamEOSTest, AShutdownEventMakesTheNextFailingTickTheLast)
{
    connect();
    enterRemote();
    remote->EOSViewfinderRefreshInterval = 5;
    QStringList errors;
    std::vector<EventCallbackType> notices;
    const auto previous = setExceptionHandler([&](const QString &text) { errors << text; });
    remote->OnEvent = [&](EventCallbackType e) { notices.push_back(e); };
    remote->OnViewfinderEvent = [](QBuffer &) {};
    remote->StartViewfinder();
    // State event 0x301 is delivered to OnEvent as a shutdown notice.
    sim().RaiseEvent(0, SimCamCameraEvent, 0x301, 0);
    ASSERT_TRUE(pumpUntil([&] { return !notices.empty(); }));
    EXPECT_EQ(notices[0], MakeCameraEvent(EventSeverityShutdown, CameraEventShutdownReasonUnknown));
    // Any failure now ends live view.
    sim().SetFault("EdsCreateMemoryStream", 0x03, SimCamFaultAlways, 1);
    ASSERT_TRUE(pumpUntil([&] { return !errors.isEmpty(); }));
    // Waits 60 ms to show that no further error follows.
    pumpUntil([] { return false; }, 60);
    setExceptionHandler(previous);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(remote->TimerEOSViewfinder()->isActive());
    // Starting live view again restarts the timer.
    sim().ClearFaults();
    // The failure stopped the timer, but StopViewfinder is still called before StartViewfinder
    // restarts it.
    remote->StopViewfinder();
    remote->StartViewfinder();
    EXPECT_TRUE(remote->TimerEOSViewfinder()->isActive());
}

TEST_F(CamEOSTest, ReleaseThumbnailTwiceThenThePicture)
{
    connect();
    enterRemote();
    std::vector<std::pair<RemoteEventCallbackType, AdditionNotifyRemoteEventType>> events;
    std::vector<int> progress;
    remote->OnRemoteEvent = [&](RemoteEventCallbackType e, AdditionNotifyRemoteEventType d) {
        // The release notice must be delivered on the main thread.
        EXPECT_EQ(QThread::currentThread(), remote->thread());
        events.emplace_back(e, d);
    };
    remote->OnRemoteGetPictureEvent = [&](int32_t p) { progress.push_back(p); };
    remote->RemoteTakePicture();
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    // The first notice is ImageReady, with ReportKind 2 and ImageKind 2.
    EXPECT_EQ(events[0].first, RemoteEventCallbackReleaseImageReady);
    EXPECT_EQ(events[0].second.ReportKind, 2);
    EXPECT_EQ(events[0].second.ImageKind, 2);

    const QString dir = test::freshDir();
    // Index 0 fetches the thumbnail. Doing it twice gives the same bytes and leaves the item
    // pending, so the picture can still be fetched afterwards.
    remote->RemoteGetPicture(dir + QStringLiteral("/t1.jpg"), 0);
    remote->RemoteGetPicture(dir + QStringLiteral("/t2.jpg"), 0);
    EXPECT_TRUE(progress.empty()) << "thumbnails report no progress";
    EXPECT_EQ(test::readFile(dir + QStringLiteral("/t1.jpg")),
              test::readFile(dir + QStringLiteral("/t2.jpg")));
    EXPECT_EQ(QImage(dir + QStringLiteral("/t1.jpg")).size(), QSize(160, 120));
    EXPECT_EQ(sim().PendingItems(0), 1);

    sleptMs = 0;
    // Index 1 downloads the full picture. It reports progress from 0 to 100, sleeps 10 ms per
    // report and removes the item.
    remote->RemoteGetPicture(dir + QStringLiteral("/picture.jpg"), 1);
    EXPECT_EQ(QImage(dir + QStringLiteral("/picture.jpg")).size(), QSize(640, 480));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(sleptMs, 10 * int(progress.size()));
    EXPECT_EQ(sim().PendingItems(0), 0);
    EXPECT_EQ(sim().LiveObjects(), liveBefore) << "the item and the stream are released";
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(dir + QStringLiteral("/none.jpg"), 1); }),
              QStringLiteral("There are no pictures to download"));

    // Progress outside a download (the thumbnail's) raises nothing.
    progress.clear();
    // The EdsContext is built from the instance index, the way the library passes it. With no
    // download running, 50 percent raises nothing.
    EXPECT_EQ(EOSProgressCallback(50, EdsContext(remote->InstanceIndex()), nullptr), 0u);
    EXPECT_TRUE(progress.empty());

    // A released picture nobody listens for is released at once.
    remote->OnRemoteEvent = nullptr;
    // With no OnRemoteEvent handler, the released item is freed at once: live objects return to
    // the baseline and EdsRelease is called.
    remote->RemoteTakePicture();
    ASSERT_TRUE(pumpUntil([&] {
        return sim().LiveObjects() == liveBefore && journalCount(sim().Journal(), "EdsRelease") > 0;
    }));
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(dir + QStringLiteral("/none.jpg"), 1); }),
              QStringLiteral("There are no pictures to download"));
}

TEST_F(CamEOSTest, AFailingStreamReleaseStillRemovesTheDownloadedItem)
{
    connect();
    enterRemote();
    int ready = 0;
    remote->OnRemoteEvent = [&](RemoteEventCallbackType, AdditionNotifyRemoteEventType) { ++ready; };
    remote->RemoteTakePicture();
    ASSERT_TRUE(pumpUntil([&] { return ready == 1; }));
    const QString file = test::freshDir() + QStringLiteral("/picture.jpg");
    // Only the first EdsRelease call fails, and the rest of the download path goes on regardless.
    sim().SetFault("EdsRelease", 0x02, SimCamFaultOnCall, 1); // the stream's release
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file, 1); }),
              QStringLiteral("EdsRelease errorcode 0x00000002, Internal error"));
    EXPECT_EQ(QImage(file).size(), QSize(640, 480)) << "the picture itself arrived";
    EXPECT_EQ(sim().PendingItems(0), 0);
    // There is one object more than the baseline, the stream whose release failed, yet the item is
    // gone.
    EXPECT_EQ(sim().LiveObjects(), liveBefore + 1) << "the stream whose release failed";
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file, 1); }),
              QStringLiteral("There are no pictures to download"));

    // A failed download keeps the picture for a retry.
    remote->RemoteTakePicture();
    ASSERT_TRUE(pumpUntil([&] { return ready == 2; }));
    // This first download fails and keeps the item pending for a retry.
    sim().SetFault("EdsDownload", 0x28, SimCamFaultOnCall, 1);
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file, 1); }),
              QStringLiteral("EdsDownload errorcode 0x00000028, File write error"));
    EXPECT_EQ(sim().PendingItems(0), 1);
    // An empty text means no exception was thrown, so the retry succeeded and removed the item.
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(file, 1); }), QString());
    EXPECT_EQ(sim().PendingItems(0), 0);

    // Ending the library frees the stream it still held.
    test::closeQuietly(*remote);
    // Closing the library brings the live objects back to the baseline.
    EXPECT_EQ(sim().LiveObjects(), liveBefore);
}

TEST_F(CamEOSTest, StateAndPropertyEventsAndTheKeepAlive)
{
    connect();
    enterRemote();
    std::vector<EventCallbackType> notices;
    remote->OnEvent = [&](EventCallbackType e) {
        EXPECT_EQ(QThread::currentThread(), remote->thread());
        notices.push_back(e);
    };
    // Changing wb on the camera raises the property event that reaches OnEvent as
    // RemoteParameterChanged.
    sim().ChangeSetting(0, "wb", 2);
    sim().RaiseEvent(0, SimCamCameraEvent, 0x305, 0);
    sim().RaiseEvent(0, SimCamCameraEvent, 0x303, 0);
    // Waits for two notices and exactly one keep-alive command, which the state events set off.
    ASSERT_TRUE(pumpUntil(
        [&] { return notices.size() >= 2 && journalCount(sim().Journal(), "EdsSendCommand 1 0") == 1; }));
    EXPECT_EQ(notices[0], MakeCameraEvent(EventSeverityNormal, CameraEventRemoteParameterChanged));
    EXPECT_EQ(notices[1], MakeCameraEvent(EventSeverityShutdown, CameraEventCaptureError));
}

TEST_F(CamEOSTest, CallbacksAfterDestroyDoNothing)
{
    connect();
    // The context is kept so it can still be passed after the instance is gone.
    const EdsContext ctx = EdsContext(remote->InstanceIndex());
    int raised = 0;
    remote->OnEvent = [&](EventCallbackType) { ++raised; };
    remote->OnRemoteGetPictureEvent = [&](int32_t) { ++raised; };
    remote->Disconnect();
    // The spare instance keeps the instance list alive, so the handlers below look up a list that
    // has no entry for this index.
    auto keep = std::make_unique<TCamRemote>(); // the instance list outlives the first instance
    remote.reset();
    sleptMs = 0;
    // Each handler returns 0 for a removed instance, raising nothing and sleeping not at all.
    EXPECT_EQ(EOSStateEventHandler(0x301, 0, ctx), 0u);
    EXPECT_EQ(EOSPropertyEventHandler(0x101, 0x106, 0, ctx), 0u);
    EXPECT_EQ(EOSProgressCallback(50, ctx, nullptr), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(sleptMs, 0);
    // Hands the spare instance back so that TearDown's closeQuietly(*remote) has an object to work
    // on.
    remote = std::move(keep);
}

TEST_F(CamEOSTest, HandlersClearedAtDisconnectNeverCallBack)
{
    connect();
    enterRemote();
    int raised = 0;
    remote->OnEvent = [&](EventCallbackType) { ++raised; };
    remote->OnRemoteEvent = [&](RemoteEventCallbackType, AdditionNotifyRemoteEventType) { ++raised; };
    remote->Disconnect();
    // The library keeps a camera's handlers past its session; another session on the same camera
    // must not reach the component.
    const auto &sdk = EDSDK();
    EdsCameraListRef list = nullptr;
    EdsCameraRef camera = nullptr;
    ASSERT_EQ(sdk.EdsGetCameraList(&list), 0u);
    ASSERT_EQ(sdk.EdsGetChildAtIndex(list, 0, &camera), 0u);
    ASSERT_EQ(sdk.EdsOpenSession(camera), 0u);
    // An event, a setting change and a button press on the foreign session must not reach the
    // component's handlers.
    sim().RaiseEvent(0, SimCamCameraEvent, 0x301, 0);
    sim().ChangeSetting(0, "wb", 2);
    sim().PressButton(0); // a released picture nobody takes is released by the library
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(raised, 0);
    // The picture released by the button press was freed, not kept waiting for a listener.
    EXPECT_EQ(sim().LiveObjects(), liveBefore);
    EXPECT_EQ(sdk.EdsCloseSession(camera), 0u);
    EXPECT_EQ(sdk.EdsRelease(list), 0u);
}

TEST_F(CamEOSTest, AZeroIntervalStillFetchesTheNextTickThenStops)
{
    connect();
    enterRemote();
    int frames = 0;
    remote->OnViewfinderEvent = [&](QBuffer &) { ++frames; };
    remote->StartViewfinder();
    ASSERT_TRUE(remote->TimerEOSViewfinder()->isActive());
    remote->EOSViewfinderRefreshInterval = 0;
    // The tick is called directly. It still fetches one frame and then, seeing an interval of 0,
    // stops the timer.
    remote->TimerEOSViewfinderTimer();
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(remote->TimerEOSViewfinder()->isActive());
    // Without a handler a tick fetches nothing.
    remote->OnViewfinderEvent = nullptr;
    sim().ClearJournal();
    remote->TimerEOSViewfinderTimer();
    // With no viewfinder handler, a tick creates no memory stream at all.
    EXPECT_EQ(journalCount(sim().Journal(), "EdsCreateMemoryStream"), 0);
}
