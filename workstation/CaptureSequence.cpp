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
#include <stdexcept>

using qzl::ECamException;
using qzl::resStr;

namespace {

// Hourglass until the scope ends.
struct WaitCursor
{
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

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
    const double seconds = since.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    return QString::number(seconds, 'g', 15);
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("-1") : QStringLiteral("0");
}

} // namespace

CaptureSequence::CaptureSequence(qzl::TCamRemote &camera, CaptureSequenceSite &site, QObject *parent)
    : QObject(parent), m_camera(camera), m_site(site)
{
}

void CaptureSequence::setConnected(bool connected)
{
    if (m_cameraConnected == connected)
        return;
    m_cameraConnected = connected;
    emit connectionChanged(connected);
}

void CaptureSequence::Reset()
{
    setConnected(false);
    m_state.SetRemoteOpen(false);
    m_state.SetAfLocked(false);
    m_connectInfo.CameraFamily = qzl::CameraFamilyNone;
    m_picturesToReceive = 0;
    m_sdkStarted = false;
}

// ---- start and stop -----------------------------------------------------------------------------------

void CaptureSequence::Start(int transferMode, bool supportedParamsOnly, bool probeParams)
{
    if (transferMode != -1)
        m_transferMode = quint8(transferMode);
    // After a failed transfer the camera is still connected and its library still queues the pictures
    // that were not received: the capture goes on over that connection, since a new one would lose them.
    bool resumed = false;
    if (m_picturesLeftOnCamera > 0 && m_cameraConnected &&
        m_connectInfo.CameraFamily != qzl::CameraFamilyNone) {
        try {
            m_state.SetUseSupportedParamsOnly(supportedParamsOnly);
            EnterReleaseControl(probeParams);
            resumed = true;
        } catch (...) {
            m_site.WriteLog(QStringLiteral("StartReleasePic on the kept connection. Exception=") +
                            exceptionText());
        }
    }
    if (!resumed) {
        Connect();
        m_state.SetUseSupportedParamsOnly(supportedParamsOnly);
        EnterReleaseControl(probeParams);
    }
    if (m_picturesLeftOnCamera > 0) {
        m_site.WriteLog(QStringLiteral("Pictures left on the camera to receive: ") +
                        QString::number(m_picturesLeftOnCamera));
        m_picturesToReceive += m_picturesLeftOnCamera;
        m_picturesLeftOnCamera = 0;
    }
}

void CaptureSequence::Stop()
{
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
    if (m_state.RemoteOpen()) {
        StopReleaseControl();
        Disconnect();
    }
    // A connected camera is let go before its libraries are finished.
    if (m_camera.ConnectInfo().CameraFamily != qzl::CameraFamilyNone)
        m_camera.Disconnect();
    if (m_sdkStarted)
        m_camera.FinishSDKs();
}

void CaptureSequence::Connect()
{
    if (m_connectInfo.CameraFamily != qzl::CameraFamilyNone) {
        ConnectionEnds();
        m_camera.Disconnect();
        // Whatever the old connection was, it is gone now; the next steps connect anew.
        m_connectInfo.CameraFamily = qzl::CameraFamilyNone;
        setConnected(false);
    }
    if (m_cameraConnected)
        return;
    try {
        capture::ApplyCameraCoreChoice(qzl::dataPath(QStringLiteral("qzl.ini")));
        const qzl::CameraListsType lists = m_camera.EnumerateCameras();
        m_sdkStarted = true;
        if (lists.PowerShotNames.isEmpty() && lists.EOSNames.isEmpty()) {
            // The message, then where a Wi-Fi camera is named and how to try the program without one.
            throw ECamException(resStr(ws::rsNoCameraConnected) + QLatin1Char('\n') +
                                resStr(ws::rsNoCameraHint));
        }
        const bool powerShot = !lists.PowerShotNames.isEmpty();
        const qzl::CameraFamilyType family = powerShot ? qzl::CameraFamilyPowerShot : qzl::CameraFamilyEOS;
        const QStringList &names = powerShot ? lists.PowerShotNames : lists.EOSNames;
        const int chosen = names.size() == 1 ? 0 : m_site.ChooseCamera(names);
        if (chosen < 0)
            return;
        m_connectInfo = m_camera.Connect(family, chosen);
        m_site.WriteLog(QStringLiteral("Updating battery source type"));
        m_site.ShowCameraDetail(CaptureSequenceSite::Detail::BatterySource, m_connectInfo, 0);
        m_site.WriteLog(QStringLiteral("Updating battery status"));
        m_site.ShowCameraDetail(CaptureSequenceSite::Detail::BatteryStatus, m_connectInfo, 0);
        m_site.WriteLog(QStringLiteral("Updating Body ID"));
        m_site.ShowCameraDetail(CaptureSequenceSite::Detail::BodyId, m_connectInfo, m_camera.GetBodyID());
        m_site.WriteLog(QStringLiteral("Updating Owner name"));
        m_site.ShowCameraDetail(CaptureSequenceSite::Detail::OwnerName, m_connectInfo, 0);
        m_site.SetStatusText(QStringLiteral("Camera is connected"));
        setConnected(true);
        m_site.WriteLog(QStringLiteral("Camera model=") + m_connectInfo.ModelName);
        m_site.WriteLog(QStringLiteral("Camera name=") + m_connectInfo.OwnerName);
        m_site.WriteLog(QStringLiteral("Camera connected"));
    } catch (...) {
        m_site.WriteLog(QStringLiteral("Connect_to_powershot. Exception=") + exceptionText());
        m_site.SetStatusText(QStringLiteral("Connection to camera failed"));
        setConnected(false);
        throw;
    }
}

void CaptureSequence::EnterReleaseControl(bool probeParams)
{
    m_site.WriteLog(QStringLiteral("Enters StartReleasePic"));
    m_site.WriteLog(QStringLiteral("Checks if the camera supports remote"));
    m_site.WriteLog(m_connectInfo.ModelName);
    if (!m_camera.SupportsRemoteMode())
        throw ECamException(resStr(ws::rsNoRemoteMode));
    m_site.SetStatusText(resStr(ws::rsStartsRemoteProcess));
    m_site.WriteLog(QStringLiteral("Opens remote mode"));
    qzl::RemoteCapabilitiesType caps;
    std::memset(&caps, 0, sizeof caps);
    m_camera.EnterRemoteMode(qzl::ReleaseModeOnlyToPC, qzl::ReleaseDataKindTakeOnlyPicture, probeParams,
                             QString(), caps);
    m_state.SetCapabilities(caps);
    m_site.WriteLog(QStringLiteral("Checking if camera has 1:1 calibration"));
    m_site.LoadCalibration(m_connectInfo.ModelName);
    LoadCameraParams();
    m_site.WriteLog(QStringLiteral("Remote capabaility DoSupportZoom = ") + flagText(caps.DoSupportZoom));
    m_site.WriteLog(QStringLiteral("Remote capabaility DoSupportShootingPara = ") +
                    flagText(caps.DoSupportShootingPara));
    m_site.WriteLog(QStringLiteral("Remote capabaility DoSupportViewfinder = ") +
                    flagText(caps.DoSupportViewfinder));
    m_site.WriteLog(QStringLiteral("Remote capabaility ReqViewfinderOffWhenShooting = ") +
                    flagText(caps.ReqViewfinderOffWhenShooting));
    m_site.WriteLog(QStringLiteral("Remote capabaility DoSupportAfLockUnlock = ") +
                    flagText(caps.DoSupportAfLockUnlock));
    m_state.SetReleaseProcessActive(true);
    m_state.SetLiveViewStarted(false);
    m_state.SetRemoteOpen(true);
    m_site.ReleaseControlOpened();
    m_site.SetStatusText(resStr(ws::rsRemoteProcessOpened));
}

void CaptureSequence::StopReleaseControl()
{
    m_site.WriteLog(QStringLiteral("Enters StopReleasePic"));
    if (m_state.ReleaseProcessActive()) {
        m_site.ReleaseControlEnding();
        if (QFileInfo::exists(OverrideParamsFileName()))
            QFile::remove(OverrideParamsFileName());
        try {
            SaveCameraParams();
        } catch (...) {
            m_site.WriteLog(QStringLiteral("RemoteSaveCameraRemoteParams Failed!"));
        }
        // Live view ends with the capture, also when a failure stopped it and the camera stays
        // connected for the next start.
        if (m_camera.ViewfinderOn()) {
            try {
                m_camera.StopViewfinder();
            } catch (...) {
                m_site.WriteLog(QStringLiteral("StopViewfinder. Exception=") + exceptionText());
            }
        }
        m_state.SetLiveViewStarted(false);
        m_state.SetViewfinderActive(false);
        if (m_state.RemoteOpen()) {
            m_camera.ExitRemoteMode();
            m_state.SetRemoteOpen(false);
        }
        m_site.WriteLog(QStringLiteral("StopReleasePic, ReleaseEnd"));
        m_state.SetReleaseProcessActive(false);
        m_site.ReleaseControlEnded();
    }
    m_site.SetStatusText(resStr(ws::rsRemoteProcessStopped));
    Initvar();
}

void CaptureSequence::Disconnect()
{
    if (!m_cameraConnected) {
        m_site.SetStatusText(resStr(ws::rsCameraAlreadyDisconnected));
        return;
    }
    try {
        WaitCursor wait;
        ConnectionEnds();
        setConnected(false);
        m_camera.Disconnect();
        m_camera.FinishSDKs();
        m_connectInfo.CameraFamily = qzl::CameraFamilyNone;
        m_sdkStarted = false;
        m_site.SetStatusText(resStr(ws::rsCameraIsDisconnected));
        m_site.WriteLog(QStringLiteral("Camera is disconnected"));
    } catch (...) {
        m_site.WriteLog(QStringLiteral("Disconnect_from_powershot. Exception=") + exceptionText());
        m_site.SetStatusText(resStr(ws::rsCameraCommunicationError));
        throw;
    }
}

void CaptureSequence::Initvar()
{
    m_site.WriteLog(QStringLiteral("Enters Initvar"));
    emit releaseAllowed(m_state.RemoteOpen());
}

void CaptureSequence::ConnectionEnds()
{
    // In the camera-only transfer mode the pictures stay on the camera by choice.
    const qint32 waiting =
        m_transferMode == 2 ? 0 : m_picturesLeftOnCamera + std::max(m_picturesToReceive, 0);
    m_picturesToReceive = 0;
    m_picturesLeftOnCamera = 0;
    if (waiting <= 0 || m_connectInfo.CameraFamily == qzl::CameraFamilyNone)
        return;
    if (m_camera.ReleasedPicturesOutliveConnection()) {
        m_picturesLeftOnCamera = waiting;
        m_site.WriteLog(QStringLiteral("Pictures waiting in the camera for the next connection: ") +
                        QString::number(waiting));
        return;
    }
    m_site.WriteLog(QStringLiteral("Pictures not received, left on the camera: ") + QString::number(waiting));
    MessageQueueElementType notice;
    notice.Caption = resStr(ws::rsCameraWarningEvent);
    notice.Text = qzl::formatS(resStr(ws::rsPicturesLeftOnCamera), {QString::number(waiting)});
    notice.Flags = 48;
    m_site.PostNotice(notice);
}

void CaptureSequence::CameraLost()
{
    ConnectionEnds();
    m_state.SetRemoteOpen(false);
    setConnected(false);
    m_site.CameraGone();
    StopReleaseControl();
}

// ---- parameter files ----------------------------------------------------------------------------------

QString CaptureSequence::OverrideParamsFileName() const
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    return qzl::dataPath(exe.completeBaseName() + QStringLiteral(".cam"));
}

QString CaptureSequence::CameraParamsFileName() const
{
    const QString override = OverrideParamsFileName();
    if (QFileInfo::exists(override))
        return override;
    return qzl::dataPath(qzl::SafeModelFileName(m_connectInfo.ModelName) + QStringLiteral(".cam"));
}

void CaptureSequence::LoadCameraParams()
{
    const QString name = CameraParamsFileName();
    if (QFileInfo::exists(name))
        m_camera.RemoteLoadCameraRemoteParams(name);
}

void CaptureSequence::SaveCameraParams()
{
    const QString name = CameraParamsFileName();
    const QString temp = QFileInfo(name).path() + QLatin1Char('/') + QFileInfo(name).completeBaseName() +
                         QStringLiteral(".tmp");
    try {
        m_camera.RemoteSaveCameraRemoteParams(temp);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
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
    m_camera.SetOwnerName(name);
    m_connectInfo.OwnerName = name;
}

void CaptureSequence::LockAF(bool lock)
{
    m_camera.RemoteAFLock(lock);
    m_state.SetAfLocked(lock);
}

// ---- release and download -----------------------------------------------------------------------------

void CaptureSequence::GetPicture()
{
    m_site.WriteLog(QStringLiteral("Enters ButtonTakePicClick"));
    try {
        Initvar();
        m_site.SetStatusText(resStr(ws::rsTakingPicture));
        TakePicture();
    } catch (...) {
        m_site.WriteLog(QStringLiteral("Button_TakePicClick Exception=") + exceptionText());
        Initvar();
        StopReleaseControl();
        m_site.SetStatusText(resStr(ws::rsRemoteProcessStopped));
        throw;
    }
}

void CaptureSequence::TakePicture()
{
    m_site.WriteLog(QStringLiteral("Enters TakePicture"));
    m_requestTime = QDateTime::currentDateTime();
    m_site.WriteLog(QStringLiteral("Remote: Request to take a picture. Time = ") +
                    secondsText(m_requestTime));
    const QPair<int, int> zoom = m_site.ShownZoom();
    m_site.WriteLog(QStringLiteral("Takes a remote pic. Zoom = ") + QString::number(zoom.first) +
                    QStringLiteral(", maxZoom = ") + QString::number(zoom.second));
    if (m_state.Capabilities().ReqViewfinderOffWhenShooting)
        m_site.BeforeShot();
    m_camera.RemoteTakePicture();
    m_site.WriteLog(QStringLiteral("Remote: Request for taking picture done. Time = ") +
                    secondsText(m_requestTime));
}

void CaptureSequence::ReceiveNext()
{
    if (m_picturesToReceive > 0) {
        --m_picturesToReceive;
        PictureTaken();
    }
}

void CaptureSequence::PictureTaken()
{
    m_site.WriteLog(QStringLiteral("Enters PictureTaken"));
    bool transferring = false;
    QString fileName;
    try {
        if (!m_state.ReleaseProcessActive() || m_transferMode == 2) {
            m_site.WriteLog(QStringLiteral("Exception, nearly. FbReleaseProcessActive"));
            // The capture stopped while the camera still holds the picture: it waits for the next start.
            if (m_transferMode != 2 && m_cameraConnected)
                ++m_picturesLeftOnCamera;
        } else {
            fileName = capture::CreateDownloadFile(qzl::GetTempDir(), QDateTime::currentDateTime());
            m_site.WriteLog(QStringLiteral("Remote: Picture receive request. Time = ") +
                            secondsText(m_requestTime));
            transferring = true;
            m_camera.RemoteGetPicture(fileName, 1);
            transferring = false;
            m_site.WriteLog(QStringLiteral("Remote: Picture received. Time = ") + secondsText(m_requestTime));
            m_site.WriteLog(QStringLiteral("  New IE window"));
            m_site.NewPicture();
            m_site.WriteLog(QStringLiteral("  load image"));
            m_site.LoadPicture(fileName);
            m_site.WriteLog(QStringLiteral("  updating viewfinder"));
            m_site.PreviewFromPicture();
            m_site.WriteLog(QStringLiteral("  setting focal"));
            double focal = m_site.PictureFocalLength();
            if (focal <= 0) {
                focal = 0;
                m_site.WriteLog(QStringLiteral("  error setting focal - set to 0"));
            }
            m_site.SetPictureFocal(focal);
            if (!m_state.Capabilities().DoSupportZoom)
                m_site.DpiFromFocal(focal);
            m_site.SetPictureMetadata();
            m_site.WriteLog(QStringLiteral("  image rotation"));
            m_site.RotatePicture();
            if (m_site.AutoWhiteBackground()) {
                m_site.WriteLog(QStringLiteral("Autowhite"));
                m_site.WhiteBackground();
            }
            m_site.ApplyColourSpace();
            m_site.FitPicture();
            m_site.ApplyDpi();
            m_site.WriteLog(QStringLiteral("  Fit on screen"));
            m_site.FitPicture();
            m_site.WriteLog(QStringLiteral("  MouseInteractSelect"));
            m_site.SelectTool();
            m_site.WriteLog(QStringLiteral("  Select the image with the mask"));
            m_site.SelectMask();
            m_site.WriteLog(QStringLiteral("Remote: Image Loaded. Time = ") + secondsText(m_requestTime));
            m_site.SavePicture(fileName);
            m_site.WriteLog(QStringLiteral("Remote: File Deleted. Time = ") + secondsText(m_requestTime));
            emit pictureReady(fileName);
        }
        m_site.ShowProgress(0);
        m_site.SetStatusText(resStr(ws::rsIdle));
    } catch (...) {
        const QString failure = exceptionText();
        m_site.WriteLog(QStringLiteral("Exception=") + failure);
        // A transfer that failed leaves no file behind: an empty one would be offered at the next start.
        if (transferring && !fileName.isEmpty() && QFileInfo(fileName).isFile())
            QFile::remove(fileName);
        QString left;
        if (transferring) {
            switch (m_camera.LastTransferLeft()) {
            case qzl::TransferLeftType::Kept:
                ++m_picturesLeftOnCamera;
                left = resStr(ws::rsPictureWaitsOnCamera);
                break;
            case qzl::TransferLeftType::OnCameraOnly:
                left = qzl::formatS(resStr(ws::rsPicturesLeftOnCamera), {QStringLiteral("1")});
                break;
            case qzl::TransferLeftType::Nothing:
                break;
            }
        }
        Initvar();
        StopReleaseControl();
        m_site.SetStatusText(resStr(ws::rsRemoteProcessStopped));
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
    m_site.WriteLog(QStringLiteral("Callback Severity=") + QString::number(severity) +
                    QStringLiteral("Event =") + QString::number(number));
    if (severity == qzl::EventSeverityNormal)
        return;
    MessageQueueElementType notice;
    const int caption = capture::CameraNoticeCaptionId(severity);
    const int text = capture::CameraNoticeTextId(number);
    notice.Caption = caption ? resStr(caption) : QString();
    notice.Text = text ? resStr(text) : QString();
    notice.Flags = 48;
    if (number == 8 || number == 9 || number == 13)
        CameraLost();
    m_site.PostNotice(notice);
}

void CaptureSequence::RemoteEvent(qzl::RemoteEventCallbackType event, qzl::AdditionNotifyRemoteEventType data)
{
    m_site.WriteLog(QStringLiteral("Remote callback event=") + QString::number(int(event)));
    switch (event) {
    case qzl::RemoteEventCallbackReleaseComplete:
        m_picturesToReceive += data.ImageCount;
        break;
    case qzl::RemoteEventCallbackChangedByUI:
        if (m_state.ReleaseProcessActive())
            m_site.CameraSettingsChanged();
        break;
    case qzl::RemoteEventCallbackCamReleaseOn:
        m_site.ShutterPressed();
        break;
    case qzl::RemoteEventCallbackReleaseImageReady:
        if (data.ImageKind == 2)
            m_picturesToReceive += 1;
        break;
    default:
        break;
    }
}

void CaptureSequence::TakePictureProgress(int percentage)
{
    m_site.SetStatusText(resStr(ws::rsShooting));
    m_site.ShowProgress(percentage);
}

void CaptureSequence::GetPictureProgress(int percentage)
{
    m_site.SetStatusText(resStr(ws::rsReceivingPicture));
    m_site.ShowProgress(percentage);
}

void CaptureSequence::ProbeParamProgress(int value)
{
    m_site.SetStatusText(resStr(ws::rsProbesRemoteParameters).trimmed() + QLatin1Char(' ') +
                         QString::number(value) + QLatin1Char('%'));
}
