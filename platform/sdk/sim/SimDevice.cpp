/*
 * Adapts the shared simulated core to the gphoto::Camera interface, so the gphoto-based code can
 * drive scenario cameras as if they were real. listDevices lists the cameras whose SDK= codes
 * match the protocol and gives each a "sim:<generation>:<index>" port; openDevice parses that port
 * back, creates a Device and starts a core session for it. A Device maps widget names to scenario
 * settings through one of three tables, chosen by protocol, and keeps the values in the core's
 * Camera under the core mutex. Pictures and posted events go onto the session's pending queue; the
 * worker hands them back to deliver, which turns them into gphoto::Event and calls the sink
 * outside the lock. A scenario reload bumps the core's generation, and every Device or port from
 * an earlier load then reports the camera as lost or not found.
 */
#include "platform/sdk/sim/SimDevice.h"

#include "platform/sdk/SimCam.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <thread>

namespace qzl::sdk::sim {

namespace {

using gphoto::CameraEntry;
using gphoto::Event;
using gphoto::Failure;
using gphoto::Protocol;
using gphoto::Status;

Core &core()
{
    return Core::instance();
}

// A default-constructed Status means success throughout this file (callers return {} and test !s),
// so only the failure needs to be set.
Status fail(Failure failure)
{
    Status s;
    s.failure = failure;
    return s;
}

// Event channels of a session's worker besides the camera's own two (SimCam.h).
constexpr int kFileChannel = 2;   // a picture appeared: data is its number
// Its data carries nothing: the event waits in the Device's posted_ queue, and each marker taken
// by deliver pops exactly one of them.
constexpr int kPostedChannel = 3; // an event the library posted to itself

// A widget: the scenario setting behind it, libgphoto2's label table of its codes (none: a number or a
// text), and the library's property it serves (for a scenario's Properties= list).
struct Widget
{
    // The widget name the gphoto side asks for; widget() returns the first entry with this name.
    const char *name;
    // Key into Camera::values and the text that read, write and set branch on; several widgets may
    // share one setting (output and viewfinder both use evfout).
    const char *setting;
    // Name handed to gphoto::labelTable for code/label conversion; null makes the widget take
    // plain numbers, or text handled by name.
    const char *table;
    // Code looked up in the scenario's Properties= list; 0 means the widget is never filtered out,
    // and a PtpCanon value of the form 0x9xxx is checked against the operations instead.
    uint32_t property;
};

// The widgets of an EOS body. libgphoto2 has none for the photo effect and the picture style's
// parameters; the simulated body offers them under names of its own.
const Widget kEosWidgets[] = {
    {"serialnumber", "body", nullptr, 0x003},
    {"ownername", "owner", nullptr, 0x004},
    {"datetime", "clock", nullptr, 0x006},
    {"batterylevel", "battery", nullptr, 0x008},
    {"capturetarget", "saveto", nullptr, 0x00B},
    {"imageformat", "quality", nullptr, 0x100},
    {"whitebalance", "wb", "canon_eos_whitebalance", 0x106},
    {"colortemperature", "kelvin", nullptr, 0x107},
    {"whitebalanceadjusta", "wbshiftab", nullptr, 0x108},
    {"whitebalanceadjustb", "wbshiftgm", nullptr, 0x108},
    {"colorspace", "colorspace", "canon_eos_colorspace", 0x10D},
    {"photoeffect", "photoeffect", nullptr, 0x10F},
    {"pscontrast", "pscontrast", nullptr, 0x115},
    {"pssharpness", "pssharpness", nullptr, 0x115},
    {"pssaturation", "pssaturation", nullptr, 0x115},
    {"pscolortone", "pscolortone", nullptr, 0x115},
    {"psfilter", "psfilter", nullptr, 0x115},
    {"pstoning", "pstoning", nullptr, 0x115},
    {"autoexposuremode", "mode", "canon_eos_autoexposuremode", 0x400},
    {"drivemode", "drive", "canon_eos_drive_mode", 0x401},
    {"iso", "iso", "canon_isospeed", 0x402},
    {"meteringmode", "metering", "canon_meteringmode", 0x403},
    {"focusmode", "afmode", "eos_focusmodes", 0x404},
    {"aperture", "av", "canon_aperture", 0x405},
    {"shutterspeed", "tv", "canon_shutterspeed", 0x406},
    {"exposurecompensation", "expcomp", "canon_expcompensation2", 0x407},
    {"viewfinder", "evfout", nullptr, 0x500},
    {"output", "evfout", "canon_eos_cameraoutput", 0x500},
    {"evfmode", "evfmode", nullptr, 0x501},
};

// The widgets of an older PowerShot body, as libgphoto2's canon driver names them. The driver has none
// for white balance, focus distance, flash compensation, the release settings without a widget, the
// battery's level in the library's steps, the clock as the library sends it, the first zoom maximum, the
// focus lock and live view's automatic functions: the simulated body offers them under names of its own.
const Widget kCdWidgets[] = {
    {"ownername", "owner", nullptr, 0},
    {"power", "power", nullptr, 0},
    {"powerlevel", "powerlevel", nullptr, 0},
    {"datetime", "clock", nullptr, 0},
    {"shootingmode", "mode", "cd_shootingmode", 0},
    {"aperture", "av", "cd_aperture", 0},
    {"shutterspeed", "tv", "cd_shutterspeed", 0},
    {"exposurecompensation", "expcomp", "cd_exposurecompensation", 0},
    {"flashmode", "flash", "cd_flashmode", 0},
    {"iso", "iso", "cd_iso", 0},
    {"beep", "beep", "cd_beep", 0},
    {"imageformat", "imageformat", "cd_imageformat", 0},
    {"whitebalance", "wb", nullptr, 0},
    {"afdistance", "afdist", nullptr, 0},
    {"flashcompensation", "flashcomp", nullptr, 0},
    {"meteringmode", "metering", nullptr, 0},
    {"contrast", "contrast", nullptr, 0},
    {"colorgain", "colorgain", nullptr, 0},
    {"sharpness", "sharpness", nullptr, 0},
    {"photoeffect", "photoeffect", nullptr, 0},
    {"colortemperature", "kelvin", nullptr, 0},
    {"zoom", "zoom", nullptr, 0},
    {"zoomfirstmax", "zoomfirstmax", nullptr, 0},
    {"focuslock", "focuslock", nullptr, 0},
    {"autofunctions", "autofunctions", nullptr, 0},
};

// The widgets of a newer PowerShot body, as libgphoto2's PTP driver names the vendor properties (the
// property code after each); a property it does not name is the widget it makes of every such
// property, named after the code and holding the codes in decimal. The battery's kind and level in the
// library's steps and the digital zoom's start are offered that way too, beside libgphoto2's own. The
// operations the body lists decide the release-control switch (0x9008) and the focus lock (0x9014);
// live view (0x900B) shows in the summary, as libgphoto2 says it.
const Widget kPrWidgets[] = {
    {"d002", "batterykind", nullptr, 0xD002},
    {"batterylevel", "batterylevel", nullptr, 0xD003},
    {"d003", "batterystatus", nullptr, 0xD003},
    {"imagequality", "quality", "canon_quality", 0xD006},
    {"imageformat", "format", "canon_fullview_fileformat", 0xD007},
    {"imagesize", "size", "canon_size", 0xD008},
    {"selftimer", "selftimer", "canon_selftimer", 0xD009},
    {"flashmode", "flash", "canon_flash", 0xD00A},
    {"beep", "beep", "canon_beepmode", 0xD00B},
    {"shootingmode", "mode", "canon_shootmode", 0xD00C},
    {"d00e", "drive", nullptr, 0xD00E},
    {"meteringmode", "metering", "canon_meteringmode", 0xD010},
    {"afdistance", "afdist", "canon_afdistance", 0xD011},
    {"focusingpoint", "focuspoint", "canon_focuspoints", 0xD012},
    {"whitebalance", "wb", "canon_whitebalance", 0xD013},
    {"d017", "contrast", nullptr, 0xD017},
    {"d018", "colorgain", nullptr, 0xD018},
    {"d019", "sharpness", nullptr, 0xD019},
    {"iso", "iso", "canon_isospeed", 0xD01C},
    {"aperture", "av", "canon_aperture", 0xD01D},
    {"shutterspeed", "tv", "canon_shutterspeed", 0xD01E},
    {"exposurecompensation", "expcomp", "canon_expcompensation", 0xD01F},
    {"flashcompensation", "flashcomp", "canon_expcompensation", 0xD020},
    {"capturetarget", "saveto", nullptr, 0xD029},
    {"d029", "transfermode", nullptr, 0xD029},
    {"zoom", "zoom", nullptr, 0xD02A},
    {"ownername", "owner", nullptr, 0xD033},
    {"datetime", "clock", nullptr, 0xD034},
    {"output", "output", "canon_cameraoutput", 0xD036},
    {"d03d", "digitalzoom", nullptr, 0xD03D},
    {"photoeffect", "photoeffect", "canon_photoeffect", 0xD040},
    {"assistlight", "assistlight", "canon_assistlight", 0xD041},
    {"serialnumber", "body", nullptr, 0xD049},
    {"capture", "capture", nullptr, 0x9008},
    {"focuslock", "focuslock", nullptr, 0x9014},
    {"autofunctions", "autofunctions", nullptr, 0},
};
// The operations a newer PowerShot lists unless its scenario says: release control, live view, focus
// lock.
const int kPrOperations[] = {0x9008, 0x900B, 0x9014};
// Used only by the constructor, to add the capture-choices line to the summary.
constexpr int kPrViewFinderOperation = 0x900B;

// Release-control faculty bits of a scenario's older PowerShot.
constexpr uint32_t kFacultyRelease = 0x40000000;
// These four bits and the release bit become the CanonOld abilities(); the focus-lock bit only
// decides whether widget() offers focuslock.
constexpr uint32_t kFacultyZoom = 0x1;
constexpr uint32_t kFacultyParameters = 0x2;
constexpr uint32_t kFacultyViewfinder = 0x4;
constexpr uint32_t kFacultyFocusLock = 0x10;

// Defaults of settings a scenario may leave out.
int defaultOf(const std::string &setting)
{
    // Only the picture-style settings have non-zero defaults; any other setting missing from
    // Camera::values reads as 0.
    static const std::map<std::string, int> defaults = {{"pscontrast", 0}, {"pssharpness", 3},
                                                       {"pssaturation", 0}, {"pscolortone", 0},
                                                       {"psfilter", -1}, {"pstoning", -1}};
    const auto it = defaults.find(setting);
    return it == defaults.end() ? 0 : it->second;
}

// For example generation 3 and index 1 give "sim:3:1"; datasetCut and openDevice read it back with
// "sim:%llu:%d".
std::string port(uint64_t generation, int index)
{
    return "sim:" + std::to_string(generation) + ":" + std::to_string(index);
}

// Returns the SDK= codes of the scenario, so a camera listed as "CD,PR" shows up for both CanonOld
// and PtpCanon; a value outside the enum gets the empty code.
const char *sdkOf(Protocol protocol)
{
    switch (protocol) {
    case Protocol::PtpEos: return "EDS";
    case Protocol::PtpCanon: return "PR";
    case Protocol::CanonOld: return "CD";
    }
    return "";
}

// One Device per open camera; enable_shared_from_this lets the worker's delivery callback hold
// only a weak pointer, so a destroyed Device simply stops receiving events.
class Device final : public gphoto::Camera, public std::enable_shared_from_this<Device>
{
public:
    // The summary is built once, from the model and, for PtpCanon, from whether the live-view
    // operation is listed.
    Device(const CameraEntry &entry, sim::Camera *camera, uint64_t generation)
        : gphoto::Camera(entry), camera_(camera), generation_(generation)
    {
        summary_ = "Manufacturer: Canon Inc.\nModel: " + camera->config.model + "\n";
        if (entry.protocol == Protocol::PtpCanon && lists(kPrViewFinderOperation))
            summary_ += "Capture choices: Canon Capture\n";
    }
    // Closing on destruction ends the core session, so the camera can be opened again.
    ~Device() override { Device::close(); }

    // Refuses a camera from an earlier scenario load or one that already has a session; openDevice
    // makes the same check but cannot hold the lock across it.
    bool start()
    {
        {
            std::lock_guard lock(core().mutex);
            if (!current() || camera_->session)
                return false;
        }
        // Called with the core mutex released; the lock is taken again below to fill in the new
        // session.
        session_ = core().open(camera_);
        std::lock_guard lock(core().mutex);
        // The worker delivers every event: nobody listens on the camera itself, the library does. An
        // EOS library always listens; the PowerShot libraries say when (listen()).
        if (entry_.protocol == Protocol::PtpEos) {
            session_->events = core().makeRegistration(nullptr, 0);
            session_->releases = core().makeRegistration(nullptr, 0);
        }
        // The callback keeps only a weak reference, so an event reaching a Device that is being
        // destroyed is dropped instead of touching freed memory.
        session_->deliverEvent = [weak = weak_from_this()](const RegistrationPtr &, const PendingEvent &e) {
            if (const auto self = weak.lock())
                self->deliver(e);
        };
        // Wakes the worker, which may be waiting on the core's condition variable, so it sees the
        // new registrations.
        core().changed.notify_all();
        return true;
    }

    // Detaches the Device from the session under the lock, then asks the core to close it;
    // core().close is called only after the lock is released, because deliver on the worker takes
    // the same mutex.
    void close() override
    {
        Session *s;
        {
            std::lock_guard lock(core().mutex);
            s = session_;
            session_ = nullptr;
            sink_ = nullptr;
            if (s)
                s->deliverEvent = nullptr;
        }
        if (s)
            core().close(s);
    }

    // A camera from an earlier scenario load counts as lost, the same as an unplugged one.
    bool lost() const override
    {
        std::lock_guard lock(core().mutex);
        return !current() || camera_->unplugged;
    }

    bool has(const std::string &name) override
    {
        std::lock_guard lock(core().mutex);
        return current() && widget(name);
    }

    // Works out the text for the widget from its setting; code holds the stored value, or the
    // default when none is stored, for the branches that need no special source.
    Status read(const std::string &name, std::string &value) override
    {
        std::lock_guard lock(core().mutex);
        const Widget *w;
        if (const Status s = enter(name, w); !s)
            return s;
        const std::string setting = w->setting;
        const int code = get(setting);
        // Settings with their own source (body id, owner, clock, battery, zoom, focus lock) come
        // first; only the last branches format code.
        if (setting == "body")
            value = std::to_string(camera_->config.bodyId);
        else if (setting == "owner")
            value = camera_->owner;
        else if (setting == "clock")
            value = std::to_string(cd() ? std::time_t(camera_->clock) : wallClockToLocal(camera_->clock));
        else if (setting == "power") {
            // As the canon driver words it: the source, and whether the level is good.
            value = std::string(camera_->config.batterySource == 1 ? "AC adapter" : "on battery") +
                    (camera_->config.batteryLevel >= 6 ? " (power OK)" : " (power bad)");
        } else if (setting == "powerlevel" || setting == "batterystatus")
            value = std::to_string(camera_->config.batteryLevel);
        else if (setting == "batterykind")
            value = std::to_string(camera_->config.batterySource);
        else if (setting == "batterylevel") {
            // libgphoto2's percentage for the library's steps (1 full, 2 half, 3 low).
            const uint32_t level = camera_->config.batteryLevel;
            // For example level 2 reads "50%"; 0 or 4 and above read "Unknown".
            value = level == 1 ? "100%" : level == 2 ? "50%" : level == 3 ? "25%" : "Unknown";
        }
        else if (setting == "imageformat")
            value = gphoto::labelOf(gphoto::labelTable(w->table), uint32_t((get("quality") << 8) | (get("size") & 0xFF)));
        else if (setting == "zoom")
            value = std::to_string(camera_->zoom);
        else if (setting == "zoomfirstmax")
            value = std::to_string(camera_->config.zoomMax1);
        else if (setting == "focuslock")
            value = camera_->focusLocked ? "1" : "0";
        else if (setting == "battery") {
            // The thresholds fit the scenario's battery levels: 255 reads "AC", 80 "100%", 50
            // "50%", 30 "Low".
            const uint32_t level = camera_->config.batteryLevel;
            value = level > 100 ? "AC" : level >= 75 ? "100%" : level >= 40 ? "50%" : "Low";
        } else if (setting == "saveto")
            value = code == 2 ? "Internal RAM" : "Memory card";
        else if (setting == "quality") {
            // legacy() picks the older image-quality coding for subtype 0; a code with no label
            // there falls back to labelOf with no table.
            if (!gphoto::eosQualityLabel(uint32_t(code), legacy(), value))
                value = gphoto::labelOf(nullptr, uint32_t(code));
        } else if (std::strcmp(w->name, "viewfinder") == 0)
            value = (code & 2) ? "1" : "0";
        else if (w->table)
            value = gphoto::labelOf(gphoto::labelTable(w->table), uint32_t(code));
        else
            value = std::to_string(code);
        return {};
    }

    // Parses whatever read() produces: "25%" gives 25, and text that is not a number, such as
    // "Memory card", gives 0.
    Status readNumber(const std::string &name, double &value) override
    {
        std::string text;
        if (const Status s = read(name, text); !s)
            return s;
        value = std::strtod(text.c_str(), nullptr);
        return {};
    }

    // saveto always offers its two labels. CanonOld and PtpCanon use cdChoices; a PtpEos widget
    // offers choices only when it has a label table or is quality, and the scenario gives an
    // Accept list for its setting.
    Status choices(const std::string &name, std::vector<std::string> &out) override
    {
        out.clear();
        std::lock_guard lock(core().mutex);
        const Widget *w;
        if (const Status s = enter(name, w); !s)
            return s;
        const std::string setting = w->setting;
        if (setting == "saveto") {
            out = {"Internal RAM", "Memory card"};
            return {};
        }
        if (cd() || pr())
            return cdChoices(*w, out);
        const auto it = camera_->config.accepted.find(setting);
        if (it == camera_->config.accepted.end() || !(w->table || setting == "quality"))
            return {};
        // Several codes may map to one label, so each label is added once, in the order of the
        // first code giving it; quality codes without a label are left out.
        for (const int code : it->second) {
            std::string label;
            if (setting == "quality") {
                if (!gphoto::eosQualityLabel(uint32_t(code), legacy(), label))
                    continue;
            } else {
                label = gphoto::labelOf(gphoto::labelTable(w->table), uint32_t(code));
            }
            if (std::find(out.begin(), out.end(), label) == out.end())
                out.push_back(label);
        }
        return {};
    }

    // Only the zoom has a range: 0 to ZoomMax2 in steps of 1, the same bounds set() enforces.
    Status range(const std::string &name, float &minimum, float &maximum, float &step) override
    {
        std::lock_guard lock(core().mutex);
        const Widget *w;
        if (const Status s = enter(name, w); !s)
            return s;
        if (std::strcmp(w->setting, "zoom") != 0)
            return fail(Failure::NotSupported);
        minimum = 0;
        maximum = float(camera_->config.zoomMax2);
        step = 1;
        return {};
    }

    // Turns the text into a code by the widget's kind and stores it; the settings listed first are
    // read-only and any write to them is refused.
    Status write(const std::string &name, const std::string &value) override
    {
        std::lock_guard lock(core().mutex);
        const Widget *w;
        if (const Status s = enter(name, w); !s)
            return s;
        const std::string setting = w->setting;
        if (setting == "body" || setting == "battery" || setting == "power" || setting == "powerlevel" ||
            setting == "zoomfirstmax" || setting == "batterykind" || setting == "batterystatus" ||
            setting == "batterylevel" || setting == "digitalzoom")
            return fail(Failure::NotSupported);
        // The label's code is split as in read(): high byte quality, low byte size, and both parts
        // must be accepted before either is stored.
        if (setting == "imageformat") {
            uint32_t code = 0;
            if (!gphoto::codeOf(gphoto::labelTable(w->table), value, code))
                return fail(Failure::BadValue);
            const int quality = int(code >> 8), size = int(code & 0xFF);
            if (!camera_->accepts("quality", quality) || !camera_->accepts("size", size))
                return fail(Failure::BadValue);
            camera_->values["quality"] = quality;
            camera_->values["size"] = size;
            return {};
        }
        if (setting == "owner") {
            camera_->owner = value;
            return {};
        }
        if (setting == "saveto") {
            // Any text other than "Internal RAM" selects the card (code 1).
            camera_->values["saveto"] = value == "Internal RAM" ? 2 : 1;
            return {};
        }
        uint32_t code = 0;
        if (setting == "quality") {
            if (!gphoto::eosQualityCode(value, legacy(), code))
                return fail(Failure::BadValue);
            // A quality listed in Ignore.Quality reports success but leaves the stored quality as
            // it was.
            const auto &ignored = camera_->config.ignoredQualities;
            if (std::find(ignored.begin(), ignored.end(), int(code)) != ignored.end())
                return {}; // taken, but the camera keeps its quality
        } else if (w->table) {
            if (!gphoto::codeOf(gphoto::labelTable(w->table), value, code))
                return fail(Failure::BadValue);
        } else {
            // Widgets without a table take the text as a number; text that does not parse becomes
            // 0.
            return set(*w, std::strtod(value.c_str(), nullptr));
        }
        return put(setting, int(code));
    }

    // For a widget with a label table the number is stored as the code itself, except imageformat,
    // which goes through set() like the widgets without a table.
    Status writeNumber(const std::string &name, double value) override
    {
        std::lock_guard lock(core().mutex);
        const Widget *w;
        if (const Status s = enter(name, w); !s)
            return s;
        if (w->table && std::strcmp(w->setting, "imageformat") != 0)
            return put(w->setting, int(value));
        return set(*w, value);
    }

    // PtpEos sessions always listen (start() registers both channels), so the call is ignored for
    // them; a registration is created or dropped only when the requested state differs, so
    // repeated calls keep the existing one.
    void listen(bool cameraEvents, bool releaseEvents) override
    {
        std::lock_guard lock(core().mutex);
        if (!session_ || entry_.protocol == Protocol::PtpEos)
            return;
        if (cameraEvents != bool(session_->events))
            session_->events = cameraEvents ? core().makeRegistration(nullptr, 0) : nullptr;
        if (releaseEvents != bool(session_->releases))
            session_->releases = releaseEvents ? core().makeRegistration(nullptr, 0) : nullptr;
        core().changed.notify_all();
    }

    // Only CanonOld derives its abilities from the scenario's faculty bits: the default 0x4000001F
    // gives capture, preview, zoom and setting parameters.
    uint32_t abilities() const override
    {
        if (!cd())
            return Camera::abilities();
        const uint32_t f = camera_->config.faculty;
        uint32_t can = 0;
        if (f & kFacultyRelease)
            can |= CanCapture;
        if (f & kFacultyViewfinder)
            can |= CanPreview;
        if (f & kFacultyZoom)
            can |= CanZoom;
        if (f & kFacultyParameters)
            can |= CanSetParameters;
        return can;
    }

    // Unlike capture(), needs an open session: the new picture is only announced later, as
    // FileAdded from the worker.
    Status trigger() override
    {
        std::lock_guard lock(core().mutex);
        if (!current() || camera_->unplugged || !session_)
            return fail(Failure::Lost);
        release();
        return {};
    }

    // Records the picture at once and returns its name without queuing any event.
    Status capture(std::string &folder, std::string &name) override
    {
        std::lock_guard lock(core().mutex);
        if (!current() || camera_->unplugged)
            return fail(Failure::Lost);
        const ReleasedItem item = newItem();
        folder = "/";
        name = fileName(item.number);
        return {};
    }

    // Paces frames at FrameInterval. With a 50 ms interval and a call 20 ms after the last frame,
    // PtpEos returns Busy while the others sleep the remaining 30 ms outside the lock.
    Status preview(std::vector<uint8_t> &jpeg) override
    {
        CameraConfig config;
        int number, zoom;
        Clock::time_point due;
        {
            std::lock_guard lock(core().mutex);
            if (!current() || camera_->unplugged)
                return fail(Failure::Lost);
            if (!(abilities() & CanPreview))
                return fail(Failure::NotSupported);
            // One frame per interval. Asked again sooner, an EOS body has nothing new; a PowerShot body
            // answers when its next frame is there, as libgphoto2's preview of it does.
            const auto interval = std::chrono::milliseconds(camera_->config.frameIntervalMs);
            if (frameServed_ && Clock::now() - lastFrame_ < interval) {
                if (entry_.protocol == Protocol::PtpEos)
                    return fail(Failure::Busy);
                due = lastFrame_ + interval;
            }
        }
        // A default time_point means no wait was set; the camera is checked again after the sleep
        // because it may have been unplugged or reloaded meanwhile.
        if (due != Clock::time_point())
            std::this_thread::sleep_until(due);
        {
            std::lock_guard lock(core().mutex);
            if (!current() || camera_->unplugged)
                return fail(Failure::Lost);
            const auto now = Clock::now();
            frameServed_ = true;
            lastFrame_ = now;
            config = camera_->config;
            zoom = int(camera_->zoom);
            // Frame numbers count from 1 per Device, and the frame is drawn from a copy of the
            // configuration after the lock is released.
            number = ++frameNumber_;
        }
        jpeg = Core::frame(config, number, zoom);
        return {};
    }

    // Draws the full picture (or takes it from the cache) just to know its size; the picture is
    // then cached for a later download.
    Status fileSize(const std::string &folder, const std::string &name, uint64_t &size) override
    {
        Picture data;
        if (const Status s = picture(folder, name, false, data); !s)
            return s;
        size = data->size();
        return {};
    }

    Status download(const std::string &folder, const std::string &name, bool thumbnail, std::vector<uint8_t> &data,
                    const std::function<void(int)> &progress) override
    {
        Picture picture;
        if (const Status s = this->picture(folder, name, thumbnail, picture); !s)
            return s;
        data = *picture;
        if (progress) {
            // One step per 256 KiB, kept between 4 and 100: a 100 KB picture reports 0, 25, 50, 75
            // and 100.
            const int steps = std::clamp(int(data.size() / (256 * 1024)), 4, 100);
            for (int i = 0; i <= steps; ++i)
                progress(i * 100 / steps);
        }
        return {};
    }

    // Only the root folder holds pictures; removing one also drops its cached picture.
    Status remove(const std::string &folder, const std::string &name) override
    {
        std::lock_guard lock(core().mutex);
        if (!current() || camera_->unplugged)
            return fail(Failure::Lost);
        auto &r = camera_->released;
        const auto it = std::find_if(r.begin(), r.end(), [&](const ReleasedItem &i) {
            return folder == "/" && fileName(i.number) == name;
        });
        if (it == r.end())
            return fail(Failure::NotFound);
        pictures_.erase(it->handle);
        r.erase(it);
        return {};
    }

    void setEventSink(std::function<void(const Event &)> sink) override
    {
        std::lock_guard lock(core().mutex);
        sink_ = std::move(sink);
    }

    // The event waits in posted_ and a marker on the worker queue makes deliver send it from the
    // worker thread, in order with the camera's own events; without a session no marker is queued
    // and the event stays in posted_.
    void post(Event event) override
    {
        std::lock_guard lock(core().mutex);
        posted_.push_back(std::move(event));
        if (session_)
            session_->pending.push_back(PendingEvent{kPostedChannel, 0, 0, {}});
        core().changed.notify_all();
    }

private:
    // Core lock held from here on, unless said otherwise.
    bool current() const { return core().generation == generation_; }
    // Subtype 0 selects the older image-quality coding for quality labels and codes.
    bool legacy() const { return camera_->config.subtype == 0; }
    bool cd() const { return entry_.protocol == Protocol::CanonOld; }
    bool pr() const { return entry_.protocol == Protocol::PtpCanon; }
    // Whether a newer PowerShot lists the operation.
    bool lists(int operation) const
    {
        // operationsSet tells an explicit list, possibly empty, apart from no Operations= key,
        // which means the full default set.
        const auto &config = camera_->config;
        if (config.operationsSet)
            return std::find(config.operations.begin(), config.operations.end(), operation) != config.operations.end();
        return std::find(std::begin(kPrOperations), std::end(kPrOperations), operation) != std::end(kPrOperations);
    }

    // An older PowerShot's choices: labels of its driver's tables, or numbers; none for an enumeration
    // the scenario makes fail.
    Status cdChoices(const Widget &w, std::vector<std::string> &out) const
    {
        // A setting named in FailEnums makes its choices fail with NotSupported; a setting with no
        // Accept list succeeds with no choices.
        const std::string setting = w.setting;
        const auto &failing = camera_->config.failingEnums;
        auto fails = [&](const std::string &name) {
            return std::find(failing.begin(), failing.end(), name) != failing.end();
        };
        const auto &accepted = camera_->config.accepted;
        // imageformat offers every accepted quality combined with every accepted size,
        // quality-major: 2 qualities and 3 sizes give 6 labels; unlike the PtpEos path, duplicates
        // are kept.
        if (setting == "imageformat") {
            if (fails("quality") || fails("size"))
                return fail(Failure::NotSupported);
            const auto q = accepted.find("quality"), z = accepted.find("size");
            if (q == accepted.end() || z == accepted.end())
                return {};
            for (const int quality : q->second)
                for (const int size : z->second)
                    out.push_back(gphoto::labelOf(gphoto::labelTable(w.table), uint32_t((quality << 8) | (size & 0xFF))));
            return {};
        }
        if (fails(setting))
            return fail(Failure::NotSupported);
        const auto it = accepted.find(setting);
        if (it == accepted.end())
            return {};
        for (const int code : it->second)
            out.push_back(w.table ? gphoto::labelOf(gphoto::labelTable(w.table), uint32_t(code)) : std::to_string(code));
        return {};
    }
    // Number 7 gives "IMG_0007.JPG"; numbers beyond 9999 simply get more digits.
    static std::string fileName(int number)
    {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", number);
        return name;
    }

    // Looks up the name in the protocol's table and applies the scenario's filters. CanonOld
    // offers focuslock only with the faculty bit; PtpCanon filters operation widgets by lists()
    // and property widgets by Properties= when given; every PtpEos widget has a property, so all
    // of them are filtered when the list is given.
    const Widget *widget(const std::string &name) const
    {
        if (cd()) {
            for (const Widget &w : kCdWidgets)
                if (name == w.name)
                    return std::strcmp(w.setting, "focuslock") != 0 || (camera_->config.faculty & kFacultyFocusLock)
                               ? &w
                               : nullptr;
            return nullptr;
        }
        if (pr()) {
            for (const Widget &w : kPrWidgets) {
                if (name != w.name)
                    continue;
                if ((w.property & 0xF000) == 0x9000) // an operation
                    return lists(int(w.property)) ? &w : nullptr;
                const auto &listed = camera_->config.properties;
                if (w.property && camera_->config.propertiesSet &&
                    std::find(listed.begin(), listed.end(), int(w.property)) == listed.end())
                    return nullptr;
                return &w;
            }
            return nullptr;
        }
        for (const Widget &w : kEosWidgets)
            if (name == w.name) {
                const auto &listed = camera_->config.properties;
                if (camera_->config.propertiesSet &&
                    std::find(listed.begin(), listed.end(), int(w.property)) == listed.end())
                    return nullptr;
                return &w;
            }
        return nullptr;
    }

    // The common gate of every widget call: a lost or stale camera wins over an unknown widget,
    // and w is set only on success.
    Status enter(const std::string &name, const Widget *&w) const
    {
        if (!current() || camera_->unplugged)
            return fail(Failure::Lost);
        w = widget(name);
        return w ? Status{} : fail(Failure::NotSupported);
    }

    int get(const std::string &setting) const
    {
        const auto it = camera_->values.find(setting);
        return it == camera_->values.end() ? defaultOf(setting) : it->second;
    }

    // A code is checked only when the scenario gives an Accept list for the setting; otherwise any
    // code is stored.
    Status put(const std::string &setting, int code)
    {
        if (camera_->config.accepted.count(setting) && !camera_->accepts(setting, code))
            return fail(Failure::BadValue);
        camera_->values[setting] = code;
        return {};
    }

    // A number written to a widget without labels.
    Status set(const Widget &w, double value)
    {
        const std::string setting = w.setting;
        // CanonOld stores the number as sent; the other protocols send local time, which is turned
        // back into the camera's wall clock.
        if (setting == "clock") {
            // The older PowerShot library sends the clock as it is to be set.
            camera_->clock = cd() ? uint32_t(value) : uint32_t(localToWallClock(std::time_t(value)));
            return {};
        }
        if (setting == "zoom") {
            // Both bounds are inclusive, and fractions are dropped when storing: 3.7 sets zoom 3.
            if (value < 0 || value > camera_->config.zoomMax2)
                return fail(Failure::BadValue);
            camera_->zoom = uint32_t(value);
            return {};
        }
        if (setting == "focuslock") {
            camera_->focusLocked = value != 0;
            return {};
        }
        if (cd() && setting == "kelvin") {
            // Any colour temperature is taken.
            camera_->values[setting] = int(value);
            return {};
        }
        if (std::strcmp(w.name, "viewfinder") == 0) {
            // libgphoto2's live-view switch: the frames go to the computer.
            camera_->values["evfout"] = value != 0 ? 2 : 0;
            return {};
        }
        return put(setting, int(value));
    }

    // libgphoto2 hands a camera's wall clock over as a local time.
    static std::time_t wallClockToLocal(uint32_t clock)
    {
        // Reads the camera's clock fields as if they were UTC and rebuilds the same fields as
        // local time, letting mktime decide daylight saving; a clock reading 12:00 becomes the
        // time_t that reads 12:00 locally.
        const std::time_t t = std::time_t(clock);
        std::tm tm{};
        gmtime_r(&t, &tm);
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }
    // The inverse of wallClockToLocal: the local fields of the given time are read back as UTC.
    static std::time_t localToWallClock(std::time_t local)
    {
        std::tm tm{};
        localtime_r(&local, &tm);
        return timegm(&tm);
    }

    ReleasedItem newItem()
    {
        // Handles count per Device from 0x101, while picture numbers count per camera and so keep
        // rising across sessions; the zoom at release time is kept for drawing the picture later.
        const ReleasedItem item{++nextHandle_, false, ++camera_->pictureNumber, int(camera_->zoom)};
        camera_->released.push_back(item);
        return item;
    }

    // A picture taken: it is announced from the worker.
    void release()
    {
        const ReleasedItem item = newItem();
        if (session_)
            session_->pending.push_back(PendingEvent{kFileChannel, 0, uint32_t(item.number), {}});
        core().changed.notify_all();
    }

    // Takes the core lock itself: the picture is drawn without it.
    using Picture = std::shared_ptr<const std::vector<uint8_t>>;
    // Finds the picture by name under the lock and answers a full-size request from the cache.
    // Otherwise it draws the picture after releasing the lock and caches it only when full size.
    // Thumbnails are always 160×120 and drawn anew each time.
    Status picture(const std::string &folder, const std::string &name, bool thumbnail, Picture &data)
    {
        int width, height, number, zoom;
        double focal;
        std::string model;
        uint32_t handle;
        {
            std::lock_guard lock(core().mutex);
            if (!current() || camera_->unplugged)
                return fail(Failure::Lost);
            const auto &r = camera_->released;
            const auto it = std::find_if(r.begin(), r.end(), [&](const ReleasedItem &i) {
                return folder == "/" && fileName(i.number) == name;
            });
            if (it == r.end())
                return fail(Failure::NotFound);
            handle = it->handle;
            if (!thumbnail) {
                const auto cached = pictures_.find(handle);
                if (cached != pictures_.end()) {
                    data = cached->second;
                    return {};
                }
            }
            width = thumbnail ? 160 : camera_->config.pictureWidth;
            height = thumbnail ? 120 : camera_->config.pictureHeight;
            number = it->number;
            zoom = it->zoom;
            // focalLength() reads the camera's current zoom, so the zoom is briefly swapped for
            // the one the picture was taken at; the lock is held throughout, so no other caller
            // sees the swap.
            const uint32_t saved = camera_->zoom;
            camera_->zoom = uint32_t(zoom);
            focal = camera_->focalLength();
            camera_->zoom = saved;
            model = camera_->config.model;
        }
        data = std::make_shared<const std::vector<uint8_t>>(Core::jpeg(width, height, number, zoom, focal, model));
        if (!thumbnail) {
            std::lock_guard lock(core().mutex);
            pictures_[handle] = data;
        }
        return {};
    }

    // On the worker, without the core lock.
    void deliver(const PendingEvent &pending)
    {
        // Translates the worker's record into a gphoto::Event under the lock, then calls the sink
        // after releasing it, so the sink may call back into this Device. The order of the
        // branches matters: on PtpCanon and CanonOld every release-channel record becomes a
        // ReleaseEvent before the code-specific checks below.
        Event e;
        std::function<void(const Event &)> sink;
        {
            std::lock_guard lock(core().mutex);
            sink = sink_;
            if (pending.channel == SimCamReleaseEvent && entry_.protocol != Protocol::PtpEos) {
                // The PowerShot libraries' release channel, the camera's own button included.
                e.kind = Event::ReleaseEvent;
                e.code = pending.code;
                e.parameter = pending.data;
            } else if (pending.channel == SimCamReleaseEvent && pending.code == 30) {
                // The camera's own shutter button.
                if (current() && !camera_->unplugged)
                    release();
                // No event here: release() queues a file-channel record, and the worker delivers
                // that later as FileAdded.
                return;
            } else if (pending.channel == kPostedChannel) {
                // A marker with nothing left in posted_ is dropped without calling the sink.
                if (posted_.empty())
                    return;
                e = std::move(posted_.front());
                posted_.pop_front();
            } else if (pending.channel == kFileChannel) {
                e.kind = Event::FileAdded;
                e.folder = "/";
                e.name = fileName(int(pending.data));
            } else if (pending.channel == SimCamCameraEvent && pending.code == 13) {
                e.kind = Event::Lost; // the cable is pulled
            } else if (pending.channel == SimCamReleaseEvent && pending.code == 27) {
                // A setting changed on the camera: an EOS body reports the property (its aperture).
                e.kind = Event::PropertyChanged;
                e.code = 0xD101;
            } else {
                // Any other record passes through unchanged as a device event with its code and
                // data.
                e.kind = Event::DeviceEvent;
                e.code = pending.code;
                e.parameter = pending.data;
            }
        }
        if (sink)
            sink(e);
    }

    // Points into the core's list of cameras; generation_ is the core generation at open and is
    // what current() compares against.
    sim::Camera *camera_;
    const uint64_t generation_;
    Session *session_ = nullptr;
    std::function<void(const Event &)> sink_;
    std::deque<Event> posted_;
    // Full-size pictures by handle, shared with callers so a download can copy one after the lock
    // is released.
    std::map<uint32_t, std::shared_ptr<const std::vector<uint8_t>>> pictures_;
    // Pre-incremented in newItem, so the first handle is 0x101.
    uint32_t nextHandle_ = 0x100;
    bool frameServed_ = false;
    Clock::time_point lastFrame_;
    int frameNumber_ = 0;
};

} // namespace

bool isSimulatedPort(const std::string &port)
{
    // True only when the port starts with "sim:"; the rest is not checked here.
    return port.rfind("sim:", 0) == 0;
}

// Returns the scenario's cut for "DeviceInfo" or "PropDesc"; an unparsable port, a port from an
// earlier load, an unknown index or any other dataset gives 0 (whole).
uint32_t datasetCut(const CameraEntry &entry, const std::string &dataset)
{
    unsigned long long generation = 0;
    int index = -1;
    if (std::sscanf(entry.port.c_str(), "sim:%llu:%d", &generation, &index) != 2 || generation != core().generation)
        return 0;
    sim::Camera *c = core().camera(index);
    if (!c)
        return 0;
    std::lock_guard lock(core().mutex);
    return dataset == "DeviceInfo" ? c->config.truncateDeviceInfo
           : dataset == "PropDesc" ? c->config.truncatePropDesc
                                   : 0;
}

std::vector<CameraEntry> listDevices(Protocol protocol)
{
    std::vector<CameraEntry> out;
    // Read once, so every port of this listing carries the same generation even if a reload
    // happens meanwhile.
    const uint64_t generation = core().generation;
    for (sim::Camera *c : core().cameras(sdkOf(protocol))) {
        std::lock_guard lock(core().mutex);
        // An unplugged camera is left out of the listing, while a camera with an open session is
        // still listed.
        if (c->unplugged)
            continue;
        CameraEntry e;
        e.protocol = protocol;
        e.model = c->config.model;
        e.driverModel = c->config.model;
        e.port = port(generation, c->index);
        e.subtype = c->config.subtype;
        out.push_back(e);
    }
    return out;
}

// Refuses a port that does not parse or comes from an earlier load, an unknown or unplugged
// camera, and a camera already open; start() repeats the open check under the lock, since another
// open may win between the two checks.
gphoto::Status openDevice(const CameraEntry &entry, std::shared_ptr<gphoto::Camera> &out)
{
    unsigned long long generation = 0;
    int index = -1;
    if (std::sscanf(entry.port.c_str(), "sim:%llu:%d", &generation, &index) != 2 || generation != core().generation)
        return fail(Failure::NotFound);
    sim::Camera *c = core().camera(index);
    if (!c)
        return fail(Failure::NotFound);
    {
        std::lock_guard lock(core().mutex);
        if (c->unplugged)
            return fail(Failure::NotFound);
        if (c->session)
            return fail(Failure::Busy);
    }
    auto device = std::make_shared<Device>(entry, c, generation);
    if (!device->start())
        return fail(Failure::Busy);
    out = device;
    return {};
}

} // namespace qzl::sdk::sim
