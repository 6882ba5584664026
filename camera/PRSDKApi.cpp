/*
 * Drives the newer PowerShot cameras through the PR library's PTP calls: it lists and connects
 * cameras, reads and writes vendor device properties, and runs remote release, viewfinder, zoom
 * and picture transfer. Raw PTP datasets come back into fixed buffers and are parsed by a bounded
 * Reader, so a short or oversized reply can never be read past its end. TPRSDK keeps the camera
 * handle, the supported operations and the supported property set, and every property access goes
 * through ReadValue, WriteValue or ReadPropDesc. Connect must come first, and EnterRemoteMode
 * fills SupportedProperties; until then Supported answers false for every property, so zoom,
 * probing and failure reporting treat everything as absent.
 */
#include "camera/PRSDKApi.h"

#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "camera/PRAPI.h"
#include "camera/PRERROR.h"
#include "base/DebugLog.h"
#include "base/LcUnit.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace qzl {

namespace {

// The device list is a u32 record count followed by at most 100 records of 1106 bytes each, so
// 110,604 bytes in all.
constexpr uint32_t kDeviceListSize = 4 + 100 * 1106;
// One MiB holds any DeviceInfo or DevicePropDesc reply; whatever the library reports beyond it is
// ignored.
constexpr uint32_t kDatasetSize = 1024 * 1024;
// Block size handed to PR_RC_GetReleasedData for chunked picture transfer.
constexpr uint32_t kTransferBlock = 100000;

// A bounded little-endian reader: a read past the end fails and leaves the reader failed.
class Reader
{
public:
    // The reader does not own the data, which must outlive it.
    Reader(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    // Reads width bytes but keeps only the first four in value; a wider field is still consumed in
    // full, so the reads after it stay aligned.
    bool read(uint32_t width, uint32_t &value)
    {
        // The check is written as width > size_ - pos_ rather than pos_ + width > size_, so it
        // cannot overflow; pos_ never exceeds size_.
        if (failed_ || width > size_ - pos_) {
            // Sticky: after one failed read, every later read and skip fails too, and a parser
            // need only check failed() once at its end.
            failed_ = true;
            return false;
        }
        value = 0;
        for (uint32_t i = 0; i < width && i < 4; ++i)
            value |= uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += width;
        return true;
    }
    // Skips n bytes with the same bound and sticky failure as read.
    bool skip(std::size_t n)
    {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    bool failed() const { return failed_; }

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Shared log line for a dataset whose counts run past the returned bytes.
void logShort(const char *dataset)
{
    debugLog(QStringLiteral("PTP %1 dataset ends before its lists do; the rest is ignored")
                 .arg(QString::fromLatin1(dataset)));
}

// A u32 count and that many u16 codes; a count that runs past the data ends the list there.
std::vector<uint16_t> readCodeList(Reader &r, bool keep)
{
    // With keep false the codes are still consumed, so the lists after this one start at the right
    // offset.
    std::vector<uint16_t> out;
    uint32_t count = 0;
    // If the count itself cannot be read, the list is empty and the reader is left failed.
    if (!r.read(4, count))
        return out;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t code;
        if (!r.read(2, code))
            break;
        if (keep)
            out.push_back(uint16_t(code));
    }
    return out;
}

// Maps a probe step to a percentage of 21 steps: step 1 gives 4.76, rounded to 5, and step 21
// gives 100.
int32_t probeReport(int step)
{
    return int32_t(std::nearbyint(step * 100.0 / 21.0));
}

// The vendor properties and their widths in bytes.
enum : uint16_t
{
    kBatteryKind = 0xD002,
    kBatteryStatus = 0xD003,
    kQuality = 0xD006,
    kFormat = 0xD007,
    kSize = 0xD008,
    kSelfTimer = 0xD009,
    kFlash = 0xD00A,
    kBeep = 0xD00B,
    kShootingMode = 0xD00C,
    kDriveMode = 0xD00E,
    kMetering = 0xD010,
    kAFDistance = 0xD011,
    kFocusingPoint = 0xD012,
    kWhiteBalance = 0xD013,
    kContrast = 0xD017,
    kColorGain = 0xD018,
    kSharpness = 0xD019,
    kISO = 0xD01C,
    kAv = 0xD01D,
    kTv = 0xD01E,
    kExposureComp = 0xD01F,
    kFlashComp = 0xD020,
    kTransferMode = 0xD029,
    kZoom = 0xD02A,
    kOwner = 0xD033,
    kClock = 0xD034,
    kOutput = 0xD036,
    kDigitalZoom = 0xD03D,
    kPhotoEffect = 0xD040,
    kAssistLight = 0xD041,
    kBodyID = 0xD049,
};

} // namespace

// Walks a PTP DeviceInfo dataset field by field, up to the supported-properties list, and keeps
// only the operation and property codes.
PtpDeviceInfo ParsePtpDeviceInfo(const uint8_t *data, std::size_t size)
{
    PtpDeviceInfo info;
    Reader r(data, size);
    uint32_t v = 0;
    r.read(2, v); // standard version
    r.read(4, v); // vendor extension
    // Vendor extension version.
    r.read(2, v);
    uint32_t units = 0;
    // The description is a PTP string: a one-byte count of UTF-16 units, two bytes each, so a
    // count of 0 skips nothing.
    if (r.read(1, units))
        r.skip(std::size_t(units) * 2); // vendor extension description
    r.read(2, v);                       // functional mode
    info.Operations = readCodeList(r, true);
    // Events are read only to step over them.
    readCodeList(r, false); // events
    info.Properties = readCodeList(r, true);
    // After a failure the lists that were never reached stay empty, and what was parsed is still
    // returned.
    if (r.failed())
        logShort("DeviceInfo");
    return info;
}

// Parses a DevicePropDesc with every value at the caller's width; the caller picks range or
// enumeration form, since the form flag in the data is read and dropped.
PtpPropDesc ParsePtpPropDesc(const uint8_t *data, std::size_t size, uint32_t width, bool rangeForm)
{
    PtpPropDesc desc;
    Reader r(data, size);
    uint32_t v = 0;
    r.read(2, v);     // code
    r.read(2, v);     // data type
    r.read(1, v);     // get/set
    // The factory default is read only to step over it.
    r.read(width, v); // factory default
    r.read(width, desc.Current);
    r.read(1, v); // form flag: the table's width and form hold whatever it says
    if (rangeForm) {
        // The range bounds and step are read as two bytes each whatever width is.
        r.read(2, desc.RangeMin);
        r.read(2, desc.RangeMax);
        r.read(2, desc.RangeStep);
    } else {
        uint32_t count = 0;
        // The enumeration is a u16 count, then that many values; a count longer than the data
        // stops at the last whole value.
        if (r.read(2, count))
            for (uint32_t i = 0; i < count; ++i) {
                if (!r.read(width, v))
                    break;
                desc.Values.push_back(v);
            }
    }
    if (r.failed())
        logShort("DevicePropDesc");
    return desc;
}

// Reads up to 32 UTF-16LE units from bytes 1024 to 1087 of the record; without a NUL the name is
// all 32 units.
QString PRDeviceModelName(const PRDeviceRecord &record)
{
    QString name;
    for (std::size_t i = 0; i < 32; ++i) {
        const uint16_t unit = uint16_t(record[1024 + 2 * i] | (record[1025 + 2 * i] << 8));
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    return name;
}

// A result of 0 is success; any other response throws, with the label of the call that failed and
// the library's text for the code.
void TPRSDK::CheckError(prResponse result, const char *label)
{
    if (result != 0)
        throw ECamException(CamErrorCodeText(label, result, PRErrorText(result)));
}

// Answers from SupportedProperties, which stays empty until ReadDeviceInfo(true) has run.
bool TPRSDK::Supported(uint16_t code) const
{
    // Quality and picture format share one flag.
    if (code == kQuality || code == kFormat)
        return SupportedProperties.count(kQuality) || SupportedProperties.count(kFormat);
    return SupportedProperties.count(code) != 0;
}

// Loads the library before the first call into it.
void TPRSDK::StartSDK()
{
    LoadPRSDK();
    CheckError(PRSDK().PR_StartSDK(), "PR_StartSDK");
}

// names and cdDeviceList come in holding the older library's cameras at matching indexes; this
// library's cameras are appended after them.
void TPRSDK::EnumerateCameras(QStringList &names, std::vector<PRDeviceRecord> &deviceList,
                              std::vector<cdSourceInfo> &cdDeviceList)
{
    LoadPRSDK();
    // n marks how many entries in names came from the older library; entries at n and above were
    // appended here and are never removed.
    int n = int(names.size());
    std::vector<uint8_t> buffer(kDeviceListSize);
    uint32_t size = kDeviceListSize;
    // size goes in as the buffer's capacity and comes back as the number of bytes the library
    // wrote.
    CheckError(PRSDK().PR_GetDeviceList(&size, buffer.data()), "PR_GetDeviceList");
    deviceList.clear();
    // Only what the library wrote counts, and never more than 100 records.
    size = std::min(size, kDeviceListSize);
    uint32_t count = 0;
    if (size >= 4)
        std::memcpy(&count, buffer.data(), 4);
    // The count is bounded by the header, by 100 and by the whole records that fit: size 2216
    // allows (2216 - 4) / 1106 = 2 records.
    count = std::min({count, 100u, size >= 4 ? (size - 4) / 1106u : 0u});
    for (uint32_t i = 0; i < count; ++i) {
        PRDeviceRecord record;
        std::memcpy(record.data(), buffer.data() + 4 + i * 1106u, record.size());
        const QString name = PRDeviceModelName(record);
        names.append(name);
        deviceList.push_back(record);
        // A camera the older library lists too is kept here only.
        for (int j = n - 1; j >= 0 && n > 0; --j) {
            if (names[j] != name)
                continue;
            names.removeAt(j);
            // The erase is guarded because cdDeviceList may be shorter than the names it stands
            // for.
            if (std::size_t(j) < cdDeviceList.size())
                cdDeviceList.erase(cdDeviceList.begin() + j);
            --n;
        }
    }
}

QByteArray TPRSDK::ReadOwnerBlock()
{
    // Fixed 260-byte owner block: a four-byte count followed by the text; it is returned at full
    // size whatever the library reports.
    QByteArray block(260, '\0');
    uint32_t size = 260;
    CheckError(PRSDK().PR_GetDevicePropValue(CameraHandle, kOwner, &size, block.data()),
               "PR_GetDevicePropValue");
    return block;
}

// Clears the flags and the property set before the call, so a failing PR_GetDeviceInfo leaves them
// false and empty rather than stale.
void TPRSDK::ReadDeviceInfo(bool properties)
{
    SupportsReleaseControl = SupportsViewfinder = SupportsFocusLock = false;
    SupportedProperties.clear();
    std::vector<uint8_t> buffer(kDatasetSize);
    uint32_t size = kDatasetSize;
    CheckError(PRSDK().PR_GetDeviceInfo(CameraHandle, &size, buffer.data()), "PR_GetDeviceInfo");
    const PtpDeviceInfo info = ParsePtpDeviceInfo(buffer.data(), std::min(size, kDatasetSize));
    for (uint16_t op : info.Operations) {
        SupportsReleaseControl |= op == prPTP_INITIATE_RELEASE_CONTROL;
        SupportsViewfinder |= op == prPTP_RC_INITIATE_VIEW_FINDER;
        SupportsFocusLock |= op == prPTP_RC_FOCUS_LOCK;
    }
    // Connect passes false and EnterRemoteMode passes true, so properties become known only in
    // remote mode.
    if (properties)
        SupportedProperties.insert(info.Properties.begin(), info.Properties.end());
}

// The zoom property is the only one parsed as a range; every other property is read as an
// enumeration.
PtpPropDesc TPRSDK::ReadPropDesc(uint16_t code, uint32_t width)
{
    std::vector<uint8_t> buffer(kDatasetSize);
    uint32_t size = kDatasetSize;
    CheckError(PRSDK().PR_GetDevicePropDesc(CameraHandle, code, &size, buffer.data()),
               "PR_GetDevicePropDesc");
    return ParsePtpPropDesc(buffer.data(), std::min(size, kDatasetSize), width, code == kZoom);
}

// Reads a property of width bytes (at most 4) as little-endian; on failure it returns nothing and
// hands the library's response back through failure when one is given.
std::optional<uint32_t> TPRSDK::ReadValue(uint16_t code, uint32_t width, prResponse *failure)
{
    uint8_t b[4] = {};
    uint32_t size = width;
    if (const prResponse r = PRSDK().PR_GetDevicePropValue(CameraHandle, code, &size, b)) {
        if (failure)
            *failure = r;
        return std::nullopt;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < width && i < 4; ++i)
        v |= uint32_t(b[i]) << (8 * i);
    return v;
}

// Sends the value as little-endian bytes of which the library takes width; the response is
// returned unchecked, so callers choose whether a failed write throws.
prResponse TPRSDK::WriteValue(uint16_t code, uint32_t width, uint32_t value)
{
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return PRSDK().PR_SetDevicePropValue(CameraHandle, code, width, b);
}

// ConnectToCamera counts the older library's cdCount cameras first, so this library's list starts
// at cdCount: with cdCount 2, ConnectToCamera 3 picks deviceList[1].
ConnectInfoType TPRSDK::Connect(prEventCallback eventCallback, int32_t ConnectToCamera, prContext context,
                                const std::vector<PRDeviceRecord> &deviceList, int cdCount)
{
    LoadPRSDK();
    const QString tail = QStringLiteral(" and") + QString::number(cdCount) +
                         QStringLiteral(" old Powershot cameras connected");
    if (ConnectToCamera < cdCount)
        throw ECamException(
            QStringLiteral("Not valid value in parameter ConnectToCamera when calling Connect "
                           "(PR). Value must be at least zero. Currently ConnectToCamera = ") +
            QString::number(ConnectToCamera) + tail);
    if (deviceList.empty())
        throw ECamException(QStringLiteral("There seems to be no connected PowerShot cameras (newer than "
                                           "S80) connected. Have you called the "
                                           "EnumerateCameras function before calling Connect?"));
    const std::size_t index = std::size_t(ConnectToCamera - cdCount);
    if (index >= deviceList.size())
        throw ECamException(
            QStringLiteral(
                "Not valid value in parameter ConnectToCamera when calling Connect (PR). There are "
                "only ") +
            QString::number(deviceList.size()) +
            QStringLiteral(" new PowerShot cameras connected. Currently is parameter ConnectToCamera = ") +
            QString::number(ConnectToCamera) + tail);
    const auto &sdk = PRSDK();
    Context = context;
    // The family stays None until the session is open and all the reads below have worked.
    ConnectInfo.CameraFamily = CameraFamilyNone;
    const PRDeviceRecord &entry = deviceList[index];
    // The device record is handed to the library as its own device-info table.
    CheckError(
        sdk.PR_CreateCameraObject(reinterpret_cast<const prDeviceInfoTable *>(entry.data()), &CameraHandle),
        "PR_CreateCameraObject");
    CheckError(sdk.PR_ConnectCamera(CameraHandle), "PR_ConnectCamera");
    // Only the steps after PR_ConnectCamera are covered by the cleanup below; a failure in
    // creating or connecting throws straight out.
    try {
        ConnectInfo.CameraFamily = CameraFamilyPowerShot;
        ConnectInfo.ModelName = PRDeviceModelName(entry);
        // The owner block: a count, then the text, which ends at its NUL within the block.
        const QByteArray block = ReadOwnerBlock();
        // strnlen is bounded by the 256 text bytes, so text without a NUL ends at the block's end.
        const char *text = block.constData() + 4;
        ConnectInfo.OwnerName = CodePageToWide(
            QByteArray(text, int(strnlen(text, std::size_t(block.size() - 4)))), SystemCodePage());
        uint8_t kind[2] = {};
        uint32_t size = 2;
        CheckError(sdk.PR_GetDevicePropValue(CameraHandle, kBatteryKind, &size, kind),
                   "PR_GetDevicePropValue");
        const uint32_t source = uint32_t(kind[0] | (kind[1] << 8));
        // Battery kinds outside 1..5 are stored as 0.
        ConnectInfo.BatterySource = uint8_t(source >= 1 && source <= 5 ? source : 0);
        uint8_t status[4] = {};
        size = 4;
        CheckError(sdk.PR_GetDevicePropValue(CameraHandle, kBatteryStatus, &size, status),
                   "PR_GetDevicePropValue");
        uint32_t level;
        // The four status bytes are copied in host byte order.
        std::memcpy(&level, status, 4);
        // Battery levels outside 1..3 are stored as 0.
        ConnectInfo.BatteryStatus = uint8_t(level >= 1 && level <= 3 ? level : 0);
        CheckError(sdk.PR_SetEventCallBack(CameraHandle, Context, eventCallback), "PR_SetEventCallBack");
        // Only the operation flags are read here; SupportedProperties stays empty until
        // EnterRemoteMode.
        ReadDeviceInfo(false);
    } catch (const std::exception &e) {
        // A session left open would answer every later Connect with "busy": close it, so that a retry
        // starts afresh. The first error is the one reported.
        debugLog(QStringLiteral("Connect (PR) failed; the session is closed again: ") +
                 QString::fromUtf8(e.what()));
        ConnectInfo.CameraFamily = CameraFamilyNone;
        // The cleanup results are ignored so that the original exception is the one rethrown.
        sdk.PR_ClearEventCallBack(CameraHandle);
        sdk.PR_DisconnectCamera(CameraHandle);
        throw;
    }
    return ConnectInfo;
}

// The callback is cleared before disconnecting; if clearing fails, the exception leaves before the
// family is reset or the disconnect runs.
void TPRSDK::Disconnect()
{
    const auto &sdk = PRSDK();
    CheckError(sdk.PR_ClearEventCallBack(CameraHandle), "PR_ClearEventCallBack");
    ConnectInfo.CameraFamily = CameraFamilyNone;
    CheckError(sdk.PR_DisconnectCamera(CameraHandle), "PR_DisconnectCamera");
}

void TPRSDK::FinishSDK()
{
    // Does nothing if the library was never loaded; the finish result is ignored.
    if (PRSDKLoaded())
        PRSDK().PR_FinishSDK();
}

int64_t TPRSDK::SecondsSince1970(const QDateTime &value)
{
    // The wall-clock date and time are reread as UTC, so no zone offset is applied.
    const QDateTime asUtc(value.date(), value.time(), Qt::UTC);
    // Rounded to whole seconds: a time 1,600 ms after the epoch gives 2.
    return int64_t(std::nearbyint(double(asUtc.toMSecsSinceEpoch()) / 1000.0));
}

void TPRSDK::SetTimeInCamera(const QDateTime &localTime)
{
    try {
        // The count is cut to 32 bits for the four-byte clock property.
        CheckError(WriteValue(kClock, 4, uint32_t(SecondsSince1970(localTime))), "PR_SetDevicePropValue");
    } catch (const ECamException &) {
        // Any library error is replaced with one generic message.
        throw ECamException(QStringLiteral("It is not possible to set time in the current connected camera"));
    }
}

void TPRSDK::SetOwnerName(const QString &ownerName)
{
    // The limit is 31 characters; the encoded bytes are further cut to 255.
    if (ownerName.size() > 31)
        throw ECamException(QStringLiteral("The owner name to set is too long"));
    const QByteArray text = WideToCodePage(ownerName, SystemCodePage()).left(255);
    // Zero-initialised, so the text is always followed by a NUL, and Count includes that NUL:
    // "Ann" gives Count 4.
    prOwnerBlock block{};
    block.Count = uint32_t(text.size() + 1);
    std::memcpy(block.Text, text.constData(), std::size_t(text.size()));
    try {
        CheckError(PRSDK().PR_SetDevicePropValue(CameraHandle, kOwner, sizeof block, &block),
                   "PR_SetDevicePropValue");
    } catch (const ECamException &) {
        throw ECamException(
            QStringLiteral("It is not possible to set owner name in the current connected camera"));
    }
}

uint32_t TPRSDK::GetBodyID()
{
    uint8_t b[4] = {};
    uint32_t size = 4;
    // The four bytes are copied in host byte order.
    CheckError(PRSDK().PR_GetDevicePropValue(CameraHandle, kBodyID, &size, b), "PR_GetDevicePropValue");
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

bool TPRSDK::SupportsRemoteMode()
{
    return SupportsReleaseControl;
}

// The release callback and context are not used by this back end.
void TPRSDK::EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType releaseDataKind, bool probe,
                             const QString &cacheDir, cdReleaseEventCallbackFunction /*releaseCallback*/,
                             cdContext /*context*/, RemoteCapabilitiesType &capabilities)
{
    const auto &sdk = PRSDK();
    // Every capability starts false, so only what is set below and in Probe is reported.
    std::memset(&capabilities, 0, sizeof capabilities);
    CheckError(sdk.PR_InitiateReleaseControl(CameraHandle), "PR_InitiateReleaseControl");
    if (releaseMode == ReleaseModeBothPCAndCamera)
        throw ECamException(
            QStringLiteral("Release to both camera and PC does not work for the connected camera"));
    // Data kinds above 2 fall back to 0.
    const uint32_t kind = releaseDataKind <= 2 ? uint32_t(releaseDataKind) : 0;
    // Transfer modes: PC-only gives 1, 2 or 3 for kinds 0, 1, 2; otherwise 4, 8 or 12, so
    // camera-only with kind 1 writes 8.
    const uint32_t mode = releaseMode == ReleaseModeOnlyToPC ? (kind == 0   ? 1
                                                                : kind == 1 ? 2
                                                                            : 3)
                                                             : (kind == 0   ? 4
                                                                : kind == 1 ? 8
                                                                            : 12);
    CheckError(WriteValue(kTransferMode, 2, mode), "PR_SetDevicePropValue");
    // Program mode is requested and the result is ignored, so a camera that refuses it still
    // enters remote mode.
    WriteValue(kShootingMode, 1, RemoteShootingModeToPR(RemoteFormatShootingModeProgram));
    // Must run before the Supported calls below and in Probe, which read the property set it
    // fills.
    ReadDeviceInfo(true);
    capabilities.DoSupportZoom = Supported(kZoom);
    capabilities.DoSupportShootingPara = true;
    capabilities.DoSupportViewfinder = SupportsViewfinder;
    capabilities.ReqViewfinderOffWhenShooting = false;
    capabilities.DoSupportAfLockUnlock = SupportsFocusLock;
    if (!probe)
        return;
    Probe(cacheDir, capabilities);
}

// Fills each Supported... byte array in caps, where index 0 set means the property is unsupported
// and a set index v means remote value v is available.
void TPRSDK::Probe(const QString &cacheDir, RemoteCapabilitiesType &caps)
{
    auto *bytes = reinterpret_cast<uint8_t *>(&caps);
    // A value marks byte group + value; nothing outside the record is ever written.
    auto mark = [&](std::size_t group, uint8_t value) {
        // Example: a remote value of 5 in a group at offset 40 sets byte 45; values are masked to
        // 0..127 and dropped if they land past caps.
        const std::size_t at = group + (value & 127);
        if (at < sizeof caps)
            bytes[at] = 1;
    };
    int step = 1;
    NotifyProbeProgress(probeReport(step));
    auto advance = [&] {
        ++step;
        NotifyProbeProgress(probeReport(step));
    };
    struct Group
    {
        uint16_t code;
        uint32_t width;
        std::size_t group;
        uint8_t (*toRemote)(uint32_t);
    };
    auto probeGroup = [&](const Group &g) {
        const bool supported = Supported(g.code);
        if (supported)
            for (uint32_t v : ReadPropDesc(g.code, g.width).Values)
                mark(g.group, g.toRemote(v));
        // Written after the marks, so a value that maps to 0 cannot make a supported group look
        // unsupported.
        bytes[g.group] = !supported;
        // Each of the 20 groups advances once, taking the step from 1 to 21, that is 100 percent.
        advance();
    };
// A group's position is the byte offset of its array within caps.
#define QZL_GROUP(field) offsetof(RemoteCapabilitiesType, field)
    probeGroup({kSize, 1, QZL_GROUP(SupportedImageSize), PRSizeToRemote});
    {
        const bool supported = Supported(kQuality);
        if (supported) {
            for (uint32_t v : ReadPropDesc(kQuality, 1).Values)
                mark(QZL_GROUP(SupportedCompQuality), PRQualityToRemote(v));
            // Format value 2 adds the RAW entry to the quality list.
            for (uint32_t v : ReadPropDesc(kFormat, 1).Values)
                if (v == 2)
                    caps.SupportedCompQuality[RemoteFormatQualityRAW] = true;
        }
        caps.SupportedCompQuality[0] = !supported;
        advance();
    }
    probeGroup({kShootingMode, 1, QZL_GROUP(SupportedImageMode), PRShootingModeToRemote});
    // Manual mode is set before Av and Tv are probed so their descriptions list the manual values;
    // program mode is restored right after.
    WriteValue(kShootingMode, 1, RemoteShootingModeToPR(RemoteFormatShootingModeManual));
    probeGroup({kAv, 2, QZL_GROUP(SupportedAv), AvToRemote});
    probeGroup({kTv, 2, QZL_GROUP(SupportedTv), TvToRemote});
    WriteValue(kShootingMode, 1, RemoteShootingModeToPR(RemoteFormatShootingModeProgram));
    probeGroup({kExposureComp, 1, QZL_GROUP(SupportedExposureCompensation), PRExposureCompToRemote});
    probeGroup({kWhiteBalance, 1, QZL_GROUP(SupportedWhiteBalanceSetting), PRWBToRemote});
    probeGroup({kAFDistance, 1, QZL_GROUP(SupportedAFDistance), PRAFDistanceToRemote});
    probeGroup({kFocusingPoint, 2, QZL_GROUP(SupportedFocusingPoint), PRFocusingPointToRemote});
    probeGroup({kAssistLight, 2, QZL_GROUP(SupportedAssistLight), PRAssistLightToRemote});
    probeGroup({kFlash, 1, QZL_GROUP(SupportedStrobeSetting), PRFlashToRemote});
    probeGroup({kFlashComp, 1, QZL_GROUP(SupportedStrobeCompSetting), PRFlashCompToRemote});
    {
        const bool supported = Supported(kDriveMode);
        if (supported)
            for (uint32_t v : ReadPropDesc(kDriveMode, 1).Values) {
                // Drive value 2 is the self-timer, which marks remote drive modes 6 and 7 instead
                // of being mapped.
                if (v == 2) {
                    // The self-timer stands for both kit delays.
                    caps.SupportedDriveMode[6] = true;
                    caps.SupportedDriveMode[7] = true;
                } else {
                    mark(QZL_GROUP(SupportedDriveMode), PRDriveModeToRemote(v));
                }
            }
        caps.SupportedDriveMode[0] = !supported;
        advance();
    }
    probeGroup({kMetering, 1, QZL_GROUP(SupportedMLWeiMode), PRMeteringToRemote});
    probeGroup({kISO, 2, QZL_GROUP(SupportedISO), PRISOToRemote});
    probeGroup({kContrast, 1, QZL_GROUP(SupportedContrast), PRLevelToRemote});
    probeGroup({kColorGain, 1, QZL_GROUP(SupportedColorGain), PRLevelToRemote});
    probeGroup({kSharpness, 1, QZL_GROUP(SupportedSharpness), PRLevelToRemote});
    probeGroup({kPhotoEffect, 2, QZL_GROUP(SupportedPhotoEffect), PRPhotoEffectToRemote});
    probeGroup({kBeep, 1, QZL_GROUP(SupportedBeep), PRBeepToRemote});
#undef QZL_GROUP
    // What this library has no notion of.
    caps.SupportedSecondCompQuality[0] = true;
    caps.SupportedSecondImageSize[0] = true;
    caps.SupportedColorSpace[0] = true;
    caps.SupportedAFMode[0] = true;
    caps.SupportsPictureStyle = false;
    caps.SupportsWBShift = false;
    // Written for the other back ends' sake; this one never reads it.
    if (!cacheDir.isEmpty())
        WriteCapabilitiesCache(CapabilitiesCacheFileName(cacheDir, ConnectInfo.ModelName, 0),
                               bytes + kCapabilityGroupsOffset);
    // Leaves the camera in program mode, whatever happened above.
    WriteValue(kShootingMode, 1, RemoteShootingModeToPR(RemoteFormatShootingModeProgram));
}

void TPRSDK::ExitRemoteMode()
{
    CheckError(PRSDK().PR_TerminateReleaseControl(CameraHandle), "PR_TerminateReleaseControl");
}

void TPRSDK::StartViewfinder(prViewFinderCallback frameCallback, prContext context)
{
    CheckError(PRSDK().PR_RC_StartViewFinder(CameraHandle, context, frameCallback), "PR_RC_StartViewFinder");
}

void TPRSDK::StopViewfinder()
{
    CheckError(PRSDK().PR_RC_TermViewFinder(CameraHandle), "PR_RC_TermViewfinder");
}

// Outputs 0..2 are written as 1..3; anything else is ignored, and so is the write's result.
void TPRSDK::SetViewfinderOutput(int output)
{
    if (output < 0 || output > 2)
        return;
    WriteValue(kOutput, 1, uint32_t(output + 1));
}

void TPRSDK::DoAeAfAwb()
{
    // Each selector is a separate call; the first failure throws and the rest are skipped.
    for (uint32_t selector : {1u, 2u, 4u})
        CheckError(PRSDK().PR_RC_DoAeAfAwb(CameraHandle, selector), "PR_RC_DoAeAfAwb");
}

// Every field starts at 0, which stands for "not read".
RemoteParamsType TPRSDK::GetRemoteParams(QString *readFailure)
{
    RemoteParamsType p;
    std::memset(&p, 0, sizeof p);
    // A property the camera lists but cannot read is a failed read (the first one is handed back); one
    // it does not list is simply not set.
    auto read = [&](uint16_t code, uint32_t width) -> std::optional<uint32_t> {
        prResponse result = 0;
        const std::optional<uint32_t> v = ReadValue(code, width, &result);
        // Only a property in SupportedProperties is reported, so before EnterRemoteMode no failure
        // is ever recorded.
        if (!v && readFailure && readFailure->isEmpty() && Supported(code))
            *readFailure = CamErrorCodeText("PR_GetDevicePropValue", result, PRErrorText(result));
        return v;
    };
    auto get = [&](uint16_t code, uint32_t width, auto toRemote) -> uint8_t {
        const std::optional<uint32_t> v = read(code, width);
        return v ? toRemote(*v) : 0;
    };
    p.ImageSize = RemoteFormatSizeType(get(kSize, 1, PRSizeToRemote));
    const std::optional<uint32_t> format = read(kFormat, 1);
    // Format 2 means RAW and takes the place of the quality value.
    if (format && *format == 2)
        p.CompQuality = RemoteFormatQualityRAW;
    else
        p.CompQuality = RemoteFormatQualityType(get(kQuality, 1, PRQualityToRemote));
    p.ImageMode = RemoteFormatShootingModeType(get(kShootingMode, 1, PRShootingModeToRemote));
    if (const std::optional<uint32_t> drive = read(kDriveMode, 1)) {
        // Drive mode 2 reads the self-timer delay, which yields drive modes 6 or 7.
        if (*drive == 2)
            p.DriveMode = RemoteFormatDriveModeType(get(kSelfTimer, 2, PRSelfTimerToRemote));
        else
            p.DriveMode = RemoteFormatDriveModeType(PRDriveModeToRemote(*drive));
    }
    const uint8_t mode = p.ImageMode;
    // Av is read only in manual or Av mode and Tv only in manual or Tv mode; otherwise they stay
    // 0.
    if (mode == RemoteFormatShootingModeManual || mode == RemoteFormatShootingModeAV)
        p.Av = RemoteFormatAVType(get(kAv, 2, AvToRemote));
    if (mode == RemoteFormatShootingModeManual || mode == RemoteFormatShootingModeTV)
        p.Tv = RemoteFormatTVType(get(kTv, 2, TvToRemote));
    p.ExposureCompensation = RemoteFormatExposureCompType(get(kExposureComp, 1, PRExposureCompToRemote));
    p.WhiteBalanceSetting = RemoteFormatWBType(get(kWhiteBalance, 1, PRWBToRemote));
    p.AFDistance = RemoteFormatAFDistType(get(kAFDistance, 1, PRAFDistanceToRemote));
    p.FocusingPoint = RemoteFormatFocusingPointType(get(kFocusingPoint, 2, PRFocusingPointToRemote));
    p.AssistLight = RemoteFormatAssistLightType(get(kAssistLight, 2, PRAssistLightToRemote));
    p.StrobeSetting = RemoteFormatFlashType(get(kFlash, 1, PRFlashToRemote));
    p.StrobeCompSetting = RemoteFormatFlashCompType(get(kFlashComp, 1, PRFlashCompToRemote));
    p.MLWeiMode = RemoteFormatMLWeiType(get(kMetering, 1, PRMeteringToRemote));
    p.ISO = RemoteFormatISOType(get(kISO, 2, PRISOToRemote));
    p.Contrast = RemoteFormatLevelType(get(kContrast, 1, PRLevelToRemote));
    p.ColorGain = RemoteFormatLevelType(get(kColorGain, 1, PRLevelToRemote));
    p.Sharpness = RemoteFormatLevelType(get(kSharpness, 1, PRLevelToRemote));
    p.PhotoEffect = RemoteFormatPhotoEffectType(get(kPhotoEffect, 2, PRPhotoEffectToRemote));
    p.Beep = RemoteFormatBeepType(get(kBeep, 1, PRBeepToRemote));
    return p;
}

void TPRSDK::SetRemoteParams(RemoteParamsType p)
{
    // A field of 0 is left unwritten; every write's result is ignored.
    auto set = [&](uint8_t field, uint16_t code, uint32_t width, uint32_t (*toSdk)(uint8_t)) {
        if (field)
            WriteValue(code, width, toSdk(field));
    };
    set(p.ImageSize, kSize, 1, RemoteSizeToPR);
    if (p.CompQuality) {
        // RAW is written as format 2 and any other quality as format 1; the quality value is
        // written in both cases.
        WriteValue(kFormat, 1, p.CompQuality == RemoteFormatQualityRAW ? 2 : 1);
        WriteValue(kQuality, 1, RemoteQualityToPR(p.CompQuality));
    }
    set(p.ImageMode, kShootingMode, 1, RemoteShootingModeToPR);
    // Drive modes 6 and 7 are the self-timer: drive mode 2, plus the delay.
    if (p.DriveMode == 6 || p.DriveMode == 7) {
        WriteValue(kDriveMode, 1, 2);
        WriteValue(kSelfTimer, 2, RemoteSelfTimerToPR(p.DriveMode));
    } else {
        set(p.DriveMode, kDriveMode, 1, RemoteDriveModeToPR);
    }
    const uint8_t mode = p.ImageMode;
    if (mode == RemoteFormatShootingModeManual || mode == RemoteFormatShootingModeAV)
        set(p.Av, kAv, 2, RemoteAvToSDK);
    if (mode == RemoteFormatShootingModeManual || mode == RemoteFormatShootingModeTV)
        set(p.Tv, kTv, 2, RemoteTvToSDK);
    set(p.ExposureCompensation, kExposureComp, 1, RemoteExposureCompToPR);
    set(p.WhiteBalanceSetting, kWhiteBalance, 1, RemoteWBToPR);
    set(p.AFDistance, kAFDistance, 1, RemoteAFDistanceToPR);
    set(p.FocusingPoint, kFocusingPoint, 2, RemoteFocusingPointToPR);
    set(p.AssistLight, kAssistLight, 2, RemoteAssistLightToPR);
    set(p.StrobeSetting, kFlash, 1, RemoteFlashToPR);
    set(p.StrobeCompSetting, kFlashComp, 1, RemoteFlashCompToPR);
    set(p.MLWeiMode, kMetering, 1, RemoteMeteringToPR);
    set(p.ISO, kISO, 2, RemoteISOToPR);
    set(p.Contrast, kContrast, 1, RemoteLevelToPR);
    set(p.ColorGain, kColorGain, 1, RemoteLevelToPR);
    set(p.Sharpness, kSharpness, 1, RemoteLevelToPR);
    set(p.PhotoEffect, kPhotoEffect, 2, RemotePhotoEffectToPR);
    set(p.Beep, kBeep, 1, RemoteBeepToPR);
}

ZoomInfoType TPRSDK::GetZoom()
{
    ZoomInfoType zoom;
    // An unsupported zoom, or any call before EnterRemoteMode, returns a default ZoomInfoType.
    if (!Supported(kZoom))
        return zoom;
    const PtpPropDesc desc = ReadPropDesc(kZoom, 2);
    zoom.Position = int32_t(desc.Current);
    zoom.Maximum = int32_t(desc.RangeMax);
    zoom.FirstMaximum = int32_t(desc.RangeMax);
    uint8_t b[2] = {};
    uint32_t size = 2;
    CheckError(PRSDK().PR_GetDevicePropValue(CameraHandle, kDigitalZoom, &size, b), "PR_GetDevicePropValue");
    // Example: digital 5 with RangeMax 10 gives Maximum 4 and FirstMaximum 10; 0xFF leaves both at
    // 10.
    const uint32_t digital = uint32_t(b[0] | (b[1] << 8));
    // The optical range ends where the digital zoom starts.
    if (digital != 0xFF)
        zoom.Maximum = int32_t(digital) - 1;
    return zoom;
}

void TPRSDK::SetZoomPos(int32_t position)
{
    // Does nothing when zoom is not in the property set.
    if (!Supported(kZoom))
        return;
    CheckError(WriteValue(kZoom, 2, uint32_t(position)), "PR_SetDevicePropValue");
}

void TPRSDK::RemoteAFLock(bool lock)
{
    if (lock)
        CheckError(PRSDK().PR_RC_FocusLock(CameraHandle), "PR_RC_FocusLock");
    else
        CheckError(PRSDK().PR_RC_FocusUnlock(CameraHandle), "PR_RC_FocusUnlock");
}

void TPRSDK::RemoteTakePicture(cdProgressCallbackFunction /*progress*/, cdContext /*context*/)
{
    CheckError(PRSDK().PR_RC_Release(CameraHandle), "PR_RC_Release");
}

void TPRSDK::RemoteGetPicture(const prPtpEvent &record, prGetFileDataCallback chunkCallback,
                              prContext context)
{
    // The event's first parameter and its code pick the released object, and it is transferred in
    // blocks of kTransferBlock.
    CheckError(PRSDK().PR_RC_GetReleasedData(CameraHandle, record.Parameter[0], record.Code, kTransferBlock,
                                             context, chunkCallback),
               "PR_RC_GetReleasedData");
}

void TPRSDK::KeepAlive()
{
    // Any cheap read keeps the session busy; a failure throws like any other read.
    ReadOwnerBlock();
}

void TPRSDK::NotifyProbeProgress(int32_t percent)
{
    // Progress is tagged with this instance's index.
    RaiseProbeProgress(InstanceIndex, percent);
}

} // namespace qzl
