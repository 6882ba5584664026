#pragma once
// TPRSDK: the back end of the newer PowerShot cameras, driven through libPRSDK.so. The library speaks
// PTP: parameters are vendor device properties, the camera's DeviceInfo lists what it supports and a
// property's DevicePropDesc lists the values it accepts.
#include "camera/CamDefines.h"
#include "platform/sdk/CdSdk.h"
#include "platform/sdk/PrSdk.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace qzl {

// One camera as the library lists it (1,106 bytes).
using PRDeviceRecord = std::array<uint8_t, 1106>;

// The parts of a PTP DeviceInfo dataset the back end reads.
struct PtpDeviceInfo
{
    std::vector<uint16_t> Operations;
    std::vector<uint16_t> Properties;
};

// The parts of a PTP DevicePropDesc dataset the back end reads; values at the caller's width.
struct PtpPropDesc
{
    uint32_t Current = 0;
    std::vector<uint32_t> Values; // the enumeration form
    uint32_t RangeMin = 0, RangeMax = 0, RangeStep = 0;
};

// Parsers over exactly the bytes the library returned: a count that runs past them ends the list
// there (and is logged), nothing is read beyond them.
PtpDeviceInfo ParsePtpDeviceInfo(const uint8_t *data, std::size_t size);
PtpPropDesc ParsePtpPropDesc(const uint8_t *data, std::size_t size, uint32_t width, bool rangeForm);

// The model name of a device record: UTF-16LE at byte 1024, ending at its NUL within 32 units.
QString PRDeviceModelName(const PRDeviceRecord &record);

class TPRSDK
{
public:
    int32_t InstanceIndex = -1;
    prHandle CameraHandle = nullptr;
    ConnectInfoType ConnectInfo;
    prContext Context = 0;
    // Operations 0x9008 (release control), 0x900B (viewfinder), 0x9014 (focus lock).
    bool SupportsReleaseControl = false;
    bool SupportsViewfinder = false;
    bool SupportsFocusLock = false;
    std::set<uint16_t> SupportedProperties;

    void StartSDK();
    // Refills the device list, appends the model names and drops from the CD-SDK part every camera
    // this library lists too.
    void EnumerateCameras(QStringList &names, std::vector<PRDeviceRecord> &deviceList,
                          std::vector<cdSourceInfo> &cdDeviceList);
    ConnectInfoType Connect(prEventCallback eventCallback, int32_t ConnectToCamera, prContext context,
                            const std::vector<PRDeviceRecord> &deviceList, int cdCount);
    void Disconnect();
    void FinishSDK();
    void SetTimeInCamera(const QDateTime &localTime);
    // Whole seconds from 1970-01-01 00:00 to the time as it stands (no time-zone conversion).
    static int64_t SecondsSince1970(const QDateTime &value);
    void SetOwnerName(const QString &ownerName);
    uint32_t GetBodyID();
    bool SupportsRemoteMode();
    void EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType releaseDataKind, bool probe,
                         const QString &cacheDir, cdReleaseEventCallbackFunction releaseCallback,
                         cdContext context, RemoteCapabilitiesType &capabilities);
    void ExitRemoteMode();
    void StartViewfinder(prViewFinderCallback frameCallback, prContext context);
    void StopViewfinder();
    void SetViewfinderOutput(int output);
    void DoAeAfAwb();
    // Reads the shooting parameters; a listed property whose read fails leaves its field 0 and, when
    // readFailure is given, puts the first failure's text there.
    RemoteParamsType GetRemoteParams(QString *readFailure = nullptr);
    void SetRemoteParams(RemoteParamsType params);
    ZoomInfoType GetZoom();
    void SetZoomPos(int32_t position);
    void RemoteAFLock(bool lock);
    void RemoteTakePicture(cdProgressCallbackFunction progress, cdContext context);
    // Transfers the picture of a queued release record in chunks through the callback.
    void RemoteGetPicture(const prPtpEvent &record, prGetFileDataCallback chunkCallback, prContext context);
    void KeepAlive();
    void NotifyProbeProgress(int32_t percent);
    void CheckError(prResponse result, const char *label);

private:
    bool Supported(uint16_t code) const;
    void ReadDeviceInfo(bool properties);
    PtpPropDesc ReadPropDesc(uint16_t code, uint32_t width);
    std::optional<uint32_t> ReadValue(uint16_t code, uint32_t width, prResponse *failure = nullptr);
    prResponse WriteValue(uint16_t code, uint32_t width, uint32_t value);
    QByteArray ReadOwnerBlock();
    void Probe(const QString &cacheDir, RemoteCapabilitiesType &capabilities);
};

} // namespace qzl
