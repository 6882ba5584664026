// libEDSDK.so: the EOS library over a camera core (CameraSeam.h): the EOS bodies libgphoto2 finds, or
// the simulated ones of a test scenario. Cameras are the bodies the core lists, properties are the
// core's configuration widgets, released pictures are directory items announced by object event 0x208
// from the camera's event thread. Everything it hands out is a counted reference: cameras, released
// items, file and memory streams and live-view images.
#pragma GCC visibility push(default)
#include "platform/sdk/EdSdk.h"
#pragma GCC visibility pop

#include "platform/sdk/CameraSeam.h"
#include "platform/sdk/SdkNote.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Implements the EDSDK C entry points over the camera core, and every handle it returns is an
// Object in one mutex-guarded registry that is checked by kind before each use. Cameras are made
// once per port by EdsGetCameraList and are never freed, while other objects are reference-counted
// and deleted through EdsRelease or EdsTerminateSDK. EdsOpenSession opens a core device and routes
// its events to deliver, which turns each added file into a directory item for the object handler
// and records pictures still owed to the computer so the next session can announce them again.
// Property calls map each ID through one table to a widget and optional label table, and downloads
// and live-view frames land in streams. EdsInitializeSDK must come first, and property, command
// and live-view calls need an open session.
QZL_SDK_VERSION_NOTE(2, 1, 0, 11);

namespace qzl::sdk::eds {

namespace seam = qzl::sdk::seam;

namespace {

using gphoto::Callback;
using gphoto::CallbackPtr;
using gphoto::Failure;
using gphoto::Status;

// Tag stored in every object; object() compares it with the kind the caller expects, so a handle
// of the wrong kind yields null instead of a bad cast.
enum class Kind
{
    CameraList,
    Camera,
    Item,
    Stream,
    EvfImage
};

// Base of every handle. refs starts at 1, the reference held by whoever received the handle, and
// releaseRef changes it only under gMutex.
struct Object
{
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    int refs = 1;
};

// One per camera port. device is null while no session is open, and the handlers are shared
// pointers so deliver can copy them under the lock and call them after releasing it.
struct Cam : Object
{
    Cam() : Object(Kind::Camera) {}
    gphoto::CameraEntry entry;
    std::shared_ptr<gphoto::Camera> device;
    CallbackPtr objectHandler, propertyHandler, stateHandler;
    // Destination code; writeProperty accepts only 1 to 3. deliver records owed pictures only when
    // it is not 1, and EdsDownloadComplete deletes a picture from the camera when it is 2.
    uint32_t saveTo = 1;
    // EdsDownloadEvfImage fetches frames only while this is 1; EdsOpenSession resets it to 0 with
    // evfOut.
    uint32_t evfMode = 0;
    // Bit value 2 switches libgphoto2's viewfinder on and gates live-view frames; bit value 1
    // together with 2 also sets the camera's output widget.
    uint32_t evfOut = 0;
    // Pictures announced for the computer whose transfer was never completed, in the order they were
    // taken: the body still holds them for the computer, and a later session announces them again.
    std::vector<std::pair<std::string, std::string>> owed;
};

// Holds Cam pointers without counting references on them; that is sound because cameras are never
// deleted.
struct CameraList : Object
{
    CameraList() : Object(Kind::CameraList) {}
    std::vector<Cam *> cameras;
};

// Made by deliver for each added file and handed to the object handler with its one reference.
// After EdsDownloadComplete sets completed, item() refuses it, though it stays registered until
// released.
struct Item : Object
{
    Item() : Object(Kind::Item) {}
    // Stays valid for the item's life because releaseRef and EdsTerminateSDK never delete cameras.
    Cam *cam = nullptr;
    std::shared_ptr<gphoto::Camera> device; // the session that announced it
    std::string folder, name;
    bool completed = false;
};

// A file stream keeps only its path and writes the whole picture at once in toStream, so its data
// stays empty and EdsGetLength reports 0 for it; a memory stream holds the bytes.
struct Stream : Object
{
    Stream() : Object(Kind::Stream) {}
    bool isFile = false;
    std::string path;
    std::vector<uint8_t> data;
    // Called by downloadItem for full pictures only, never for thumbnails.
    EdsProgressCallback progress = nullptr;
    EdsContext progressContext = 0;
};

// Points at a stream without holding a reference on it, so EdsDownloadEvfImage checks that the
// stream is still registered before writing into it.
struct EvfImage : Object
{
    EvfImage() : Object(Kind::EvfImage) {}
    Stream *stream = nullptr;
};

std::mutex gMutex; // over the registry and every object's fields
// Every live handle. Membership is the only test of whether a pointer passed in by the caller is a
// handle of this library.
std::set<Object *> gObjects;
// One per camera port, kept for the process: never destroyed, so that they stay reachable until exit.
std::vector<Cam *> &gCameras = *new std::vector<Cam *>;

// Registers a new object and adds it to the core's count unless it is a camera or a camera list;
// releaseRef and EdsTerminateSDK skip the count for the same kinds, so the count stays balanced.
template <typename T> T *track(T *o)
{
    {
        std::lock_guard lock(gMutex);
        gObjects.insert(o);
    }
    if (o->kind != Kind::Camera && o->kind != Kind::CameraList)
        seam::countObject(1);
    return o;
}

// Returns null for a pointer not in the registry or of another kind, so callers need no further
// check before using the fields.
template <typename T> T *object(EdsBaseRef ref, Kind kind)
{
    std::lock_guard lock(gMutex);
    auto *o = static_cast<Object *>(ref);
    if (!gObjects.count(o) || o->kind != kind)
        return nullptr;
    return static_cast<T *>(o);
}

// Drops one reference under the lock and deletes the object outside it once the count reaches
// zero. A camera returns OK without any change. For example, an item with refs 1 goes to 0, leaves
// the registry and is deleted, and an unregistered pointer gives EDS_ERR_INVALID_HANDLE.
EdsError releaseRef(Object *o)
{
    {
        std::lock_guard lock(gMutex);
        if (!gObjects.count(o))
            return EDS_ERR_INVALID_HANDLE;
        if (o->kind == Kind::Camera || --o->refs > 0)
            return EDS_ERR_OK; // cameras stay for the process
        gObjects.erase(o);
    }
    if (o->kind != Kind::CameraList)
        seam::countObject(-1);
    delete o;
    return EDS_ERR_OK;
}

using seam::hex;

// The library's code for a failure of the core.
EdsError code(const Status &s)
{
    // Each named failure maps to a fixed code. Failure::Other falls through to the PTP code check
    // below, so ptpCode 0x2005 is returned unchanged while 0x2100 gives EDS_ERR_INTERNAL_ERROR.
    switch (s.failure) {
    case Failure::None: return EDS_ERR_OK;
    case Failure::NotFound: return EDS_ERR_DEVICE_NOT_FOUND;
    case Failure::InUse: return 0x00C0; // Communication port in use
    case Failure::Busy: return EDS_ERR_DEVICE_BUSY;
    case Failure::Lost: return EDS_ERR_COMM_DISCONNECTED;
    case Failure::StoreFull: return 0x0084; // Device memory full
    case Failure::NotSupported: return EDS_ERR_NOT_SUPPORTED;
    case Failure::BadValue: return EDS_ERR_DEVICE_INVALID_PARAMETER;
    case Failure::Timeout: return 0x00F4; // Wait timeout error
    case Failure::Cancelled: return 0x0005;
    case Failure::Other: break;
    }
    // A PTP response the library has a text for is passed on as it is.
    if (s.ptpCode >= 0x2000 && s.ptpCode <= 0x2020)
        return s.ptpCode;
    return EDS_ERR_INTERNAL_ERROR;
}

// A camera with an open session, or why not.
EdsError session(EdsBaseRef ref, Cam **out, std::shared_ptr<gphoto::Camera> &device)
{
    // Copying the shared pointer out under the lock keeps the device alive for the whole call even
    // if EdsCloseSession swaps it out of the camera meanwhile.
    Cam *c = object<Cam>(ref, Kind::Camera);
    if (!c)
        return EDS_ERR_INVALID_HANDLE;
    std::lock_guard lock(gMutex);
    if (!c->device)
        return EDS_ERR_SESSION_NOT_OPEN;
    if (c->device->lost())
        return EDS_ERR_COMM_DISCONNECTED;
    device = c->device;
    *out = c;
    return EDS_ERR_OK;
}

// --- Properties ------------------------------------------------------------------------------------

struct Property
{
    uint32_t id;
    const char *widget; // libgphoto2's widget; nullptr: kept by this library itself
    const char *table;  // libgphoto2's label table of the widget's codes, if it has one
    uint32_t size;
    uint32_t type;
};
// size is the byte count handed to the caller, and type is its EDSDK data type. The two live-view
// rows have no widget because their values live in Cam; the owner name's 64 bytes include the
// terminating zero.
const Property kProperties[] = {
    {kEdsPropID_BodyIDEx, "serialnumber", nullptr, 4, kEdsDataType_UInt32},
    {kEdsPropID_OwnerName, "ownername", nullptr, 64, kEdsDataType_String},
    {kEdsPropID_DateTime, "datetime", nullptr, 28, kEdsDataType_Time},
    {kEdsPropID_BatteryLevel, "batterylevel", nullptr, 4, kEdsDataType_UInt32},
    {kEdsPropID_SaveTo, "capturetarget", nullptr, 4, kEdsDataType_UInt32},
    {kEdsPropID_ImageQuality, "imageformat", nullptr, 4, kEdsDataType_UInt32},
    {kEdsPropID_WhiteBalance, "whitebalance", "canon_eos_whitebalance", 4, kEdsDataType_Int32},
    {kEdsPropID_ColorTemperature, "colortemperature", nullptr, 4, kEdsDataType_UInt32},
    {kEdsPropID_WhiteBalanceShift, "whitebalanceadjusta", nullptr, 8, kEdsDataType_Int32_Array},
    {kEdsPropID_ColorSpace, "colorspace", "canon_eos_colorspace", 4, kEdsDataType_UInt32},
    {kEdsPropID_PhotoEffect, "photoeffect", nullptr, 4, kEdsDataType_UInt32},
    {kEdsPropID_PictureStyleDesc, "pscontrast", nullptr, 24, kEdsDataType_Int32_Array},
    {kEdsPropID_AEMode, "autoexposuremode", "canon_eos_autoexposuremode", 4, kEdsDataType_UInt32},
    {kEdsPropID_DriveMode, "drivemode", "canon_eos_drive_mode", 4, kEdsDataType_UInt32},
    {kEdsPropID_ISOSpeed, "iso", "canon_isospeed", 4, kEdsDataType_UInt32},
    {kEdsPropID_MeteringMode, "meteringmode", "canon_meteringmode", 4, kEdsDataType_UInt32},
    {kEdsPropID_AFMode, "focusmode", "eos_focusmodes", 4, kEdsDataType_UInt32},
    {kEdsPropID_Av, "aperture", "canon_aperture", 4, kEdsDataType_UInt32},
    {kEdsPropID_Tv, "shutterspeed", "canon_shutterspeed", 4, kEdsDataType_UInt32},
    {kEdsPropID_ExposureCompensation, "exposurecompensation", "canon_expcompensation2", 4,
     kEdsDataType_UInt32},
    {kEdsPropID_Evf_OutputDevice, nullptr, nullptr, 4, kEdsDataType_UInt32},
    {kEdsPropID_Evf_Mode, nullptr, nullptr, 4, kEdsDataType_UInt32},
};

// The camera's properties this library offers: those whose widget the body has. libgphoto2 has no
// widget for the photo effect and the picture style's parameters, so on real bodies they are never
// offered; the simulated bodies have them.
const Property *property(uint32_t id, gphoto::Camera &device)
{
    // Linear search; a row without a widget is always offered, and one with a widget only when the
    // body has it or, for the body ID, the EOS serial number widget.
    for (const auto &p : kProperties)
        if (p.id == id) {
            if (!p.widget || device.has(p.widget))
                return &p;
            // The body ID comes from the EOS serial number where the generic one is missing.
            if (id == kEdsPropID_BodyIDEx && device.has("eosserialnumber"))
                return &p;
            return nullptr;
        }
    return nullptr;
}

// libgphoto2's EOS battery texts and the levels the kit reads (255 mains, 80 full, 50 half, 30 low).
uint32_t batteryLevel(const std::string &text)
{
    // Worked examples: "85%" gives 80, "50%" gives 50, "10%" gives 30, and a text without a
    // percent sign other than "AC" or "Low" gives 0.
    if (text == "AC")
        return 255; // on mains power
    if (text == "Low")
        return 30;
    const int percent = std::atoi(text.c_str());
    if (text.find('%') == std::string::npos)
        return 0;
    return percent >= 75 ? 80 : percent >= 40 ? 50 : 30;
}

// Worked example: "AB0123456789" keeps the digits "0123456789", cut to the last nine "123456789",
// giving 123456789. Nine digits top out at 999999999, below 2^32; a serial without digits gives 0.
uint32_t bodyId(const std::string &serial)
{
    // The last nine digits of the serial number: they fit the 32-bit body ID.
    std::string digits;
    for (char ch : serial)
        if (ch >= '0' && ch <= '9')
            digits += ch;
    if (digits.size() > 9)
        digits = digits.substr(digits.size() - 9);
    return digits.empty() ? 0 : uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
}

// Only saveTo 2 on a body without a card picks "Internal RAM"; 1 and 3 always go to the card.
const char *targetFor(uint32_t saveTo, const gphoto::Camera &device)
{
    // Pictures go to the card where there is one, also those for the computer only, which leave it
    // once they are here: libgphoto2 fetches a picture from the camera's memory while it reports it,
    // so a transfer that failed there would lose it, while one from the card can be tried again.
    return saveTo == 2 && !device.hasCard() ? "Internal RAM" : "Memory card";
}

// The picture style's parameters, one widget each.
const char *kPictureStyle[6] = {"pscontrast", "pssharpness", "pssaturation", "pscolortone", "psfilter", "pstoning"};

// out is resized to the property's size and zeroed first, so any bytes a case does not write stay
// 0. Properties kept in Cam and those with special formats are handled in the switch; the rest go
// through the label table after it.
EdsError readProperty(Cam *c, gphoto::Camera &device, const Property &p, std::vector<uint8_t> &out)
{
    out.assign(p.size, 0);
    auto put32 = [&](std::size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); };
    std::string text;
    Status s;
    switch (p.id) {
    // Live view and destination report what this library last set, not anything read from the
    // body.
    case kEdsPropID_Evf_OutputDevice: {
        std::lock_guard lock(gMutex);
        put32(0, int32_t(c->evfOut));
        return EDS_ERR_OK;
    }
    case kEdsPropID_Evf_Mode: {
        std::lock_guard lock(gMutex);
        put32(0, int32_t(c->evfMode));
        return EDS_ERR_OK;
    }
    case kEdsPropID_SaveTo: {
        std::lock_guard lock(gMutex);
        put32(0, int32_t(c->saveTo));
        return EDS_ERR_OK;
    }
    case kEdsPropID_BodyIDEx:
        s = device.read(device.has("serialnumber") ? "serialnumber" : "eosserialnumber", text);
        if (s)
            put32(0, int32_t(bodyId(text)));
        return code(s);
    // At most size minus one bytes are copied, so the last byte stays 0: a 70-character name comes
    // out as its first 63 characters and a terminator.
    case kEdsPropID_OwnerName:
        s = device.read(p.widget, text);
        if (s)
            std::memcpy(out.data(), text.data(), std::min<std::size_t>(text.size(), p.size - 1));
        return code(s);
    case kEdsPropID_DateTime: {
        double seconds = 0;
        s = device.readNumber(p.widget, seconds);
        if (!s)
            return code(s);
        // The camera keeps its own wall clock: libgphoto2 hands it over as a local time.
        const std::time_t t = std::time_t(seconds);
        std::tm tm{};
        localtime_r(&t, &tm);
        // Month and year are shifted back from struct tm's zero-based month and years since 1900;
        // milliseconds are always 0.
        const EdsTime et{uint32_t(tm.tm_year + 1900), uint32_t(tm.tm_mon + 1), uint32_t(tm.tm_mday),
                         uint32_t(tm.tm_hour),        uint32_t(tm.tm_min),     uint32_t(tm.tm_sec),
                         0};
        std::memcpy(out.data(), &et, sizeof et);
        return EDS_ERR_OK;
    }
    case kEdsPropID_BatteryLevel:
        s = device.read(p.widget, text);
        if (s)
            put32(0, int32_t(batteryLevel(text)));
        return code(s);
    case kEdsPropID_ImageQuality: {
        s = device.read(p.widget, text);
        if (!s)
            return code(s);
        uint32_t q = 0;
        if (!gphoto::eosQualityCode(text, c->entry.subtype == 0, q))
            return EDS_ERR_PROPERTIES_UNAVAILABLE;
        put32(0, int32_t(q));
        return EDS_ERR_OK;
    }
    case kEdsPropID_ColorTemperature: {
        s = device.read(p.widget, text);
        if (s)
            put32(0, int32_t(std::atoi(text.c_str())));
        return code(s);
    }
    case kEdsPropID_PhotoEffect: {
        double v = 0;
        s = device.readNumber(p.widget, v);
        if (s)
            put32(0, int32_t(v));
        return code(s);
    }
    case kEdsPropID_PictureStyleDesc:
        // Reads the six parameters in order into 4-byte slots and stops at the first failure,
        // which is the code returned; slots before it stay filled.
        for (std::size_t i = 0; i < 6 && s; ++i) {
            double v = 0;
            s = device.readNumber(kPictureStyle[i], v);
            if (s)
                put32(i * 4, int32_t(v));
        }
        return code(s);
    case kEdsPropID_WhiteBalanceShift: {
        double a = 0, b = 0;
        s = device.readNumber("whitebalanceadjusta", a);
        if (s)
            s = device.readNumber("whitebalanceadjustb", b);
        if (s) {
            put32(0, int32_t(a));
            put32(4, int32_t(b));
        }
        return code(s);
    }
    default: break;
    }
    // Every other property is a label read from the widget and turned into a code through its
    // label table; a label the table lacks gives EDS_ERR_PROPERTIES_UNAVAILABLE.
    s = device.read(p.widget, text);
    if (!s)
        return code(s);
    uint32_t value = 0;
    if (!gphoto::codeOf(gphoto::labelTable(p.table), text, value))
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    // Exposure compensation is a signed byte.
    if (p.id == kEdsPropID_ExposureCompensation)
        value &= 0xFF;
    // Worked example for the mask above: a code of 0xFFFFFFFD becomes 0xFD before it is stored.
    put32(0, int32_t(value));
    return EDS_ERR_OK;
}

// An empty choice list skips the check, so any label goes to the widget.
EdsError writeLabel(gphoto::Camera &device, const char *widget, const std::string &label)
{
    std::vector<std::string> choices;
    if (const Status s = device.choices(widget, choices); !s)
        return code(s);
    // A value the body does not list is refused before it reaches the camera.
    if (!choices.empty() && std::find(choices.begin(), choices.end(), label) == choices.end())
        return EDS_ERR_DEVICE_INVALID_PARAMETER;
    return code(device.write(widget, label));
}

// The owner name is measured with strnlen inside the given size and must be shorter than 64 bytes:
// 63 characters are written, 64 or more are refused. Every other property needs at least its full
// size and is copied into six 32-bit slots, enough for the 24-byte picture style.
EdsError writeProperty(Cam *c, gphoto::Camera &device, const Property &p, const uint8_t *data, uint32_t size)
{
    if (p.id == kEdsPropID_OwnerName) {
        const std::size_t n = strnlen(reinterpret_cast<const char *>(data), size);
        if (n >= p.size)
            return EDS_ERR_INVALID_PARAMETER;
        return code(device.write(p.widget, std::string(reinterpret_cast<const char *>(data), n)));
    }
    if (size < p.size)
        return EDS_ERR_INVALID_PARAMETER;
    int32_t v[6] = {};
    std::memcpy(v, data, std::min<uint32_t>(p.size, sizeof v));
    switch (p.id) {
    case kEdsPropID_BodyIDEx:
    case kEdsPropID_BatteryLevel: return EDS_ERR_NOT_SUPPORTED;
    case kEdsPropID_DateTime: {
        // Converted as local time with tm_isdst -1 so mktime settles daylight saving itself,
        // matching the localtime_r conversion used when reading.
        EdsTime t;
        std::memcpy(&t, data, sizeof t);
        std::tm tm{};
        tm.tm_year = int(t.year) - 1900;
        tm.tm_mon = int(t.month) - 1;
        tm.tm_mday = int(t.day);
        tm.tm_hour = int(t.hour);
        tm.tm_min = int(t.minute);
        tm.tm_sec = int(t.second);
        tm.tm_isdst = -1;
        return code(device.writeNumber(p.widget, double(std::mktime(&tm))));
    }
    case kEdsPropID_SaveTo: {
        // The capture target is written to the body first, and saveTo changes only when that
        // succeeds, so a refused target leaves the old destination in force.
        if (v[0] < 1 || v[0] > 3)
            return EDS_ERR_INVALID_PARAMETER;
        if (const EdsError r = code(device.write(p.widget, targetFor(uint32_t(v[0]), device))))
            return r;
        std::lock_guard lock(gMutex);
        c->saveTo = uint32_t(v[0]);
        return EDS_ERR_OK;
    }
    case kEdsPropID_ImageQuality: {
        std::string label;
        if (!gphoto::eosQualityLabel(uint32_t(v[0]), c->entry.subtype == 0, label))
            return EDS_ERR_DEVICE_INVALID_PARAMETER;
        return writeLabel(device, p.widget, label);
    }
    case kEdsPropID_ColorTemperature: return code(device.write(p.widget, std::to_string(v[0])));
    case kEdsPropID_PhotoEffect: return code(device.writeNumber(p.widget, double(v[0])));
    case kEdsPropID_PictureStyleDesc: {
        Status s;
        for (std::size_t i = 0; i < 6 && s; ++i)
            s = device.writeNumber(kPictureStyle[i], double(v[i]));
        return code(s);
    }
    case kEdsPropID_WhiteBalanceShift: {
        Status s = device.writeNumber("whitebalanceadjusta", double(v[0]));
        if (s)
            s = device.writeNumber("whitebalanceadjustb", double(v[1]));
        return code(s);
    }
    // The result of the evfmode write is not checked; evfMode is stored in any case, and
    // EdsDownloadEvfImage needs it to be 1.
    case kEdsPropID_Evf_Mode: {
        // The body's own live-view mode follows where it has one; libgphoto2's live-view switch
        // (the output device below) decides, so a body that refuses it still shows live view.
        if (device.has("evfmode"))
            device.writeNumber("evfmode", double(v[0]));
        std::lock_guard lock(gMutex);
        c->evfMode = uint32_t(v[0]);
        return EDS_ERR_OK;
    }
    case kEdsPropID_Evf_OutputDevice: {
        // Live view through libgphoto2's own switch, which keeps its state of the camera right; the
        // camera's screen besides the computer is its output property.
        const uint32_t out = uint32_t(v[0]);
        Status s;
        if (device.has("viewfinder"))
            s = device.writeNumber("viewfinder", (out & 2) ? 1.0 : 0.0);
        if (s && (out & 2) && (out & 1) && device.has("output"))
            s = device.write("output", gphoto::labelOf(gphoto::labelTable("canon_eos_cameraoutput"), out));
        if (!s)
            return code(s);
        std::lock_guard lock(gMutex);
        c->evfOut = out;
        return EDS_ERR_OK;
    }
    default: break;
    }
    // Other properties go back to their label through the table, with exposure compensation masked
    // to a byte as on reading; writeLabel then checks the label against the body's choices.
    uint32_t value = uint32_t(v[0]);
    if (p.id == kEdsPropID_ExposureCompensation)
        value &= 0xFF;
    const gphoto::LabelTable *table = gphoto::labelTable(p.table);
    return writeLabel(device, p.widget, gphoto::labelOf(table, value));
}

// The codes of the values a property's widget lists.
std::vector<int32_t> describe(gphoto::Camera &device, const Property &p)
{
    // Codes follow the order of the widget's choices, labels the table cannot map are skipped, and
    // a code is kept only once, so two labels mapping to the same code count once. A failed
    // choices read gives an empty list.
    std::vector<int32_t> out;
    std::vector<std::string> choices;
    if (!device.choices(p.widget, choices))
        return out;
    const gphoto::LabelTable *table = gphoto::labelTable(p.table);
    for (const std::string &label : choices) {
        uint32_t value = 0;
        if (!gphoto::codeOf(table, label, value))
            continue;
        if (p.id == kEdsPropID_ExposureCompensation)
            value &= 0xFF;
        if (std::find(out.begin(), out.end(), int32_t(value)) == out.end())
            out.push_back(int32_t(value));
    }
    return out;
}

// The shooting parameters whose change on the camera is worth reporting (EOS property codes).
bool reported(uint32_t property)
{
    return (property >= 0xD101 && property <= 0xD10F) || property == 0xD120;
}

// Runs on the camera's event thread. The handlers and device are copied under gMutex and called
// after it is released, since a handler that calls back into the library would otherwise block on
// the same non-recursive mutex.
void deliver(Cam *c, const gphoto::Event &e)
{
    CallbackPtr object, property, state;
    std::shared_ptr<gphoto::Camera> device;
    {
        std::lock_guard lock(gMutex);
        object = c->objectHandler;
        property = c->propertyHandler;
        state = c->stateHandler;
        device = c->device;
    }
    switch (e.kind) {
    case gphoto::Event::FileAdded: {
        {
            std::lock_guard lock(gMutex);
            const std::pair<std::string, std::string> picture(e.folder, e.name);
            // The check keeps each picture once in owed, so a picture re-announced by announceOwed
            // is not recorded a second time.
            if (c->saveTo != 1 && std::find(c->owed.begin(), c->owed.end(), picture) == c->owed.end())
                c->owed.push_back(picture);
        }
        // The new item's one reference goes to the handler, which must release it. handled turns
        // true only if invoke actually calls the function; otherwise the item is released here.
        auto *item = new Item;
        item->cam = c;
        item->device = device;
        item->folder = e.folder;
        item->name = e.name;
        track(item);
        bool handled = false;
        if (object)
            object->invoke([&](void *fn, uintptr_t ctx) {
                handled = true;
                reinterpret_cast<EdsObjectEventHandler>(fn)(kEdsObjectEvent_DirItemRequestTransfer, item, ctx);
            });
        // Nobody took the reference.
        if (!handled)
            releaseRef(item);
        break;
    }
    case gphoto::Event::PropertyChanged:
        if (property && reported(e.code))
            property->invoke([&](void *fn, uintptr_t ctx) {
                reinterpret_cast<EdsPropertyEventHandler>(fn)(kEdsPropertyEvent_PropertyChanged, 0, 0, ctx);
            });
        break;
    case gphoto::Event::DeviceEvent:
        // The library's own state and property events (a simulated camera raises them).
        if ((e.code & 0xF00) == 0x300 && e.code < 0x1000 && state)
            state->invoke([&](void *fn, uintptr_t ctx) {
                reinterpret_cast<EdsStateEventHandler>(fn)(e.code, e.parameter, ctx);
            });
        else if ((e.code & 0xF00) == 0x100 && e.code < 0x1000 && property)
            property->invoke([&](void *fn, uintptr_t ctx) {
                reinterpret_cast<EdsPropertyEventHandler>(fn)(e.code, e.parameter, 0, ctx);
            });
        break;
    // A lost connection reaches the program as a shutdown state event, only when a state handler
    // is set.
    case gphoto::Event::Lost:
        if (state)
            state->invoke([&](void *fn, uintptr_t ctx) {
                reinterpret_cast<EdsStateEventHandler>(fn)(kEdsStateEvent_Shutdown, 0, ctx);
            });
        break;
    default: break;
    }
}

// What an earlier session owed the computer, announced again to the session just opened, in the order
// the pictures were taken; those no longer on the camera are forgotten.
void announceOwed(Cam *c, gphoto::Camera &device)
{
    // Works on a copy so the lock is not held while asking the camera for each file's size.
    // Pictures still there are posted as added files through the device, so they reach deliver
    // like a new release and get a fresh item.
    std::vector<std::pair<std::string, std::string>> owed;
    {
        std::lock_guard lock(gMutex);
        owed = c->owed;
    }
    for (const auto &[folder, name] : owed) {
        uint64_t size = 0;
        const Status there = device.fileSize(folder, name, size);
        if (there.failure == Failure::NotFound) {
            std::lock_guard lock(gMutex);
            c->owed.erase(std::remove(c->owed.begin(), c->owed.end(), std::make_pair(folder, name)), c->owed.end());
            continue;
        }
        // Not known now (the link failed again): the next session asks once more.
        if (!there)
            continue;
        gphoto::Event e;
        e.kind = gphoto::Event::FileAdded;
        e.folder = folder;
        e.name = name;
        device.post(e);
    }
}

// The event must equal the "all" value the caller's entry point passes; a null handler clears the
// slot. The old callback is retired after the swap and outside the lock.
EdsError setHandler(EdsCameraRef ref, uint32_t event, uint32_t expected, void *handler, EdsContext context,
                    CallbackPtr Cam::*slot)
{
    Cam *c = object<Cam>(ref, Kind::Camera);
    if (!c)
        return EDS_ERR_INVALID_HANDLE;
    if (event != expected)
        return EDS_ERR_INVALID_PARAMETER;
    CallbackPtr fresh = handler ? std::make_shared<Callback>(handler, context) : nullptr;
    CallbackPtr old;
    {
        std::lock_guard lock(gMutex);
        old = c->*slot;
        c->*slot = fresh;
    }
    if (old)
        old->retire();
    return EDS_ERR_OK;
}

// A memory stream's buffer is replaced whole, so the size it was created with is discarded; a file
// stream writes its path through seam::writeFile.
EdsError toStream(Stream *s, const std::vector<uint8_t> &data)
{
    if (!s->isFile) {
        s->data = data;
        return EDS_ERR_OK;
    }
    return seam::writeFile(s->path, data) ? EDS_ERR_OK : EDS_ERR_FILE_WRITE_ERROR;
}

// An item whose download was completed counts as an invalid handle for every later call.
Item *item(EdsDirectoryItemRef ref)
{
    Item *i = object<Item>(ref, Kind::Item);
    if (!i)
        return nullptr;
    std::lock_guard lock(gMutex);
    return i->completed ? nullptr : i;
}

// A released item's picture, or its thumbnail, into a stream; the picture reports its progress.
EdsError downloadItem(EdsDirectoryItemRef ref, EdsStreamRef outStream, bool thumbnail)
{
    // The download goes through the session that announced the item, not the camera's current one,
    // so an item from a closed session uses that closed device.
    Item *i = item(ref);
    if (!i)
        return EDS_ERR_INVALID_HANDLE;
    Stream *s = object<Stream>(outStream, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    std::function<void(int)> progress;
    if (!thumbnail)
        progress = [s](int percent) {
            if (s->progress) {
                bool cancel = false;
                s->progress(uint32_t(percent), s->progressContext, &cancel);
            }
        };
    std::vector<uint8_t> data;
    if (const Status st = i->device->download(i->folder, i->name, thumbnail, data, progress); !st)
        return code(st);
    return toStream(s, data);
}

} // namespace

} // namespace qzl::sdk::eds

using namespace qzl::sdk::eds;
namespace gphoto = qzl::sdk::gphoto;

extern "C" {

// Must run before any other call, since the core it picks serves every camera call that follows.
EdsError EdsInitializeSDK(void)
{
    // Starting the library chooses the core that serves it.
    qzl::sdk::chooseCore();
    QZL_SEAM_ENTER("EdsInitializeSDK", std::string());
    return EDS_ERR_OK;
}

EdsError EdsTerminateSDK(void)
{
    QZL_SEAM_ENTER("EdsTerminateSDK", std::string());
    // Ending the library frees what it still holds for the program, as Canon's does: a reference whose
    // release failed (a picture's stream after a failed transfer, say) would otherwise stay for the
    // rest of the process. The cameras stay, one per port, for the process.
    std::vector<Object *> left;
    {
        std::lock_guard lock(gMutex);
        // Objects leave the registry under the lock and are deleted after it, with the same
        // counting rule as releaseRef.
        for (auto it = gObjects.begin(); it != gObjects.end();) {
            if ((*it)->kind == Kind::Camera) {
                ++it;
                continue;
            }
            left.push_back(*it);
            it = gObjects.erase(it);
        }
    }
    for (Object *o : left) {
        if (o->kind != Kind::CameraList)
            seam::countObject(-1);
        delete o;
    }
    return EDS_ERR_OK;
}

// Only checks that the handle is registered; releaseRef checks again under its own lock before
// changing the count.
EdsError EdsRelease(EdsBaseRef inRef)
{
    QZL_SEAM_ENTER("EdsRelease", std::string());
    Object *o;
    {
        std::lock_guard lock(gMutex);
        o = static_cast<Object *>(inRef);
        if (!gObjects.count(o))
            return EDS_ERR_INVALID_HANDLE;
    }
    return releaseRef(o);
}

// Each body the core lists is matched by port with the camera kept for that port, so the same
// handle comes back on every call. The entry is refreshed only while no session is open, and a new
// camera is registered directly, not through track, so it is never counted.
EdsError EdsGetCameraList(EdsCameraListRef *outCameraListRef)
{
    QZL_SEAM_ENTER("EdsGetCameraList", std::string());
    if (!outCameraListRef)
        return EDS_ERR_INVALID_POINTER;
    auto *list = new CameraList;
    for (const gphoto::CameraEntry &entry : seam::listCameras(gphoto::Protocol::PtpEos)) {
        std::lock_guard lock(gMutex);
        auto it = std::find_if(gCameras.begin(), gCameras.end(), [&](Cam *c) { return c->entry.port == entry.port; });
        Cam *c;
        if (it != gCameras.end()) {
            c = *it;
            if (!c->device)
                c->entry = entry;
        } else {
            c = new Cam;
            c->entry = entry;
            gCameras.push_back(c);
            gObjects.insert(c);
        }
        list->cameras.push_back(c);
    }
    *outCameraListRef = track(list);
    return EDS_ERR_OK;
}

EdsError EdsGetChildCount(EdsBaseRef inRef, uint32_t *outCount)
{
    QZL_SEAM_ENTER("EdsGetChildCount", std::string());
    auto *list = object<CameraList>(inRef, Kind::CameraList);
    if (!list)
        return EDS_ERR_INVALID_HANDLE;
    if (!outCount)
        return EDS_ERR_INVALID_POINTER;
    *outCount = uint32_t(list->cameras.size());
    return EDS_ERR_OK;
}

// Hands out the camera pointer without adding a reference; releasing it is harmless because
// releaseRef never frees cameras.
EdsError EdsGetChildAtIndex(EdsBaseRef inRef, int32_t inIndex, EdsBaseRef *outRef)
{
    QZL_SEAM_ENTER("EdsGetChildAtIndex", std::to_string(inIndex));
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

// Works without a session; the model text is cut to the description field's size by snprintf.
EdsError EdsGetDeviceInfo(EdsCameraRef inCameraRef, EdsDeviceInfo *outDeviceInfo)
{
    QZL_SEAM_ENTER("EdsGetDeviceInfo", std::string());
    Cam *c = object<Cam>(inCameraRef, Kind::Camera);
    if (!c)
        return EDS_ERR_INVALID_HANDLE;
    if (!outDeviceInfo)
        return EDS_ERR_INVALID_POINTER;
    std::memset(outDeviceInfo, 0, sizeof *outDeviceInfo);
    std::lock_guard lock(gMutex);
    // A body whose connection broke answers nothing more.
    if (c->device && c->device->lost())
        return EDS_ERR_COMM_DISCONNECTED;
    std::snprintf(outDeviceInfo->szDeviceDescription, sizeof outDeviceInfo->szDeviceDescription, "%s",
                  c->entry.model.c_str());
    outDeviceInfo->deviceSubType = c->entry.subtype;
    return EDS_ERR_OK;
}

// The device is opened outside the lock, and its event sink is set before it is published in the
// camera so no event is missed. Live-view state starts at 0 for each session, and owed pictures
// are announced only after the device is in place.
EdsError EdsOpenSession(EdsCameraRef inCameraRef)
{
    QZL_SEAM_ENTER("EdsOpenSession", std::string());
    Cam *c = object<Cam>(inCameraRef, Kind::Camera);
    if (!c)
        return EDS_ERR_INVALID_HANDLE;
    gphoto::CameraEntry entry;
    {
        std::lock_guard lock(gMutex);
        if (c->device)
            return EDS_ERR_SESSION_ALREADY_OPEN;
        entry = c->entry;
    }
    std::shared_ptr<gphoto::Camera> device;
    if (const Status s = seam::openCamera(entry, device); !s)
        return code(s);
    device->setEventSink([c](const gphoto::Event &e) { deliver(c, e); });
    {
        std::lock_guard lock(gMutex);
        c->device = device;
        c->evfMode = c->evfOut = 0;
    }
    announceOwed(c, *device);
    return EDS_ERR_OK;
}

// The swap under the lock leaves the camera without a device, so a second close gets
// EDS_ERR_SESSION_NOT_OPEN. The sink is cleared before close so no event reaches deliver after the
// session ends.
EdsError EdsCloseSession(EdsCameraRef inCameraRef)
{
    QZL_SEAM_ENTER("EdsCloseSession", std::string());
    Cam *c = object<Cam>(inCameraRef, Kind::Camera);
    if (!c)
        return EDS_ERR_INVALID_HANDLE;
    std::shared_ptr<gphoto::Camera> device;
    {
        std::lock_guard lock(gMutex);
        device.swap(c->device);
    }
    if (!device)
        return EDS_ERR_SESSION_NOT_OPEN;
    // The handlers belong to the camera reference and outlive the session.
    device->setEventSink(nullptr);
    device->close();
    return EDS_ERR_OK;
}

EdsError EdsGetPropertySize(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t, EdsDataType *outDataType,
                            uint32_t *outSize)
{
    QZL_SEAM_ENTER("EdsGetPropertySize", hex(inPropertyID));
    Cam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const EdsError r = session(inRef, &c, device))
        return r;
    if (!outDataType || !outSize)
        return EDS_ERR_INVALID_POINTER;
    const Property *p = property(inPropertyID, *device);
    if (!p)
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    *outDataType = p->type;
    *outSize = p->size;
    return EDS_ERR_OK;
}

// String properties may be read into a smaller buffer, cut and zero-terminated: an owner name read
// into 16 bytes gives 15 characters and a zero. Other types need the full size.
EdsError EdsGetPropertyData(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t, uint32_t inPropertySize,
                            void *outPropertyData)
{
    QZL_SEAM_ENTER("EdsGetPropertyData", hex(inPropertyID));
    Cam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const EdsError r = session(inRef, &c, device))
        return r;
    if (!outPropertyData)
        return EDS_ERR_INVALID_POINTER;
    const Property *p = property(inPropertyID, *device);
    if (!p)
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    if (inPropertySize < p->size && p->type != kEdsDataType_String)
        return EDS_ERR_INVALID_PARAMETER;
    std::vector<uint8_t> bytes;
    if (const EdsError r = readProperty(c, *device, *p, bytes))
        return r;
    std::memset(outPropertyData, 0, inPropertySize);
    std::memcpy(outPropertyData, bytes.data(), std::min<std::size_t>(bytes.size(), inPropertySize));
    if (p->type == kEdsDataType_String && inPropertySize > 0)
        static_cast<char *>(outPropertyData)[inPropertySize - 1] = 0;
    return EDS_ERR_OK;
}

EdsError EdsSetPropertyData(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t, uint32_t inPropertySize,
                            const void *inPropertyData)
{
    // The trace shows the property, the size and up to the first four bytes of the value as a
    // number.
    QZL_SEAM_ENTER("EdsSetPropertyData", [&] {
        uint32_t shown = 0;
        if (inPropertyData)
            std::memcpy(&shown, inPropertyData, std::min<uint32_t>(inPropertySize, 4));
        return hex(inPropertyID) + " " + std::to_string(inPropertySize) + " " + hex(shown);
    }());
    Cam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const EdsError r = session(inRef, &c, device))
        return r;
    if (!inPropertyData)
        return EDS_ERR_INVALID_POINTER;
    const Property *p = property(inPropertyID, *device);
    if (!p)
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    return writeProperty(c, *device, *p, static_cast<const uint8_t *>(inPropertyData), inPropertySize);
}

// A property without a label table succeeds with zero elements; a list longer than 128 codes is
// cut to its first 128.
EdsError EdsGetPropertyDesc(EdsBaseRef inRef, EdsPropertyID inPropertyID, EdsPropertyDesc *outPropertyDesc)
{
    QZL_SEAM_ENTER("EdsGetPropertyDesc", hex(inPropertyID));
    Cam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const EdsError r = session(inRef, &c, device))
        return r;
    if (!outPropertyDesc)
        return EDS_ERR_INVALID_POINTER;
    std::memset(outPropertyDesc, 0, sizeof *outPropertyDesc);
    const Property *p = property(inPropertyID, *device);
    if (!p)
        return EDS_ERR_PROPERTIES_UNAVAILABLE;
    if (!p->table)
        return EDS_ERR_OK;
    const std::vector<int32_t> values = describe(*device, *p);
    const std::size_t n = std::min<std::size_t>(values.size(), 128);
    outPropertyDesc->numElements = int32_t(n);
    for (std::size_t i = 0; i < n; ++i)
        outPropertyDesc->propDesc[i] = values[i];
    return EDS_ERR_OK;
}

// Taking a picture goes to the device's trigger; its result arrives later as an added-file event
// through deliver.
EdsError EdsSendCommand(EdsCameraRef inCameraRef, uint32_t inCommand, int32_t inParam)
{
    QZL_SEAM_ENTER("EdsSendCommand", std::to_string(inCommand) + " " + std::to_string(inParam));
    Cam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const EdsError r = session(inCameraRef, &c, device))
        return r;
    if (inCommand == kEdsCameraCommand_TakePicture)
        return code(device->trigger());
    // libgphoto2 keeps an EOS session awake by itself.
    return inCommand == kEdsCameraCommand_ExtendShutDownTimer ? EDS_ERR_OK : EDS_ERR_INVALID_PARAMETER;
}

// Only checks that a session is open; the capacity itself is not passed on.
EdsError EdsSetCapacity(EdsCameraRef inCameraRef, EdsCapacity inCapacity)
{
    QZL_SEAM_ENTER("EdsSetCapacity", std::to_string(inCapacity.numberOfFreeClusters) + " " +
                                         std::to_string(inCapacity.bytesPerSector) + " " +
                                         std::to_string(inCapacity.reset));
    Cam *c;
    std::shared_ptr<gphoto::Camera> device;
    return session(inCameraRef, &c, device);
}

// The size is asked of the camera on each call through the session that announced the item.
EdsError EdsGetDirectoryItemInfo(EdsDirectoryItemRef inDirItemRef, EdsDirectoryItemInfo *outDirItemInfo)
{
    QZL_SEAM_ENTER("EdsGetDirectoryItemInfo", std::string());
    Item *i = item(inDirItemRef);
    if (!i)
        return EDS_ERR_INVALID_HANDLE;
    if (!outDirItemInfo)
        return EDS_ERR_INVALID_POINTER;
    std::memset(outDirItemInfo, 0, sizeof *outDirItemInfo);
    uint64_t size = 0;
    if (const Status s = i->device->fileSize(i->folder, i->name, size); !s)
        return code(s);
    outDirItemInfo->size = size;
    outDirItemInfo->format = 0x3801;
    std::snprintf(outDirItemInfo->szFileName, sizeof outDirItemInfo->szFileName, "%s", i->name.c_str());
    return EDS_ERR_OK;
}

EdsError EdsDownload(EdsDirectoryItemRef inDirItemRef, uint64_t, EdsStreamRef outStream)
{
    QZL_SEAM_ENTER("EdsDownload", std::string());
    return downloadItem(inDirItemRef, outStream, false);
}

// Marks the item done and drops it from owed under the lock. The picture is deleted from the
// camera when the destination is 2 or it sits in the root folder, and the result of that delete is
// not checked. The item still needs EdsRelease.
EdsError EdsDownloadComplete(EdsDirectoryItemRef inDirItemRef)
{
    QZL_SEAM_ENTER("EdsDownloadComplete", std::string());
    Item *i = item(inDirItemRef);
    if (!i)
        return EDS_ERR_INVALID_HANDLE;
    uint32_t saveTo;
    {
        std::lock_guard lock(gMutex);
        i->completed = true;
        saveTo = i->cam->saveTo;
        auto &owed = i->cam->owed;
        owed.erase(std::remove(owed.begin(), owed.end(), std::make_pair(i->folder, i->name)), owed.end());
    }
    // A picture meant for the computer only leaves the camera once it is here; libgphoto2 also lets go
    // of its copy of a picture it fetched from the camera's memory.
    if (saveTo == 2 || i->folder == "/")
        i->device->remove(i->folder, i->name);
    return EDS_ERR_OK;
}

EdsError EdsDownloadThumbnail(EdsDirectoryItemRef inDirItemRef, EdsStreamRef outStream)
{
    QZL_SEAM_ENTER("EdsDownloadThumbnail", std::string());
    return downloadItem(inDirItemRef, outStream, true);
}

// Only the create-always, write-only form is accepted. The file is created or emptied at once and
// closed, and the picture is written later by toStream.
EdsError EdsCreateFileStream(const char *inFileName, uint32_t inCreateDisposition, uint32_t inDesiredAccess,
                             EdsStreamRef *outStream)
{
    QZL_SEAM_ENTER("EdsCreateFileStream", std::to_string(inCreateDisposition) + " " + std::to_string(inDesiredAccess));
    if (!inFileName || !outStream)
        return EDS_ERR_INVALID_POINTER;
    if (inCreateDisposition != kEdsFileCreateDisposition_CreateAlways || inDesiredAccess != kEdsAccess_Write)
        return EDS_ERR_INVALID_PARAMETER;
    FILE *f = std::fopen(inFileName, "wb");
    if (!f)
        return EDS_ERR_FILE_OPEN_ERROR;
    std::fclose(f);
    auto *s = new Stream;
    s->isFile = true;
    s->path = inFileName;
    *outStream = track(s);
    return EDS_ERR_OK;
}

// The buffer starts at the given size, but each download into the stream replaces it with the data
// received.
EdsError EdsCreateMemoryStream(uint64_t inBufferSize, EdsStreamRef *outStream)
{
    QZL_SEAM_ENTER("EdsCreateMemoryStream", std::to_string(inBufferSize));
    if (!outStream)
        return EDS_ERR_INVALID_POINTER;
    auto *s = new Stream;
    s->data.resize(std::size_t(inBufferSize));
    *outStream = track(s);
    return EDS_ERR_OK;
}

// File streams have no buffer and are refused. The pointer stays valid until a download or
// live-view frame replaces the data.
EdsError EdsGetPointer(EdsStreamRef inStream, void **outPointer)
{
    QZL_SEAM_ENTER("EdsGetPointer", std::string());
    Stream *s = object<Stream>(inStream, Kind::Stream);
    if (!s || s->isFile)
        return EDS_ERR_INVALID_HANDLE;
    if (!outPointer)
        return EDS_ERR_INVALID_POINTER;
    *outPointer = s->data.data();
    return EDS_ERR_OK;
}

EdsError EdsGetLength(EdsStreamRef inStream, uint64_t *outLength)
{
    QZL_SEAM_ENTER("EdsGetLength", std::string());
    Stream *s = object<Stream>(inStream, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    if (!outLength)
        return EDS_ERR_INVALID_POINTER;
    *outLength = s->data.size();
    return EDS_ERR_OK;
}

// Only streams take a progress callback, and downloadItem calls it only for full pictures.
EdsError EdsSetProgressCallback(EdsBaseRef inRef, EdsProgressCallback inProgressCallback, uint32_t inProgressOption,
                                EdsContext inContext)
{
    QZL_SEAM_ENTER("EdsSetProgressCallback", std::to_string(inProgressOption) + " " + std::to_string(inContext));
    Stream *s = object<Stream>(inRef, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    s->progress = inProgressCallback;
    s->progressContext = inContext;
    return EDS_ERR_OK;
}

// The image takes no reference on the stream; it only records which stream frames go into.
EdsError EdsCreateEvfImageRef(EdsStreamRef inStreamRef, EdsEvfImageRef *outEvfImageRef)
{
    QZL_SEAM_ENTER("EdsCreateEvfImageRef", std::string());
    Stream *s = object<Stream>(inStreamRef, Kind::Stream);
    if (!s)
        return EDS_ERR_INVALID_HANDLE;
    if (!outEvfImageRef)
        return EDS_ERR_INVALID_POINTER;
    auto *evf = new EvfImage;
    evf->stream = s;
    *outEvfImageRef = track(evf);
    return EDS_ERR_OK;
}

// Frames come only while the mode is 1 and bit value 2 of the output is set; a busy answer or an
// empty frame gives EDS_ERR_OBJECT_NOTREADY rather than a failure, so the program can try again
// next tick.
EdsError EdsDownloadEvfImage(EdsCameraRef inCameraRef, EdsEvfImageRef inEvfImageRef)
{
    QZL_SEAM_ENTER("EdsDownloadEvfImage", std::string());
    Cam *c;
    std::shared_ptr<gphoto::Camera> device;
    if (const EdsError r = session(inCameraRef, &c, device))
        return r;
    EvfImage *evf = object<EvfImage>(inEvfImageRef, Kind::EvfImage);
    if (!evf || !object<Stream>(evf->stream, Kind::Stream))
        return EDS_ERR_INVALID_HANDLE;
    {
        std::lock_guard lock(gMutex);
        if (c->evfMode != 1 || !(c->evfOut & 2))
            return EDS_ERR_OBJECT_NOTREADY;
    }
    std::vector<uint8_t> frame;
    const Status s = device->preview(frame);
    // A body that has no frame yet answers "busy": the tick ends quietly.
    if (s.failure == Failure::Busy || (s && frame.empty()))
        return EDS_ERR_OBJECT_NOTREADY;
    if (!s)
        return code(s);
    evf->stream->data = std::move(frame);
    return EDS_ERR_OK;
}

// Each of the three setters passes its own member slot to setHandler with the "all" event it
// requires.
EdsError EdsSetPropertyEventHandler(EdsCameraRef inCameraRef, EdsPropertyEvent inEvent,
                                    EdsPropertyEventHandler inPropertyEventHandler, EdsContext inContext)
{
    QZL_SEAM_ENTER("EdsSetPropertyEventHandler", hex(inEvent) + (inPropertyEventHandler ? " set " : " null ") + std::to_string(inContext));
    return setHandler(inCameraRef, inEvent, kEdsPropertyEvent_All, reinterpret_cast<void *>(inPropertyEventHandler),
                      inContext, &Cam::propertyHandler);
}

EdsError EdsSetObjectEventHandler(EdsCameraRef inCameraRef, EdsObjectEvent inEvent,
                                  EdsObjectEventHandler inObjectEventHandler, EdsContext inContext)
{
    QZL_SEAM_ENTER("EdsSetObjectEventHandler", hex(inEvent) + (inObjectEventHandler ? " set " : " null ") + std::to_string(inContext));
    return setHandler(inCameraRef, inEvent, kEdsObjectEvent_All, reinterpret_cast<void *>(inObjectEventHandler),
                      inContext, &Cam::objectHandler);
}

EdsError EdsSetCameraStateEventHandler(EdsCameraRef inCameraRef, EdsStateEvent inEvent,
                                       EdsStateEventHandler inStateEventHandler, EdsContext inContext)
{
    QZL_SEAM_ENTER("EdsSetCameraStateEventHandler", hex(inEvent) + (inStateEventHandler ? " set " : " null ") + std::to_string(inContext));
    return setHandler(inCameraRef, inEvent, kEdsStateEvent_All, reinterpret_cast<void *>(inStateEventHandler),
                      inContext, &Cam::stateHandler);
}

// Entry points the kit binds but never calls.
#define N(name)                                                                                              \
    EdsError name(void)                                                                                      \
    {                                                                                                        \
        return EDS_ERR_NOT_SUPPORTED;                                                                        \
    }
// With N defining each listed entry point as a function that returns EDS_ERR_NOT_SUPPORTED,
// entries given through X expand to nothing here.
#define X(name)
#include "platform/sdk/EdSdkExports.inc"
#undef N
#undef X

} // extern "C"
