/*
 * Runs the camera capture: connecting, entering and leaving release control, releasing pictures,
 * and downloading and preparing each one through the steps the showing side hands in. Start
 * connects, or reuses a connection that still holds pictures, then calls EnterReleaseControl.
 * TakePicture counts a release in m_releasesInFlight, and RemoteEvent moves announced pictures
 * into m_picturesToReceive. ReceiveNext then feeds them one at a time into PictureTaken. Stop,
 * Close, failures and CameraLost go through StopReleaseControl and Disconnect, where
 * ConnectionEnds decides whether the pictures not received wait on the camera for the next
 * connection or are reported to the operator.
 */
#include "workstation/CaptureSequence.h"

#include "base/Folders.h"
#include "base/ResStr.h"
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "foundation/Globals.h"
#include "workstation/CameraCoreChoice.h"
#include "workstation/CaptureCore.h"
#include "workstation/ThreadMessage.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/WorkstationStrings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

using qzl::ECamException;
using qzl::resStr;

namespace {

// Hourglass until the scope ends.
struct WaitCursor
{
    // Qt keeps override cursors as a stack, so each set here is paired with one restore in the
    // destructor. The restore also runs when an exception leaves the scope, as on Disconnect's
    // failing path.
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Rethrows the exception currently being handled to read its text, so it may only be called inside
// a catch block; outside one, the bare throw calls std::terminate.
QString exceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

QString secondsText(const QDateTime &since)
{
    // msecsTo gives whole milliseconds; for example 1530 ms becomes 1.53 seconds, which 'g' with
    // 15 significant digits prints as "1.53".
    const double seconds = since.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    return QString::number(seconds, 'g', 15);
}

QString flagText(bool flag)
{
    // Capability flags are written to the log as -1 for true and 0 for false.
    return flag ? QStringLiteral("-1") : QStringLiteral("0");
}

// A step the showing side handed in; one left unset is skipped.
template <typename Signature, typename... Args>
void runStep(const std::function<Signature> &step, Args &&...args)
{
    // An empty std::function is skipped here, so calling an unset step never throws
    // std::bad_function_call.
    if (step)
        step(std::forward<Args>(args)...);
}

// An answer of the showing side, or `unknown` when it handed in none.
template <typename Result, typename... Args>
Result askSide(const std::function<Result(Args...)> &ask, std::type_identity_t<Result> unknown,
               std::type_identity_t<Args>... args)
{
    // type_identity_t keeps `unknown` and the extra arguments out of template deduction, so Result
    // and Args come only from the std::function. This lets askSide(m_parts.chooseCamera, -1,
    // names) compile without -1 having to match int exactly by deduction.
    return ask ? ask(args...) : unknown;
}

} // namespace

// Only a reference to the camera is kept, so the camera object must outlive this sequence; the
// parts are moved in and owned.
CaptureSequence::CaptureSequence(qzl::TCamRemote &camera, CaptureSequenceParts parts, QObject *parent)
    : QObject(parent), m_camera(camera), m_parts(std::move(parts))
{
}

void CaptureSequence::setConnected(bool connected)
{
    // connectionChanged is emitted only on a real change, so repeated calls with the same value
    // stay silent.
    if (m_cameraConnected == connected)
        return;
    m_cameraConnected = connected;
    emit connectionChanged(connected);
}

// Only the sequence's own flags and counters change here; the camera and its libraries are not
// called.
void CaptureSequence::Reset()
{
    setConnected(false);
    m_state.SetRemoteOpen(false);
    m_state.SetAfLocked(false);
    m_connectInfo.CameraFamily = qzl::CameraFamilyNone;
    m_picturesToReceive = 0;
    m_releasesInFlight = 0;
    m_picturesNamed = 0;
    m_sdkStarted = false;
}

// ---- start and stop -----------------------------------------------------------------------------------

void CaptureSequence::Start(int transferMode, bool supportedParamsOnly, bool probeParams)
{
    // For example, Start(1, ...) stores mode 1, and a later Start(-1, ...) keeps 1.
    if (transferMode != -1)
        m_transferMode = quint8(transferMode);
    // After a failed transfer the camera is still connected and its library still queues the pictures
    // that were not received: the capture goes on over that connection, since a new one would lose them.
    bool resumed = false;
    // Resuming needs pictures left from a failed transfer, the connected flag and a recorded
    // camera family; otherwise a new connection is made below.
    if (m_picturesLeftOnCamera > 0 && m_cameraConnected &&
        m_connectInfo.CameraFamily != qzl::CameraFamilyNone) {
        try {
            m_state.SetUseSupportedParamsOnly(supportedParamsOnly);
            EnterReleaseControl(probeParams);
            resumed = true;
        } catch (...) {
            // A failed resume is only logged. The fresh Connect below sees a recorded family, runs
            // ConnectionEnds and disconnects before connecting again.
            emit logLine(QStringLiteral("StartReleasePic on the kept connection. Exception=") +
                         exceptionText());
        }
    }
    if (!resumed) {
        // Failures from Connect or EnterReleaseControl here propagate to the caller unlogged by
        // Start itself.
        Connect();
        m_state.SetUseSupportedParamsOnly(supportedParamsOnly);
        EnterReleaseControl(probeParams);
    }
    // For example, 3 pictures left and 1 still to receive gives 4 to receive and 0 left, and the
    // count of named pictures starts over.
    if (m_picturesLeftOnCamera > 0) {
        emit logLine(QStringLiteral("Pictures left on the camera to receive: ") +
                     QString::number(m_picturesLeftOnCamera));
        m_picturesToReceive += m_picturesLeftOnCamera;
        m_picturesLeftOnCamera = 0;
        m_picturesNamed = 0;
    }
}

void CaptureSequence::Stop()
{
    // If StopReleaseControl throws, Disconnect still runs before the original exception is raised
    // again. If Disconnect itself throws in that catch, its exception replaces the original.
    try {
        StopReleaseControl();
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
}

void CaptureSequence::Close()
{
    // The refusal is held so that Disconnect and the library shutdown below still run before it is
    // raised.
    std::exception_ptr stopFailure;
    if (m_state.RemoteOpen()) {
        // The camera is let go also when it refused to leave release control.
        try {
            StopReleaseControl();
        } catch (...) {
            stopFailure = std::current_exception();
        }
        Disconnect();
    }
    // A connected camera is let go before its libraries are finished.
    if (m_camera.ConnectInfo().CameraFamily != qzl::CameraFamilyNone)
        m_camera.Disconnect();
    // A successful Disconnect has already cleared m_sdkStarted, so the libraries are finished here
    // only when Disconnect did not run or failed.
    if (m_sdkStarted)
        m_camera.FinishSDKs();
    if (stopFailure)
        std::rethrow_exception(stopFailure);
}

void CaptureSequence::Connect()
{
    // Before a new connection, ConnectionEnds must run while the family is still set, because it
    // returns 0 at once for CameraFamilyNone.
    if (m_connectInfo.CameraFamily != qzl::CameraFamilyNone) {
        ConnectionEnds();
        m_camera.Disconnect();
        // Whatever the old connection was, it is gone now; the next steps connect anew.
        m_connectInfo.CameraFamily = qzl::CameraFamilyNone;
        setConnected(false);
    }
    // This is reached with the flag set only when no family is recorded; in that case nothing is
    // connected anew.
    if (m_cameraConnected)
        return;
    // Announced pictures are dropped from the count because the new session's RemoteEvent adds
    // them to m_picturesToReceive again; counting them here too would count them twice.
    if (m_picturesLeftOnCamera > 0 && m_leftOnCamera == qzl::WaitingPicturesType::Announced) {
        // The new session announces them as it announces a release: they are counted as they come.
        emit logLine(QStringLiteral("Pictures left on the camera, announced again at the connection: ") +
                     QString::number(m_picturesLeftOnCamera));
        m_picturesLeftOnCamera = 0;
        m_picturesNamed = 0;
    }
    try {
        capture::ApplyCameraCoreChoice(qzl::dataPath(QStringLiteral("qzl.ini")));
        const qzl::CameraListsType lists = m_camera.EnumerateCameras();
        // Set as soon as enumeration returns, so Close finishes the libraries even when no camera
        // was found and the throw below follows.
        m_sdkStarted = true;
        if (lists.PowerShotNames.isEmpty() && lists.EOSNames.isEmpty()) {
            // The message, then where a Wi-Fi camera is named and how to try the program without one.
            throw ECamException(resStr(ws::rsNoCameraConnected) + QLatin1Char('\n') +
                                resStr(ws::rsNoCameraHint));
        }
        // When both families have cameras, the PowerShot list is used.
        const bool powerShot = !lists.PowerShotNames.isEmpty();
        const qzl::CameraFamilyType family = powerShot ? qzl::CameraFamilyPowerShot : qzl::CameraFamilyEOS;
        const QStringList &names = powerShot ? lists.PowerShotNames : lists.EOSNames;
        // A single camera is taken without asking. With an unset chooser, or a choice of -1,
        // Connect returns quietly with no camera connected and no exception.
        const int chosen = names.size() == 1 ? 0 : askSide(m_parts.chooseCamera, -1, names);
        if (chosen < 0)
            return;
        m_connectInfo = m_camera.Connect(family, chosen);
        emit logLine(QStringLiteral("Updating battery source type"));
        // Only BodyId carries a value read here; the other details pass 0 and the receivers read
        // the connect info.
        emit cameraDetailRead(Detail::BatterySource, m_connectInfo, 0);
        emit logLine(QStringLiteral("Updating battery status"));
        emit cameraDetailRead(Detail::BatteryStatus, m_connectInfo, 0);
        emit logLine(QStringLiteral("Updating Body ID"));
        emit cameraDetailRead(Detail::BodyId, m_connectInfo, m_camera.GetBodyID());
        emit logLine(QStringLiteral("Updating Owner name"));
        emit cameraDetailRead(Detail::OwnerName, m_connectInfo, 0);
        emit statusText(QStringLiteral("Camera is connected"));
        setConnected(true);
        emit logLine(QStringLiteral("Camera model=") + m_connectInfo.ModelName);
        emit logLine(QStringLiteral("Camera name=") + m_connectInfo.OwnerName);
        emit logLine(QStringLiteral("Camera connected"));
    } catch (...) {
        // Any failure, including the no-camera exception, is logged and shown, the connected flag
        // is cleared, and the exception is raised again; m_sdkStarted may stay set for Close.
        emit logLine(QStringLiteral("Connect_to_powershot. Exception=") + exceptionText());
        emit statusText(QStringLiteral("Connection to camera failed"));
        setConnected(false);
        throw;
    }
}

void CaptureSequence::EnterReleaseControl(bool probeParams)
{
    emit logLine(QStringLiteral("Enters StartReleasePic"));
    // A focus lock belongs to the capture that made it, on the camera that made it.
    m_state.SetAfLocked(false);
    emit logLine(QStringLiteral("Checks if the camera supports remote"));
    emit logLine(m_connectInfo.ModelName);
    if (!m_camera.SupportsRemoteMode())
        throw ECamException(resStr(ws::rsNoRemoteMode));
    emit statusText(resStr(ws::rsStartsRemoteProcess));
    emit logLine(QStringLiteral("Opens remote mode"));
    qzl::RemoteCapabilitiesType caps;
    // The capabilities are zeroed first, so any field the camera does not fill reads as false.
    std::memset(&caps, 0, sizeof caps);
    m_camera.EnterRemoteMode(qzl::ReleaseModeOnlyToPC, qzl::ReleaseDataKindTakeOnlyPicture, probeParams,
                             QString(), caps);
    // The capabilities are stored before the calibration step and openReleaseControl run, so the
    // showing side can already read them.
    m_state.SetCapabilities(caps);
    emit logLine(QStringLiteral("Checking if camera has 1:1 calibration"));
    runStep(m_parts.loadCalibration, m_connectInfo.ModelName);
    // The saved parameters are loaded only after remote mode is open, since the camera takes them
    // through its remote calls.
    LoadCameraParams();
    emit logLine(QStringLiteral("Remote capabaility DoSupportZoom = ") + flagText(caps.DoSupportZoom));
    emit logLine(QStringLiteral("Remote capabaility DoSupportShootingPara = ") +
                 flagText(caps.DoSupportShootingPara));
    emit logLine(QStringLiteral("Remote capabaility DoSupportViewfinder = ") +
                 flagText(caps.DoSupportViewfinder));
    emit logLine(QStringLiteral("Remote capabaility ReqViewfinderOffWhenShooting = ") +
                 flagText(caps.ReqViewfinderOffWhenShooting));
    emit logLine(QStringLiteral("Remote capabaility DoSupportAfLockUnlock = ") +
                 flagText(caps.DoSupportAfLockUnlock));
    // These flags are set only after every earlier step succeeded. A failure above leaves
    // RemoteOpen false, so Close will not try StopReleaseControl for a release control that never
    // opened.
    m_state.SetReleaseProcessActive(true);
    m_state.SetLiveViewStarted(false);
    m_state.SetRemoteOpen(true);
    // Runs after RemoteOpen is set, so live view, focus lock and zoom are opened on a camera
    // already in release control.
    runStep(m_parts.openReleaseControl);
    emit statusText(resStr(ws::rsRemoteProcessOpened));
}

void CaptureSequence::StopReleaseControl()
{
    emit logLine(QStringLiteral("Enters StopReleasePic"));
    std::exception_ptr exitFailure;
    if (m_state.ReleaseProcessActive()) {
        emit releaseControlEnding();
        // The override file is removed before saving, so CameraParamsFileName resolves to the
        // model's own file and the save goes there.
        if (QFileInfo::exists(OverrideParamsFileName()))
            QFile::remove(OverrideParamsFileName());
        try {
            // A failed save is only logged; leaving release control goes on.
            SaveCameraParams();
        } catch (...) {
            emit logLine(QStringLiteral("RemoteSaveCameraRemoteParams Failed!"));
        }
        // Live view ends with the capture, also when a failure stopped it and the camera stays
        // connected for the next start.
        if (m_camera.ViewfinderOn()) {
            try {
                // A failure to stop live view is logged and does not keep the capture from ending.
                m_camera.StopViewfinder();
            } catch (...) {
                emit logLine(QStringLiteral("StopViewfinder. Exception=") + exceptionText());
            }
        }
        m_state.SetLiveViewStarted(false);
        m_state.SetViewfinderActive(false);
        if (m_state.RemoteOpen()) {
            // A camera that refuses to leave release control is out of it all the same (the component
            // says so): the capture ends either way, and the refusal is raised once it has.
            try {
                m_camera.ExitRemoteMode();
            } catch (...) {
                exitFailure = std::current_exception();
                emit logLine(QStringLiteral("ExitRemoteMode. Exception=") + exceptionText());
            }
            // RemoteOpen is cleared even when ExitRemoteMode threw, so Close will not try to leave
            // release control a second time.
            m_state.SetRemoteOpen(false);
        }
        // The camera lets go of its focus lock with release control.
        m_state.SetAfLocked(false);
        emit logLine(QStringLiteral("StopReleasePic, ReleaseEnd"));
        m_state.SetReleaseProcessActive(false);
        emit releaseControlEnded();
    }
    // The status text and Initvar run even when no release process was active, so "Get Picture"
    // always ends up following RemoteOpen.
    emit statusText(resStr(ws::rsRemoteProcessStopped));
    Initvar();
    // The refusal to leave remote mode is raised only after all state above has been cleared.
    if (exitFailure)
        std::rethrow_exception(exitFailure);
}

void CaptureSequence::StopAfterFailure()
{
    // Every failure is swallowed here; StopReleaseControl has logged the refusal before raising
    // it.
    try {
        StopReleaseControl();
    } catch (...) {
        // The failure that stopped the capture is the one to show; this one is in the log already.
    }
}

void CaptureSequence::Disconnect()
{
    // Without a connection, ConnectionEnds is not run and the camera is not called.
    if (!m_cameraConnected) {
        emit statusText(resStr(ws::rsCameraAlreadyDisconnected));
        return;
    }
    try {
        WaitCursor wait;
        // ConnectionEnds runs before the camera disconnects, while the family is still recorded
        // and the camera can still be asked what happens to its waiting pictures.
        ConnectionEnds();
        setConnected(false);
        m_camera.Disconnect();
        m_camera.FinishSDKs();
        m_connectInfo.CameraFamily = qzl::CameraFamilyNone;
        m_sdkStarted = false;
        emit statusText(resStr(ws::rsCameraIsDisconnected));
        emit logLine(QStringLiteral("Camera is disconnected"));
    } catch (...) {
        // If the camera's Disconnect or FinishSDKs throws, the connected flag is already false but
        // the family and m_sdkStarted stay set, so Close will try to let go of them again.
        emit logLine(QStringLiteral("Disconnect_from_powershot. Exception=") + exceptionText());
        emit statusText(resStr(ws::rsCameraCommunicationError));
        throw;
    }
}

void CaptureSequence::Initvar()
{
    emit logLine(QStringLiteral("Enters Initvar"));
    // "Get Picture" is allowed exactly while remote mode is open.
    emit releaseAllowed(m_state.RemoteOpen());
}

qint32 CaptureSequence::ConnectionEnds()
{
    // In the camera-only transfer mode the pictures stay on the camera by choice.
    const qint32 waiting =
        m_transferMode == 2 ? 0 : m_picturesLeftOnCamera + std::max(m_picturesToReceive, 0);
    // Releases the camera has not announced yet: it holds their pictures, which nothing announces any
    // more over this connection.
    const qint32 unannounced = m_transferMode == 2 ? 0 : m_releasesInFlight;
    // All four counters are cleared before any return, so every path leaves them at zero except
    // the kept-pictures path below.
    m_picturesToReceive = 0;
    m_picturesLeftOnCamera = 0;
    m_picturesNamed = 0;
    m_releasesInFlight = 0;
    // With no recorded family, the pictures are dropped from the counts without any notice.
    if (waiting + unannounced <= 0 || m_connectInfo.CameraFamily == qzl::CameraFamilyNone)
        return 0;
    if (unannounced > 0)
        emit logLine(QStringLiteral("Pictures released and not announced when the connection ended: ") +
                     QString::number(unannounced));
    const qzl::WaitingPicturesType fate = m_camera.WaitingPicturesAfterConnection();
    // For Kept or Announced, only `waiting` is stored as left on the camera, together with the
    // camera's fate for it, which Connect checks. Unannounced releases are only counted in the
    // return value, so in the example above 4 is returned.
    if (fate != qzl::WaitingPicturesType::Lost) {
        if (waiting > 0) {
            m_picturesLeftOnCamera = waiting;
            m_leftOnCamera = fate;
            emit logLine(QStringLiteral("Pictures waiting in the camera for the next connection: ") +
                         QString::number(waiting));
        }
        return waiting + unannounced;
    }
    // For Lost, the operator is told the total directly, 4 in the example above, and 0 is returned
    // so that CameraLost does not report them again.
    emit logLine(QStringLiteral("Pictures not received, left on the camera: ") + QString::number(waiting));
    MessageQueueElementType notice;
    notice.Caption = resStr(ws::rsCameraWarningEvent);
    notice.Text = qzl::formatS(resStr(ws::rsPicturesLeftOnCamera), {QString::number(waiting + unannounced)});
    notice.Flags = 48;
    emit cameraNotice(notice);
    return 0;
}

void CaptureSequence::CameraLost()
{
    // The named count is read before ConnectionEnds clears it.
    const qint32 named = m_picturesNamed;
    const qint32 kept = ConnectionEnds();
    // For example, 1 picture already named and 3 kept gives a notice for 3; with 1 kept there is
    // no notice, since a failure's box has already named it. After a Lost fate, kept is 0.
    if (kept > named) {
        // Pictures still waiting or not yet announced when the link went: no box has said where they are.
        MessageQueueElementType notice;
        notice.Caption = resStr(ws::rsCameraWarningEvent);
        notice.Text = qzl::formatS(resStr(ws::rsPicturesLeftOnCamera), {QString::number(kept)});
        notice.Flags = 48;
        emit cameraNotice(notice);
    }
    // RemoteOpen is cleared before StopAfterFailure, so ExitRemoteMode is not called on the lost
    // camera, and the connection is already marked gone when cameraGone is emitted.
    m_state.SetRemoteOpen(false);
    setConnected(false);
    emit cameraGone();
    StopAfterFailure();
}

// ---- parameter files ----------------------------------------------------------------------------------

QString CaptureSequence::OverrideParamsFileName() const
{
    // The override takes the executable's base name; for example, an executable named capture.exe
    // gives capture.cam in the data folder.
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    return qzl::dataPath(exe.completeBaseName() + QStringLiteral(".cam"));
}

QString CaptureSequence::CameraParamsFileName() const
{
    // An existing override file takes the place of the model's file for both loading and saving.
    const QString override = OverrideParamsFileName();
    if (QFileInfo::exists(override))
        return override;
    return qzl::dataPath(qzl::SafeModelFileName(m_connectInfo.ModelName) + QStringLiteral(".cam"));
}

void CaptureSequence::LoadCameraParams()
{
    const QString name = CameraParamsFileName();
    // Without a file nothing is loaded, and the camera keeps its current parameters.
    if (QFileInfo::exists(name))
        m_camera.RemoteLoadCameraRemoteParams(name);
}

void CaptureSequence::SaveCameraParams()
{
    const QString name = CameraParamsFileName();
    // The temporary file sits next to the target; for example, <data>/Model.cam is first written
    // as <data>/Model.tmp.
    const QString temp = QFileInfo(name).path() + QLatin1Char('/') + QFileInfo(name).completeBaseName() +
                         QStringLiteral(".tmp");
    try {
        m_camera.RemoteSaveCameraRemoteParams(temp);
    } catch (...) {
        // A partly written temporary file is removed before the failure is raised again; the old
        // parameter file is left untouched.
        QFile::remove(temp);
        throw;
    }
    // An empty result is discarded, and the previous parameter file stays as it was.
    if (QFileInfo(temp).size() > 0) {
        // rename(2) replaces the old file in one step, so a crash never leaves neither.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(name).constData()) != 0) {
            QFile::remove(temp);
            throw std::runtime_error(resStr(ws::rsCannotRename).arg(temp).toStdString());
        }
    } else {
        QFile::remove(temp);
    }
}

// ---- small camera actions -----------------------------------------------------------------------------

void CaptureSequence::SetOwnerName(const QString &name)
{
    // The cached name changes only after the camera accepted it, since a throw skips the next
    // line.
    m_camera.SetOwnerName(name);
    m_connectInfo.OwnerName = name;
}

void CaptureSequence::LockAF(bool lock)
{
    // The focus-lock flag follows the camera only once the call has returned without throwing.
    m_camera.RemoteAFLock(lock);
    m_state.SetAfLocked(lock);
}

// ---- release and download -----------------------------------------------------------------------------

void CaptureSequence::GetPicture()
{
    emit logLine(QStringLiteral("Enters ButtonTakePicClick"));
    try {
        // Initvar before the release refreshes "Get Picture" from RemoteOpen.
        Initvar();
        emit statusText(resStr(ws::rsTakingPicture));
        TakePicture();
    } catch (...) {
        emit logLine(QStringLiteral("Button_TakePicClick Exception=") + exceptionText());
        // After a failed release, "Get Picture" is refreshed, the capture is stopped while its
        // refusal is kept quiet, the status shows that it stopped, and the release failure is
        // raised.
        Initvar();
        StopAfterFailure();
        emit statusText(resStr(ws::rsRemoteProcessStopped));
        throw;
    }
}

void CaptureSequence::TakePicture()
{
    emit logLine(QStringLiteral("Enters TakePicture"));
    // The request time is kept in a member, so PictureTaken's log lines measure from the release
    // up to the save.
    m_requestTime = QDateTime::currentDateTime();
    emit logLine(QStringLiteral("Remote: Request to take a picture. Time = ") + secondsText(m_requestTime));
    // With shownZoom unset, 0 and 0 are logged.
    const QPair<int, int> zoom = askSide(m_parts.shownZoom, QPair<int, int>(0, 0));
    emit logLine(QStringLiteral("Takes a remote pic. Zoom = ") + QString::number(zoom.first) +
                 QStringLiteral(", maxZoom = ") + QString::number(zoom.second));
    // shotComing gives the showing side a chance to turn off live view before the shot, for
    // cameras that need it.
    if (m_state.Capabilities().ReqViewfinderOffWhenShooting)
        emit shotComing();
    // Counted before the release: a library may announce the picture before the release returns.
    ++m_releasesInFlight;
    try {
        m_camera.RemoteTakePicture();
    } catch (...) {
        // The release is uncounted again when it failed; std::max keeps the count at 0 or more if
        // an event already took this release off.
        m_releasesInFlight = std::max(0, m_releasesInFlight - 1);
        throw;
    }
    emit logLine(QStringLiteral("Remote: Request for taking picture done. Time = ") +
                 secondsText(m_requestTime));
}

void CaptureSequence::ReceiveNext()
{
    // The counter drops before the download, so a failing picture is not tried again from this
    // count; PictureTaken decides through LastTransferLeft whether it stays on the camera. An
    // exception from PictureTaken reaches the caller.
    if (m_picturesToReceive > 0) {
        --m_picturesToReceive;
        PictureTaken();
    }
}

void CaptureSequence::PictureTaken()
{
    emit logLine(QStringLiteral("Enters PictureTaken"));
    bool transferring = false;
    QString fileName;
    try {
        // A picture announced after the capture stopped, or in "Only camera" mode, is not
        // downloaded. With the capture stopped and the camera connected, outside mode 2, it is
        // counted as left on the camera.
        if (!m_state.ReleaseProcessActive() || m_transferMode == 2) {
            emit logLine(QStringLiteral("Exception, nearly. FbReleaseProcessActive"));
            // The capture stopped while the camera still holds the picture: it waits for the next start.
            if (m_transferMode != 2 && m_cameraConnected)
                ++m_picturesLeftOnCamera;
        } else {
            // Each picture gets its own file in the temporary folder, made from the current date
            // and time.
            fileName = capture::CreateDownloadFile(qzl::GetTempDir(), QDateTime::currentDateTime());
            emit logLine(QStringLiteral("Remote: Picture receive request. Time = ") +
                         secondsText(m_requestTime));
            // The flag is set only around the transfer itself, so the catch can tell a failed
            // transfer from a failed preparation step.
            transferring = true;
            m_camera.RemoteGetPicture(fileName, 1);
            transferring = false;
            emit logLine(QStringLiteral("Remote: Picture received. Time = ") + secondsText(m_requestTime));
            const CapturePictureSteps &steps = m_parts.picture;
            emit logLine(QStringLiteral("  New IE window"));
            runStep(steps.newPicture);
            emit logLine(QStringLiteral("  load image"));
            runStep(steps.loadPicture, fileName);
            emit logLine(QStringLiteral("  updating viewfinder"));
            runStep(steps.previewFromPicture);
            emit logLine(QStringLiteral("  setting focal"));
            // An unset or failing focal-length reader gives 0 or less, which is clamped to 0
            // before it is stored.
            double focal = askSide(steps.focalLength, 0.0);
            if (focal <= 0) {
                focal = 0;
                emit logLine(QStringLiteral("  error setting focal - set to 0"));
            }
            runStep(steps.setFocal, focal);
            // The DPI follows the focal length only on cameras without zoom support.
            if (!m_state.Capabilities().DoSupportZoom)
                runStep(steps.dpiFromFocal, focal);
            runStep(steps.setMetadata);
            emit logLine(QStringLiteral("  image rotation"));
            runStep(steps.rotate);
            if (askSide(steps.autoWhiteBackground, false)) {
                emit logLine(QStringLiteral("Autowhite"));
                runStep(steps.whiteBackground);
            }
            runStep(steps.applyColourSpace);
            // The picture is fitted both before and after the DPI is applied.
            runStep(steps.fit);
            runStep(steps.applyDpi);
            emit logLine(QStringLiteral("  Fit on screen"));
            runStep(steps.fit);
            emit logLine(QStringLiteral("  MouseInteractSelect"));
            runStep(steps.selectTool);
            emit logLine(QStringLiteral("  Select the image with the mask"));
            runStep(steps.selectMask);
            emit logLine(QStringLiteral("Remote: Image Loaded. Time = ") + secondsText(m_requestTime));
            runStep(steps.save, fileName);
            emit logLine(QStringLiteral("Remote: File Deleted. Time = ") + secondsText(m_requestTime));
            // pictureReady is emitted only after the save step, so the file holds the prepared
            // picture.
            emit pictureReady(fileName);
        }
        // The progress and idle status are reset on both paths, including the skipped download.
        emit progressChanged(0);
        emit statusText(resStr(ws::rsIdle));
    } catch (...) {
        // The text must be read here, while the exception is still being handled.
        const QString failure = exceptionText();
        emit logLine(QStringLiteral("Exception=") + failure);
        // A transfer that failed leaves no file behind: an empty one would be offered at the next start.
        if (transferring && !fileName.isEmpty() && QFileInfo(fileName).isFile())
            QFile::remove(fileName);
        QString left;
        // Kept counts the picture as left on the camera and also as named, because the message
        // below names it. OnCameraOnly adds only a message, and Nothing adds neither.
        if (transferring) {
            switch (m_camera.LastTransferLeft()) {
            case qzl::TransferLeftType::Kept:
                ++m_picturesLeftOnCamera;
                ++m_picturesNamed;
                left = resStr(ws::rsPictureWaitsOnCamera);
                break;
            case qzl::TransferLeftType::OnCameraOnly:
                left = qzl::formatS(resStr(ws::rsPicturesLeftOnCamera), {QStringLiteral("1")});
                break;
            case qzl::TransferLeftType::Nothing:
                break;
            }
        }
        // After any failure, "Get Picture" is refreshed and the capture is stopped while its
        // refusal is kept quiet.
        Initvar();
        StopAfterFailure();
        emit statusText(resStr(ws::rsRemoteProcessStopped));
        // With something to name, the failure is raised again as a new ECamException that carries
        // the original text and the note; otherwise the original exception is raised unchanged.
        if (!left.isEmpty())
            throw ECamException(failure + QStringLiteral("\n\n") + left);
        throw;
    }
}

// ---- the camera's events ------------------------------------------------------------------------------

void CaptureSequence::CameraEvent(qzl::EventCallbackType event)
{
    const int severity = qzl::EventSeverity(event);
    const int number = qzl::EventNumber(event);
    emit logLine(QStringLiteral("Callback Severity=") + QString::number(severity) +
                 QStringLiteral("Event =") + QString::number(number));
    // Events of normal severity are only logged.
    if (severity == qzl::EventSeverityNormal)
        return;
    MessageQueueElementType notice;
    const int caption = capture::CameraNoticeCaptionId(severity);
    const int text = capture::CameraNoticeTextId(number);
    // A caption or text id of 0 leaves that part of the notice empty.
    notice.Caption = caption ? resStr(caption) : QString();
    notice.Text = text ? resStr(text) : QString();
    notice.Flags = 48;
    // A release the camera could not carry out (focus not found, card error) brings no picture.
    if (number == qzl::CameraEventCaptureError)
        m_releasesInFlight = std::max(0, m_releasesInFlight - 1);
    // These event numbers end the connection through CameraLost before this notice is emitted, so
    // any notice CameraLost emits comes first.
    if (number == 8 || number == 9 || number == 13)
        CameraLost();
    emit cameraNotice(notice);
}

void CaptureSequence::RemoteEvent(qzl::RemoteEventCallbackType event, qzl::AdditionNotifyRemoteEventType data)
{
    emit logLine(QStringLiteral("Remote callback event=") + QString::number(int(event)));
    switch (event) {
    case qzl::RemoteEventCallbackReleaseComplete:
        // For example, 1 release in flight and an ImageCount of 2 give 2 more to receive and
        // max(0, -1) = 0 in flight.
        m_picturesToReceive += data.ImageCount;
        m_releasesInFlight = std::max(0, m_releasesInFlight - qint32(data.ImageCount));
        break;
    case qzl::RemoteEventCallbackChangedByUI:
        // Settings changed on the camera are passed on only while a capture runs.
        if (m_state.ReleaseProcessActive())
            emit cameraSettingsChanged();
        break;
    case qzl::RemoteEventCallbackCamReleaseOn:
        emit shutterPressed();
        break;
    case qzl::RemoteEventCallbackReleaseImageReady:
        // Only image kind 2 counts a picture here, one picture per event, taken off the releases
        // in flight.
        if (data.ImageKind == 2) {
            m_picturesToReceive += 1;
            m_releasesInFlight = std::max(0, m_releasesInFlight - 1);
        }
        break;
    default:
        break;
    }
}

void CaptureSequence::TakePictureProgress(int percentage)
{
    // The status and progress are updated on each report from the release.
    emit statusText(resStr(ws::rsShooting));
    emit progressChanged(percentage);
}

void CaptureSequence::GetPictureProgress(int percentage)
{
    // The status and progress are updated on each report from the transfer.
    emit statusText(resStr(ws::rsReceivingPicture));
    emit progressChanged(percentage);
}

void CaptureSequence::ProbeParamProgress(int value)
{
    // The resource text is trimmed and the value appended; for example, 40 gives "<text> 40%".
    emit statusText(resStr(ws::rsProbesRemoteParameters).trimmed() + QLatin1Char(' ') +
                    QString::number(value) + QLatin1Char('%'));
}
