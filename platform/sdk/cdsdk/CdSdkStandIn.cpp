// libCDSDK.so: the older-PowerShot camera library over the simulated camera core, or over libgphoto2's
// core when that is chosen (CoreChoice.h; gphoto/CdGphoto.cpp).
#pragma GCC visibility push(default)
#include "platform/sdk/CdSdk.h"
#pragma GCC visibility pop

#include "platform/sdk/CoreChoice.h"
#include "platform/sdk/SdkNote.h"
#include "platform/sdk/gphoto/CdGphoto.h"
#include "platform/sdk/sim/SimCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// Exports the library's C entry points, each served either by the gphoto-backed implementation or
// by the simulated core's Camera and Session state. CDStartSDK picks the core through chooseCore,
// and most later entry points open with a QZL_ON_REAL_CORE line naming the matching gphoto call.
// On the simulated path every call first goes through core().enter, which journals the call with
// its arguments and may return an injected fault. Calls on a source then check the handle against
// gSessions and refuse unplugged cameras. Enumerations are heap objects whose addresses serve as
// handles; they live in gEnums until the matching Release call deletes them. Camera state is
// touched under core().mutex and the handle sets under gHandlesMutex, and this code takes the two
// locks one after the other rather than nested.
QZL_SDK_VERSION_NOTE(7, 3, 0, 6);

using namespace qzl::sdk::sim;

namespace {

// Errors the camera itself reports carry the library's device component in the high part.
constexpr uint32_t kDeviceError = 0x04000000;
// Event severities, in bits 16 to 19 of an event code.
constexpr uint32_t kSeverityShutdown = 0x00040000;

// Guards gSessions and gEnums only; Camera and Session fields are guarded separately by
// core().mutex.
std::mutex gHandlesMutex;
// Sessions opened by CDOpenSource and not yet closed; membership here is what makes a cdHSource
// valid.
std::set<Session *> gSessions;
// Set by CDStartSDK after the version check passes and cleared by CDFinishSDK.
bool gStarted = false;

// One shape serves every enumeration kind: value lists use first (and second for the paired
// image-format list), device enumeration uses cameras, and pos is the shared cursor that each Next
// call advances.
struct Enumeration
{
    // Values or property ids handed out in order; the Count calls that go through enumCount report
    // its size.
    std::vector<uint32_t> first;
    // Second value of each pair, index-aligned with first; left empty by single-value
    // enumerations.
    std::vector<uint32_t> second;
    std::size_t pos = 0;
    // Plugged-in cameras captured at reset time; cameras unplugged afterwards stay in the list.
    std::vector<Camera *> cameras;
    // Bytes each release-setting value occupies when copied out by CDEnumRelCamSettingDataNext;
    // zero for every other kind.
    uint32_t dataSize = 0;
};
// Live enumeration handles; a handle is dereferenced only after it is found here.
std::set<Enumeration *> gEnums;

Core &core()
{
    return Core::instance();
}

// Formats a value for the call journal, e.g. 26 becomes "0x1A"; 16 bytes fit "0x", eight hex
// digits and the NUL.
std::string hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Maps an opaque handle back to its Session, returning null for any pointer not in gSessions, so
// stale or foreign handles are rejected without being dereferenced.
Session *session(cdHSource h)
{
    std::lock_guard lock(gHandlesMutex);
    auto *s = static_cast<Session *>(h);
    return gSessions.count(s) ? s : nullptr;
}

Enumeration *enumeration(cdHEnum h)
{
    std::lock_guard lock(gHandlesMutex);
    auto *e = static_cast<Enumeration *>(h);
    return gEnums.count(e) ? e : nullptr;
}

// Ownership of e passes to gEnums here; only releaseEnum deletes it.
cdHEnum newEnum(Enumeration *e)
{
    std::lock_guard lock(gHandlesMutex);
    gEnums.insert(e);
    return e;
}

// erase returns 0 for an unknown or already released handle, so a second release yields
// cdINVALID_HANDLE instead of deleting twice.
cdResult releaseEnum(cdHEnum h)
{
    std::lock_guard lock(gHandlesMutex);
    auto *e = static_cast<Enumeration *>(h);
    if (!gEnums.erase(e))
        return cdINVALID_HANDLE;
    delete e;
    return cdOK;
}

// Common entry of every call on a source: journal, injected fault, handle and connection checks.
cdResult enterSource(const char *fn, cdHSource h, const std::string &args, Session **out)
{
    // The injected fault is returned before the handle is even looked up, so a fault shows up even
    // for a bad handle.
    if (const cdResult f = core().enter(fn, args))
        return f;
    Session *s = session(h);
    if (!s)
        return cdINVALID_HANDLE;
    {
        // unplugged is Camera state, so it is read under core().mutex; *out is written only when
        // every check passes.
        std::lock_guard lock(core().mutex);
        if (s->camera->unplugged)
            return cdCOMM_DISCONNECTED;
    }
    *out = s;
    return cdOK;
}

// A parameter the camera has never been given reads as 0.
int value(Session *s, const std::string &name)
{
    std::lock_guard lock(core().mutex);
    const auto it = s->camera->values.find(name);
    return it == s->camera->values.end() ? 0 : it->second;
}

// The camera's config names the parameters whose enumeration Reset must fail with cdNOT_SUPPORTED.
bool failsEnum(Session *s, const std::string &name)
{
    const auto &f = s->camera->config.failingEnums;
    return std::find(f.begin(), f.end(), name) != f.end();
}

// The camera's accepts rule decides; a refused code is not stored and comes back as a device
// error, i.e. kDeviceError OR cdDEVICE_INVALID_PARAMETER.
cdResult setValue(Session *s, const std::string &name, int code)
{
    std::lock_guard lock(core().mutex);
    if (!s->camera->accepts(name, code))
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    s->camera->values[name] = code;
    return cdOK;
}

// Copies the accepted codes for name; a name with no entry gives an empty list, so the enumeration
// built from it has count 0 and its first Next returns cdENUM_NA.
std::vector<uint32_t> accepted(Session *s, const std::string &name)
{
    std::lock_guard lock(core().mutex);
    std::vector<uint32_t> out;
    const auto it = s->camera->config.accepted.find(name);
    if (it != s->camera->config.accepted.end())
        for (int c : it->second)
            out.push_back(uint32_t(c));
    return out;
}

// Shared Reset for single-value families: the accepted list is copied at reset time, so later
// changes to the camera's config do not show in an open enumeration.
cdResult familyReset(const char *fn, cdHSource h, const std::string &name, cdHEnum *phEnum)
{
    Session *s;
    if (const cdResult r = enterSource(fn, h, "", &s))
        return r;
    // The source checks run before the output pointer is checked, so a bad handle wins over a null
    // phEnum.
    if (!phEnum)
        return cdINVALID_PARAMETER;
    if (failsEnum(s, name))
        return cdNOT_SUPPORTED;
    auto *e = new Enumeration;
    e->first = accepted(s, name);
    *phEnum = newEnum(e);
    return cdOK;
}

// Counts first, which for the image-format list holds one entry per quality/size pair.
cdResult enumCount(const char *fn, cdHEnum h, uint32_t *pCount)
{
    if (const cdResult f = core().enter(fn))
        return f;
    Enumeration *e = enumeration(h);
    // A null pCount is reported as cdINVALID_HANDLE, the same as a bad handle.
    if (!e || !pCount)
        return cdINVALID_HANDLE;
    *pCount = uint32_t(e->first.size());
    return cdOK;
}

// Hands out the next entry truncated to 16 bits; b is optional and gets the paired value, or 0
// when second is shorter, as it is for single-value families.
cdResult enumNext16(const char *fn, cdHEnum h, uint16_t *a, uint16_t *b)
{
    if (const cdResult f = core().enter(fn))
        return f;
    Enumeration *e = enumeration(h);
    if (!e || !a)
        return cdINVALID_HANDLE;
    // Past the end the cursor stays put, so every further call keeps returning cdENUM_NA.
    if (e->pos >= e->first.size())
        return cdENUM_NA;
    *a = uint16_t(e->first[e->pos]);
    if (b)
        *b = uint16_t(e->pos < e->second.size() ? e->second[e->pos] : 0);
    ++e->pos;
    return cdOK;
}

cdResult enumRelease(const char *fn, cdHEnum h)
{
    if (const cdResult f = core().enter(fn))
        return f;
    return releaseEnum(h);
}

cdResult familySet(const char *fn, cdHSource h, const std::string &name, uint16_t v)
{
    Session *s;
    // The new value goes into the journal in hex, e.g. "0x30".
    if (const cdResult r = enterSource(fn, h, hex(v), &s))
        return r;
    return setValue(s, name, v);
}

cdResult familyGet(const char *fn, cdHSource h, const std::string &name, uint16_t *pv)
{
    Session *s;
    if (const cdResult r = enterSource(fn, h, "", &s))
        return r;
    if (!pv)
        return cdINVALID_PARAMETER;
    *pv = uint16_t(value(s, name));
    return cdOK;
}

// Release-camera settings: identifier, parameter name and data size.
struct RelSetting
{
    uint32_t id;
    const char *name;
    uint32_t size;
};
// size is both the number of bytes CDGetRelCamSettingData copies out and the exact Size
// CDSetRelCamSettingData demands; e.g. "iso" is 2 bytes, "beep" 1.
const RelSetting kRelSettings[] = {
    {cdREL_SET_ML_WEI_MODE, "metering", 1},
    {cdREL_SET_ISO_SPEED_RATINGS, "iso", 2},
    {cdREL_SET_CONTRAST, "contrast", 1},
    {cdREL_SET_COLOR_GAIN, "colorgain", 1},
    {cdREL_SET_SHARPNESS, "sharpness", 1},
    {cdREL_SET_PHOTO_EFFECT, "photoeffect", 2},
    {cdREL_SET_BEEP, "beep", 1},
    {cdREL_SET_COLOR_TEMPERATURE, "kelvin", 2},
};

// Linear search over the table; an id not in it gives nullptr, which each caller turns into its
// own error.
const RelSetting *relSetting(uint32_t id)
{
    for (const auto &r : kRelSettings)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Copies at most 4 bytes into a zeroed word and masks to the given width; e.g. size 2 with bytes
// 34 12 yields 0x1234 on a little-endian host, and a size above 4 reads only the first 4 bytes.
uint32_t readLE(const void *buf, uint32_t size)
{
    uint32_t v = 0;
    std::memcpy(&v, buf, std::min<uint32_t>(size, 4));
    return size == 1 ? (v & 0xFF) : size == 2 ? (v & 0xFFFF) : v;
}

// Progress of a synchronous call, on the caller's thread, inside the call.
void progress(cdProgressCallbackFunction fn, cdContext ctx, uint32_t option, int steps)
{
    if (!fn || option != 3)
        return;
    for (int i = 0; i <= steps; ++i)
        fn(uint32_t(i * 100 / steps), 0, ctx);
}

} // namespace

extern "C" {

// When chooseCore selects the gphoto core, the whole call is handed over and the simulated core is
// never entered.
cdResult CDStartSDK(const cdVersionInfo *pVersion, uint32_t Option)
{
    // Starting the library chooses the core that serves it.
    if (qzl::sdk::chooseCore())
        return qzl::sdk::gpcd::CDStartSDK(pVersion, Option);
    if (const cdResult f = core().enter("CDStartSDK", std::to_string(Option)))
        return f;
    // The caller's version block must report Size 40 and major version 7; any other block, or
    // none, gets 0x06 and gStarted stays unchanged.
    if (!pVersion || pVersion->Size != 40 || pVersion->MajorVersion != 7)
        return 0x06; // Incompatible version
    gStarted = true;
    return cdOK;
}

cdResult CDFinishSDK(void)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDFinishSDK());
    if (const cdResult f = core().enter("CDFinishSDK"))
        return f;
    gStarted = false;
    return cdOK;
}

// Kind only goes into the journal; the list is every camera the core lists for "CD" that is
// plugged in at this moment.
cdResult CDEnumDeviceReset(uint32_t Kind, cdHEnum *phEnum)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumDeviceReset(Kind, phEnum));
    if (const cdResult f = core().enter("CDEnumDeviceReset", std::to_string(Kind)))
        return f;
    if (!phEnum)
        return cdINVALID_PARAMETER;
    auto *e = new Enumeration;
    // Cameras are copied as pointers, so later Next calls read their current model names.
    for (Camera *c : core().cameras("CD"))
        if (!c->unplugged)
            e->cameras.push_back(c);
    *phEnum = newEnum(e);
    return cdOK;
}

cdResult CDGetDeviceCount(cdHEnum hEnum, uint32_t *pCount)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetDeviceCount(hEnum, pCount));
    if (const cdResult f = core().enter("CDGetDeviceCount"))
        return f;
    Enumeration *e = enumeration(hEnum);
    if (!e || !pCount)
        return cdINVALID_HANDLE;
    *pCount = uint32_t(e->cameras.size());
    return cdOK;
}

// Each call consumes one camera; DeviceId carries the camera's core index, which CDOpenSource uses
// to find it again.
cdResult CDEnumDeviceNext(cdHEnum hEnum, cdSourceInfo *pSourceInfo)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumDeviceNext(hEnum, pSourceInfo));
    if (const cdResult f = core().enter("CDEnumDeviceNext"))
        return f;
    Enumeration *e = enumeration(hEnum);
    if (!e || !pSourceInfo)
        return cdINVALID_HANDLE;
    if (e->pos >= e->cameras.size())
        return cdENUM_NA;
    const Camera *c = e->cameras[e->pos++];
    // Zeroing first NUL-pads both names and clears every field this code does not set.
    std::memset(pSourceInfo, 0, sizeof *pSourceInfo);
    pSourceInfo->DeviceId = uint32_t(c->index);
    // NUL-padded; a name of 64 bytes has no NUL.
    const std::size_t n = std::min(c->config.model.size(), sizeof pSourceInfo->ListedName);
    std::memcpy(pSourceInfo->ListedName, c->config.model.data(), n);
    std::memcpy(pSourceInfo->ReportedName, c->config.model.data(), n);
    return cdOK;
}

cdResult CDEnumDeviceRelease(cdHEnum hEnum)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumDeviceRelease(hEnum));
    return enumRelease("CDEnumDeviceRelease", hEnum);
}

cdResult CDOpenSource(const cdSourceInfo *pSourceInfo, cdHSource *phSource)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDOpenSource(pSourceInfo, phSource));
    if (const cdResult f =
            core().enter("CDOpenSource", pSourceInfo ? std::to_string(pSourceInfo->DeviceId) : ""))
        return f;
    if (!pSourceInfo || !phSource)
        return cdINVALID_PARAMETER;
    // The index from the enumeration is looked up again, because the camera may have been
    // unplugged or removed since it was listed.
    Camera *c = core().camera(int(pSourceInfo->DeviceId));
    if (!c || !c->listedBy("CD") || c->unplugged)
        return cdDEVICE_NOT_FOUND;
    {
        std::lock_guard lock(core().mutex);
        // One session per camera: a second open of a camera that already has a session fails with
        // the device-busy code.
        if (c->session)
            return kDeviceError | 0x81; // Device busy
    }
    // Callbacks are installed under core().mutex because the core reads deliverEvent and
    // deliverFrame under that lock.
    Session *s = core().open(c);
    {
        std::lock_guard lock(core().mutex);
        s->deliverEvent = [](const RegistrationPtr &reg, const PendingEvent &ev) {
            // A pulled cable (the core's event 13) is reported as the library reports it: event 13
            // with the shutdown severity in bits 16 to 19.
            const uint32_t code = ev.channel == 0 && ev.code == 13 ? kSeverityShutdown | 13 : ev.code;
            // The event data is copied into a local word and passed by address with length 4.
            core().invoke(reg, [&](void *fn, uintptr_t ctx) {
                const uint32_t data = ev.data;
                reinterpret_cast<cdEventCallbackFunction>(fn)(code, &data, 4, ctx);
            });
        };
        // Each viewfinder frame goes to the callback as its bytes and length, with 0 as the third
        // argument.
        s->deliverFrame = [](const RegistrationPtr &reg, const std::vector<uint8_t> &frame) {
            core().invoke(reg, [&](void *fn, uintptr_t ctx) {
                reinterpret_cast<cdViewfinderCallbackFunction>(fn)(frame.data(), uint32_t(frame.size()), 0,
                                                                   ctx);
            });
        };
    }
    {
        // The handle is published only after both callbacks are set, so no caller can use a
        // session whose delivery hooks are still empty.
        std::lock_guard lock(gHandlesMutex);
        gSessions.insert(s);
    }
    *phSource = s;
    return cdOK;
}

cdResult CDCloseSource(cdHSource hSource)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDCloseSource(hSource));
    if (const cdResult f = core().enter("CDCloseSource"))
        return f;
    // This checks only that the handle is valid, not that the camera is plugged in, so a session
    // on an unplugged camera can still be closed.
    Session *s = session(hSource);
    if (!s)
        return cdINVALID_HANDLE;
    {
        std::lock_guard lock(gHandlesMutex);
        // The handle is removed before core().close, so from here on session() rejects it in any
        // concurrent call.
        gSessions.erase(s);
    }
    core().close(s);
    return cdOK;
}

cdResult CDRegisterEventCallbackFunction(cdHSource hSource, cdEventCallbackFunction pFunc, cdContext Context,
                                         cdHandle *phFunc)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDRegisterEventCallbackFunction(hSource, pFunc, Context, phFunc));
    Session *s;
    if (const cdResult r = enterSource("CDRegisterEventCallbackFunction", hSource, "", &s))
        return r;
    if (!pFunc || !phFunc)
        return cdINVALID_PARAMETER;
    // A new registration replaces any earlier one; the returned handle is the registration's
    // address, which CDUnregisterEventCallbackFunction compares against.
    auto reg = core().makeRegistration(reinterpret_cast<void *>(pFunc), Context);
    RegistrationPtr old;
    {
        std::lock_guard lock(core().mutex);
        old = s->events;
        s->events = reg;
    }
    // The old registration is retired only after the core lock is released.
    core().retire(old);
    // The worker may be waiting with nothing to deliver: it now has a listener for keep-alives.
    core().wake();
    *phFunc = reg.get();
    return cdOK;
}

cdResult CDUnregisterEventCallbackFunction(cdHSource hSource, cdHandle hFunc)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDUnregisterEventCallbackFunction(hSource, hFunc));
    if (const cdResult f = core().enter("CDUnregisterEventCallbackFunction"))
        return f;
    // The plugged-in check is skipped here, so a callback can still be removed after the cable is
    // pulled.
    Session *s = session(hSource);
    if (!s)
        return cdINVALID_HANDLE;
    RegistrationPtr reg;
    {
        std::lock_guard lock(core().mutex);
        // hFunc must be the current registration; an older handle replaced by a later register
        // call is rejected.
        if (!s->events || s->events.get() != hFunc)
            return cdINVALID_HANDLE;
        reg = s->events;
        s->events.reset();
    }
    core().retire(reg);
    return cdOK;
}

// The list is the same three property ids for every camera; Option only goes into the journal.
cdResult CDEnumDevicePropertyReset(cdHSource hSource, uint32_t Option, cdHEnum *phEnum)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumDevicePropertyReset(hSource, Option, phEnum));
    Session *s;
    if (const cdResult r = enterSource("CDEnumDevicePropertyReset", hSource, std::to_string(Option), &s))
        return r;
    if (!phEnum)
        return cdINVALID_PARAMETER;
    auto *e = new Enumeration;
    e->first = {cdDEVICE_PROP_BATTERY_STATUS, cdDEVICE_PROP_OWNER_NAME, cdDEVICE_PROP_TIME};
    *phEnum = newEnum(e);
    return cdOK;
}

cdResult CDEnumDevicePropertyNext(cdHEnum hEnum, uint32_t *pPropId)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumDevicePropertyNext(hEnum, pPropId));
    if (const cdResult f = core().enter("CDEnumDevicePropertyNext"))
        return f;
    Enumeration *e = enumeration(hEnum);
    if (!e || !pPropId)
        return cdINVALID_HANDLE;
    if (e->pos >= e->first.size())
        return cdENUM_NA;
    *pPropId = e->first[e->pos++];
    return cdOK;
}

cdResult CDEnumDevicePropertyRelease(cdHEnum hEnum)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumDevicePropertyRelease(hEnum));
    return enumRelease("CDEnumDevicePropertyRelease", hEnum);
}

cdResult CDGetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t *pSize, void *pBuf)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetDevicePropertyData(hSource, PropId, pSize, pBuf));
    Session *s;
    if (const cdResult r = enterSource("CDGetDevicePropertyData", hSource, hex(PropId), &s))
        return r;
    if (!pSize || !pBuf)
        return cdINVALID_PARAMETER;
    // The core lock is held for the rest of the call, through every read of the camera and every
    // write to the caller's buffer.
    std::lock_guard lock(core().mutex);
    Camera *c = s->camera;
    if (PropId == cdDEVICE_PROP_OWNER_NAME) {
        const std::string &o = c->owner;
        // The size includes the terminating NUL; e.g. owner "abc" needs 4 bytes, and a smaller
        // *pSize gets 0x64 with nothing written.
        const uint32_t need = uint32_t(o.size() + 1);
        if (*pSize < need)
            return 0x64; // Invalid length
        std::memcpy(pBuf, o.c_str(), need);
        *pSize = need;
        return cdOK;
    }
    uint32_t v;
    // The battery source goes in bits 28 to 31 and the level's low 4 bits in bits 0 to 3; e.g.
    // source 1 and level 3 give 0x10000003.
    if (PropId == cdDEVICE_PROP_BATTERY_STATUS)
        v = (c->config.batterySource << 28) | (c->config.batteryLevel & 0xF);
    else if (PropId == cdDEVICE_PROP_TIME)
        v = c->clock;
    else
        return kDeviceError | 0x50; // Properties unavailable
    // Numeric properties are copied as a 4-byte word in host byte order, and *pSize is set to 4.
    if (*pSize < 4)
        return 0x64;
    std::memcpy(pBuf, &v, 4);
    *pSize = 4;
    return cdOK;
}

cdResult CDSetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t Size, const void *pBuf)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDSetDevicePropertyData(hSource, PropId, Size, pBuf));
    Session *s;
    if (const cdResult r =
            enterSource("CDSetDevicePropertyData", hSource, hex(PropId) + " " + std::to_string(Size), &s))
        return r;
    if (!pBuf)
        return cdINVALID_PARAMETER;
    std::lock_guard lock(core().mutex);
    Camera *c = s->camera;
    if (PropId == cdDEVICE_PROP_OWNER_NAME) {
        // The owner name takes 1 to 32 bytes, and strnlen stops at the first NUL; e.g. a 32-byte
        // buffer holding "abc" and padding stores "abc".
        if (Size == 0 || Size > 32)
            return 0x64;
        const char *p = static_cast<const char *>(pBuf);
        c->owner.assign(p, strnlen(p, Size));
        return cdOK;
    }
    if (PropId == cdDEVICE_PROP_TIME) {
        if (Size != 4)
            return 0x64;
        std::memcpy(&c->clock, pBuf, 4);
        return cdOK;
    }
    // Battery status and any unknown id cannot be written and get the device "properties
    // unavailable" error.
    return kDeviceError | 0x50;
}

cdResult CDEnterReleaseControl(cdHSource hSource, cdReleaseEventCallbackFunction pFunc, cdContext Context)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnterReleaseControl(hSource, pFunc, Context));
    Session *s;
    if (const cdResult r = enterSource("CDEnterReleaseControl", hSource, "", &s))
        return r;
    // Release control needs bit 0x40000000 in the camera's faculty word.
    if (!(s->camera->config.faculty & 0x40000000))
        return cdNOT_SUPPORTED;
    // The callback is optional; a null pFunc clears any earlier release registration, and control
    // is still entered.
    auto reg = pFunc ? core().makeRegistration(reinterpret_cast<void *>(pFunc), Context) : nullptr;
    RegistrationPtr old;
    {
        std::lock_guard lock(core().mutex);
        old = s->releases;
        s->releases = reg;
        // CDRelease and CDExitReleaseControl both need this flag, so this call must come first.
        s->releaseControl = true;
    }
    core().retire(old);
    core().wake();
    return cdOK;
}

cdResult CDExitReleaseControl(cdHSource hSource)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDExitReleaseControl(hSource));
    Session *s;
    if (const cdResult r = enterSource("CDExitReleaseControl", hSource, "", &s))
        return r;
    RegistrationPtr old;
    {
        std::lock_guard lock(core().mutex);
        // Exiting without having entered returns 0xF1 and leaves everything unchanged.
        if (!s->releaseControl)
            return 0xF1; // Invalid function call
        old = s->releases;
        s->releases.reset();
        s->releaseControl = false;
    }
    core().retire(old);
    return cdOK;
}

cdResult CDSelectReleaseDataKind(cdHSource hSource, uint32_t Kind)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDSelectReleaseDataKind(hSource, Kind));
    Session *s;
    if (const cdResult r = enterSource("CDSelectReleaseDataKind", hSource, std::to_string(Kind), &s))
        return r;
    // Kinds 1 to 15 are stored; CDRelease acts only on bits 1 and 2.
    if (Kind == 0 || Kind > 15)
        return cdINVALID_PARAMETER;
    std::lock_guard lock(core().mutex);
    s->dataKind = Kind;
    return cdOK;
}

cdResult CDGetReleaseControlFaculty(cdHSource hSource, uint32_t *pFaculty)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetReleaseControlFaculty(hSource, pFaculty));
    Session *s;
    if (const cdResult r = enterSource("CDGetReleaseControlFaculty", hSource, "", &s))
        return r;
    if (!pFaculty)
        return cdINVALID_PARAMETER;
    *pFaculty = s->camera->config.faculty;
    return cdOK;
}

// The captured items stay on the camera until CDGetReleasedData reads them one at a time, front
// first.
cdResult CDRelease(cdHSource hSource, uint32_t SyncWithViewfinder, cdProgressCallbackFunction pFunc,
                   cdContext Context, uint32_t ProgressOption, uint32_t *pNumData)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDRelease(hSource, SyncWithViewfinder, pFunc, Context, ProgressOption, pNumData));
    Session *s;
    if (const cdResult r = enterSource("CDRelease", hSource, std::to_string(SyncWithViewfinder), &s))
        return r;
    uint32_t kind;
    {
        std::lock_guard lock(core().mutex);
        if (!s->releaseControl)
            return 0xF1;
        // A session that never selected a kind releases as kind 2.
        kind = s->dataKind ? s->dataKind : 2;
    }
    // Progress runs on the caller's thread before any state changes, without the core lock held.
    progress(pFunc, Context, ProgressOption, 4);
    uint32_t toPc = 0;
    {
        std::lock_guard lock(core().mutex);
        Camera *c = s->camera;
        // The picture number goes up once per release, even when the kind has neither bit 1 nor
        // bit 2 and nothing is queued; e.g. kind 4 uses a number but sets toPc 0.
        const int number = ++c->pictureNumber;
        // Bit 1 and bit 2 each queue one item with the same picture number and the current zoom;
        // kind 3 queues two, so toPc is 2.
        if (kind & 1) {
            c->released.push_back({0, true, number, int(c->zoom)});
            ++toPc;
        }
        if (kind & 2) {
            c->released.push_back({0, false, number, int(c->zoom)});
            ++toPc;
        }
        // Two events are queued on channel 1, 28 with data 0 and then 29 carrying the item count,
        // and wake has the worker deliver them.
        s->pending.push_back(PendingEvent{1, 28, 0, {}});
        s->pending.push_back(PendingEvent{1, 29, toPc, {}});
    }
    core().wake();
    if (pNumData)
        *pNumData = toPc;
    return cdOK;
}

cdResult CDGetReleasedData(cdHSource hSource, cdProgressCallbackFunction pFunc, cdContext Context,
                           uint32_t ProgressOption, cdReleaseImageInfo *pInfo, const cdStgMedium *pStg)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetReleasedData(hSource, pFunc, Context, ProgressOption, pInfo, pStg));
    Session *s;
    if (const cdResult r = enterSource("CDGetReleasedData", hSource, "", &s))
        return r;
    // Only file storage (Kind 0) with a file name is supported.
    if (!pStg || pStg->Kind != 0 || !pStg->FileName)
        return cdINVALID_PARAMETER;
    ReleasedItem item;
    int width, height;
    double focal;
    std::string model;
    {
        std::lock_guard lock(core().mutex);
        Camera *c = s->camera;
        if (c->released.empty())
            return kDeviceError | 0x8D; // Device not released
        // The front item is copied but not removed yet, so a failed write leaves it in place for
        // the next call.
        item = c->released.front();
        width = item.thumbnail ? 160 : c->config.pictureWidth;
        height = item.thumbnail ? 120 : c->config.pictureHeight;
        // The zoom is swapped to the item's value only to get its focal length, then put back, all
        // under the core lock so no other locked reader sees the swapped value.
        const uint32_t saved = c->zoom;
        c->zoom = uint32_t(item.zoom);
        focal = c->focalLength();
        c->zoom = saved;
        model = c->config.model;
    }
    // The JPEG is built outside the lock from the values copied above.
    const std::vector<uint8_t> data = Core::jpeg(width, height, item.number, item.zoom, focal, model);
    // One progress step per 256 KiB, held between 4 and 100; e.g. 3 MiB gives 12 steps and 200 KiB
    // gives 4.
    const int steps = std::clamp(int(data.size() / (256 * 1024)), 4, 100);
    progress(pFunc, Context, ProgressOption, steps);
    if (data.empty() || !Core::writeFile(pStg->FileName, data))
        return 0x28; // File write error
    {
        std::lock_guard lock(core().mutex);
        // The item is removed only after a successful write, and only if the queue is still
        // non-empty when the lock is taken again.
        if (!s->camera->released.empty())
            s->camera->released.pop_front();
    }
    if (pInfo) {
        // DataType is 1 for a thumbnail item and 2 for a full picture.
        pInfo->DataType = item.thumbnail ? 1 : 2;
        pInfo->Size = uint32_t(data.size());
        pInfo->Number = uint32_t(item.number);
        pInfo->Width = uint32_t(width);
        pInfo->Height = uint32_t(height);
    }
    return cdOK;
}

cdResult CDStartViewfinder(cdHSource hSource, uint32_t Format, cdViewfinderCallbackFunction pFunc,
                           cdContext Context)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDStartViewfinder(hSource, Format, pFunc, Context));
    Session *s;
    if (const cdResult r = enterSource("CDStartViewfinder", hSource, std::to_string(Format), &s))
        return r;
    if (!pFunc)
        return cdINVALID_PARAMETER;
    // The viewfinder needs bit 0x4 in the camera's faculty word.
    if (!(s->camera->config.faculty & 0x4))
        return cdNOT_SUPPORTED;
    auto reg = core().makeRegistration(reinterpret_cast<void *>(pFunc), Context);
    {
        std::lock_guard lock(core().mutex);
        // One viewfinder per session: while frames is set, another start returns 0xF1.
        if (s->frames)
            return 0xF1;
        s->frames = reg;
        // The first frame is due at once, and wake lets the worker act on it.
        s->nextFrame = Clock::now();
    }
    core().wake();
    return cdOK;
}

cdResult CDTermViewfinder(cdHSource hSource)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDTermViewfinder(hSource));
    Session *s;
    if (const cdResult r = enterSource("CDTermViewfinder", hSource, "", &s))
        return r;
    RegistrationPtr old;
    {
        std::lock_guard lock(core().mutex);
        if (!s->frames)
            return 0xF1;
        old = s->frames;
        s->frames.reset();
    }
    core().retire(old);
    return cdOK;
}

cdResult CDSelectViewFinderCameraOutput(cdHSource hSource, uint32_t Output)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDSelectViewFinderCameraOutput(hSource, Output));
    Session *s;
    if (const cdResult r = enterSource("CDSelectViewFinderCameraOutput", hSource, std::to_string(Output), &s))
        return r;
    // Outputs 1 to 3 are accepted but nothing is stored; any other value gets cdINVALID_PARAMETER.
    return Output >= 1 && Output <= 3 ? cdOK : cdINVALID_PARAMETER;
}

cdResult CDActViewfinderAutoFunctions(cdHSource hSource, uint32_t Functions)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDActViewfinderAutoFunctions(hSource, Functions));
    Session *s;
    // Only the common source checks run; nothing is stored.
    return enterSource("CDActViewfinderAutoFunctions", hSource, std::to_string(Functions), &s);
}

cdResult CDGetMaximumZoomPos(cdHSource hSource, uint32_t *pMaxZoomPos, uint32_t *pMaxOpticalZoomPos)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetMaximumZoomPos(hSource, pMaxZoomPos, pMaxOpticalZoomPos));
    Session *s;
    if (const cdResult r = enterSource("CDGetMaximumZoomPos", hSource, "", &s))
        return r;
    if (!pMaxZoomPos || !pMaxOpticalZoomPos)
        return cdINVALID_PARAMETER;
    *pMaxZoomPos = s->camera->config.zoomMax1;
    *pMaxOpticalZoomPos = s->camera->config.zoomMax2;
    return cdOK;
}

cdResult CDGetZoomPos(cdHSource hSource, uint32_t *pZoomPos)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetZoomPos(hSource, pZoomPos));
    Session *s;
    if (const cdResult r = enterSource("CDGetZoomPos", hSource, "", &s))
        return r;
    if (!pZoomPos)
        return cdINVALID_PARAMETER;
    std::lock_guard lock(core().mutex);
    *pZoomPos = s->camera->zoom;
    return cdOK;
}

cdResult CDSetZoomPos(cdHSource hSource, uint32_t ZoomPos)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDSetZoomPos(hSource, ZoomPos));
    Session *s;
    if (const cdResult r = enterSource("CDSetZoomPos", hSource, std::to_string(ZoomPos), &s))
        return r;
    std::lock_guard lock(core().mutex);
    // Positions 0 through config.zoomMax2 inclusive are accepted; a larger one is refused and the
    // zoom stays as it was.
    if (ZoomPos > s->camera->config.zoomMax2)
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    s->camera->zoom = ZoomPos;
    return cdOK;
}

#ifndef QZL_CDSDK_WITHOUT_AFLOCK
cdResult CDAFLock(cdHSource hSource, uint32_t Lock)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDAFLock(hSource, Lock));
    Session *s;
    if (const cdResult r = enterSource("CDAFLock", hSource, std::to_string(Lock), &s))
        return r;
    // AF lock needs bit 0x10 in the camera's faculty word; any nonzero Lock locks and 0 unlocks.
    if (!(s->camera->config.faculty & 0x10))
        return cdNOT_SUPPORTED;
    std::lock_guard lock(core().mutex);
    s->camera->focusLocked = Lock != 0;
    return cdOK;
}
#endif

cdResult CDSetImageFormatAttribute(cdHSource hSource, uint16_t Quality, uint16_t Size)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDSetImageFormatAttribute(hSource, Quality, Size));
    Session *s;
    if (const cdResult r =
            enterSource("CDSetImageFormatAttribute", hSource, hex(Quality) + " " + hex(Size), &s))
        return r;
    std::lock_guard lock(core().mutex);
    // Both values are checked before either is stored, so a refused size also leaves the quality
    // as it was.
    if (!s->camera->accepts("quality", Quality) || !s->camera->accepts("size", Size))
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    s->camera->values["quality"] = Quality;
    s->camera->values["size"] = Size;
    return cdOK;
}

cdResult CDGetImageFormatAttribute(cdHSource hSource, uint16_t *pQuality, uint16_t *pSize)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetImageFormatAttribute(hSource, pQuality, pSize));
    Session *s;
    if (const cdResult r = enterSource("CDGetImageFormatAttribute", hSource, "", &s))
        return r;
    if (!pQuality || !pSize)
        return cdINVALID_PARAMETER;
    *pQuality = uint16_t(value(s, "quality"));
    *pSize = uint16_t(value(s, "size"));
    return cdOK;
}

// Every accepted quality is paired with every accepted size, quality outermost; e.g. 2 qualities
// and 3 sizes give 6 pairs, q1 with each size first.
cdResult CDEnumImageFormatAttributeReset(cdHSource hSource, cdHEnum *phEnum)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumImageFormatAttributeReset(hSource, phEnum));
    Session *s;
    if (const cdResult r = enterSource("CDEnumImageFormatAttributeReset", hSource, "", &s))
        return r;
    if (!phEnum)
        return cdINVALID_PARAMETER;
    if (failsEnum(s, "quality") || failsEnum(s, "size"))
        return cdNOT_SUPPORTED;
    auto *e = new Enumeration;
    for (uint32_t q : accepted(s, "quality"))
        for (uint32_t z : accepted(s, "size")) {
            e->first.push_back(q);
            e->second.push_back(z);
        }
    *phEnum = newEnum(e);
    return cdOK;
}

cdResult CDEnumImageFormatAttributeNext(cdHEnum hEnum, uint16_t *pQuality, uint16_t *pSize)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumImageFormatAttributeNext(hEnum, pQuality, pSize));
    // A null pSize is refused before the journal entry, while a null pQuality reaches enumNext16
    // and gets cdINVALID_HANDLE.
    if (!pSize)
        return cdINVALID_PARAMETER;
    return enumNext16("CDEnumImageFormatAttributeNext", hEnum, pQuality, pSize);
}

cdResult CDEnumImageFormatAttributeRelease(cdHEnum hEnum)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumImageFormatAttributeRelease(hEnum));
    return enumRelease("CDEnumImageFormatAttributeRelease", hEnum);
}

cdResult CDGetImageFormatAttributeCount(cdHEnum hEnum, uint32_t *pCount)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetImageFormatAttributeCount(hEnum, pCount));
    return enumCount("CDGetImageFormatAttributeCount", hEnum, pCount);
}

// Defines the six entry points of a single-value family (set, get, and the reset, next, release
// and count enumeration calls), all backed by the camera parameter NAME.
#define QZL_CDSDK_FAMILY_IMPL(F, NAME)                                                                       \
    cdResult CDSet##F(cdHSource hSource, uint16_t Value)                                                     \
    {                                                                                                        \
        QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDSet##F(hSource, Value));                                          \
        return familySet("CDSet" #F, hSource, NAME, Value);                                                  \
    }                                                                                                        \
    cdResult CDGet##F(cdHSource hSource, uint16_t *pValue)                                                   \
    {                                                                                                        \
        QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGet##F(hSource, pValue));                                         \
        return familyGet("CDGet" #F, hSource, NAME, pValue);                                                 \
    }                                                                                                        \
    cdResult CDEnum##F##Reset(cdHSource hSource, cdHEnum *phEnum)                                            \
    {                                                                                                        \
        QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnum##F##Reset(hSource, phEnum));                                 \
        return familyReset("CDEnum" #F "Reset", hSource, NAME, phEnum);                                      \
    }                                                                                                        \
    cdResult CDEnum##F##Next(cdHEnum hEnum, uint16_t *pValue)                                                \
    {                                                                                                        \
        QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnum##F##Next(hEnum, pValue));                                    \
        return enumNext16("CDEnum" #F "Next", hEnum, pValue, nullptr);                                       \
    }                                                                                                        \
    cdResult CDEnum##F##Release(cdHEnum hEnum)                                                               \
    {                                                                                                        \
        QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnum##F##Release(hEnum));                                         \
        return enumRelease("CDEnum" #F "Release", hEnum);                                                    \
    }                                                                                                        \
    cdResult CDGet##F##Count(cdHEnum hEnum, uint32_t *pCount)                                                \
    {                                                                                                        \
        QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGet##F##Count(hEnum, pCount));                                    \
        return enumCount("CDGet" #F "Count", hEnum, pCount);                                                 \
    }
// Each line expands to one family's six entry points, e.g. CDSetAvValue and CDGetAvValueCount on
// parameter "av".
QZL_CDSDK_FAMILY_IMPL(ShootingMode, "mode")
QZL_CDSDK_FAMILY_IMPL(AvValue, "av")
QZL_CDSDK_FAMILY_IMPL(TvValue, "tv")
QZL_CDSDK_FAMILY_IMPL(ExposureComp, "expcomp")
QZL_CDSDK_FAMILY_IMPL(WBSetting, "wb")
QZL_CDSDK_FAMILY_IMPL(AFDistanceSetting, "afdist")
#undef QZL_CDSDK_FAMILY_IMPL

cdResult CDSetFlashSetting(cdHSource hSource, uint16_t Mode, uint16_t Compensation)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDSetFlashSetting(hSource, Mode, Compensation));
    Session *s;
    if (const cdResult r = enterSource("CDSetFlashSetting", hSource, hex(Mode) + " " + hex(Compensation), &s))
        return r;
    std::lock_guard lock(core().mutex);
    Camera *c = s->camera;
    // 0xFF in either argument leaves that part unchanged; both parts are checked before either is
    // stored, so a refused compensation also keeps the old mode.
    if ((Mode != 0xFF && !c->accepts("flash", Mode)) ||
        (Compensation != 0xFF && !c->accepts("flashcomp", Compensation)))
        return kDeviceError | cdDEVICE_INVALID_PARAMETER;
    if (Mode != 0xFF)
        c->values["flash"] = Mode;
    if (Compensation != 0xFF)
        c->values["flashcomp"] = Compensation;
    return cdOK;
}

cdResult CDGetFlashSetting(cdHSource hSource, uint16_t *pMode, uint16_t *pCompensation)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetFlashSetting(hSource, pMode, pCompensation));
    Session *s;
    if (const cdResult r = enterSource("CDGetFlashSetting", hSource, "", &s))
        return r;
    if (!pMode || !pCompensation)
        return cdINVALID_PARAMETER;
    *pMode = uint16_t(value(s, "flash"));
    *pCompensation = uint16_t(value(s, "flashcomp"));
    return cdOK;
}

cdResult CDEnumFlashSettingReset(cdHSource hSource, cdHEnum *phEnum)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumFlashSettingReset(hSource, phEnum));
    // The flash enumeration lists only modes accepted for "flash", never compensation values.
    return familyReset("CDEnumFlashSettingReset", hSource, "flash", phEnum);
}

cdResult CDEnumFlashSettingNext(cdHEnum hEnum, uint16_t *pMode)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumFlashSettingNext(hEnum, pMode));
    return enumNext16("CDEnumFlashSettingNext", hEnum, pMode, nullptr);
}

cdResult CDEnumFlashSettingRelease(cdHEnum hEnum)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumFlashSettingRelease(hEnum));
    return enumRelease("CDEnumFlashSettingRelease", hEnum);
}

cdResult CDGetFlashSettingCount(cdHEnum hEnum, uint32_t *pCount)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetFlashSettingCount(hEnum, pCount));
    return enumCount("CDGetFlashSettingCount", hEnum, pCount);
}

cdResult CDGetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t *pSize, void *pBuf)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetRelCamSettingData(hSource, SettingId, pSize, pBuf));
    Session *s;
    if (const cdResult r = enterSource("CDGetRelCamSettingData", hSource, hex(SettingId), &s))
        return r;
    const RelSetting *rs = relSetting(SettingId);
    // An unknown id is checked before the buffer and gets the device "properties unavailable"
    // error.
    if (!rs)
        return kDeviceError | 0x50;
    if (!pSize || !pBuf || *pSize < rs->size)
        return 0x64;
    const uint32_t v = uint32_t(value(s, rs->name));
    // The low rs->size bytes of the stored value are copied out on a little-endian host; e.g. a
    // 2-byte ISO code 0x0048 comes out as bytes 48 00.
    std::memcpy(pBuf, &v, rs->size);
    *pSize = rs->size;
    return cdOK;
}

cdResult CDSetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t Size, const void *pBuf)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDSetRelCamSettingData(hSource, SettingId, Size, pBuf));
    Session *s;
    // The setting is looked up before the entry checks so the journal can show the value; the
    // value shows as hex, or "-" when there is no buffer or Size is 0.
    const RelSetting *rs = relSetting(SettingId);
    const std::string args = hex(SettingId) + " " + std::to_string(Size) + " " +
                             (pBuf && Size ? hex(readLE(pBuf, Size)) : std::string("-"));
    if (const cdResult r = enterSource("CDSetRelCamSettingData", hSource, args, &s))
        return r;
    if (!rs)
        return kDeviceError | 0x50;
    // Size must equal the table size exactly; e.g. "iso" needs 2, so 1 or 4 get 0x64.
    if (!pBuf || Size != rs->size)
        return 0x64;
    const uint32_t v = readLE(pBuf, Size);
    // Colour temperature skips the accepts rule and stores any value as given.
    if (SettingId == cdREL_SET_COLOR_TEMPERATURE) {
        std::lock_guard lock(core().mutex);
        s->camera->values["kelvin"] = int(v);
        return cdOK;
    }
    return setValue(s, rs->name, int(v));
}

cdResult CDEnumRelCamSettingDataReset(cdHSource hSource, uint32_t SettingId, cdHEnum *phEnum,
                                      uint32_t *pDataSize)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumRelCamSettingDataReset(hSource, SettingId, phEnum, pDataSize));
    Session *s;
    if (const cdResult r = enterSource("CDEnumRelCamSettingDataReset", hSource, hex(SettingId), &s))
        return r;
    const RelSetting *rs = relSetting(SettingId);
    // Unlike the get and set calls, an unknown id here gets cdINVALID_PARAMETER rather than a
    // device error.
    if (!rs || !phEnum)
        return cdINVALID_PARAMETER;
    if (failsEnum(s, rs->name))
        return cdNOT_SUPPORTED;
    auto *e = new Enumeration;
    e->first = accepted(s, rs->name);
    // The size is kept so CDEnumRelCamSettingDataNext copies exactly that many bytes; pDataSize is
    // optional.
    e->dataSize = rs->size;
    if (pDataSize)
        *pDataSize = rs->size;
    *phEnum = newEnum(e);
    return cdOK;
}

cdResult CDEnumRelCamSettingDataNext(cdHEnum hEnum, uint32_t Size, void *pValue)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumRelCamSettingDataNext(hEnum, Size, pValue));
    if (const cdResult f = core().enter("CDEnumRelCamSettingDataNext"))
        return f;
    Enumeration *e = enumeration(hEnum);
    if (!e || !pValue)
        return cdINVALID_HANDLE;
    // The buffer check comes before the end check, so a short buffer gets 0x64 even past the end,
    // and the cursor does not move.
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
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDEnumRelCamSettingDataRelease(hEnum));
    return enumRelease("CDEnumRelCamSettingDataRelease", hEnum);
}

cdResult CDGetRelCamSettingDataCount(cdHEnum hEnum, uint32_t *pCount)
{
    QZL_ON_REAL_CORE(qzl::sdk::gpcd::CDGetRelCamSettingDataCount(hEnum, pCount));
    return enumCount("CDGetRelCamSettingDataCount", hEnum, pCount);
}

// Entry points the kit binds but never calls.
#define N(name)                                                                                              \
    cdResult name(void)                                                                                      \
    {                                                                                                        \
        return cdNOT_SUPPORTED;                                                                              \
    }
// In the included list each N entry becomes a stub that takes no arguments and returns
// cdNOT_SUPPORTED, and each X entry expands to nothing.
#define X(name)
#include "platform/sdk/CdSdkExports.inc"
#undef N
#undef X

} // extern "C"
