#pragma once
// The simulated camera core shared by every camera library of the process (libqzlsimcam.so): the
// cameras of the scenario, their settings, faults, the call journal, one worker thread per open
// camera, and JPEG pictures with a small EXIF block.
//
// Rules every library built on it keeps:
//  - no callback is made while the core's lock is held, so callbacks may call back into the library;
//  - once a registration is retired, no callback of it runs again; retiring waits for a callback in
//    progress unless it is called from inside that callback.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define QZL_SIM_API __attribute__((visibility("default")))

// The scenario file (ini): one [CameraN] section per camera, in order, and a [Faults] section.
//   SDK=CD | PR | EDS, or a list ("CD,PR": both PowerShot libraries list the camera)
//   Model, Owner, BatterySource, BatteryLevel (EOS: 255, 80, 50, 30), Body, Faculty, ZoomMax1, ZoomMax2,
//   FocalMin, FocalMax, FrameInterval, FrameWidth, FrameHeight, PictureWidth, PictureHeight, KeepAlive
//   BrokenFrames=N (live-view frames from the Nth on are undecodable)
//   Accept.<name>=codes and Value.<name>=code, in the codes of the camera's library
//   FailEnums=names (older library: enumerations whose Reset fails)
//   Operations=codes, Properties=codes (PowerShot SDK and EDSDK: what the camera lists)
//   Truncate.DeviceInfo=bytes, Truncate.PropDesc=bytes (PowerShot SDK: datasets cut short)
//   Subtype=n (EDSDK: 0 is the older image-quality coding), Ignore.Quality=codes (taken, not applied)
//   EventN=after T raise [release] E with D
//   [Faults] any key = F returns C on call N | from call N | always
namespace qzl::sdk::sim {

using Clock = std::chrono::steady_clock;

struct ScriptedEvent
{
    int afterMs = 0;
    int channel = 0; // 0 camera event, 1 release event
    uint32_t code = 0;
    uint32_t data = 0;
};

struct CameraConfig
{
    // The libraries that list the camera: "CD", "PR", "EDS", or several ("CD,PR").
    std::string sdk = "CD";
    std::string model = "PowerShot SIM100";
    std::string owner = "Owner";
    uint32_t batterySource = 2; // lithium
    uint32_t batteryLevel = 6;  // full
    uint32_t bodyId = 1001;
    uint32_t faculty = 0x4000001F; // release control, zoom, parameters, live view, view off, focus lock
    uint32_t zoomMax1 = 8;
    uint32_t zoomMax2 = 10;
    double focalMin = 7.4;
    double focalMax = 44.4;
    int frameIntervalMs = 50;
    int frameWidth = 320;
    int frameHeight = 240;
    int pictureWidth = 640;
    int pictureHeight = 480;
    int keepAliveMs = 5000;
    // From this live-view frame on (1 is the first; 0: never) every frame is cut to its first bytes, so
    // that no decoder takes it.
    int brokenFramesFrom = 0;
    std::map<std::string, std::vector<int>> accepted; // codes each parameter accepts
    std::map<std::string, int> values;                // current codes
    std::vector<std::string> failingEnums;            // parameters whose enumeration fails its Reset
    std::vector<ScriptedEvent> script;
    // PowerShot SDK and EDSDK: the PTP operations and the properties the camera lists (empty: the
    // library's full set), and datasets cut to a number of bytes (0: whole) with their counts kept.
    std::vector<int> operations;
    std::vector<int> properties;
    bool operationsSet = false;
    bool propertiesSet = false;
    uint32_t truncateDeviceInfo = 0;
    uint32_t truncatePropDesc = 0;
    // EDSDK: the device subtype (0: the older image-quality coding) and quality codes the camera
    // accepts without applying them.
    uint32_t subtype = 1;
    std::vector<int> ignoredQualities;
};

// A callback registration: the function and context a library hands out, and whether it may still run.
struct Registration
{
    void *function = nullptr;
    uintptr_t context = 0;
    bool active = true;
    int inflight = 0;
};
using RegistrationPtr = std::shared_ptr<Registration>;

struct ReleasedItem
{
    uint32_t handle = 0; // the library's object handle, unique per camera
    bool thumbnail = false;
    int number = 0;
    int zoom = 0;
};

struct Camera;

// Work a worker delivers, in order.
struct PendingEvent
{
    int channel = 0;
    uint32_t code = 0;
    uint32_t data = 0;
    std::vector<uint8_t> payload; // e.g. a whole event record
};

// One open camera and its worker.
struct Session
{
    Camera *camera = nullptr;
    RegistrationPtr events;   // camera events
    RegistrationPtr releases; // release events
    RegistrationPtr frames;   // live-view frames
    bool releaseControl = false;
    uint32_t dataKind = 0;
    Clock::time_point opened;
    Clock::time_point nextFrame;
    Clock::time_point nextKeepAlive;
    std::size_t nextScripted = 0;
    std::deque<PendingEvent> pending;
    std::thread worker;
    std::thread::id workerId;
    bool stop = false;
    bool detached = false;
    int frameCount = 0;
    // How the library delivers: channel 0/1 events, and frames. Set by the library that opened it.
    std::function<void(const RegistrationPtr &, const PendingEvent &)> deliverEvent;
    std::function<void(const RegistrationPtr &, const std::vector<uint8_t> &)> deliverFrame;
};

struct QZL_SIM_API Camera
{
    int index = 0;
    CameraConfig config;
    std::map<std::string, int> values;
    uint32_t zoom = 0;
    bool focusLocked = false;
    uint32_t clock = 0;
    std::string owner;
    bool unplugged = false;
    int pictureNumber = 0;
    std::deque<ReleasedItem> released;
    Session *session = nullptr;

    bool accepts(const std::string &name, int code) const;
    bool listedBy(const std::string &sdk) const;
    double focalLength() const;
};

struct Fault
{
    std::string function;
    uint32_t code = 0;
    int mode = 0;
    int call = 1;
};

class QZL_SIM_API Core
{
public:
    static Core &instance();

    std::mutex mutex;
    std::condition_variable changed;

    // Loads the scenario (null: $QZL_CAMERA_SCENARIO, else one default camera). False while a camera is
    // open or when the file cannot be read.
    bool reset(const char *scenarioFile);
    std::vector<Camera *> cameras(const std::string &sdk);
    Camera *camera(int index);
    int cameraCount();

    // Journals the call (while the journal is kept) and answers an injected fault for it (0 when
    // none). Locks the core itself.
    uint32_t enter(const std::string &function, const std::string &arguments = std::string());
    void setFault(const Fault &fault);
    void clearFaults();
    // The journal keeps nothing until a test asks for it: a run of the program on the simulated
    // camera makes calls for hours (every live-view frame), and nobody reads them there.
    void keepJournal(bool keep);
    std::string journal();
    void clearJournal();

    // Sessions: open starts the camera's worker; close stops it (from any thread, also its own).
    Session *open(Camera *camera);
    void close(Session *session);
    // Queues work for the worker and wakes it.
    void post(Session *session, PendingEvent event);
    void wake();

    // Registration helpers. invoke runs fn(function, context) unless the registration was retired.
    RegistrationPtr makeRegistration(void *function, uintptr_t context);
    void retire(const RegistrationPtr &registration);
    void invoke(const RegistrationPtr &registration, const std::function<void(void *, uintptr_t)> &fn);

    // Pictures: a test card with the number and the zoom, with EXIF FocalLength (mm) when > 0.
    static std::vector<uint8_t> jpeg(int width, int height, int number, int zoom, double focalLength,
                                     const std::string &model);
    static bool writeFile(const std::string &path, const std::vector<uint8_t> &data);
    // Live-view frame `number` of a camera with this configuration.
    static std::vector<uint8_t> frame(const CameraConfig &config, int number, int zoom);

    // Objects a library handed out and that were not released yet (EDSDK references).
    std::atomic<int> liveObjects{0};
    // Counts the scenario loads: a library's handle on a camera of an earlier load is stale.
    std::atomic<uint64_t> generation{0};

private:
    Core();
    void load(const std::string &file);
    void run(Session *session);

    std::vector<std::unique_ptr<Camera>> cameras_;
    std::vector<Fault> faults_;
    std::map<std::string, int> calls_;
    std::vector<std::string> journal_;
    bool keepJournal_ = false;
    int openSessions_ = 0;
};

} // namespace qzl::sdk::sim
