#pragma once
// TCDSDK: the back end of the older PowerShot cameras, driven through libCDSDK.so.
#include "camera/CamDefines.h"
#include "platform/sdk/CdSdk.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace qzl {

class TCDSDK
{
public:
    cdSourceInfo Device{};
    cdHSource Source = nullptr;
    ConnectInfoType ConnectInfo;
    cdHandle EventHandle = nullptr;
    int32_t InstanceIndex = -1;

    void StartSDK();
    // Refills the device list and appends the listed model names, in the library's order.
    void EnumerateCameras(QStringList &names, std::vector<cdSourceInfo> &deviceList);
    ConnectInfoType Connect(cdEventCallbackFunction eventCallback, int32_t ConnectToCamera, cdContext context,
                            const std::vector<cdSourceInfo> &deviceList);
    void Disconnect();
    void FinishSDK();

    void SetTimeInCamera(const QDateTime &localTime);
    void SetOwnerName(const QString &ownerName);
    uint32_t GetBodyID() const { return 0; }
    bool SupportsRemoteMode();
    void EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType releaseDataKind, bool probe,
                         const QString &cacheDir, cdReleaseEventCallbackFunction releaseCallback,
                         cdContext context, RemoteCapabilitiesType &capabilities);
    void ExitRemoteMode();
    void StartViewfinder(cdViewfinderCallbackFunction frameCallback, cdContext context);
    void StopViewfinder();
    void SetViewfinderOutput(int output);
    void DoAeAfAwb();
    // Reads the shooting parameters; a read that fails leaves its field 0 and, when readFailure is
    // given, puts the first failure's text there.
    RemoteParamsType GetRemoteParams(QString *readFailure = nullptr);
    void SetRemoteParams(RemoteParamsType params);
    ZoomInfoType GetZoom();
    void SetZoomPos(int32_t position);
    void RemoteAFLock(bool lock);
    void RemoteTakePicture(cdProgressCallbackFunction progress, cdContext context);
    // The camera hands out its released pictures in order and keeps the first until it was transferred.
    // A failure removes the partial file; pictureKept tells whether the camera still holds the picture.
    void RemoteGetPicture(const QString &fileName, cdProgressCallbackFunction progress, cdContext context,
                          bool &pictureKept);
    void KeepAlive();
    void NotifyProbeProgress(int32_t percent);
    void CheckError(cdResult result, const char *label);

    // The local time zone's standard bias as days (no daylight saving); 0 when the zone is unknown.
    double TimeZoneOffset();
    // Seconds from 1970-01-01 00:00 to the local time taken back by TimeZoneOffset, to the nearest
    // second (halves to even).
    int64_t SecondsSince1970(const QDateTime &localTime);

private:
    // Opens the property enumeration, walks it to the property, runs fn, and releases the
    // enumeration whatever happens. openFailed tells a caller whether the Reset itself failed.
    template <typename F> void WithDeviceProperty(uint32_t propertyId, F &&fn, bool *openFailed = nullptr);
    void Probe(const QString &cacheDir, RemoteCapabilitiesType &capabilities);
};

} // namespace qzl
