// libPRSDK.so: the newer-PowerShot library over a camera core (CameraSeam.h): the PowerShot bodies
// with the PTP Canon extension libgphoto2 finds, or the simulated ones of a test scenario. Each vendor
// property is the configuration widget libgphoto2 makes of it, with the same codes; a release is the
// core's capture, reported as the PTP event the body would send; live view is a thread that fetches
// frames while it runs.
#pragma GCC visibility push(default)
#include "platform/sdk/PrSdk.h"
#pragma GCC visibility pop

#include "platform/sdk/CameraSeam.h"
#include "platform/sdk/SdkNote.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

QZL_SDK_VERSION_NOTE(1, 1, 0, 20);

namespace qzl::sdk::pr {

namespace {

using gphoto::Callback;
using gphoto::CallbackPtr;
using gphoto::Failure;
using gphoto::Status;
using seam::Released;

struct PrCam
{
    gphoto::CameraEntry entry;
    std::shared_ptr<gphoto::Camera> device;
    CallbackPtr events;
    CallbackPtr frames;
    seam::FrameThread frameThread;
    bool releaseControl = false;
    uint32_t transferMode = 2; // the picture to the computer only
    uint64_t session = 0;      // the session now open (0: none yet)
};

// A released picture the camera holds for the computer until it is fetched, by its object handle.
// Handles name the pictures of one camera (its port) beyond the session that released them, as a body
// numbers the objects on its card: a later session announces again the ones still there.
struct Held
{
    Released picture;
    uint16_t event = 0;   // the event that announced it
    uint64_t session = 0; // the session that announced it last
    bool toPc = true;     // released for the computer
};

struct PortPictures
{
    uint32_t nextHandle = 0x1000;
    std::map<uint32_t, Held> held; // by handle, so in the order they were released
};

std::mutex gMutex; // over the registry, the listing and every camera's fields
// Camera objects live for the process (the library has no call that destroys one): never destroyed,
// so that they stay reachable until exit.
std::set<PrCam *> &gCameras = *new std::set<PrCam *>;
std::vector<gphoto::CameraEntry> gListed; // the last listing; a device record's number indexes it
// Per camera port, for the process.
std::map<std::string, PortPictures> &gPictures = *new std::map<std::string, PortPictures>;
uint64_t gSessions = 0;

using seam::hex;

PrCam *camera(prHandle h)
{
    return seam::registered(gMutex, gCameras, h);
}

prResponse code(const Status &s)
{
    switch (s.failure) {
    case Failure::None: return prOK;
    case Failure::NotFound: return prRESPONSE_INVALID_OBJECT_HANDLE;
    case Failure::InUse: return 0xA005; // Extension refused by other process
    case Failure::Busy: return prRESPONSE_DEVICE_BUSY;
    case Failure::Lost: return prRESPONSE_GENERAL_ERROR;
    case Failure::StoreFull: return 0x200C; // Store full
    case Failure::NotSupported: return prRESPONSE_OPERATION_NOT_SUPPORTED;
    case Failure::BadValue: return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
    case Failure::Timeout: return 0x0062; // Wait timeout error
    case Failure::Cancelled: return 0x0005;
    case Failure::Other: break;
    }
    if (s.ptpCode >= 0x2000 && s.ptpCode <= 0x2020)
        return s.ptpCode;
    return prINTERNAL_ERROR;
}

// A connected camera, or why not.
prResponse connected(prHandle h, PrCam **out, std::shared_ptr<gphoto::Camera> &device)
{
    PrCam *c = camera(h);
    if (!c)
        return prINVALID_HANDLE;
    std::lock_guard lock(gMutex);
    if (!c->device)
        return prRESPONSE_SESSION_NOT_OPEN;
    if (c->device->lost())
        return prRESPONSE_GENERAL_ERROR;
    device = c->device;
    *out = c;
    return prOK;
}

// The vendor properties: code, width in bytes, libgphoto2's widget and label table. A setting without
// a named widget is reached through the one libgphoto2 makes of every property it does not name, named
// after the code ("d00e") and holding the codes in decimal.
struct Property
{
    uint16_t code;
    uint32_t width;
    const char *widget;
    const char *table;
    bool setting = true; // a value from a list, also reachable through the code's own widget
    // The code's own widget comes first where the core offers one: it holds the library's value where
    // libgphoto2's named widget only tells it in words (a simulated body offers both).
    bool ownFirst = false;
};
const Property kProperties[] = {
    {0xD002, 2, "batterylevel", nullptr, false, true}, // battery kind: libgphoto2 does not tell it
    {0xD003, 4, "batterylevel", nullptr, false, true}, // battery status
    {0xD006, 1, "imagequality", "canon_quality"},
    {0xD007, 1, "imageformat", "canon_fullview_fileformat"},
    {0xD008, 1, "imagesize", "canon_size"},
    {0xD009, 2, "selftimer", "canon_selftimer"},
    {0xD00A, 1, "flashmode", "canon_flash"},
    {0xD00B, 1, "beep", "canon_beepmode"},
    {0xD00C, 1, "shootingmode", "canon_shootmode"},
    {0xD00E, 1, nullptr, nullptr}, // drive mode
    {0xD010, 1, "meteringmode", "canon_meteringmode"},
    {0xD011, 1, "afdistance", "canon_afdistance"},
    {0xD012, 2, "focusingpoint", "canon_focuspoints"},
    {0xD013, 1, "whitebalance", "canon_whitebalance"},
    {0xD017, 1, nullptr, nullptr}, // contrast
    {0xD018, 1, nullptr, nullptr}, // colour gain
    {0xD019, 1, nullptr, nullptr}, // sharpness
    {0xD01C, 2, "iso", "canon_isospeed"},
    {0xD01D, 2, "aperture", "canon_aperture"},
    {0xD01E, 2, "shutterspeed", "canon_shutterspeed"},
    {0xD01F, 1, "exposurecompensation", "canon_expcompensation"},
    {0xD020, 1, "flashcompensation", "canon_expcompensation"},
    {0xD029, 2, "capturetarget", nullptr, false}, // transfer mode: where the release puts the picture
    {0xD02A, 2, "zoom", nullptr, false},
    {0xD033, 260, "ownername", nullptr, false},
    {0xD034, 4, "datetime", nullptr, false},
    {0xD036, 1, "output", "canon_cameraoutput"},
    {0xD03D, 2, nullptr, nullptr, false, true}, // where the digital zoom starts: libgphoto2 offers none
    {0xD040, 2, "photoeffect", "canon_photoeffect"},
    {0xD041, 2, "assistlight", "canon_assistlight"},
    {0xD049, 4, "serialnumber", nullptr, false},
};

// How a property of the connected body is reached.
struct Access
{
    const Property *p = nullptr;
    std::string widget;
    const gphoto::LabelTable *table = nullptr;
    bool raw = false;  // the code's own widget: codes in decimal
    bool kept = false; // answered by this library
};

bool resolve(uint16_t code, gphoto::Camera &device, Access &a)
{
    for (const auto &p : kProperties) {
        if (p.code != code)
            continue;
        a.p = &p;
        char raw[8];
        std::snprintf(raw, sizeof raw, "%04x", code);
        if (p.ownFirst && device.has(raw)) {
            a.widget = raw;
            a.raw = true;
            return true;
        }
        if (p.widget && device.has(p.widget)) {
            a.widget = p.widget;
            a.table = p.table ? gphoto::labelTable(p.table) : nullptr;
            return true;
        }
        if (p.setting && device.has(raw)) {
            a.widget = raw;
            a.raw = true;
            return true;
        }
        // The digital zoom's start, and a picture format for a body that lists only the quality (the
        // library reads both together): JPEG.
        a.kept = code == 0xD03D || (code == 0xD007 && device.has("imagequality"));
        return a.kept;
    }
    return false;
}

void put(std::vector<uint8_t> &b, uint32_t v, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Copies a dataset into the caller's buffer, cut to `cut` bytes when set (a camera that answers it cut
// short).
prResponse answer(const std::vector<uint8_t> &data, uint32_t *pSize, void *buffer, uint32_t cut = 0)
{
    if (!pSize || !buffer)
        return prINVALID_PARAMETER;
    uint32_t n = uint32_t(data.size());
    if (cut && cut < n)
        n = cut;
    if (*pSize < n)
        return prINSUFFICIENT_BUFFER;
    std::memcpy(buffer, data.data(), n);
    *pSize = n;
    return prOK;
}

uint32_t digitsOf(const std::string &text)
{
    std::string digits;
    for (char ch : text)
        if (ch >= '0' && ch <= '9')
            digits += ch;
    if (digits.size() > 9)
        digits = digits.substr(digits.size() - 9);
    return digits.empty() ? 0 : uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
}

bool toPc(uint32_t transferMode)
{
    return transferMode >= 1 && transferMode <= 3;
}

// A property's current value as a number.
prResponse current(PrCam *c, gphoto::Camera &device, const Access &a, uint32_t &value)
{
    std::string text;
    if (a.raw) {
        if (const Status s = device.read(a.widget, text); !s)
            return code(s);
        value = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
        return prOK;
    }
    switch (a.p->code) {
    case 0xD002: value = 0; return prOK;
    case 0xD003: {
        if (const Status s = device.read(a.widget, text); !s)
            return code(s);
        const int percent = std::atoi(text.c_str());
        value = text.find('%') == std::string::npos ? 0 : percent >= 75 ? 1 : percent >= 40 ? 2 : 3;
        return prOK;
    }
    case 0xD029: {
        std::lock_guard lock(gMutex);
        value = c->transferMode;
        return prOK;
    }
    case 0xD02A: {
        double f = 0;
        const Status s = device.readNumber(a.widget, f);
        value = uint32_t(f);
        return code(s);
    }
    case 0xD034: {
        double seconds = 0;
        const Status s = device.readNumber(a.widget, seconds);
        // The body's clock counts its own wall time, handed over by libgphoto2 as a local time.
        const std::time_t t = std::time_t(seconds);
        std::tm tm{};
        localtime_r(&t, &tm);
        value = uint32_t(timegm(&tm));
        return code(s);
    }
    case 0xD049: {
        const Status s = device.read(a.widget, text);
        value = digitsOf(text);
        return code(s);
    }
    default: break;
    }
    if (a.kept) {
        value = a.p->code == 0xD03D ? 0xFF : 1;
        return prOK;
    }
    if (const Status s = device.read(a.widget, text); !s)
        return code(s);
    return gphoto::codeOf(a.table, text, value) ? prOK : prRESPONSE_INVALID_DEVICE_PROP_VALUE;
}

// The codes the body lists for a property.
std::vector<uint32_t> listed(gphoto::Camera &device, const Access &a)
{
    std::vector<uint32_t> out;
    if (a.kept) {
        out.push_back(1);
        return out;
    }
    if (!a.raw && !a.table)
        return out;
    std::vector<std::string> choices;
    device.choices(a.widget, choices);
    for (const std::string &label : choices) {
        uint32_t v = 0;
        const bool known = a.raw ? (v = uint32_t(std::strtoul(label.c_str(), nullptr, 10)), true)
                                 : gphoto::codeOf(a.table, label, v);
        if (known && std::find(out.begin(), out.end(), v) == out.end())
            out.push_back(v);
    }
    if (a.raw && choices.empty()) {
        // A wide range libgphoto2 shows as a range rather than a list.
        float minimum = 0, maximum = 0, step = 1;
        if (device.range(a.widget, minimum, maximum, step))
            for (float f = minimum; f <= maximum && out.size() < 256; f += step > 0 ? step : 1)
                out.push_back(uint32_t(f));
    }
    return out;
}

std::vector<uint8_t> ptpEvent(uint16_t code, uint32_t handle, uint32_t parameter)
{
    prPtpEvent e{};
    e.Length = 20;
    e.Type = 4;
    e.Code = code;
    e.Parameter[0] = handle;
    e.Parameter[1] = parameter;
    std::vector<uint8_t> b(sizeof e);
    std::memcpy(b.data(), &e, sizeof e);
    return b;
}

// The vendor properties whose change on the camera is reported.
bool reported(uint32_t property)
{
    return property >= 0xD006 && property <= 0xD041 && property != 0xD02A;
}

uint32_t remember(PrCam *c, const std::string &folder, const std::string &name, bool thumbnail, uint16_t event)
{
    std::lock_guard lock(gMutex);
    PortPictures &port = gPictures[c->entry.port];
    const uint32_t handle = ++port.nextHandle;
    port.held[handle] = Held{Released{folder, name, thumbnail}, event, c->session, toPc(c->transferMode)};
    return handle;
}

// The pictures an earlier session released for the computer and that never reached it: announced again
// in the order they were taken, as a body reports what it still holds for the computer when a new
// session takes control. Those no longer on the camera are forgotten.
void announceHeld(PrCam *c, gphoto::Camera &device)
{
    std::vector<std::pair<uint32_t, Held>> earlier;
    {
        std::lock_guard lock(gMutex);
        for (const auto &[handle, held] : gPictures[c->entry.port].held)
            if (held.session != c->session)
                earlier.emplace_back(handle, held);
    }
    for (const auto &[handle, held] : earlier) {
        uint64_t size = 0;
        const Status there = held.toPc ? device.fileSize(held.picture.folder, held.picture.name, size) : Status{};
        {
            std::lock_guard lock(gMutex);
            auto &pictures = gPictures[c->entry.port].held;
            if (!held.toPc || there.failure == Failure::NotFound) {
                pictures.erase(handle);
                continue;
            }
            // Not known now (the link failed again): the next session asks once more.
            if (!there)
                continue;
            pictures[handle].session = c->session;
        }
        gphoto::Event e;
        e.kind = gphoto::Event::Posted;
        e.payload = ptpEvent(held.event, handle, 0);
        device.post(e);
    }
}

void deliver(PrCam *c, const gphoto::Event &e)
{
    CallbackPtr events;
    {
        std::lock_guard lock(gMutex);
        events = c->events;
    }
    std::vector<uint8_t> record;
    switch (e.kind) {
    case gphoto::Event::Posted: record = e.payload; break;
    case gphoto::Event::FileAdded:
        // A picture the camera's own button took.
        record = ptpEvent(prPTP_EVENT_CAPTURE_COMPLETE,
                          remember(c, e.folder, e.name, false, prPTP_EVENT_CAPTURE_COMPLETE), 0);
        break;
    case gphoto::Event::PropertyChanged:
        if (reported(e.code))
            record = ptpEvent(prPTP_EVENT_SETTING_CHANGED, 0, e.code);
        break;
    case gphoto::Event::DeviceEvent:
        // The older library's own event codes (a simulated camera's keep-alive) have no PTP form. The
        // card ran full (PTP's StoreFull) is reported as the library reports a full card.
        if (e.code < 0x100)
            break;
        record = ptpEvent(e.code == 0x400A ? uint16_t(prPTP_EVENT_STORE_FULL_OR_GATE) : uint16_t(e.code), 0,
                          e.parameter);
        break;
    case gphoto::Event::Lost: record = ptpEvent(prPTP_EVENT_DISCONNECTED, 0, 0); break;
    case gphoto::Event::ReleaseEvent:
        // The camera's own release channel (a simulated camera's): its button, a setting changed on it.
        if (e.code == 30)
            record = ptpEvent(prPTP_EVENT_CAMERA_RELEASE, 0, e.parameter);
        else if (e.code == 27)
            record = ptpEvent(prPTP_EVENT_SETTING_CHANGED, 0, e.parameter);
        else if (e.code >= 0x100)
            record = ptpEvent(uint16_t(e.code), 0, e.parameter);
        break;
    }
    if (record.empty() || !events)
        return;
    events->invoke([&](void *fn, uintptr_t ctx) {
        reinterpret_cast<prEventCallback>(fn)(c, ctx, reinterpret_cast<const prPtpEvent *>(record.data()));
    });
}

void stopFrames(PrCam *c)
{
    CallbackPtr frames;
    {
        std::lock_guard lock(gMutex);
        frames.swap(c->frames);
    }
    if (frames)
        frames->retire();
    c->frameThread.stop();
}

// Tells the camera whether the library listens for its events (one callback takes the camera's and
// the release events alike).
void listen(PrCam *c)
{
    bool events;
    std::shared_ptr<gphoto::Camera> device;
    {
        std::lock_guard lock(gMutex);
        events = bool(c->events);
        device = c->device;
    }
    if (device)
        device->listen(events, events);
}

} // namespace

} // namespace qzl::sdk::pr

using namespace qzl::sdk;
using namespace qzl::sdk::pr;

extern "C" {

prResponse PR_StartSDK(void)
{
    // Starting the library chooses the core that serves it.
    chooseCore();
    QZL_SEAM_ENTER("PR_StartSDK", std::string());
    return prOK;
}

prResponse PR_FinishSDK(void)
{
    QZL_SEAM_ENTER("PR_FinishSDK", std::string());
    return prOK;
}

prResponse PR_GetDeviceList(uint32_t *pBufferSize, void *pDeviceList)
{
    QZL_SEAM_ENTER("PR_GetDeviceList", pBufferSize ? std::to_string(*pBufferSize) : std::string());
    if (!pBufferSize || !pDeviceList || *pBufferSize < 4)
        return prINVALID_PARAMETER;
    const std::vector<gphoto::CameraEntry> cams = seam::listCameras(gphoto::Protocol::PtpCanon);
    const uint32_t room = (*pBufferSize - 4) / uint32_t(sizeof(prDeviceInfoTable));
    const uint32_t count = std::min<uint32_t>(room, uint32_t(cams.size()));
    auto *out = static_cast<uint8_t *>(pDeviceList);
    std::memcpy(out, &count, 4);
    std::lock_guard lock(gMutex);
    gListed = cams;
    for (uint32_t i = 0; i < count; ++i) {
        prDeviceInfoTable d{};
        d.DeviceId = i;
        // The name as UTF-16LE (the model names libgphoto2 reports are ASCII), NUL within 32 units.
        const std::string &m = cams[i].model;
        for (std::size_t k = 0; k < m.size() && k < 31; ++k)
            d.ModelName[k] = uint16_t(uint8_t(m[k]));
        std::memcpy(out + 4 + i * sizeof d, &d, sizeof d);
    }
    *pBufferSize = 4 + count * uint32_t(sizeof(prDeviceInfoTable));
    return prOK;
}

prResponse PR_CreateCameraObject(const prDeviceInfoTable *pDeviceInfo, prHandle *phCamera)
{
    QZL_SEAM_ENTER("PR_CreateCameraObject", pDeviceInfo ? std::to_string(pDeviceInfo->DeviceId) : std::string());
    if (!pDeviceInfo || !phCamera)
        return prINVALID_PARAMETER;
    std::lock_guard lock(gMutex);
    if (pDeviceInfo->DeviceId >= gListed.size())
        return prINVALID_PARAMETER;
    auto *c = new PrCam;
    c->entry = gListed[pDeviceInfo->DeviceId];
    gCameras.insert(c);
    *phCamera = c;
    return prOK;
}

prResponse PR_ConnectCamera(prHandle hCamera)
{
    QZL_SEAM_ENTER("PR_ConnectCamera", std::string());
    PrCam *c = camera(hCamera);
    if (!c)
        return prINVALID_HANDLE;
    gphoto::CameraEntry entry;
    {
        std::lock_guard lock(gMutex);
        if (c->device)
            return prRESPONSE_SESSION_ALREADY_OPEN;
        entry = c->entry;
    }
    std::shared_ptr<gphoto::Camera> device;
    // A camera that is gone since it was listed (unplugged) answers as a broken connection.
    if (const Status s = seam::openCamera(entry, device); !s)
        return s.failure == Failure::NotFound ? prResponse(prRESPONSE_GENERAL_ERROR) : code(s);
    device->setEventSink([c](const gphoto::Event &e) { deliver(c, e); });
    std::lock_guard lock(gMutex);
    c->device = device;
    c->releaseControl = false;
    c->session = ++gSessions;
    return prOK;
}

prResponse PR_DisconnectCamera(prHandle hCamera)
{
    QZL_SEAM_ENTER("PR_DisconnectCamera", std::string());
    PrCam *c = camera(hCamera);
    if (!c)
        return prINVALID_HANDLE;
    stopFrames(c);
    std::shared_ptr<gphoto::Camera> device;
    {
        std::lock_guard lock(gMutex);
        device.swap(c->device);
    }
    if (!device)
        return prRESPONSE_SESSION_NOT_OPEN;
    device->setEventSink(nullptr);
    device->close();
    return prOK;
}

prResponse PR_SetEventCallBack(prHandle hCamera, prContext Context, prEventCallback pFunc)
{
    QZL_SEAM_ENTER("PR_SetEventCallBack", std::string());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    if (!pFunc)
        return prINVALID_PARAMETER;
    {
        std::lock_guard lock(gMutex);
        if (c->events)
            return prEVENT_CALLBACK_EXIST;
        c->events = std::make_shared<Callback>(reinterpret_cast<void *>(pFunc), Context);
    }
    listen(c);
    return prOK;
}

prResponse PR_ClearEventCallBack(prHandle hCamera)
{
    QZL_SEAM_ENTER("PR_ClearEventCallBack", std::string());
    PrCam *c = camera(hCamera);
    if (!c)
        return prINVALID_HANDLE;
    CallbackPtr old;
    {
        std::lock_guard lock(gMutex);
        if (!c->device)
            return prRESPONSE_SESSION_NOT_OPEN;
        old.swap(c->events);
    }
    if (old)
        old->retire();
    listen(c);
    return prOK;
}

prResponse PR_GetDeviceInfo(prHandle hCamera, uint32_t *pBufferSize, void *pDeviceInfo)
{
    QZL_SEAM_ENTER("PR_GetDeviceInfo", std::string());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    auto putList = [](std::vector<uint8_t> &b, const std::vector<uint16_t> &codes) {
        put(b, uint32_t(codes.size()), 4);
        for (uint16_t code : codes)
            put(b, code, 2);
    };
    // What libgphoto2 offers for the body stands for the operations it lists: release control
    // through its capture switch, live view where it names "Canon Capture", focus lock.
    std::vector<uint16_t> operations;
    if (device->has("capture"))
        operations.push_back(prPTP_INITIATE_RELEASE_CONTROL);
    if (device->summary().find("Canon Capture") != std::string::npos)
        operations.push_back(prPTP_RC_INITIATE_VIEW_FINDER);
    if (device->has("focuslock"))
        operations.push_back(prPTP_RC_FOCUS_LOCK);
    std::vector<uint16_t> properties;
    for (const auto &p : kProperties) {
        // The digital zoom's start is listed where the camera has it, not where this library answers it.
        Access a;
        if (resolve(p.code, *device, a) && !(p.code == 0xD03D && a.kept))
            properties.push_back(p.code);
    }
    std::vector<uint8_t> b;
    put(b, 100, 2);        // standard version
    put(b, 0x0000000B, 4); // vendor extension: Canon
    put(b, 100, 2);
    b.push_back(0);        // no description
    put(b, 0, 2);          // functional mode
    putList(b, operations);
    putList(b, {prPTP_EVENT_STORE_FULL_OR_GATE, prPTP_EVENT_CAPTURE_COMPLETE, prPTP_EVENT_CAPTURE_COMPLETE_THUMB,
                prPTP_EVENT_SETTING_CHANGED, prPTP_EVENT_DISCONNECTED});
    putList(b, properties);
    putList(b, {});       // capture formats
    putList(b, {0x3801}); // image formats
    return answer(b, pBufferSize, pDeviceInfo, seam::datasetCut(c->entry, "DeviceInfo"));
}

prResponse PR_InitiateReleaseControl(prHandle hCamera)
{
    QZL_SEAM_ENTER("PR_InitiateReleaseControl", std::string());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    if (!device->has("capture"))
        return prRESPONSE_OPERATION_NOT_SUPPORTED;
    if (const Status s = device->writeNumber("capture", 1); !s)
        return code(s);
    {
        std::lock_guard lock(gMutex);
        c->releaseControl = true;
    }
    announceHeld(c, *device);
    return prOK;
}

prResponse PR_TerminateReleaseControl(prHandle hCamera)
{
    QZL_SEAM_ENTER("PR_TerminateReleaseControl", std::string());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    {
        std::lock_guard lock(gMutex);
        if (!c->releaseControl)
            return prINVALID_FN_CALL;
        c->releaseControl = false;
    }
    return code(device->writeNumber("capture", 0));
}

prResponse PR_RC_Release(prHandle hCamera)
{
    QZL_SEAM_ENTER("PR_RC_Release", std::string());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    uint32_t mode;
    {
        std::lock_guard lock(gMutex);
        if (!c->releaseControl)
            return prINVALID_FN_CALL;
        mode = c->transferMode;
    }
    std::string folder, name;
    if (const Status s = device->capture(folder, name); !s)
        return code(s);
    // Reported after the call, as the body reports a finished release.
    const bool both = mode == 3 || mode == 12, thumbOnly = mode == 1 || mode == 4;
    gphoto::Event e;
    e.kind = gphoto::Event::Posted;
    e.payload = ptpEvent(prPTP_EVENT_CAPTURE_COMPLETE,
                         remember(c, folder, name, thumbOnly, prPTP_EVENT_CAPTURE_COMPLETE), 0);
    device->post(e);
    if (both) {
        e.payload = ptpEvent(prPTP_EVENT_CAPTURE_COMPLETE_THUMB,
                             remember(c, folder, name, true, prPTP_EVENT_CAPTURE_COMPLETE_THUMB), 0);
        device->post(e);
    }
    return prOK;
}

prResponse PR_RC_GetReleasedData(prHandle hCamera, uint32_t ObjectHandle, uint32_t EventCode, uint32_t TransSize,
                                 prContext Context, prGetFileDataCallback pFunc)
{
    QZL_SEAM_ENTER("PR_RC_GetReleasedData",
                   hex(ObjectHandle) + " " + hex(EventCode) + " " + std::to_string(TransSize));
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    if (!pFunc || TransSize == 0)
        return prINVALID_PARAMETER;
    Released item;
    uint32_t mode;
    {
        std::lock_guard lock(gMutex);
        const auto &held = gPictures[c->entry.port].held;
        const auto it = held.find(ObjectHandle);
        if (it == held.end())
            return prRESPONSE_INVALID_OBJECT_HANDLE;
        item = it->second.picture;
        mode = c->transferMode;
    }
    const bool thumbnail = item.thumbnail || EventCode == prPTP_EVENT_CAPTURE_COMPLETE_THUMB;
    std::vector<uint8_t> data;
    if (const Status s = device->download(item.folder, item.name, thumbnail, data); !s)
        return code(s); // the picture stays for another attempt
    // Chunks on the caller's thread, then an empty one that ends the transfer. A callback that does
    // not answer prOK (it could not write the picture) ends the transfer, and the picture stays.
    std::size_t sent = 0;
    while (sent < data.size()) {
        const uint32_t n = uint32_t(std::min<std::size_t>(TransSize, data.size() - sent));
        prProgress p{};
        p.Message = 2;
        p.Length = n;
        p.Data = data.data() + sent;
        sent += n;
        p.PercentComplete = uint32_t(sent * 100 / data.size());
        if (const prResponse r = pFunc(hCamera, ObjectHandle, Context, &p); r != prOK)
            return r;
    }
    prProgress end{};
    end.Message = 3;
    end.PercentComplete = 100;
    if (const prResponse r = pFunc(hCamera, ObjectHandle, Context, &end); r != prOK)
        return r;
    bool last;
    {
        std::lock_guard lock(gMutex);
        auto &held = gPictures[c->entry.port].held;
        held.erase(ObjectHandle);
        last = std::none_of(held.begin(), held.end(), [&](const auto &r) { return r.second.picture.samePicture(item); });
    }
    // A picture meant for the computer only leaves the camera once everything of it is here.
    if (toPc(mode) && last)
        device->remove(item.folder, item.name);
    return prOK;
}

prResponse PR_RC_StartViewFinder(prHandle hCamera, prContext Context, prViewFinderCallback pFunc)
{
    QZL_SEAM_ENTER("PR_RC_StartViewFinder", std::string());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    if (!pFunc)
        return prINVALID_PARAMETER;
    if (device->summary().find("Canon Capture") == std::string::npos)
        return prRESPONSE_OPERATION_NOT_SUPPORTED;
    auto frames = std::make_shared<Callback>(reinterpret_cast<void *>(pFunc), Context);
    {
        std::lock_guard lock(gMutex);
        if (c->frames)
            return prINVALID_FN_CALL;
        c->frames = frames;
    }
    c->frameThread.start(
        device,
        [c, frames](const std::vector<uint8_t> &frame) {
            frames->invoke([&](void *fn, uintptr_t ctx) {
                reinterpret_cast<prViewFinderCallback>(fn)(c, ctx, uint32_t(frame.size()), frame.data());
            });
        },
        false);
    return prOK;
}

prResponse PR_RC_TermViewFinder(prHandle hCamera)
{
    QZL_SEAM_ENTER("PR_RC_TermViewFinder", std::string());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    {
        std::lock_guard lock(gMutex);
        if (!c->frames)
            return prINVALID_FN_CALL;
    }
    stopFrames(c);
    return prOK;
}

prResponse PR_RC_DoAeAfAwb(prHandle hCamera, uint32_t ResetFlag)
{
    QZL_SEAM_ENTER("PR_RC_DoAeAfAwb", std::to_string(ResetFlag));
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    // libgphoto2 has no such command for these bodies; a simulated body has.
    if (!device->has("autofunctions"))
        return prRESPONSE_OPERATION_NOT_SUPPORTED;
    if (ResetFlag != 1 && ResetFlag != 2 && ResetFlag != 4)
        return prINVALID_PARAMETER;
    return code(device->writeNumber("autofunctions", double(ResetFlag)));
}

static prResponse focus(const char *fn, prHandle hCamera, bool lock)
{
    QZL_SEAM_ENTER(fn, std::string());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    if (!device->has("focuslock"))
        return prRESPONSE_OPERATION_NOT_SUPPORTED;
    return code(device->writeNumber("focuslock", lock ? 1.0 : 0.0));
}

prResponse PR_RC_FocusLock(prHandle hCamera)
{
    return focus("PR_RC_FocusLock", hCamera, true);
}

prResponse PR_RC_FocusUnlock(prHandle hCamera)
{
    return focus("PR_RC_FocusUnlock", hCamera, false);
}

prResponse PR_GetDevicePropDesc(prHandle hCamera, uint16_t DevicePropCode, uint32_t *pBufferSize,
                                void *pDevicePropDesc)
{
    QZL_SEAM_ENTER("PR_GetDevicePropDesc", hex(DevicePropCode));
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    Access a;
    if (!resolve(DevicePropCode, *device, a) || a.p->width > 4)
        return prRESPONSE_DEVICE_PROP_NOT_SUPPORTED;
    const uint32_t width = a.p->width;
    uint32_t value = 0;
    if (const prResponse r = current(c, *device, a, value))
        return r;
    std::vector<uint8_t> b;
    put(b, DevicePropCode, 2);
    put(b, width == 1 ? 0x0002 : width == 2 ? 0x0004 : 0x0006, 2);
    put(b, 1, 1); // get/set
    put(b, value, width);
    put(b, value, width);
    if (DevicePropCode == 0xD02A) {
        float minimum = 0, maximum = 0, step = 1;
        if (const Status s = device->range(a.widget, minimum, maximum, step); !s)
            return code(s);
        put(b, 1, 1); // range
        put(b, uint32_t(minimum), 2);
        put(b, uint32_t(maximum), 2);
        put(b, uint32_t(step), 2);
    } else {
        const std::vector<uint32_t> values = listed(*device, a);
        put(b, 2, 1); // enumeration
        put(b, uint32_t(values.size()), 2);
        for (uint32_t v : values)
            put(b, v, width);
    }
    return answer(b, pBufferSize, pDevicePropDesc, seam::datasetCut(c->entry, "PropDesc"));
}

prResponse PR_GetDevicePropValue(prHandle hCamera, uint16_t DevicePropCode, uint32_t *pBufferSize,
                                 void *pDeviceProperty)
{
    QZL_SEAM_ENTER("PR_GetDevicePropValue", hex(DevicePropCode));
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    Access a;
    if (!resolve(DevicePropCode, *device, a))
        return prRESPONSE_DEVICE_PROP_NOT_SUPPORTED;
    std::vector<uint8_t> b;
    if (a.p->width == 260) {
        // The owner block: the length with its NUL, the text, the NUL.
        std::string owner;
        if (const Status s = device->read(a.widget, owner); !s)
            return code(s);
        owner = owner.substr(0, 254);
        b.assign(260, 0);
        const uint32_t n = uint32_t(owner.size() + 1);
        std::memcpy(b.data(), &n, 4);
        std::memcpy(b.data() + 4, owner.data(), owner.size());
    } else {
        uint32_t value = 0;
        if (const prResponse r = current(c, *device, a, value))
            return r;
        put(b, value, a.p->width);
    }
    return answer(b, pBufferSize, pDeviceProperty);
}

prResponse PR_SetDevicePropValue(prHandle hCamera, uint16_t DevicePropCode, uint32_t DataSize,
                                 const void *pDeviceProperty)
{
    QZL_SEAM_ENTER("PR_SetDevicePropValue", [&] {
        uint32_t shown = 0;
        if (pDeviceProperty)
            std::memcpy(&shown, pDeviceProperty, std::min<uint32_t>(DataSize, 4));
        return hex(DevicePropCode) + " " + std::to_string(DataSize) + " " + hex(shown);
    }());
    PrCam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const prResponse r = connected(hCamera, &c, device))
        return r;
    if (!pDeviceProperty)
        return prINVALID_PARAMETER;
    Access a;
    if (!resolve(DevicePropCode, *device, a))
        return prRESPONSE_DEVICE_PROP_NOT_SUPPORTED;
    if (DataSize != a.p->width)
        return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
    if (a.p->width == 260) {
        const auto *block = static_cast<const uint8_t *>(pDeviceProperty);
        uint32_t n = 0;
        std::memcpy(&n, block, 4);
        if (n == 0 || n > 256 || block[4 + n - 1] != 0)
            return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
        return code(device->write(a.widget, std::string(reinterpret_cast<const char *>(block + 4), n - 1)));
    }
    uint32_t v = 0;
    std::memcpy(&v, pDeviceProperty, std::min<uint32_t>(a.p->width, 4));
    if (a.kept)
        return v == (DevicePropCode == 0xD03D ? 0xFFu : 1u) ? prOK : prRESPONSE_INVALID_DEVICE_PROP_VALUE;
    switch (DevicePropCode) {
    case 0xD002:
    case 0xD003:
    case 0xD03D:
    case 0xD049: return prRESPONSE_ACCESS_DENIED_OR_READ_ONLY;
    case 0xD029: {
        // The mode itself where the core keeps it in the property's own widget (a simulated body).
        if (device->has("d029"))
            if (const Status s = device->writeNumber("d029", double(v)); !s)
                return code(s);
        // Pictures go to the card where there is one, also those for the computer only, which leave it
        // once they are here: libgphoto2 fetches a picture from the camera's memory within the release,
        // so a transfer that failed there would lose it, while one from the card can be tried again.
        const char *target = toPc(v) && !device->hasCard() ? "Internal RAM" : "Memory card";
        if (const Status s = device->write(a.widget, target); !s)
            return code(s);
        std::lock_guard lock(gMutex);
        c->transferMode = v;
        return prOK;
    }
    case 0xD02A: return code(device->writeNumber(a.widget, double(v)));
    case 0xD034: {
        // The body's wall time, as a moment libgphoto2 turns back into it.
        const std::time_t wall = std::time_t(v);
        std::tm tm{};
        gmtime_r(&wall, &tm);
        tm.tm_isdst = -1;
        return code(device->writeNumber(a.widget, double(std::mktime(&tm))));
    }
    default: break;
    }
    std::vector<std::string> choices;
    if (const Status s = device->choices(a.widget, choices); !s)
        return code(s);
    if (a.raw && choices.empty())
        return code(device->writeNumber(a.widget, double(v))); // a range
    const std::string label = a.raw ? std::to_string(v) : gphoto::labelOf(a.table, v);
    // A value the body does not list is refused before it reaches the camera.
    if (!choices.empty() && std::find(choices.begin(), choices.end(), label) == choices.end())
        return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
    return code(device->write(a.widget, label));
}

// Entry points the kit binds but never calls.
#define N(name)                                                                                              \
    prResponse name(void)                                                                                    \
    {                                                                                                        \
        return prNOT_SUPPORTED;                                                                              \
    }
#define X(name)
#include "platform/sdk/PrSdkExports.inc"
#undef N
#undef X

} // extern "C"
