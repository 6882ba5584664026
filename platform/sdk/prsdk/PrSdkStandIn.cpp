// libPRSDK.so: the newer-PowerShot library over the simulated camera core, or over libgphoto2's core
// when that is chosen (CoreChoice.h; gphoto/PrGphoto.cpp). Cameras are PTP devices:
// parameters are vendor properties, DeviceInfo lists the operations and properties a camera has, and
// DevicePropDesc lists the values a property accepts.
#pragma GCC visibility push(default)
#include "platform/sdk/PrSdk.h"
#pragma GCC visibility pop

#include "platform/sdk/CoreChoice.h"
#include "platform/sdk/SdkNote.h"
#include "platform/sdk/gphoto/PrGphoto.h"
#include "platform/sdk/sim/SimCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// The ptpEvent records built below copy the whole prPtpEvent, so every record handed to a callback
// is sizeof(prPtpEvent) bytes, whatever its Length field says.
QZL_SDK_VERSION_NOTE(1, 1, 0, 20);

using namespace qzl::sdk::sim;

namespace {

// One library handle: it names a core camera, the core generation it was made in, and its open
// session, if any. Several handles can name the same camera, and the camera's own session field is
// what makes a second connect answer busy.
struct PrCamera
{
    Camera *camera = nullptr;
    uint64_t generation = 0; // a camera of an earlier scenario is gone
    Session *session = nullptr;
    // Object handles for released pictures come from here and are pre-incremented, so the first
    // release on a fresh handle yields 0x1001.
    uint32_t nextHandle = 0x1000;
};

// Guards gCameras only; cameras and sessions are guarded by the core's mutex, which camera() does
// not take.
std::mutex gHandlesMutex;
// Camera objects live for the process (the library has no call that destroys one): never destroyed,
// so that they stay reachable until exit.
std::set<PrCamera *> &gCameras = *new std::set<PrCamera *>;

Core &core()
{
    return Core::instance();
}

// Formats codes for the journal: 0xD01C becomes "0xD01C".
std::string hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// The vendor properties: code, scenario name, width in bytes.
struct Property
{
    uint16_t code;
    const char *name;
    uint32_t width;
};
// Searched linearly by code. Width is what PR_GetDevicePropValue writes and what
// PR_SetDevicePropValue demands as DataSize exactly; 260 marks the owner block, which is handled
// apart from the numeric properties.
const Property kProperties[] = {
    {0xD002, "batterykind", 2},  {0xD003, "batterystatus", 4},
    {0xD006, "quality", 1},      {0xD007, "format", 1},
    {0xD008, "size", 1},         {0xD009, "selftimer", 2},
    {0xD00A, "flash", 1},        {0xD00B, "beep", 1},
    {0xD00C, "mode", 1},         {0xD00E, "drive", 1},
    {0xD010, "metering", 1},     {0xD011, "afdist", 1},
    {0xD012, "focuspoint", 2},   {0xD013, "wb", 1},
    {0xD017, "contrast", 1},     {0xD018, "colorgain", 1},
    {0xD019, "sharpness", 1},    {0xD01C, "iso", 2},
    {0xD01D, "av", 2},           {0xD01E, "tv", 2},
    {0xD01F, "expcomp", 1},      {0xD020, "flashcomp", 1},
    {0xD029, "transfermode", 2}, {0xD02A, "zoom", 2},
    {0xD033, "owner", 260},      {0xD034, "clock", 4},
    {0xD036, "output", 1},       {0xD03D, "digitalzoom", 2},
    {0xD040, "photoeffect", 2},  {0xD041, "assistlight", 2},
    {0xD049, "body", 4},
};
// Used when a scenario camera sets no operations list; the events list is always reported as it
// stands.
const int kOperations[] = {0x9008, 0x900B, 0x9014};
const int kEvents[] = {0xC001, 0xC008, 0xC009, 0xC00A, 0xC00B, 0xC00C, 0xD001};

const Property *property(uint16_t code)
{
    for (const auto &p : kProperties)
        if (p.code == code)
            return &p;
    return nullptr;
}

// A scenario "properties" list wins even when it names codes missing from kProperties; the
// property calls still refuse those, because property() finds nothing for them.
std::vector<int> listedProperties(const Camera *c)
{
    if (c->config.propertiesSet)
        return c->config.properties;
    std::vector<int> all;
    for (const auto &p : kProperties)
        all.push_back(p.code);
    return all;
}

std::vector<int> listedOperations(const Camera *c)
{
    return c->config.operationsSet ? c->config.operations
                                   : std::vector<int>(std::begin(kOperations), std::end(kOperations));
}

bool has(const std::vector<int> &list, int code)
{
    return std::find(list.begin(), list.end(), code) != list.end();
}

// A handle passes only if this library made it and no reset has happened since. SimCam_Reset bumps
// the core generation and clears the cameras, so an older handle answers prINVALID_HANDLE instead
// of reaching a destroyed camera.
PrCamera *camera(prHandle h)
{
    std::lock_guard lock(gHandlesMutex);
    auto *c = static_cast<PrCamera *>(h);
    return gCameras.count(c) && c->generation == core().generation ? c : nullptr;
}

// Common entry of every call on a connected camera: journal, injected fault, handle and cable.
prResponse enterCamera(const char *fn, prHandle h, const std::string &args, PrCamera **out)
{
    // The core is asked first, so the call is journaled and an injected fault wins even over a bad
    // handle or a closed session.
    if (const prResponse f = core().enter(fn, args))
        return f;
    PrCamera *c = camera(h);
    if (!c)
        return prINVALID_HANDLE;
    // Session and cable are read under the core mutex, which is released on return; callers take
    // it again for their own work.
    std::lock_guard lock(core().mutex);
    if (!c->session)
        return prRESPONSE_SESSION_NOT_OPEN;
    if (c->camera->unplugged)
        return prRESPONSE_GENERAL_ERROR;
    *out = c;
    return prOK;
}

// Reads a property's current value as an unsigned number (core lock held).
uint32_t current(const Camera *c, const Property &p)
{
    // Five names read dedicated fields; any other name comes from the values map, and a name never
    // set reads as 0.
    const std::string name = p.name;
    if (name == "batterykind")
        return c->config.batterySource;
    if (name == "batterystatus")
        return c->config.batteryLevel;
    if (name == "body")
        return c->config.bodyId;
    if (name == "clock")
        return c->clock;
    if (name == "zoom")
        return c->zoom;
    const auto it = c->values.find(name);
    return it == c->values.end() ? 0 : uint32_t(it->second);
}

// Little-endian, low byte first: put(b, 0x1234, 2) appends 0x34 then 0x12.
void put(std::vector<uint8_t> &b, uint32_t v, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A 4-byte count, then 2 bytes per code: {0x9008} gives 01 00 00 00 08 90.
void putList(std::vector<uint8_t> &b, const std::vector<int> &codes)
{
    put(b, uint32_t(codes.size()), 4);
    for (int c : codes)
        put(b, uint32_t(c), 2);
}

// Copies a dataset into the caller's buffer, cut to `cut` bytes when set.
prResponse answer(const std::vector<uint8_t> &data, uint32_t cut, uint32_t *pSize, void *buffer)
{
    if (!pSize || !buffer)
        return prINVALID_PARAMETER;
    uint32_t n = uint32_t(data.size());
    // A cut of 0 means none. For 30 bytes with cut 12, only 12 are copied. A short buffer answers
    // prINSUFFICIENT_BUFFER and leaves *pSize as it was, so the caller is not told the size it
    // needs.
    if (cut && cut < n)
        n = cut;
    if (*pSize < n)
        return prINSUFFICIENT_BUFFER;
    std::memcpy(buffer, data.data(), n);
    *pSize = n;
    return prOK;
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

// Both hooks run on the session's worker thread. They capture the handle value rather than the
// session, so callbacks receive the same prHandle the caller holds.
void installDelivery(PrCamera *pc)
{
    Session *s = pc->session;
    prHandle h = pc;
    // The core's generic events: the camera's button, a setting changed on the camera, the cable.
    s->deliverEvent = [h](const RegistrationPtr &reg, const PendingEvent &ev) {
        // A non-empty payload is already a PTP record, as PR_RC_Release queues, and passes through
        // unchanged.
        std::vector<uint8_t> record = ev.payload;
        if (record.empty()) {
            uint16_t code = uint16_t(ev.code);
            // 30, 27 and 13 are the codes the control interface queues for a button press, a
            // setting change and an unplug. Other codes of 0x100 and above are used as they are.
            if (ev.channel == 1 && ev.code == 30)
                code = prPTP_EVENT_CAMERA_RELEASE;
            else if (ev.channel == 1 && ev.code == 27)
                code = prPTP_EVENT_SETTING_CHANGED;
            else if (ev.channel == 0 && ev.code == 13)
                code = prPTP_EVENT_DISCONNECTED;
            else if (ev.code < 0x100)
                return; // the older library's keep-alives and the like have no PTP form
            record = ptpEvent(code, 0, ev.data);
        }
        // invoke skips a retired registration and counts the call in flight, so clearing the
        // callback waits until this call returns.
        core().invoke(reg, [&](void *fn, uintptr_t ctx) {
            reinterpret_cast<prEventCallback>(fn)(h, ctx,
                                                  reinterpret_cast<const prPtpEvent *>(record.data()));
        });
    };
    s->deliverFrame = [h](const RegistrationPtr &reg, const std::vector<uint8_t> &frame) {
        core().invoke(reg, [&](void *fn, uintptr_t ctx) {
            reinterpret_cast<prViewFinderCallback>(fn)(h, ctx, uint32_t(frame.size()), frame.data());
        });
    };
}

} // namespace

extern "C" {

prResponse PR_StartSDK(void)
{
    // Starting the library chooses the core that serves it.
    if (qzl::sdk::chooseCore())
        return qzl::sdk::gppr::PR_StartSDK();
    // On the simulated core, starting has no effect beyond the journal and any injected fault.
    return core().enter("PR_StartSDK");
}

prResponse PR_FinishSDK(void)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_FinishSDK());
    return core().enter("PR_FinishSDK");
}

prResponse PR_GetDeviceList(uint32_t *pBufferSize, void *pDeviceList)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_GetDeviceList(pBufferSize, pDeviceList));
    // The journal shows the buffer size given, or no argument when the pointer is null.
    if (const prResponse f =
            core().enter("PR_GetDeviceList", pBufferSize ? std::to_string(*pBufferSize) : ""))
        return f;
    // The buffer must at least hold the 4-byte count.
    if (!pBufferSize || !pDeviceList || *pBufferSize < 4)
        return prINVALID_PARAMETER;
    std::vector<Camera *> cams;
    for (Camera *c : core().cameras("PR"))
        if (!c->unplugged)
            cams.push_back(c);
    // Example: a buffer of 4 + 3 × sizeof(prDeviceInfoTable) + 10 bytes gives room 3. With two
    // cameras, count is 2 and *pBufferSize becomes 4 + 2 × the table size. Cameras that do not fit
    // are left out without an error.
    const uint32_t room = (*pBufferSize - 4) / uint32_t(sizeof(prDeviceInfoTable));
    const uint32_t count = std::min<uint32_t>(room, uint32_t(cams.size()));
    auto *out = static_cast<uint8_t *>(pDeviceList);
    std::memcpy(out, &count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        prDeviceInfoTable d{};
        // The id is the camera's index in the core, which PR_CreateCameraObject hands back to
        // Core::camera.
        d.DeviceId = uint32_t(cams[i]->index);
        // UTF-16LE, NUL-terminated within 32 units (the scenario's names are ASCII).
        const std::string &m = cams[i]->config.model;
        // Stopping at 31 units leaves unit 31 zero from the zero-initialised table, so the name is
        // terminated even when cut.
        for (std::size_t k = 0; k < m.size() && k < 31; ++k)
            d.ModelName[k] = uint16_t(uint8_t(m[k]));
        std::memcpy(out + 4 + i * sizeof d, &d, sizeof d);
    }
    *pBufferSize = 4 + count * uint32_t(sizeof(prDeviceInfoTable));
    return prOK;
}

prResponse PR_CreateCameraObject(const prDeviceInfoTable *pDeviceInfo, prHandle *phCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_CreateCameraObject(pDeviceInfo, phCamera));
    if (const prResponse f =
            core().enter("PR_CreateCameraObject", pDeviceInfo ? std::to_string(pDeviceInfo->DeviceId) : ""))
        return f;
    if (!pDeviceInfo || !phCamera)
        return prINVALID_PARAMETER;
    // Any index of a camera listed for "PR" is taken, unplugged or not; a pulled cable is caught
    // at connect.
    Camera *c = core().camera(int(pDeviceInfo->DeviceId));
    if (!c || !c->listedBy("PR"))
        return prINVALID_PARAMETER;
    // Each call makes a new handle, and none is ever freed; the set keeps it findable for
    // camera().
    auto *pc = new PrCamera;
    pc->camera = c;
    pc->generation = core().generation;
    std::lock_guard lock(gHandlesMutex);
    gCameras.insert(pc);
    *phCamera = pc;
    return prOK;
}

prResponse PR_ConnectCamera(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_ConnectCamera(hCamera));
    if (const prResponse f = core().enter("PR_ConnectCamera"))
        return f;
    PrCamera *pc = camera(hCamera);
    if (!pc)
        return prINVALID_HANDLE;
    {
        std::lock_guard lock(core().mutex);
        // Checked in this order: pulled cable, this handle already connected, another handle
        // holding the camera.
        if (pc->camera->unplugged)
            return prRESPONSE_GENERAL_ERROR;
        if (pc->session)
            return prRESPONSE_SESSION_ALREADY_OPEN;
        if (pc->camera->session)
            return prRESPONSE_DEVICE_BUSY;
    }
    // Core::open takes the core mutex itself and starts the worker, so it runs between the two
    // locked blocks.
    Session *s = core().open(pc->camera);
    std::lock_guard lock(core().mutex);
    pc->session = s;
    // Hooks are installed under the mutex, and the worker copies them under the same mutex, so it
    // never sees a half-set hook.
    installDelivery(pc);
    return prOK;
}

prResponse PR_DisconnectCamera(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_DisconnectCamera(hCamera));
    if (const prResponse f = core().enter("PR_DisconnectCamera"))
        return f;
    PrCamera *pc = camera(hCamera);
    if (!pc)
        return prINVALID_HANDLE;
    Session *s;
    {
        // Clearing the field under the lock makes a concurrent disconnect answer not-open instead
        // of closing the session twice.
        std::lock_guard lock(core().mutex);
        s = pc->session;
        pc->session = nullptr;
    }
    if (!s)
        return prRESPONSE_SESSION_NOT_OPEN;
    // close retires the callbacks, waiting for any that are running, and then joins the worker,
    // unless it is called from that worker's own callback.
    core().close(s);
    return prOK;
}

prResponse PR_SetEventCallBack(prHandle hCamera, prContext Context, prEventCallback pFunc)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_SetEventCallBack(hCamera, Context, pFunc));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_SetEventCallBack", hCamera, "", &pc))
        return r;
    if (!pFunc)
        return prINVALID_PARAMETER;
    // Made before the lock is taken; if a callback already exists, this registration is simply
    // dropped.
    auto reg = core().makeRegistration(reinterpret_cast<void *>(pFunc), Context);
    {
        std::lock_guard lock(core().mutex);
        if (pc->session->events)
            return prEVENT_CALLBACK_EXIST;
        // One callback takes the camera's and the release events alike.
        pc->session->events = reg;
        pc->session->releases = reg;
    }
    // Wakes the worker so that keep-alives and scripted events, which wait for a listener, get
    // scheduled.
    core().wake();
    return prOK;
}

prResponse PR_ClearEventCallBack(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_ClearEventCallBack(hCamera));
    // Skips enterCamera, so clearing also works on an unplugged camera.
    if (const prResponse f = core().enter("PR_ClearEventCallBack"))
        return f;
    PrCamera *pc = camera(hCamera);
    if (!pc)
        return prINVALID_HANDLE;
    RegistrationPtr old;
    {
        std::lock_guard lock(core().mutex);
        if (!pc->session)
            return prRESPONSE_SESSION_NOT_OPEN;
        old = pc->session->events;
        pc->session->events.reset();
        pc->session->releases.reset();
    }
    // Only events is retired, but releases held the same registration, so one wait covers both. It
    // waits outside the mutex because a running callback may need it.
    core().retire(old);
    return prOK;
}

prResponse PR_GetDeviceInfo(prHandle hCamera, uint32_t *pBufferSize, void *pDeviceInfo)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_GetDeviceInfo(hCamera, pBufferSize, pDeviceInfo));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_GetDeviceInfo", hCamera, "", &pc))
        return r;
    std::vector<uint8_t> b;
    put(b, 100, 2);        // standard version
    put(b, 0x0000000B, 4); // vendor extension
    put(b, 100, 2);
    const std::string description = "Simulated PowerShot";
    // The count includes the terminating unit: "Simulated PowerShot" has 19 characters, so this
    // byte is 20, followed by 2-byte units and a zero unit.
    b.push_back(uint8_t(description.size() + 1));
    for (char ch : description)
        put(b, uint8_t(ch), 2);
    put(b, 0, 2);
    put(b, 0, 2); // functional mode
    uint32_t cut;
    {
        std::lock_guard lock(core().mutex);
        putList(b, listedOperations(pc->camera));
        putList(b, std::vector<int>(std::begin(kEvents), std::end(kEvents)));
        putList(b, listedProperties(pc->camera));
        // The cut is taken under the lock and applied by answer, so a scenario can serve a
        // DeviceInfo that ends in the middle of a list.
        cut = pc->camera->config.truncateDeviceInfo;
    }
    putList(b, {});       // capture formats
    putList(b, {0x3801}); // image formats
    return answer(b, cut, pBufferSize, pDeviceInfo);
}

prResponse PR_InitiateReleaseControl(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_InitiateReleaseControl(hCamera));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_InitiateReleaseControl", hCamera, "", &pc))
        return r;
    std::lock_guard lock(core().mutex);
    // Release control only sets a flag, which the release and terminate calls check.
    if (!has(listedOperations(pc->camera), prPTP_INITIATE_RELEASE_CONTROL))
        return prRESPONSE_OPERATION_NOT_SUPPORTED;
    pc->session->releaseControl = true;
    return prOK;
}

prResponse PR_TerminateReleaseControl(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_TerminateReleaseControl(hCamera));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_TerminateReleaseControl", hCamera, "", &pc))
        return r;
    std::lock_guard lock(core().mutex);
    if (!pc->session->releaseControl)
        return prINVALID_FN_CALL;
    pc->session->releaseControl = false;
    return prOK;
}

prResponse PR_RC_Release(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_RC_Release(hCamera));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_RC_Release", hCamera, "", &pc))
        return r;
    {
        std::lock_guard lock(core().mutex);
        if (!pc->session->releaseControl)
            return prINVALID_FN_CALL;
        Camera *c = pc->camera;
        // operator[] inserts 0 when the value is missing, which falls through to a single full
        // picture.
        const int mode = c->values["transfermode"];
        const int number = ++c->pictureNumber;
        // Modes 3 and 12 give a picture handle plus a separate thumbnail handle. Modes 1 and 4
        // give one handle whose data is a thumbnail. Any other mode gives one full picture.
        const bool both = mode == 3 || mode == 12;
        const bool thumbOnly = mode == 1 || mode == 4;
        const uint32_t picture = ++pc->nextHandle;
        c->released.push_back({picture, thumbOnly, number, int(c->zoom)});
        // Queued on channel 1 with a ready PTP record, so deliverEvent hands it unchanged to the
        // callback set by PR_SetEventCallBack.
        pc->session->pending.push_back(PendingEvent{1, prPTP_EVENT_CAPTURE_COMPLETE, 0,
                                                    ptpEvent(prPTP_EVENT_CAPTURE_COMPLETE, picture, 0)});
        if (both) {
            const uint32_t thumb = ++pc->nextHandle;
            c->released.push_back({thumb, true, number, int(c->zoom)});
            pc->session->pending.push_back(
                PendingEvent{1, prPTP_EVENT_CAPTURE_COMPLETE_THUMB, 0,
                             ptpEvent(prPTP_EVENT_CAPTURE_COMPLETE_THUMB, thumb, 0)});
        }
    }
    // The events are delivered on the worker thread, possibly after this call has returned.
    core().wake();
    return prOK;
}

prResponse PR_RC_GetReleasedData(prHandle hCamera, uint32_t ObjectHandle, uint32_t EventCode,
                                 uint32_t TransSize, prContext Context, prGetFileDataCallback pFunc)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_RC_GetReleasedData(hCamera, ObjectHandle, EventCode, TransSize, Context, pFunc));
    PrCamera *pc;
    if (const prResponse r =
            enterCamera("PR_RC_GetReleasedData", hCamera,
                        hex(ObjectHandle) + " " + hex(EventCode) + " " + std::to_string(TransSize), &pc))
        return r;
    // Refused only after the journal entry, so a zero TransSize still shows in the journal.
    if (!pFunc || TransSize == 0)
        return prINVALID_PARAMETER;
    ReleasedItem item;
    int width, height;
    double focal;
    std::string model;
    {
        std::lock_guard lock(core().mutex);
        Camera *c = pc->camera;
        const auto it = std::find_if(c->released.begin(), c->released.end(),
                                     [&](const ReleasedItem &i) { return i.handle == ObjectHandle; });
        if (it == c->released.end())
            return prRESPONSE_INVALID_OBJECT_HANDLE;
        item = *it;
        // The caller's event code can also force the thumbnail size: a full-picture handle fetched
        // with the thumbnail event code yields a 160×120 image.
        const bool thumb = item.thumbnail || EventCode == prPTP_EVENT_CAPTURE_COMPLETE_THUMB;
        width = thumb ? 160 : c->config.pictureWidth;
        height = thumb ? 120 : c->config.pictureHeight;
        // focalLength reads c->zoom, so the zoom at release time is swapped in and restored while
        // the lock is held; no other thread sees the change.
        const uint32_t saved = c->zoom;
        c->zoom = uint32_t(item.zoom);
        focal = c->focalLength();
        c->zoom = saved;
        model = c->config.model;
    }
    // The image is built outside the lock from the copies taken above.
    const std::vector<uint8_t> data = Core::jpeg(width, height, item.number, item.zoom, focal, model);
    if (data.empty())
        return prMEM_ALLOC_FAILED;
    // Chunks on the caller's thread, then an empty one that ends the transfer. A callback that does
    // not answer prOK (it could not write the picture) ends the transfer, and the picture stays.
    std::size_t sent = 0;
    while (sent < data.size()) {
        // Example: 1000 bytes with TransSize 400 go as 400, 400 and 200 bytes at 40, 80 and 100
        // percent, followed by the end message.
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
    // Only a finished transfer removes the item, so SimCam_PendingItems counts pictures not yet
    // fetched. A second fetch of the same handle answers invalid object handle.
    std::lock_guard lock(core().mutex);
    auto &r = pc->camera->released;
    r.erase(
        std::remove_if(r.begin(), r.end(), [&](const ReleasedItem &i) { return i.handle == ObjectHandle; }),
        r.end());
    return prOK;
}

prResponse PR_RC_StartViewFinder(prHandle hCamera, prContext Context, prViewFinderCallback pFunc)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_RC_StartViewFinder(hCamera, Context, pFunc));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_RC_StartViewFinder", hCamera, "", &pc))
        return r;
    if (!pFunc)
        return prINVALID_PARAMETER;
    auto reg = core().makeRegistration(reinterpret_cast<void *>(pFunc), Context);
    {
        std::lock_guard lock(core().mutex);
        // Check and registration share one lock, so two concurrent starts cannot both register.
        if (!has(listedOperations(pc->camera), prPTP_RC_INITIATE_VIEW_FINDER))
            return prRESPONSE_OPERATION_NOT_SUPPORTED;
        if (pc->session->frames)
            return prINVALID_FN_CALL;
        pc->session->frames = reg;
        // A due time of now makes the worker send the first frame as soon as it is woken.
        pc->session->nextFrame = Clock::now();
    }
    core().wake();
    return prOK;
}

prResponse PR_RC_TermViewFinder(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_RC_TermViewFinder(hCamera));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_RC_TermViewFinder", hCamera, "", &pc))
        return r;
    RegistrationPtr old;
    {
        std::lock_guard lock(core().mutex);
        if (!pc->session->frames)
            return prINVALID_FN_CALL;
        old = pc->session->frames;
        pc->session->frames.reset();
    }
    // retire waits for a frame callback that is already running; when called from inside that
    // callback, it does not wait on itself.
    core().retire(old);
    return prOK;
}

prResponse PR_RC_DoAeAfAwb(prHandle hCamera, uint32_t ResetFlag)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_RC_DoAeAfAwb(hCamera, ResetFlag));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_RC_DoAeAfAwb", hCamera, std::to_string(ResetFlag), &pc))
        return r;
    // Flags 1, 2 and 4 are accepted one at a time; a combination such as 3 is refused. Nothing on
    // the camera changes either way.
    return ResetFlag == 1 || ResetFlag == 2 || ResetFlag == 4 ? prOK : prINVALID_PARAMETER;
}

// Shared by lock and unlock. Only the flag changes, and SimCam_GetSetting reads it back as
// "focuslock".
static prResponse focus(const char *fn, prHandle hCamera, bool lock)
{
    PrCamera *pc;
    if (const prResponse r = enterCamera(fn, hCamera, "", &pc))
        return r;
    std::lock_guard guard(core().mutex);
    if (!has(listedOperations(pc->camera), prPTP_RC_FOCUS_LOCK))
        return prRESPONSE_OPERATION_NOT_SUPPORTED;
    pc->camera->focusLocked = lock;
    return prOK;
}

prResponse PR_RC_FocusLock(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_RC_FocusLock(hCamera));
    return focus("PR_RC_FocusLock", hCamera, true);
}

prResponse PR_RC_FocusUnlock(prHandle hCamera)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_RC_FocusUnlock(hCamera));
    return focus("PR_RC_FocusUnlock", hCamera, false);
}

prResponse PR_GetDevicePropDesc(prHandle hCamera, uint16_t DevicePropCode, uint32_t *pBufferSize,
                                void *pDevicePropDesc)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_GetDevicePropDesc(hCamera, DevicePropCode, pBufferSize, pDevicePropDesc));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_GetDevicePropDesc", hCamera, hex(DevicePropCode), &pc))
        return r;
    const Property *p = property(DevicePropCode);
    std::vector<uint8_t> b;
    uint32_t cut;
    {
        std::lock_guard lock(core().mutex);
        const Camera *c = pc->camera;
        if (!p || !has(listedProperties(c), DevicePropCode))
            return prRESPONSE_DEVICE_PROP_NOT_SUPPORTED;
        // The owner property, 260 bytes wide, is described here as a 4-byte value.
        const uint32_t width = std::min<uint32_t>(p->width, 4);
        put(b, DevicePropCode, 2);
        // The type code is chosen by width: 1 gives 0x0002, 2 gives 0x0004, anything else 0x0006.
        put(b, width == 1 ? 0x0002 : width == 2 ? 0x0004 : 0x0006, 2);
        put(b, 1, 1); // get/set
        // The current value is written twice, so the factory default and the current value read
        // the same.
        put(b, current(c, *p), width);
        put(b, current(c, *p), width);
        // Zoom is a range from 0 to zoomMax2 in steps of 1; any accepted list for it is ignored
        // here.
        if (DevicePropCode == 0xD02A) {
            put(b, 1, 1); // range
            put(b, 0, 2);
            put(b, c->config.zoomMax2, 2);
            put(b, 1, 2);
        } else {
            const auto it = c->config.accepted.find(p->name);
            // A property with no accepted list gets an empty enumeration with count 0. With iso
            // accepting {0x00, 0x48, 0x50, 0x58} at width 2, the count is 4, followed by 8 bytes.
            const std::vector<int> values = it == c->config.accepted.end() ? std::vector<int>() : it->second;
            put(b, 2, 1); // enumeration
            put(b, uint32_t(values.size()), 2);
            for (int v : values)
                put(b, uint32_t(v), width);
        }
        cut = c->config.truncatePropDesc;
    }
    return answer(b, cut, pBufferSize, pDevicePropDesc);
}

prResponse PR_GetDevicePropValue(prHandle hCamera, uint16_t DevicePropCode, uint32_t *pBufferSize,
                                 void *pDeviceProperty)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_GetDevicePropValue(hCamera, DevicePropCode, pBufferSize, pDeviceProperty));
    PrCamera *pc;
    if (const prResponse r = enterCamera("PR_GetDevicePropValue", hCamera, hex(DevicePropCode), &pc))
        return r;
    const Property *p = property(DevicePropCode);
    std::vector<uint8_t> b;
    {
        std::lock_guard lock(core().mutex);
        const Camera *c = pc->camera;
        if (!p || !has(listedProperties(c), DevicePropCode))
            return prRESPONSE_DEVICE_PROP_NOT_SUPPORTED;
        if (p->width == 260) {
            // The owner block: the length with its NUL, the text, the NUL.
            const std::string owner = c->owner.substr(0, 254);
            b.assign(260, 0);
            const uint32_t n = uint32_t(owner.size() + 1);
            std::memcpy(b.data(), &n, 4);
            std::memcpy(b.data() + 4, owner.data(), owner.size());
        } else {
            // Written at the table width: iso answers 2 bytes, quality 1.
            put(b, current(c, *p), p->width);
        }
    }
    // Values are never cut.
    return answer(b, 0, pBufferSize, pDeviceProperty);
}

prResponse PR_SetDevicePropValue(prHandle hCamera, uint16_t DevicePropCode, uint32_t DataSize,
                                 const void *pDeviceProperty)
{
    QZL_ON_REAL_CORE(qzl::sdk::gppr::PR_SetDevicePropValue(hCamera, DevicePropCode, DataSize, pDeviceProperty));
    PrCamera *pc;
    uint32_t shown = 0;
    // Up to 4 bytes of the value are copied only for the journal, before any check, so a call that
    // is later refused is still journaled.
    if (pDeviceProperty)
        std::memcpy(&shown, pDeviceProperty, std::min<uint32_t>(DataSize, 4));
    if (const prResponse r =
            enterCamera("PR_SetDevicePropValue", hCamera,
                        hex(DevicePropCode) + " " + std::to_string(DataSize) + " " + hex(shown), &pc))
        return r;
    const Property *p = property(DevicePropCode);
    if (!pDeviceProperty)
        return prINVALID_PARAMETER;
    std::lock_guard lock(core().mutex);
    Camera *c = pc->camera;
    if (!p || !has(listedProperties(c), DevicePropCode))
        return prRESPONSE_DEVICE_PROP_NOT_SUPPORTED;
    // Size must match exactly: iso needs DataSize 2, the owner 260.
    if (DataSize != p->width)
        return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
    const std::string name = p->name;
    if (p->width == 260) {
        const auto *block = static_cast<const uint8_t *>(pDeviceProperty);
        uint32_t n = 0;
        std::memcpy(&n, block, 4);
        // n counts the NUL and must lie in 1..256, and the byte at 4+n-1 must be that NUL. "abc"
        // has n=4 with block[7]=0 and stores "abc". Bytes after the NUL are ignored.
        if (n == 0 || n > 256 || block[4 + n - 1] != 0)
            return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
        c->owner.assign(reinterpret_cast<const char *>(block + 4), n - 1);
        return prOK;
    }
    uint32_t v = 0;
    std::memcpy(&v, pDeviceProperty, std::min<uint32_t>(p->width, 4));
    // Read-only is checked after size, so a read-only property sent with the wrong size answers
    // invalid value.
    if (name == "batterykind" || name == "batterystatus" || name == "body" || name == "digitalzoom")
        return prRESPONSE_ACCESS_DENIED_OR_READ_ONLY;
    if (name == "clock") {
        c->clock = v;
        return prOK;
    }
    if (name == "zoom") {
        // The field and the values entry are set together, so current() and anything reading the
        // map agree.
        if (v > c->config.zoomMax2)
            return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
        c->zoom = v;
        c->values["zoom"] = int(v);
        return prOK;
    }
    // A name with an accepted list must match one of its entries. A name without a list, such as
    // transfermode under the PR defaults, takes any value.
    if (c->config.accepted.count(name) && !c->accepts(name, int(v)))
        return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
    if (name == "output" && (v < 1 || v > 3))
        return prRESPONSE_INVALID_DEVICE_PROP_VALUE;
    c->values[name] = int(v);
    return prOK;
}

// Entry points the kit binds but never calls.
#define N(name)                                                                                              \
    prResponse name(void)                                                                                    \
    {                                                                                                        \
        return prNOT_SUPPORTED;                                                                              \
    }
// X entries expand to nothing, so the include defines only the N stubs, each answering
// prNOT_SUPPORTED.
#define X(name)
#include "platform/sdk/PrSdkExports.inc"
#undef N
#undef X

} // extern "C"
