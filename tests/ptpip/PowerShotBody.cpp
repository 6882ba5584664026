// The PowerShot body: standard PTP device properties with Canon codes, a shooting mode entered by
// InitiateReleaseControl (which also widens the properties it lists), capture by
// InitiateCaptureInMemory, events fetched by CheckEvent, live view by ViewfinderOn and
// GetViewfinderImage.
#include "tests/ptpip/CameraBody.h"

#include "tests/ptpip/Pictures.h"

namespace qzl::ptpcam {
namespace {

namespace dpc {
constexpr uint16_t BatteryLevel = 0x5001, ImageQuality = 0xD006, ImageSize = 0xD008, FlashMode = 0xD00A,
                   ShootingMode = 0xD00C, DriveMode = 0xD00E, MeteringMode = 0xD010, AFDistance = 0xD011,
                   WhiteBalance = 0xD013, ISOSpeed = 0xD01C, Aperture = 0xD01D, ShutterSpeed = 0xD01E,
                   ExpCompensation = 0xD01F, CaptureTransferMode = 0xD029, Zoom = 0xD02A,
                   SizeOfOutputDataFromCamera = 0xD02E, SizeOfInputDataToCamera = 0xD02F,
                   FirmwareVersion = 0xD031, CameraModel = 0xD032, CameraOwner = 0xD033,
                   EventEmulateMode = 0xD045;
}

// Capture transfer mode bits: 8 keeps the picture on the card (with 4 and 1), 2 sends it whole.
constexpr uint32_t kTransferToCard = 8;
constexpr uint16_t kAlreadyInShootingMode = 0xA009;

// A Body in two modes: outside shooting mode it answers property, storage and object operations;
// InitiateReleaseControl sets shooting, which lists more properties and allows capture and live
// view. Events raised by capture, property changes and mode changes wait in a queue until
// CheckEvent hands them out one at a time.
class PowerShotBody final : public Body
{
public:
    // Properties are registered in the order they are listed; everything added before baseCount is
    // recorded shows in both modes, the rest only while shooting.
    explicit PowerShotBody(const CameraOptions &o) : Body(o)
    {
        // An enumerated property: its current value plus the values a client may choose from.
        auto en = [](uint16_t code, uint16_t type, uint32_t value, std::vector<uint32_t> values) {
            Prop p;
            p.code = code, p.type = type, p.value = value;
            p.form = Prop::Enum, p.values = std::move(values);
            return p;
        };
        // A property with no form, writable only if w is set.
        auto plain = [](uint16_t code, uint16_t type, uint32_t value, bool w) {
            Prop p;
            p.code = code, p.type = type, p.value = value, p.writable = w;
            return p;
        };
        Prop battery = plain(dpc::BatteryLevel, dt::UInt8, 100, false);
        // The battery reports a range of 0 to 100 in steps of 1 and cannot be written.
        battery.form = Prop::Range, battery.min = 0, battery.max = 100, battery.step = 1;
        addProp(battery);
        addProp(en(dpc::EventEmulateMode, dt::UInt16, 1, {1, 2, 3, 4, 5, 6, 7}));
        addProp(plain(dpc::SizeOfOutputDataFromCamera, dt::UInt32, 0x200, false));
        addProp(plain(dpc::SizeOfInputDataToCamera, dt::UInt32, 0x200, false));
        addProp(plain(dpc::FirmwareVersion, dt::UInt32, 0x01000000, false));
        Prop modelName = plain(dpc::CameraModel, dt::Str, 0, false);
        modelName.text = model();
        addProp(modelName);
        Prop owner = plain(dpc::CameraOwner, dt::AUInt8, 0, true);
        owner.text = o.owner;
        addProp(owner);
        addProp(en(dpc::ImageQuality, dt::UInt8, 3, {2, 3, 5}));
        addProp(en(dpc::ImageSize, dt::UInt8, 0, {0, 1, 2}));
        addProp(en(dpc::ShootingMode, dt::UInt8, 4, {1, 2, 3, 4}));
        addProp(en(dpc::DriveMode, dt::UInt8, 0, {0, 1, 2}));
        addProp(en(dpc::MeteringMode, dt::UInt8, 3, {3, 0, 1}));
        addProp(en(dpc::AFDistance, dt::UInt8, 1, {0, 1}));
        // The code reaches makePicture as the shot's white balance: 1 to 4 tint the picture, while
        // 0, 6 and 7 leave it untinted.
        addProp(en(dpc::WhiteBalance, dt::UInt8, 0, {0, 1, 2, 3, 4, 7, 6}));
        addProp(en(dpc::ISOSpeed, dt::UInt16, 0x48, {0x00, 0x48, 0x50, 0x58, 0x60, 0x68}));
        addProp(en(dpc::Aperture, dt::UInt16, 0x28,
                   {0x20, 0x23, 0x25, 0x28, 0x2b, 0x2d, 0x30, 0x33, 0x35, 0x38}));
        addProp(en(dpc::ShutterSpeed, dt::UInt16, 0x68,
                   {0x30, 0x38, 0x40, 0x48, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x98}));
        // 0x18 is no compensation; shot() turns the distance from it into thirds of a stop, eight
        // codes making one stop.
        addProp(en(dpc::ExpCompensation, dt::UInt8, 0x18,
                   {0x08, 0x0b, 0x0d, 0x10, 0x13, 0x15, 0x18, 0x1b, 0x1d, 0x20, 0x23, 0x25, 0x28}));
        Prop zoom = plain(dpc::Zoom, dt::UInt16, 0, true);
        // GetViewfinderImage maps the zoom to a live-view magnification of 1 + zoom / 3: zoom 0 to
        // 2 gives 1, 9 and 10 give 4.
        zoom.form = Prop::Range, zoom.min = 0, zoom.max = 10, zoom.step = 1;
        addProp(zoom);
        // listedProperties cuts propOrder at this count, so a property meant for both modes has to
        // be added above this line.
        baseCount = propOrder.size();
        // Listed in shooting mode only: libgphoto2 tells by the flash mode whether the body is in it.
        addProp(en(dpc::FlashMode, dt::UInt8, 0, {0, 1, 2}));
        // 0x0D is 8 | 4 | 1, so by default the kTransferToCard bit is set and a capture stays on
        // the card.
        addProp(plain(dpc::CaptureTransferMode, dt::UInt16, 0x0D, true));
    }

    std::string model() const override { return "Canon PowerShot G9"; }

    // Width follows the image size code (0 the largest) and height is three quarters of it.
    // Compensation rounds to the nearest third: code 0x10 gives bias 8, (24 + 4) / 8 = +3 thirds;
    // 0x1b gives bias -3, (-9 - 4) / 8 = -1 third, as the division truncates towards zero.
    Shot shot() const override
    {
        // Every property read here is added in the constructor, so findProp finds it.
        const unsigned size = findProp(dpc::ImageSize)->value;
        const int width = options.realSizePictures ? (size == 0 ? 4000 : size == 1 ? 2816 : 1600)
                                                   : (size == 0 ? 1024 : size == 1 ? 800 : 640);
        const unsigned quality = findProp(dpc::ImageQuality)->value;
        const int bias = 0x18 - int(findProp(dpc::ExpCompensation)->value);
        return {width, width * 3 / 4, quality == 5 ? 95 : quality == 3 ? 88 : 75,
                int(findProp(dpc::WhiteBalance)->value), (bias * 3 + (bias >= 0 ? 4 : -4)) / 8};
    }
    std::string owner() const override { return findProp(dpc::CameraOwner)->text; }

    // Ending a session leaves shooting mode and live view, drops queued events and the pending
    // shot, and forgets every picture that is not on the card.
    void sessionEnded() override
    {
        Body::sessionEnded();
        shooting = viewfinder = focusLocked = false;
        events.clear();
        pendingShot = 0;
        // erase returns the following element, so the iterator only advances by hand when a card
        // picture is kept.
        for (auto it = objects.begin(); it != objects.end();)
            it = it->second.storage == kCard ? std::next(it) : objects.erase(it);
    }

    std::string status() const override
    {
        return Body::status() + " body=powershot shooting=" + (shooting ? "on" : "off") +
               " liveview=" + (viewfinder ? "on" : "off") +
               " zoom=" + std::to_string(findProp(dpc::Zoom)->value);
    }

protected:
    // deviceInfo lists properties through this too, so its property list changes with the mode.
    std::vector<uint16_t> listedProperties() const override
    {
        return shooting ? propOrder
                        : std::vector<uint16_t>(propOrder.begin(), propOrder.begin() + long(baseCount));
    }

    // These Canon operations are refused while the body is busy; for any other code Body decides.
    bool refusedWhenBusy(uint16_t code) const override
    {
        switch (code) {
        case op::CanonInitiateReleaseControl:
        case op::CanonInitiateCaptureInMemory:
        case op::CanonViewfinderOn:
        case op::CanonGetViewfinderImage:
        case op::CanonFocusLock:
            return true;
        default:
            return Body::refusedWhenBusy(code);
        }
    }

    // The DeviceInfo dataset: standard version 100, vendor extension id 11 at version 100, an
    // empty extension description and functional mode 0, then the supported operations, events,
    // listed properties, capture and image formats, and the maker, model, version and serial
    // strings.
    Bytes deviceInfo() const override
    {
        return Writer()
            .u16(100)
            .u32(11) // Canon vendor extension
            .u16(100)
            .str("")
            .u16(0)
            .array16({op::GetDeviceInfo,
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
                      op::SetDevicePropValue,
                      op::GetPartialObject,
                      op::CanonKeepDeviceOn,
                      op::CanonInitiateReleaseControl,
                      op::CanonTerminateReleaseControl,
                      op::CanonViewfinderOn,
                      op::CanonViewfinderOff,
                      op::CanonDoAeAfAwb,
                      op::CanonCheckEvent,
                      op::CanonFocusLock,
                      op::CanonFocusUnlock,
                      op::CanonInitiateCaptureInMemory,
                      op::CanonGetViewfinderImage})
            .array16({ev::ObjectAdded, ev::DevicePropChanged, ev::CaptureComplete,
                      ev::CanonRequestObjectTransfer, ev::CanonCameraModeChanged})
            .array16(listedProperties())
            .array16({ofc::ExifJpeg})
            .array16({ofc::Association, ofc::ExifJpeg})
            .str("Canon Inc.")
            .str(model())
            .str("1-1.0.0.0")
            .str("F1E2D3C4B5A6")
            .b;
    }

    // Each property change queues a DevicePropChanged event carrying the property's code, for
    // CheckEvent to deliver.
    void propertyChanged(const Prop &p) override { queue(ev::DevicePropChanged, {p.code}); }

    // Returns false for any code it does not handle; for the others res is set only where an error
    // or data is answered.
    bool vendorOperation(const Request &r, Response &res) override
    {
        switch (r.code) {
        case op::CanonKeepDeviceOn:
        case op::CanonDoAeAfAwb:
            return true;
        case op::CanonInitiateReleaseControl:
            // A second InitiateReleaseControl fails with kAlreadyInShootingMode and queues no
            // second mode-change event.
            if (shooting) {
                res = Response::error(kAlreadyInShootingMode);
                return true;
            }
            shooting = true;
            queue(ev::CanonCameraModeChanged, {});
            return true;
        case op::CanonTerminateReleaseControl:
            // Leaving shooting mode also ends live view, so GetViewfinderImage fails until both
            // are entered again.
            shooting = viewfinder = false;
            return true;
        case op::CanonViewfinderOn:
        case op::CanonViewfinderOff:
            // Live view can only be switched, either way, while in shooting mode.
            if (!shooting)
                res = Response::error(rc::GeneralError);
            else
                viewfinder = r.code == op::CanonViewfinderOn;
            return true;
        case op::CanonGetViewfinderImage:
            if (!viewfinder)
                res = Response::error(rc::GeneralError);
            else {
                // The frame's size also travels as the response's parameter.
                res = Response::withData(
                    makeLiveViewFrame(320, 240, ++frames, 1 + int(prop(dpc::Zoom).value) / 3));
                // Set after the data, as its size is only known once the frame is encoded; frames
                // counts up from 1 because it is incremented before use.
                res.params = {uint32_t(res.data.size())};
            }
            return true;
        case op::CanonFocusLock:
        case op::CanonFocusUnlock:
            // Only sessionEnded clears the lock besides FocusUnlock.
            focusLocked = r.code == op::CanonFocusLock;
            return true;
        case op::CanonCheckEvent: {
            // A USB event container, or no data when nothing happened.
            if (events.empty()) {
                res = Response::withData({});
                return true;
            }
            // Events go out oldest first, one per CheckEvent.
            Event e = events.front();
            events.pop_front();
            Writer w;
            // A container of 12 header bytes plus 4 per parameter, of type 4 (event) with
            // transaction id 0: an ObjectAdded event with its handle is 16 bytes.
            w.u32(uint32_t(12 + 4 * e.params.size())).u16(4).u16(e.code).u32(0);
            for (uint32_t p : e.params)
                w.u32(p);
            res = Response::withData(w.b);
            return true;
        }
        case op::CanonInitiateCaptureInMemory:
            res = capture();
            return true;
        case op::GetObject: {
            // A picture sent whole to the computer leaves the body's memory once it arrived.
            res = transfer(r.param(0), 0, 0xFFFFFFFF, false);
            // A transfer the link breaks off never arrives: the body keeps the picture.
            if (res.cut != Response::NoCut)
                return true;
            // Only a successful transfer removes a picture kept in memory; pictures on the card
            // stay.
            auto it = objects.find(r.param(0));
            if (res.code == rc::OK && it != objects.end() && it->second.storage != kCard)
                objects.erase(it);
            // The shot is over once its picture reached the computer: the body says so once more, so
            // that a client draining the events after a capture (gphoto2 waits up to 3 s for more)
            // learns at once that none will come.
            if (res.code == rc::OK && r.param(0) == pendingShot) {
                // Cleared first, so fetching the same picture again queues no further
                // CaptureComplete.
                pendingShot = 0;
                queue(ev::CaptureComplete, {});
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    // A queued event: its code and its parameters, written after the container's header.
    struct Event
    {
        uint16_t code;
        std::vector<uint32_t> params;
    };

    // New events join the back of the queue, behind those CheckEvent has not delivered yet.
    void queue(uint16_t code, std::vector<uint32_t> params) { events.push_back({code, std::move(params)}); }

    // The checks run in order: outside shooting mode the release fails; a pending pull-cable fault
    // fires once and clears itself; a full card refuses the shot whatever the transfer mode.
    // Otherwise the picture is taken and two events are queued: ObjectAdded for a picture on the
    // card, or RequestObjectTransfer for one kept in memory, followed by CaptureComplete.
    Response capture()
    {
        if (!shooting)
            return Response::error(rc::GeneralError);
        if (faults.pullCableAtRelease) {
            faults.pullCableAtRelease = false;
            Response r;
            r.pullCable = true;
            return r;
        }
        if (faults.cardFull)
            return Response::error(rc::StoreFull);
        const bool toCard = prop(dpc::CaptureTransferMode).value & kTransferToCard;
        const Shot s = shot();
        // ISO, aperture and shutter go over as the property's raw codes.
        const uint32_t handle = takePicture(toCard, s.width, s.height, s.quality, s.whiteBalance,
                                            prop(dpc::ISOSpeed).value, prop(dpc::Aperture).value,
                                            prop(dpc::ShutterSpeed).value, s.biasThirds);
        queue(toCard ? ev::ObjectAdded : ev::CanonRequestObjectTransfer, {handle});
        queue(ev::CaptureComplete, {});
        // GetObject of this handle queues CaptureComplete once more.
        pendingShot = handle;
        return {};
    }

    // The number of properties listed outside shooting mode.
    size_t baseCount = 0;
    uint32_t pendingShot = 0; // the picture of the last capture, until the computer fetched it
    // shooting gates capture and live view, and viewfinder gates GetViewfinderImage.
    bool shooting = false, viewfinder = false, focusLocked = false;
    // Filled by queue, emptied by CheckEvent and sessionEnded.
    std::deque<Event> events;
};

} // namespace

// The only way to make a PowerShotBody, which is known elsewhere only as a Body.
std::unique_ptr<Body> makePowerShotBody(const CameraOptions &o)
{
    return std::make_unique<PowerShotBody>(o);
}

} // namespace qzl::ptpcam
