// libEDSDK.so: the EOS library over the simulated camera core, or over libgphoto2's core when that is
// chosen (CoreChoice.h; gphoto/EdsGphoto.cpp). Everything it hands out is a counted reference;
// cameras, released items, file and memory streams and live-view images.
#pragma GCC visibility push(default)
#include "platform/sdk/EdSdk.h"
#pragma GCC visibility pop

#include "platform/sdk/CoreChoice.h"
#include "platform/sdk/SdkNote.h"
#include "platform/sdk/gphoto/EdsGphoto.h"
#include "platform/sdk/sim/SimCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

QZL_SDK_VERSION_NOTE(2, 1, 0, 11);

using namespace qzl::sdk::sim;

namespace {

Core &core()
{
    return Core::instance();
}

// Formats a value as uppercase hex with no padding for the text passed to core().enter: 0x10D
// gives "0x10D" and 3 gives "0x3".
std::string hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// The tag each object carries. object<T> compares it, so a reference of another type is refused as
// an invalid handle rather than cast.
enum class Kind
{
    CameraList,
    Camera,
    Item,
    Stream,
    EvfImage
};

// Base of every reference handed out. The virtual destructor lets releaseRef delete through an
// Object pointer, and refs starts at 1 for the caller that received the reference.
struct Object
{
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    int refs = 1;
};

// The library's view of one simulated camera in one scenario generation. session is set only while
// a session is open, while the three handler registrations persist across sessions.
struct EdsCam : Object
{
    EdsCam() : Object(Kind::Camera) {}
    Camera *camera = nullptr;
    uint64_t generation = 0;
    Session *session = nullptr;
    RegistrationPtr objectHandler, propertyHandler, stateHandler;
    // Pre-incremented in release, so the first released item of a camera gets handle 0x101.
    uint32_t nextHandle = 0x100;
    Clock::time_point lastFrame;
    // False until the first live-view frame of a session is served, so that frame skips the
    // interval check.
    bool frameServed = false;
    int frameNumber = 0;
};

struct CameraList : Object
{
    CameraList() : Object(Kind::CameraList) {}
    // Plain pointers to the per-camera objects. The list takes no counted reference on them, and
    // releaseRef never deletes a camera anyway.
    std::vector<EdsCam *> cameras;
};

// A released picture as handed to the object handler. item is a copy of what went into the
// camera's released list and is matched there later by handle.
struct Item : Object
{
    Item() : Object(Kind::Item) {}
    EdsCam *cam = nullptr;
    ReleasedItem item;
    std::vector<uint8_t> picture; // made on first use
};

// A file stream keeps only its path and writes there on download, leaving data empty. A memory
// stream keeps its bytes in data.
struct Stream : Object
{
    Stream() : Object(Kind::Stream) {}
    bool isFile = false;
    std::string path;
    std::vector<uint8_t> data;
    EdsProgressCallback progress = nullptr;
    EdsContext progressContext = 0;
};

struct EvfImage : Object
{
    EvfImage() : Object(Kind::EvfImage) {}
    // Borrowed, not counted. EdsDownloadEvfImage checks that it is still tracked before writing to
    // it.
    Stream *stream = nullptr;
};

// Guards gObjects, gCameras and every refs count.
std::mutex gObjectsMutex;
// Every object handed out and not yet released. Never destroyed: an object a test leaves unreleased on
// purpose (a refused release) stays reachable until exit; SimCam_LiveObjects counts what is left.
std::set<Object *> &gObjects = *new std::set<Object *>;
// One per simulated camera, kept for the process: never destroyed, so that they stay reachable until exit.
std::vector<EdsCam *> &gCameras = *new std::vector<EdsCam *>;

// Registers a new object so later calls can validate it. Items, streams and live-view images add
// to the core's liveObjects count; cameras and camera lists do not.
template <typename T> T *track(T *o)
{
    {
        std::lock_guard lock(gObjectsMutex);
        gObjects.insert(o);
    }
    if (o->kind != Kind::Camera && o->kind != Kind::CameraList)
        ++core().liveObjects;
    return o;
}

// Resolves a handle only if it is still tracked and of the asked kind. The membership test runs
// first, so the kind of a released or foreign pointer is not read.
template <typename T> T *object(EdsBaseRef ref, Kind kind)
{
    std::lock_guard lock(gObjectsMutex);
    auto *o = static_cast<Object *>(ref);
    if (!gObjects.count(o) || o->kind != kind)
        return nullptr;
    return static_cast<T *>(o);
}

// Like object, but for any kind. It is used where the kind is not known: in EdsRelease and in the
// object-event fallback.
Object *anyObject(EdsBaseRef ref)
{
    std::lock_guard lock(gObjectsMutex);
    auto *o = static_cast<Object *>(ref);
    return gObjects.count(o) ? o : nullptr;
}

// Returns the one EdsCam for this camera in the current generation, creating and recording it on
// first sight. After a generation change the old object stays in gCameras but no longer matches,
// so a fresh one is made.
EdsCam *cameraObject(Camera *c)
{
    {
        std::lock_guard lock(gObjectsMutex);
        for (EdsCam *e : gCameras)
            if (e->camera == c && e->generation == core().generation)
                return e;
    }
    auto *e = new EdsCam;
    e->camera = c;
    e->generation = core().generation;
    track(e);
    std::lock_guard lock(gObjectsMutex);
    gCameras.push_back(e);
    return e;
}

// Reads the camera's unplugged flag under the core mutex.
bool unplugged(const EdsCam *e)
{
    std::lock_guard lock(core().mutex);
    return e->camera->unplugged;
}

// Common entry of every call on a camera with an open session.
EdsError enterCamera(const char *fn, EdsBaseRef ref, const std::string &args, EdsCam **out,
                     bool needSession = true)
{
    // Checks run in a fixed order, so the first failure wins: the core's entry check, then the
    // handle, the scenario generation, the cable and last the session. EdsGetDeviceInfo and
    // EdsOpenSession pass needSession as false.
    if (const EdsError f = core().enter(fn, args))
        return f;
    EdsCam *e = object<EdsCam>(ref, Kind::Camera);
    if (!e)
        return EDS_ERR_INVALID_HANDLE;
    if (e->generation != core().generation)
        return EDS_ERR_DEVICE_NOT_FOUND; // a camera of an earlier scenario
    if (unplugged(e))
        return EDS_ERR_COMM_DISCONNECTED;
    if (needSession) {
        std::lock_guard lock(core().mutex);
        if (!e->session)
            return EDS_ERR_SESSION_NOT_OPEN;
    }
    *out = e;
    return EDS_ERR_OK;
}

// One entry of the property table. size is the byte count callers must supply or receive, and type
// is what EdsGetPropertySize reports.
struct Property
{
    uint32_t id;
    const char *name;
    uint32_t size;
    uint32_t type;
};
// Each name is the key for the read and write branches and, for plain properties, the key into the
// camera's values map. For example, iso (0x402) reads values["iso"] as four bytes.
const Property kProperties[] = {
    {0x003, "body", 4, kEdsDataType_UInt32},
    {0x004, "owner", 64, kEdsDataType_String},
    {0x006, "clock", 28, kEdsDataType_Time},
    {0x008, "battery", 4, kEdsDataType_UInt32},
    {0x00B, "saveto", 4, kEdsDataType_UInt32},
    {0x100, "quality", 4, kEdsDataType_UInt32},
    {0x106, "wb", 4, kEdsDataType_Int32},
    {0x107, "kelvin", 4, kEdsDataType_UInt32},
    {0x108, "wbshift", 8, kEdsDataType_Int32_Array},
    {0x10D, "colorspace", 4, kEdsDataType_UInt32},
    {0x10F, "photoeffect", 4, kEdsDataType_UInt32},
    {0x115, "picturestyle", 24, kEdsDataType_Int32_Array},
    {0x400, "mode", 4, kEdsDataType_UInt32},
    {0x401, "drive", 4, kEdsDataType_UInt32},
    {0x402, "iso", 4, kEdsDataType_UInt32},
    {0x403, "metering", 4, kEdsDataType_UInt32},
    {0x404, "afmode", 4, kEdsDataType_UInt32},
    {0x405, "av", 4, kEdsDataType_UInt32},
    {0x406, "tv", 4, kEdsDataType_UInt32},
    {0x407, "expcomp", 4, kEdsDataType_UInt32},
    {0x500, "evfout", 4, kEdsDataType_UInt32},
    {0x501, "evfmode", 4, kEdsDataType_UInt32},
};
// The six 32-bit slots of the 24-byte picturestyle property. Slot i sits at byte offset 4*i and is
// stored in values under this name.
const char *kPictureStyle[6] = {"pscontrast",  "pssharpness", "pssaturation",
                                "pscolortone", "psfilter",    "pstoning"};

// A camera whose config sets propertiesSet exposes only the ids in its own list. An id missing
// from that list or from the table gives null, which callers report as
// EDS_ERR_PROPERTIES_UNAVAILABLE.
const Property *property(uint32_t id, const Camera *c)
{
    if (c->config.propertiesSet && std::find(c->config.properties.begin(), c->config.properties.end(),
                                             int(id)) == c->config.properties.end())
        return nullptr;
    for (const auto &p : kProperties)
        if (p.id == id)
            return &p;
    return nullptr;
}

// A name never written reads as the fallback, which is 0 unless a default is given.
int value(const Camera *c, const std::string &name, int fallback = 0)
{
    const auto it = c->values.find(name);
    return it == c->values.end() ? fallback : it->second;
}

// The property's bytes (core lock held).
std::vector<uint8_t> read(const Camera *c, const Property &p)
{
    // The buffer starts zero-filled at the table size, so anything not written stays 0. The owner
    // copy stops at 63 bytes of the 64-byte property, which leaves the last byte as its NUL.
    std::vector<uint8_t> b(p.size, 0);
    auto put32 = [&](std::size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const std::string name = p.name;
    if (name == "body")
        put32(0, int32_t(c->config.bodyId));
    else if (name == "battery")
        put32(0, int32_t(c->config.batteryLevel));
    else if (name == "owner")
        std::memcpy(b.data(), c->owner.data(), std::min<std::size_t>(c->owner.size(), p.size - 1));
    else if (name == "clock") {
        // The camera clock is a count of seconds, broken down in UTC. The milliseconds field of
        // EdsTime is set to 0.
        const std::time_t t = std::time_t(c->clock);
        std::tm tm{};
        gmtime_r(&t, &tm);
        const EdsTime et{uint32_t(tm.tm_year + 1900),
                         uint32_t(tm.tm_mon + 1),
                         uint32_t(tm.tm_mday),
                         uint32_t(tm.tm_hour),
                         uint32_t(tm.tm_min),
                         uint32_t(tm.tm_sec),
                         0};
        std::memcpy(b.data(), &et, sizeof et);
    } else if (name == "wbshift") {
        put32(0, value(c, "wbshiftab"));
        put32(4, value(c, "wbshiftgm"));
    } else if (name == "picturestyle") {
        // These values are used for slots never written: sharpness reads 3, filter and toning read
        // -1, and the rest read 0.
        const int defaults[6] = {0, 3, 0, 0, -1, -1};
        for (int i = 0; i < 6; ++i)
            put32(std::size_t(i) * 4, value(c, kPictureStyle[i], defaults[i]));
    } else
        put32(0, value(c, name));
    return b;
}

// Applies a write (core lock held).
EdsError write(Camera *c, const Property &p, const uint8_t *data, uint32_t size)
{
    const std::string name = p.name;
    if (name == "body" || name == "battery")
        return EDS_ERR_NOT_SUPPORTED;
    if (name == "owner") {
        // The text ends at the first NUL or at size. Up to 63 characters fit; 64 bytes with no NUL
        // among them are refused, and the stored owner is left as it was.
        const std::size_t n = strnlen(reinterpret_cast<const char *>(data), size);
        if (n >= p.size)
            return EDS_ERR_INVALID_PARAMETER;
        c->owner.assign(reinterpret_cast<const char *>(data), n);
        return EDS_ERR_OK;
    }
    // A short buffer is refused before any bytes are read, so the copies below stay within what
    // the caller supplied.
    if (size < p.size)
        return EDS_ERR_INVALID_PARAMETER;
    // Holds up to six leading int32 values. For the 28-byte clock only the first 24 bytes land
    // here; the clock branch reads the full EdsTime itself.
    int32_t v[6] = {};
    std::memcpy(v, data, std::min<uint32_t>(p.size, sizeof v));
    if (name == "clock") {
        EdsTime t;
        std::memcpy(&t, data, sizeof t);
        std::tm tm{};
        tm.tm_year = int(t.year) - 1900;
        tm.tm_mon = int(t.month) - 1;
        tm.tm_mday = int(t.day);
        tm.tm_hour = int(t.hour);
        tm.tm_min = int(t.minute);
        tm.tm_sec = int(t.second);
        // timegm reads the fields as UTC, the inverse of gmtime_r in read, so a valid date written
        // here reads back the same to the second.
        c->clock = uint32_t(timegm(&tm));
        return EDS_ERR_OK;
    }
    if (name == "wbshift") {
        c->values["wbshiftab"] = v[0];
        c->values["wbshiftgm"] = v[1];
        return EDS_ERR_OK;
    }
    if (name == "picturestyle") {
        for (int i = 0; i < 6; ++i)
            c->values[kPictureStyle[i]] = v[i];
        return EDS_ERR_OK;
    }
    // saveto takes only 1, 2 or 3. A value of 0 or 4 is refused and not stored.
    if (name == "saveto" && (v[0] < 1 || v[0] > 3))
        return EDS_ERR_INVALID_PARAMETER;
    // A quality in the ignored list reports success without being stored, so a following read
    // still returns the previous quality.
    if (name == "quality") {
        const auto &ignored = c->config.ignoredQualities;
        if (std::find(ignored.begin(), ignored.end(), v[0]) != ignored.end())
            return EDS_ERR_OK; // accepted, but the camera keeps its quality
    }
    // Only properties that have an accepted list are checked against it; other properties take any
    // value.
    if (c->config.accepted.count(name) && !c->accepts(name, v[0]))
        return EDS_ERR_DEVICE_INVALID_PARAMETER;
    // Only the first int32 is stored.
    c->values[name] = v[0];
    return EDS_ERR_OK;
}

// A new released item on the camera and its reference, announced by object event 0x208.
void release(EdsCam *e)
{
    // The item's single reference is handed to whichever object handler takes the event. If no
    // object handler runs, installDelivery releases the reference.
    auto *item = new Item;
    item->cam = e;
    {
        std::lock_guard lock(core().mutex);
        Camera *c = e->camera;
        // The handle and the picture number are both pre-incremented, so each release gets the
        // next of each. The zoom at release time is stored so the picture built later matches it.
        item->item = ReleasedItem{++e->nextHandle, false, ++c->pictureNumber, int(c->zoom)};
        c->released.push_back(item->item);
    }
    track(item);
    // The event carries the reference as raw pointer bytes, which the delivery side copies back
    // out.
    std::vector<uint8_t> payload(sizeof(void *));
    void *ref = item;
    std::memcpy(payload.data(), &ref, sizeof ref);
    std::lock_guard lock(core().mutex);
    // With no session open, the item is still recorded and tracked, but no event is queued.
    if (e->session)
        e->session->pending.push_back(PendingEvent{1, kEdsObjectEvent_DirItemRequestTransfer, 0, payload});
    // Wakes threads waiting on the core's changed condition so the queued event is seen.
    core().changed.notify_all();
}

EdsError releaseRef(Object *o)
{
    // Cameras are kept whatever the caller does, so releasing a camera reference always succeeds
    // and leaves its count unchanged.
    bool gone = false;
    {
        std::lock_guard lock(gObjectsMutex);
        if (o->kind == Kind::Camera)
            return EDS_ERR_OK; // cameras stay for the process
        // Erasing under the lock means no other call can resolve the object once its count reaches
        // 0. The delete then happens outside the lock.
        if (--o->refs <= 0) {
            gObjects.erase(o);
            gone = true;
        }
    }
    if (gone) {
        // Mirrors track: camera lists were never counted in liveObjects.
        if (o->kind != Kind::CameraList)
            --core().liveObjects;
        delete o;
    }
    return EDS_ERR_OK;
}

// Installs a delivery function that reads this camera's current handlers on every event. A handler
// set or cleared later therefore takes effect at the next event.
void installDelivery(EdsCam *e)
{
    Session *s = e->session;
    s->deliverEvent = [e](const RegistrationPtr &, const PendingEvent &ev) {
        RegistrationPtr object, property, state;
        {
            // The copies are taken under the same lock that setHandler uses to swap these slots,
            // and are used after the lock is released.
            std::lock_guard lock(core().mutex);
            object = e->objectHandler;
            property = e->propertyHandler;
            state = e->stateHandler;
        }
        // This event is not passed on; it creates an item and queues that item's own object event.
        if (ev.channel == 1 && ev.code == 30) {
            release(e); // the camera's own button
            return;
        }
        uint32_t code = ev.code;
        // Channel 1 code 27 is delivered as a property-changed event.
        if (ev.channel == 1 && ev.code == 27)
            code = kEdsPropertyEvent_PropertyChanged;
        // A pulled cable (the core's event 13) ends the camera as the library reports it.
        if (ev.channel == 0 && ev.code == 13)
            code = kEdsStateEvent_Shutdown;
        // Events are routed by their 0xF00 bits: 0x3xx go to the state handler, 0x1xx to the
        // property handler, and 0x2xx to the object handler. An object event is delivered only
        // when its payload holds exactly one pointer; anything else is dropped.
        if ((code & 0xF00) == 0x300) {
            core().invoke(state, [&](void *fn, uintptr_t ctx) {
                reinterpret_cast<EdsStateEventHandler>(fn)(code, ev.data, ctx);
            });
        } else if ((code & 0xF00) == 0x100) {
            core().invoke(property, [&](void *fn, uintptr_t ctx) {
                // ev.data goes as the property id, and the parameter is always 0.
                reinterpret_cast<EdsPropertyEventHandler>(fn)(code, ev.data, 0, ctx);
            });
        } else if ((code & 0xF00) == 0x200 && ev.payload.size() == sizeof(void *)) {
            void *ref;
            std::memcpy(&ref, ev.payload.data(), sizeof ref);
            // handled becomes true only if invoke actually calls the function. That is how a
            // missing or cleared object handler is detected.
            bool handled = false;
            core().invoke(object, [&](void *fn, uintptr_t ctx) {
                handled = true;
                reinterpret_cast<EdsObjectEventHandler>(fn)(code, ref, ctx);
            });
            // Nobody took the reference.
            if (!handled)
                if (Object *o = anyObject(ref))
                    releaseRef(o);
        }
    };
}

// Common body of the three handler setters; a null handler clears the slot. The registration is
// stored on the camera and, for the property and state kinds, copied into an open session under
// the same lock. The registration it replaces goes to retire after the lock is dropped.
EdsError setHandler(const char *fn, EdsCameraRef cam, uint32_t event, uint32_t expected, void *handler,
                    EdsContext context, RegistrationPtr EdsCam::*slot, RegistrationPtr Session::*sessionSlot)
{
    if (const EdsError f =
            core().enter(fn, hex(event) + (handler ? " set " : " null ") + std::to_string(context)))
        return f;
    EdsCam *e = object<EdsCam>(cam, Kind::Camera);
    if (!e || e->generation != core().generation)
        return EDS_ERR_INVALID_HANDLE;
    // Only the All event of each kind is accepted; a request for a single event is refused.
    if (event != expected)
        return EDS_ERR_INVALID_PARAMETER;
    RegistrationPtr reg = handler ? core().makeRegistration(handler, context) : RegistrationPtr();
    RegistrationPtr old;
    {
        std::lock_guard lock(core().mutex);
        old = e->*slot;
        e->*slot = reg;
        if (sessionSlot && e->session)
            e->session->*sessionSlot = reg;
    }
    core().retire(old);
    core().wake();
    return EDS_ERR_OK;
}

} // namespace

extern "C" {

EdsError EdsInitializeSDK(void)
{
    // Starting the library chooses the core that serves it.
    if (qzl::sdk::chooseCore())
        return qzl::sdk::gpeds::EdsInitializeSDK();
    return core().enter("EdsInitializeSDK");
}

EdsError EdsTerminateSDK(void)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsTerminateSDK());
    return core().enter("EdsTerminateSDK");
}

EdsError EdsRelease(EdsBaseRef inRef)
{
    // References made by the gphoto side are recognized by Owns and released there, before the
    // simulated core's entry check.
    if (qzl::sdk::gpeds::Owns(inRef))
        return qzl::sdk::gpeds::EdsRelease(inRef);
    if (const EdsError f = core().enter("EdsRelease"))
        return f;
    // Unknown and already freed handles are refused here, so a second release of the same
    // reference gets EDS_ERR_INVALID_HANDLE instead of a second delete.
    Object *o = anyObject(inRef);
    if (!o)
        return EDS_ERR_INVALID_HANDLE;
    return releaseRef(o);
}

EdsError EdsGetCameraList(EdsCameraListRef *outCameraListRef)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetCameraList(outCameraListRef));
    if (const EdsError f = core().enter("EdsGetCameraList"))
        return f;
    if (!outCameraListRef)
        return EDS_ERR_INVALID_POINTER;
    // Unplugged cameras are left out. Each listed camera is the same EdsCam that earlier lists of
    // this generation returned, so its handle compares equal across calls.
    auto *list = new CameraList;
    for (Camera *c : core().cameras("EDS"))
        if (!c->unplugged)
            list->cameras.push_back(cameraObject(c));
    *outCameraListRef = track(list);
    return EDS_ERR_OK;
}

EdsError EdsGetChildCount(EdsBaseRef inRef, uint32_t *outCount)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetChildCount(inRef, outCount));
    if (const EdsError f = core().enter("EdsGetChildCount"))
        return f;
    auto *list = object<CameraList>(inRef, Kind::CameraList);
    if (!list)
        return EDS_ERR_INVALID_HANDLE;
    if (!outCount)
        return EDS_ERR_INVALID_POINTER;
    *outCount = uint32_t(list->cameras.size());
    return EDS_ERR_OK;
}

EdsError EdsGetChildAtIndex(EdsBaseRef inRef, int32_t inIndex, EdsBaseRef *outRef)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetChildAtIndex(inRef, inIndex, outRef));
    if (const EdsError f = core().enter("EdsGetChildAtIndex", std::to_string(inIndex)))
        return f;
    auto *list = object<CameraList>(inRef, Kind::CameraList);
    if (!list)
        return EDS_ERR_INVALID_HANDLE;
    if (!outRef)
        return EDS_ERR_INVALID_POINTER;
    if (inIndex < 0 || std::size_t(inIndex) >= list->cameras.size())
        return EDS_ERR_INVALID_INDEX;
    *outRef = list->cameras[std::size_t(inIndex)];
    return EDS_ERR_OK;
}

EdsError EdsGetDeviceInfo(EdsCameraRef inCameraRef, EdsDeviceInfo *outDeviceInfo)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetDeviceInfo(inCameraRef, outDeviceInfo));
    EdsCam *e;
    // Works without a session, so a camera can be identified before it is opened.
    if (const EdsError r = enterCamera("EdsGetDeviceInfo", inCameraRef, "", &e, false))
        return r;
    if (!outDeviceInfo)
        return EDS_ERR_INVALID_POINTER;
    // Zeroing first means a model shorter than the field ends in a NUL.
    std::memset(outDeviceInfo, 0, sizeof *outDeviceInfo);
    std::lock_guard lock(core().mutex);
    // A description of 256 bytes has no NUL.
    const std::string &m = e->camera->config.model;
    std::memcpy(outDeviceInfo->szDeviceDescription, m.data(),
                std::min(m.size(), sizeof outDeviceInfo->szDeviceDescription));
    outDeviceInfo->deviceSubType = e->camera->config.subtype;
    return EDS_ERR_OK;
}

EdsError EdsOpenSession(EdsCameraRef inCameraRef)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsOpenSession(inCameraRef));
    EdsCam *e;
    // needSession is false because this call is what creates the session.
    if (const EdsError r = enterCamera("EdsOpenSession", inCameraRef, "", &e, false))
        return r;
    {
        std::lock_guard lock(core().mutex);
        // A second open through the same reference gets ALREADY_OPEN. If the Camera's own session
        // field is already set, the open gets DEVICE_BUSY.
        if (e->session)
            return EDS_ERR_SESSION_ALREADY_OPEN;
        if (e->camera->session)
            return EDS_ERR_DEVICE_BUSY;
    }
    Session *s = core().open(e->camera);
    {
        std::lock_guard lock(core().mutex);
        e->session = s;
        // The session starts with the handlers registered on the camera beforehand, so handlers
        // may be set before or after opening.
        s->events = e->stateHandler;
        s->releases = e->propertyHandler;
        // Lets the first live-view frame of the new session come at once.
        e->frameServed = false;
        installDelivery(e);
    }
    core().wake();
    return EDS_ERR_OK;
}

EdsError EdsCloseSession(EdsCameraRef inCameraRef)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsCloseSession(inCameraRef));
    if (const EdsError f = core().enter("EdsCloseSession"))
        return f;
    // Closing needs no cable: the session ends on this side.
    EdsCam *e = object<EdsCam>(inCameraRef, Kind::Camera);
    // A stale generation gets INVALID_HANDLE here, not the DEVICE_NOT_FOUND that enterCamera
    // reports.
    if (!e || e->generation != core().generation)
        return EDS_ERR_INVALID_HANDLE;
    Session *s;
    {
        std::lock_guard lock(core().mutex);
        if (!e->session)
            return EDS_ERR_SESSION_NOT_OPEN;
        s = e->session;
        // The pointer is cleared before close runs, so calls arriving meanwhile already see no
        // session.
        e->session = nullptr;
        // The handlers belong to the camera reference and outlive the session.
        s->events.reset();
        s->releases.reset();
    }
    core().close(s);
    return EDS_ERR_OK;
}

EdsError EdsGetPropertySize(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam,
                            EdsDataType *outDataType, uint32_t *outSize)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetPropertySize(inRef, inPropertyID, inParam, outDataType, outSize));
    EdsCam *e;
    if (const EdsError r = enterCamera("EdsGetPropertySize", inRef, hex(inPropertyID), &e))
        return r;
    (void)inParam;
    if (!outDataType || !outSize)
        return EDS_ERR_INVALID_POINTER;
    std::lock_guard lock(core().mutex);
    const Property *p = property(inPropertyID, e->camera);
    if (!p)
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    *outDataType = p->type;
    *outSize = p->size;
    return EDS_ERR_OK;
}

EdsError EdsGetPropertyData(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam,
                            uint32_t inPropertySize, void *outPropertyData)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetPropertyData(inRef, inPropertyID, inParam, inPropertySize, outPropertyData));
    EdsCam *e;
    if (const EdsError r = enterCamera("EdsGetPropertyData", inRef, hex(inPropertyID), &e))
        return r;
    (void)inParam;
    if (!outPropertyData)
        return EDS_ERR_INVALID_POINTER;
    std::lock_guard lock(core().mutex);
    const Property *p = property(inPropertyID, e->camera);
    if (!p)
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    // The buffer must hold at least the table size. It is zeroed in full and then filled with the
    // property's bytes, so owner read into 100 bytes yields 64 property bytes followed by 36 zero
    // bytes.
    if (inPropertySize < p->size)
        return EDS_ERR_INVALID_PARAMETER;
    const std::vector<uint8_t> b = read(e->camera, *p);
    std::memset(outPropertyData, 0, inPropertySize);
    std::memcpy(outPropertyData, b.data(), b.size());
    return EDS_ERR_OK;
}

EdsError EdsSetPropertyData(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam,
                            uint32_t inPropertySize, const void *inPropertyData)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsSetPropertyData(inRef, inPropertyID, inParam, inPropertySize, inPropertyData));
    // shown holds up to the first four bytes, only for the text passed to enter. Setting iso to 72
    // gives "0x402 4 0x48".
    uint32_t shown = 0;
    if (inPropertyData)
        std::memcpy(&shown, inPropertyData, std::min<uint32_t>(inPropertySize, 4));
    EdsCam *e;
    if (const EdsError r =
            enterCamera("EdsSetPropertyData", inRef,
                        hex(inPropertyID) + " " + std::to_string(inPropertySize) + " " + hex(shown), &e))
        return r;
    (void)inParam;
    if (!inPropertyData)
        return EDS_ERR_INVALID_POINTER;
    std::lock_guard lock(core().mutex);
    const Property *p = property(inPropertyID, e->camera);
    if (!p)
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    // write runs with the core lock held, as it requires.
    return write(e->camera, *p, static_cast<const uint8_t *>(inPropertyData), inPropertySize);
}

EdsError EdsGetPropertyDesc(EdsBaseRef inRef, EdsPropertyID inPropertyID, EdsPropertyDesc *outPropertyDesc)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetPropertyDesc(inRef, inPropertyID, outPropertyDesc));
    EdsCam *e;
    if (const EdsError r = enterCamera("EdsGetPropertyDesc", inRef, hex(inPropertyID), &e))
        return r;
    if (!outPropertyDesc)
        return EDS_ERR_INVALID_POINTER;
    std::memset(outPropertyDesc, 0, sizeof *outPropertyDesc);
    std::lock_guard lock(core().mutex);
    const Property *p = property(inPropertyID, e->camera);
    if (!p)
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    // Only these ids report a list; by the table they are mode, iso, metering, av, tv and expcomp.
    // Every other known property succeeds with a zeroed description.
    switch (inPropertyID) {
    case 0x400:
    case 0x402:
    case 0x403:
    case 0x405:
    case 0x406:
    case 0x407: {
        const auto it = e->camera->config.accepted.find(p->name);
        if (it == e->camera->config.accepted.end())
            break;
        // At most 128 values are copied, the size of propDesc. An accepted list of 200 values
        // reports numElements as 128.
        const std::size_t n = std::min<std::size_t>(it->second.size(), 128);
        outPropertyDesc->numElements = int32_t(n);
        for (std::size_t i = 0; i < n; ++i)
            outPropertyDesc->propDesc[i] = it->second[i];
        break;
    }
    default: break;
    }
    return EDS_ERR_OK;
}

EdsError EdsSendCommand(EdsCameraRef inCameraRef, uint32_t inCommand, int32_t inParam)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsSendCommand(inCameraRef, inCommand, inParam));
    EdsCam *e;
    if (const EdsError r = enterCamera("EdsSendCommand", inCameraRef,
                                       std::to_string(inCommand) + " " + std::to_string(inParam), &e))
        return r;
    // A shot creates an item and queues its object event at once.
    if (inCommand == kEdsCameraCommand_TakePicture) {
        release(e);
        return EDS_ERR_OK;
    }
    // Extending the shutdown timer is accepted and does nothing; every other command is refused.
    // inParam appears only in the text passed to enter.
    return inCommand == kEdsCameraCommand_ExtendShutDownTimer ? EDS_ERR_OK : EDS_ERR_INVALID_PARAMETER;
}

EdsError EdsSetCapacity(EdsCameraRef inCameraRef, EdsCapacity inCapacity)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsSetCapacity(inCameraRef, inCapacity));
    EdsCam *e;
    // Only the camera and session checks apply. The capacity values reach nothing but the text
    // passed to enter.
    return enterCamera("EdsSetCapacity", inCameraRef,
                       std::to_string(inCapacity.numberOfFreeClusters) + " " +
                           std::to_string(inCapacity.bytesPerSector) + " " + std::to_string(inCapacity.reset),
                       &e);
}

} // extern "C"

namespace {

// The item's picture or thumbnail as a JPEG with EXIF.
std::vector<uint8_t> itemJpeg(Item *item, bool thumbnail)
{
    // Full pictures are built once and cached in the item. Thumbnails are 160 by 120 and are
    // rebuilt on every call.
    int width, height;
    double focal;
    std::string model;
    {
        std::lock_guard lock(core().mutex);
        if (!thumbnail && !item->picture.empty())
            return item->picture;
        Camera *c = item->cam->camera;
        width = thumbnail ? 160 : c->config.pictureWidth;
        height = thumbnail ? 120 : c->config.pictureHeight;
        // The camera's zoom is set to the item's zoom only to ask for focalLength, then restored
        // inside the same lock, so other callers never see the borrowed value.
        const uint32_t saved = c->zoom;
        c->zoom = uint32_t(item->item.zoom);
        focal = c->focalLength();
        c->zoom = saved;
        model = c->config.model;
    }
    // Encoding runs outside the lock. The full picture is stored afterwards for later calls.
    std::vector<uint8_t> data = Core::jpeg(width, height, item->item.number, item->item.zoom, focal, model);
    if (!thumbnail) {
        std::lock_guard lock(core().mutex);
        item->picture = data;
    }
    return data;
}

// An item stops being usable once EdsDownloadComplete has removed its handle from the camera's
// released list, even though its reference lives on until EdsRelease.
EdsError enterItem(const char *fn, EdsDirectoryItemRef ref, Item **out)
{
    if (const EdsError f = core().enter(fn))
        return f;
    Item *item = object<Item>(ref, Kind::Item);
    if (!item)
        return EDS_ERR_INVALID_HANDLE;
    if (unplugged(item->cam))
        return EDS_ERR_COMM_DISCONNECTED;
    {
        std::lock_guard lock(core().mutex);
        const auto &r = item->cam->camera->released;
        if (std::none_of(r.begin(), r.end(),
                         [&](const ReleasedItem &i) { return i.handle == item->item.handle; }))
            return EDS_ERR_INVALID_HANDLE; // downloaded and completed already
    }
    *out = item;
    return EDS_ERR_OK;
}

// Writes the data to the stream, reporting progress on the caller's thread.
EdsError toStream(Stream *s, const std::vector<uint8_t> &data, bool report)
{
    // An empty result is refused rather than written out as zero bytes.
    if (data.empty())
        return EDS_ERR_INTERNAL_ERROR;
    if (report && s->progress) {
        // There is one step per 256 KiB, held between 4 and 100, and the callback fires steps + 1
        // times from 0 to 100 percent. A 1 MiB picture gives 4 steps, with calls at 0, 25, 50, 75
        // and 100; 30 MiB would give 120 steps, held to 100. Every call happens before the data is
        // stored.
        const int steps = std::clamp(int(data.size() / (256 * 1024)), 4, 100);
        bool cancel = false;
        for (int i = 0; i <= steps; ++i)
            s->progress(uint32_t(i * 100 / steps), s->progressContext, &cancel);
    }
    if (!s->isFile) {
        // A memory stream's buffer is replaced, so its length becomes the data size whatever size
        // was asked for at creation. A pointer from EdsGetPointer should be taken only after the
        // download.
        s->data = data;
        return EDS_ERR_OK;
    }
    return Core::writeFile(s->path, data) ? EDS_ERR_OK : EDS_ERR_FILE_WRITE_ERROR;
}

} // namespace

extern "C" {

EdsError EdsGetDirectoryItemInfo(EdsDirectoryItemRef inDirItemRef, EdsDirectoryItemInfo *outDirItemInfo)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetDirectoryItemInfo(inDirItemRef, outDirItemInfo));
    Item *item;
    if (const EdsError r = enterItem("EdsGetDirectoryItemInfo", inDirItemRef, &item))
        return r;
    if (!outDirItemInfo)
        return EDS_ERR_INVALID_POINTER;
    std::memset(outDirItemInfo, 0, sizeof *outDirItemInfo);
    // Building the full picture here also caches it, so the EdsDownload that follows returns the
    // same bytes and size.
    outDirItemInfo->size = itemJpeg(item, false).size();
    outDirItemInfo->format = 0x3801;
    // Picture number 7 gives IMG_0007.JPG.
    std::snprintf(outDirItemInfo->szFileName, sizeof outDirItemInfo->szFileName, "IMG_%04d.JPG",
                  item->item.number);
    return EDS_ERR_OK;
}

EdsError EdsDownload(EdsDirectoryItemRef inDirItemRef, uint64_t inReadSize, EdsStreamRef outStream)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsDownload(inDirItemRef, inReadSize, outStream));
    Item *item;
    if (const EdsError r = enterItem("EdsDownload", inDirItemRef, &item))
        return r;
    Stream *s = object<Stream>(outStream, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    const std::vector<uint8_t> data = itemJpeg(item, false);
    // The read size must equal the full picture size exactly, as EdsGetDirectoryItemInfo reports
    // it.
    if (inReadSize != data.size())
        return EDS_ERR_INVALID_PARAMETER;
    return toStream(s, data, true);
}

EdsError EdsDownloadComplete(EdsDirectoryItemRef inDirItemRef)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsDownloadComplete(inDirItemRef));
    Item *item;
    if (const EdsError r = enterItem("EdsDownloadComplete", inDirItemRef, &item))
        return r;
    std::lock_guard lock(core().mutex);
    // Once the handle is gone from released, every later call through enterItem with this
    // reference fails with INVALID_HANDLE.
    auto &r = item->cam->camera->released;
    r.erase(std::remove_if(r.begin(), r.end(),
                           [&](const ReleasedItem &i) { return i.handle == item->item.handle; }),
            r.end());
    return EDS_ERR_OK;
}

EdsError EdsDownloadThumbnail(EdsDirectoryItemRef inDirItemRef, EdsStreamRef outStream)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsDownloadThumbnail(inDirItemRef, outStream));
    Item *item;
    if (const EdsError r = enterItem("EdsDownloadThumbnail", inDirItemRef, &item))
        return r;
    Stream *s = object<Stream>(outStream, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    // Thumbnails report no progress, even when a callback is set.
    return toStream(s, itemJpeg(item, true), false);
}

EdsError EdsCreateFileStream(const char *inFileName, uint32_t inCreateDisposition, uint32_t inDesiredAccess,
                             EdsStreamRef *outStream)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsCreateFileStream(inFileName, inCreateDisposition, inDesiredAccess, outStream));
    if (const EdsError f = core().enter("EdsCreateFileStream", std::to_string(inCreateDisposition) + " " +
                                                                   std::to_string(inDesiredAccess)))
        return f;
    if (!inFileName || !outStream)
        return EDS_ERR_INVALID_POINTER;
    // Only create-always with write access is accepted.
    if (inCreateDisposition != kEdsFileCreateDisposition_CreateAlways || inDesiredAccess != kEdsAccess_Write)
        return EDS_ERR_INVALID_PARAMETER;
    // Created (emptied) at once, as the library does.
    FILE *f = std::fopen(inFileName, "wb");
    if (!f)
        return EDS_ERR_FILE_OPEN_ERROR;
    // The file is closed at once; a later download writes it by path.
    std::fclose(f);
    auto *s = new Stream;
    s->isFile = true;
    // data stays empty for a file stream, so EdsGetLength on it reports 0.
    s->path = inFileName;
    *outStream = track(s);
    return EDS_ERR_OK;
}

EdsError EdsCreateMemoryStream(uint64_t inBufferSize, EdsStreamRef *outStream)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsCreateMemoryStream(inBufferSize, outStream));
    if (const EdsError f = core().enter("EdsCreateMemoryStream", std::to_string(inBufferSize)))
        return f;
    if (!outStream)
        return EDS_ERR_INVALID_POINTER;
    auto *s = new Stream;
    // The buffer starts zero-filled at the requested size until a download or a live-view frame
    // replaces it.
    s->data.resize(std::size_t(inBufferSize));
    *outStream = track(s);
    return EDS_ERR_OK;
}

EdsError EdsGetPointer(EdsStreamRef inStream, void **outPointer)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetPointer(inStream, outPointer));
    if (const EdsError f = core().enter("EdsGetPointer"))
        return f;
    Stream *s = object<Stream>(inStream, Kind::Stream);
    // A file stream has no buffer to expose.
    if (!s || s->isFile)
        return EDS_ERR_INVALID_HANDLE;
    if (!outPointer)
        return EDS_ERR_INVALID_POINTER;
    *outPointer = s->data.data();
    return EDS_ERR_OK;
}

EdsError EdsGetLength(EdsStreamRef inStream, uint64_t *outLength)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsGetLength(inStream, outLength));
    if (const EdsError f = core().enter("EdsGetLength"))
        return f;
    Stream *s = object<Stream>(inStream, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    if (!outLength)
        return EDS_ERR_INVALID_POINTER;
    *outLength = s->data.size();
    return EDS_ERR_OK;
}

EdsError EdsSetProgressCallback(EdsBaseRef inRef, EdsProgressCallback inProgressCallback,
                                uint32_t inProgressOption, EdsContext inContext)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsSetProgressCallback(inRef, inProgressCallback, inProgressOption, inContext));
    if (const EdsError f = core().enter("EdsSetProgressCallback",
                                        std::to_string(inProgressOption) + " " + std::to_string(inContext)))
        return f;
    Stream *s = object<Stream>(inRef, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    // Only streams take a callback, and inProgressOption reaches only the text passed to enter. A
    // null callback turns reporting off, since toStream checks for one.
    s->progress = inProgressCallback;
    s->progressContext = inContext;
    return EDS_ERR_OK;
}

EdsError EdsCreateEvfImageRef(EdsStreamRef inStreamRef, EdsEvfImageRef *outEvfImageRef)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsCreateEvfImageRef(inStreamRef, outEvfImageRef));
    if (const EdsError f = core().enter("EdsCreateEvfImageRef"))
        return f;
    Stream *s = object<Stream>(inStreamRef, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    if (!outEvfImageRef)
        return EDS_ERR_INVALID_POINTER;
    auto *evf = new EvfImage;
    // The image holds the stream pointer without a counted reference. Each served frame replaces
    // that stream's data.
    evf->stream = s;
    *outEvfImageRef = track(evf);
    return EDS_ERR_OK;
}

EdsError EdsDownloadEvfImage(EdsCameraRef inCameraRef, EdsEvfImageRef inEvfImageRef)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsDownloadEvfImage(inCameraRef, inEvfImageRef));
    EdsCam *e;
    if (const EdsError r = enterCamera("EdsDownloadEvfImage", inCameraRef, "", &e))
        return r;
    EvfImage *evf = object<EvfImage>(inEvfImageRef, Kind::EvfImage);
    // The stream may have been released since the image was made, so it must still be tracked.
    if (!evf || !object<Stream>(evf->stream, Kind::Stream))
        return EDS_ERR_INVALID_HANDLE;
    int zoom, number;
    CameraConfig config;
    {
        std::lock_guard lock(core().mutex);
        const Camera *c = e->camera;
        // Live view needs evfmode equal to 1 and the bit of value 2 set in evfout; otherwise the
        // camera reports not ready.
        if (value(c, "evfmode") != 1 || !(value(c, "evfout") & 2))
            return EDS_ERR_OBJECT_NOTREADY;
        // One frame per interval; asked again sooner, the camera has nothing new.
        const auto now = Clock::now();
        // With frameIntervalMs at 100, a call 40 ms after a served frame gets OBJECT_NOTREADY and
        // does not move lastFrame. A call 100 ms or more after it is served.
        if (e->frameServed && now - e->lastFrame < std::chrono::milliseconds(c->config.frameIntervalMs))
            return EDS_ERR_OBJECT_NOTREADY;
        e->frameServed = true;
        e->lastFrame = now;
        // The config is copied so the frame can be built outside the lock. Frame numbers rise by
        // one per served frame and are not reset when a new session opens.
        config = c->config;
        zoom = int(c->zoom);
        number = ++e->frameNumber;
    }
    evf->stream->data = Core::frame(config, number, zoom);
    return EDS_ERR_OK;
}

EdsError EdsSetPropertyEventHandler(EdsCameraRef inCameraRef, EdsPropertyEvent inEvent,
                                    EdsPropertyEventHandler inPropertyEventHandler, EdsContext inContext)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsSetPropertyEventHandler(inCameraRef, inEvent, inPropertyEventHandler, inContext));
    // The property handler is also copied into an open session's releases slot.
    return setHandler("EdsSetPropertyEventHandler", inCameraRef, inEvent, kEdsPropertyEvent_All,
                      reinterpret_cast<void *>(inPropertyEventHandler), inContext, &EdsCam::propertyHandler,
                      &Session::releases);
}

EdsError EdsSetObjectEventHandler(EdsCameraRef inCameraRef, EdsObjectEvent inEvent,
                                  EdsObjectEventHandler inObjectEventHandler, EdsContext inContext)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsSetObjectEventHandler(inCameraRef, inEvent, inObjectEventHandler, inContext));
    // Object handlers get no session copy; delivery reads objectHandler from the camera each time.
    return setHandler("EdsSetObjectEventHandler", inCameraRef, inEvent, kEdsObjectEvent_All,
                      reinterpret_cast<void *>(inObjectEventHandler), inContext, &EdsCam::objectHandler,
                      nullptr);
}

EdsError EdsSetCameraStateEventHandler(EdsCameraRef inCameraRef, EdsStateEvent inEvent,
                                       EdsStateEventHandler inStateEventHandler, EdsContext inContext)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpeds::EdsSetCameraStateEventHandler(inCameraRef, inEvent, inStateEventHandler, inContext));
    // The state handler is also copied into an open session's events slot.
    return setHandler("EdsSetCameraStateEventHandler", inCameraRef, inEvent, kEdsStateEvent_All,
                      reinterpret_cast<void *>(inStateEventHandler), inContext, &EdsCam::stateHandler,
                      &Session::events);
}

// Entry points the kit binds but never calls.
#define N(name)                                                                                              \
    EdsError name(void)                                                                                      \
    {                                                                                                        \
        return EDS_ERR_NOT_SUPPORTED;                                                                        \
    }
// Each N(name) in the included list becomes a function with no parameters that returns
// EDS_ERR_NOT_SUPPORTED, while each X(name) expands to nothing.
#define X(name)
#include "platform/sdk/EdSdkExports.inc"
#undef N
#undef X

} // extern "C"
