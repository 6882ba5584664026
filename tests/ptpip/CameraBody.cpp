/*
 * Implements the behaviour shared by the emulated bodies. Each request is first checked against
 * the session and the busy fault. The vendor subclass then gets the first chance to answer, and
 * anything it declines is served as a standard PTP operation over an in-memory object map and
 * property map. Objects sit either on the single card storage, under a DCIM folder and one picture
 * folder made at construction, or in memory with storage 0. Properties enter through addProp,
 * which fixes their listing order and factory value. takePicture turns exposure codes into nominal
 * EXIF values through the lookup tables and stores the drawn picture.
 */
#include "tests/ptpip/CameraBody.h"

#include "tests/ptpip/Pictures.h"

#include <algorithm>
#include <cstdio>

namespace qzl::ptpcam {
namespace {

// Pairs an exposure code with its nominal value; isoFromCode and fNumberTenthsFromCode scan these
// tables linearly and return the first entry whose code matches.
struct CodeValue
{
    unsigned code, value;
};

// Nominal values of the exposure codes the bodies offer (one step of 8 is one stop).
constexpr CodeValue kIso[] = {
    {0x48, 100},  {0x4b, 125},  {0x4d, 160},  {0x50, 200},  {0x53, 250},  {0x55, 320},   {0x58, 400},
    {0x5b, 500},  {0x5d, 640},  {0x60, 800},  {0x63, 1000}, {0x65, 1250}, {0x68, 1600},  {0x6b, 2000},
    {0x6d, 2500}, {0x70, 3200}, {0x73, 4000}, {0x75, 5000}, {0x78, 6400}, {0x80, 12800}, {0x88, 25600}};
// Aperture codes with the value fNumberTenthsFromCode returns for them; a code missing here gives
// 0.
constexpr CodeValue kAperture[] = {{0x20, 28},  {0x23, 32},  {0x25, 35},  {0x28, 40},  {0x2b, 45},
                                   {0x2d, 50},  {0x30, 56},  {0x33, 63},  {0x35, 71},  {0x38, 80},
                                   {0x3b, 90},  {0x3d, 100}, {0x40, 110}, {0x43, 130}, {0x45, 140},
                                   {0x48, 160}, {0x4b, 180}, {0x4d, 200}, {0x50, 220}};
// A shutter time kept as the fraction num/den, the way EXIF stores exposure time, so {0x2b, 16, 5}
// is 3.2 and {0x70, 1, 125} is 1/125.
struct Exposure
{
    unsigned code, num, den;
};
constexpr Exposure kShutter[] = {
    {0x20, 8, 1},    {0x25, 5, 1},    {0x28, 4, 1},    {0x2b, 16, 5},   {0x2d, 5, 2},    {0x30, 2, 1},
    {0x33, 8, 5},    {0x35, 13, 10},  {0x38, 1, 1},    {0x3b, 4, 5},    {0x3d, 3, 5},    {0x40, 1, 2},
    {0x43, 2, 5},    {0x45, 3, 10},   {0x48, 1, 4},    {0x4b, 1, 5},    {0x4d, 1, 6},    {0x50, 1, 8},
    {0x53, 1, 10},   {0x55, 1, 13},   {0x58, 1, 15},   {0x5b, 1, 20},   {0x5d, 1, 25},   {0x60, 1, 30},
    {0x63, 1, 40},   {0x65, 1, 50},   {0x68, 1, 60},   {0x6b, 1, 80},   {0x6d, 1, 100},  {0x70, 1, 125},
    {0x73, 1, 160},  {0x75, 1, 200},  {0x78, 1, 250},  {0x7b, 1, 320},  {0x7d, 1, 400},  {0x80, 1, 500},
    {0x83, 1, 640},  {0x85, 1, 800},  {0x88, 1, 1000}, {0x8b, 1, 1250}, {0x8d, 1, 1600}, {0x90, 1, 2000},
    {0x93, 1, 2500}, {0x95, 1, 3200}, {0x98, 1, 4000}};

// Formats a time in local time as four-digit year, month, day, a literal T, then hour, minute and
// second; that is 15 characters plus the terminator, well inside the 32-byte buffer.
std::string ptpDate(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
    return buf;
}

// Byte width of a numeric PTP data type: 1 for the 8-bit types, 2 for the 16-bit ones, and 4 for
// every other type; packValue and unpackValue handle the string and array types before they ask.
unsigned typeSize(uint16_t type)
{
    switch (type) {
    case dt::Int8:
    case dt::UInt8:
        return 1;
    case dt::Int16:
    case dt::UInt16:
        return 2;
    default:
        return 4;
    }
}

} // namespace

// Linear scan of kIso: code 0x58 gives 400, and any code not in the table falls through to 100,
// including the 0x00 that the EOS ISO list offers.
unsigned isoFromCode(unsigned code)
{
    for (const CodeValue &c : kIso)
        if (c.code == code)
            return c.value;
    return 100; // auto: what the scene's light gives
}

// Same scan over kAperture, for example 0x30 gives 56; an unlisted code gives 0.
unsigned fNumberTenthsFromCode(unsigned code)
{
    for (const CodeValue &c : kAperture)
        if (c.code == code)
            return c.value;
    return 0;
}

void exposureFromCode(unsigned code, unsigned &num, unsigned &den)
{
    // The defaults mean an unknown code yields a zero exposure with a nonzero denominator instead
    // of leaving the outputs unset.
    num = 0, den = 1;
    for (const Exposure &e : kShutter)
        if (e.code == code)
            num = e.num, den = e.den;
}

// Enum needs v to be one of the listed values. Range needs min <= v <= max and, unless step is 0,
// v on the grid that starts at min: with 0..1000 step 1, 537 passes and 1001 fails. None accepts
// anything.
bool Prop::accepts(uint32_t v) const
{
    switch (form) {
    case Enum:
        return std::find(values.begin(), values.end(), v) != values.end();
    case Range:
        // v - min is evaluated only after v >= min has held, so the unsigned subtraction never
        // wraps.
        return v >= min && v <= max && (step == 0 || (v - min) % step == 0);
    default:
        return true;
    }
}

// The DCIM folder sits in the card's root (parent 0) and 100CANON sits inside it. Card pictures go
// into 100CANON and get handles from nextHandle (0x10) upward, so they never collide with these
// two.
Body::Body(const CameraOptions &o) : options(o)
{
    const std::time_t now = std::time(nullptr);
    objects[kDcim] = Object{kDcim, kCard, 0, ofc::Association, "DCIM", {}, 0, 0, now};
    objects[kFolder] = Object{kFolder, kCard, kDcim, ofc::Association, "100CANON", {}, 0, 0, now};
}

Body::~Body() = default;

// The base part only marks the session closed; overrides call it first and then reset their own
// state.
void Body::sessionEnded()
{
    sessionOpen = false;
}

// Folders are skipped. Every other object counts as card when its storage is kCard and as memory
// otherwise, which covers the pictures kept with storage 0.
std::string Body::status() const
{
    int onCard = 0, inMemory = 0;
    for (const auto &[h, o] : objects) {
        if (o.format == ofc::Association)
            continue;
        (o.storage == kCard ? onCard : inMemory)++;
    }
    // snprintf cuts the line short rather than overflowing if it ever outgrows 200 bytes.
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "session=%s pictures=%d card=%d memory=%d frames=%u busy=%d failtransfer=%d cardfull=%s",
                  sessionOpen ? "open" : "closed", picturesTaken, onCard, inMemory, frames,
                  faults.busyOperations, faults.failedTransfers, faults.cardFull ? "on" : "off");
    return buf;
}

// The base set covers setting a property, both transfers and deletion; a subclass adds its own
// acting operations and falls back to this set for the rest.
bool Body::refusedWhenBusy(uint16_t code) const
{
    return code == op::SetDevicePropValue || code == op::GetObject || code == op::GetPartialObject ||
           code == op::DeleteObject;
}

// The codes that the standard GetDevicePropDesc, GetDevicePropValue and SetDevicePropValue serve;
// by default these are all registered properties in registration order.
std::vector<uint16_t> Body::listedProperties() const
{
    return propOrder;
}

// Registering a code again replaces the property but keeps its first place in propOrder. The value
// passed in becomes the factory value that propDesc reports.
void Body::addProp(Prop p)
{
    if (!props.count(p.code))
        propOrder.push_back(p.code);
    p.factory = p.value;
    props[p.code] = std::move(p);
}

// map::at throws std::out_of_range for an unregistered code, so use this only for codes the body
// registered; findProp returns null instead.
Prop &Body::prop(uint16_t code)
{
    return props.at(code);
}

const Prop *Body::findProp(uint16_t code) const
{
    auto it = props.find(code);
    return it == props.end() ? nullptr : &it->second;
}

// The checks run in a fixed order. Without an open session, only GetDeviceInfo and OpenSession
// pass. Then a pending busy count refuses one acting operation and uses up one count, while
// questions pass without using any. Only after that does the vendor override see the request, so
// both checks cover vendor operations too.
Response Body::handle(const Request &r)
{
    if (r.code != op::GetDeviceInfo && r.code != op::OpenSession && !sessionOpen)
        return Response::error(rc::SessionNotOpen);
    if (faults.busyOperations > 0 && refusedWhenBusy(r.code)) {
        --faults.busyOperations;
        return Response::error(rc::DeviceBusy);
    }
    Response response;
    // A vendor case that returns true without touching response answers a plain OK with no data
    // phase.
    if (vendorOperation(r, response))
        return response;
    return standardOperation(r);
}

Response Body::standardOperation(const Request &r)
{
    switch (r.code) {
    case op::GetDeviceInfo:
        return Response::withData(deviceInfo());
    case op::OpenSession:
        if (sessionOpen)
            return Response::error(rc::SessionAlreadyOpened);
        // Session id 0 is rejected, and the session stays closed.
        if (r.param(0) == 0)
            return Response::error(rc::InvalidParameter);
        sessionOpen = true;
        return {};
    // Goes through the virtual sessionEnded, so a body's reset runs here just as it does when the
    // client goes away.
    case op::CloseSession:
        sessionEnded();
        return {};
    case op::GetStorageIDs:
        // Exactly one storage exists, the card.
        return Response::withData(Writer().array32({kCard}).b);
    case op::GetStorageInfo:
        if (r.param(0) != kCard)
            return Response::error(rc::InvalidStorageId);
        return Response::withData(storageInfo());
    case op::GetNumObjects:
    case op::GetObjectHandles: {
        // The storage is the first parameter and the parent the third; the format filter in the
        // second is not read, so objects of every format are listed.
        const uint32_t storage = r.param(0), parent = r.param(2);
        if (storage != 0xFFFFFFFF && storage != kCard)
            return Response::error(rc::InvalidStorageId);
        // Apart from the two wildcard values, the parent must be an existing folder; a picture
        // handle is refused as a parent.
        if (parent != 0 && parent != 0xFFFFFFFF &&
            (!objects.count(parent) || objects.at(parent).format != ofc::Association))
            return Response::error(rc::InvalidParentObject);
        std::vector<uint32_t> handles;
        // Only card objects are listed, so pictures kept in memory are reachable only by their
        // handle. After construction, parent 0xFFFFFFFF gives [kDcim], parent kDcim gives
        // [kFolder], and parent 0 gives both.
        for (const auto &[h, o] : objects) {
            if (o.storage != kCard)
                continue;
            // 0 lists the whole storage, 0xFFFFFFFF its root, anything else one folder.
            if (parent == 0 || o.parent == (parent == 0xFFFFFFFF ? 0 : parent))
                handles.push_back(h);
        }
        // GetNumObjects reports the count as a response parameter and has no data phase.
        if (r.code == op::GetNumObjects) {
            Response res;
            res.params = {uint32_t(handles.size())};
            return res;
        }
        return Response::withData(Writer().array32(handles).b);
    }
    // Looks up any object, including folders and pictures held in memory.
    case op::GetObjectInfo: {
        auto it = objects.find(r.param(0));
        if (it == objects.end())
            return Response::error(rc::InvalidObjectHandle);
        return Response::withData(objectInfo(it->second));
    }
    case op::GetObject:
        // A length of 0xFFFFFFFF is clamped to the object's size inside transfer, so the whole
        // picture is sent.
        return transfer(r.param(0), 0, 0xFFFFFFFF, false);
    case op::GetPartialObject:
        return transfer(r.param(0), r.param(1), r.param(2), true);
    // Folders refuse deletion with AccessDenied; pictures on the card and in memory alike can be
    // deleted.
    case op::DeleteObject: {
        auto it = objects.find(r.param(0));
        if (it == objects.end())
            return Response::error(rc::InvalidObjectHandle);
        if (it->second.format == ofc::Association)
            return Response::error(rc::AccessDenied);
        objects.erase(it);
        return {};
    }
    case op::GetDevicePropDesc:
    case op::GetDevicePropValue: {
        // The property must be both registered and listed. A registered property that is not
        // listed, such as any EOS vendor property, answers not supported here.
        const auto listed = listedProperties();
        const uint16_t code = uint16_t(r.param(0));
        const Prop *p = findProp(code);
        if (!p || std::find(listed.begin(), listed.end(), code) == listed.end())
            return Response::error(rc::DevicePropNotSupported);
        if (r.code == op::GetDevicePropDesc)
            return Response::withData(propDesc(*p));
        Writer w;
        packValue(w, *p, false);
        return Response::withData(w.b);
    }
    case op::SetDevicePropValue: {
        const auto listed = listedProperties();
        const uint16_t code = uint16_t(r.param(0));
        auto it = props.find(code);
        if (it == props.end() || std::find(listed.begin(), listed.end(), code) == listed.end())
            return Response::error(rc::DevicePropNotSupported);
        Prop &p = it->second;
        if (!p.writable)
            return Response::error(rc::AccessDenied);
        uint32_t value = 0;
        std::string text;
        // A missing data phase, or data too short for the property's type, is a format error and
        // changes nothing.
        if (!r.hasData || !unpackValue(p, r.data, value, text))
            return Response::error(rc::InvalidDevicePropFormat);
        // Text properties are stored without consulting accepts, so their form is never checked.
        if (p.type == dt::Str || p.type == dt::AUInt8) {
            p.text = text;
        } else {
            if (!p.accepts(value))
                return Response::error(rc::InvalidDevicePropValue);
            p.value = value;
        }
        // The hook runs only after the new value is stored; a refused value leaves the property as
        // it was and skips the hook.
        propertyChanged(p);
        return {};
    }
    default:
        return Response::error(rc::OperationNotSupported);
    }
}

// Serves both GetObject and GetPartialObject; a folder counts as an invalid handle. A bad handle
// is answered before the failedTransfers count is touched, so it uses up no count. Each failed
// transfer uses one count and leaves the picture where it is.
Response Body::transfer(uint32_t handle, uint32_t offset, uint32_t length, bool partial)
{
    auto it = objects.find(handle);
    if (it == objects.end() || it->second.format == ofc::Association)
        return Response::error(rc::InvalidObjectHandle);
    if (faults.failedTransfers > 0) {
        --faults.failedTransfers;
        return Response::error(rc::IncompleteTransfer);
    }
    const Bytes &all = it->second.data;
    // An offset equal to the size is allowed and sends empty data.
    if (offset > all.size())
        return Response::error(rc::InvalidParameter);
    // With a 1000-byte picture, offset 900 and length 500, n = min(500, 100) = 100.
    const size_t n = std::min<size_t>(length, all.size() - offset);
    Response res = Response::withData(Bytes(all.begin() + offset, all.begin() + offset + n));
    if (partial)
        res.params = {uint32_t(n)};
    // The cut is applied once, to the next transfer of at least 2 bytes, halfway through: n = 100
    // cuts at 50. It is then disarmed. Transfers of 0 or 1 byte leave it armed.
    if (faults.cutTransfer != Response::NoCut && n > 1) {
        res.cut = faults.cutTransfer;
        res.cutAt = n / 2;
        faults.cutTransfer = Response::NoCut;
    }
    return res;
}

Bytes Body::storageInfo() const
{
    const uint64_t used = usedBytes();
    // Used bytes are clamped to the card size so the unsigned subtraction cannot go below 0, and
    // cardFull forces both free bytes and free shots to 0. The shot estimate assumes 300000 bytes
    // per picture, so a nearly empty 8 GiB card reports the 9999 cap.
    const uint64_t free = faults.cardFull ? 0 : kCardBytes - std::min(used, kCardBytes);
    return Writer()
        .u16(0x0004) // removable RAM
        .u16(0x0002) // generic hierarchical
        .u16(0x0000) // read-write
        .u64(kCardBytes)
        .u64(free)
        .u32(faults.cardFull ? 0 : shotsLeft(300000))
        .str("SD")
        .str("EOS_DIGITAL")
        .b;
}

// Writes the fields in PTP ObjectInfo order. Folders report bit depth 0 and pictures 24. The
// object's single time serves as both capture and modification date, and the size is truncated to
// 32 bits.
Bytes Body::objectInfo(const Object &o) const
{
    const bool folder = o.format == ofc::Association;
    return Writer()
        .u32(o.storage)
        .u16(o.format)
        .u16(0) // no protection
        .u32(uint32_t(o.data.size()))
        .u16(0) // no thumbnail
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(uint32_t(o.width))
        .u32(uint32_t(o.height))
        .u32(folder ? 0 : 24)
        .u32(o.parent)
        .u16(folder ? 1 : 0) // a generic folder
        .u32(0)
        .u32(0)
        .str(o.name)
        .str(ptpDate(o.when))
        .str(ptpDate(o.when))
        .str("")
        .b;
}

// Str goes through Writer::str. AUInt8 writes a count that includes a trailing zero, then the
// bytes: "ab" becomes 3, 'a', 'b', 0. Numbers are written at typeSize width. Text properties have
// no separate factory text, so factory and current both write the current text.
void Body::packValue(Writer &w, const Prop &p, bool factory) const
{
    const uint32_t v = factory ? p.factory : p.value;
    switch (p.type) {
    case dt::Str:
        w.str(p.text);
        break;
    case dt::AUInt8: {
        w.u32(uint32_t(p.text.size() + 1));
        for (char c : p.text)
            w.u8(uint8_t(c));
        w.u8(0);
        break;
    }
    default:
        if (typeSize(p.type) == 1)
            w.u8(v);
        else if (typeSize(p.type) == 2)
            w.u16(v);
        else
            w.u32(v);
    }
}

// For AUInt8 the declared count must fit in the data, and copying stops at the first zero byte.
// For numbers, at least typeSize bytes must be present and any trailing bytes are ignored. Text
// parsing leaves value untouched, and numeric parsing leaves text untouched.
bool Body::unpackValue(const Prop &p, const Bytes &data, uint32_t &value, std::string &text) const
{
    Reader in(data);
    switch (p.type) {
    case dt::Str:
        text = in.str();
        return true;
    case dt::AUInt8: {
        const uint32_t n = in.u32();
        if (!in.has(n))
            return false;
        text.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const char c = char(in.u8());
            if (c == 0)
                break;
            text.push_back(c);
        }
        return true;
    }
    default: {
        const unsigned size = typeSize(p.type);
        if (!in.has(size))
            return false;
        value = size == 1 ? in.u8() : size == 2 ? in.u16() : in.u32();
        return true;
    }
    }
}

// Writes a PTP DevicePropDesc: code, type, a get/set flag, the factory value, the current value,
// then a form flag. The flag is 0 for none, 1 for a range (min, max, step) or 2 for an enum
// (count, values). Text types always get form 0, whatever their form field says.
Bytes Body::propDesc(const Prop &p) const
{
    Writer w;
    w.u16(p.code).u16(p.type).u8(p.writable ? 1 : 0);
    packValue(w, p, true);
    packValue(w, p, false);
    // Packs each form value through a copy of the property, so the value takes the property's own
    // width.
    auto put = [&](uint32_t v) {
        Prop x = p;
        x.value = v;
        packValue(w, x, false);
    };
    if (p.form == Prop::Enum && p.type != dt::Str && p.type != dt::AUInt8) {
        // The enum count is written as 16 bits.
        w.u8(2).u16(uint32_t(p.values.size()));
        for (uint32_t v : p.values)
            put(v);
    } else if (p.form == Prop::Range && p.type != dt::Str && p.type != dt::AUInt8) {
        w.u8(1);
        put(p.min);
        put(p.max);
        put(p.step);
    } else {
        w.u8(0);
    }
    return w.b;
}

// Only card objects count, since pictures held in memory take no room on the card.
uint64_t Body::usedBytes() const
{
    uint64_t n = 0;
    for (const auto &[h, o] : objects)
        if (o.storage == kCard)
            n += o.data.size();
    return n;
}

// The max guards against division by zero when the average size is 0, and the result is capped at
// 9999. With 900000 bytes free and an average of 300000, it gives 3.
uint32_t Body::shotsLeft(uint64_t averageSize) const
{
    const uint64_t used = usedBytes();
    const uint64_t free = kCardBytes - std::min(used, kCardBytes);
    return uint32_t(std::min<uint64_t>(9999, free / std::max<uint64_t>(averageSize, 1)));
}

// Small pictures skip the work entirely. The drawn bytes are thrown away. Only white balance and
// exposure bias come from the shot; every other ShotInfo field keeps its default.
void Body::warmUp()
{
    if (!options.realSizePictures)
        return;
    const Shot s = shot();
    ShotInfo info;
    info.grain = true;
    info.whiteBalance = s.whiteBalance;
    info.biasThirds = s.biasThirds;
    makePicture(s.width, s.height, s.quality, info);
}

// pictureNumber is incremented before use, so the first picture is number 1 and is named
// IMG_0001.JPG. The name wraps every 10000 pictures, so number 10000 becomes IMG_0000.JPG. Card
// pictures take handles from 0x10 upward inside 100CANON. Memory pictures take them from
// 0x80000001 upward, with storage and parent 0.
uint32_t Body::takePicture(bool onCard, int width, int height, int quality, int whiteBalance,
                           unsigned isoCode, unsigned apertureCode, unsigned shutterCode, int biasThirds)
{
    ShotInfo info;
    info.make = "Canon";
    info.model = model();
    info.number = ++pictureNumber;
    info.when = std::time(nullptr);
    info.isoSpeed = isoFromCode(isoCode);
    info.fNumberTenths = fNumberTenthsFromCode(apertureCode);
    exposureFromCode(shutterCode, info.exposureNum, info.exposureDen);
    info.biasThirds = biasThirds;
    info.whiteBalance = whiteBalance;
    info.artist = owner();
    // Grain is drawn only into real-size pictures.
    info.grain = options.realSizePictures;

    Object o;
    o.handle = onCard ? nextHandle++ : nextMemoryHandle++;
    o.storage = onCard ? kCard : 0;
    o.parent = onCard ? kFolder : 0;
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", pictureNumber % 10000);
    o.name = name;
    o.when = info.when;
    o.width = width;
    o.height = height;
    o.data = makePicture(width, height, quality, info);
    const uint32_t handle = o.handle;
    objects[handle] = std::move(o);
    ++picturesTaken;
    return handle;
}

} // namespace qzl::ptpcam

namespace qzl::ptpcam {

std::unique_ptr<Body> makeEosBody(const CameraOptions &options);
std::unique_ptr<Body> makePowerShotBody(const CameraOptions &options);

// Any kind other than Eos builds a PowerShot body.
std::unique_ptr<Body> makeBody(const CameraOptions &options)
{
    return options.body == BodyKind::Eos ? makeEosBody(options) : makePowerShotBody(options);
}

} // namespace qzl::ptpcam
