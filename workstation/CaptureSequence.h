#pragma once
// The capture process without windows: the camera from its connection to its disconnection, release
// control, the release and the download of each picture into a file of the temporary folder, and the
// order of the steps that prepare the downloaded picture (open, white background, colour space, DPI,
// save back). The side that shows it hands in what only it can carry out (the camera chooser, the
// calibration rows, the preview panel, the picture steps) as CaptureSequenceParts and listens to the
// signals for everything the sequence only tells.
#include "camera/CamDefines.h"
#include "workstation/CaptureState.h"
#include "workstation/ThreadMessage.h"

#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace qzl {
class TCamRemote;
}

// The steps that prepare one downloaded picture, run by the sequence in this order, each announced in
// the log first where the log names it. They work on the picture that `newPicture` opened; a step that
// fails throws, and the capture stops with its message (the downloaded file stays in the temporary
// folder).
// A step left unset is skipped: without a window the file keeps the picture as the camera wrote it and
// is still announced as ready; the answers left unset read as "nothing known" (below).
struct CapturePictureSteps
{
    // 1. An empty untitled picture, which the following steps work on.
    std::function<void()> newPicture;
    // 2. The downloaded file is read into it.
    std::function<void(const QString &fileName)> loadPicture;
    // 3. Cameras without live view show the picture as their preview.
    std::function<void()> previewFromPicture;
    // 4. The focal length in the picture's EXIF data, 0 or less when it cannot be read (unset: 0).
    std::function<double()> focalLength;
    // 5. The focal length the picture keeps (0 when it could not be read).
    std::function<void(double focal)> setFocal;
    // 6. Cameras without zoom control only: the calibration row and the DPI by the focal length.
    std::function<void(double focal)> dpiFromFocal;
    // 7. The picture's metadata, as every new picture takes it.
    std::function<void()> setMetadata;
    // 8. The preview panel's rotation.
    std::function<void()> rotate;
    // 9. Whether "Auto White Background" is checked (unset: not checked), and then the white background.
    std::function<bool()> autoWhiteBackground;
    std::function<void()> whiteBackground;
    // 10. The settings' default colour space.
    std::function<void()> applyColourSpace;
    // 11. Fit on the screen; runs twice, before and after the DPI.
    std::function<void()> fit;
    // 12. The DPI box's value.
    std::function<void()> applyDpi;
    // 13. The selection tool.
    std::function<void()> selectTool;
    // 14. A selection of the current mask's size.
    std::function<void()> selectMask;
    // 15. The prepared picture is written back into the downloaded file.
    std::function<void(const QString &fileName)> save;
};

// What the capture sequence asks of the side that shows it: answers, and steps that must be done
// (and may fail) before the sequence goes on. A failure thrown by one ends the step of the sequence
// that called it as the sequence's own failures do. Each may be left unset; what that means is said
// at each.
struct CaptureSequenceParts
{
    // ---- connection
    // More than one camera of a family: the position chosen, -1 when the operator chose none (unset: -1,
    // no camera is connected, since nobody is there to choose one).
    std::function<int(const QStringList &names)> chooseCamera;

    // ---- release control
    // The model's calibration rows (asks for the resolution of a model without rows). Unset: skipped.
    std::function<void(const QString &modelName)> loadCalibration;
    // Release control is open: live view, focus lock and zoom as the capabilities allow. Unset: skipped.
    std::function<void()> openReleaseControl;

    // ---- release of one picture
    // The zoom the operator sees, position and maximum, for the log (unset: 0, 0).
    std::function<QPair<int, int>()> shownZoom;

    // ---- one downloaded picture
    CapturePictureSteps picture;
};

class CaptureSequence : public QObject
{
    Q_OBJECT
public:
    // The connected camera's details, shown as they are read.
    enum class Detail { BatterySource, BatteryStatus, BodyId, OwnerName };

    CaptureSequence(qzl::TCamRemote &camera, CaptureSequenceParts parts, QObject *parent = nullptr);

    qzl::TCamRemote &Camera() const { return m_camera; }

    // ---- state (all clear at the start)
    bool SdkStarted() const { return m_sdkStarted; }
    bool CameraConnected() const { return m_cameraConnected; }
    const qzl::ConnectInfoType &ConnectInfo() const { return m_connectInfo; }
    // Release control, the capabilities, live view and the focus lock, as the windows read them.
    CaptureState &State() { return m_state; }
    const CaptureState &State() const { return m_state; }
    // 0 "Only to PC", 1 "Both to PC and camera", 2 "Only camera" (nothing is downloaded).
    quint8 TransferMode() const { return m_transferMode; }
    // Released pictures waiting for download.
    qint32 PicturesToReceive() const { return m_picturesToReceive; }
    // Pictures released and not received when the capture stopped (a failed transfer, a stop or a lost
    // connection while some were waiting) that the camera still holds for the next start.
    qint32 PicturesLeftOnCamera() const { return m_picturesLeftOnCamera; }
    // Releases whose picture the camera has not announced yet.
    qint32 ReleasesInFlight() const { return m_releasesInFlight; }
    // Every picture the camera took that has not reached a window yet: announced and waiting, left
    // on the camera for the next start, or still to be announced.
    qint32 PicturesNotReceived() const
    {
        return m_transferMode == 2 ? 0
                                   : std::max(m_picturesToReceive, 0) + m_picturesLeftOnCamera + m_releasesInFlight;
    }

    // Clears the whole state as at the program's start.
    void Reset();

    // ---- the capture process
    // "Start camera": connect (or go on over the connection that still holds pictures) and enter
    // release control. `transferMode` -1 keeps the mode of the last start.
    void Start(int transferMode, bool supportedParamsOnly, bool probeParams);
    // "Stop camera": leave release control and disconnect.
    void Stop();
    // At the program's end: a running capture stops, and the camera and its libraries are let go.
    void Close();
    void Connect();
    void Disconnect();
    void EnterReleaseControl(bool probeParams);
    // Leaves release control. The capture ends also when the camera refuses to leave it; that
    // refusal is raised afterwards.
    void StopReleaseControl();
    // The same after a failure: a refusal is only logged, so that the failure that stopped the capture
    // is the one shown.
    void StopAfterFailure();
    // Logs and allows "Get Picture" exactly while release control is open.
    void Initvar();
    void CameraLost();
    // The connection ends: the pictures still waiting either wait in the camera for the next one or
    // are named to the operator as not received. Returns how many the camera holds that were not
    // received: those waiting, and those of releases it had not announced yet.
    qint32 ConnectionEnds();

    // ---- the camera's parameter files
    QString OverrideParamsFileName() const;
    QString CameraParamsFileName() const;
    void LoadCameraParams();
    void SaveCameraParams();

    // ---- small camera actions
    void SetOwnerName(const QString &name);
    // "&Lock AF"/"&Unlock AF": locks when `lock`.
    void LockAF(bool lock);

    // ---- release and download
    // "Get Picture": a failure stops the capture and is raised again.
    void GetPicture();
    void TakePicture();
    // One tick of the download: one waiting picture at most.
    void ReceiveNext();
    // Downloads and prepares one released picture.
    void PictureTaken();
    void SetTransferMode(quint8 mode) { m_transferMode = mode; }

    // ---- the camera's events
    void CameraEvent(qzl::EventCallbackType event);
    void RemoteEvent(qzl::RemoteEventCallbackType event, qzl::AdditionNotifyRemoteEventType data);
    void TakePictureProgress(int percentage);
    void GetPictureProgress(int percentage);
    void ProbeParamProgress(int value);

signals:
    // What the sequence tells while it runs, in the order it happens: the receivers run at once (they
    // are connected directly) and throw nothing.
    // A line for the debug log.
    void logLine(const QString &text);
    // The status line's text.
    void statusText(const QString &text);
    // The progress bar of a release or a transfer.
    void progressChanged(int percent);
    // A camera notice for the notice loop.
    void cameraNotice(const MessageQueueElementType &notice);
    // One of the connected camera's details was read.
    void cameraDetailRead(CaptureSequence::Detail detail, const qzl::ConnectInfoType &info, quint32 bodyId);
    // The capture stops (first of its steps).
    void releaseControlEnding();
    // The capture stopped; what shows it goes with it.
    void releaseControlEnded();
    // A lost camera: live view closes before the capture stops.
    void cameraGone();
    // The camera's shutter button: a release through the program is to follow.
    void shutterPressed();
    // A shooting parameter was changed on the camera while the capture runs.
    void cameraSettingsChanged();
    // Before the shot of a camera that needs live view off while shooting.
    void shotComing();
    // "Get Picture" can be used (release control is open) or not.
    void releaseAllowed(bool allowed);
    void connectionChanged(bool connected);
    // A downloaded picture is prepared and written back into its file.
    void pictureReady(const QString &fileName);

private:
    void setConnected(bool connected);

    qzl::TCamRemote &m_camera;
    CaptureSequenceParts m_parts;
    CaptureState m_state;
    bool m_sdkStarted = false, m_cameraConnected = false;
    qzl::ConnectInfoType m_connectInfo;
    quint8 m_transferMode = 0;
    qint32 m_picturesToReceive = 0, m_picturesLeftOnCamera = 0, m_releasesInFlight = 0;
    // Of the pictures left on the camera, those a failure's box has named already.
    qint32 m_picturesNamed = 0;
    // What becomes of m_picturesLeftOnCamera at the next connection.
    qzl::WaitingPicturesType m_leftOnCamera = qzl::WaitingPicturesType::Kept;
    QDateTime m_requestTime;
};
