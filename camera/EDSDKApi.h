#pragma once
// TEDSDK: the back end of the EOS cameras, driven through libEDSDK.so. EOS cameras have no zoom and no
// focus lock here; live view is fetched frame by frame by the component's timer.
#include "camera/CamDefines.h"
#include "platform/sdk/EdSdk.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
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
    // Failed transfers of the first item of DownloadQueue.
    static constexpr int kTransferAttempts = 3;
    int FirstItemFailures = 0;
    // The result of the last call that failed through CheckError.
    std::atomic<uint32_t> LastError{0};

    void StartSDK();
    void EnumerateCameras(QStringList &names, std::vector<EdsCameraRef> &cameraList);
    // Registers the component's handlers with the slot index itself as context, then opens the session.
    ConnectInfoType Connect(EdsStateEventHandler stateHandler, int32_t ConnectToCamera, EdsContext context,
                            const std::vector<EdsCameraRef> &cameraList);
    void Disconnect();
    void FinishSDK();
    void SetTimeInCamera(const QDateTime &localTime);
    // One hour (as days) while daylight-saving time is in force with a bias of -60 minutes; else 0.
    double DaylightOffset();
    void SetOwnerName(const QString &ownerName);
    uint32_t GetBodyID();
    bool SupportsRemoteMode() { return true; }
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
    // A failure removes the partial file; left says what became of the picture: the first item stays
    // first for the next attempt until its last one, then goes (the picture stays on the camera).
    void RemoteGetPicture(const QString &fileName, uint8_t pictureKind, EdsContext context,
                          TransferLeftType &left);
    void KeepAlive();
    void NotifyProbeProgress(int32_t percent);
    void QueueDirectoryItem(EdsDirectoryItemRef item);
    void CheckError(EdsError result, const char *label);

    // Releases an object reference the component does not keep (EdsRelease).
    static void ReleaseObject(EdsBaseRef ref);
    // One live-view frame for the component's timer: true with the JPEG bytes, false when the camera
    // has no new frame yet; raises for any other failure.
    bool DownloadViewfinderFrame(QByteArray &jpeg);

    // The daylight bias in minutes while daylight-saving time is in force (nullopt when it is not);
    // injectable. Returns the previous provider; an empty function restores the system's.
    static std::function<std::optional<int>()> SetDaylightBiasProvider(std::function<std::optional<int>()> p);

private:
    bool NewCoding();
    std::optional<uint32_t> ReadUInt(EdsPropertyID property);
    // Writes with the retry rule: every 100 ms for at most 5 s and 51 attempts; a lasting error is
    // dropped.
    void SetWithRetry(EdsPropertyID property, uint32_t size, const void *data);
    void SetWithRetry(EdsPropertyID property, uint32_t value) { SetWithRetry(property, 4, &value); }
    void Probe(const QString &cacheDir, RemoteCapabilitiesType &capabilities);
};

} // namespace qzl
