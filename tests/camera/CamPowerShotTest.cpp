// TCamRemote end to end over the simulated newer PowerShot (libPRSDK.so), beside an older PowerShot
// and an EOS camera, all loaded from the program folder.
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "camera/PRSDKApi.h"
#include "base/DebugLog.h"
#include "tests/camera/RemoteTestKit.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>

using namespace qzl;
using qzl::test::journalCount;
using qzl::test::pumpUntil;
using qzl::test::errorOf;
using qzl::test::exifFocalLength;
using qzl::test::SimCamControl;
using qzl::test::sim;

namespace {

// An older PowerShot, a camera both PowerShot libraries see, a newer PowerShot and an EOS camera.
const char *kThreeFamilies = "[Camera1]\nSDK=CD\nModel=PowerShot A1\n"
                             "[Camera2]\nSDK=CD,PR\nModel=PowerShot S90\n"
                             "[Camera3]\nSDK=PR\nModel=PowerShot G9\nOwner=Jane\nBody=4242\n"
                             "BatterySource=2\nBatteryLevel=2\nPictureWidth=800\nPictureHeight=600\n"
                             "%1\n"
                             "[Camera4]\nSDK=EDS\nModel=EOS SIM40D\n";

// Every test starts from the three-family scenario and a new TCamRemote. The component's waits go
// through a counting sleeper, and TearDown undoes each of these steps in reverse.
class CamPowerShotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useScenario(QString());
        // The component's waits go through this sleeper, so the tests do not really sleep, and the
        // total can be checked (see the transfer test).
        SetCamSleeper([this](int ms) { sleptMs += ms; });
        remote = std::make_unique<TCamRemote>();
    }

    void TearDown() override
    {
        // Closes the camera while the component still exists, and ignores errors, since some tests
        // leave the camera unplugged or faulted.
        test::closeQuietly(*remote);
        remote.reset();
        // The sleeper captures the fixture, so it is removed before the next test builds a new
        // fixture.
        SetCamSleeper({});
        // sim() is shared by all tests, so faults set by one test would otherwise carry into the
        // next.
        sim().ClearFaults();
    }

    // The G9's extra scenario lines.
    void useScenario(const QString &g9Lines)
    {
        // %1 sits at the end of the Camera3 section, so the extra lines become settings of the G9
        // rather than of the EOS camera.
        ASSERT_EQ(test::resetScenario(QString::fromLatin1(kThreeFamilies).arg(g9Lines).toUtf8()), 0);
    }

    // Connects the G9, the second camera of the newer library.
    void connectG9()
    {
        // Connect indexes into the lists built here, so enumeration must come first.
        lists = remote->EnumerateCameras();
        // PowerShot indexes count the older library's cameras first. With only the A1 left there,
        // index 1 is the S90 and index 2 the G9.
        info = remote->Connect(CameraFamilyPowerShot, 2);
    }

    // Always releases to the PC only, with a picture-only transfer unless a test asks for both.
    RemoteCapabilitiesType enterRemote(bool probe = false, const QString &cacheDir = QString(),
                                       ReleaseDataKindType kind = ReleaseDataKindTakeOnlyPicture)
    {
        RemoteCapabilitiesType caps;
        remote->EnterRemoteMode(ReleaseModeOnlyToPC, kind, probe, cacheDir, caps);
        return caps;
    }

    std::unique_ptr<TCamRemote> remote;
    CameraListsType lists;
    ConnectInfoType info;
    int sleptMs = 0;
};

// The percentages a probe of last steps reports: k * 100 / last rounded to nearest. For 21 steps
// the first is 100 / 21 = 4.76, which rounds to 5.
std::vector<int> progressSteps(int last)
{
    std::vector<int> out;
    for (int k = 1; k <= last; ++k)
        out.push_back(int(std::nearbyint(k * 100.0 / last)));
    return out;
}

} // namespace

// The S90 shows up in both libraries but must be listed once; the older library drops its entry,
// so the newer library's cameras start at index 1.
TEST_F(CamPowerShotTest, ACameraBothLibrariesSeeIsListedOnceAsANewerPowerShot)
{
    lists = remote->EnumerateCameras();
    EXPECT_EQ(lists.PowerShotNames,
              (QStringList{QStringLiteral("PowerShot A1"), QStringLiteral("PowerShot S90"),
                           QStringLiteral("PowerShot G9")}));
    EXPECT_EQ(lists.EOSNames, QStringList{QStringLiteral("EOS SIM40D")});
    EXPECT_EQ(TCamRemote::CDDeviceCount(), 1) << "the older library's entry for the S90 is gone";

    // The index equal to the older library's count is the first camera of the newer one.
    info = remote->Connect(CameraFamilyPowerShot, 1);
    EXPECT_EQ(info.ModelName, QStringLiteral("PowerShot S90"));
    const std::string journal = sim().Journal();
    // Connecting index 1 talks only to the newer library: one PR_ConnectCamera and no
    // CDOpenSource.
    EXPECT_EQ(journalCount(journal, "PR_ConnectCamera"), 1);
    EXPECT_EQ(journalCount(journal, "CDOpenSource"), 0);
    remote->Disconnect();
    info = remote->Connect(CameraFamilyPowerShot, 0);
    EXPECT_EQ(info.ModelName, QStringLiteral("PowerShot A1"));
}

TEST_F(CamPowerShotTest, ConnectReadsTheCameraAndSetsClockAndOwner)
{
    connectG9();
    EXPECT_EQ(info.CameraFamily, CameraFamilyPowerShot);
    EXPECT_EQ(info.ModelName, QStringLiteral("PowerShot G9"));
    EXPECT_EQ(info.OwnerName, QStringLiteral("Jane"));
    EXPECT_EQ(info.BatterySource, 2);
    EXPECT_EQ(info.BatteryStatus, 2);
    EXPECT_EQ(remote->GetBodyID(), 4242u);
    EXPECT_TRUE(remote->SupportsRemoteMode());

    // The clock takes the time as it stands, without a time zone.
    remote->SetTimeInCamera(QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0)));
    // 2024-07-01 12:00 counted as if it were UTC is 1719792000 + 43200 = 1719835200 seconds, so
    // the local time is stored unshifted.
    EXPECT_EQ(uint32_t(sim().GetSetting(2, "clock")), 1719835200u);

    // 31 characters plus the NUL make 32 = 0x20, the last length that is accepted; 32 characters
    // are refused before any write.
    const QString name31(31, QLatin1Char('n'));
    sim().ClearJournal();
    remote->SetOwnerName(name31);
    // The block's first four bytes hold the length with its NUL.
    EXPECT_EQ(journalCount(sim().Journal(), "PR_SetDevicePropValue 0xD033 260 0x20"), 1);
    EXPECT_EQ(errorOf([&] { remote->SetOwnerName(QString(32, QLatin1Char('n'))); }),
              QStringLiteral("The owner name to set is too long"));
    remote->Disconnect();
    // A new connection reads the owner back from the camera, so the 31-character name must have
    // been stored whole.
    EXPECT_EQ(remote->Connect(CameraFamilyPowerShot, 2).OwnerName, name31);

    // With every property write failing, both the clock and the owner report their own message
    // rather than the raw error code.
    sim().SetFault("PR_SetDevicePropValue", 0x2019, SimCamFaultAlways, 1);
    EXPECT_EQ(errorOf([&] { remote->SetTimeInCamera(QDateTime::currentDateTime()); }),
              QStringLiteral("It is not possible to set time in the current connected camera"));
    EXPECT_EQ(errorOf([&] { remote->SetOwnerName(QStringLiteral("x")); }),
              QStringLiteral("It is not possible to set owner name in the current connected camera"));
}

TEST_F(CamPowerShotTest, ConnectTextsNameBothLibraries)
{
    lists = remote->EnumerateCameras();
    EXPECT_EQ(
        errorOf([&] { remote->Connect(CameraFamilyPowerShot, 3); }),
        QStringLiteral("Not valid value in parameter ConnectToCamera when calling Connect (PR). There are "
                       "only 2 new PowerShot cameras connected. Currently is parameter ConnectToCamera = 3 "
                       "and1 old Powershot cameras connected"));
    // The back end's own checks, below the component's dispatch.
    TPRSDK pr;
    const std::vector<PRDeviceRecord> none;
    EXPECT_EQ(
        errorOf([&] { pr.Connect(PREventCallback, 0, 0, none, 1); }),
        QStringLiteral("Not valid value in parameter ConnectToCamera when calling Connect (PR). Value must "
                       "be at least zero. Currently ConnectToCamera = 0 and1 old Powershot cameras "
                       "connected"));
    EXPECT_EQ(
        errorOf([&] { pr.Connect(PREventCallback, 1, 0, none, 1); }),
        QStringLiteral("There seems to be no connected PowerShot cameras (newer than S80) connected. Have "
                       "you called the EnumerateCameras function before calling Connect?"));
    // Neither refused connect may reach the point of creating a camera object.
    EXPECT_EQ(journalCount(sim().Journal(), "PR_CreateCameraObject"), 0);
}

// Probing reports 21 progress steps and fills the capabilities. It also writes the groups to the
// cache under mode 0 and leaves the camera in Program mode. In each group, entry 0 set to true
// marks a group the camera does not offer, as the listing-no-properties test shows for all of
// them.
TEST_F(CamPowerShotTest, ProbingReadsTheValueListsAndWritesTheCache)
{
    connectG9();
    std::vector<int> progress;
    remote->OnRemoteProbeParamEvent = [&](int32_t p) { progress.push_back(p); };
    const QString cacheDir = test::freshDir();
    // Passing a cache folder makes the probe write the file that the end of this test reads back.
    const RemoteCapabilitiesType caps = enterRemote(true, cacheDir);
    EXPECT_EQ(progress, progressSteps(21));
    EXPECT_TRUE(caps.DoSupportZoom);
    EXPECT_TRUE(caps.DoSupportShootingPara);
    EXPECT_TRUE(caps.DoSupportViewfinder);
    EXPECT_TRUE(caps.DoSupportAfLockUnlock);
    EXPECT_FALSE(caps.ReqViewfinderOffWhenShooting);
    // Quality codes 1, 2, 3, 5 and the picture format's RAW.
    EXPECT_FALSE(caps.SupportedCompQuality[0]);
    EXPECT_TRUE(caps.SupportedCompQuality[RemoteFormatQualityRAW]);
    // Drive modes 0 and 1 and the self-timer, which stands for both kit delays.
    EXPECT_TRUE(caps.SupportedDriveMode[1]);
    EXPECT_TRUE(caps.SupportedDriveMode[2]);
    EXPECT_TRUE(caps.SupportedDriveMode[6]);
    EXPECT_TRUE(caps.SupportedDriveMode[7]);
    EXPECT_TRUE(caps.SupportedImageMode[RemoteFormatShootingModeProgram]);
    EXPECT_TRUE(caps.SupportedFocusingPoint[1]);
    // Groups this library has not.
    EXPECT_TRUE(caps.SupportedSecondCompQuality[0]);
    EXPECT_TRUE(caps.SupportedSecondImageSize[0]);
    EXPECT_TRUE(caps.SupportedColorSpace[0]);
    EXPECT_TRUE(caps.SupportedAFMode[0]);
    EXPECT_FALSE(caps.SupportsPictureStyle);
    // The cache is written under mode 0, and the camera is back in Program.
    RemoteCapabilitiesType cached{};
    // The cache holds only the groups part of RemoteCapabilitiesType, from kCapabilityGroupsOffset
    // for kCapabilityGroupsSize bytes, so both sides are compared over that region alone.
    EXPECT_TRUE(ReadCapabilitiesCache(cacheDir + QStringLiteral("/PowerShot G9 Mode0"),
                                      reinterpret_cast<uint8_t *>(&cached) + kCapabilityGroupsOffset));
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&cached) + kCapabilityGroupsOffset,
                          reinterpret_cast<const uint8_t *>(&caps) + kCapabilityGroupsOffset,
                          kCapabilityGroupsSize),
              0);
    EXPECT_EQ(sim().GetSetting(2, "mode"), int(RemoteShootingModeToPR(RemoteFormatShootingModeProgram)));
    // Transfer mode 2 goes with a picture-only release; the both-thumb-and-picture test expects 3.
    EXPECT_EQ(sim().GetSetting(2, "transfermode"), 2) << "only to the PC, only the picture";
}

// The G9 here lists only five properties and one operation. Probing still walks all 21 steps, but
// reads no property description and marks every group unsupported; zoom, viewfinder and AF lock
// are off.
TEST_F(CamPowerShotTest, ACameraListingNoPropertiesProbesEveryGroupAsUnsupported)
{
    useScenario(QStringLiteral("Properties=0xD002,0xD003,0xD029,0xD033,0xD049\nOperations=0x9008"));
    connectG9();
    std::vector<int> progress;
    remote->OnRemoteProbeParamEvent = [&](int32_t p) { progress.push_back(p); };
    const RemoteCapabilitiesType caps = enterRemote(true);
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress, progressSteps(21));
    for (const bool *group : {caps.SupportedImageSize,
                              caps.SupportedCompQuality,
                              caps.SupportedImageMode,
                              caps.SupportedAv,
                              caps.SupportedTv,
                              caps.SupportedExposureCompensation,
                              caps.SupportedWhiteBalanceSetting,
                              caps.SupportedAFDistance,
                              caps.SupportedFocusingPoint,
                              caps.SupportedAssistLight,
                              caps.SupportedStrobeSetting,
                              caps.SupportedStrobeCompSetting,
                              caps.SupportedDriveMode,
                              caps.SupportedMLWeiMode,
                              caps.SupportedISO,
                              caps.SupportedContrast,
                              caps.SupportedColorGain,
                              caps.SupportedSharpness,
                              caps.SupportedPhotoEffect,
                              caps.SupportedBeep})
        EXPECT_TRUE(group[0]);
    EXPECT_FALSE(caps.DoSupportZoom);
    EXPECT_FALSE(caps.DoSupportViewfinder);
    EXPECT_FALSE(caps.DoSupportAfLockUnlock);
    // Properties the camera does not list are never asked for a description.
    EXPECT_EQ(journalCount(sim().Journal(), "PR_GetDevicePropDesc"), 0);
    // Without the zoom property the zoom is left alone.
    sim().ClearJournal();
    // With no zoom property, GetZoom answers zeros and SetZoomPos sends nothing, not even a read.
    const ZoomInfoType z = remote->GetZoom();
    EXPECT_EQ(z.Position, 0);
    EXPECT_EQ(z.Maximum, 0);
    remote->SetZoomPos(3);
    EXPECT_EQ(journalCount(sim().Journal(), "PR_"), 0);
}

// A release to both camera and PC is refused after release control has started, but before any
// property, including the transfer mode, is written.
TEST_F(CamPowerShotTest, BothPCAndCameraIsRefusedBeforeTheTransferMode)
{
    connectG9();
    sim().ClearJournal();
    RemoteCapabilitiesType caps;
    EXPECT_EQ(errorOf([&] {
                  remote->EnterRemoteMode(ReleaseModeBothPCAndCamera, ReleaseDataKindTakeOnlyPicture, false,
                                          QString(), caps);
              }),
              QStringLiteral("Release to both camera and PC does not work for the connected camera"));
    const std::string journal = sim().Journal();
    EXPECT_EQ(journalCount(journal, "PR_InitiateReleaseControl"), 1);
    EXPECT_EQ(journalCount(journal, "PR_SetDevicePropValue"), 0);
}

// Av and Tv are read and written only in modes that take them. The kit's two self-timer drive
// values map to one PR drive code, told apart by the self-timer delay. Parameters survive a save
// and load through a file.
TEST_F(CamPowerShotTest, ParametersFollowTheShootingModeAndTheSelfTimer)
{
    connectG9();
    enterRemote();
    // Program mode: aperture and shutter time are not read.
    RemoteParamsType p = remote->GetRemoteParams();
    EXPECT_EQ(p.ImageMode, RemoteFormatShootingModeProgram);
    EXPECT_EQ(p.Av, 0);
    EXPECT_EQ(p.Tv, 0);
    // The camera's quality code 0x03 goes through the PR table, which gives the kit value 3.
    EXPECT_EQ(p.CompQuality, PRQualityToRemote(0x03));
    EXPECT_EQ(p.FocusingPoint, 1);

    struct Case
    {
        uint8_t drive;
        int driveCode;
        int delay; // -1: left as it was
    };
    // Kit values 6 and 7 both write PR drive code 2 and set the delay to 0x64 or 0x14, the PR
    // self-timer column; value 2 writes code 1 and leaves the delay alone.
    const Case cases[] = {
        {7, 2, 0x14}, // self-timer, 2 s
        {6, 2, 0x64}, // self-timer, 10 s
        {2, 1, -1},   // continuous
    };
    for (const Case &c : cases) {
        RemoteParamsType w;
        std::memset(&w, 0, sizeof w);
        w.DriveMode = RemoteFormatDriveModeType(c.drive);
        // Av is set in each write, but Program mode does not take it, so the journal must show no
        // 0xD01D write.
        w.Av = RemoteFormatAVType(20); // without a mode that takes it: not sent
        sim().ClearJournal();
        remote->SetRemoteParams(w);
        EXPECT_EQ(sim().GetSetting(2, "drive"), c.driveCode) << int(c.drive);
        if (c.delay >= 0) {
            EXPECT_EQ(sim().GetSetting(2, "selftimer"), c.delay) << int(c.drive);
        }
        EXPECT_EQ(journalCount(sim().Journal(), "PR_SetDevicePropValue 0xD01D"), 0);
        // The drive mode reads back as the same kit value, so reading combines the drive code with
        // the delay.
        EXPECT_EQ(remote->GetRemoteParams().DriveMode, c.drive);
    }

    // Manual mode takes both; RAW goes through the picture format.
    RemoteParamsType w;
    std::memset(&w, 0, sizeof w);
    w.ImageMode = RemoteFormatShootingModeManual;
    // By the rule, AvToRemote(0x23) is 11 and TvToRemote(0x50) is 26. Both must come back
    // unchanged in Manual mode.
    w.Av = RemoteFormatAVType(AvToRemote(0x23));
    w.Tv = RemoteFormatTVType(TvToRemote(0x50));
    w.CompQuality = RemoteFormatQualityRAW;
    remote->SetRemoteParams(w);
    p = remote->GetRemoteParams();
    EXPECT_EQ(p.ImageMode, RemoteFormatShootingModeManual);
    EXPECT_EQ(p.Av, w.Av);
    EXPECT_EQ(p.Tv, w.Tv);
    EXPECT_EQ(p.CompQuality, RemoteFormatQualityRAW);

    // Saved and loaded like any other camera's.
    const QString file = test::freshDir() + QStringLiteral("/g9.cam");
    remote->RemoteSaveCameraRemoteParams(file);
    // Changes the camera's mode behind the component's back, so the load must write Manual again.
    sim().ChangeSetting(2, "mode", 0x01);
    remote->RemoteLoadCameraRemoteParams(file);
    EXPECT_EQ(remote->GetRemoteParams().ImageMode, RemoteFormatShootingModeManual);
}

TEST_F(CamPowerShotTest, ZoomFocusAndLiveViewOnTheMainThread)
{
    // A digital-zoom value of 8 in the scenario makes the optical maximum 7 while FirstMaximum
    // stays 10.
    useScenario(QStringLiteral("Value.digitalzoom=8"));
    connectG9();
    enterRemote();
    ZoomInfoType z = remote->GetZoom();
    EXPECT_EQ(z.Position, 0);
    EXPECT_EQ(z.FirstMaximum, 10);
    EXPECT_EQ(z.Maximum, 7) << "the optical range ends where the digital zoom starts";
    remote->SetZoomPos(4);
    EXPECT_EQ(remote->GetZoom().Position, 4);
    remote->RemoteAFLock(true);
    EXPECT_EQ(sim().GetSetting(2, "focuslock"), 1);
    remote->RemoteAFLock(false);
    EXPECT_EQ(sim().GetSetting(2, "focuslock"), 0);

    std::vector<QImage> frames;
    bool offThread = false;
    // Records whether any frame arrives off the component's thread; frames must be handed over on
    // the main thread.
    remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
        offThread |= QThread::currentThread() != remote->thread();
        frames.push_back(QImage::fromData(jpeg.data(), "JPEG"));
    };
    remote->StartViewfinder();
    ASSERT_TRUE(pumpUntil([&] { return frames.size() >= 3; }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(frames.front().size(), QSize(320, 240));
    sim().ClearJournal();
    remote->SetViewfinderOutput(2);
    // Only the write for output 2 reaches the camera; the count of all 0xD036 writes must stay at
    // one.
    remote->SetViewfinderOutput(5); // not an output: nothing
    remote->DoAeAfAwb();
    const std::string journal = sim().Journal();
    EXPECT_EQ(journalCount(journal, "PR_SetDevicePropValue 0xD036 1 0x3"), 1);
    EXPECT_EQ(journalCount(journal, "PR_SetDevicePropValue 0xD036"), 1);
    // One DoAeAfAwb issues three consecutive calls, with 1, 2 and 4, in that order.
    EXPECT_NE(journal.find("PR_RC_DoAeAfAwb 1\nPR_RC_DoAeAfAwb 2\nPR_RC_DoAeAfAwb 4\n"), std::string::npos);
    remote->StopViewfinder();
    EXPECT_FALSE(remote->ViewfinderOn());
}

// Releases with thumbnail and picture (transfer mode 3), then downloads over an older, longer
// file. The result must be the new JPEG alone, with progress rising to 100 and one injected 10 ms
// wait per block. A failed download keeps its record for the next call.
TEST_F(CamPowerShotTest, ReleaseAndTransferOverALongerFile)
{
    connectG9();
    enterRemote(false, QString(), ReleaseDataKingTakeBothThumbAndPic);
    EXPECT_EQ(sim().GetSetting(2, "transfermode"), 3);
    remote->SetZoomPos(5);
    std::vector<int> getProgress;
    std::vector<std::pair<RemoteEventCallbackType, AdditionNotifyRemoteEventType>> events;
    remote->OnRemoteGetPictureEvent = [&](int32_t p) { getProgress.push_back(p); };
    remote->OnRemoteEvent = [&](RemoteEventCallbackType e, AdditionNotifyRemoteEventType d) {
        EXPECT_EQ(QThread::currentThread(), remote->thread());
        events.emplace_back(e, d);
    };
    // The thumbnail's record is queued and logged on the library's thread.
    std::atomic<bool> loggedThumb{false};
    const auto previousSink = setDebugLogSink([&](const QString &line) {
        if (line.contains(QStringLiteral("0xC009")))
            loggedThumb = true;
    });
    remote->RemoteTakePicture();
    ASSERT_TRUE(pumpUntil([&] { return !events.empty() && loggedThumb; }));
    // Flushes events still queued, so the count at the next line sees everything the release sent.
    QCoreApplication::processEvents();
    setDebugLogSink(previousSink);
    ASSERT_EQ(events.size(), 1u) << "the thumbnail's record comes without an event";
    EXPECT_EQ(events[0].first, RemoteEventCallbackReleaseComplete);
    EXPECT_EQ(events[0].second.ReportKind, 1);
    EXPECT_EQ(events[0].second.ImageCount, 1);

    // A longer old file keeps no stale tail.
    const QString dir = test::freshDir();
    const QString picture = dir + QStringLiteral("/picture.jpg");
    // A 4 MiB file of 'x' must end up below 1 MiB and end with the JPEG end marker, so the
    // download must cut the old tail.
    test::writeFile(picture, QByteArray(4 * 1024 * 1024, 'x'));
    sleptMs = 0;
    remote->RemoteGetPicture(picture);
    const QImage image(picture);
    EXPECT_EQ(image.size(), QSize(800, 600));
    EXPECT_LT(QFileInfo(picture).size(), 1024 * 1024);
    EXPECT_TRUE(test::readFile(picture).endsWith("\xFF\xD9"));
    // The EXIF focal length reflects the zoom position 5 set before the release.
    EXPECT_NEAR(exifFocalLength(picture), 25.9, 0.05);
    ASSERT_GE(getProgress.size(), 2u);
    EXPECT_EQ(getProgress.back(), 100);
    EXPECT_TRUE(std::is_sorted(getProgress.begin(), getProgress.end()));
    EXPECT_EQ(sleptMs, 10 * int(getProgress.size()))
        << "10 ms after every block, through the injected sleeper";

    // A failed transfer keeps the record queued; the next one takes it.
    const QString thumb = dir + QStringLiteral("/thumb.jpg");
    // The fault hits one call only; the queued record stays, so the next download gets the
    // thumbnail, 160 by 120, and empties the camera's queue.
    sim().SetFault("PR_RC_GetReleasedData", 0x2009, SimCamFaultOnCall, 1);
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(thumb); }),
              QStringLiteral("PR_RC_GetReleasedData errorcode 0x00002009, Invalid object handle"));
    remote->RemoteGetPicture(thumb);
    EXPECT_EQ(QImage(thumb).size(), QSize(160, 120));
    EXPECT_EQ(sim().PendingItems(2), 0);
    EXPECT_EQ(errorOf([&] { remote->RemoteGetPicture(dir + QStringLiteral("/none.jpg")); }),
              QStringLiteral("There are no pictures to download"));
}

TEST_F(CamPowerShotTest, ATransferThatCannotBeWrittenFails)
{
    // /dev/full accepts opening but fails writes, which makes the write error show up.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    connectG9();
    enterRemote();
    bool released = false;
    remote->OnRemoteEvent = [&](RemoteEventCallbackType e, AdditionNotifyRemoteEventType) {
        released = released || e == RemoteEventCallbackReleaseComplete;
    };
    remote->RemoteTakePicture();
    // The release must be complete before a download has anything to fetch.
    ASSERT_TRUE(pumpUntil([&] { return released; }));
    // Every write "succeeds" into the buffer; the full disk shows when the last chunk flushes it.
    EXPECT_TRUE(errorOf([&] { remote->RemoteGetPicture(QStringLiteral("/dev/full")); })
                    .startsWith(QStringLiteral("/dev/full: ")));
}

// Button presses, setting changes made on the camera and camera events come in from the library.
// Each is turned into a remote event or a notice on the main thread; unplugging gives a shutdown
// notice, and calls after it fail.
TEST_F(CamPowerShotTest, CameraNoticesArriveOnTheMainThread)
{
    connectG9();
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
    sim().PressButton(2);
    sim().ChangeSetting(2, "wb", 0x01);
    // Raises the camera's 0xC00A event with 3, which must arrive as a battery warning notice.
    sim().RaiseEvent(2, SimCamCameraEvent, 0xC00A, 3);
    ASSERT_TRUE(pumpUntil([&] { return remoteEvents.size() >= 2 && !notices.empty(); }));
    EXPECT_EQ(remoteEvents[0], RemoteEventCallbackCamReleaseOn);
    EXPECT_EQ(remoteEvents[1], RemoteEventCallbackChangedByUI);
    EXPECT_EQ(notices[0], MakeCameraEvent(EventSeverityWarning, CameraEventBatterySafetyLow));
    sim().Unplug(2);
    ASSERT_TRUE(pumpUntil([&] { return notices.size() >= 2; }));
    EXPECT_EQ(notices[1], MakeCameraEvent(EventSeverityShutdown, CameraEventConnectionDisappeared));
    // After the unplug, KeepAlive reads a property and reports the library's error.
    EXPECT_EQ(errorOf([&] { remote->KeepAlive(); }),
              QStringLiteral("PR_GetDevicePropValue errorcode 0x00002002, General error"));
}

// DeviceInfo is cut at 52 bytes: codes before the cut count as supported and codes after it do
// not. The log must mention DeviceInfo, and zoom comes out unsupported.
TEST_F(CamPowerShotTest, ATruncatedDeviceInfoIsNotReadPastItsEnd)
{
    // The dataset is cut inside the property list (its count says 31): the properties after the cut
    // are unsupported, and nothing past the returned bytes is taken.
    useScenario(QStringLiteral("Truncate.DeviceInfo=52"));
    QStringList log;
    const auto previousSink = setDebugLogSink([&](const QString &line) { log << line; });
    connectG9();
    const RemoteCapabilitiesType caps = enterRemote(true);
    setDebugLogSink(previousSink);
    EXPECT_FALSE(log.filter(QStringLiteral("DeviceInfo")).isEmpty());
    EXPECT_FALSE(caps.SupportedImageSize[0]) << "0xD008 lies before the cut";
    EXPECT_TRUE(caps.SupportedBeep[0]) << "0xD00B lies after it";
    EXPECT_FALSE(caps.DoSupportZoom);
}

// Builds a little-endian PTP DeviceInfo by hand: versions, a one-character string, then the
// operation, event and property arrays, each a 4-byte count followed by 2-byte codes. Bytes past
// the given size must never be read, even when a count promises more.
TEST(PtpDatasets, ParsersStopAtTheReturnedSize)
{
    // DeviceInfo with two operations and three properties, followed by bytes that look like more.
    std::vector<uint8_t> b;
    // Appends v as n little-endian bytes.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    put(100, 2);
    put(11, 4);
    put(100, 2);
    b.push_back(2); // two UTF-16 units
    put('P', 2);
    put(0, 2);
    put(0, 2);
    put(2, 4);
    put(0x9008, 2);
    put(0x9014, 2);
    put(1, 4);
    put(0xC008, 2);
    put(3, 4);
    put(0xD006, 2);
    put(0xD008, 2);
    put(0xD02A, 2);
    // whole is 39 bytes; the 0xD00B added next looks like a fourth property, but lies outside the
    // given size.
    const std::size_t whole = b.size();
    put(0xD00B, 2); // beyond the dataset
    struct Case
    {
        std::size_t size;
        std::vector<uint16_t> operations;
        std::vector<uint16_t> properties;
    };
    // Size 21 ends after the first operation code, which starts at byte 19. Size 32 cuts the
    // property count, which spans bytes 29 to 32; size 3 stops inside the header.
    const Case cases[] = {
        {whole, {0x9008, 0x9014}, {0xD006, 0xD008, 0xD02A}},
        {whole - 2, {0x9008, 0x9014}, {0xD006, 0xD008}}, // the last code is cut
        {whole - 7, {0x9008, 0x9014}, {}},               // inside the property count
        {21, {0x9008}, {}},                              // inside the operation list
        {3, {}, {}},
        {0, {}, {}},
    };
    for (const Case &c : cases) {
        const PtpDeviceInfo info = ParsePtpDeviceInfo(b.data(), c.size);
        EXPECT_EQ(info.Operations, c.operations) << c.size;
        EXPECT_EQ(info.Properties, c.properties) << c.size;
    }

    // DevicePropDesc of a 16-bit property: enumeration of three values; the zoom's range form.
    std::vector<uint8_t> d = {0x12, 0xD0, 0x04, 0x00, 0x01, 0x00, 0x10, 0x01, 0x10, 0x02,
                              0x03, 0x00, 0x00, 0x10, 0x01, 0x10, 0x00, 0x30, 0xAA, 0xAA};
    // At size 18 the list ends exactly after the third value, so the two trailing 0xAA bytes are
    // not taken.
    PtpPropDesc desc = ParsePtpPropDesc(d.data(), 18, 2, false);
    EXPECT_EQ(desc.Current, 0x1001u);
    EXPECT_EQ(desc.Values, (std::vector<uint32_t>{0x1000, 0x1001, 0x3000}));
    // Size 17 cuts the third value, which drops it even though the count still says three.
    desc = ParsePtpPropDesc(d.data(), 17, 2, false);
    EXPECT_EQ(desc.Values, (std::vector<uint32_t>{0x1000, 0x1001})) << "a count past the data ends the list";
    const std::vector<uint8_t> zoom = {0x2A, 0xD0, 0x04, 0x00, 0x01, 0x00, 0x00, 0x03,
                                       0x00, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00};
    // The range form is read as a current value, a maximum and a step instead of a list.
    desc = ParsePtpPropDesc(zoom.data(), zoom.size(), 2, true);
    EXPECT_EQ(desc.Current, 3u);
    EXPECT_EQ(desc.RangeMax, 10u);
    EXPECT_EQ(desc.RangeStep, 1u);
}

// After an unplug during live view the component gives a shutdown notice, and no more frames
// arrive. Stopping the viewfinder reports the library's error but still turns the viewfinder off.
TEST_F(CamPowerShotTest, UnpluggedDuringLiveView)
{
    connectG9();
    enterRemote();
    std::atomic<int> frames{0};
    std::vector<EventCallbackType> notices;
    remote->OnViewfinderEvent = [&](QBuffer &) { ++frames; };
    remote->OnEvent = [&](EventCallbackType e) { notices.push_back(e); };
    remote->StartViewfinder();
    ASSERT_TRUE(pumpUntil([&] { return frames >= 2; }));
    sim().Unplug(2);
    ASSERT_TRUE(pumpUntil([&] { return !notices.empty(); }));
    EXPECT_EQ(notices[0], MakeCameraEvent(EventSeverityShutdown, CameraEventConnectionDisappeared));
    // The first pump lets frames already on the way arrive. The second, longer one must then add
    // none.
    pumpUntil([] { return false; }, 60);
    const int seen = frames;
    pumpUntil([] { return false; }, 150);
    EXPECT_EQ(frames, seen) << "no frames from a pulled cable";
    EXPECT_EQ(errorOf([&] { remote->StopViewfinder(); }),
              QStringLiteral("PR_RC_TermViewfinder errorcode 0x00002002, General error"));
    EXPECT_FALSE(remote->ViewfinderOn());
}

// Every family answers the operations it lacks in its own way, and each operation reaches only the
// library of the connected camera's family.
TEST_F(CamPowerShotTest, EachFamilyAnswersForItsOwnLibrary)
{
    // Each case connects one family, starts the viewfinder, then clears the journal. It then
    // zooms, reads the zoom and runs AE/AF/AWB, and checks which library answered.
    struct Case
    {
        const char *why;
        CameraFamilyType family;
        int32_t index;
        const char *library; // the prefix of the library's calls in the journal; none for EOS
        WaitingPicturesType waitingPictures;
    };
    const Case cases[] = {
        // The older PowerShot library keeps released pictures in the camera across connections.
        {"A1, older PowerShot", CameraFamilyPowerShot, 0, "CD", WaitingPicturesType::Kept},
        // A camera past CDDeviceList goes to the newer library, whose records die with the session: the
        // camera announces what it still holds to the next one.
        {"G9, newer PowerShot", CameraFamilyPowerShot, 2, "PR_", WaitingPicturesType::Announced},
        // EOS has no zoom and no one-shot AE/AF/AWB: both do nothing, the zoom reads as zeros.
        {"EOS", CameraFamilyEOS, 0, nullptr, WaitingPicturesType::Announced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        lists = remote->EnumerateCameras();
        info = remote->Connect(c.family, c.index);
        ASSERT_EQ(info.CameraFamily, c.family);
        enterRemote();
        // EOS frames would add calls to the journal; with the interval at 0 none come.
        remote->EOSViewfinderRefreshInterval = 0; // no EOS frames: the journal holds only the calls below
        remote->StartViewfinder();
        // Cleared after StartViewfinder, so the journal holds only the zoom and AE/AF/AWB calls.
        sim().ClearJournal();
        remote->SetZoomPos(3);
        const ZoomInfoType zoom = remote->GetZoom();
        remote->DoAeAfAwb();
        const std::string journal = sim().Journal();
        // The older library keeps released pictures across connections; the newer library and EOS
        // announce them instead.
        EXPECT_EQ(remote->WaitingPicturesAfterConnection(), c.waitingPictures);
        if (c.library) {
            EXPECT_EQ(zoom.Position, 3);
            EXPECT_NE(journal.find(c.library), std::string::npos) << journal;
            // Every journal line must start with the family's prefix, so no call reached another
            // library.
            for (const QString &line :
                 QString::fromStdString(journal).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                EXPECT_TRUE(line.startsWith(QLatin1String(c.library))) << line.toStdString();
        } else {
            EXPECT_EQ(zoom.Position, 0);
            EXPECT_EQ(zoom.Maximum, 0);
            EXPECT_EQ(zoom.FirstMaximum, 0);
            EXPECT_EQ(journal, std::string()) << "nothing reaches the camera";
        }
        test::closeQuietly(*remote);
        // Restores the interval after closing; the next case sets it to 0 again once remote mode
        // is entered.
        remote->EOSViewfinderRefreshInterval = 100;
    }
}
