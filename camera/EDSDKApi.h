#pragma once
// TEDSDK: the back end of the EOS cameras, driven through libEDSDK.so.
//
// This is the seam the component drives today: enumeration lists no camera of this library yet, so
// the component never connects one; the operations are completed together with the library.
#include "camera/CamDefines.h"
#include "platform/sdk/EdSdk.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace qzl {

class TEDSDK
{
public:
    int32_t InstanceIndex = -1;
    ConnectInfoType ConnectInfo;
    EdsCameraRef Camera = nullptr;
    // 1 while RemoteGetPicture downloads, so that the progress callback reports.
    std::atomic<int> DownloadState{0};
    // Directory items of released pictures waiting for transfer; guarded by the component's QueueLock.
    std::deque<EdsDirectoryItemRef> DownloadQueue;

    void StartSDK();
    void EnumerateCameras(QStringList &names, std::vector<EdsCameraRef> &cameraList);
    ConnectInfoType Connect(EdsStateEventHandler stateHandler, int32_t ConnectToCamera, EdsContext context,
                            const std::vector<EdsCameraRef> &cameraList);
    void Disconnect();
    void FinishSDK();
    void SetTimeInCamera(const QDateTime &localTime);
    void SetOwnerName(const QString &ownerName);
    uint32_t GetBodyID();
    bool SupportsRemoteMode();
    void EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType releaseDataKind, bool probe,
                         const QString &cacheDir, EdsContext context, RemoteCapabilitiesType &capabilities);
    void ExitRemoteMode() {}
    void StartViewfinder();
    void StopViewfinder();
    void SetViewfinderOutput(int output);
    RemoteParamsType GetRemoteParams();
    void SetRemoteParams(RemoteParamsType params);
    void RemoteAFLock(bool lock);
    void RemoteTakePicture(EdsContext context);
    void RemoteGetPicture(const QString &fileName, uint8_t pictureKind, EdsContext context);
    void KeepAlive();
    void NotifyProbeProgress(int32_t percent);

    // Releases an object reference the component does not keep (EdsRelease).
    void ReleaseObject(EdsBaseRef ref);
    // One live-view frame for the component's timer: true with the JPEG bytes, false when the camera
    // has no new frame yet; raises for any other failure.
    bool DownloadViewfinderFrame(QByteArray &jpeg);
};

} // namespace qzl
