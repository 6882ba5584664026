#pragma once
// The libgphoto2 camera core shared by every camera library of a process (libqzlgphoto.so): which
// cameras are there, one open camera with its configuration widgets, shots, transfers, live-view
// frames and events. The camera libraries translate their calls into it and its failures into
// their own result codes.
//
// Rules the libraries can rely on:
//  - every call on one camera is serialised; libgphoto2 is never entered twice for a camera;
//  - events arrive on the camera's own event thread, never while a call holds the camera;
//  - a camera whose connection broke answers every later call with Failure::Lost, and reports
//    Event::Lost once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define QZL_GP_API __attribute__((visibility("default")))

namespace qzl::sdk::gphoto {

// The protocol a camera speaks decides the library that lists it.
enum class Protocol
{
    CanonOld, // libgphoto2's canon driver: the older PowerShot bodies
    PtpCanon, // PTP with the Canon extension: the newer PowerShot bodies
    PtpEos,   // PTP with the EOS extension
};

enum class Failure
{
    None,
    NotFound,     // no such camera, file or object
    InUse,        // another program holds the camera
    Busy,         // the camera answers that it is busy
    Lost,         // the connection broke: a pulled cable, a camera switched off
    StoreFull,    // the card is full
    NotSupported, // the body does not offer it
    BadValue,     // the body does not take that value
    Timeout,
    Cancelled,
    Other,
};

struct Status
{
    Failure failure = Failure::None;
    uint16_t ptpCode = 0; // the PTP response behind the failure, when libgphoto2 named one
    int gpCode = 0;       // libgphoto2's result
    explicit operator bool() const { return failure == Failure::None; }
};

struct CameraEntry
{
    Protocol protocol = Protocol::PtpEos;
    std::string model; // as the camera names itself, e.g. "Canon EOS 5D Mark III"
    std::string port;  // libgphoto2's port, e.g. "usb:001,004" or "ptpip:192.168.1.20"
    std::string driverModel; // the model libgphoto2's driver is chosen by
    bool reachable = true;   // false: it did not answer when listed (e.g. held by another program)
    // EOS: 0 for a body of the older image-quality coding (libgphoto2 shows the newer one's labels).
    uint32_t subtype = 1;
};

// The cameras speaking `protocol`: those libgphoto2 finds on the machine and those at the ports named
// in $QZL_CAMERA_PORTS (separated by blanks, commas or semicolons; "ptpip:" and "usb:" ports), each
// identified by its protocol. Only Canon bodies are listed. One look at the machine serves the calls
// of the next two seconds, so that the three libraries enumerating in turn open each camera once.
QZL_GP_API std::vector<CameraEntry> listCameras(Protocol protocol);

struct Event
{
    enum Kind
    {
        FileAdded,       // a picture appeared on the camera: folder and name
        PropertyChanged, // a setting changed on the camera: code (the PTP property)
        DeviceEvent,     // another PTP event of the camera: code and parameter (codes whose low 16 bits
                         // are below 0x1000 are the camera library's own event codes, which only the
                         // simulated camera raises)
        Lost,            // the connection broke
        Posted,          // an event a library posted to itself through post()
        ReleaseEvent,    // an event of the camera library's own release channel: code and parameter
                         // (only the simulated camera raises it)
    };
    Kind kind = Lost;
    std::string folder;
    std::string name;
    uint32_t code = 0;
    uint32_t parameter = 0;
    std::vector<uint8_t> payload;
};

// A callback a library hands out: once retired, it never runs again; retiring waits for a call in
// progress unless it comes from inside that call.
class QZL_GP_API Callback
{
public:
    Callback() = default;
    Callback(void *function, uintptr_t context);
    Callback(const Callback &) = delete;
    Callback &operator=(const Callback &) = delete;
    ~Callback();
    // Runs fn(function, context) unless retired.
    void invoke(const std::function<void(void *, uintptr_t)> &fn);
    void retire();
    void *function() const { return function_; }

private:
    void *function_ = nullptr;
    uintptr_t context_ = 0;
    std::mutex mutex_;
    bool active_ = true;
    int inflight_ = 0;
    std::thread::id runner_;
};
using CallbackPtr = std::shared_ptr<Callback>;

// One open camera. libgphoto2's core implements it over a real camera; the simulated camera core
// (platform/sdk/sim/SimDevice.h) implements it over the cameras of a test scenario, so that each camera
// library is written once over this interface.
class QZL_GP_API Camera
{
public:
    // Opens a camera libgphoto2 listed, at the entry's port. InUse when another program holds it.
    static Status open(const CameraEntry &entry, std::shared_ptr<Camera> &out);
    virtual ~Camera();
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;

    // Ends the event thread and the session. Idempotent; the destructor calls it.
    virtual void close() = 0;
    const CameraEntry &entry() const { return entry_; }
    virtual bool lost() const { return lost_.load(); }
    // The camera's summary as libgphoto2 gives it.
    const std::string &summary() const { return summary_; }
    // Whether a memory card is in the camera (as the camera said when it was opened).
    bool hasCard() const { return summary_.find("Removable RAM") != std::string::npos; }

    // Configuration widgets, by name ("iso", "aperture", ...).
    virtual bool has(const std::string &widget) = 0;
    // The value of a text, menu or radio widget; of a range or toggle as its number; of a date as
    // seconds since 1970.
    virtual Status read(const std::string &widget, std::string &value) = 0;
    virtual Status readNumber(const std::string &widget, double &value) = 0;
    virtual Status choices(const std::string &widget, std::vector<std::string> &out) = 0;
    virtual Status range(const std::string &widget, float &minimum, float &maximum, float &step) = 0;
    virtual Status write(const std::string &widget, const std::string &value) = 0;
    virtual Status writeNumber(const std::string &widget, double value) = 0;

    // Releases the shutter; the pictures arrive as FileAdded events.
    virtual Status trigger() = 0;
    // Releases the shutter and waits for the picture.
    virtual Status capture(std::string &folder, std::string &name) = 0;
    // One live-view frame (JPEG).
    virtual Status preview(std::vector<uint8_t> &jpeg) = 0;
    virtual Status fileSize(const std::string &folder, const std::string &name, uint64_t &size) = 0;
    // The picture (or its thumbnail), with progress in percent on the calling thread.
    virtual Status download(const std::string &folder, const std::string &name, bool thumbnail,
                            std::vector<uint8_t> &data, const std::function<void(int)> &progress = {}) = 0;
    virtual Status remove(const std::string &folder, const std::string &name) = 0;

    // Where events go (null: dropped). The sink runs on the event thread.
    virtual void setEventSink(std::function<void(const Event &)> sink) = 0;
    // Queues an event for the event thread, e.g. to report a release after the call returned.
    virtual void post(Event event) = 0;
    // Which events the library listens for: the camera's own events and those of its release channel.
    // libgphoto2's cameras report regardless; a simulated camera keeps its scripted events and its
    // keep-alives until someone listens.
    virtual void listen(bool cameraEvents, bool releaseEvents)
    {
        (void)cameraEvents;
        (void)releaseEvents;
    }

    // What the camera offers beyond its widgets. libgphoto2's drivers release, show live view, zoom and
    // take shooting parameters wherever they have the widgets for them; a simulated body may lack some.
    enum Ability : uint32_t
    {
        CanCapture = 0x1,
        CanPreview = 0x2,
        CanZoom = 0x4,
        CanSetParameters = 0x8,
    };
    virtual uint32_t abilities() const { return CanCapture | CanPreview | CanZoom | CanSetParameters; }

protected:
    explicit Camera(const CameraEntry &entry) : entry_(entry) {}

    CameraEntry entry_;
    std::string summary_;
    std::atomic<bool> lost_{false};
};

// The label libgphoto2 shows for a code of one of its Canon tables, and back. Codes not in the table
// are shown and written as "Unknown value %04x", which libgphoto2 takes back as the code.
struct LabelTable;
QZL_GP_API const LabelTable *labelTable(const std::string &name);
QZL_GP_API std::string labelOf(const LabelTable *table, uint32_t code);
// False when the label names no code.
QZL_GP_API bool codeOf(const LabelTable *table, const std::string &label, uint32_t &code);
// libgphoto2's EOS image-format labels for the EOS library's image-quality codes, and back: the newer
// coding, or the older one (`legacy`: no 0x0F0F filler, RAW as format 2). False when there is no label.
QZL_GP_API bool eosQualityLabel(uint32_t code, bool legacy, std::string &label);
QZL_GP_API bool eosQualityCode(const std::string &label, bool legacy, uint32_t &code);

} // namespace qzl::sdk::gphoto
