// libPRSDK.so and libEDSDK.so over the simulated camera core, driven through their C interfaces.
#include "base/Folders.h"
#include "platform/sdk/EdSdk.h"
#include "platform/sdk/PrSdk.h"
#include "platform/sdk/SimCam.h"
#include "tests/support/TestEnv.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Loads a library from the program's folder with symbols resolved at once and kept local. A
// failure is recorded, and the null handle is returned.
void *open(const char *file)
{
    const QByteArray path = QFile::encodeName(qzl::programPath(QString::fromLatin1(file)));
    void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        ADD_FAILURE() << ::dlerror();
    return handle;
}

// Resolves a name in the given library and casts it to F. A missing name is reported with that
// name and returned as null.
template <typename F> F fn(void *library, const char *name)
{
    void *p = ::dlsym(library, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}

// Each library is loaded once per process and shared by every test.
void *prLibrary()
{
    static void *h = open("libPRSDK.so");
    return h;
}

void *edsLibrary()
{
    static void *h = open("libEDSDK.so");
    return h;
}

// PR and EDS type each lookup from the header declaration of the same name.
#define PR(name) fn<decltype(&::name)>(prLibrary(), #name)
#define EDS(name) fn<decltype(&::name)>(edsLibrary(), #name)
// Simulator control functions are resolved through libPRSDK.so, typed by the matching name##_t
// alias.
#define SIM(name) fn<name##_t>(prLibrary(), #name)

// Waits for a condition set on a camera's thread, for at most ten seconds.
bool waitUntil(const std::function<bool()> &done)
{
    // Yields between checks instead of sleeping, so it responds quickly to a flag set on the
    // camera's thread. It gives up after 10000 ms.
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

void reset(const char *scenario)
{
    // Each call writes the scenario into a new folder, so no earlier file is reused.
    const QString file =
        qzl::test::writeFile(qzl::test::freshDir() + QStringLiteral("/scenario.ini"), scenario);
    // Because this helper returns void, a failed ASSERT only leaves the helper.
    ASSERT_EQ(SIM(SimCam_Reset)(file.toUtf8().constData()), 0);
}

} // namespace

TEST(PrSdkStandIn, TheDeviceListIsCappedToTheBuffer)
{
    // Camera3 uses another SDK and does not count as a listed device.
    reset("[Camera1]\nSDK=PR\nModel=PowerShot G9\n[Camera2]\nSDK=PR\nModel=PowerShot G10\n"
          "[Camera3]\nSDK=CD\n");
    struct Case
    {
        uint32_t size;
        uint32_t result;
        uint32_t count; // records written
    };
    // A list is a 4-byte count followed by 1106-byte records. Room for exactly two records gives
    // 2, one byte less gives 1, room for the count alone gives 0, and 3 bytes cannot hold the
    // count.
    const Case cases[] = {
        {4 + 2 * 1106, 0, 2},
        {4 + 2 * 1106 - 1, 0, 1}, // one record short of room
        {4, 0, 0},
        {3, prINVALID_PARAMETER, 0},
    };
    for (const Case &c : cases) {
        // The 64 spare bytes, filled with 0xEE, show any write past the size that was given.
        std::vector<uint8_t> buffer(c.size + 64, 0xEE);
        // In and out: on return it holds the bytes written, for example 4 + 2 * 1106 = 2216 for
        // two records.
        uint32_t size = c.size;
        EXPECT_EQ(PR(PR_GetDeviceList)(&size, buffer.data()), c.result) << c.size;
        if (c.result)
            continue;
        uint32_t count;
        std::memcpy(&count, buffer.data(), 4);
        EXPECT_EQ(count, c.count) << c.size;
        EXPECT_EQ(size, 4 + c.count * 1106) << c.size;
        EXPECT_EQ(buffer[size], 0xEE) << "nothing past the records";
    }
    std::vector<uint8_t> buffer(4 + 2 * 1106);
    uint32_t size = uint32_t(buffer.size());
    ASSERT_EQ(PR(PR_GetDeviceList)(&size, buffer.data()), 0u);
    prDeviceInfoTable second;
    // The second record starts after the count and the first record. ModelName is read as
    // NUL-terminated UTF-16.
    std::memcpy(&second, buffer.data() + 4 + 1106, sizeof second);
    const std::u16string name(reinterpret_cast<const char16_t *>(second.ModelName));
    EXPECT_EQ(name, u"PowerShot G10");
}

TEST(PrSdkStandIn, PropertiesAtTheirWidthsAndEventsUntilCleared)
{
    reset("[Camera1]\nSDK=PR\nModel=PowerShot G9\nOwner=Jane\nKeepAlive=0\n");
    std::vector<uint8_t> list(4 + 1106);
    uint32_t size = uint32_t(list.size());
    ASSERT_EQ(PR(PR_GetDeviceList)(&size, list.data()), 0u);
    prHandle camera = nullptr;
    ASSERT_EQ(
        PR(PR_CreateCameraObject)(reinterpret_cast<const prDeviceInfoTable *>(list.data() + 4), &camera), 0u);
    uint8_t value[260] = {};
    size = sizeof value;
    // Before PR_ConnectCamera, property reads are refused with "session not open".
    EXPECT_EQ(PR(PR_GetDevicePropValue)(camera, 0xD033, &size, value), prRESPONSE_SESSION_NOT_OPEN);
    ASSERT_EQ(PR(PR_ConnectCamera)(camera), 0u);

    // The owner block: the length with its NUL, then the text.
    size = sizeof value;
    ASSERT_EQ(PR(PR_GetDevicePropValue)(camera, 0xD033, &size, value), 0u);
    // The full width of the block is reported, not just the text.
    EXPECT_EQ(size, 260u);
    // 5 is the length of the 4-letter owner plus its NUL.
    EXPECT_EQ(value[0], 5);
    EXPECT_STREQ(reinterpret_cast<const char *>(value + 4), "Jane");
    // Values are written at the table's width, and only accepted ones.
    const uint8_t flash = 0x02, wrongWidth[2] = {0x02, 0};
    // This property is one byte wide: 2 bytes are refused even when they carry an accepted value,
    // and 0x06 is not among the accepted values.
    EXPECT_EQ(PR(PR_SetDevicePropValue)(camera, 0xD00A, 1, &flash), 0u);
    EXPECT_EQ(PR(PR_SetDevicePropValue)(camera, 0xD00A, 2, wrongWidth), prRESPONSE_INVALID_DEVICE_PROP_VALUE);
    const uint8_t unaccepted = 0x06;
    EXPECT_EQ(PR(PR_SetDevicePropValue)(camera, 0xD00A, 1, &unaccepted),
              prRESPONSE_INVALID_DEVICE_PROP_VALUE);
    // Reading with size 1 shows the value written earlier.
    size = 1;
    ASSERT_EQ(PR(PR_GetDevicePropValue)(camera, 0xD00A, &size, value), 0u);
    EXPECT_EQ(value[0], 0x02);
    size = sizeof value;
    EXPECT_EQ(PR(PR_GetDevicePropValue)(camera, 0xD0FF, &size, value), prRESPONSE_DEVICE_PROP_NOT_SUPPORTED);

    // Events arrive on the camera's thread until the callback is cleared; none after that returns.
    static std::atomic<int> calls{0};
    static std::atomic<bool> cleared{false};
    static std::atomic<int> late{0};
    auto callback = [](prHandle, prContext context, const prPtpEvent *e) -> prResponse {
        EXPECT_EQ(context, prContext(77));
        EXPECT_EQ(e->Code, 0xC00C);
        ++calls;
        if (cleared)
            ++late;
        QThread::msleep(2); // so that the clear usually comes while events are still waiting
        return 0;
    };
    ASSERT_EQ(PR(PR_SetEventCallBack)(camera, 77, callback), 0u);
    // Only one event callback can be set at a time.
    EXPECT_EQ(PR(PR_SetEventCallBack)(camera, 77, callback), prEVENT_CALLBACK_EXIST);
    // Twenty setting changes queue events faster than the 2 ms callback takes them.
    for (int i = 0; i < 20; ++i)
        SIM(SimCam_ChangeSetting)(0, "wb", 1);
    ASSERT_TRUE(waitUntil([] { return calls > 0; }));
    // Cleared after at least one event has arrived, while others are still waiting.
    ASSERT_EQ(PR(PR_ClearEventCallBack)(camera), 0u);
    // Set only after the clear returns, so any callback counted after this point counts as late.
    cleared = true;
    // Events are delivered in order: once a marker raised after the clear reaches a new callback,
    // every event before it has been dealt with.
    static std::atomic<bool> marked{false};
    auto marker = [](prHandle, prContext, const prPtpEvent *e) -> prResponse {
        if (e->Code == 0xC0FE)
            marked = true;
        return 0;
    };
    ASSERT_EQ(PR(PR_SetEventCallBack)(camera, 78, marker), 0u);
    // Raised after the clear, so it queues behind every earlier event.
    ASSERT_EQ(SIM(SimCam_RaiseEvent)(0, SimCamCameraEvent, 0xC0FE, 0), 0);
    ASSERT_TRUE(waitUntil([] { return marked.load(); }));
    EXPECT_EQ(late, 0);
    EXPECT_EQ(PR(PR_DisconnectCamera)(camera), 0u);
}

TEST(EdSdkStandIn, LiveViewNeedsItsModeAndOneFramePerInterval)
{
    reset("[Camera1]\nSDK=EDS\nModel=EOS SIM40D\nFrameInterval=100000\nKeepAlive=0\n");
    EdsCameraListRef list = nullptr;
    EdsCameraRef camera = nullptr;
    ASSERT_EQ(EDS(EdsGetCameraList)(&list), 0u);
    ASSERT_EQ(EDS(EdsGetChildAtIndex)(list, 0, &camera), 0u);
    // With one camera, index 1 is out of range, and camera keeps the ref from index 0.
    EXPECT_EQ(EDS(EdsGetChildAtIndex)(list, 1, &camera), EDS_ERR_INVALID_INDEX);
    ASSERT_EQ(EDS(EdsRelease)(list), 0u);
    // A second release of the same list is refused.
    EXPECT_EQ(EDS(EdsRelease)(list), EDS_ERR_INVALID_HANDLE) << "released once only";
    ASSERT_EQ(EDS(EdsOpenSession)(camera), 0u);
    // The object count is taken here and compared at the end to show that the stream and image
    // were given back.
    const int live = SIM(SimCam_LiveObjects)();

    EdsStreamRef stream = nullptr;
    EdsEvfImageRef image = nullptr;
    ASSERT_EQ(EDS(EdsCreateMemoryStream)(0, &stream), 0u);
    ASSERT_EQ(EDS(EdsCreateEvfImageRef)(stream, &image), 0u);
    // Writes a 4-byte property value and returns the call's result.
    auto set = [&](EdsPropertyID id, uint32_t v) { return EDS(EdsSetPropertyData)(camera, id, 0, 4, &v); };
    struct Case
    {
        uint32_t mode, output;
        uint32_t result;
    };
    const Case cases[] = {
        {0, 2, EDS_ERR_OBJECT_NOTREADY}, // live view off
        {1, 1, EDS_ERR_OBJECT_NOTREADY}, // on, but only to the camera screen
        {1, 3, 0},                       // on, to the computer too: the first frame
        {1, 2, EDS_ERR_OBJECT_NOTREADY}, // asked again within the interval
    };
    // The cases run in order. The fourth asks for a frame within the interval of the frame
    // delivered for the third.
    for (const Case &c : cases) {
        set(kEdsPropID_Evf_Mode, c.mode);
        set(kEdsPropID_Evf_OutputDevice, c.output);
        EXPECT_EQ(EDS(EdsDownloadEvfImage)(camera, image), c.result) << c.mode << " " << c.output;
    }
    // The delivered frame is read back from the memory stream given to EdsCreateEvfImageRef.
    uint64_t length = 0;
    void *data = nullptr;
    ASSERT_EQ(EDS(EdsGetLength)(stream, &length), 0u);
    ASSERT_EQ(EDS(EdsGetPointer)(stream, &data), 0u);
    ASSERT_GT(length, 4u);
    EXPECT_EQ(std::memcmp(data, "\xFF\xD8", 2), 0) << "a JPEG";

    // Unplugged, every call on the camera reports the lost connection.
    SIM(SimCam_Unplug)(0);
    EXPECT_EQ(EDS(EdsDownloadEvfImage)(camera, image), EDS_ERR_COMM_DISCONNECTED);
    EXPECT_EQ(set(kEdsPropID_Evf_Mode, 0), EDS_ERR_COMM_DISCONNECTED);
    EXPECT_EQ(EDS(EdsSendCommand)(camera, kEdsCameraCommand_TakePicture, 0), EDS_ERR_COMM_DISCONNECTED);
    // Objects are still released normally after the camera is gone.
    EXPECT_EQ(EDS(EdsRelease)(image), 0u);
    EXPECT_EQ(EDS(EdsRelease)(stream), 0u);
    EXPECT_EQ(SIM(SimCam_LiveObjects)(), live);
    EXPECT_EQ(EDS(EdsCloseSession)(camera), 0u) << "the session ends on this side";
}

// A scenario's EOS battery levels come through libgphoto2's battery texts as the levels they were,
// mains power included.
TEST(EdSdkStandIn, BatteryLevelsOfAScenarioReadBackAsWritten)
{
    // Each level is tested with a fresh scenario, session and camera list.
    for (const uint32_t level : {255u, 80u, 50u, 30u}) {
        const std::string scenario =
            "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\nKeepAlive=0\nBatteryLevel=" + std::to_string(level) + "\n";
        reset(scenario.c_str());
        EdsCameraListRef list = nullptr;
        EdsCameraRef camera = nullptr;
        ASSERT_EQ(EDS(EdsGetCameraList)(&list), 0u);
        ASSERT_EQ(EDS(EdsGetChildAtIndex)(list, 0, &camera), 0u);
        EXPECT_EQ(EDS(EdsRelease)(list), 0u);
        ASSERT_EQ(EDS(EdsOpenSession)(camera), 0u);
        uint32_t read = 0;
        EXPECT_EQ(EDS(EdsGetPropertyData)(camera, kEdsPropID_BatteryLevel, 0, 4, &read), 0u);
        EXPECT_EQ(read, level);
        EXPECT_EQ(EDS(EdsCloseSession)(camera), 0u);
    }
}
