#pragma once
// CamBackend: what TCamRemote asks of the connected camera's SDK, one implementation per camera
// family (the older PowerShot cameras of the CD-SDK, the newer ones of the PowerShot SDK, the EOS
// cameras of EDSDK). Each implementation drives its family's back end (TCDSDK, TPRSDK, TEDSDK) with
// the family's callbacks, contexts and device lists, and keeps the component's state that only that
// family has (the PowerShot SDK release queue and transfer file, the EOS live-view timer). Every
// operation is pure, so a family answers each one explicitly, also where it has nothing to do.
//
// The component makes the guards (connected, remote, live view) and keeps the flags the families
// share; the back end does the rest.
#include "camera/CamDefines.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace qzl {

class CamBackend
{
public:
    virtual ~CamBackend() = default;

    // Process level: the family's library and its device list.
    virtual void StartSDK() = 0;
    // Refills the family's device list and appends the model names to names.
    virtual void EnumerateCameras(QStringList &names) = 0;
    virtual void FinishSDK() = 0;

    // Opens the connection to the camera at that index of the family's list.
    virtual ConnectInfoType Connect(int32_t connectToCamera) = 0;
    virtual void Disconnect() = 0;

    virtual void SetTimeInCamera(const QDateTime &localTime) = 0;
    virtual void SetOwnerName(const QString &ownerName) = 0;
    virtual uint32_t GetBodyID() = 0;
    virtual bool SupportsRemoteMode() = 0;
    virtual void EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType releaseDataKind, bool probe,
                                 const QString &cacheDir, RemoteCapabilitiesType &capabilities) = 0;
    virtual void ExitRemoteMode() = 0;

    // Start sets the component's ViewfinderOn once live view runs; Stop clears it (the families differ
    // in when, should the library fail to stop).
    virtual void StartViewfinder() = 0;
    virtual void StopViewfinder() = 0;
    virtual void SetViewfinderOutput(int output) = 0;
    virtual void DoAeAfAwb() = 0;
    virtual ZoomInfoType GetZoom() = 0;
    virtual void SetZoomPos(int32_t position) = 0;
    virtual void RemoteAFLock(bool lock) = 0;

    // Reads the shooting parameters. A family that can tell a failed read from a parameter the camera
    // lacks puts the first failure's text into readFailure (when given).
    virtual RemoteParamsType GetRemoteParams(QString *readFailure) = 0;
    virtual void SetRemoteParams(RemoteParamsType params) = 0;

    virtual void RemoteTakePicture() = 0;
    // Transfers the oldest released picture into the file; sets the component's LastTransferLeft
    // when it fails.
    virtual void RemoteGetPicture(const QString &fileName, uint8_t pictureKind) = 0;
    virtual void KeepAlive() = 0;

    // What becomes of the released pictures still waiting when this connection ends.
    virtual WaitingPicturesType WaitingPicturesAfterConnection() const = 0;
};

} // namespace qzl
