#pragma once
// The codes and little-endian data layouts this camera speaks: the PTP/IP transport packets, PTP
// operations, responses, events and property data, and the Canon vendor codes its two bodies answer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qzl::ptpcam {

using Bytes = std::vector<uint8_t>;

// PTP/IP packet types.
namespace pkt {
constexpr uint32_t InitCommandRequest = 1, InitCommandAck = 2, InitEventRequest = 3, InitEventAck = 4,
                   InitFail = 5, CmdRequest = 6, CmdResponse = 7, Event = 8, StartData = 9, Data = 10,
                   Cancel = 11, EndData = 12, Ping = 13, Pong = 14;
}

// Reasons of an InitFail packet.
namespace initfail {
constexpr uint32_t RejectedInitiator = 1, Busy = 2, Unspecified = 3;
}

// Operation codes.
namespace op {
constexpr uint16_t GetDeviceInfo = 0x1001, OpenSession = 0x1002, CloseSession = 0x1003,
                   GetStorageIDs = 0x1004, GetStorageInfo = 0x1005, GetNumObjects = 0x1006,
                   GetObjectHandles = 0x1007, GetObjectInfo = 0x1008, GetObject = 0x1009,
                   DeleteObject = 0x100B, GetDevicePropDesc = 0x1014, GetDevicePropValue = 0x1015,
                   SetDevicePropValue = 0x1016, GetPartialObject = 0x101B;
// Canon, PowerShot protocol.
constexpr uint16_t CanonKeepDeviceOn = 0x9003, CanonInitiateReleaseControl = 0x9008,
                   CanonTerminateReleaseControl = 0x9009, CanonViewfinderOn = 0x900B,
                   CanonViewfinderOff = 0x900C, CanonDoAeAfAwb = 0x900D, CanonCheckEvent = 0x9013,
                   CanonFocusLock = 0x9014, CanonFocusUnlock = 0x9015, CanonInitiateCaptureInMemory = 0x901A,
                   CanonGetViewfinderImage = 0x901D;
// Canon, EOS protocol.
constexpr uint16_t EosGetStorageIDs = 0x9101, EosGetStorageInfo = 0x9102, EosGetDeviceInfoEx = 0x9108,
                   EosRemoteRelease = 0x910F, EosSetDevicePropValueEx = 0x9110, EosSetRemoteMode = 0x9114,
                   EosSetEventMode = 0x9115, EosGetEvent = 0x9116, EosTransferComplete = 0x9117,
                   EosPCHDDCapacity = 0x911A, EosSetUILock = 0x911B, EosResetUILock = 0x911C,
                   EosKeepDeviceOn = 0x911D, EosRequestDevicePropValue = 0x9127, EosRemoteReleaseOn = 0x9128,
                   EosRemoteReleaseOff = 0x9129, EosGetViewFinderData = 0x9153, EosDoAf = 0x9154,
                   EosDriveLens = 0x9155, EosZoom = 0x9158, EosZoomPosition = 0x9159, EosAfCancel = 0x9160;
} // namespace op

// Response codes.
namespace rc {
constexpr uint16_t OK = 0x2001, GeneralError = 0x2002, SessionNotOpen = 0x2003,
                   OperationNotSupported = 0x2005, ParameterNotSupported = 0x2006,
                   IncompleteTransfer = 0x2007, InvalidStorageId = 0x2008, InvalidObjectHandle = 0x2009,
                   DevicePropNotSupported = 0x200A, StoreFull = 0x200C, AccessDenied = 0x200F,
                   DeviceBusy = 0x2019, InvalidParentObject = 0x201A, InvalidDevicePropFormat = 0x201B,
                   InvalidDevicePropValue = 0x201C, InvalidParameter = 0x201D, SessionAlreadyOpened = 0x201E;
// EOS live view: no frame yet.
constexpr uint16_t EosNotReady = 0xA102;
} // namespace rc

// Event codes.
namespace ev {
constexpr uint16_t ObjectAdded = 0x4002, DevicePropChanged = 0x4006, CaptureComplete = 0x400D,
                   CanonRequestObjectTransfer = 0xC009, CanonCameraModeChanged = 0xC00C;
// Records of the EOS GetEvent data.
constexpr uint32_t EosObjectAddedEx = 0xC181, EosRequestObjectTransfer = 0xC186, EosPropValueChanged = 0xC189,
                   EosAvailListChanged = 0xC18A, EosCameraStatusChanged = 0xC18B;
} // namespace ev

// Data type codes of device properties.
namespace dt {
constexpr uint16_t Int8 = 0x0001, UInt8 = 0x0002, Int16 = 0x0003, UInt16 = 0x0004, Int32 = 0x0005,
                   UInt32 = 0x0006, AUInt8 = 0x4002, Str = 0xFFFF;
}

// Object formats.
namespace ofc {
constexpr uint16_t Association = 0x3001, ExifJpeg = 0x3801;
}

// Little-endian writer of PTP data sets.
class Writer
{
public:
    Writer &u8(uint32_t v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    Writer &u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Writer &u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Writer &u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    // A PTP string: a count of UCS-2 units including the terminating zero, then the units.
    Writer &str(const std::string &s)
    {
        if (s.empty())
            return u8(0);
        const size_t n = std::min<size_t>(s.size(), 254);
        u8(uint32_t(n + 1));
        for (size_t i = 0; i < n; ++i)
            u16(uint8_t(s[i]));
        return u16(0);
    }
    Writer &array16(const std::vector<uint16_t> &v)
    {
        u32(uint32_t(v.size()));
        for (uint16_t x : v)
            u16(x);
        return *this;
    }
    Writer &array32(const std::vector<uint32_t> &v)
    {
        u32(uint32_t(v.size()));
        for (uint32_t x : v)
            u32(x);
        return *this;
    }
    Writer &bytes(const Bytes &v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Writer &bytes(const void *p, size_t n)
    {
        const auto *c = static_cast<const uint8_t *>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    // Overwrites a 32-bit value at a position written earlier (a length known only at the end).
    void patch32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    size_t size() const { return b.size(); }
    Bytes b;
};

inline uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Bounds-checked reader of data a client sent.
class Reader
{
public:
    explicit Reader(const Bytes &data) : d(data) {}
    bool has(size_t n) const { return pos + n <= d.size(); }
    uint32_t u8() { return has(1) ? d[pos++] : 0; }
    uint32_t u16()
    {
        if (!has(2))
            return pos = d.size(), 0;
        const uint32_t v = get16(&d[pos]);
        pos += 2;
        return v;
    }
    uint32_t u32()
    {
        if (!has(4))
            return pos = d.size(), 0;
        const uint32_t v = get32(&d[pos]);
        pos += 4;
        return v;
    }
    std::string str()
    {
        const uint32_t n = u8();
        std::string s;
        for (uint32_t i = 0; i < n && has(2); ++i) {
            const uint32_t c = u16();
            if (c == 0)
                break;
            s.push_back(c < 0x100 ? char(c) : '?');
        }
        return s;
    }
    // A zero-terminated 8-bit string, as the EOS property data carries them.
    std::string cstr()
    {
        std::string s;
        while (has(1) && d[pos] != 0)
            s.push_back(char(d[pos++]));
        if (has(1))
            ++pos;
        return s;
    }
    size_t remaining() const { return d.size() - pos; }
    size_t pos = 0;

private:
    const Bytes &d;
};

} // namespace qzl::ptpcam
