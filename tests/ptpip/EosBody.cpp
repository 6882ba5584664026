// The EOS body: its properties travel as records of the GetEvent data (value changes and lists of
// allowed values), it releases by RemoteReleaseOn/Off (or the older RemoteRelease), and it hands
// pictures taken to the computer's "hard disk" over as RequestObjectTransfer records, those taken to
// the card as ObjectAddedEx records.
#include "tests/ptpip/CameraBody.h"

#include "tests/ptpip/Pictures.h"

#include <cstdio>

namespace qzl::ptpcam {
namespace {

namespace dpc {
// Property codes of the EOS body; they key both the props map and the GetEvent records that report
// them.
constexpr uint16_t PowerZoomPosition = 0xD055, Aperture = 0xD101, ShutterSpeed = 0xD102, ISOSpeed = 0xD103,
                   ExpCompensation = 0xD104, AutoExposureMode = 0xD105, DriveMode = 0xD106,
                   MeteringMode = 0xD107, FocusMode = 0xD108, WhiteBalance = 0xD109, BatteryPower = 0xD111,
                   Owner = 0xD115, ModelID = 0xD116, AvailableShots = 0xD11B, CaptureDestination = 0xD11C,
                   ImageFormat = 0xD120, SerialNumber = 0xD1AF, EVFOutputDevice = 0xD1B0, EVFMode = 0xD1B1,
                   Artist = 0xD1D0, Copyright = 0xD1D1, FocusInfoEx = 0xD1D3, LensName = 0xD1D8;
// Standard (MTP) properties an EOS body lists in its device info.
constexpr uint16_t DeviceFriendlyName = 0xD402, PerceivedDeviceType = 0xD407;
} // namespace dpc

// release and updateShots test only for kDestComputer, so every other destination value behaves
// like the card.
constexpr uint32_t kDestCard = 1, kDestComputer = 4;
// Of the allowed output values 0 to 3, only 2 and 3 have this bit, so either of them turns live
// view on.
constexpr uint32_t kOutputComputer = 2; // bit of the EVF output device: frames go to the computer

// An image format value as libgphoto2 condenses it: size nibble, then compression nibble.
uint16_t formatValue(unsigned size, unsigned compression)
{
    // formatValue(1, 3) is 0x1300; shot, updateShots and packEventValue read the two nibbles back
    // with (v >> 12) & 0xF and (v >> 8) & 0xF.
    return uint16_t((size << 12) | (compression << 8));
}

// Most effects are not answered directly. Property changes, focus results and releases append
// records to a queue, and the client drains that queue with EosGetEvent.
class EosBody final : public Body
{
public:
    // Registers the properties in the order that EosGetDeviceInfoEx and entering event mode report
    // them. en builds an enum property, text a string one, and plain a numeric one with no form.
    // The two MTP properties come last.
    explicit EosBody(const CameraOptions &o) : Body(o)
    {
        auto en = [](uint16_t code, uint16_t type, uint32_t value, std::vector<uint32_t> values,
                     bool w = true) {
            Prop p;
            p.code = code, p.type = type, p.value = value, p.writable = w;
            p.form = Prop::Enum, p.values = std::move(values);
            return p;
        };
        auto text = [](uint16_t code, std::string s, bool w = true) {
            Prop p;
            p.code = code, p.type = dt::Str, p.text = std::move(s), p.writable = w;
            return p;
        };
        auto plain = [](uint16_t code, uint16_t type, uint32_t value, bool w) {
            Prop p;
            p.code = code, p.type = type, p.value = value, p.writable = w;
            return p;
        };
        addProp(en(dpc::Aperture, dt::UInt16, 0x30,
                   {0x20, 0x23, 0x25, 0x28, 0x2b, 0x2d, 0x30, 0x33, 0x35, 0x38, 0x3b, 0x3d, 0x40, 0x43, 0x45,
                    0x48, 0x4b, 0x4d, 0x50}));
        addProp(
            en(dpc::ShutterSpeed, dt::UInt16, 0x68,
               {0x20, 0x25, 0x28, 0x2b, 0x2d, 0x30, 0x33, 0x35, 0x38, 0x3b, 0x3d, 0x40, 0x43, 0x45, 0x48,
                0x4b, 0x4d, 0x50, 0x53, 0x55, 0x58, 0x5b, 0x5d, 0x60, 0x63, 0x65, 0x68, 0x6b, 0x6d, 0x70,
                0x73, 0x75, 0x78, 0x7b, 0x7d, 0x80, 0x83, 0x85, 0x88, 0x8b, 0x8d, 0x90, 0x93, 0x95, 0x98}));
        addProp(en(dpc::ISOSpeed, dt::UInt16, 0x48,
                   {0x00, 0x48, 0x4b, 0x4d, 0x50, 0x53, 0x55, 0x58, 0x5b, 0x5d,
                    0x60, 0x63, 0x65, 0x68, 0x6b, 0x6d, 0x70, 0x78, 0x80, 0x88}));
        // The values are signed eighths kept as bytes: 0xe8 reads as -24 in shot(), which turns it
        // into (-72 - 4) / 8 = -9 thirds.
        addProp(en(dpc::ExpCompensation, dt::UInt8, 0x00,
                   {0xe8, 0xeb, 0xed, 0xf0, 0xf3, 0xf5, 0xf8, 0xfb, 0xfd, 0x00, 0x03, 0x05, 0x08, 0x0b, 0x0d,
                    0x10, 0x13, 0x15, 0x18}));
        addProp(en(dpc::AutoExposureMode, dt::UInt16, 3, {0, 1, 2, 3}));
        addProp(en(dpc::DriveMode, dt::UInt16, 0x00, {0x00, 0x01, 0x10, 0x11}));
        addProp(en(dpc::MeteringMode, dt::UInt8, 3, {3, 4, 1, 5}));
        addProp(en(dpc::FocusMode, dt::UInt16, 0, {0, 1, 2, 3}));
        addProp(en(dpc::WhiteBalance, dt::UInt8, 0, {0, 1, 8, 2, 3, 4, 5, 6, 9}));
        addProp(plain(dpc::BatteryPower, dt::UInt16, 2, false)); // "100%"
        addProp(text(dpc::Owner, o.owner));
        addProp(text(dpc::Artist, ""));
        addProp(text(dpc::Copyright, ""));
        addProp(plain(dpc::ModelID, dt::UInt32, 0x80000302, false));
        addProp(plain(dpc::AvailableShots, dt::UInt32, 0, false));
        addProp(en(dpc::CaptureDestination, dt::UInt32, kDestCard, {kDestCard, kDestComputer}));
        // Sizes 0 to 2, each with compression 3 or 2; shot() maps compression 3 to quality 90 and
        // any other compression to 75.
        addProp(en(dpc::ImageFormat, dt::UInt16, formatValue(0, 3),
                   {formatValue(0, 3), formatValue(0, 2), formatValue(1, 3), formatValue(1, 2),
                    formatValue(2, 3), formatValue(2, 2)}));
        addProp(text(dpc::SerialNumber, "083021001234", false));
        addProp(en(dpc::EVFOutputDevice, dt::UInt16, 1, {0, 1, 2, 3}));
        addProp(en(dpc::EVFMode, dt::UInt16, 0, {0, 1}));
        addProp(text(dpc::LensName, "EF24-105mm f/4L IS USM", false));
        // The zoom is the only Range property: any whole step from 0 to 1000.
        Prop zoom = plain(dpc::PowerZoomPosition, dt::UInt32, 0, true);
        zoom.form = Prop::Range, zoom.min = 0, zoom.max = 1000, zoom.step = 1;
        addProp(zoom);
        addProp(text(dpc::DeviceFriendlyName, model(), false));
        addProp(plain(dpc::PerceivedDeviceType, dt::UInt32, 1, false));
        // Sets AvailableShots from the card's room without queuing a record, since no client is
        // listening yet.
        updateShots(false);
    }

    std::string model() const override { return "Canon EOS 6D"; }

    // Width follows the size nibble: 5472, 3648 or 2736 at real size, or 1200, 900 or 600 for
    // small pictures; any other nibble is treated like 2. Height is two thirds of the width, so
    // 5472 gives 3648. Bias converts eighths to thirds, rounded half away from zero: 0x08 gives
    // (24 + 4) / 8 = 3, 0x05 gives 2, and 0xf8 gives (-24 - 4) / 8 = -3.
    Shot shot() const override
    {
        const uint32_t format = findProp(dpc::ImageFormat)->value;
        const unsigned size = (format >> 12) & 0xF, compression = (format >> 8) & 0xF;
        const int width = options.realSizePictures ? (size == 0 ? 5472 : size == 1 ? 3648 : 2736)
                                                   : (size == 0 ? 1200 : size == 1 ? 900 : 600);
        const int8_t bias = int8_t(findProp(dpc::ExpCompensation)->value & 0xFF);
        return {width, width * 2 / 3, compression == 3 ? 90 : 75, int(findProp(dpc::WhiteBalance)->value),
                (bias * 3 + (bias >= 0 ? 4 : -4)) / 8};
    }
    // The Owner property's current text, which EosSetDevicePropValueEx can change.
    std::string owner() const override { return findProp(dpc::Owner)->text; }

    void sessionEnded() override
    {
        Body::sessionEnded();
        // A body left by its computer takes its pictures to the card again and ends live view;
        // pictures still waiting in its memory are gone.
        remoteMode = eventMode = 0;
        // Clearing the queue keeps records of the old session from reaching the next client.
        records.clear();
        prop(dpc::CaptureDestination).value = kDestCard;
        prop(dpc::EVFOutputDevice).value = 1;
        prop(dpc::EVFMode).value = 0;
        magnification = 1;
        // erase returns the next iterator, so memory pictures are removed while walking the map;
        // card pictures are kept.
        for (auto it = objects.begin(); it != objects.end();)
            it = it->second.storage == kCard ? std::next(it) : objects.erase(it);
        updateShots(false);
    }

    // Records are queued only in event mode: turning cardFull on drops AvailableShots to 0 and
    // reports it.
    void faultsChanged() override { updateShots(eventMode != 0); }

    std::string status() const override
    {
        return Body::status() + " body=eos liveview=" + (liveView() ? "on" : "off") + " destination=" +
               (findProp(dpc::CaptureDestination)->value == kDestComputer ? "computer" : "card");
    }

protected:
    // The standard property operations see only the two MTP properties; every EOS property is
    // reached through EosSetDevicePropValueEx and event records, so GetDevicePropDesc for the
    // aperture answers not supported.
    std::vector<uint16_t> listedProperties() const override
    {
        return {dpc::DeviceFriendlyName, dpc::PerceivedDeviceType};
    }

    // Adds the EOS acting operations to the base set; the event and query operations stay
    // answerable while the body is busy.
    bool refusedWhenBusy(uint16_t code) const override
    {
        switch (code) {
        case op::EosSetDevicePropValueEx:
        case op::EosRemoteRelease:
        case op::EosRemoteReleaseOn:
        case op::EosGetViewFinderData:
        case op::EosDoAf:
        case op::EosDriveLens:
        case op::EosZoom:
            return true;
        default:
            return Body::refusedWhenBusy(code);
        }
    }

    Bytes deviceInfo() const override
    {
        std::vector<uint16_t> ops = {op::GetDeviceInfo,
                                     op::OpenSession,
                                     op::CloseSession,
                                     op::GetStorageIDs,
                                     op::GetStorageInfo,
                                     op::GetNumObjects,
                                     op::GetObjectHandles,
                                     op::GetObjectInfo,
                                     op::GetObject,
                                     op::DeleteObject,
                                     op::GetDevicePropDesc,
                                     op::GetDevicePropValue,
                                     op::GetPartialObject,
                                     op::EosGetStorageIDs,
                                     op::EosGetStorageInfo,
                                     op::EosGetDeviceInfoEx,
                                     op::EosSetDevicePropValueEx,
                                     op::EosSetRemoteMode,
                                     op::EosSetEventMode,
                                     op::EosGetEvent,
                                     op::EosTransferComplete,
                                     op::EosPCHDDCapacity,
                                     op::EosSetUILock,
                                     op::EosResetUILock,
                                     op::EosKeepDeviceOn,
                                     op::EosRequestDevicePropValue,
                                     op::EosGetViewFinderData,
                                     op::EosDoAf,
                                     op::EosDriveLens,
                                     op::EosZoom,
                                     op::EosZoomPosition,
                                     op::EosAfCancel};
        // Only one release style is advertised. vendorOperation returns false for the other
        // style's codes, which then fall through to OperationNotSupported.
        if (options.release == ReleaseStyle::OnOff) {
            ops.push_back(op::EosRemoteReleaseOn);
            ops.push_back(op::EosRemoteReleaseOff);
        } else {
            ops.push_back(op::EosRemoteRelease);
        }
        return Writer()
            .u16(100) // PTP 1.00
            .u32(11)  // Canon vendor extension
            .u16(100)
            .str("")
            .u16(0)
            .array16(ops)
            .array16({ev::ObjectAdded, ev::DevicePropChanged, ev::CaptureComplete, 0xC101, 0xC181, 0xC186,
                      0xC189, 0xC18A, 0xC18B})
            .array16(listedProperties())
            .array16({ofc::ExifJpeg})
            .array16({ofc::Association, ofc::ExifJpeg})
            .str("Canon Inc.")
            .str(model())
            .str("3-1.1.6")
            .str(findProp(dpc::SerialNumber)->text)
            .b;
    }

    // Returning false hands the request to standardOperation; returning true with res untouched
    // answers a plain OK.
    bool vendorOperation(const Request &r, Response &res) override
    {
        switch (r.code) {
        case op::EosGetStorageIDs:
            res = Response::withData(Writer().array32({kCard}).b);
            return true;
        case op::EosGetStorageInfo:
            res = Response::withData(storageInfo());
            return true;
        // Layout: a total length, the supported event codes, the property codes in registration
        // order without the two MTP ones, then an array holding a single 0.
        case op::EosGetDeviceInfoEx: {
            Writer w;
            w.u32(0); // length, patched
            w.array32({ev::EosObjectAddedEx, ev::EosRequestObjectTransfer, ev::EosPropValueChanged,
                       ev::EosAvailListChanged, ev::EosCameraStatusChanged});
            std::vector<uint32_t> codes;
            for (uint16_t c : propOrder)
                if (c != dpc::DeviceFriendlyName && c != dpc::PerceivedDeviceType)
                    codes.push_back(c);
            w.array32(codes);
            w.array32({0});
            // Writes the finished length into the first word.
            w.patch32(0, uint32_t(w.size()));
            res = Response::withData(w.b);
            return true;
        }
        // The mode is only stored here, and sessionEnded clears it.
        case op::EosSetRemoteMode:
            remoteMode = r.param(0);
            return true;
        case op::EosSetEventMode:
            // Entering event mode, a body reports every property it has with its allowed values.
            if (r.param(0) != 0 && eventMode == 0)
                for (uint16_t c : propOrder)
                    if (c != dpc::DeviceFriendlyName && c != dpc::PerceivedDeviceType)
                        reportProperty(prop(c), true);
            // Only a change from 0 to nonzero reports the properties, so a repeated nonzero mode
            // queues nothing. Setting 0 and then nonzero again reports everything again.
            eventMode = r.param(0);
            return true;
        // Drains every queued record and ends with an 8-byte terminator of size 8 and type 0; an
        // empty queue answers with just the terminator.
        case op::EosGetEvent: {
            Writer w;
            for (const Bytes &rec : records)
                w.bytes(rec);
            records.clear();
            w.u32(8).u32(0); // end of the records
            res = Response::withData(w.b);
            return true;
        }
        // These are accepted and have no effect.
        case op::EosKeepDeviceOn:
        case op::EosSetUILock:
        case op::EosResetUILock:
        case op::EosDriveLens:
        case op::EosZoomPosition:
        case op::EosAfCancel:
            return true;
        // The parameters are ignored. With the destination set to the computer, shots become 9999,
        // and a change is queued as a record.
        case op::EosPCHDDCapacity:
            updateShots(true);
            return true;
        // An unknown code answers GeneralError. A known one, including the two MTP codes, queues a
        // value record without its allowed list.
        case op::EosRequestDevicePropValue: {
            auto it = props.find(uint16_t(r.param(0)));
            if (it == props.end())
                res = Response::error(rc::GeneralError);
            else
                reportProperty(it->second, false);
            return true;
        }
        case op::EosSetDevicePropValueEx:
            res = setProperty(r);
            return true;
        // Bit 1 of the parameter focuses and bit 2 releases; 3 does both, focus first.
        case op::EosRemoteReleaseOn:
            if (options.release != ReleaseStyle::OnOff)
                return false;
            if (r.param(0) & 1)
                focus();
            if (r.param(0) & 2)
                res = release(false);
            return true;
        // Has no effect but is accepted in the OnOff style.
        case op::EosRemoteReleaseOff:
            return options.release == ReleaseStyle::OnOff;
        case op::EosRemoteRelease:
            if (options.release != ReleaseStyle::Single)
                return false;
            res = release(true);
            return true;
        // Frees a picture held in memory once the computer has it. Card pictures and unknown
        // handles are left alone, and the answer is still OK.
        case op::EosTransferComplete: {
            auto it = objects.find(r.param(0));
            if (it != objects.end() && it->second.storage != kCard)
                objects.erase(it);
            return true;
        }
        case op::EosDoAf:
            focus();
            return true;
        // Only 1, 5 or 10 are accepted; the magnification is passed to every later live-view
        // frame.
        case op::EosZoom:
            if (r.param(0) != 1 && r.param(0) != 5 && r.param(0) != 10)
                res = Response::error(rc::InvalidParameter);
            else
                magnification = int(r.param(0));
            return true;
        // Without the computer output bit, frames are refused with EosNotReady. Each frame
        // increments the frame counter and is wrapped with a size that counts the 8 header bytes,
        // then the value 1, then the JPEG.
        case op::EosGetViewFinderData: {
            if (!liveView()) {
                res = Response::error(rc::EosNotReady);
                return true;
            }
            const Bytes jpeg = makeLiveViewFrame(640, 424, ++frames, magnification);
            res = Response::withData(Writer().u32(uint32_t(jpeg.size() + 8)).u32(1).bytes(jpeg).b);
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool liveView() const { return findProp(dpc::EVFOutputDevice)->value & kOutputComputer; }

    // The shots left: the card's room, or what the computer offered with PCHDDCapacity.
    void updateShots(bool report)
    {
        // Average bytes per picture follow the size nibble: 300000, 180000 or 90000. With 900000
        // bytes free at size 1, that gives 5 shots.
        Prop &p = prop(dpc::AvailableShots);
        const unsigned size = (prop(dpc::ImageFormat).value >> 12) & 0xF;
        const uint32_t before = p.value;
        if (prop(dpc::CaptureDestination).value == kDestComputer)
            p.value = 9999;
        else
            p.value = faults.cardFull ? 0 : shotsLeft(size == 0 ? 300000 : size == 1 ? 180000 : 90000);
        // A record is queued only when asked for and only when the number actually changed.
        if (report && p.value != before)
            reportProperty(p, false);
    }

    Response setProperty(const Request &r)
    {
        // The data must be at least 8 bytes: a record size, which is ignored, then the code as 32
        // bits, then the value.
        if (!r.hasData || r.data.size() < 8)
            return Response::error(rc::InvalidDevicePropFormat);
        Reader in(r.data);
        in.u32(); // the record's size
        const uint16_t code = uint16_t(in.u32());
        auto it = props.find(code);
        // The MTP properties cannot be set here, even though they are registered.
        if (it == props.end() || code == dpc::DeviceFriendlyName || code == dpc::PerceivedDeviceType)
            return Response::error(rc::DevicePropNotSupported);
        Prop &p = it->second;
        if (!p.writable)
            return Response::error(rc::AccessDenied);
        // A string is read up to its terminator, and a record is queued only if the text changed;
        // the answer is OK either way.
        if (p.type == dt::Str) {
            const std::string s = in.cstr();
            if (s != p.text) {
                p.text = s;
                reportProperty(p, false);
            }
            return {};
        }
        uint32_t v = 0;
        // The image format takes the same five-word list that packEventValue writes. Only a single
        // JPEG file is accepted, and the size and compression are folded back with formatValue.
        if (code == dpc::ImageFormat) {
            // count, then per file: 0x10, kind (1 JPEG, 6 RAW), size, compression
            const uint32_t n = in.u32();
            in.u32();
            const uint32_t kind = in.u32(), size = in.u32(), compression = in.u32();
            if (n != 1 || kind != 1 || !in.has(0))
                return Response::error(rc::InvalidDevicePropValue);
            v = formatValue(size, compression);
        } else {
            if (!in.has(1))
                return Response::error(rc::InvalidDevicePropFormat);
            // The value's width follows the bytes left, not the type: 4 or more read 32 bits, 2 or
            // 3 read 16, and 1 reads 8. The result is then masked, so 0x000000F8 sent for a UInt8
            // property becomes 0xF8.
            v = in.remaining() >= 4 ? in.u32() : in.remaining() >= 2 ? in.u16() : in.u8();
            if (p.type == dt::UInt8)
                v &= 0xFF;
            else if (p.type == dt::UInt16)
                v &= 0xFFFF;
        }
        // Checked against the enum or range, so an aperture of 0x31 is refused and the property is
        // unchanged.
        if (!p.accepts(v))
            return Response::error(rc::InvalidDevicePropValue);
        // Setting the current value again answers OK and queues nothing.
        if (v != p.value) {
            p.value = v;
            reportProperty(p, false);
            // Destination and image format both change the shots estimate, so a second record for
            // AvailableShots may follow.
            if (code == dpc::CaptureDestination || code == dpc::ImageFormat)
                updateShots(true);
        }
        return {};
    }

    // The image format expands to count 1, 0x10, kind 1, size and compression, so 0x1300 becomes
    // 1, 0x10, 1, 1, 3; every other value is one 32-bit word.
    void packEventValue(Writer &w, const Prop &p, uint32_t v) const
    {
        if (p.code == dpc::ImageFormat)
            w.u32(1).u32(0x10).u32(1).u32((v >> 12) & 0xF).u32((v >> 8) & 0xF);
        else
            w.u32(v);
    }

    // A value record holds its size, the event type, the code and the value; an aperture record is
    // 16 bytes. Strings carry their text and a zero terminator. With withAllowed, an enum also
    // gets an available-list record with the values packed the same way.
    void reportProperty(const Prop &p, bool withAllowed)
    {
        Writer w;
        w.u32(0).u32(ev::EosPropValueChanged).u32(p.code);
        if (p.type == dt::Str) {
            w.bytes(p.text.data(), p.text.size()).u8(0);
        } else {
            packEventValue(w, p, p.value);
        }
        w.patch32(0, uint32_t(w.size()));
        records.push_back(w.b);
        if (withAllowed && p.form == Prop::Enum) {
            Writer a;
            a.u32(0).u32(ev::EosAvailListChanged).u32(p.code).u32(3).u32(uint32_t(p.values.size()));
            for (uint32_t v : p.values)
                packEventValue(a, p, v);
            a.patch32(0, uint32_t(a.size()));
            records.push_back(a.b);
        }
    }

    // Half press or AF drive: the body reports where it focused, unless focus is manual.
    void focus()
    {
        if (prop(dpc::FocusMode).value == 3)
            return;
        // Focus info: size, size - 4, version, points in the record, points in use, two frame
        // sizes; then heights, widths, x and y of each point, the bit mask of the points in focus.
        const uint16_t points = 1;
        Writer blob;
        // The blob adds up to the 32 bytes it declares: 4 + 8 × 2 + 4 × 2 + 1 + 1 + 2.
        blob.u32(32).u16(28).u16(2).u16(points).u16(points).u16(5472).u16(3648).u16(5472).u16(3648);
        blob.u16(300).u16(300).u16(0).u16(0); // h, w, x, y
        blob.u8(1);                           // point 0 in focus
        blob.u8(0).u16(0);
        Writer w;
        w.u32(0).u32(ev::EosPropValueChanged).u32(dpc::FocusInfoEx).bytes(blob.b);
        w.patch32(0, uint32_t(w.size()));
        // The focus result is queued as a FocusInfoEx change; it is not part of the operation's
        // answer.
        records.push_back(w.b);
    }

    Response release(bool single)
    {
        // The cable fault is used up by one release and takes no picture.
        if (faults.pullCableAtRelease) {
            faults.pullCableAtRelease = false;
            Response r;
            r.pullCable = true;
            return r;
        }
        // Card full refuses the release even when pictures go to the computer.
        if (faults.cardFull) {
            // The single release also tells its outcome in its first parameter (7: card full), which
            // libgphoto2 does not read over PTP/IP: the response code says it too.
            Response r = Response::error(rc::StoreFull);
            if (single)
                r.params = {7};
            return r;
        }
        const bool toComputer = prop(dpc::CaptureDestination).value == kDestComputer;
        const Shot s = shot();
        const uint32_t handle = takePicture(!toComputer, s.width, s.height, s.quality, s.whiteBalance,
                                            prop(dpc::ISOSpeed).value, prop(dpc::Aperture).value,
                                            prop(dpc::ShutterSpeed).value, s.biasThirds);
        // std::map keeps references valid across the inserts below, and nothing here erases
        // objects.
        const Object &o = objects.at(handle);
        // Busy while it shoots, idle again once the picture is reported.
        records.push_back(Writer().u32(12).u32(ev::EosCameraStatusChanged).u32(1).b);
        Writer w;
        // A picture sent to the computer waits in memory until EosTransferComplete or the end of
        // the session.
        if (toComputer) {
            w.u32(0).u32(ev::EosRequestObjectTransfer).u32(o.handle).u16(o.format).u16(0).u32(0);
            w.u32(uint32_t(o.data.size())).u32(0).bytes(o.name.data(), o.name.size()).u8(0);
        } else {
            w.u32(0)
                .u32(ev::EosObjectAddedEx)
                .u32(o.handle)
                .u32(o.storage)
                .u16(o.format)
                .u16(0)
                .u32(0)
                .u32(0);
            w.u32(uint32_t(o.data.size())).u32(o.parent).u32(0).bytes(o.name.data(), o.name.size()).u8(0);
            // Only card pictures reduce the room on the card, so only they update the shots.
            updateShots(true);
        }
        // Records are padded to a multiple of 4. A computer record for IMG_0001.JPG is 28 + 13 =
        // 41 bytes, padded to 44; a card record is 40 + 13 = 53, padded to 56.
        while (w.size() % 4)
            w.u8(0);
        w.patch32(0, uint32_t(w.size()));
        records.push_back(w.b);
        records.push_back(Writer().u32(12).u32(ev::EosCameraStatusChanged).u32(0).b);
        Response r;
        // The single release reports success as 0 in its first parameter; the OnOff style answers
        // with no parameters.
        if (single)
            r.params = {0};
        return r;
    }

    // A nonzero eventMode means the properties were already reported and that faultsChanged queues
    // shot changes.
    uint32_t remoteMode = 0, eventMode = 0;
    // Always 1, 5 or 10, the only values EosZoom stores; it goes back to 1 when the session ends.
    int magnification = 1;
    std::deque<Bytes> records; // GetEvent records not yet fetched
};

} // namespace

std::unique_ptr<Body> makeEosBody(const CameraOptions &o)
{
    return std::make_unique<EosBody>(o);
}

} // namespace qzl::ptpcam
