#pragma once
// TPRSDK: the back end of the newer PowerShot cameras, driven through libPRSDK.so.
//
// This is the seam the component drives today: enumeration lists no camera of this library yet, so
// the component never connects one; the operations are completed together with the library.
#include "camera/CamDefines.h"
#include "platform/sdk/CdSdk.h"
#include "platform/sdk/PrSdk.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace qzl {

// One camera as the library lists it (1,106 bytes).
using PRDeviceRecord = std::array<uint8_t, 1106>;

class TPRSDK
{
public:
    int32_t InstanceIndex = -1;
    ConnectInfoType ConnectInfo;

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
    RemoteParamsType GetRemoteParams();
    void SetRemoteParams(RemoteParamsType params);
    ZoomInfoType GetZoom();
    void SetZoomPos(int32_t position);
    void RemoteAFLock(bool lock);
    void RemoteTakePicture(cdProgressCallbackFunction progress, cdContext context);
    // Transfers the picture of a queued release record in chunks through the callback.
    void RemoteGetPicture(const prPtpEvent &record, prGetFileDataCallback chunkCallback, prContext context);
    void KeepAlive();
    void NotifyProbeProgress(int32_t percent);
};

} // namespace qzl
