#pragma once
// TCamRemote: the one object through which the program drives a camera. It hides the three SDK
// generations (TCDSDK, TPRSDK, TEDSDK) behind one set of operations, each family behind the one
// back-end interface (camera/detail/CamBackend.h), and turns the SDKs' callbacks into
// its six events, which it always delivers on the main thread: an event raised on the component's own
// thread goes out directly, one that an SDK raises on its own thread is copied and posted.
#include "camera/CamDefines.h"
#include "platform/sdk/CdSdk.h"
#include "platform/sdk/EdSdk.h"
#include "platform/sdk/PrSdk.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QFile;
class QTimer;

namespace qzl {

class TCDSDK;
class TPRSDK;
class TEDSDK;
class CamBackend;

// A published event: assignable like a method reference, tested for being assigned from any thread.
template <typename F> class CamEvent
{
public:
    CamEvent &operator=(F handler)
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        assigned_ = bool(handler_);
        return *this;
    }
    CamEvent &operator=(std::nullptr_t) { return *this = F(); }
    explicit operator bool() const { return assigned_; }
    template <typename... A> void operator()(A &&...args) const
    {
        F handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler)
            handler(std::forward<A>(args)...);
    }

private:
    mutable std::mutex mutex_;
    F handler_;
    std::atomic<bool> assigned_{false};
};

class TCamRemote : public QObject
{
    Q_OBJECT

public:
    explicit TCamRemote(QObject *owner = nullptr);
    ~TCamRemote() override;

    // Published properties.
    float Version = 5.1f;
    int32_t EOSViewfinderRefreshInterval = 100;
    CamEvent<TNotifyCameraEvent> OnEvent;
    CamEvent<TNotifyRemoteEvent> OnRemoteEvent;
    CamEvent<TNotifyRemoteTakePictureEvent> OnRemoteTakePictureEvent;
    CamEvent<TNotifyRemoteGetPictureEvent> OnRemoteGetPictureEvent;
    CamEvent<TNotifyRemoteProbeParamEvent> OnRemoteProbeParamEvent;
    CamEvent<TNotifyViewfinderEvent> OnViewfinderEvent;
    ReleaseDataKindType ReleaseDataKind() const { return ReleaseDataKind_; }
    ReleaseModeType ReleaseMode() const { return ReleaseMode_; }

    void StartTheSDKs();
    CameraListsType EnumerateCameras();
    ConnectInfoType Connect(CameraFamilyType CameraFamily, int32_t ConnectToCamera);
    void Disconnect();
    void FinishSDKs();
    void SetTimeInCamera(const QDateTime &localTime);
    void SetOwnerName(const QString &ownerName);
    uint32_t GetBodyID();
    bool SupportsRemoteMode();
    void EnterRemoteMode(ReleaseModeType ReleaseMode, ReleaseDataKindType ReleaseDataKind, bool Probe,
                         const QString &CacheDir, RemoteCapabilitiesType &Capabilities);
    void ExitRemoteMode();
    void StartViewfinder();
    void StopViewfinder();
    void SetViewfinderOutput(int output);
    void DoAeAfAwb();
    ZoomInfoType GetZoom();
    void SetZoomPos(int32_t position);
    void RemoteAFLock(bool Lock);
    RemoteParamsType GetRemoteParams();
    void SetRemoteParams(RemoteParamsType params);
    void RemoteLoadCameraRemoteParams(const QString &fileName);
    void RemoteSaveCameraRemoteParams(const QString &fileName);
    void RemoteTakePicture();
    // PictureKind (EOS only): 0 thumbnail, 1 picture. A transfer that fails removes what it wrote of
    // the file; LastTransferLeft() then says what became of the picture.
    void RemoteGetPicture(const QString &fileName, uint8_t PictureKind = 1);
    TransferLeftType LastTransferLeft() const { return LastTransferLeft_; }
    // What becomes of the released pictures still waiting when this connection ends: the older
    // PowerShot SDK keeps them and hands them out in order at the camera's next connection; the newer
    // PowerShot SDK and EDSDK name each by a reference of the session, and the camera announces the ones
    // it still holds for the computer again to its next session. Lost without a connection.
    WaitingPicturesType WaitingPicturesAfterConnection() const;
    void KeepAlive();

    // State.
    const ConnectInfoType &ConnectInfo() const { return ConnectInfo_; }
    bool InRemoteMode() const { return InRemoteMode_; }
    bool ViewfinderOn() const { return ViewfinderOn_; }
    int32_t InstanceIndex() const { return InstanceIndex_; }
    int32_t ConnectToCamera() const { return ConnectToCamera_; }
    bool VistaOrLater() const { return VistaOrLater_; }
    QTimer *TimerEOSViewfinder() const { return TimerEOSViewfinder_; }
    // The tick of the EOS live-view timer: one frame per tick.
    void TimerEOSViewfinderTimer();

    // The platform flag that keeps the PowerShot SDK from starting (false here): nullopt makes
    // StartTheSDKs fail as when the platform cannot tell. Returns the previous provider.
    static std::function<std::optional<bool>()>
    SetVistaOrLaterProvider(std::function<std::optional<bool>()> provider);

    // Process-wide lists, for inspection.
    static int CDDeviceCount();
    static int InstanceCount();

private:
    friend struct CamCallbacks;
    friend struct CamRemoteTestAccess;
    // The three families' back ends behind CamBackend; they reach into the component's state of their
    // family (release queue, transfer file, live-view timer).
    template <typename SDK, auto ViewfinderCallback> class PowerShotBackend;
    class CDBackend;
    class PRBackend;
    class EOSBackend;
    // The back end of the connection (none without one): EOS goes to EDSDK; a PowerShot camera to the
    // CD-SDK when its index falls within CDDeviceList, else to the PowerShot SDK.
    CamBackend *Chosen() const;
    CamBackend *BackendFor(CameraFamilyType family, int32_t connectToCamera) const;
    void RequireConnected() const;
    void RequireRemote() const;
    void RequireViewfinder() const;

    // Main-thread delivery.
    void Deliver(std::function<void(TCamRemote &)> raise);
    void QueueFrame(const void *data, uint32_t size);
    void DeliverFrame();
    void RaiseFrame(const QByteArray &jpeg);

    QTimer *TimerEOSViewfinder_ = nullptr;
    ConnectInfoType ConnectInfo_;
    bool InRemoteMode_ = false;
    bool ViewfinderOn_ = false;
    // A PowerShot live-view stop failed: the library may still run it, so the next start stops it first.
    bool ViewfinderLeftRunning_ = false;
    ReleaseDataKindType ReleaseDataKind_ = ReleaseDataKindTakeOnlyThumbnail;
    ReleaseModeType ReleaseMode_ = ReleaseModeOnlyToPC;
    int32_t InstanceIndex_ = -1;
    int32_t ConnectToCamera_ = 0;
    // Counts connections made and ended: events posted by one are dropped once it is over.
    std::atomic<uint32_t> ConnectionNumber_{0};
    std::deque<prPtpEvent> ReleaseQueue;
    // Failed transfers per object handle of a queued record; a record is dropped after the last attempt.
    static constexpr int kTransferAttempts = 3;
    std::map<uint32_t, int> TransferFailures_;
    TransferLeftType LastTransferLeft_ = TransferLeftType::Nothing;
    std::unique_ptr<QFile> TransferStream;
    bool TransferWritten = false;
    // Why writing TransferStream failed; empty while every chunk reached the file.
    QString TransferError;
    bool VistaOrLater_ = false;
    // Set when the EOS camera reported its end or a live-view tick found it gone; live view then stops
    // at the next failing tick instead of failing every tick.
    std::atomic<bool> EOSCameraLost_{false};
    // The EOS live-view errors of the current live-view run that were already reported.
    QSet<QString> ViewfinderErrorsReported_;
    std::unique_ptr<TCDSDK> CDSDK_;
    std::unique_ptr<TPRSDK> PRSDK_;
    std::unique_ptr<TEDSDK> EDSDK_;
    std::unique_ptr<CamBackend> CDBackend_;
    std::unique_ptr<CamBackend> PRBackend_;
    std::unique_ptr<CamBackend> EOSBackend_;

    std::mutex frameMutex_;
    QByteArray pendingFrame_;
    bool framePosted_ = false;
};

// Raises OnRemoteProbeParamEvent of the instance in that slot (used by the back ends).
void RaiseProbeProgress(int32_t instanceIndex, int32_t percent);

// The process-wide queue lock, over every instance's release queue and the EOS download queues.
std::mutex &CamQueueLock();

} // namespace qzl

// The SDK callbacks the component hands to its back ends; each returns 0 to the library.
extern "C" {
cdResult CDEventCallback(uint32_t EventCode, const uint32_t *pData, uint32_t DataSize, cdContext Context);
cdResult ReleaseEventCallback(uint32_t EventCode, const uint32_t *pData, uint32_t DataSize,
                              cdContext Context);
cdResult CDViewfinderCallback(const void *pBuf, uint32_t Size, uint32_t Format, cdContext Context);
cdResult CDReleaseProgress(uint32_t Progress, uint32_t Status, cdContext Context);
cdResult CDGetReleasedDataProgress(uint32_t Progress, uint32_t Status, cdContext Context);
prResponse PREventCallback(prHandle hCamera, prContext Context, const prPtpEvent *pEvent);
prResponse PRViewfinderCallback(prHandle hCamera, prContext Context, uint32_t Size, const void *pData);
prResponse PRReleasedDataCallback(prHandle hCamera, uint32_t ObjectHandle, prContext Context,
                                  const prProgress *pProgress);
EdsError EOSPropertyEventHandler(EdsPropertyEvent Event, EdsPropertyID Property, uint32_t Param,
                                 EdsContext Context);
EdsError EOSStateEventHandler(EdsStateEvent Event, uint32_t Param, EdsContext Context);
EdsError EOSObjectEventHandler(EdsObjectEvent Event, EdsBaseRef Ref, EdsContext Context);
EdsError EOSProgressCallback(uint32_t Percent, EdsContext Context, bool *pCancel);
}
