// The older-PowerShot library over libgphoto2: sources are the bodies of the older protocol that the
// core lists (libgphoto2's canon driver); settings are the driver's configuration widgets with the
// same codes; a release is the driver's capture, and its pictures wait on the card until they are
// fetched; live view is a thread that fetches frames while it runs.
#include "platform/sdk/gphoto/CdGphoto.h"

#include "platform/sdk/gphoto/GpCore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qzl::sdk::gpcd {

namespace {

using gphoto::Callback;
using gphoto::CallbackPtr;
using gphoto::Failure;
using gphoto::Status;

// Errors the camera itself reports carry the library's device component in the high part.
constexpr uint32_t kDeviceError = 0x04000000;
// Event severities, in bits 16 to 19 of an event code.
constexpr uint32_t kSeverityShutdown = 0x00040000;

// One picture waiting on the card for CDGetReleasedData: the folder and name the capture returned,
// and whether its thumbnail rather than the full picture is to be fetched. One release can queue
// two entries for the same file, the thumbnail first.
struct Released
{
    std::string folder, name;
    bool thumbnail = false;
};

// State of one open camera. The handle given out is this pointer itself, and it is valid only
// while it is in gSources. Every field except frameThread and frameStop is read and written under
// gMutex.
struct Source
{
    gphoto::CameraEntry entry;
    // A shared pointer, so that each call keeps its own reference after it drops gMutex.
    // CDCloseSource swaps it out, and open() then reports the source as disconnected.
    std::shared_ptr<gphoto::Camera> device;
    // The registered event, release and viewfinder callbacks. A callback that is replaced or
    // removed is retired, and a retired callback never runs again.
    CallbackPtr events, releases, frames;
    std::thread frameThread;
    // Atomic because the frame thread polls it without taking gMutex.
    std::atomic<bool> frameStop{false};
    bool releaseControl = false;
    // Bit mask of what a release queues: bit 1 queues the thumbnail and bit 2 the full picture. If
    // either bit of 0xC is set, the picture stays on the card after it is fetched. The default of
    // 2 fetches only the full picture and then deletes it.
    uint32_t dataKind = 2;
    // First in, first out: CDGetReleasedData always fetches the front entry.
    std::deque<Released> released;
};

// A cursor over one list, or over two parallel lists. The second list is used only by image
// formats, which keep quality in first and size in second. dataSize is the number of bytes of each
// item that release-setting enumerations copy out.
struct Enumeration
{
    std::vector<uint32_t> first, second;
    // Advances only when an item is returned, so once it reaches the end every later Next call
    // answers cdENUM_NA.
    std::size_t pos = 0;
    uint32_t dataSize = 0;
};

std::mutex gMutex; // over the registries, the listing and every source's fields
// Handles are checked by membership here, so a closed or foreign handle is rejected before any of
// its fields are touched.
std::set<Source *> gSources;
// Same rule for enumeration handles; an entry leaves this set only in enumRelease.
std::set<Enumeration *> gEnums;
std::vector<gphoto::CameraEntry> gListed; // the last listing; a device record's number indexes it

// Maps the library's failure kinds to the kit's result codes. Failure::Other, and any value not
// listed, falls through to the device internal error. For example, Busy becomes 0x04000081.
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

// The registry lock is released on return, so a caller that then reads the source's fields must
// lock again.
Source *source(cdHSource h)
{
    std::lock_guard lock(gMutex);
    auto *s = static_cast<Source *>(h);
    return gSources.count(s) ? s : nullptr;
}

// An open source, or why not.
cdResult open(cdHSource h, Source **out, std::shared_ptr<gphoto::Camera> &device)
{
    // Looks the handle up under one lock, then checks the device under a second lock. The copied
    // shared pointer keeps the camera alive for the whole call, even if CDCloseSource runs at the
    // same time.
    Source *s = source(h);
    if (!s)
        return cdINVALID_HANDLE;
    std::lock_guard lock(gMutex);
    // The device is null once CDCloseSource has swapped it out. lost() covers a camera that has
    // gone away while its source is still open.
    if (!s->device || s->device->lost())
        return cdCOMM_DISCONNECTED;
    device = s->device;
    *out = s;
    return cdOK;
}

Enumeration *enumeration(cdHEnum h)
{
    std::lock_guard lock(gMutex);
    auto *e = static_cast<Enumeration *>(h);
    return gEnums.count(e) ? e : nullptr;
}

// Registers the enumeration and so takes ownership of it. It is freed only by enumRelease, which
// the caller must call for every handle a Reset returned.
cdHEnum newEnum(Enumeration *e)
{
    std::lock_guard lock(gMutex);
    gEnums.insert(e);
    return e;
}

// The settings: the driver's widget and label table of each.
struct Setting
{
    // The widget name is read and written on the camera. The table name is passed to labelTable,
    // which turns the widget's text labels into the kit's numeric codes.
    const char *widget;
    const char *table;
};
const Setting kShootingMode{"shootingmode", "cd_shootingmode"};
const Setting kAv{"aperture", "cd_aperture"};
const Setting kTv{"shutterspeed", "cd_shutterspeed"};
const Setting kExposureComp{"exposurecompensation", "cd_exposurecompensation"};
const Setting kFlash{"flashmode", "cd_flashmode"};
const Setting kIso{"iso", "cd_iso"};
const Setting kBeep{"beep", "cd_beep"};
const Setting kImageFormat{"imageformat", "cd_imageformat"};
// White balance and focus distance have no widget in the driver.
const Setting kNone{nullptr, nullptr};

// Reads the widget's current label and looks it up in the setting's table. A label with no code in
// the table gives "properties unavailable", the same answer as a missing widget.
cdResult getCode(gphoto::Camera &device, const Setting &s, uint32_t &value)
{
    if (!s.widget || !device.has(s.widget))
        return kDeviceError | 0x50; // Properties unavailable
    std::string label;
    if (const Status st = device.read(s.widget, label); !st)
        return code(st);
    return gphoto::codeOf(gphoto::labelTable(s.table), label, value) ? cdResult(cdOK) : kDeviceError | 0x50;
}

// Turns the code into its label, then writes only if the camera currently offers that label among
// the widget's choices. A code the widget does not offer is refused as an invalid parameter before
// anything is written.
cdResult setCode(gphoto::Camera &device, const Setting &s, uint32_t value)
{
    if (!s.widget || !device.has(s.widget))
        return kDeviceError | 0x50;
    const std::string label = gphoto::labelOf(gphoto::labelTable(s.table), value);
    std::vector<std::string> choices;
    if (const Status st = device.choices(s.widget, choices); !st)
        return code(st);
    if (std::find(choices.begin(), choices.end(), label) == choices.end())
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    return code(device.write(s.widget, label));
}

// The codes of the widget's current choices, in the camera's order. Labels with no code in the
// table are dropped, so the list can be shorter than the choices. A missing widget or a failed
// read gives an empty list, not an error.
std::vector<uint32_t> accepted(gphoto::Camera &device, const Setting &s)
{
    std::vector<uint32_t> out;
    std::vector<std::string> choices;
    if (!s.widget || !device.has(s.widget) || !device.choices(s.widget, choices))
        return out;
    for (const std::string &label : choices) {
        uint32_t v = 0;
        if (gphoto::codeOf(gphoto::labelTable(s.table), label, v))
            out.push_back(v);
    }
    return out;
}

// The 16-bit value is widened and goes through the same choice check as every other setting write.
cdResult familySet(cdHSource h, const Setting &s, uint16_t v)
{
    Source *src;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(h, &src, device))
        return r;
    return setCode(*device, s, v);
}

// The code is cut to 16 bits, and *pv is written only on success.
cdResult familyGet(cdHSource h, const Setting &s, uint16_t *pv)
{
    Source *src;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(h, &src, device))
        return r;
    if (!pv)
        return cdINVALID_PARAMETER;
    uint32_t v = 0;
    const cdResult r = getCode(*device, s, v);
    if (r == cdOK)
        *pv = uint16_t(v);
    return r;
}

// Takes a snapshot of the accepted codes at reset time, so later changes on the camera are not
// seen by this enumeration. dataSize stays 0 for the 16-bit families.
cdResult familyReset(cdHSource h, const Setting &s, cdHEnum *phEnum, uint32_t dataSize = 0)
{
    Source *src;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(h, &src, device))
        return r;
    if (!phEnum)
        return cdINVALID_PARAMETER;
    if (!s.widget || !device->has(s.widget))
        return cdNOT_SUPPORTED;
    auto *e = new Enumeration;
    e->first = accepted(*device, s);
    e->dataSize = dataSize;
    *phEnum = newEnum(e);
    return cdOK;
}

// Counts the whole list, including items that Next has already returned.
cdResult enumCount(cdHEnum h, uint32_t *pCount)
{
    Enumeration *e = enumeration(h);
    if (!e || !pCount)
        return cdINVALID_HANDLE;
    *pCount = uint32_t(e->first.size());
    return cdOK;
}

// a and b come from the same position. b gets 0 where the second list is shorter than the first.
cdResult enumNext16(cdHEnum h, uint16_t *a, uint16_t *b)
{
    Enumeration *e = enumeration(h);
    if (!e || !a)
        return cdINVALID_HANDLE;
    std::lock_guard lock(gMutex);
    if (e->pos >= e->first.size())
        return cdENUM_NA;
    *a = uint16_t(e->first[e->pos]);
    if (b)
        *b = uint16_t(e->pos < e->second.size() ? e->second[e->pos] : 0);
    ++e->pos;
    return cdOK;
}

cdResult enumRelease(cdHEnum h)
{
    std::lock_guard lock(gMutex);
    auto *e = static_cast<Enumeration *>(h);
    // The handle is erased before the delete, so releasing the same handle twice returns
    // cdINVALID_HANDLE instead of freeing memory twice.
    if (!gEnums.erase(e))
        return cdINVALID_HANDLE;
    delete e;
    return cdOK;
}

// Release-camera settings: identifier, setting and data size. Only ISO and the beep have a widget.
struct RelSetting
{
    uint32_t id;
    Setting setting;
    // Number of bytes exchanged with the caller: the first size bytes of the 32-bit code as it
    // lies in memory.
    uint32_t size;
};
// Entries with kNone are listed so that their identifiers are recognised. They then answer
// "properties unavailable" on get and set, and cdNOT_SUPPORTED on enumeration.
const RelSetting kRelSettings[] = {
    {cdREL_SET_ISO_SPEED_RATINGS, kIso, 2}, {cdREL_SET_BEEP, kBeep, 1},
    {cdREL_SET_ML_WEI_MODE, kNone, 1},      {cdREL_SET_CONTRAST, kNone, 1},
    {cdREL_SET_COLOR_GAIN, kNone, 1},       {cdREL_SET_SHARPNESS, kNone, 1},
    {cdREL_SET_PHOTO_EFFECT, kNone, 2},     {cdREL_SET_COLOR_TEMPERATURE, kNone, 2},
};

// A linear search; an unknown identifier gives nullptr, and each caller turns that into its own
// error.
const RelSetting *relSetting(uint32_t id)
{
    for (const auto &r : kRelSettings)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Only progress option 3 reports progress; every other option keeps the callback silent. The
// percentage is passed as the first argument.
void progress(cdProgressCallbackFunction fn, cdContext ctx, uint32_t option, int percent)
{
    if (fn && option == 3)
        fn(uint32_t(percent), 0, ctx);
}

// Creates or overwrites the file. A short write or a failed close both count as failure, and the
// file is closed whenever it was opened.
bool writeFile(const char *path, const std::vector<uint8_t> &data)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// The callbacks are copied under the lock and invoked after it is released, so a callback can call
// back into this library without blocking on gMutex. Posted events go to the release callback and
// Lost events to the event callback; any other kind is dropped.
void deliver(Source *s, const gphoto::Event &e)
{
    CallbackPtr events, releases;
    {
        std::lock_guard lock(gMutex);
        events = s->events;
        releases = s->releases;
    }
    if (e.kind == gphoto::Event::Posted && releases) {
        releases->invoke([&](void *fn, uintptr_t ctx) {
            const uint32_t data = e.parameter;
            // The data word lives on this stack frame, so it is valid only during the callback.
            reinterpret_cast<cdReleaseEventCallbackFunction>(fn)(e.code, &data, 4, ctx);
        });
    } else if (e.kind == gphoto::Event::Lost && events) {
        // A pulled cable is event 13 with the shutdown severity.
        events->invoke([&](void *fn, uintptr_t ctx) {
            const uint32_t data = 0;
            // Combining the shutdown severity with 13 gives the code 0x0004000D.
            reinterpret_cast<cdEventCallbackFunction>(fn)(kSeverityShutdown | 13, &data, 4, ctx);
        });
    }
}

// The viewfinder callback is taken out and retired first, so no frame is delivered even if the
// thread is in the middle of a fetch. The stop flag is set next, and then the thread is joined.
void stopFrames(Source *s)
{
    CallbackPtr frames;
    {
        std::lock_guard lock(gMutex);
        frames.swap(s->frames);
    }
    if (frames)
        frames->retire();
    s->frameStop = true;
    if (s->frameThread.joinable()) {
        // When this runs on the frame thread itself, for example from inside a viewfinder
        // callback, joining would wait on the calling thread. The thread is detached instead and
        // ends at its next check of frameStop.
        if (s->frameThread.get_id() == std::this_thread::get_id())
            s->frameThread.detach();
        else
            s->frameThread.join();
    }
}

} // namespace

cdResult CDStartSDK(const cdVersionInfo *pVersion, uint32_t)
{
    // Only a version record of 40 bytes with major version 7 is accepted; the second argument is
    // ignored.
    if (!pVersion || pVersion->Size != 40 || pVersion->MajorVersion != 7)
        return 0x06; // Incompatible version
    return cdOK;
}

cdResult CDFinishSDK()
{
    // Nothing is torn down here; open sources remain as they are.
    return cdOK;
}

cdResult CDEnumDeviceReset(uint32_t, cdHEnum *phEnum)
{
    if (!phEnum)
        return cdINVALID_PARAMETER;
    // The listing is done before taking the lock, so other calls are not held up while cameras are
    // found.
    const std::vector<gphoto::CameraEntry> cams = gphoto::listCameras(gphoto::Protocol::CanonOld);
    auto *e = new Enumeration;
    {
        std::lock_guard lock(gMutex);
        // Each reset replaces the listing. DeviceId values from an older enumeration then index
        // the new listing, which may hold different cameras.
        gListed = cams;
        for (uint32_t i = 0; i < cams.size(); ++i)
            e->first.push_back(i);
    }
    *phEnum = newEnum(e);
    return cdOK;
}

cdResult CDGetDeviceCount(cdHEnum hEnum, uint32_t *pCount)
{
    return enumCount(hEnum, pCount);
}

// DeviceId is the index into the listing. Both name fields get the model name, cut to the size of
// ListedName.
cdResult CDEnumDeviceNext(cdHEnum hEnum, cdSourceInfo *pSourceInfo)
{
    Enumeration *e = enumeration(hEnum);
    if (!e || !pSourceInfo)
        return cdINVALID_HANDLE;
    std::lock_guard lock(gMutex);
    if (e->pos >= e->first.size())
        return cdENUM_NA;
    const uint32_t index = e->first[e->pos++];
    // Zeroing first is what leaves shorter names NUL-padded. For example, a 10-byte model name
    // leaves bytes 10 onward as zeros.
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

cdResult CDEnumDeviceRelease(cdHEnum hEnum)
{
    return enumRelease(hEnum);
}

// The entry is copied under the lock, and the camera is opened outside it, because opening can be
// slow.
cdResult CDOpenSource(const cdSourceInfo *pSourceInfo, cdHSource *phSource)
{
    if (!pSourceInfo || !phSource)
        return cdINVALID_PARAMETER;
    gphoto::CameraEntry entry;
    {
        std::lock_guard lock(gMutex);
        if (pSourceInfo->DeviceId >= gListed.size())
            return cdDEVICE_NOT_FOUND;
        entry = gListed[pSourceInfo->DeviceId];
    }
    std::shared_ptr<gphoto::Camera> device;
    if (const Status s = gphoto::Camera::open(entry, device); !s)
        return code(s);
    auto *src = new Source;
    src->entry = entry;
    src->device = device;
    // The sink holds the raw Source pointer. CDCloseSource clears the sink before it deletes the
    // source.
    device->setEventSink([src](const gphoto::Event &e) { deliver(src, e); });
    std::lock_guard lock(gMutex);
    gSources.insert(src);
    *phSource = src;
    return cdOK;
}

// The order matters. The frame thread, which uses s, is stopped first. Then the source leaves the
// registry, so new calls fail. The sink is cleared before close, and the callbacks are retired
// before the delete.
cdResult CDCloseSource(cdHSource hSource)
{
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
    delete s;
    return cdOK;
}

// Only one event callback is kept; registering again retires the previous one. The returned handle
// is the Callback's address, which Unregister compares against.
cdResult CDRegisterEventCallbackFunction(cdHSource hSource, cdEventCallbackFunction pFunc, cdContext Context,
                                         cdHandle *phFunc)
{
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
    *phFunc = fresh.get();
    return cdOK;
}

// Uses source() rather than open(), so unregistering also works on a camera that has been lost.
// The handle must match the current callback.
cdResult CDUnregisterEventCallbackFunction(cdHSource hSource, cdHandle hFunc)
{
    Source *s = source(hSource);
    if (!s)
        return cdINVALID_HANDLE;
    CallbackPtr old;
    {
        std::lock_guard lock(gMutex);
        if (!s->events || s->events.get() != hFunc)
            return cdINVALID_HANDLE;
        old.swap(s->events);
    }
    old->retire();
    return cdOK;
}

// Lists battery, owner name and time, in that fixed order, each only where the driver has its
// widget. Time can only be set: CDGetDevicePropertyData answers "properties unavailable" for it.
cdResult CDEnumDevicePropertyReset(cdHSource hSource, uint32_t, cdHEnum *phEnum)
{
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
    if (device->has("syncdatetime"))
        e->first.push_back(cdDEVICE_PROP_TIME);
    *phEnum = newEnum(e);
    return cdOK;
}

cdResult CDEnumDevicePropertyNext(cdHEnum hEnum, uint32_t *pPropId)
{
    Enumeration *e = enumeration(hEnum);
    if (!e || !pPropId)
        return cdINVALID_HANDLE;
    std::lock_guard lock(gMutex);
    if (e->pos >= e->first.size())
        return cdENUM_NA;
    *pPropId = e->first[e->pos++];
    return cdOK;
}

cdResult CDEnumDevicePropertyRelease(cdHEnum hEnum)
{
    return enumRelease(hEnum);
}

// The owner name is copied with its terminating NUL. For example, a 5-character name needs 6
// bytes; anything smaller gives "invalid length" and leaves the buffer untouched. The battery
// status is a 4-byte word.
cdResult CDGetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t *pSize, void *pBuf)
{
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
        const uint32_t need = uint32_t(text.size() + 1);
        if (*pSize < need)
            return 0x64; // Invalid length
        std::memcpy(pBuf, text.c_str(), need);
        *pSize = need;
        return cdOK;
    }
    if (PropId != cdDEVICE_PROP_BATTERY_STATUS)
        return kDeviceError | 0x50;
    if (*pSize < 4)
        return 0x64;
    if (const Status st = device->read("power", text); !st)
        return code(st);
    // The driver says "AC adapter (power OK)" or "on battery (power bad)"; the library's levels are
    // 6 for a good and 4 for a weak supply.
    const uint32_t from = text.find("AC adapter") != std::string::npos ? 1 : 2;
    const uint32_t level = text.find("power OK") != std::string::npos    ? 6
                           : text.find("power bad") != std::string::npos ? 4
                                                                         : 0;
    // The supply source goes in the top four bits and the level in the low bits. "on battery
    // (power bad)" gives 0x20000004, and "AC adapter (power OK)" gives 0x10000006.
    const uint32_t v = (from << 28) | level;
    std::memcpy(pBuf, &v, 4);
    *pSize = 4;
    return cdOK;
}

cdResult CDSetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t Size, const void *pBuf)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pBuf)
        return cdINVALID_PARAMETER;
    if (PropId == cdDEVICE_PROP_OWNER_NAME) {
        // A name of 1 to 32 bytes is accepted, and it is cut at the first NUL within Size.
        if (Size == 0 || Size > 32)
            return 0x64;
        const char *p = static_cast<const char *>(pBuf);
        return code(device->write("ownername", std::string(p, strnlen(p, Size))));
    }
    if (PropId == cdDEVICE_PROP_TIME) {
        // Only the size of the time value is checked; its content is not used.
        if (Size != 4)
            return 0x64;
        // The driver sets the camera's clock to the computer's, which is the time the kit sends.
        if (!device->has("syncdatetime"))
            return kDeviceError | 0x50;
        return code(device->writeNumber("syncdatetime", 1));
    }
    return kDeviceError | 0x50;
}

// This only sets a flag and swaps the callback; nothing is sent to the camera. A null pFunc still
// enters release control but drops release events, and calling this again replaces the callback.
cdResult CDEnterReleaseControl(cdHSource hSource, cdReleaseEventCallbackFunction pFunc, cdContext Context)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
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
    return cdOK;
}

// Returns 0xF1 when not in release control. Pictures already queued stay queued and can still be
// fetched.
cdResult CDExitReleaseControl(cdHSource hSource)
{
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
    return cdOK;
}

cdResult CDSelectReleaseDataKind(cdHSource hSource, uint32_t Kind)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // Any non-empty mask of the low four bits is accepted. It applies to the next release, and to
    // the card deletion decided at fetch time.
    if (Kind == 0 || Kind > 15)
        return cdINVALID_PARAMETER;
    std::lock_guard lock(gMutex);
    s->dataKind = Kind;
    return cdOK;
}

cdResult CDGetReleaseControlFaculty(cdHSource hSource, uint32_t *pFaculty)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pFaculty)
        return cdINVALID_PARAMETER;
    // Release control and live view with the live view off while shooting (the driver stops it for a
    // release), zoom and shooting parameters where the driver has their widgets; no focus lock.
    uint32_t faculty = 0x40000000 | 0x4 | 0x8;
    // For example, a camera with zoom and an ISO widget reports 0x4000000F.
    if (device->has("zoom"))
        faculty |= 0x1;
    if (device->has("iso") || device->has("aperture") || device->has("shutterspeed"))
        faculty |= 0x2;
    *pFaculty = faculty;
    return cdOK;
}

// Requires release control. The data kind is read before the capture, so a change made during the
// capture applies only to the next release. If the capture fails, nothing is queued and no event
// is posted.
cdResult CDRelease(cdHSource hSource, uint32_t, cdProgressCallbackFunction pFunc, cdContext Context,
                   uint32_t ProgressOption, uint32_t *pNumData)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    uint32_t kind;
    {
        std::lock_guard lock(gMutex);
        if (!s->releaseControl)
            return 0xF1;
        kind = s->dataKind;
    }
    progress(pFunc, Context, ProgressOption, 0);
    std::string folder, name;
    if (const Status st = device->capture(folder, name); !st)
        return code(st);
    progress(pFunc, Context, ProgressOption, 100);
    uint32_t toPc = 0;
    {
        std::lock_guard lock(gMutex);
        // Kind 3 queues the thumbnail and then the full picture, so toPc is 2. Kind 8 queues
        // nothing, and the picture stays on the card.
        if (kind & 1) {
            s->released.push_back({folder, name, true});
            ++toPc;
        }
        if (kind & 2) {
            s->released.push_back({folder, name, false});
            ++toPc;
        }
    }
    // Reported after the call, as the library reports a finished release.
    gphoto::Event e;
    // Posted only after the entries are queued, so the queue already holds them when event 29 goes
    // out.
    e.kind = gphoto::Event::Posted;
    e.code = 28; // release start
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
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // Only storage of kind 0 with a file name is accepted.
    if (!pStg || pStg->Kind != 0 || !pStg->FileName)
        return cdINVALID_PARAMETER;
    Released item;
    uint32_t kind;
    {
        std::lock_guard lock(gMutex);
        if (s->released.empty())
            return kDeviceError | 0x8D; // Device not released
        // The front entry is copied but not removed; it is popped only after both the download and
        // the file write succeed.
        item = s->released.front();
        kind = s->dataKind;
    }
    std::vector<uint8_t> data;
    const Status st = device->download(item.folder, item.name, item.thumbnail, data,
                                       [&](int percent) { progress(pFunc, Context, ProgressOption, percent); });
    // A picture that failed to arrive stays first, for another attempt.
    if (!st)
        return code(st);
    if (!writeFile(pStg->FileName, data))
        return 0x28; // File write error
    bool last;
    {
        std::lock_guard lock(gMutex);
        if (!s->released.empty())
            s->released.pop_front();
        // True when no other queued entry names the same file. With kind 3, fetching the thumbnail
        // leaves the full-picture entry behind, so the file is deleted only after the second
        // fetch.
        last = std::none_of(s->released.begin(), s->released.end(), [&](const Released &r) {
            return r.folder == item.folder && r.name == item.name;
        });
    }
    // Pictures for the computer only leave the card once everything of them is here.
    if (last && !(kind & 0xC))
        device->remove(item.folder, item.name);
    if (pInfo) {
        // DataType is 1 for a thumbnail and 2 for a full picture; Size is the number of bytes
        // written. Number, Width and Height are always zero.
        pInfo->DataType = item.thumbnail ? 1 : 2;
        pInfo->Size = uint32_t(data.size());
        pInfo->Number = 0;
        pInfo->Width = 0;
        pInfo->Height = 0;
    }
    return cdOK;
}

cdResult CDStartViewfinder(cdHSource hSource, uint32_t, cdViewfinderCallbackFunction pFunc, cdContext Context)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pFunc)
        return cdINVALID_PARAMETER;
    auto frames = std::make_shared<Callback>(reinterpret_cast<void *>(pFunc), Context);
    {
        std::lock_guard lock(gMutex);
        // Only one viewfinder at a time. A thread that ended by itself leaves frames set, so it
        // must be stopped with CDTermViewfinder before live view can start again.
        if (s->frames)
            return 0xF1;
        s->frames = frames;
    }
    if (s->frameThread.joinable())
        s->frameThread.join();
    s->frameStop = false;
    // The thread captures its own copies of the device and callback pointers, so both stay alive
    // after stopFrames swaps frames out. The raw s relies on CDCloseSource stopping the thread
    // before it deletes the source.
    s->frameThread = std::thread([s, device, frames] {
        while (!s->frameStop) {
            std::vector<uint8_t> frame;
            const Status st = device->preview(frame);
            // A lost camera, or one without live view, ends the loop for good. Any other failure
            // is retried after 100 ms.
            if (st.failure == Failure::Lost || st.failure == Failure::NotSupported)
                return;
            if (st && !frame.empty())
                frames->invoke([&](void *fn, uintptr_t ctx) {
                    // The frame buffer belongs to this loop pass, so it is valid only during the
                    // callback; the third argument is always 0.
                    reinterpret_cast<cdViewfinderCallbackFunction>(fn)(frame.data(), uint32_t(frame.size()), 0, ctx);
                });
            // Room for the other calls on the camera between two frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(st ? 5 : 100));
        }
    });
    return cdOK;
}

cdResult CDTermViewfinder(cdHSource hSource)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    {
        std::lock_guard lock(gMutex);
        // Returns 0xF1 when no viewfinder is running.
        if (!s->frames)
            return 0xF1;
    }
    stopFrames(s);
    return cdOK;
}

cdResult CDSelectViewFinderCameraOutput(cdHSource hSource, uint32_t Output)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // The driver always shows live view on the computer; there is no other output to choose.
    return Output >= 1 && Output <= 3 ? cdOK : cdINVALID_PARAMETER;
}

// The open check runs first, so a bad handle or a lost camera reports that instead of
// cdNOT_SUPPORTED.
cdResult CDActViewfinderAutoFunctions(cdHSource hSource, uint32_t)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    return cdNOT_SUPPORTED;
}

cdResult CDGetMaximumZoomPos(cdHSource hSource, uint32_t *pMaxZoomPos, uint32_t *pMaxOpticalZoomPos)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pMaxZoomPos || !pMaxOpticalZoomPos)
        return cdINVALID_PARAMETER;
    float minimum = 0, maximum = 0, step = 1;
    if (!device->has("zoom"))
        return cdNOT_SUPPORTED;
    // Both maximums are the widget's upper bound cut to an integer; for example, a range of 0 to
    // 8.0 reports 8 for each.
    if (const Status st = device->range("zoom", minimum, maximum, step); !st)
        return code(st);
    *pMaxZoomPos = *pMaxOpticalZoomPos = uint32_t(maximum);
    return cdOK;
}

cdResult CDGetZoomPos(cdHSource hSource, uint32_t *pZoomPos)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!pZoomPos)
        return cdINVALID_PARAMETER;
    if (!device->has("zoom"))
        return cdNOT_SUPPORTED;
    // The widget's number is cut to an integer.
    double v = 0;
    if (const Status st = device->readNumber("zoom", v); !st)
        return code(st);
    *pZoomPos = uint32_t(v);
    return cdOK;
}

cdResult CDSetZoomPos(cdHSource hSource, uint32_t ZoomPos)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    if (!device->has("zoom"))
        return cdNOT_SUPPORTED;
    float minimum = 0, maximum = 0, step = 1;
    if (const Status st = device->range("zoom", minimum, maximum, step); !st)
        return code(st);
    // Values above the truncated maximum are refused before anything is written.
    if (ZoomPos > uint32_t(maximum))
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    return code(device->writeNumber("zoom", double(ZoomPos)));
}

// As with the viewfinder auto functions, only the handle and the connection are checked.
cdResult CDAFLock(cdHSource hSource, uint32_t)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    return cdNOT_SUPPORTED;
}

cdResult CDSetImageFormatAttribute(cdHSource hSource, uint16_t Quality, uint16_t Size)
{
    // Quality goes in the high byte and size in the low byte. For example, quality 2 with size 1
    // gives 0x0201. Size bits above 0xFF are masked off, and quality bits above 8 are lost in the
    // 16-bit cast.
    return familySet(hSource, kImageFormat, uint16_t((Quality << 8) | (Size & 0xFF)));
}

cdResult CDGetImageFormatAttribute(cdHSource hSource, uint16_t *pQuality, uint16_t *pSize)
{
    // Both pointers are checked before anything else, so a null pointer reports an invalid
    // parameter even for a bad handle.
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

// Splits each packed code into the two lists; for example, 0x0201 becomes quality 2 in first and
// size 1 in second. The lock is taken because the enumeration is already registered.
cdResult CDEnumImageFormatAttributeReset(cdHSource hSource, cdHEnum *phEnum)
{
    const cdResult r = familyReset(hSource, kImageFormat, phEnum);
    if (r != cdOK)
        return r;
    Enumeration *e = enumeration(*phEnum);
    std::lock_guard lock(gMutex);
    for (uint32_t &v : e->first) {
        e->second.push_back(v & 0xFF);
        v >>= 8;
    }
    return cdOK;
}

cdResult CDEnumImageFormatAttributeNext(cdHEnum hEnum, uint16_t *pQuality, uint16_t *pSize)
{
    // pSize is required here. A null pQuality is rejected by enumNext16 as an invalid handle.
    if (!pSize)
        return cdINVALID_PARAMETER;
    return enumNext16(hEnum, pQuality, pSize);
}

cdResult CDEnumImageFormatAttributeRelease(cdHEnum hEnum)
{
    return enumRelease(hEnum);
}

cdResult CDGetImageFormatAttributeCount(cdHEnum hEnum, uint32_t *pCount)
{
    return enumCount(hEnum, pCount);
}

// Expands to the six entry points of one setting. White balance and focus distance use kNone, so
// get and set answer "properties unavailable" and Reset answers cdNOT_SUPPORTED.
#define QZL_CD_FAMILY(F, SETTING)                                                                            \
    cdResult CDSet##F(cdHSource hSource, uint16_t Value)                                                     \
    {                                                                                                        \
        return familySet(hSource, SETTING, Value);                                                           \
    }                                                                                                        \
    cdResult CDGet##F(cdHSource hSource, uint16_t *pValue)                                                   \
    {                                                                                                        \
        return familyGet(hSource, SETTING, pValue);                                                          \
    }                                                                                                        \
    cdResult CDEnum##F##Reset(cdHSource hSource, cdHEnum *phEnum)                                            \
    {                                                                                                        \
        return familyReset(hSource, SETTING, phEnum);                                                        \
    }                                                                                                        \
    cdResult CDEnum##F##Next(cdHEnum hEnum, uint16_t *pValue)                                                \
    {                                                                                                        \
        return enumNext16(hEnum, pValue, nullptr);                                                           \
    }                                                                                                        \
    cdResult CDEnum##F##Release(cdHEnum hEnum)                                                               \
    {                                                                                                        \
        return enumRelease(hEnum);                                                                           \
    }                                                                                                        \
    cdResult CDGet##F##Count(cdHEnum hEnum, uint32_t *pCount)                                                \
    {                                                                                                        \
        return enumCount(hEnum, pCount);                                                                     \
    }
QZL_CD_FAMILY(ShootingMode, kShootingMode)
QZL_CD_FAMILY(AvValue, kAv)
QZL_CD_FAMILY(TvValue, kTv)
QZL_CD_FAMILY(ExposureComp, kExposureComp)
QZL_CD_FAMILY(WBSetting, kNone)
QZL_CD_FAMILY(AFDistanceSetting, kNone)
#undef QZL_CD_FAMILY

cdResult CDSetFlashSetting(cdHSource hSource, uint16_t Mode, uint16_t Compensation)
{
    // A mode of 0xFF leaves the flash unchanged and sends nothing to the camera.
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    // The driver has no flash compensation: only the unchanged half (0xFF) is taken.
    if (Compensation != 0xFF)
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    return Mode == 0xFF ? cdResult(cdOK) : setCode(*device, kFlash, Mode);
}

// The compensation is always reported as 0xFF.
cdResult CDGetFlashSetting(cdHSource hSource, uint16_t *pMode, uint16_t *pCompensation)
{
    if (!pMode || !pCompensation)
        return cdINVALID_PARAMETER;
    const cdResult r = familyGet(hSource, kFlash, pMode);
    *pCompensation = 0xFF;
    return r;
}

cdResult CDEnumFlashSettingReset(cdHSource hSource, cdHEnum *phEnum)
{
    return familyReset(hSource, kFlash, phEnum);
}

cdResult CDEnumFlashSettingNext(cdHEnum hEnum, uint16_t *pMode)
{
    return enumNext16(hEnum, pMode, nullptr);
}

cdResult CDEnumFlashSettingRelease(cdHEnum hEnum)
{
    return enumRelease(hEnum);
}

cdResult CDGetFlashSettingCount(cdHEnum hEnum, uint32_t *pCount)
{
    return enumCount(hEnum, pCount);
}

// An unknown identifier gives "properties unavailable". The buffer must hold at least the
// setting's size; only that many bytes are written, and *pSize is set to it.
cdResult CDGetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t *pSize, void *pBuf)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    const RelSetting *rs = relSetting(SettingId);
    if (!rs)
        return kDeviceError | 0x50;
    if (!pSize || !pBuf || *pSize < rs->size)
        return 0x64;
    uint32_t v = 0;
    if (const cdResult r = getCode(*device, rs->setting, v))
        return r;
    std::memcpy(pBuf, &v, rs->size);
    *pSize = rs->size;
    return cdOK;
}

cdResult CDSetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t Size, const void *pBuf)
{
    Source *s;
    std::shared_ptr<gphoto::Camera> device;
    if (const cdResult r = open(hSource, &s, device))
        return r;
    const RelSetting *rs = relSetting(SettingId);
    if (!rs)
        return kDeviceError | 0x50;
    // The size must match exactly, so a 4-byte buffer for the 2-byte ISO setting is refused.
    if (!pBuf || Size != rs->size)
        return 0x64;
    uint32_t v = 0;
    std::memcpy(&v, pBuf, Size);
    return setCode(*device, rs->setting, v);
}

// An unknown identifier gives cdINVALID_PARAMETER here, not "properties unavailable". The
// setting's size is stored in the enumeration and reported through pDataSize.
cdResult CDEnumRelCamSettingDataReset(cdHSource hSource, uint32_t SettingId, cdHEnum *phEnum, uint32_t *pDataSize)
{
    const RelSetting *rs = relSetting(SettingId);
    if (!rs || !phEnum)
        return cdINVALID_PARAMETER;
    const cdResult r = familyReset(hSource, rs->setting, phEnum, rs->size);
    if (r == cdOK && pDataSize)
        *pDataSize = rs->size;
    return r;
}

cdResult CDEnumRelCamSettingDataNext(cdHEnum hEnum, uint32_t Size, void *pValue)
{
    Enumeration *e = enumeration(hEnum);
    if (!e || !pValue)
        return cdINVALID_HANDLE;
    std::lock_guard lock(gMutex);
    // The size is checked before the end of the list, so a buffer that is too small gets "invalid
    // length" even when no items are left.
    if (Size < e->dataSize)
        return 0x64;
    if (e->pos >= e->first.size())
        return cdENUM_NA;
    const uint32_t v = e->first[e->pos++];
    std::memcpy(pValue, &v, e->dataSize);
    return cdOK;
}

cdResult CDEnumRelCamSettingDataRelease(cdHEnum hEnum)
{
    return enumRelease(hEnum);
}

cdResult CDGetRelCamSettingDataCount(cdHEnum hEnum, uint32_t *pCount)
{
    return enumCount(hEnum, pCount);
}

} // namespace qzl::sdk::gpcd
