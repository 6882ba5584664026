#include "camera/CamRemote.h"

#include "camera/CDSDKApi.h"
#include "camera/CamLib.h"
#include "camera/EDSDKApi.h"
#include "camera/PRSDKApi.h"
#include "camera/detail/CamBackend.h"
#include "base/AtomicFile.h"
#include "base/DebugLog.h"
#include "base/Guard.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cstring>

namespace qzl {

namespace {

std::mutex gConnectLock;
std::mutex gDestroyLock;
std::mutex gQueueLock;

// Process-wide lists; the instance list and the device lists live while at least one instance does.
std::vector<TCamRemote *> *gInstances = nullptr;
std::vector<cdSourceInfo> *gCDDeviceList = nullptr;
std::vector<PRDeviceRecord> *gPRDeviceList = nullptr;
std::vector<EdsCameraRef> *gEOSCameraList = nullptr;
// Slots of instance lists already freed: a new list numbers its slots after them, so that a callback
// still carrying the index of an instance of an earlier list never finds a newer instance.
uintptr_t gRetiredSlots = 0;
// The name lists live from the start of the SDKs to FinishSDKs.
std::optional<QStringList> gPowerShotNames;
std::optional<QStringList> gEOSNames;
bool gSDKsStarted = false;

std::mutex gProviderMutex;
std::function<std::optional<bool>()> gVistaProvider;

std::optional<bool> vistaOrLater()
{
    std::function<std::optional<bool>()> provider;
    {
        std::lock_guard lock(gProviderMutex);
        provider = gVistaProvider;
    }
    return provider ? provider() : std::optional<bool>(false);
}

constexpr uint8_t severityOfCDEvent(uint32_t code)
{
    switch ((code >> 16) & 0xF) {
    case 0: return EventSeverityNormal;
    case 2: return EventSeverityWarning;
    case 4: return EventSeverityShutdown;
    default: return 0;
    }
}

} // namespace

std::mutex &CamQueueLock()
{
    return gQueueLock;
}

// The callbacks' access to the component: look-up, then the SDK-thread part under DestroyLock, then
// the event, raised directly on the component's own thread or posted to it.
struct CamCallbacks
{
    using Raise = std::function<void(TCamRemote &)>;

    // DestroyLock must be held.
    static TCamRemote *Lookup(uintptr_t context)
    {
        if (!gInstances || context < gRetiredSlots || context - gRetiredSlots >= gInstances->size())
            return nullptr;
        return (*gInstances)[context - gRetiredSlots];
    }

    // An event a connection raised, posted: dropped when it arrives after that connection ended, so
    // that a late word of an old session (its loss above all) never acts on the next one.
    static void PostOfConnection(TCamRemote *r, Raise raise)
    {
        const uint32_t connection = r->ConnectionNumber_;
        Post(r, [connection, raise = std::move(raise)](TCamRemote &t) {
            if (t.ConnectionNumber_ == connection)
                raise(t);
            else
                debugLog(QStringLiteral("An event of an earlier connection was dropped"));
        });
    }

    static void Post(TCamRemote *r, Raise raise)
    {
        const uintptr_t index = uintptr_t(r->InstanceIndex_);
        QMetaObject::invokeMethod(
            r,
            [index, raise = std::move(raise)] {
                TCamRemote *instance;
                {
                    std::lock_guard lock(gDestroyLock);
                    instance = Lookup(index);
                }
                // After Destroy the slot is empty: nothing reaches a freed back end.
                if (instance)
                    guarded([&] { raise(*instance); })();
            },
            Qt::QueuedConnection);
    }

    // sync runs under DestroyLock (false: stop); raise runs on the component's thread.
    template <typename Sync> static bool Dispatch(uintptr_t context, Sync &&sync, Raise raise)
    {
        TCamRemote *direct = nullptr;
        {
            std::lock_guard lock(gDestroyLock);
            TCamRemote *r = Lookup(context);
            if (!r)
                return false;
            if (!sync(*r))
                return true;
            if (QThread::currentThread() == r->thread())
                direct = r;
            else
                PostOfConnection(r, std::move(raise));
        }
        if (direct)
            raise(*direct);
        return true;
    }

    static bool Dispatch(uintptr_t context, Raise raise)
    {
        return Dispatch(
            context, [](TCamRemote &) { return true; }, std::move(raise));
    }

    static void KeepAliveQuietly(TCamRemote &r)
    {
        try {
            r.KeepAlive();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Warning: KeepAlive failed: ") + QString::fromUtf8(e.what()));
        }
    }

    static void Frame(uintptr_t context, const void *data, uint32_t size)
    {
        TCamRemote *direct = nullptr;
        {
            std::lock_guard lock(gDestroyLock);
            TCamRemote *r = Lookup(context);
            if (!r || !r->OnViewfinderEvent || !data)
                return;
            if (QThread::currentThread() == r->thread())
                direct = r;
            else
                r->QueueFrame(data, size);
        }
        if (direct)
            direct->RaiseFrame(QByteArray(static_cast<const char *>(data), int(size)));
    }

    static void CameraEvent(uintptr_t context, EventCallbackType event)
    {
        Dispatch(
            context, [](TCamRemote &r) { return bool(r.OnEvent); },
            [event](TCamRemote &r) { r.OnEvent(event); });
    }

    static void RemoteEvent(uintptr_t context, RemoteEventCallbackType event,
                            AdditionNotifyRemoteEventType data)
    {
        Dispatch(
            context, [](TCamRemote &r) { return bool(r.OnRemoteEvent); },
            [event, data](TCamRemote &r) { r.OnRemoteEvent(event, data); });
    }

    static void QueueRelease(TCamRemote &r, const prPtpEvent &record)
    {
        std::lock_guard lock(gQueueLock);
        r.ReleaseQueue.push_back(record);
    }

    static void MarkEOSCameraLost(uintptr_t context)
    {
        std::lock_guard lock(gDestroyLock);
        if (TCamRemote *r = Lookup(context))
            r->EOSCameraLost_ = true;
    }

    static bool Downloading(TCamRemote &r) { return r.EDSDK_->DownloadState.load() == 1; }

    // A library's progress report, raised by `handler` (with `whileDownloading`, only during an EOS
    // download); a pause after it gives the window time to show it. False: the component is gone.
    template <typename Handler>
    static bool Progress(uintptr_t context, Handler TCamRemote::*handler, int32_t percent,
                         bool whileDownloading = false)
    {
        if (!Dispatch(
                context,
                [handler, whileDownloading](TCamRemote &r) {
                    return (!whileDownloading || Downloading(r)) && bool(r.*handler);
                },
                [handler, percent](TCamRemote &r) { (r.*handler)(percent); }))
            return false;
        qzl::CamSleep(10);
        return true;
    }

    // One chunk of a PowerShot SDK transfer: valid only during the callback, so written at once.
    // False once the picture cannot reach the file: the SDK then ends the transfer and the camera
    // keeps the picture.
    static bool WriteChunk(uintptr_t context, uint32_t length, const void *data)
    {
        std::lock_guard lock(gDestroyLock);
        TCamRemote *r = Lookup(context);
        if (!r)
            return true;
        if (length > 0 && data && r->TransferStream) {
            if (r->TransferStream->write(static_cast<const char *>(data), qint64(length)) != qint64(length) &&
                r->TransferError.isEmpty())
                r->TransferError = r->TransferStream->errorString();
            r->TransferWritten = true;
        } else if (length == 0 && r->TransferWritten) {
            r->TransferWritten = false;
            // Buffered bytes that cannot be written (a full disk) fail here, not when the file closes.
            if (!r->TransferStream->flush() && r->TransferError.isEmpty())
                r->TransferError = r->TransferStream->errorString();
            r->TransferStream.reset();
        }
        return r->TransferError.isEmpty();
    }

    static void ObjectEvent(uintptr_t context, uint32_t event, EdsBaseRef ref)
    {
        {
            std::lock_guard lock(gDestroyLock);
            TCamRemote *r = Lookup(context);
            if (!r)
                return;
            if (event == 0x208 && r->OnRemoteEvent) {
                {
                    std::lock_guard queueLock(gQueueLock);
                    r->EDSDK_->QueueDirectoryItem(ref);
                }
                AdditionNotifyRemoteEventType extra;
                extra.ReportKind = 2;
                extra.ImageKind = 2;
                PostOfConnection(
                    r, [extra](TCamRemote &t) { t.OnRemoteEvent(RemoteEventCallbackReleaseImageReady, extra); });
                return;
            }
        }
        // A reference nobody keeps is released on the library's thread, with no lock held.
        TEDSDK::ReleaseObject(ref);
    }

    // Exceptions never unwind into a library.
    template <typename F> static void Shielded(F &&f)
    {
        try {
            f();
        } catch (...) {
            handleCurrentException();
        }
    }
};

// --- The families' back ends ------------------------------------------------------------------------

namespace {

// Live view that a failed stop left running is stopped first, or the library refuses to start it.
template <typename SDK> void stopLeftOverViewfinder(bool &leftRunning, SDK &sdk)
{
    if (!leftRunning)
        return;
    try {
        sdk.StopViewfinder();
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Warning: live view left over could not be stopped: ") +
                 QString::fromUtf8(e.what()));
    }
    leftRunning = false;
}

} // namespace

// What the two PowerShot libraries do alike: the same calls with the CD-SDK's context and release
// progress, zoom and one-shot AE/AF/AWB, and live view that a failed stop left running stopped before
// the next start.
template <typename SDK, auto ViewfinderCallback> class TCamRemote::PowerShotBackend : public CamBackend
{
public:
    PowerShotBackend(TCamRemote &owner, SDK &library) : r(owner), sdk(library) {}

    void StartSDK() override { sdk.StartSDK(); }
    void FinishSDK() override { sdk.FinishSDK(); }
    void SetTimeInCamera(const QDateTime &localTime) override { sdk.SetTimeInCamera(localTime); }
    void SetOwnerName(const QString &ownerName) override { sdk.SetOwnerName(ownerName); }
    uint32_t GetBodyID() override { return sdk.GetBodyID(); }
    bool SupportsRemoteMode() override { return sdk.SupportsRemoteMode(); }
    void EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType releaseDataKind, bool probe,
                         const QString &cacheDir, RemoteCapabilitiesType &capabilities) override
    {
        sdk.EnterRemoteMode(releaseMode, releaseDataKind, probe, cacheDir, ReleaseEventCallback, context(),
                            capabilities);
    }
    void ExitRemoteMode() override { sdk.ExitRemoteMode(); }
    void StartViewfinder() override
    {
        stopLeftOverViewfinder(r.ViewfinderLeftRunning_, sdk);
        sdk.StartViewfinder(ViewfinderCallback, context());
        r.ViewfinderOn_ = true;
    }
    // A stop that fails may leave the library's live view running: the next start stops it first.
    void StopViewfinder() override
    {
        r.ViewfinderOn_ = false;
        r.ViewfinderLeftRunning_ = true;
        sdk.StopViewfinder();
        r.ViewfinderLeftRunning_ = false;
    }
    void SetViewfinderOutput(int output) override { sdk.SetViewfinderOutput(output); }
    void DoAeAfAwb() override { sdk.DoAeAfAwb(); }
    ZoomInfoType GetZoom() override { return sdk.GetZoom(); }
    void SetZoomPos(int32_t position) override { sdk.SetZoomPos(position); }
    void RemoteAFLock(bool lock) override { sdk.RemoteAFLock(lock); }
    RemoteParamsType GetRemoteParams(QString *readFailure) override
    {
        return sdk.GetRemoteParams(readFailure);
    }
    void SetRemoteParams(RemoteParamsType params) override { sdk.SetRemoteParams(params); }
    // Both PowerShot libraries report the release through the CD-SDK progress callback.
    void RemoteTakePicture() override { sdk.RemoteTakePicture(CDReleaseProgress, context()); }
    void KeepAlive() override { sdk.KeepAlive(); }

protected:
    cdContext context() const { return cdContext(r.InstanceIndex_); }

    TCamRemote &r;
    SDK &sdk;
};

// The older PowerShot cameras: the CD-SDK keeps the released pictures and writes the file itself.
class TCamRemote::CDBackend final : public TCamRemote::PowerShotBackend<TCDSDK, &CDViewfinderCallback>
{
public:
    explicit CDBackend(TCamRemote &owner) : PowerShotBackend(owner, *owner.CDSDK_) {}

    void EnumerateCameras(QStringList &names) override { sdk.EnumerateCameras(names, *gCDDeviceList); }
    ConnectInfoType Connect(int32_t connectToCamera) override
    {
        return sdk.Connect(CDEventCallback, connectToCamera, context(), *gCDDeviceList);
    }
    void Disconnect() override { sdk.Disconnect(); }
    void RemoteGetPicture(const QString &fileName, uint8_t /*pictureKind*/) override
    {
        bool kept = false;
        try {
            sdk.RemoteGetPicture(fileName, CDGetReleasedDataProgress, context(), kept);
        } catch (...) {
            r.LastTransferLeft_ = kept ? TransferLeftType::Kept : TransferLeftType::Nothing;
            throw;
        }
    }
    WaitingPicturesType WaitingPicturesAfterConnection() const override { return WaitingPicturesType::Kept; }
};

// The newer PowerShot cameras: the component queues the release records and writes the chunks the
// PowerShot SDK hands to PRReleasedDataCallback.
class TCamRemote::PRBackend final : public TCamRemote::PowerShotBackend<TPRSDK, &PRViewfinderCallback>
{
public:
    explicit PRBackend(TCamRemote &owner) : PowerShotBackend(owner, *owner.PRSDK_) {}

    void EnumerateCameras(QStringList &names) override
    {
        sdk.EnumerateCameras(names, *gPRDeviceList, *gCDDeviceList);
    }
    ConnectInfoType Connect(int32_t connectToCamera) override
    {
        return sdk.Connect(PREventCallback, connectToCamera, context(), *gPRDeviceList,
                           int(gCDDeviceList->size()));
    }
    void Disconnect() override
    {
        sdk.Disconnect();
        // The records name objects of the closed session: the camera announces again to its next session
        // what it still holds for the computer.
        std::lock_guard lock(gQueueLock);
        r.ReleaseQueue.clear();
        r.TransferFailures_.clear();
    }
    void RemoteGetPicture(const QString &fileName, uint8_t pictureKind) override;
    WaitingPicturesType WaitingPicturesAfterConnection() const override
    {
        return WaitingPicturesType::Announced;
    }
};

void TCamRemote::PRBackend::RemoteGetPicture(const QString &fileName, uint8_t /*pictureKind*/)
{
    prPtpEvent record;
    {
        std::lock_guard lock(gQueueLock);
        if (r.ReleaseQueue.empty())
            throw ECamException(QStringLiteral("There are no pictures to download"));
        record = r.ReleaseQueue.front();
    }
    // The record goes behind the others, so that one picture the camera cannot deliver blocks no
    // later one; after its last attempt it is dropped (the picture stays on the camera).
    auto failed = [&] {
        std::lock_guard lock(gQueueLock);
        if (r.ReleaseQueue.empty() || std::memcmp(&r.ReleaseQueue.front(), &record, sizeof record) != 0)
            return;
        r.ReleaseQueue.pop_front();
        const uint32_t handle = record.Parameter[0];
        if (++r.TransferFailures_[handle] < kTransferAttempts) {
            r.ReleaseQueue.push_back(record);
            r.LastTransferLeft_ = TransferLeftType::Kept;
        } else {
            r.TransferFailures_.erase(handle);
            r.LastTransferLeft_ = TransferLeftType::OnCameraOnly;
            debugLog(QStringLiteral("Release record dropped after %1 failed transfers: object 0x%2")
                         .arg(kTransferAttempts)
                         .arg(handle, 8, 16, QLatin1Char('0')));
        }
    };
    // Truncated, so that a longer old file keeps no stale tail.
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failed();
        throw EInOutError(fileName + QStringLiteral(": ") + file->errorString());
    }
    r.TransferStream = std::move(file);
    r.TransferWritten = false;
    r.TransferError.clear();
    // What a failed transfer wrote is no picture: the file goes (a device such as /dev/full stays).
    auto dropFile = [&] {
        r.TransferStream.reset();
        r.TransferWritten = false;
        if (QFileInfo(fileName).isFile())
            QFile::remove(fileName);
    };
    try {
        sdk.RemoteGetPicture(record, PRReleasedDataCallback, prContext(r.InstanceIndex_));
    } catch (...) {
        dropFile();
        failed();
        // The transfer ended because the file could not be written: that is the error to show.
        if (!r.TransferError.isEmpty())
            throw EInOutError(fileName + QStringLiteral(": ") + r.TransferError);
        throw;
    }
    // A picture that did not reach the file is not reported as transferred.
    if (!r.TransferError.isEmpty()) {
        dropFile();
        failed();
        throw EInOutError(fileName + QStringLiteral(": ") + r.TransferError);
    }
    std::lock_guard lock(gQueueLock);
    if (!r.ReleaseQueue.empty() && std::memcmp(&r.ReleaseQueue.front(), &record, sizeof record) == 0)
        r.ReleaseQueue.pop_front();
    r.TransferFailures_.erase(record.Parameter[0]);
}

// The EOS cameras: no zoom, no one-shot AE/AF/AWB and no focus lock; live view is fetched frame by
// frame by the component's timer, and the back end queues the released pictures itself.
class TCamRemote::EOSBackend final : public CamBackend
{
public:
    explicit EOSBackend(TCamRemote &owner) : r(owner), sdk(*owner.EDSDK_) {}

    void StartSDK() override { sdk.StartSDK(); }
    void EnumerateCameras(QStringList &names) override { sdk.EnumerateCameras(names, *gEOSCameraList); }
    void FinishSDK() override { sdk.FinishSDK(); }
    ConnectInfoType Connect(int32_t connectToCamera) override
    {
        return sdk.Connect(EOSStateEventHandler, connectToCamera, context(), *gEOSCameraList);
    }
    void Disconnect() override { sdk.Disconnect(); }
    void SetTimeInCamera(const QDateTime &localTime) override { sdk.SetTimeInCamera(localTime); }
    void SetOwnerName(const QString &ownerName) override { sdk.SetOwnerName(ownerName); }
    uint32_t GetBodyID() override { return sdk.GetBodyID(); }
    bool SupportsRemoteMode() override { return sdk.SupportsRemoteMode(); }
    void EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType releaseDataKind, bool probe,
                         const QString &cacheDir, RemoteCapabilitiesType &capabilities) override
    {
        sdk.EnterRemoteMode(releaseMode, releaseDataKind, probe, cacheDir, context(), capabilities);
    }
    void ExitRemoteMode() override { sdk.ExitRemoteMode(); }
    void StartViewfinder() override
    {
        sdk.StartViewfinder();
        r.ViewfinderOn_ = true;
        r.EOSCameraLost_ = false;
        r.ViewfinderErrorsReported_.clear();
        if (r.EOSViewfinderRefreshInterval > 0) {
            r.TimerEOSViewfinder_->setInterval(r.EOSViewfinderRefreshInterval);
            r.TimerEOSViewfinder_->start();
        }
    }
    void StopViewfinder() override
    {
        r.TimerEOSViewfinder_->stop();
        sdk.StopViewfinder();
        r.ViewfinderOn_ = false;
    }
    void SetViewfinderOutput(int output) override { sdk.SetViewfinderOutput(output); }
    // EOS cameras have no one-shot AE/AF/AWB here and no zoom the library drives: nothing to do, and
    // the zoom reads as all zeros.
    void DoAeAfAwb() override {}
    ZoomInfoType GetZoom() override { return ZoomInfoType{}; }
    void SetZoomPos(int32_t /*position*/) override {}
    // Fails: EOS cameras have no focus lock here.
    void RemoteAFLock(bool lock) override { sdk.RemoteAFLock(lock); }
    // A property the library cannot read leaves its field 0, failed or missing alike: nothing to report.
    RemoteParamsType GetRemoteParams(QString * /*readFailure*/) override { return sdk.GetRemoteParams(); }
    void SetRemoteParams(RemoteParamsType params) override { sdk.SetRemoteParams(params); }
    void RemoteTakePicture() override { sdk.RemoteTakePicture(context()); }
    void RemoteGetPicture(const QString &fileName, uint8_t pictureKind) override
    {
        sdk.RemoteGetPicture(fileName, pictureKind, context(), r.LastTransferLeft_);
    }
    void KeepAlive() override { sdk.KeepAlive(); }
    WaitingPicturesType WaitingPicturesAfterConnection() const override
    {
        return WaitingPicturesType::Announced;
    }

private:
    EdsContext context() const { return EdsContext(r.InstanceIndex_); }

    TCamRemote &r;
    TEDSDK &sdk;
};

// --- Creation and destruction ---------------------------------------------------------------------

TCamRemote::TCamRemote(QObject *owner) : QObject(owner)
{
    CDSDK_ = std::make_unique<TCDSDK>();
    PRSDK_ = std::make_unique<TPRSDK>();
    EDSDK_ = std::make_unique<TEDSDK>();
    TimerEOSViewfinder_ = new QTimer(this);
    guardedConnect(TimerEOSViewfinder_, &QTimer::timeout, this, [this] { TimerEOSViewfinderTimer(); });
    {
        std::lock_guard lock(gDestroyLock);
        if (!gCDDeviceList)
            gCDDeviceList = new std::vector<cdSourceInfo>;
        if (!gPRDeviceList)
            gPRDeviceList = new std::vector<PRDeviceRecord>;
        if (!gEOSCameraList)
            gEOSCameraList = new std::vector<EdsCameraRef>;
        if (!gInstances)
            gInstances = new std::vector<TCamRemote *>;
        // Emptied slots are never reused: a late callback must not find a newer instance.
        gInstances->push_back(this);
        InstanceIndex_ = int32_t(gRetiredSlots + gInstances->size() - 1);
    }
    TransferWritten = false;
    CDSDK_->InstanceIndex = InstanceIndex_;
    PRSDK_->InstanceIndex = InstanceIndex_;
    EDSDK_->InstanceIndex = InstanceIndex_;
    CDBackend_ = std::make_unique<CDBackend>(*this);
    PRBackend_ = std::make_unique<PRBackend>(*this);
    EOSBackend_ = std::make_unique<EOSBackend>(*this);
}

TCamRemote::~TCamRemote()
{
    {
        std::lock_guard lock(gDestroyLock);
        const uintptr_t index = uintptr_t(InstanceIndex_);
        if (gInstances && InstanceIndex_ >= 0 && index >= gRetiredSlots &&
            index - gRetiredSlots < gInstances->size())
            (*gInstances)[index - gRetiredSlots] = nullptr;
        if (gInstances &&
            std::all_of(gInstances->begin(), gInstances->end(), [](TCamRemote *r) { return !r; })) {
            gRetiredSlots += gInstances->size();
            delete gInstances;
            gInstances = nullptr;
            delete gCDDeviceList;
            gCDDeviceList = nullptr;
            delete gPRDeviceList;
            gPRDeviceList = nullptr;
            delete gEOSCameraList;
            gEOSCameraList = nullptr;
        }
    }
    {
        std::lock_guard lock(gQueueLock);
        ReleaseQueue.clear();
    }
    TransferStream.reset();
}

std::function<std::optional<bool>()>
TCamRemote::SetVistaOrLaterProvider(std::function<std::optional<bool>()> provider)
{
    std::lock_guard lock(gProviderMutex);
    std::swap(gVistaProvider, provider);
    return provider;
}

int TCamRemote::CDDeviceCount()
{
    std::lock_guard lock(gDestroyLock);
    return gCDDeviceList ? int(gCDDeviceList->size()) : 0;
}

int TCamRemote::InstanceCount()
{
    std::lock_guard lock(gDestroyLock);
    return gInstances
               ? int(std::count_if(gInstances->begin(), gInstances->end(), [](TCamRemote *r) { return r; }))
               : 0;
}

// --- Dispatch and guards ---------------------------------------------------------------------------

CamBackend *TCamRemote::BackendFor(CameraFamilyType family, int32_t connectToCamera) const
{
    switch (family) {
    case CameraFamilyEOS: return EOSBackend_.get();
    case CameraFamilyPowerShot:
        return gCDDeviceList && connectToCamera < int32_t(gCDDeviceList->size()) ? CDBackend_.get()
                                                                                 : PRBackend_.get();
    default: return nullptr;
    }
}

CamBackend *TCamRemote::Chosen() const
{
    return BackendFor(ConnectInfo_.CameraFamily, ConnectToCamera_);
}

void TCamRemote::RequireConnected() const
{
    if (ConnectInfo_.CameraFamily == CameraFamilyNone)
        throw ECamException(QStringLiteral("No camera is connected"));
}

void TCamRemote::RequireRemote() const
{
    if (!InRemoteMode_)
        throw ECamException(QStringLiteral("Camera not in remote mode"));
}

void TCamRemote::RequireViewfinder() const
{
    if (!ViewfinderOn_)
        throw ECamException(QStringLiteral("Camera not in viewfinder mode"));
}

// --- SDKs ------------------------------------------------------------------------------------------

void TCamRemote::StartTheSDKs()
{
    const std::optional<bool> vista = vistaOrLater();
    if (!vista)
        throw EInOutError(QStringLiteral(
            "Could not detect windows version, which is required for EOS-support (StartTheSDKs)"));
    VistaOrLater_ = *vista;
    if (gSDKsStarted)
        return;
    if (!gPowerShotNames)
        gPowerShotNames.emplace();
    if (!gEOSNames)
        gEOSNames.emplace();
    CDBackend_->StartSDK();
    if (!VistaOrLater_)
        PRBackend_->StartSDK();
    EOSBackend_->StartSDK();
    gSDKsStarted = true;
}

CameraListsType TCamRemote::EnumerateCameras()
{
    StartTheSDKs();
    gPowerShotNames->clear();
    gEOSNames->clear();
    // The CD-SDK cameras first: the PowerShot SDK drops from them every camera it lists too, so that the
    // first CDDeviceList entries of the PowerShot names stay the CD-SDK cameras.
    CDBackend_->EnumerateCameras(*gPowerShotNames);
    if (!VistaOrLater_)
        PRBackend_->EnumerateCameras(*gPowerShotNames);
    EOSBackend_->EnumerateCameras(*gEOSNames);
    return CameraListsType{*gPowerShotNames, *gEOSNames};
}

void TCamRemote::FinishSDKs()
{
    if (!gSDKsStarted)
        return;
    gPowerShotNames.reset();
    gEOSNames.reset();
    CDBackend_->FinishSDK();
    if (!VistaOrLater_)
        PRBackend_->FinishSDK();
    EOSBackend_->FinishSDK();
    gSDKsStarted = false;
}

// --- Connection ------------------------------------------------------------------------------------

ConnectInfoType TCamRemote::Connect(CameraFamilyType CameraFamily, int32_t ConnectToCamera)
{
    std::lock_guard lock(gConnectLock);
    ConnectToCamera_ = ConnectToCamera;
    if (ConnectInfo_.CameraFamily != CameraFamilyNone)
        throw ECamException(QStringLiteral("Camera already connected."));
    ++ConnectionNumber_;
    CamBackend *backend = BackendFor(CameraFamily, ConnectToCamera);
    // Without the PowerShot SDK a camera past the CD-SDK's list connects nothing.
    if (backend == PRBackend_.get() && VistaOrLater_)
        backend = nullptr;
    if (backend)
        ConnectInfo_ = backend->Connect(ConnectToCamera);
    return ConnectInfo_;
}

void TCamRemote::Disconnect()
{
    if (CamBackend *backend = Chosen())
        backend->Disconnect();
    // What the connection raised and is still on its way goes with it.
    ++ConnectionNumber_;
    // A new connection starts without live view of its own.
    ViewfinderLeftRunning_ = false;
    ConnectInfo_.CameraFamily = CameraFamilyNone;
}

void TCamRemote::SetTimeInCamera(const QDateTime &localTime)
{
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->SetTimeInCamera(localTime);
}

void TCamRemote::SetOwnerName(const QString &ownerName)
{
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->SetOwnerName(ownerName);
}

uint32_t TCamRemote::GetBodyID()
{
    RequireConnected();
    CamBackend *backend = Chosen();
    return backend ? backend->GetBodyID() : 0;
}

bool TCamRemote::SupportsRemoteMode()
{
    RequireConnected();
    CamBackend *backend = Chosen();
    return backend && backend->SupportsRemoteMode();
}

WaitingPicturesType TCamRemote::WaitingPicturesAfterConnection() const
{
    const CamBackend *backend = Chosen();
    return backend ? backend->WaitingPicturesAfterConnection() : WaitingPicturesType::Lost;
}

// --- Release control and live view -----------------------------------------------------------------

void TCamRemote::EnterRemoteMode(ReleaseModeType ReleaseMode, ReleaseDataKindType ReleaseDataKind, bool Probe,
                                 const QString &CacheDir, RemoteCapabilitiesType &Capabilities)
{
    ReleaseMode_ = ReleaseMode;
    ReleaseDataKind_ = ReleaseDataKind;
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->EnterRemoteMode(ReleaseMode, ReleaseDataKind, Probe, CacheDir, Capabilities);
    InRemoteMode_ = true;
}

void TCamRemote::ExitRemoteMode()
{
    if (ConnectInfo_.CameraFamily == CameraFamilyNone)
        return;
    // Out of release control also when the camera refuses to leave it: nothing is released in it any
    // more, and the next EnterRemoteMode enters it anew.
    InRemoteMode_ = false;
    if (CamBackend *backend = Chosen())
        backend->ExitRemoteMode();
}

void TCamRemote::StartViewfinder()
{
    RequireRemote();
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->StartViewfinder();
}

void TCamRemote::StopViewfinder()
{
    if (!ViewfinderOn_)
        return;
    CamBackend *backend = Chosen();
    if (!backend)
        return;
    backend->StopViewfinder();
    // The library sends no frame after it stopped; one still waiting for the main thread is dropped.
    std::lock_guard lock(frameMutex_);
    pendingFrame_.clear();
}

void TCamRemote::SetViewfinderOutput(int output)
{
    RequireViewfinder();
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->SetViewfinderOutput(output);
}

void TCamRemote::DoAeAfAwb()
{
    RequireViewfinder();
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->DoAeAfAwb();
}

ZoomInfoType TCamRemote::GetZoom()
{
    RequireRemote();
    RequireConnected();
    CamBackend *backend = Chosen();
    return backend ? backend->GetZoom() : ZoomInfoType{};
}

void TCamRemote::SetZoomPos(int32_t position)
{
    RequireRemote();
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->SetZoomPos(position);
}

void TCamRemote::RemoteAFLock(bool Lock)
{
    RequireRemote();
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->RemoteAFLock(Lock);
}

// --- Shooting parameters and their files -----------------------------------------------------------

namespace {

RemoteParamsType noRemoteParams()
{
    RemoteParamsType p;
    std::memset(&p, 0, sizeof p);
    return p;
}

} // namespace

RemoteParamsType TCamRemote::GetRemoteParams()
{
    RequireRemote();
    RequireConnected();
    CamBackend *backend = Chosen();
    return backend ? backend->GetRemoteParams(nullptr) : noRemoteParams();
}

void TCamRemote::SetRemoteParams(RemoteParamsType params)
{
    RequireRemote();
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->SetRemoteParams(params);
}

void TCamRemote::RemoteLoadCameraRemoteParams(const QString &fileName)
{
    RequireRemote();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(fileName + QStringLiteral(": ") + f.errorString());
    const QByteArray data = f.read(4 + qint64(sizeof(RemoteParamsType)));
    f.close();
    int32_t tag = 0;
    if (data.size() >= 4)
        std::memcpy(&tag, data.constData(), 4);
    // A file too short to hold the record is as invalid as one with another size.
    if (tag != kRemoteParamsFileTag || data.size() < 4 + int(sizeof(RemoteParamsType)))
        throw ECamException(QStringLiteral("Camera remote parameters file ") + fileName +
                            QStringLiteral(" is of invalid data format. Please create a ") +
                            QStringLiteral("new file."));
    SetRemoteParams(RemoteParamsFromBytes(reinterpret_cast<const uint8_t *>(data.constData()) + 4));
}

void TCamRemote::RemoteSaveCameraRemoteParams(const QString &fileName)
{
    RequireRemote();
    RequireConnected();
    // The camera is read first and the file replaced only when complete, so a failure keeps the old one.
    // A read that failed would put a value into the file that the camera never had: such a save fails.
    QString readFailure;
    CamBackend *backend = Chosen();
    const RemoteParamsType params = backend ? backend->GetRemoteParams(&readFailure) : noRemoteParams();
    if (!readFailure.isEmpty())
        throw ECamException(QStringLiteral("The camera's parameters could not be read, so ") + fileName +
                            QStringLiteral(" was not written: ") + readFailure);
    const int32_t tag = kRemoteParamsFileTag;
    QByteArray data(reinterpret_cast<const char *>(&tag), 4);
    data.append(reinterpret_cast<const char *>(&params), qsizetype(sizeof params));
    const QString error = qzl::writeFileAtomically(fileName, data);
    if (!error.isEmpty())
        throw EInOutError(fileName + QStringLiteral(": ") + error);
}

// --- Release and transfer --------------------------------------------------------------------------

void TCamRemote::RemoteTakePicture()
{
    RequireRemote();
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->RemoteTakePicture();
}

void TCamRemote::RemoteGetPicture(const QString &fileName, uint8_t PictureKind)
{
    LastTransferLeft_ = TransferLeftType::Nothing;
    RequireRemote();
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->RemoteGetPicture(fileName, PictureKind);
}

void TCamRemote::KeepAlive()
{
    RequireConnected();
    if (CamBackend *backend = Chosen())
        backend->KeepAlive();
}

// --- Frames ----------------------------------------------------------------------------------------

void TCamRemote::QueueFrame(const void *data, uint32_t size)
{
    bool post = false;
    {
        std::lock_guard lock(frameMutex_);
        // One frame at most waits per instance; the newest wins.
        pendingFrame_ = QByteArray(static_cast<const char *>(data), int(size));
        if (!framePosted_) {
            framePosted_ = true;
            post = true;
        }
    }
    if (post)
        CamCallbacks::Post(this, [](TCamRemote &r) { r.DeliverFrame(); });
}

void TCamRemote::DeliverFrame()
{
    QByteArray jpeg;
    {
        std::lock_guard lock(frameMutex_);
        jpeg.swap(pendingFrame_);
        framePosted_ = false;
    }
    if (!jpeg.isEmpty())
        RaiseFrame(jpeg);
}

void TCamRemote::RaiseFrame(const QByteArray &jpeg)
{
    if (!OnViewfinderEvent)
        return;
    QBuffer stream;
    stream.setData(jpeg);
    stream.open(QIODevice::ReadOnly);
    OnViewfinderEvent(stream);
}

void TCamRemote::TimerEOSViewfinderTimer()
{
    if (EOSViewfinderRefreshInterval == 0)
        TimerEOSViewfinder_->stop();
    if (!OnViewfinderEvent || ConnectInfo_.CameraFamily == CameraFamilyNone)
        return;
    QByteArray jpeg;
    bool framed = false;
    EDSDK_->LastError = 0;
    try {
        framed = EDSDK_->DownloadViewfinderFrame(jpeg);
    } catch (...) {
        switch (EDSDK_->LastError & 0xFFFF) {
        case 0x00C1: // Communication disconnected
        case 0x0080: // Device not found
        case 0x2003: // PTP session not open
            EOSCameraLost_ = true;
            break;
        default: break;
        }
        // A lost camera fails every tick alike: stop and report it once. StartViewfinder starts again.
        if (EOSCameraLost_)
            TimerEOSViewfinder_->stop();
        // A failure that lasts would raise an error box every tick and bury the controls: each error
        // of a live-view run is reported once, its repetitions only logged.
        QString text;
        try {
            throw;
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
        }
        if (!ViewfinderErrorsReported_.contains(text)) {
            ViewfinderErrorsReported_.insert(text);
            throw;
        }
        debugLog(QStringLiteral("Live view: ") + text);
        return;
    }
    if (framed)
        RaiseFrame(jpeg);
}

void RaiseProbeProgress(int32_t instanceIndex, int32_t percent)
{
    if (instanceIndex < 0)
        return;
    CamCallbacks::Dispatch(
        uintptr_t(instanceIndex), [](TCamRemote &r) { return bool(r.OnRemoteProbeParamEvent); },
        [percent](TCamRemote &r) { r.OnRemoteProbeParamEvent(percent); });
}

} // namespace qzl

// --- The SDK callbacks -----------------------------------------------------------------------------

using qzl::CamCallbacks;
using qzl::TCamRemote;

extern "C" {

cdResult CDEventCallback(uint32_t EventCode, const uint32_t *pData, uint32_t /*DataSize*/, cdContext Context)
{
    CamCallbacks::Shielded([&] {
        const uint32_t data = pData ? *pData : 0;
        const uint16_t number = uint16_t(EventCode & 0xFFFF);
        if (number == 5) {
            // Keep-alive: no event, but only while someone listens to camera events.
            CamCallbacks::Dispatch(
                Context, [](TCamRemote &r) { return bool(r.OnEvent); },
                [](TCamRemote &r) { CamCallbacks::KeepAliveQuietly(r); });
            return;
        }
        uint8_t event = 0;
        switch (number) {
        case 1:
            switch (data & 0xF) {
            case 6: event = qzl::CameraEventBatteryNormal; break;
            case 4: event = qzl::CameraEventBatteryWeak; break;
            case 3: event = qzl::CameraEventBatterySafetyLow; break;
            case 2: event = qzl::CameraEventBatteryLB; break;
            default: event = 0; break;
            }
            break;
        case 2: event = qzl::CameraEventDialChanged; break;
        case 3: event = qzl::CameraEventCFGateOpened; break;
        case 4: event = qzl::CameraEventBatteryCoverOpened; break;
        case 6: event = qzl::CameraEventUnrecoverableError; break;
        case 7: event = qzl::CameraEventUnknownCommand; break;
        case 11: event = qzl::CameraEventRemoteParameterChanged; break;
        case 13: event = qzl::CameraEventConnectionDisappeared; break;
        default: event = 0; break;
        }
        CamCallbacks::CameraEvent(Context, qzl::MakeCameraEvent(qzl::severityOfCDEvent(EventCode), event));
    });
    return 0;
}

cdResult ReleaseEventCallback(uint32_t EventCode, const uint32_t *pData, uint32_t /*DataSize*/,
                              cdContext Context)
{
    CamCallbacks::Shielded([&] {
        const int32_t data = pData ? int32_t(*pData) : 0;
        CamCallbacks::Dispatch(
            Context, [](TCamRemote &r) { return bool(r.OnRemoteEvent); },
            [EventCode, data](TCamRemote &r) {
                qzl::AdditionNotifyRemoteEventType extra;
                qzl::RemoteEventCallbackType event = qzl::RemoteEventCallbackNotUsed;
                switch (EventCode) {
                case 10: event = qzl::RemoteEventCallbackResetHWError; break;
                case 27: event = qzl::RemoteEventCallbackChangedByUI; break;
                case 28: event = qzl::RemoteEventCallbackReleaseStart; break;
                case 29:
                    event = qzl::RemoteEventCallbackReleaseComplete;
                    extra.ReportKind = 1;
                    // The library counts thumbnail and picture separately.
                    if (r.ReleaseMode() == qzl::ReleaseModeOnlyToCamera)
                        extra.ImageCount = 0;
                    else if (r.ReleaseDataKind() == qzl::ReleaseDataKingTakeBothThumbAndPic)
                        extra.ImageCount = data / 2;
                    else
                        extra.ImageCount = data;
                    break;
                case 30: event = qzl::RemoteEventCallbackCamReleaseOn; break;
                case 32: event = qzl::RemoteEventCallbackViewfinderOff; break;
                case 33: event = qzl::RemoteEventCallbackViewfinderOn; break;
                default: break;
                }
                r.OnRemoteEvent(event, extra);
            });
    });
    return 0;
}

cdResult CDViewfinderCallback(const void *pBuf, uint32_t Size, uint32_t /*Format*/, cdContext Context)
{
    CamCallbacks::Shielded([&] { CamCallbacks::Frame(Context, pBuf, Size); });
    return 0;
}

cdResult CDReleaseProgress(uint32_t Progress, uint32_t /*Status*/, cdContext Context)
{
    CamCallbacks::Shielded(
        [&] { CamCallbacks::Progress(Context, &TCamRemote::OnRemoteTakePictureEvent, int32_t(Progress)); });
    return 0;
}

cdResult CDGetReleasedDataProgress(uint32_t Progress, uint32_t /*Status*/, cdContext Context)
{
    CamCallbacks::Shielded(
        [&] { CamCallbacks::Progress(Context, &TCamRemote::OnRemoteGetPictureEvent, int32_t(Progress)); });
    return 0;
}

prResponse PREventCallback(prHandle /*hCamera*/, prContext Context, const prPtpEvent *pEvent)
{
    CamCallbacks::Shielded([&] {
        if (!pEvent)
            return;
        const prPtpEvent record = *pEvent;
        const uint16_t code = record.Code;
        const uint32_t parameter = record.Parameter[1];
        // Camera events.
        bool raise = true;
        uint8_t severity = 0, event = 0;
        switch (code) {
        case 0xC001:
            severity = qzl::EventSeverityShutdown;
            event = qzl::CameraEventCFGateOpened;
            break;
        case 0xC00A:
            switch (parameter) {
            case 1:
                severity = qzl::EventSeverityNormal;
                event = qzl::CameraEventBatteryNormal;
                break;
            case 2:
                severity = qzl::EventSeverityWarning;
                event = qzl::CameraEventBatteryWeak;
                break;
            case 3:
                severity = qzl::EventSeverityWarning;
                event = qzl::CameraEventBatterySafetyLow;
                break;
            case 4:
                severity = qzl::EventSeverityShutdown;
                event = qzl::CameraEventBatteryLB;
                break;
            default: break;
            }
            break;
        case 0xD001:
            severity = qzl::EventSeverityShutdown;
            event = qzl::CameraEventConnectionDisappeared;
            break;
        default: raise = false; break;
        }
        if (raise)
            CamCallbacks::CameraEvent(Context, qzl::MakeCameraEvent(severity, event));
        // Release events; released pictures are queued at once, on this thread.
        qzl::RemoteEventCallbackType remote = qzl::RemoteEventCallbackNotUsed;
        qzl::AdditionNotifyRemoteEventType extra;
        bool queue = false;
        switch (code) {
        case 0x4006:
        case 0xC00C:
        case 0xC00E: remote = qzl::RemoteEventCallbackChangedByUI; break;
        case 0xC005: remote = qzl::RemoteEventCallbackResetHWError; break;
        case 0xC006: remote = qzl::RemoteEventCallbackViewfinderOff; break;
        case 0xC007: remote = qzl::RemoteEventCallbackViewfinderOn; break;
        case 0xC00B: remote = qzl::RemoteEventCallbackCamReleaseOn; break;
        case 0xC008:
            remote = qzl::RemoteEventCallbackReleaseComplete;
            extra.ReportKind = 1;
            extra.ImageCount = 1;
            queue = true;
            break;
        case 0xC009: queue = true; break;
        default: return;
        }
        CamCallbacks::Dispatch(
            Context,
            [&](TCamRemote &r) {
                if (!r.OnRemoteEvent)
                    return false;
                if (queue)
                    CamCallbacks::QueueRelease(r, record);
                if (code == 0xC009)
                    qzl::debugLog(QStringLiteral("Release record 0xC009 queued without an event"));
                return code != 0xC009;
            },
            [remote, extra](TCamRemote &r) { r.OnRemoteEvent(remote, extra); });
    });
    return 0;
}

prResponse PRViewfinderCallback(prHandle /*hCamera*/, prContext Context, uint32_t Size, const void *pData)
{
    CamCallbacks::Shielded([&] { CamCallbacks::Frame(Context, pData, Size); });
    return 0;
}

prResponse PRReleasedDataCallback(prHandle /*hCamera*/, uint32_t /*ObjectHandle*/, prContext Context,
                                  const prProgress *pProgress)
{
    bool written = true;
    CamCallbacks::Shielded([&] {
        if (!pProgress)
            return;
        const uint32_t length = pProgress->Length;
        const void *data = pProgress->Data;
        if (CamCallbacks::Progress(Context, &TCamRemote::OnRemoteGetPictureEvent,
                                   int32_t(pProgress->PercentComplete)))
            written = CamCallbacks::WriteChunk(Context, length, data);
    });
    // A picture that did not reach its file must stay on the camera: the SDK deletes a picture meant
    // for the computer only once the transfer ends well.
    return written ? prOK : prOPERATION_CANCELLED;
}

EdsError EOSPropertyEventHandler(EdsPropertyEvent Event, EdsPropertyID /*Property*/, uint32_t /*Param*/,
                                 EdsContext Context)
{
    CamCallbacks::Shielded([&] {
        if (Event == 0x101)
            CamCallbacks::CameraEvent(Context, qzl::MakeCameraEvent(qzl::EventSeverityNormal,
                                                                    qzl::CameraEventRemoteParameterChanged));
        else if (Event == 0x102)
            CamCallbacks::CameraEvent(
                Context, qzl::MakeCameraEvent(qzl::EventSeverityNormal, qzl::CameraEventPropertyDescChanged));
    });
    return 0;
}

EdsError EOSStateEventHandler(EdsStateEvent Event, uint32_t /*Param*/, EdsContext Context)
{
    CamCallbacks::Shielded([&] {
        if (Event == 0x301 || Event == 0x306)
            CamCallbacks::MarkEOSCameraLost(Context);
        switch (Event) {
        case 0x301:
            CamCallbacks::CameraEvent(Context, qzl::MakeCameraEvent(qzl::EventSeverityShutdown,
                                                                    qzl::CameraEventShutdownReasonUnknown));
            break;
        case 0x303:
            CamCallbacks::Dispatch(
                Context, [](TCamRemote &r) { return bool(r.OnEvent); },
                [](TCamRemote &r) { CamCallbacks::KeepAliveQuietly(r); });
            break;
        case 0x305:
            CamCallbacks::CameraEvent(
                Context, qzl::MakeCameraEvent(qzl::EventSeverityShutdown, qzl::CameraEventCaptureError));
            break;
        case 0x306:
            CamCallbacks::CameraEvent(Context, qzl::MakeCameraEvent(qzl::EventSeverityShutdown,
                                                                    qzl::CameraEventUnrecoverableError));
            break;
        default: break;
        }
    });
    return 0;
}

EdsError EOSObjectEventHandler(EdsObjectEvent Event, EdsBaseRef Ref, EdsContext Context)
{
    CamCallbacks::Shielded([&] { CamCallbacks::ObjectEvent(Context, Event, Ref); });
    return 0;
}

EdsError EOSProgressCallback(uint32_t Percent, EdsContext Context, bool * /*pCancel*/)
{
    CamCallbacks::Shielded(
        [&] { CamCallbacks::Progress(Context, &TCamRemote::OnRemoteGetPictureEvent, int32_t(Percent), true); });
    return 0;
}

} // extern "C"
