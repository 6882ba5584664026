// The SDK callbacks of the camera component, called the way the libraries call them: with built
// records, from the main thread (raised at once) and from other threads (posted to the main thread).
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "base/DebugLog.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace qzl {

// Gives the tests direct access to TCamRemote's release queue and transfer stream, so a callback's
// effect on them can be checked without a connected camera.
struct CamRemoteTestAccess
{
    static std::size_t Queued(TCamRemote &r)
    {
        // The size is read while holding CamQueueLock, because callbacks may run on another thread
        // and the count should not be read while one of them is changing the queue.
        std::lock_guard lock(CamQueueLock());
        return r.ReleaseQueue.size();
    }
    static void BeginTransfer(TCamRemote &r, const QString &file)
    {
        // Opens the target file as a transfer in progress, which is the state
        // PRReleasedDataCallback expects when chunks arrive; Truncate empties any file left over
        // from an earlier run.
        r.TransferStream = std::make_unique<QFile>(file);
        ASSERT_TRUE(r.TransferStream->open(QIODevice::WriteOnly | QIODevice::Truncate));
        // With TransferWritten false, no data has arrived yet. The transfer test relies on this:
        // an empty chunk then closes nothing, while an empty chunk after data closes the file.
        r.TransferWritten = false;
    }
    // True while a transfer file is held; it turns false once the callback has closed the
    // transfer.
    static bool TransferOpen(TCamRemote &r) { return bool(r.TransferStream); }
};

} // namespace qzl

using namespace qzl;
using qzl::test::pumpUntil;

namespace {

// Fixture with no camera attached. It builds one TCamRemote and records every OnEvent and
// OnRemoteEvent it raises, so each test can call a library callback directly and compare what came
// out.
class CamCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Delays are added to sleptMs instead of being waited out, so the tests run fast and can
        // assert the total pause a callback asked for.
        SetCamSleeper([this](int ms) { sleptMs += ms; });
        remote = std::make_unique<TCamRemote>();
        // The instance index is the context value the library callbacks receive; passing it back
        // as ctx is how a callback finds this instance.
        ctx = uintptr_t(remote->InstanceIndex());
        remote->OnEvent = [this](EventCallbackType e) { events.push_back(e); };
        remote->OnRemoteEvent = [this](RemoteEventCallbackType e, AdditionNotifyRemoteEventType d) {
            remoteEvents.emplace_back(e, d);
        };
    }
    // An empty function puts the default sleeper back, so later tests wait for real again.
    void TearDown() override { SetCamSleeper({}); }

    // Builds a PowerShot event record in the layout PREventCallback reads.
    static prPtpEvent record(uint16_t code, uint32_t parameter)
    {
        prPtpEvent e;
        // The whole record is zeroed so that every field not set below is 0.
        std::memset(&e, 0, sizeof e);
        e.Length = 24;
        e.Type = 4;
        e.Code = code;
        // The callback takes the event's value from Parameter[1], for example battery level 3 in
        // the PowerShot table.
        e.Parameter[1] = parameter;
        return e;
    }

    std::unique_ptr<TCamRemote> remote;
    uintptr_t ctx = 0;
    std::vector<EventCallbackType> events;
    std::vector<std::pair<RemoteEventCallbackType, AdditionNotifyRemoteEventType>> remoteEvents;
    int sleptMs = 0;
};

} // namespace

TEST_F(CamCallbacksTest, CDCameraEventsBySeverityAndNumber)
{
    struct Case
    {
        const char *why;
        uint32_t code;
        uint32_t data;
        uint8_t severity;
        uint8_t event;
    };
    // The upper 16 bits of each code carry the severity and the low bits the event number. By this
    // table, 0x0004 gives shutdown, 0x0002 gives warning, 0x0000 gives normal and 0x0001 gives
    // severity 0. Battery data 0xF2 is cut to its low 4 bits, which is 2.
    const Case cases[] = {
        {"battery full", 0x00000001, 6, EventSeverityNormal, CameraEventBatteryNormal},
        {"battery LB, only the low 4 bits count", 0x00000001, 0xF2, EventSeverityNormal,
         CameraEventBatteryLB},
        {"battery level 5 has no event", 0x00000001, 5, EventSeverityNormal, 0},
        {"dial, severity bits 1 are unknown", 0x00010002, 0, 0, CameraEventDialChanged},
        {"card gate", 0x00000003, 0, EventSeverityNormal, CameraEventCFGateOpened},
        {"battery cover", 0x00040004, 0, EventSeverityShutdown, CameraEventBatteryCoverOpened},
        {"unrecoverable", 0x00040006, 0, EventSeverityShutdown, CameraEventUnrecoverableError},
        {"unknown command", 0x00000007, 0, EventSeverityNormal, CameraEventUnknownCommand},
        {"unknown number 8 is still raised", 0x00020008, 0, EventSeverityWarning, 0},
        {"parameter changed", 0x0000000B, 0, EventSeverityNormal, CameraEventRemoteParameterChanged},
        {"connection lost", 0x0004000D, 0, EventSeverityShutdown, CameraEventConnectionDisappeared},
    };
    for (const Case &c : cases) {
        events.clear();
        // Every code raises exactly one event, even one whose number is 0. The callback returns 0
        // in each case.
        EXPECT_EQ(CDEventCallback(c.code, &c.data, 4, ctx), 0u);
        ASSERT_EQ(events.size(), 1u) << c.why;
        EXPECT_EQ(EventSeverity(events[0]), c.severity) << c.why;
        EXPECT_EQ(EventNumber(events[0]), c.event) << c.why;
    }
}

TEST_F(CamCallbacksTest, KeepAliveEventNeedsAListener)
{
    QStringList log;
    // setDebugLogSink returns the sink it replaces. That sink is put back before any ASSERT, so a
    // failing check cannot leave logging aimed at the local list.
    const auto previous = setDebugLogSink([&](const QString &line) { log << line; });
    remote->OnEvent = nullptr;
    const uint32_t data = 0;
    // Event 5 with no OnEvent handler must skip the keep-alive entirely, so nothing gets logged.
    CDEventCallback(5, &data, 4, ctx);
    EXPECT_TRUE(log.isEmpty()) << "no keep-alive without an OnEvent handler";
    remote->OnEvent = [this](EventCallbackType e) { events.push_back(e); };
    // With a handler set, the keep-alive runs. No camera is connected in this fixture, so it fails
    // and logs exactly one warning.
    CDEventCallback(5, &data, 4, ctx);
    setDebugLogSink(previous);
    EXPECT_TRUE(events.empty()) << "event 5 raises nothing";
    ASSERT_EQ(log.size(), 1) << "the keep-alive ran and its failure was logged";
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Warning: KeepAlive failed: No camera is connected")));
}

TEST_F(CamCallbacksTest, ReleaseEventsAndTheImageCount)
{
    struct Case
    {
        const char *why;
        ReleaseModeType mode;
        ReleaseDataKindType kind;
        uint32_t code;
        int32_t data;
        RemoteEventCallbackType event;
        uint8_t reportKind;
        int32_t count;
    };
    // ImageCount comes from the data word and the stored release settings. With both thumbnail and
    // picture it is halved: 5 gives 2, and -3 gives -1 because integer division truncates toward
    // zero. With the picture only it stays at 5, and only-to-camera reports 0. Every code other
    // than 29 reports kind 0 and count 0, even code 31 with data 7.
    const Case cases[] = {
        {"both kinds halve the count", ReleaseModeOnlyToPC, ReleaseDataKingTakeBothThumbAndPic, 29, 5,
         RemoteEventCallbackReleaseComplete, 1, 2},
        {"picture only", ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, 29, 5,
         RemoteEventCallbackReleaseComplete, 1, 5},
        {"only to camera transfers nothing", ReleaseModeOnlyToCamera, ReleaseDataKindTakeOnlyPicture, 29, 5,
         RemoteEventCallbackReleaseComplete, 1, 0},
        {"halving truncates toward zero", ReleaseModeBothPCAndCamera, ReleaseDataKingTakeBothThumbAndPic, 29,
         -3, RemoteEventCallbackReleaseComplete, 1, -1},
        {"reset", ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, 10, 0, RemoteEventCallbackResetHWError,
         0, 0},
        {"changed on the camera", ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, 27, 0,
         RemoteEventCallbackChangedByUI, 0, 0},
        {"release start", ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, 28, 0,
         RemoteEventCallbackReleaseStart, 0, 0},
        {"shutter button", ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, 30, 0,
         RemoteEventCallbackCamReleaseOn, 0, 0},
        {"31 is not used", ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, 31, 7,
         RemoteEventCallbackNotUsed, 0, 0},
        {"viewfinder off", ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, 32, 0,
         RemoteEventCallbackViewfinderOff, 0, 0},
        {"viewfinder on", ReleaseModeOnlyToPC, ReleaseDataKindTakeOnlyPicture, 33, 0,
         RemoteEventCallbackViewfinderOn, 0, 0},
    };
    for (const Case &c : cases) {
        // The release settings are recorded even though the guard then fails.
        RemoteCapabilitiesType caps;
        EXPECT_THROW(remote->EnterRemoteMode(c.mode, c.kind, false, {}, caps), ECamException);
        remoteEvents.clear();
        // The signed case value is passed as its unsigned bit pattern; the -3 case only comes out
        // as -1 because the callback reads the word back as signed.
        const uint32_t data = uint32_t(c.data);
        ReleaseEventCallback(c.code, &data, 4, ctx);
        ASSERT_EQ(remoteEvents.size(), 1u) << c.why;
        const auto &[event, extra] = remoteEvents[0];
        EXPECT_EQ(event, c.event) << c.why;
        EXPECT_EQ(extra.ReportKind, c.reportKind) << c.why;
        EXPECT_EQ(extra.ImageKind, 0) << c.why;
        EXPECT_EQ(extra.ImageCount, c.count) << c.why;
    }
}

TEST_F(CamCallbacksTest, PowerShotSDKEventsAndTheReleaseQueue)
{
    struct Case
    {
        const char *why;
        uint16_t code;
        uint32_t parameter;
        std::vector<EventCallbackType> events;
        std::vector<RemoteEventCallbackType> remoteEvents;
        std::size_t queued;
    };
    // 0xC009 and 0xC008 each add one entry to the release queue, so the count goes 0, 1, 2 and
    // stays at 2 for the later codes. Only 0xC008 also raises ReleaseComplete. Battery level 7
    // still raises an event, with severity 0 and number 0.
    const Case cases[] = {
        {"battery level 7 is unknown but raised", 0xC00A, 7, {MakeCameraEvent(0, 0)}, {}, 0},
        {"battery safety low",
         0xC00A,
         3,
         {MakeCameraEvent(EventSeverityWarning, CameraEventBatterySafetyLow)},
         {},
         0},
        {"card gate", 0xC001, 0, {MakeCameraEvent(EventSeverityShutdown, CameraEventCFGateOpened)}, {}, 0},
        {"disconnected",
         0xD001,
         0,
         {MakeCameraEvent(EventSeverityShutdown, CameraEventConnectionDisappeared)},
         {},
         0},
        {"0xC009 queues without an event", 0xC009, 0, {}, {}, 1},
        {"0xC008 queues and completes the release", 0xC008, 0, {}, {RemoteEventCallbackReleaseComplete}, 2},
        {"changed on the camera", 0xC00C, 0, {}, {RemoteEventCallbackChangedByUI}, 2},
        {"shutter button", 0xC00B, 0, {}, {RemoteEventCallbackCamReleaseOn}, 2},
        {"unknown code", 0x1234, 0, {}, {}, 2},
    };
    for (const Case &c : cases) {
        events.clear();
        remoteEvents.clear();
        const prPtpEvent e = record(c.code, c.parameter);
        // The callback returns 0 for every code, the unknown 0x1234 included.
        EXPECT_EQ(PREventCallback(nullptr, ctx, &e), 0u);
        EXPECT_EQ(events, c.events) << c.why;
        ASSERT_EQ(remoteEvents.size(), c.remoteEvents.size()) << c.why;
        for (std::size_t i = 0; i < remoteEvents.size(); ++i)
            EXPECT_EQ(remoteEvents[i].first, c.remoteEvents[i]) << c.why;
        EXPECT_EQ(CamRemoteTestAccess::Queued(*remote), c.queued) << c.why;
    }
    // The last case leaves remoteEvents empty, so the completion sent below lands at index 0.
    ASSERT_EQ(remoteEvents.size(), 0u);
    const prPtpEvent complete = record(0xC008, 0);
    PREventCallback(nullptr, ctx, &complete);
    EXPECT_EQ(remoteEvents[0].second.ReportKind, 1);
    EXPECT_EQ(remoteEvents[0].second.ImageCount, 1);

    // Without an OnRemoteEvent handler nothing is queued.
    remote->OnRemoteEvent = nullptr;
    // The count is compared with its own earlier value, since entries from the cases above are
    // still queued.
    const std::size_t before = CamRemoteTestAccess::Queued(*remote);
    PREventCallback(nullptr, ctx, &complete);
    const prPtpEvent both = record(0xC009, 0);
    PREventCallback(nullptr, ctx, &both);
    EXPECT_EQ(CamRemoteTestAccess::Queued(*remote), before);
}

TEST_F(CamCallbacksTest, PowerShotSDKTransferChunksWriteAndCloseTheFile)
{
    const QString file = test::freshDir() + QStringLiteral("/transfer.jpg");
    std::vector<int> progress;
    remote->OnRemoteGetPictureEvent = [&](int32_t p) { progress.push_back(p); };
    const QByteArray data(150, 'j');
    // Each chunk hands a percent, a length and a pointer to PRReleasedDataCallback, the way the
    // library delivers a download in pieces.
    auto chunk = [&](uint32_t percent, uint32_t length, const char *bytes) {
        const prProgress p{0, 0, percent, length, bytes};
        return PRReleasedDataCallback(nullptr, 7, ctx, &p);
    };

    CamRemoteTestAccess::BeginTransfer(*remote, file);
    // This empty chunk arrives while TransferWritten is false, so the file stays open.
    chunk(0, 0, nullptr);
    EXPECT_TRUE(CamRemoteTestAccess::TransferOpen(*remote)) << "an empty first chunk closes nothing";
    // The 150 bytes arrive as 100 bytes and then 50, and must end up in the file in that order.
    chunk(50, 100, data.constData());
    chunk(75, 50, data.constData() + 100);
    EXPECT_TRUE(CamRemoteTestAccess::TransferOpen(*remote));
    chunk(100, 0, nullptr);
    EXPECT_FALSE(CamRemoteTestAccess::TransferOpen(*remote)) << "the empty chunk after data closes the file";
    EXPECT_EQ(test::readFile(file), data);
    // Every chunk, empty or not, reports its percent to OnRemoteGetPictureEvent.
    EXPECT_EQ(progress, (std::vector<int>{0, 50, 75, 100}));
    // Four chunks give 40 ms of counted sleep, which is 10 ms per chunk.
    EXPECT_EQ(sleptMs, 40);
}

TEST_F(CamCallbacksTest, CallbacksFromAnotherThreadArriveOnTheMainThread)
{
    bool offThread = false;
    std::vector<QByteArray> frames;
    remote->OnViewfinderEvent = [&](QBuffer &jpeg) {
        // Notes whether any handler ran on a thread other than the one that owns the remote
        // object.
        offThread |= QThread::currentThread() != remote->thread();
        frames.push_back(jpeg.data());
    };
    remote->OnEvent = [&](EventCallbackType e) {
        offThread |= QThread::currentThread() != remote->thread();
        events.push_back(e);
    };
    // A plain std::thread plays the library's own thread, so both callbacks have to post their
    // work rather than raise it.
    std::thread sdk([this] {
        const uint32_t data = 0;
        CDEventCallback(0x00000002, &data, 4, ctx);
        // Three frames before the main thread looks: only the newest is delivered.
        for (const char *f : {"first", "second", "third"})
            CDViewfinderCallback(f, uint32_t(std::strlen(f)), 0, ctx);
    });
    sdk.join();
    // join has returned, so both callbacks are finished, and neither raised anything on that
    // thread.
    EXPECT_TRUE(events.empty()) << "nothing is raised on the SDK's thread";
    ASSERT_TRUE(pumpUntil([&] { return !events.empty() && !frames.empty(); }));
    // One more pass flushes anything still posted, so a stale extra frame would show up in frames.
    QCoreApplication::processEvents();
    EXPECT_FALSE(offThread);
    EXPECT_EQ(events,
              std::vector<EventCallbackType>{MakeCameraEvent(EventSeverityNormal, CameraEventDialChanged)});
    // The three posted frames collapse into one: only "third", the newest, reaches the handler.
    EXPECT_EQ(frames, std::vector<QByteArray>{QByteArray("third")});
}

TEST_F(CamCallbacksTest, CallbacksAfterDestroyDoNothing)
{
    // Posted before the instance goes, delivered after.
    std::thread sdk([this] {
        const uint32_t data = 0;
        CDEventCallback(0x00000002, &data, 4, ctx);
        ReleaseEventCallback(28, &data, 4, ctx);
    });
    sdk.join();
    // The second instance keeps the instance list alive, so the posted calls find a list but no
    // entry at the removed index.
    auto keep = std::make_unique<TCamRemote>(); // the instance list outlives the first instance
    remote.reset();
    // The posted deliveries run now and must find the instance gone.
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(remoteEvents.empty());

    // Arriving after the instance is gone.
    const uint32_t data = 0;
    EXPECT_EQ(CDEventCallback(0x00000002, &data, 4, ctx), 0u);
    EXPECT_EQ(ReleaseEventCallback(29, &data, 4, ctx), 0u);
    EXPECT_EQ(CDReleaseProgress(50, 0, ctx), 0u);
    const prPtpEvent e = record(0xC008, 0);
    EXPECT_EQ(PREventCallback(nullptr, ctx, &e), 0u);
    EXPECT_EQ(EOSObjectEventHandler(0x208, nullptr, ctx), 0u);
    EXPECT_EQ(CDViewfinderCallback("x", 1, 0, ctx), 0u);
    // An index of 9999 lies past the end of the list and must be ignored as well.
    EXPECT_EQ(CDEventCallback(0x00000002, &data, 4, 9999), 0u) << "an index past the list";
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(remoteEvents.empty());
    EXPECT_EQ(sleptMs, 0) << "a callback without an instance returns at once";
}

TEST_F(CamCallbacksTest, ALateCallbackNeverReachesAnInstanceMadeAfterTheListWasFreed)
{
    // The last instance goes, which frees the instance list; the next instance starts a new list.
    remote.reset();
    // With no instance left, the list has been freed.
    ASSERT_EQ(TCamRemote::InstanceCount(), 0);
    TCamRemote next;
    // A fresh index means a stale ctx cannot point at the new instance.
    EXPECT_NE(uintptr_t(next.InstanceIndex()), ctx) << "indexes are never handed out twice";
    std::vector<EventCallbackType> nextEvents;
    next.OnEvent = [&](EventCallbackType e) { nextEvents.push_back(e); };
    const uint32_t data = 0;
    // The old index returns 0 and raises nothing at the new instance.
    EXPECT_EQ(CDEventCallback(0x00000002, &data, 4, ctx), 0u) << "still registered for the old instance";
    EXPECT_TRUE(nextEvents.empty());
    // Called on the main thread, so the event is raised at once and nextEvents fills right away.
    EXPECT_EQ(CDEventCallback(0x00000002, &data, 4, uintptr_t(next.InstanceIndex())), 0u);
    EXPECT_EQ(nextEvents.size(), 1u) << "the new instance's own index finds it";
}
