#pragma once
// What the camera is, apart from its transport: storage with folders and pictures, device
// properties, the session, and the operations of one of two bodies (EOS or PowerShot). The transport
// hands each complete request to Body::handle and sends back what it answers.
#include "tests/ptpip/PtpData.h"
#include "tests/ptpip/PtpIpCamera.h"

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace qzl::ptpcam {

struct Request
{
    uint16_t code = 0;
    uint32_t transaction = 0;
    std::vector<uint32_t> params;
    bool hasData = false; // the client sent a data phase
    Bytes data;
    uint32_t param(size_t i) const { return i < params.size() ? params[i] : 0; }
};

struct Response
{
    uint16_t code = rc::OK;
    std::vector<uint32_t> params;
    bool hasData = false; // a data phase goes before the response
    Bytes data;
    bool pullCable = false; // the transport drops every connection instead of answering
    // The link breaks in the middle of the data phase: after `cutAt` bytes of the data the cable is
    // pulled, or the link goes silent (as `freeze`); the response never comes.
    enum Cut { NoCut, CutPull, CutFreeze } cut = NoCut;
    size_t cutAt = 0;

    static Response error(uint16_t c)
    {
        Response r;
        r.code = c;
        return r;
    }
    static Response withData(Bytes d)
    {
        Response r;
        r.hasData = true;
        r.data = std::move(d);
        return r;
    }
};

// Faults a test switches on; the transport and the bodies both consult them.
struct Faults
{
    bool cardFull = false;           // the release answers "store full", no shots are left on the card
    int busyOperations = 0;          // the next N operations that act answer "device busy"
    int failedTransfers = 0;         // the next N picture transfers fail, the picture stays
    bool pullCableAtRelease = false; // the next release drops the connection instead of shooting
    // The next picture transfer breaks off halfway: the cable is pulled, or the link goes silent.
    Response::Cut cutTransfer = Response::NoCut;
    bool sessionHeld = false;        // another client holds the camera: connections are refused
};

// A device property. Numeric values of every width are kept in 32 bits (signed ones as their bit
// pattern); text and byte arrays in `text`.
struct Prop
{
    uint16_t code = 0;
    uint16_t type = dt::UInt16;
    bool writable = true;
    uint32_t value = 0, factory = 0;
    std::string text;
    enum Form { None, Enum, Range } form = None;
    std::vector<uint32_t> values;        // Enum
    uint32_t min = 0, max = 0, step = 1; // Range
    bool accepts(uint32_t v) const;
};

struct Object
{
    uint32_t handle = 0, storage = 0, parent = 0;
    uint16_t format = ofc::ExifJpeg;
    std::string name;
    Bytes data;
    int width = 0, height = 0;
    std::time_t when = 0;
};

class Body
{
public:
    explicit Body(const CameraOptions &options);
    virtual ~Body();

    Response handle(const Request &request);
    // The client went away (or closed the session): what a body resets then.
    virtual void sessionEnded();
    // One line about the state, for the "status" control line.
    virtual std::string status() const;
    virtual std::string model() const = 0;
    // The owner name as set now: pictures carry it as their artist.
    virtual std::string owner() const = 0;
    // A control line changed the faults.
    virtual void faultsChanged() {}
    // Pictures of a real body's size from the next release on, or small ones.
    void setRealSizePictures(bool on) { options.realSizePictures = on; }
    // Draws ahead the picture a release with the current settings takes, so that a release of a
    // real-size picture answers as quickly as a body does.
    void warmUp();

    Faults faults;

protected:
    static constexpr uint32_t kCard = 0x00010001;
    static constexpr uint32_t kDcim = 0x00000001, kFolder = 0x00000002;

    virtual Bytes deviceInfo() const = 0;
    // A vendor operation; false when the body has none of that code.
    virtual bool vendorOperation(const Request &request, Response &response) = 0;
    // A property changed through SetDevicePropValue(Ex).
    virtual void propertyChanged(const Prop &) {}
    // The operations a busy body refuses: those that act (shoot, set, transfer, focus, live view);
    // questions about its state it still answers.
    virtual bool refusedWhenBusy(uint16_t code) const;
    virtual std::vector<uint16_t> listedProperties() const;

    Response standardOperation(const Request &request);
    Bytes storageInfo() const;
    Bytes objectInfo(const Object &o) const;
    Bytes propDesc(const Prop &p) const;
    void packValue(Writer &w, const Prop &p, bool factory) const;
    // Reads a value of the property's type from a client's data; false when malformed.
    bool unpackValue(const Prop &p, const Bytes &data, uint32_t &value, std::string &text) const;
    Response transfer(uint32_t handle, uint32_t offset, uint32_t length, bool partial);

    Prop &prop(uint16_t code);
    const Prop *findProp(uint16_t code) const;
    void addProp(Prop p);

    // What a release with the current settings draws.
    struct Shot
    {
        int width = 0, height = 0, quality = 0, whiteBalance = 0, biasThirds = 0;
    };
    virtual Shot shot() const = 0;

    // Takes a picture with the current settings; onCard false keeps it in the body's memory until it
    // is transferred. Returns its handle.
    uint32_t takePicture(bool onCard, int width, int height, int quality, int whiteBalance, unsigned isoCode,
                         unsigned apertureCode, unsigned shutterCode, int biasThirds);
    uint32_t shotsLeft(uint64_t averageSize) const;
    uint64_t usedBytes() const;

    CameraOptions options;
    bool sessionOpen = false;
    std::map<uint32_t, Object> objects; // card and memory
    std::map<uint16_t, Prop> props;
    std::vector<uint16_t> propOrder;
    uint32_t nextHandle = 0x00000010, nextMemoryHandle = 0x80000001;
    int pictureNumber = 0;
    unsigned frames = 0;
    int picturesTaken = 0;
    static constexpr uint64_t kCardBytes = 8ull << 30;
};

std::unique_ptr<Body> makeBody(const CameraOptions &options);

// Exposure codes shared by both bodies (the Canon APEX-like steps): nominal values for EXIF.
unsigned isoFromCode(unsigned code);
unsigned fNumberTenthsFromCode(unsigned code);
void exposureFromCode(unsigned code, unsigned &num, unsigned &den);

} // namespace qzl::ptpcam
