#pragma once
// The capture process without windows: the camera from its connection to its disconnection, release
// control, the release and the download of each picture into a file of the temporary folder, and the
// order of the steps that prepare the downloaded picture (open, white background, colour space, DPI,
// save back). The window side carries out what only it can (the camera chooser, the calibration rows,
// the preview panel, the picture window) through CaptureSequenceSite and listens to the signals.
#include "camera/CamDefines.h"
#include "workstation/CaptureState.h"

#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

struct MessageQueueElementType;

namespace qzl {
class TCamRemote;
}

// What the capture sequence needs from the side that shows it.
class CaptureSequenceSite
{
public:
    virtual void WriteLog(const QString &text) = 0;
    virtual void SetStatusText(const QString &text) = 0;
    // The progress bar of a release or a transfer.
    virtual void ShowProgress(int percent) = 0;
    // A camera notice for the notice loop.
    virtual void PostNotice(const MessageQueueElementType &notice) = 0;

    // ---- connection
    // More than one camera of a family: the position chosen, -1 when the operator chose none.
    virtual int ChooseCamera(const QStringList &names) = 0;
    // The connected camera's details, shown as they are read.
    enum class Detail { BatterySource, BatteryStatus, BodyId, OwnerName };
    virtual void ShowCameraDetail(Detail detail, const qzl::ConnectInfoType &info, quint32 bodyId) = 0;

    // ---- release control
    // The model's calibration rows (asks for the resolution of a model without rows).
    virtual void LoadCalibration(const QString &modelName) = 0;
    // Release control is open: live view, focus lock and zoom as the capabilities allow.
    virtual void ReleaseControlOpened() = 0;
    // The capture stops (first of its steps).
    virtual void ReleaseControlEnding() = 0;
    // The capture stopped; what shows it goes with it.
    virtual void ReleaseControlEnded() = 0;
    // A lost camera: live view closes before the capture stops.
    virtual void CameraGone() = 0;
    // The camera's shutter button: a release through the program follows.
    virtual void ShutterPressed() = 0;
    // A shooting parameter was changed on the camera while the capture runs.
    virtual void CameraSettingsChanged() = 0;

    // ---- release of one picture
    // The zoom the operator sees, position and maximum, for the log.
    virtual QPair<int, int> ShownZoom() const = 0;
    // Before the shot: live view goes off for a camera that needs it off while shooting.
    virtual void BeforeShot() = 0;

    // ---- the steps that prepare one downloaded picture, in this order
    // An empty untitled picture.
    virtual void NewPicture() = 0;
    virtual void LoadPicture(const QString &fileName) = 0;
    // Cameras without live view show the picture as their preview.
    virtual void PreviewFromPicture() = 0;
    // The focal length in the picture's EXIF data, 0 or less when it cannot be read.
    virtual double PictureFocalLength() = 0;
    virtual void SetPictureFocal(double focal) = 0;
    // Cameras without zoom control: the calibration row and the DPI by the focal length.
    virtual void DpiFromFocal(double focal) = 0;
    virtual void SetPictureMetadata() = 0;
    // The preview panel's rotation.
    virtual void RotatePicture() = 0;
    // "Auto White Background" is checked.
    virtual bool AutoWhiteBackground() const = 0;
    virtual void WhiteBackground() = 0;
    // The settings' default colour space.
    virtual void ApplyColourSpace() = 0;
    virtual void FitPicture() = 0;
    // The DPI box's value.
    virtual void ApplyDpi() = 0;
    virtual void SelectTool() = 0;
    // A selection of the current mask's size.
    virtual void SelectMask() = 0;
    virtual void SavePicture(const QString &fileName) = 0;

protected:
    ~CaptureSequenceSite() = default;
};

class CaptureSequence : public QObject
{
    Q_OBJECT
public:
    CaptureSequence(qzl::TCamRemote &camera, CaptureSequenceSite &site, QObject *parent = nullptr);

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
    void StopReleaseControl();
    // Logs and allows "Get Picture" exactly while release control is open.
    void Initvar();
    void CameraLost();
    // The connection ends: the pictures still waiting either wait in the camera for the next one or
    // are named to the operator as not received.
    void ConnectionEnds();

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
    // "Get Picture" can be used (release control is open) or not.
    void releaseAllowed(bool allowed);
    void connectionChanged(bool connected);
    // A downloaded picture is prepared and written back into its file.
    void pictureReady(const QString &fileName);

private:
    void setConnected(bool connected);

    qzl::TCamRemote &m_camera;
    CaptureSequenceSite &m_site;
    CaptureState m_state;
    bool m_sdkStarted = false, m_cameraConnected = false;
    qzl::ConnectInfoType m_connectInfo;
    quint8 m_transferMode = 0;
    qint32 m_picturesToReceive = 0, m_picturesLeftOnCamera = 0;
    QDateTime m_requestTime;
};
