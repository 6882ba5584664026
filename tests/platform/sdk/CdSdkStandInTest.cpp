// libCDSDK.so over the simulated camera core, driven through its C interface as a product would.
#include "base/Folders.h"
#include "platform/sdk/CdSdk.h"
#include "platform/sdk/SimCam.h"
#include "tests/support/NewProcess.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ThreadCap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

void *library()
{
    // The lambda runs only once, on the first call, because initialization of a function-local
    // static happens once even when several threads reach it. A failed load records a test
    // failure, and the null handle is then kept for the rest of the process.
    static void *h = [] {
        const QByteArray path = QFile::encodeName(qzl::programPath(QStringLiteral("libCDSDK.so")));
        // RTLD_NOW resolves every symbol when the library loads, so a missing dependency fails
        // here and not at the first call. RTLD_LOCAL keeps the library's symbols out of the global
        // namespace.
        void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            ADD_FAILURE() << ::dlerror();
        return handle;
    }();
    return h;
}

// Resolves one exported name and casts it to the function-pointer type F. A missing name is
// reported with that name as a non-fatal failure, and the null pointer is still returned.
template <typename F> F fn(const char *name)
{
    void *p = ::dlsym(library(), name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}

// Types the lookup from the declaration of the same name in CdSdk.h, so each call is checked
// against the header's signature. For example, CD(CDStartSDK)(&v, 0) resolves "CDStartSDK" and
// calls it exactly as the header declares it.
#define CD(name) fn<decltype(&::name)>(#name)

std::vector<std::string> exportNames()
{
    std::vector<std::string> names;
// X and N both push the stringized name, so every entry of CdSdkExports.inc goes into the list
// whichever of the two macros it uses. Both macros are undefined right after the include so they
// do not leak into the rest of the file.
#define X(name) names.push_back(#name);
#define N(name) names.push_back(#name);
#include "platform/sdk/CdSdkExports.inc"
#undef X
#undef N
    return names;
}

// The version note of a loaded library, from its program headers.
struct NoteSearch
{
    // Compared exactly with dlpi_name, so it must be the same encoded path that was passed to
    // dlopen.
    std::string path;
    // Filled with 16-bit little-endian words taken from the note's descriptor.
    std::vector<uint16_t> version;
};

// Callback for dl_iterate_phdr. It passes over every loaded object except the one at search->path,
// then walks each PT_NOTE segment of that object note by note. It always returns 0, so the
// iteration continues through all objects.
int findNote(dl_phdr_info *info, size_t, void *data)
{
    auto *search = static_cast<NoteSearch *>(data);
    if (!info->dlpi_name || std::string(info->dlpi_name) != search->path)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        // Segment addresses are relative to the load base dlpi_addr, so the notes are read from
        // the mapped image in memory and not from the file on disk.
        const auto *p = reinterpret_cast<const uint8_t *>(info->dlpi_addr + ph.p_vaddr);
        const auto *end = p + ph.p_memsz;
        // Each note starts with a 12-byte header of name size, descriptor size and type. The walk
        // stops once fewer than 12 bytes remain in the segment.
        while (p + 12 <= end) {
            uint32_t namesz, descsz, type;
            // memcpy reads the three 32-bit fields without assuming they are aligned.
            std::memcpy(&namesz, p, 4);
            std::memcpy(&descsz, p + 4, 4);
            std::memcpy(&type, p + 8, 4);
            const uint8_t *name = p + 12;
            // The name and the descriptor are each padded to a 4-byte boundary. A 7-byte name, six
            // letters plus its NUL, takes 8 bytes, so the descriptor starts 20 bytes after the
            // start of the note.
            const uint8_t *desc = name + ((namesz + 3) & ~3u);
            // Only a type 1 note whose 7-byte name matches, NUL included, is read. Its descriptor
            // bytes are taken in pairs, low byte first, so the bytes 07 00 03 00 00 00 06 00 give
            // {7, 3, 0, 6}. An odd last byte is dropped.
            if (namesz == 7 && type == 1 && std::memcmp(name, "CAMSDK", 7) == 0)
                for (uint32_t k = 0; k + 1 < descsz; k += 2)
                    search->version.push_back(uint16_t(desc[k] | (desc[k + 1] << 8)));
            // Skips the padded descriptor to reach the next note in the same segment.
            p = desc + ((descsz + 3) & ~3u);
        }
    }
    return 0;
}

// Checks the condition, then sleeps about 1 ms between checks until it holds or timeoutMs has
// passed. No events are processed while it waits, so the condition must be made true by another
// thread. A condition that already holds returns true at once.
bool pumpUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the callbacks saw.
struct Seen
{
    // Guards events, threads, progress and frames, which callbacks fill on the library's threads
    // while the test reads them.
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> events; // code, data
    // The calling thread of each event or progress call, in call order, so a test can tell the
    // caller's thread from the camera's worker.
    std::vector<std::thread::id> threads;
    std::vector<uint32_t> progress;
    std::vector<QByteArray> frames;
    // Atomic so the test can poll it without taking the mutex while a frame is being handled.
    std::atomic<bool> inFrame{false};
    std::atomic<int> frameCount{0};
    // Keeps onFrame busy for this long, which widens the window in which stopping the viewfinder
    // has to wait for a frame.
    int frameDelayMs = 0;
    cdHSource source = nullptr;
    // A one-shot request for onFrame to stop the viewfinder from inside the callback. onFrame
    // clears it before stopping, so only one frame makes the call.
    bool termFromInside = false;
    // 0xFFFFFFFF stands for "not called yet". The test waits for this value to change.
    cdResult termResult = 0xFFFFFFFF;
};

// The context is the Seen pointer given at registration. The first data word is recorded, or 0
// when the data pointer is null.
cdResult onEvent(uint32_t code, const uint32_t *data, uint32_t, cdContext ctx)
{
    auto *seen = reinterpret_cast<Seen *>(ctx);
    std::lock_guard lock(seen->mutex);
    seen->events.emplace_back(code, data ? *data : 0);
    seen->threads.push_back(std::this_thread::get_id());
    return 0;
}

cdResult onProgress(uint32_t percent, uint32_t, cdContext ctx)
{
    auto *seen = reinterpret_cast<Seen *>(ctx);
    std::lock_guard lock(seen->mutex);
    seen->progress.push_back(percent);
    seen->threads.push_back(std::this_thread::get_id());
    return 0;
}

// Copies each frame into a QByteArray so the bytes can still be checked after the callback has
// returned.
cdResult onFrame(const void *jpeg, uint32_t size, uint32_t, cdContext ctx)
{
    auto *seen = reinterpret_cast<Seen *>(ctx);
    // Raised before any work, so the test sees a frame in progress for the whole delay.
    seen->inFrame = true;
    {
        std::lock_guard lock(seen->mutex);
        seen->frames.emplace_back(static_cast<const char *>(jpeg), int(size));
    }
    if (seen->frameDelayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(seen->frameDelayMs));
    ++seen->frameCount;
    // Calls CDTermViewfinder on the thread that delivers the frames, which shows that stopping
    // from there does not wait on itself.
    if (seen->termFromInside) {
        seen->termFromInside = false;
        seen->termResult = CD(CDTermViewfinder)(seen->source);
    }
    // Lowered last, after the count and any stop, so a test that sees it false knows the frame has
    // fully finished.
    seen->inFrame = false;
    return 0;
}

// Every test starts from a reset simulated camera with the SDK started. Every test ends by closing
// any open source, finishing the SDK and clearing faults, so faults scripted by one test do not
// carry into the next.
class CdSdkStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(library(), nullptr);
        // An empty scenario passes null, which gives the single default camera listed by the
        // ListsTheDefaultCamera test.
        ASSERT_EQ(fn<SimCam_Reset_t>("SimCam_Reset")(scenario.isEmpty() ? nullptr : scenario.constData()), 0);
        cdVersionInfo v{};
        v.Size = 40;
        // 7.3 matches the first two words of the version note that the library itself carries.
        v.MajorVersion = 7;
        v.MinorVersion = 3;
        ASSERT_EQ(CD(CDStartSDK)(&v, 0), 0u);
    }
    void TearDown() override
    {
        // Tests that close the source themselves set it back to null, so it is not closed a second
        // time here.
        if (source)
            CD(CDCloseSource)(source);
        CD(CDFinishSDK)();
        fn<SimCam_ClearFaults_t>("SimCam_ClearFaults")();
    }

    std::vector<cdSourceInfo> enumerate()
    {
        cdHEnum e = nullptr;
        // Fetches exactly as many records as the count reports, then checks that one more fetch
        // reports cdENUM_NA, so both the count and the end of the enumeration are verified. EXPECT
        // is used because ASSERT cannot return a value.
        EXPECT_EQ(CD(CDEnumDeviceReset)(1, &e), 0u);
        uint32_t count = 0;
        EXPECT_EQ(CD(CDGetDeviceCount)(e, &count), 0u);
        std::vector<cdSourceInfo> devices(count);
        for (auto &d : devices)
            EXPECT_EQ(CD(CDEnumDeviceNext)(e, &d), 0u);
        cdSourceInfo extra;
        EXPECT_EQ(CD(CDEnumDeviceNext)(e, &extra), uint32_t(cdENUM_NA));
        EXPECT_EQ(CD(CDEnumDeviceRelease)(e), 0u);
        return devices;
    }

    void open(int index = 0)
    {
        // Indexes into a fresh enumeration. The handle lands in the fixture's source, which
        // TearDown closes.
        const auto devices = enumerate();
        ASSERT_GT(int(devices.size()), index);
        ASSERT_EQ(CD(CDOpenSource)(&devices[std::size_t(index)], &source), 0u);
    }

    // Path of a scenario file for SimCam_Reset. Left empty, it selects the default camera.
    QByteArray scenario;
    cdHSource source = nullptr;
};

} // namespace

TEST(CdSdkLibrary, ExportsEveryNamePlainAndCarriesItsVersionNote)
{
    ASSERT_NE(library(), nullptr);
    const auto names = exportNames();
    // Pins the number of entries in the export list, so adding or dropping one shows up here.
    EXPECT_EQ(names.size(), 153u);
    for (const auto &n : names)
        EXPECT_NE(::dlsym(library(), n.c_str()), nullptr) << n;
    // Every name must resolve undecorated. The stdcall-style decorated form of a name must not
    // resolve at all.
    EXPECT_EQ(::dlsym(library(), "_CDGetReleaseControlFaculty@8"), nullptr);
    // Never called by the kit: "Not supported".
    EXPECT_EQ(fn<cdResult (*)()>("CDFormat")(), 7u);
    EXPECT_EQ(fn<cdResult (*)()>("CDGetPicture")(), 7u);

    // The same encoded path that library() passed to dlopen, since findNote compares it with
    // dlpi_name.
    NoteSearch search{QFile::encodeName(qzl::programPath(QStringLiteral("libCDSDK.so"))).toStdString(), {}};
    dl_iterate_phdr(findNote, &search);
    EXPECT_EQ(search.version, (std::vector<uint16_t>{7, 3, 0, 6}));
    // The control interface is reached through the library.
    EXPECT_NE(::dlsym(library(), "SimCam_Journal"), nullptr);
}

TEST_F(CdSdkStandIn, ListsTheDefaultCameraWithItsNamesInTheRecord)
{
    const auto devices = enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_STREQ(devices[0].ListedName, "PowerShot SIM100");
    EXPECT_STREQ(devices[0].ReportedName, "PowerShot SIM100");
}

TEST_F(CdSdkStandIn, ScenarioCamerasFaultsAndJournal)
{
    // Camera1 has a 64-character model, a failing white-balance enumeration, only the
    // white-balance codes 0 and 1 accepted, and a scripted event. Camera2 belongs to another SDK.
    // The faults fail zoom on its second call, autofocus lock from its second call on, and the
    // auto functions on every call.
    const QString file = qzl::test::writeFile(
        qzl::test::freshDir() + QStringLiteral("/scenario.ini"),
        "[Camera1]\nSDK=CD\nModel=" + QByteArray(64, 'M') +
            "\nFailEnums=wb\nAccept.wb=0,1\n"
            "Event1=after 0 raise 2 with 9\n"
            "[Camera2]\nSDK=EDS\nModel=Elsewhere\n"
            "[Camera3]\nSDK=CD\nModel=Second\n"
            "[Faults]\n1=CDSetZoomPos returns 0x04000086 on call 2\n2=CDAFLock returns 0x81 from call 2\n"
            "3=CDActViewfinderAutoFunctions returns 0xC1 always\n");
    ASSERT_EQ(fn<SimCam_Reset_t>("SimCam_Reset")(file.toUtf8().constData()), 0);
    const auto devices = enumerate();
    ASSERT_EQ(devices.size(), 2u) << "only the CD cameras";
    // A 64-character model fills the whole name field with no terminator, so the name is compared
    // over 64 bytes and not as a C string.
    EXPECT_EQ(std::memcmp(devices[0].ListedName, QByteArray(64, 'M').constData(), 64), 0)
        << "no room for a NUL";
    EXPECT_STREQ(devices[1].ListedName, "Second");

    // The first call, with no buffer, returns the size needed, including the terminating NUL. The
    // second call fills the buffer. The resize drops that NUL, and a size of 0 gives an empty
    // string.
    const auto journal = [] {
        const size_t n = fn<SimCam_Journal_t>("SimCam_Journal")(nullptr, 0);
        std::string text(n, '\0');
        fn<SimCam_Journal_t>("SimCam_Journal")(text.data(), n);
        text.resize(n ? n - 1 : 0);
        return text;
    };
    // Until asked for, the journal keeps no call (a program on the simulated camera makes them for
    // hours); once asked, every call.
    EXPECT_EQ(journal(), std::string()) << "enumerating made calls, none kept";
    fn<SimCam_KeepJournal_t>("SimCam_KeepJournal")(1);
    // Turns keeping off again even when an ASSERT ends the test early, so the setting does not
    // outlive this test in the process.
    const auto stopKeeping = qScopeGuard([] { fn<SimCam_KeepJournal_t>("SimCam_KeepJournal")(0); });

    Seen seen;
    ASSERT_EQ(CD(CDOpenSource)(&devices[0], &source), 0u);
    cdHandle reg = nullptr;
    ASSERT_EQ(CD(CDRegisterEventCallbackFunction)(source, onEvent, cdContext(&seen), &reg), 0u);
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(seen.mutex);
        return !seen.events.empty();
    }));
    // "after 0 raise 2 with 9" arrives as code 2 with first data word 9.
    EXPECT_EQ(seen.events[0], (std::pair<uint32_t, uint32_t>{2, 9})) << "the scripted event";
    EXPECT_NE(seen.threads[0], std::this_thread::get_id()) << "events come from the camera's worker";

    cdHEnum e = nullptr;
    EXPECT_EQ(CD(CDEnumWBSettingReset)(source, &e), uint32_t(cdNOT_SUPPORTED)) << "this enumeration fails";
    // Accept.wb=0,1 lets 0x01 through and refuses 0x02.
    EXPECT_EQ(CD(CDSetWBSetting)(source, 0x01), 0u);
    EXPECT_NE(CD(CDSetWBSetting)(source, 0x02), 0u) << "only accepted codes";

    struct Call
    {
        const char *what;
        std::function<cdResult()> call;
        cdResult expected;
    };
    // Run in order, because fault calls are counted per function. "on call 2" fails only the
    // second zoom, "from call 2" fails every autofocus lock from the second on, whatever its
    // argument, and "always" fails every call. The three zoom calls do not advance the autofocus
    // count.
    const Call calls[] = {
        {"zoom, call 1", [&] { return CD(CDSetZoomPos)(source, 1); }, 0},
        {"zoom, call 2 fails", [&] { return CD(CDSetZoomPos)(source, 1); }, 0x04000086},
        {"zoom, call 3", [&] { return CD(CDSetZoomPos)(source, 1); }, 0},
        {"focus, call 1", [&] { return CD(CDAFLock)(source, 1); }, 0},
        {"focus, call 2 fails", [&] { return CD(CDAFLock)(source, 1); }, 0x81},
        {"focus, call 3 fails", [&] { return CD(CDAFLock)(source, 0); }, 0x81},
        {"auto functions always fail", [&] { return CD(CDActViewfinderAutoFunctions)(source, 7); }, 0xC1},
    };
    for (const Call &c : calls)
        EXPECT_EQ(c.call(), c.expected) << c.what;

    // Refused and failed calls are journaled as well: the refused 0x2 and the autofocus lock with
    // 0, which the fault failed.
    EXPECT_NE(journal().find("CDOpenSource"), std::string::npos);
    EXPECT_NE(journal().find("CDSetWBSetting 0x2\n"), std::string::npos);
    EXPECT_NE(journal().find("CDAFLock 0\n"), std::string::npos);
    fn<SimCam_KeepJournal_t>("SimCam_KeepJournal")(0);
    // Turning keeping off also empties the journal, and calls made afterwards are not kept.
    EXPECT_EQ(journal(), std::string()) << "no longer kept, and emptied";
    CD(CDAFLock)(source, 1);
    EXPECT_EQ(journal(), std::string());
    EXPECT_EQ(CD(CDUnregisterEventCallbackFunction)(source, reg), 0u);
}

TEST_F(CdSdkStandIn, ReleaseReportsOnTheCallerThenTheWorkerAndTransfersTheOldestItem)
{
    open();
    Seen seen;
    ASSERT_EQ(CD(CDEnterReleaseControl)(source, onEvent, cdContext(&seen)), 0u);
    ASSERT_EQ(CD(CDSelectReleaseDataKind)(source, 3), 0u); // thumbnail and picture to the computer
    // Preset to 99 so the test can tell that the call wrote the count.
    uint32_t count = 99;
    // Data kind 3 releases a thumbnail and a picture, so the count comes back as 2.
    ASSERT_EQ(CD(CDRelease)(source, 0, onProgress, cdContext(&seen), 3, &count), 0u);
    EXPECT_EQ(count, 2u);
    {
        std::lock_guard lock(seen.mutex);
        // Progress arrives in quarter steps from 0 to 100, before CDRelease returns.
        EXPECT_EQ(seen.progress, (std::vector<uint32_t>{0, 25, 50, 75, 100}));
        for (auto id : seen.threads)
            EXPECT_EQ(id, std::this_thread::get_id()) << "progress runs inside the call";
    }
    // The release events arrive later from the worker, so the test waits for them.
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(seen.mutex);
        return seen.events.size() >= 2;
    }));
    EXPECT_EQ(seen.events[0].first, 28u);
    EXPECT_EQ(seen.events[1], (std::pair<uint32_t, uint32_t>{29, 2}))
        << "thumbnail and picture counted apart";

    const QString dir = qzl::test::freshDir();
    // Each fetch writes the oldest waiting item to the path in the medium, so the first file is
    // the thumbnail and the second is the picture.
    for (const char *name : {"/1.jpg", "/2.jpg"}) {
        const QByteArray path = QFile::encodeName(dir + QString::fromLatin1(name));
        const cdStgMedium medium{0, path.constData()};
        cdReleaseImageInfo info{};
        ASSERT_EQ(CD(CDGetReleasedData)(source, nullptr, 0, 3, &info, &medium), 0u);
    }
    EXPECT_EQ(QImage(dir + "/1.jpg").size(), QSize(160, 120)) << "the thumbnail is the oldest";
    EXPECT_EQ(QImage(dir + "/2.jpg").size(), QSize(640, 480));
    const QByteArray path = QFile::encodeName(dir + "/3.jpg");
    const cdStgMedium medium{0, path.constData()};
    // A third fetch fails and must not create the file.
    EXPECT_NE(CD(CDGetReleasedData)(source, nullptr, 0, 3, nullptr, &medium), 0u) << "nothing left";
    EXPECT_FALSE(QFile::exists(dir + "/3.jpg"));
    EXPECT_EQ(CD(CDExitReleaseControl)(source), 0u);
}

TEST_F(CdSdkStandIn, NoFrameAfterTheViewfinderStopsAndStoppingFromInsideAFrameWorks)
{
    open();
    Seen seen;
    seen.source = source;
    // 30 ms per frame makes it likely that the stop arrives while a frame is being handled.
    seen.frameDelayMs = 30;
    ASSERT_EQ(CD(CDStartViewfinder)(source, 0, onFrame, cdContext(&seen)), 0u);
    ASSERT_TRUE(pumpUntil([&] { return seen.inFrame.load(); }));
    // Stopping waits for the frame in progress; afterwards none runs.
    ASSERT_EQ(CD(CDTermViewfinder)(source), 0u);
    // Checked right after the stop returns: the frame it found in progress has already finished.
    EXPECT_FALSE(seen.inFrame.load());
    const int after = seen.frameCount.load();
    // A second stop on a stopped viewfinder returns an error code instead of 0.
    EXPECT_EQ(CD(CDTermViewfinder)(source), 0xF1u) << "already stopped";
    {
        std::lock_guard lock(seen.mutex);
        ASSERT_FALSE(seen.frames.empty());
        EXPECT_EQ(QImage::fromData(seen.frames.front(), "JPEG").size(), QSize(320, 240));
    }

    // A frame handler may stop the viewfinder itself without deadlock.
    seen.frameDelayMs = 0;
    seen.termFromInside = true;
    ASSERT_EQ(CD(CDStartViewfinder)(source, 0, onFrame, cdContext(&seen)), 0u);
    // Waits for onFrame to record the result of its own stop call.
    ASSERT_TRUE(pumpUntil([&] { return seen.termResult != 0xFFFFFFFF; }));
    EXPECT_EQ(seen.termResult, 0u);
    EXPECT_GE(seen.frameCount.load(), after + 1);

    EXPECT_EQ(CD(CDCloseSource)(source), 0u);
    // Set back to null because the source is already closed, so TearDown does not close it again.
    source = nullptr;
}

// The library's pictures wait on the camera until they are fetched, also beyond the session that took
// them: the next session hands them out.
TEST_F(CdSdkStandIn, ReleasedPicturesWaitForTheNextSession)
{
    open();
    // A null callback and context are accepted.
    ASSERT_EQ(CD(CDEnterReleaseControl)(source, nullptr, 0), 0u);
    uint32_t count = 0;
    // Without a CDSelectReleaseDataKind call, the release yields one item and not the two seen
    // with kind 3.
    ASSERT_EQ(CD(CDRelease)(source, 0, nullptr, 0, 3, &count), 0u);
    EXPECT_EQ(count, 1u);
    // Argument 0 selects the first camera of the scenario. The item is still waiting there before
    // the session closes.
    EXPECT_EQ(fn<SimCam_PendingItems_t>("SimCam_PendingItems")(0), 1);
    ASSERT_EQ(CD(CDCloseSource)(source), 0u);
    source = nullptr;

    open();
    const QByteArray path = QFile::encodeName(qzl::test::freshDir() + QStringLiteral("/kept.jpg"));
    const cdStgMedium medium{0, path.constData()};
    // The item released in the closed session is fetched by the new session.
    ASSERT_EQ(CD(CDGetReleasedData)(source, nullptr, 0, 3, nullptr, &medium), 0u);
    EXPECT_EQ(QImage(QString::fromLocal8Bit(path)).size(), QSize(640, 480));
    EXPECT_EQ(fn<SimCam_PendingItems_t>("SimCam_PendingItems")(0), 0) << "fetched, it leaves the camera";
    // With nothing left, the fetch reports an error code instead of writing a file.
    EXPECT_EQ(CD(CDGetReleasedData)(source, nullptr, 0, 3, nullptr, &medium), 0x0400008Du) << "nothing else waits";
}

// A camera opened while no thread can be had (the system's thread or memory limits ran out) fails to
// open, and leaves the camera free: once threads can be had again the next open succeeds, instead of
// finding it busy for the rest of the process. In a process of its own, whose threads are capped.
TEST_F(CdSdkStandIn, AnOpenWithoutAThreadLeavesTheCameraFreeForTheNext)
{
    // Where inNewProcess returns false, the test ends here. The body runs where it returns true,
    // in a process of its own.
    if (!qzl::test::inNewProcess(120000, qzl::test::ThreadCap::removeLeftOf))
        return;
    // Enumerates before the cap, so the device list is built while threads are still available.
    const auto devices = enumerate();
    ASSERT_EQ(devices.size(), 1u);
    {
        // The cap lasts only for this block. When cap.whyNot() is not empty, the cap could not be
        // set and the test is skipped.
        const qzl::test::ThreadCap cap;
        if (!cap.whyNot().isEmpty())
            GTEST_SKIP() << cap.whyNot().toStdString();
        bool opened = false;
        // Thread creation may fail either as an error result or as std::system_error. Both count
        // as "not opened".
        try {
            opened = CD(CDOpenSource)(&devices[0], &source) == 0u;
        } catch (const std::system_error &) {
        }
        ASSERT_FALSE(opened);
        // Reset so that TearDown does not close a handle from the failed open.
        source = nullptr;
    }
    // The cap is gone here, and the same camera must open without being found busy.
    EXPECT_EQ(CD(CDOpenSource)(&devices[0], &source), 0u);
}
