// libCDSDK.so: the older-PowerShot library over a camera core (CameraSeam.h): the bodies of the older
// protocol libgphoto2 finds (its canon driver), or the simulated ones of a test scenario. Sources are
// the bodies the core lists; settings are the driver's configuration widgets with the same codes; a
// release is the driver's capture, and its pictures wait on the card until they are fetched; live view
// is a thread that fetches frames while it runs.
#pragma GCC visibility push(default)
#include "platform/sdk/CdSdk.h"
#pragma GCC visibility pop

#include "platform/sdk/CameraSeam.h"
#include "platform/sdk/SdkNote.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Major version 7 matches the only major version CDStartSDK accepts in a caller's version record.
QZL_SDK_VERSION_NOTE(7, 3, 0, 6);

namespace qzl::sdk::cd {

namespace {

using gphoto::Callback;
using gphoto::CallbackPtr;
using gphoto::Failure;
using gphoto::Status;
using seam::Released;

// Errors the camera itself reports carry the library's device component in the high part.
constexpr uint32_t kDeviceError = 0x04000000;
// Event severities, in bits 16 to 19 of an event code.
constexpr uint32_t kSeverityShutdown = 0x00040000;

// One open camera, handed to the client as its source handle. It lives from CDOpenSource to
// CDCloseSource, and gMutex guards its fields.
struct Source
{
    // A copy of the listing entry; its port is the key of gWaiting, so pictures released in one
    // session are still queued when the same port is opened again.
    gphoto::CameraEntry entry;
    // Swapped out under the lock on close; open() hands each call its own copy, so a call already
    // running keeps the camera object alive.
    std::shared_ptr<gphoto::Camera> device;
    // The client's event, release and live-view callbacks. Each is empty when none is set, and it
    // is retired when it is replaced or dropped.
    CallbackPtr events, releases, frames;
    seam::FrameThread frameThread;
    // Set by CDEnterReleaseControl and cleared by CDExitReleaseControl; CDRelease and
    // CDExitReleaseControl return 0xF1 while it is false.
    bool releaseControl = false;
    // Bit mask chosen by CDSelectReleaseDataKind. Bit 1 queues a thumbnail and bit 2 the full
    // picture; if either bit of 0xC is set, the picture stays on the card after transfer. The
    // default 2 queues only the full picture, which is then removed.
    uint32_t dataKind = 2;
};

// One enumeration handle: the codes in first, an optional parallel second value per entry (the
// image size half), a cursor, and the byte width of each entry for the release-setting
// enumerations (0 elsewhere).
struct Enumeration
{
    std::vector<uint32_t> first, second;
    std::size_t pos = 0;
    uint32_t dataSize = 0;
};

// Callers copy what they need under this lock and release it before calling the device or a client
// callback. std::mutex cannot be locked twice by one thread, so a callback that calls back into
// the library does not deadlock.
std::mutex gMutex; // over the registries, the listing and every source's fields
// Handles given to the client are these raw pointers. CDCloseSource erases a source here before
// deleting it.
std::set<Source *> gSources;
std::set<Enumeration *> gEnums;
// Replaced as a whole by each CDEnumDeviceReset; CDOpenSource returns cdDEVICE_NOT_FOUND for a
// DeviceId beyond its end.
std::vector<gphoto::CameraEntry> gListed; // the last listing; a device record's number indexes it
// Released data not fetched yet, per camera port: the pictures wait on the card beyond the session.
std::map<std::string, std::deque<Released>> gWaiting;

// The source's waiting data (gMutex held).
std::deque<Released> &waiting(const Source *s)
{
    // operator[] creates an empty queue the first time a port is used, so callers always get a
    // queue to read or append to.
    return gWaiting[s->entry.port];
}

using seam::hex;

// Copies at most four bytes into a zeroed word, then keeps only the given width. For example, size
// 2 with the bytes 34 12 gives 0x1234 on a little-endian host; size 0 copies nothing and gives 0.
uint32_t readLE(const void *buf, uint32_t size)
{
    uint32_t v = 0;
    std::memcpy(&v, buf, std::min<uint32_t>(size, 4));
    return size == 1 ? (v & 0xFF) : size == 2 ? (v & 0xFFFF) : v;
}

// Turns a core failure into this library's result. Failures the camera itself reports carry
// kDeviceError; Other, and any kind not listed, become the device internal error.
cdResult code(const Status &s)
{
    switch (s.failure) {
    case Failure::None: return cdOK;
    case Failure::NotFound: return cdDEVICE_NOT_FOUND;
    case Failure::InUse: return 0xC0; // Communication port in use
    case Failure::Busy: return kDeviceError | 0x81;
    case Failure::Lost: return cdCOMM_DISCONNECTED;
    case Failure::StoreFull: return kDeviceError | 0x84; // Device memory full
    case Failure::NotSupported: return cdNOT_SUPPORTED;
    case Failure::BadValue: return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    case Failure::Timeout: return 0xF4;
    case Failure::Cancelled: return 0x05;
    case Failure::Other: break;
    }
    return kDeviceError | 0x85; // Device internal error
}

Source *source(cdHSource h)
{
    return seam::registered(gMutex, gSources, h);
}

// An open source, or why not.
cdResult open(cdHSource h, Source **out, std::shared_ptr<gphoto::Camera> &device)
{
    Source *s = source(h);
    if (!s)
        return cdINVALID_HANDLE;
    std::lock_guard lock(gMutex);
    if (!s->device || s->device->lost())
        return cdCOMM_DISCONNECTED;
    device = s->device;
    *out = s;
    return cdOK;
}

Enumeration *enumeration(cdHEnum h)
{
    return seam::registered(gMutex, gEnums, h);
}

// The returned handle is the Enumeration's address. It stays allocated until the client's matching
// Release call; neither CDCloseSource nor CDFinishSDK frees it.
cdHEnum newEnum(Enumeration *e)
{
    std::lock_guard lock(gMutex);
    gEnums.insert(e);
    return e;
}

// The settings: the driver's widget and label table of each.
struct Setting
{
    // The widget name read and written on the camera. table names a label table that maps codes to
    // widget labels; a null table means the widget's text is the decimal code itself.
    const char *widget;
    const char *table;
};
// Settings with a table show the driver's labels, and the code is translated both ways through
// that table.
const Setting kShootingMode{"shootingmode", "cd_shootingmode"};
const Setting kAv{"aperture", "cd_aperture"};
const Setting kTv{"shutterspeed", "cd_shutterspeed"};
const Setting kExposureComp{"exposurecompensation", "cd_exposurecompensation"};
const Setting kFlash{"flashmode", "cd_flashmode"};
const Setting kIso{"iso", "cd_iso"};
const Setting kBeep{"beep", "cd_beep"};
const Setting kImageFormat{"imageformat", "cd_imageformat"};
// The driver has no widget for these; where a camera core offers them (the simulated bodies do), they
// hold the library's codes as numbers.
const Setting kWhiteBalance{"whitebalance", nullptr};
const Setting kAfDistance{"afdistance", nullptr};
const Setting kFlashComp{"flashcompensation", nullptr};
const Setting kMetering{"meteringmode", nullptr};
const Setting kContrast{"contrast", nullptr};
const Setting kColorGain{"colorgain", nullptr};
const Setting kSharpness{"sharpness", nullptr};
const Setting kPhotoEffect{"photoeffect", nullptr};
const Setting kColorTemperature{"colortemperature", nullptr};

// A code as the widget shows it, and back.
std::string labelOf(const Setting &s, uint32_t value)
{
    // Without a table the code is written as decimal text, so 5200 becomes "5200".
    return s.table ? gphoto::labelOf(gphoto::labelTable(s.table), value) : std::to_string(value);
}

// Without a table the label is parsed as base-10 digits. It succeeds once at least one character
// is consumed, so "abc" fails and "12abc" gives 12.
bool codeOf(const Setting &s, const std::string &label, uint32_t &value)
{
    if (s.table)
        return gphoto::codeOf(gphoto::labelTable(s.table), label, value);
    char *end = nullptr;
    value = uint32_t(std::strtoul(label.c_str(), &end, 10));
    return end && end != label.c_str();
}

// Three outcomes: no such widget, or a label that does not map to a code, returns properties
// unavailable (the code is kDeviceError | 0x50); a failed read returns its own mapped status;
// otherwise value holds the code.
cdResult getCode(gphoto::Camera &device, const Setting &s, uint32_t &value)
{
    if (!s.widget || !device.has(s.widget))
        return kDeviceError | 0x50; // Properties unavailable
    std::string label;
    if (const Status st = device.read(s.widget, label); !st)
        return code(st);
    return codeOf(s, label, value) ? cdResult(cdOK) : kDeviceError | 0x50;
}

cdResult setCode(gphoto::Camera &device, const Setting &s, uint32_t value)
{
    if (!s.widget || !device.has(s.widget))
        return kDeviceError | 0x50;
    const std::string label = labelOf(s, value);
    // A value the camera does not list is refused here; a camera that cannot list them decides itself.
    std::vector<std::string> choices;
    // If the choices cannot be read for any reason other than a lost camera, the write goes ahead;
    // an empty list also lets the camera decide.
    const Status st = device.choices(s.widget, choices);
    if (st.failure == Failure::Lost)
        return code(st);
    if (st && !choices.empty() && std::find(choices.begin(), choices.end(), label) == choices.end())
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    return code(device.write(s.widget, label));
}

// The codes the camera lists, or why it cannot list them.
cdResult accepted(gphoto::Camera &device, const Setting &s, std::vector<uint32_t> &out)
{
    out.clear();
    if (!s.widget || !device.has(s.widget))
        return cdNOT_SUPPORTED;
    std::vector<std::string> choices;
    if (const Status st = device.choices(s.widget, choices); !st)
        return st.failure == Failure::Lost ? code(st) : cdResult(cdNOT_SUPPORTED);
    for (const std::string &label : choices) {
        uint32_t v = 0;
        if (codeOf(s, label, v))
            out.push_back(v);
    }
    return cdOK;
}

cdResult familySet(cdHSource h, const Setting &s, uint16_t v)
{
    Source *src;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(h, &src, device))
        return r;
    return setCode(*device, s, v);
}

cdResult familyGet(cdHSource h, const Setting &s, uint16_t *pv)
{
    Source *src;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(h, &src, device))
        return r;
    // The null check comes after open(), so a closed or lost source reports that first. The code
    // is cut to 16 bits on the way out.
    if (!pv)
        return cdINVALID_PARAMETER;
    uint32_t v = 0;
    const cdResult r = getCode(*device, s, v);
    if (r == cdOK)
        *pv = uint16_t(v);
    return r;
}

// dataSize stays 0 for the plain 16-bit families; only the release-camera settings pass their
// record width.
cdResult familyReset(cdHSource h, const Setting &s, cdHEnum *phEnum, uint32_t dataSize = 0)
{
    Source *src;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(h, &src, device))
        return r;
    if (!phEnum)
        return cdINVALID_PARAMETER;
    std::vector<uint32_t> codes;
    if (const cdResult r = accepted(*device, s, codes))
        return r;
    auto *e = new Enumeration;
    e->first = std::move(codes);
    e->dataSize = dataSize;
    *phEnum = newEnum(e);
    return cdOK;
}

// A null count is reported as an invalid handle, not an invalid parameter. The count is the total
// number of entries, not the number still to come.
cdResult enumCount(cdHEnum h, uint32_t *pCount)
{
    Enumeration *e = enumeration(h);
    if (!e || !pCount)
        return cdINVALID_HANDLE;
    *pCount = uint32_t(e->first.size());
    return cdOK;
}

// Takes an enumeration's next entry (its position in `at`) for a record `out` of `room` bytes (gMutex
// held: the caller fills its record from what the lock guards).
cdResult enumTake(cdHEnum h, const void *out, Enumeration *&e, std::size_t &at, uint32_t room = UINT32_MAX)
{
    // The cast alone reads no memory; the handle is used only after gEnums confirms it is still
    // registered.
    e = static_cast<Enumeration *>(h);
    if (!gEnums.count(e) || !out)
        return cdINVALID_HANDLE;
    // Only matters where dataSize is set: an ISO enumeration has dataSize 2, so a room of 1 byte
    // returns 0x64. Everywhere else dataSize is 0 and the default room passes.
    if (room < e->dataSize)
        return 0x64; // Invalid length
    // Once the end is reached, every call returns cdENUM_NA. There is no rewind; the client needs
    // a new Reset to read the entries again.
    if (e->pos >= e->first.size())
        return cdENUM_NA;
    at = e->pos++;
    return cdOK;
}

// b is optional. Where no second value was stored for an entry, it reads 0.
cdResult enumNext16(cdHEnum h, uint16_t *a, uint16_t *b)
{
    std::lock_guard lock(gMutex);
    Enumeration *e;
    std::size_t at;
    if (const cdResult r = enumTake(h, a, e, at))
        return r;
    *a = uint16_t(e->first[at]);
    if (b)
        *b = uint16_t(at < e->second.size() ? e->second[at] : 0);
    return cdOK;
}

cdResult enumRelease(cdHEnum h)
{
    std::lock_guard lock(gMutex);
    auto *e = static_cast<Enumeration *>(h);
    // erase returns 0 for a handle that is not registered, so a second Release returns invalid
    // handle and does not delete twice.
    if (!gEnums.erase(e))
        return cdINVALID_HANDLE;
    delete e;
    return cdOK;
}

// Release-camera settings: identifier, setting and data size. The driver has widgets for ISO and the beep.
struct RelSetting
{
    // Identifier, the setting behind it, and the exact byte width of its value, which is used as
    // the length for Set, the minimum buffer for Get, and the entry width of its enumeration.
    uint32_t id;
    Setting setting;
    uint32_t size;
};
const RelSetting kRelSettings[] = {
    {cdREL_SET_ISO_SPEED_RATINGS, kIso, 2},      {cdREL_SET_BEEP, kBeep, 1},
    {cdREL_SET_ML_WEI_MODE, kMetering, 1},       {cdREL_SET_CONTRAST, kContrast, 1},
    {cdREL_SET_COLOR_GAIN, kColorGain, 1},       {cdREL_SET_SHARPNESS, kSharpness, 1},
    {cdREL_SET_PHOTO_EFFECT, kPhotoEffect, 2},   {cdREL_SET_COLOR_TEMPERATURE, kColorTemperature, 2},
};

// A linear search of the eight entries. An unknown identifier returns null, which callers report
// as properties unavailable or invalid parameter.
const RelSetting *relSetting(uint32_t id)
{
    for (const auto &r : kRelSettings)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Only progress option 3 reports anything; any other option, or a null callback, stays silent. The
// status argument is always 0.
void progress(cdProgressCallbackFunction fn, cdContext ctx, uint32_t option, int percent)
{
    if (fn && option == 3)
        fn(uint32_t(percent), 0, ctx);
}

// Copies the callback slots under the lock and calls the client with the lock released. Each call
// passes a 4-byte buffer holding the event's parameter; the buffer is a local, so it is valid only
// during the callback.
void deliver(Source *s, const gphoto::Event &e)
{
    CallbackPtr events, releases;
    {
        std::lock_guard lock(gMutex);
        events = s->events;
        releases = s->releases;
    }
    // Events the library posts itself (the release start and end from CDRelease) and release
    // events from the core go to the release callback, if there is one.
    if ((e.kind == gphoto::Event::Posted || e.kind == gphoto::Event::ReleaseEvent) && releases) {
        releases->invoke([&](void *fn, uintptr_t ctx) {
            const uint32_t data = e.parameter;
            reinterpret_cast<cdReleaseEventCallbackFunction>(fn)(e.code, &data, 4, ctx);
        });
    } else if (e.kind == gphoto::Event::Lost && events) {
        // A pulled cable is event 13 with the shutdown severity.
        events->invoke([&](void *fn, uintptr_t ctx) {
            const uint32_t data = 0;
            // kSeverityShutdown | 13 is 0x0004000D.
            reinterpret_cast<cdEventCallbackFunction>(fn)(kSeverityShutdown | 13, &data, 4, ctx);
        });
    } else if (e.kind == gphoto::Event::DeviceEvent && (e.code & 0xF000) == 0 && events) {
        // The library's own event codes, with their severity in bits 16 to 19 (a simulated camera raises
        // them), its keep-alive among them; PTP's event codes start at 0x4000.
        events->invoke([&](void *fn, uintptr_t ctx) {
            const uint32_t data = e.parameter;
            reinterpret_cast<cdEventCallbackFunction>(fn)(e.code, &data, 4, ctx);
        });
    }
}

// Tells the camera which of its events the source listens for.
void listen(Source *s)
{
    bool events, releases;
    std::shared_ptr<gphoto::Camera> device;
    {
        std::lock_guard lock(gMutex);
        events = bool(s->events);
        releases = bool(s->releases);
        device = s->device;
    }
    // Called after every change to either slot, so the camera reports only the kinds of event that
    // currently have a callback.
    if (device)
        device->listen(events, releases);
}

// The callback is taken out of its slot and retired before the thread is stopped, so a frame
// fetched while the thread winds down never reaches the client.
void stopFrames(Source *s)
{
    CallbackPtr frames;
    {
        std::lock_guard lock(gMutex);
        frames.swap(s->frames);
    }
    if (frames)
        frames->retire();
    s->frameThread.stop();
}

} // namespace

} // namespace qzl::sdk::cd

using namespace qzl::sdk;
using namespace qzl::sdk::cd;

extern "C" {

// The end of an enumeration F: CDEnum<F>Release and CDGet<F>Count.
#define QZL_CD_ENUM_END(F)                                                                                   \
    cdResult CDEnum##F##Release(cdHEnum hEnum)                                                               \
    {                                                                                                        \
        QZL_SEAM_ENTER("CDEnum" #F "Release", std::string());                                                \
        return enumRelease(hEnum);                                                                           \
    }                                                                                                        \
    cdResult CDGet##F##Count(cdHEnum hEnum, uint32_t *pCount)                                                \
    {                                                                                                        \
        QZL_SEAM_ENTER("CDGet" #F "Count", std::string());                                                   \
        return enumCount(hEnum, pCount);                                                                     \
    }
// An enumeration F of 16-bit codes, after its Reset: CDEnum<F>Next and its end.
#define QZL_CD_ENUM16(F)                                                                                     \
    cdResult CDEnum##F##Next(cdHEnum hEnum, uint16_t *pValue)                                                \
    {                                                                                                        \
        QZL_SEAM_ENTER("CDEnum" #F "Next", std::string());                                                   \
        return enumNext16(hEnum, pValue, nullptr);                                                           \
    }                                                                                                        \
    QZL_CD_ENUM_END(F)

cdResult CDStartSDK(const cdVersionInfo *pVersion, uint32_t Option)
{
    // Starting the library chooses the core that serves it.
    chooseCore();
    QZL_SEAM_ENTER("CDStartSDK", std::to_string(Option));
    // Only a 40-byte version record with major version 7 is accepted; Option is only written to
    // the journal.
    if (!pVersion || pVersion->Size != 40 || pVersion->MajorVersion != 7)
        return 0x06; // Incompatible version
    return cdOK;
}

cdResult CDFinishSDK(void)
{
    // Nothing is torn down here: open sources and enumerations stay allocated until their own
    // Close or Release calls.
    QZL_SEAM_ENTER("CDFinishSDK", std::string());
    return cdOK;
}

// Kind is only written to the journal. The cameras are listed without holding the lock, and each
// entry of the enumeration is just an index 0 … n − 1 into the new gListed.
cdResult CDEnumDeviceReset(uint32_t Kind, cdHEnum *phEnum)
{
    QZL_SEAM_ENTER("CDEnumDeviceReset", std::to_string(Kind));
    if (!phEnum)
        return cdINVALID_PARAMETER;
    const std::vector<gphoto::CameraEntry> cams = seam::listCameras(gphoto::Protocol::CanonOld);
    auto *e = new Enumeration;
    {
        std::lock_guard lock(gMutex);
        gListed = cams;
        for (uint32_t i = 0; i < cams.size(); ++i)
            e->first.push_back(i);
    }
    *phEnum = newEnum(e);
    return cdOK;
}

cdResult CDEnumDeviceNext(cdHEnum hEnum, cdSourceInfo *pSourceInfo)
{
    QZL_SEAM_ENTER("CDEnumDeviceNext", std::string());
    std::lock_guard lock(gMutex);
    Enumeration *e;
    std::size_t at;
    if (const cdResult r = enumTake(hEnum, pSourceInfo, e, at))
        return r;
    const uint32_t index = e->first[at];
    // Zeroing first gives the NUL padding after a shorter name; DeviceId is the index CDOpenSource
    // reads back.
    std::memset(pSourceInfo, 0, sizeof *pSourceInfo);
    pSourceInfo->DeviceId = index;
    if (index < gListed.size()) {
        // NUL-padded; a name of 64 bytes has no NUL.
        const std::string &model = gListed[index].model;
        const std::size_t n = std::min(model.size(), sizeof pSourceInfo->ListedName);
        std::memcpy(pSourceInfo->ListedName, model.data(), n);
        std::memcpy(pSourceInfo->ReportedName, model.data(), n);
    }
    return cdOK;
}

QZL_CD_ENUM_END(Device)

cdResult CDOpenSource(const cdSourceInfo *pSourceInfo, cdHSource *phSource)
{
    QZL_SEAM_ENTER("CDOpenSource", pSourceInfo ? std::to_string(pSourceInfo->DeviceId) : std::string());
    if (!pSourceInfo || !phSource)
        return cdINVALID_PARAMETER;
    // The entry is copied so the camera is opened with the lock released. A failed open returns
    // before anything is allocated or registered.
    gphoto::CameraEntry entry;
    {
        std::lock_guard lock(gMutex);
        if (pSourceInfo->DeviceId >= gListed.size())
            return cdDEVICE_NOT_FOUND;
        entry = gListed[pSourceInfo->DeviceId];
    }
    std::shared_ptr<gphoto::Camera> device;
    if (const Status s = seam::openCamera(entry, device); !s)
        return code(s);
    auto *src = new Source;
    src->entry = entry;
    src->device = device;
    // The sink captures the raw Source pointer; CDCloseSource clears the sink before it deletes
    // the source.
    device->setEventSink([src](const gphoto::Event &e) { deliver(src, e); });
    // The source is registered only once it is complete, so no lookup can find it half built.
    std::lock_guard lock(gMutex);
    gSources.insert(src);
    *phSource = src;
    return cdOK;
}

// Order matters here: stop live view, unregister the handle, take the camera, clear its sink and
// close it, then retire the callbacks and delete. Released pictures still queued for the port stay
// in gWaiting.
cdResult CDCloseSource(cdHSource hSource)
{
    QZL_SEAM_ENTER("CDCloseSource", std::string());
    Source *s = source(hSource);
    if (!s)
        return cdINVALID_HANDLE;
    stopFrames(s);
    std::shared_ptr<gphoto::Camera> device;
    {
        std::lock_guard lock(gMutex);
        gSources.erase(s);
        device.swap(s->device);
    }
    if (device) {
        device->setEventSink(nullptr);
        device->close();
    }
    // Callbacks of the source never run again.
    for (const CallbackPtr &c : {s->events, s->releases})
        if (c)
            c->retire();
    s->frameThread.release();
    delete s;
    return cdOK;
}

// Replaces any earlier event callback and retires it, so that callback's handle no longer matches
// in Unregister. The new handle is the Callback object's address.
cdResult CDRegisterEventCallbackFunction(cdHSource hSource, cdEventCallbackFunction pFunc, cdContext Context,
                                         cdHandle *phFunc)
{
    QZL_SEAM_ENTER("CDRegisterEventCallbackFunction", std::string());
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pFunc || !phFunc)
        return cdINVALID_PARAMETER;
    auto fresh = std::make_shared<Callback>(reinterpret_cast<void *>(pFunc), Context);
    CallbackPtr old;
    {
        std::lock_guard lock(gMutex);
        old = s->events;
        s->events = fresh;
    }
    if (old)
        old->retire();
    listen(s);
    *phFunc = fresh.get();
    return cdOK;
}

cdResult CDUnregisterEventCallbackFunction(cdHSource hSource, cdHandle hFunc)
{
    QZL_SEAM_ENTER("CDUnregisterEventCallbackFunction", std::string());
    Source *s = source(hSource);
    if (!s)
        return cdINVALID_HANDLE;
    CallbackPtr old;
    {
        std::lock_guard lock(gMutex);
        // Only the handle of the current callback is accepted; a stale or foreign one returns
        // invalid handle and changes nothing.
        if (!s->events || s->events.get() != hFunc)
            return cdINVALID_HANDLE;
        old.swap(s->events);
    }
    old->retire();
    listen(s);
    return cdOK;
}

// Option is only journalled. Up to three properties are listed, always in the order battery,
// owner, clock, each only where the camera has the widgets behind it.
cdResult CDEnumDevicePropertyReset(cdHSource hSource, uint32_t Option, cdHEnum *phEnum)
{
    QZL_SEAM_ENTER("CDEnumDevicePropertyReset", std::to_string(Option));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!phEnum)
        return cdINVALID_PARAMETER;
    auto *e = new Enumeration;
    if (device->has("power"))
        e->first.push_back(cdDEVICE_PROP_BATTERY_STATUS);
    if (device->has("ownername"))
        e->first.push_back(cdDEVICE_PROP_OWNER_NAME);
    if (device->has("syncdatetime") || device->has("datetime"))
        e->first.push_back(cdDEVICE_PROP_TIME);
    *phEnum = newEnum(e);
    return cdOK;
}

cdResult CDEnumDevicePropertyNext(cdHEnum hEnum, uint32_t *pPropId)
{
    QZL_SEAM_ENTER("CDEnumDevicePropertyNext", std::string());
    std::lock_guard lock(gMutex);
    Enumeration *e;
    std::size_t at;
    if (const cdResult r = enumTake(hEnum, pPropId, e, at))
        return r;
    *pPropId = e->first[at];
    return cdOK;
}

cdResult CDEnumDevicePropertyRelease(cdHEnum hEnum)
{
    QZL_SEAM_ENTER("CDEnumDevicePropertyRelease", std::string());
    return enumRelease(hEnum);
}

cdResult CDGetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t *pSize, void *pBuf)
{
    QZL_SEAM_ENTER("CDGetDevicePropertyData", hex(PropId));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pSize || !pBuf)
        return cdINVALID_PARAMETER;
    std::string text;
    if (PropId == cdDEVICE_PROP_OWNER_NAME) {
        if (const Status st = device->read("ownername", text); !st)
            return code(st);
        // The owner text goes out with its NUL: "Ann" needs and copies 4 bytes, and *pSize becomes
        // 4.
        const uint32_t need = uint32_t(text.size() + 1);
        if (*pSize < need)
            return 0x64; // Invalid length
        std::memcpy(pBuf, text.c_str(), need);
        *pSize = need;
        return cdOK;
    }
    uint32_t v = 0;
    if (PropId == cdDEVICE_PROP_TIME) {
        // Only a camera core with the clock's widget can tell the time.
        if (!device->has("datetime"))
            return kDeviceError | 0x50;
        if (*pSize < 4)
            return 0x64;
        double seconds = 0;
        if (const Status st = device->readNumber("datetime", seconds); !st)
            return code(st);
        // Seconds are truncated to a whole 32-bit number.
        v = uint32_t(seconds);
    } else if (PropId == cdDEVICE_PROP_BATTERY_STATUS) {
        if (*pSize < 4)
            return 0x64;
        if (const Status st = device->read("power", text); !st)
            return code(st);
        // The driver says "AC adapter (power OK)" or "on battery (power bad)"; the library's levels are
        // 6 for a good and 4 for a weak supply, unless the core tells the level in them.
        const uint32_t from = text.find("AC adapter") != std::string::npos ? 1 : 2;
        uint32_t level = text.find("power OK") != std::string::npos    ? 6
                         : text.find("power bad") != std::string::npos ? 4
                                                                       : 0;
        double exact = 0;
        if (device->has("powerlevel") && device->readNumber("powerlevel", exact))
            level = uint32_t(exact);
        // Supply in bits 28 and up, level in the low 4 bits. "AC adapter (power OK)" gives (1 <<
        // 28) | 6 = 0x10000006 and "on battery (power bad)" gives 0x20000004; a core's powerlevel
        // of 18 keeps only 18 & 0xF = 2.
        v = (from << 28) | (level & 0xF);
    } else {
        return kDeviceError | 0x50;
    }
    std::memcpy(pBuf, &v, 4);
    *pSize = 4;
    return cdOK;
}

cdResult CDSetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t Size, const void *pBuf)
{
    QZL_SEAM_ENTER("CDSetDevicePropertyData", hex(PropId) + " " + std::to_string(Size));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pBuf)
        return cdINVALID_PARAMETER;
    if (PropId == cdDEVICE_PROP_OWNER_NAME) {
        // 1 to 32 bytes. strnlen stops at the first NUL within Size, so the text needs no NUL of
        // its own.
        if (Size == 0 || Size > 32)
            return 0x64;
        const char *p = static_cast<const char *>(pBuf);
        return code(device->write("ownername", std::string(p, strnlen(p, Size))));
    }
    if (PropId == cdDEVICE_PROP_TIME) {
        // Exactly 4 bytes, the same width the getter writes. The syncdatetime path ignores the
        // value.
        if (Size != 4)
            return 0x64;
        // libgphoto2's driver sets the camera's clock to the computer's, which is the time the kit
        // sends; a core without that switch takes the time itself (a simulated body).
        if (device->has("syncdatetime"))
            return code(device->writeNumber("syncdatetime", 1));
        if (!device->has("datetime"))
            return kDeviceError | 0x50;
        uint32_t seconds = 0;
        std::memcpy(&seconds, pBuf, 4);
        return code(device->writeNumber("datetime", double(seconds)));
    }
    return kDeviceError | 0x50;
}

// Needs a camera that can capture. A null pFunc is allowed: the source enters release control with
// no release callback. Calling again replaces the callback and retires the old one.
cdResult CDEnterReleaseControl(cdHSource hSource, cdReleaseEventCallbackFunction pFunc, cdContext Context)
{
    QZL_SEAM_ENTER("CDEnterReleaseControl", std::string());
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!(device->abilities() & gphoto::Camera::CanCapture))
        return cdNOT_SUPPORTED;
    CallbackPtr fresh = pFunc ? std::make_shared<Callback>(reinterpret_cast<void *>(pFunc), Context) : nullptr;
    CallbackPtr old;
    {
        std::lock_guard lock(gMutex);
        old = s->releases;
        s->releases = fresh;
        s->releaseControl = true;
    }
    if (old)
        old->retire();
    listen(s);
    return cdOK;
}

cdResult CDExitReleaseControl(cdHSource hSource)
{
    QZL_SEAM_ENTER("CDExitReleaseControl", std::string());
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    CallbackPtr old;
    {
        std::lock_guard lock(gMutex);
        if (!s->releaseControl)
            return 0xF1; // Invalid function call
        old.swap(s->releases);
        s->releaseControl = false;
    }
    if (old)
        old->retire();
    listen(s);
    return cdOK;
}

cdResult CDSelectReleaseDataKind(cdHSource hSource, uint32_t Kind)
{
    QZL_SEAM_ENTER("CDSelectReleaseDataKind", std::to_string(Kind));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // Only the 4 bits CDRelease and CDGetReleasedData read are allowed; 0 would queue nothing.
    if (Kind == 0 || Kind > 15)
        return cdINVALID_PARAMETER;
    std::lock_guard lock(gMutex);
    s->dataKind = Kind;
    return cdOK;
}

cdResult CDGetReleaseControlFaculty(cdHSource hSource, uint32_t *pFaculty)
{
    QZL_SEAM_ENTER("CDGetReleaseControlFaculty", std::string());
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pFaculty)
        return cdINVALID_PARAMETER;
    // Release control; live view with the live view off while shooting (the driver stops it for a
    // release); zoom, shooting parameters and the focus lock where the camera has their widgets.
    const uint32_t can = device->abilities();
    // For example, a camera that can capture and preview but has no zoom, parameter or focus-lock
    // widgets reports 0x40000000 | 0x4 | 0x8 = 0x4000000C.
    uint32_t faculty = 0;
    if (can & gphoto::Camera::CanCapture)
        faculty |= 0x40000000;
    if (can & gphoto::Camera::CanPreview)
        faculty |= 0x4 | 0x8;
    if ((can & gphoto::Camera::CanZoom) && device->has("zoom"))
        faculty |= 0x1;
    if ((can & gphoto::Camera::CanSetParameters) &&
        (device->has("iso") || device->has("aperture") || device->has("shutterspeed")))
        faculty |= 0x2;
    if (device->has("focuslock"))
        faculty |= 0x10;
    *pFaculty = faculty;
    return cdOK;
}

cdResult CDRelease(cdHSource hSource, uint32_t SyncWithViewfinder, cdProgressCallbackFunction pFunc,
                   cdContext Context, uint32_t ProgressOption, uint32_t *pNumData)
{
    QZL_SEAM_ENTER("CDRelease", std::to_string(SyncWithViewfinder));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    uint32_t kind;
    {
        std::lock_guard lock(gMutex);
        if (!s->releaseControl)
            return 0xF1;
        // The kind is read once, before the capture, so a change made meanwhile takes effect on
        // the next release.
        kind = s->dataKind;
    }
    progress(pFunc, Context, ProgressOption, 0);
    std::string folder, name;
    if (const Status st = device->capture(folder, name); !st)
        return code(st);
    // The rest of the release in quarters, as the library reports it, once the picture is taken.
    for (const int percent : {25, 50, 75, 100})
        progress(pFunc, Context, ProgressOption, percent);
    uint32_t toPc = 0;
    {
        std::lock_guard lock(gMutex);
        auto &queue = waiting(s);
        // Kind 3 queues the thumbnail, then the full picture, and reports 2; a kind with only bit
        // 4 or 8 queues nothing and reports 0.
        if (kind & 1) {
            queue.push_back({folder, name, true});
            ++toPc;
        }
        if (kind & 2) {
            queue.push_back({folder, name, false});
            ++toPc;
        }
    }
    // Reported after the call, as the library reports a finished release.
    gphoto::Event e;
    e.kind = gphoto::Event::Posted;
    e.code = 28; // release start
    // Posted events come back through deliver() to the release callback, so a client in release
    // control sees 28 and then 29 with the count.
    device->post(e);
    e.code = 29; // release complete, with the number of data to fetch
    e.parameter = toPc;
    device->post(e);
    if (pNumData)
        *pNumData = toPc;
    return cdOK;
}

cdResult CDGetReleasedData(cdHSource hSource, cdProgressCallbackFunction pFunc, cdContext Context,
                           uint32_t ProgressOption, cdReleaseImageInfo *pInfo, const cdStgMedium *pStg)
{
    QZL_SEAM_ENTER("CDGetReleasedData", std::string());
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // Only storage kind 0 with a file name is accepted.
    if (!pStg || pStg->Kind != 0 || !pStg->FileName)
        return cdINVALID_PARAMETER;
    Released item;
    uint32_t kind;
    {
        std::lock_guard lock(gMutex);
        const auto &queue = waiting(s);
        if (queue.empty())
            return kDeviceError | 0x8D; // Device not released
        // The item is copied and the queue left unchanged while the download runs with the lock
        // released.
        item = queue.front();
        kind = s->dataKind;
    }
    std::vector<uint8_t> data;
    const Status st = device->download(item.folder, item.name, item.thumbnail, data,
                                       [&](int percent) { progress(pFunc, Context, ProgressOption, percent); });
    // A picture that failed to arrive stays first, for another attempt.
    if (!st)
        return code(st);
    if (!seam::writeFile(pStg->FileName, data))
        return 0x28; // File write error
    bool last;
    {
        std::lock_guard lock(gMutex);
        auto &queue = waiting(s);
        if (!queue.empty())
            queue.pop_front();
        // The data leaves the queue only after it has been written to the file. last is true when
        // no other queued entry belongs to the same picture.
        last = std::none_of(queue.begin(), queue.end(), [&](const Released &r) { return r.samePicture(item); });
    }
    // Pictures for the computer only leave the card once everything of them is here.
    if (last && !(kind & 0xC))
        device->remove(item.folder, item.name);
    if (pInfo) {
        // 1 for a thumbnail, 2 for a full picture; number and dimensions are always 0.
        pInfo->DataType = item.thumbnail ? 1 : 2;
        pInfo->Size = uint32_t(data.size());
        pInfo->Number = 0;
        pInfo->Width = 0;
        pInfo->Height = 0;
    }
    return cdOK;
}

cdResult CDStartViewfinder(cdHSource hSource, uint32_t Format, cdViewfinderCallbackFunction pFunc, cdContext Context)
{
    QZL_SEAM_ENTER("CDStartViewfinder", std::to_string(Format));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pFunc)
        return cdINVALID_PARAMETER;
    if (!(device->abilities() & gphoto::Camera::CanPreview))
        return cdNOT_SUPPORTED;
    auto frames = std::make_shared<Callback>(reinterpret_cast<void *>(pFunc), Context);
    {
        std::lock_guard lock(gMutex);
        // A second start while live view runs returns 0xF1 and leaves the running one alone.
        if (s->frames)
            return 0xF1;
        s->frames = frames;
    }
    // The frame handler holds its own reference to the Callback, so the object stays valid after
    // stopFrames takes it out of the slot; once retired it no longer calls the client.
    s->frameThread.start(
        device,
        [frames](const std::vector<uint8_t> &frame) {
            frames->invoke([&](void *fn, uintptr_t ctx) {
                reinterpret_cast<cdViewfinderCallbackFunction>(fn)(frame.data(), uint32_t(frame.size()), 0, ctx);
            });
        },
        true);
    return cdOK;
}

cdResult CDTermViewfinder(cdHSource hSource)
{
    QZL_SEAM_ENTER("CDTermViewfinder", std::string());
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    {
        std::lock_guard lock(gMutex);
        if (!s->frames)
            return 0xF1;
    }
    stopFrames(s);
    return cdOK;
}

cdResult CDSelectViewFinderCameraOutput(cdHSource hSource, uint32_t Output)
{
    QZL_SEAM_ENTER("CDSelectViewFinderCameraOutput", std::to_string(Output));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // The driver always shows live view on the computer; there is no other output to choose.
    return Output >= 1 && Output <= 3 ? cdOK : cdINVALID_PARAMETER;
}

cdResult CDActViewfinderAutoFunctions(cdHSource hSource, uint32_t Functions)
{
    QZL_SEAM_ENTER("CDActViewfinderAutoFunctions", std::to_string(Functions));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // libgphoto2's driver has no widget for them; a simulated body has.
    if (!device->has("autofunctions"))
        return cdNOT_SUPPORTED;
    return code(device->writeNumber("autofunctions", double(Functions)));
}

cdResult CDGetMaximumZoomPos(cdHSource hSource, uint32_t *pMaxZoomPos, uint32_t *pMaxOpticalZoomPos)
{
    QZL_SEAM_ENTER("CDGetMaximumZoomPos", std::string());
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pMaxZoomPos || !pMaxOpticalZoomPos)
        return cdINVALID_PARAMETER;
    float minimum = 0, maximum = 0, step = 1;
    if (!device->has("zoom"))
        return cdNOT_SUPPORTED;
    if (const Status st = device->range("zoom", minimum, maximum, step); !st)
        return code(st);
    *pMaxZoomPos = *pMaxOpticalZoomPos = uint32_t(maximum);
    // The first maximum where the core tells it apart.
    double first = 0;
    if (device->has("zoomfirstmax") && device->readNumber("zoomfirstmax", first))
        *pMaxZoomPos = uint32_t(first);
    return cdOK;
}

cdResult CDGetZoomPos(cdHSource hSource, uint32_t *pZoomPos)
{
    QZL_SEAM_ENTER("CDGetZoomPos", std::string());
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pZoomPos)
        return cdINVALID_PARAMETER;
    if (!device->has("zoom"))
        return cdNOT_SUPPORTED;
    double v = 0;
    if (const Status st = device->readNumber("zoom", v); !st)
        return code(st);
    *pZoomPos = uint32_t(v);
    return cdOK;
}

cdResult CDSetZoomPos(cdHSource hSource, uint32_t ZoomPos)
{
    QZL_SEAM_ENTER("CDSetZoomPos", std::to_string(ZoomPos));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!device->has("zoom"))
        return cdNOT_SUPPORTED;
    float minimum = 0, maximum = 0, step = 1;
    if (const Status st = device->range("zoom", minimum, maximum, step); !st)
        return code(st);
    // The limit is the widget's range maximum, truncated like the one CDGetMaximumZoomPos reports.
    if (ZoomPos > uint32_t(maximum))
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    return code(device->writeNumber("zoom", double(ZoomPos)));
}

#ifndef QZL_CDSDK_WITHOUT_AFLOCK
cdResult CDAFLock(cdHSource hSource, uint32_t Lock)
{
    QZL_SEAM_ENTER("CDAFLock", std::to_string(Lock));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // libgphoto2's driver has no focus lock; a simulated body may have.
    if (!device->has("focuslock"))
        return cdNOT_SUPPORTED;
    // Any non-zero Lock is written as 1.
    return code(device->writeNumber("focuslock", Lock != 0 ? 1 : 0));
}
#endif

cdResult CDSetImageFormatAttribute(cdHSource hSource, uint16_t Quality, uint16_t Size)
{
    QZL_SEAM_ENTER("CDSetImageFormatAttribute", hex(Quality) + " " + hex(Size));
    // Quality goes in the high byte and Size in the low one: Quality 2, Size 1 gives 0x0201, the
    // code translated through the image-format table.
    return familySet(hSource, kImageFormat, uint16_t((Quality << 8) | (Size & 0xFF)));
}

cdResult CDGetImageFormatAttribute(cdHSource hSource, uint16_t *pQuality, uint16_t *pSize)
{
    QZL_SEAM_ENTER("CDGetImageFormatAttribute", std::string());
    if (!pQuality || !pSize)
        return cdINVALID_PARAMETER;
    uint16_t v = 0;
    const cdResult r = familyGet(hSource, kImageFormat, &v);
    if (r == cdOK) {
        *pQuality = uint16_t(v >> 8);
        *pSize = uint16_t(v & 0xFF);
    }
    return r;
}

cdResult CDEnumImageFormatAttributeReset(cdHSource hSource, cdHEnum *phEnum)
{
    QZL_SEAM_ENTER("CDEnumImageFormatAttributeReset", std::string());
    const cdResult r = familyReset(hSource, kImageFormat, phEnum);
    if (r != cdOK)
        return r;
    Enumeration *e = enumeration(*phEnum);
    // The lock is needed because the enumeration is already registered and visible to other calls.
    // Each code is split so first keeps the quality and second the size.
    std::lock_guard lock(gMutex);
    for (uint32_t &v : e->first) {
        e->second.push_back(v & 0xFF);
        v >>= 8;
    }
    return cdOK;
}

cdResult CDEnumImageFormatAttributeNext(cdHEnum hEnum, uint16_t *pQuality, uint16_t *pSize)
{
    QZL_SEAM_ENTER("CDEnumImageFormatAttributeNext", std::string());
    // Only pSize is checked here; a null pQuality is caught by enumTake and reported as invalid
    // handle.
    if (!pSize)
        return cdINVALID_PARAMETER;
    return enumNext16(hEnum, pQuality, pSize);
}

QZL_CD_ENUM_END(ImageFormatAttribute)

#define QZL_CD_FAMILY(F, SETTING)                                                                            \
    cdResult CDSet##F(cdHSource hSource, uint16_t Value)                                                     \
    {                                                                                                        \
        QZL_SEAM_ENTER("CDSet" #F, hex(Value));                                                              \
        return familySet(hSource, SETTING, Value);                                                           \
    }                                                                                                        \
    cdResult CDGet##F(cdHSource hSource, uint16_t *pValue)                                                   \
    {                                                                                                        \
        QZL_SEAM_ENTER("CDGet" #F, std::string());                                                           \
        return familyGet(hSource, SETTING, pValue);                                                          \
    }                                                                                                        \
    cdResult CDEnum##F##Reset(cdHSource hSource, cdHEnum *phEnum)                                            \
    {                                                                                                        \
        QZL_SEAM_ENTER("CDEnum" #F "Reset", std::string());                                                  \
        return familyReset(hSource, SETTING, phEnum);                                                        \
    }                                                                                                        \
    QZL_CD_ENUM16(F)
QZL_CD_FAMILY(ShootingMode, kShootingMode)
QZL_CD_FAMILY(AvValue, kAv)
QZL_CD_FAMILY(TvValue, kTv)
QZL_CD_FAMILY(ExposureComp, kExposureComp)
QZL_CD_FAMILY(WBSetting, kWhiteBalance)
QZL_CD_FAMILY(AFDistanceSetting, kAfDistance)
#undef QZL_CD_FAMILY

cdResult CDSetFlashSetting(cdHSource hSource, uint16_t Mode, uint16_t Compensation)
{
    QZL_SEAM_ENTER("CDSetFlashSetting", hex(Mode) + " " + hex(Compensation));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // 0xFF leaves a half unchanged. libgphoto2's driver has no flash compensation: with it, only the
    // unchanged half is taken.
    if (Compensation != 0xFF && !device->has(kFlashComp.widget))
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    if (Mode != 0xFF)
        if (const cdResult r = setCode(*device, kFlash, Mode))
            return r;
    return Compensation == 0xFF ? cdResult(cdOK) : setCode(*device, kFlashComp, Compensation);
}

cdResult CDGetFlashSetting(cdHSource hSource, uint16_t *pMode, uint16_t *pCompensation)
{
    QZL_SEAM_ENTER("CDGetFlashSetting", std::string());
    if (!pMode || !pCompensation)
        return cdINVALID_PARAMETER;
    const cdResult r = familyGet(hSource, kFlash, pMode);
    *pCompensation = 0xFF;
    if (r == cdOK)
        if (Source *s = source(hSource)) {
            std::shared_ptr<gphoto::Camera> device;
            {
                std::lock_guard lock(gMutex);
                device = s->device;
            }
            uint32_t v = 0;
            // The compensation is read on its own copy of the camera; a failure there leaves 0xFF
            // and does not change the result.
            if (device && device->has(kFlashComp.widget) && getCode(*device, kFlashComp, v) == cdOK)
                *pCompensation = uint16_t(v);
        }
    return r;
}

cdResult CDEnumFlashSettingReset(cdHSource hSource, cdHEnum *phEnum)
{
    QZL_SEAM_ENTER("CDEnumFlashSettingReset", std::string());
    return familyReset(hSource, kFlash, phEnum);
}

QZL_CD_ENUM16(FlashSetting)

cdResult CDGetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t *pSize, void *pBuf)
{
    QZL_SEAM_ENTER("CDGetRelCamSettingData", hex(SettingId));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    const RelSetting *rs = relSetting(SettingId);
    if (!rs)
        return kDeviceError | 0x50;
    // The buffer must hold at least the setting's width; *pSize then becomes exactly that width.
    if (!pSize || !pBuf || *pSize < rs->size)
        return 0x64;
    uint32_t v = 0;
    if (const cdResult r = getCode(*device, rs->setting, v))
        return r;
    // Copies the low rs->size bytes of the code, which on a little-endian host is the code itself,
    // such as 2 bytes for ISO.
    std::memcpy(pBuf, &v, rs->size);
    *pSize = rs->size;
    return cdOK;
}

cdResult CDSetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t Size, const void *pBuf)
{
    QZL_SEAM_ENTER("CDSetRelCamSettingData", hex(SettingId) + " " + std::to_string(Size) + " " +
                                                 (pBuf && Size ? hex(readLE(pBuf, Size)) : std::string("-")));
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    const RelSetting *rs = relSetting(SettingId);
    if (!rs)
        return kDeviceError | 0x50;
    // The length must equal the width exactly: 1 byte for the beep, 2 for ISO.
    if (!pBuf || Size != rs->size)
        return 0x64;
    return setCode(*device, rs->setting, readLE(pBuf, Size));
}

cdResult CDEnumRelCamSettingDataReset(cdHSource hSource, uint32_t SettingId, cdHEnum *phEnum, uint32_t *pDataSize)
{
    QZL_SEAM_ENTER("CDEnumRelCamSettingDataReset", hex(SettingId));
    const RelSetting *rs = relSetting(SettingId);
    if (!rs || !phEnum)
        return cdINVALID_PARAMETER;
    const cdResult r = familyReset(hSource, rs->setting, phEnum, rs->size);
    // The width is reported so the client can size the buffer for each Next call.
    if (r == cdOK && pDataSize)
        *pDataSize = rs->size;
    return r;
}

cdResult CDEnumRelCamSettingDataNext(cdHEnum hEnum, uint32_t Size, void *pValue)
{
    QZL_SEAM_ENTER("CDEnumRelCamSettingDataNext", std::string());
    std::lock_guard lock(gMutex);
    Enumeration *e;
    std::size_t at;
    if (const cdResult r = enumTake(hEnum, pValue, e, at, Size))
        return r;
    const uint32_t v = e->first[at];
    // Copies exactly dataSize bytes, which enumTake has checked fit within Size.
    std::memcpy(pValue, &v, e->dataSize);
    return cdOK;
}

QZL_CD_ENUM_END(RelCamSettingData)

#undef QZL_CD_ENUM16
#undef QZL_CD_ENUM_END

// Entry points the kit binds but never calls.
#define N(name)                                                                                              \
    cdResult name(void)                                                                                      \
    {                                                                                                        \
        return cdNOT_SUPPORTED;                                                                              \
    }
#define X(name)
#include "platform/sdk/CdSdkExports.inc"
#undef N
#undef X

} // extern "C"
