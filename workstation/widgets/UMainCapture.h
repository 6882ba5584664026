#pragma once
// The main window's capture process: the camera from its connection to its disconnection, the
// camera's notices and events, the live-view frames, masks and calibration rows, the download and
// preparation of released pictures, and scanner acquisition. The main window owns it; its actions and
// components are the main window's children, so that the language file and the bar layout reach them
// by name.
#include "camera/CamDefines.h"
#include "workstation/widgets/CaptureSite.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class QAction;
class QComboBox;
class QDialog;
class QTimer;
class TFCameraSelection;
class TFMainFloat;
class TFMainQZL;

namespace qzl {
class TCamRemote;
}
namespace qzl::data {
class DataSet;
}

class MainCapture : public CaptureSite
{
public:
    explicit MainCapture(TFMainQZL &main);
    ~MainCapture();
    MainCapture(const MainCapture &) = delete;
    MainCapture &operator=(const MainCapture &) = delete;

    // ---- state of the capture process
    qzl::TCamRemote *CameraHandler = nullptr;
    bool CameraConnected = false, RemoteOpen = false, AfLocked = false, SdkStarted = false,
         FrameReady = false;
    qint32 PicturesToReceive = 0;
    // Pictures released and not received when the capture stopped (a failed transfer, a stop or a lost
    // connection while some were waiting) that the camera still holds for the next Start camera.
    qint32 PicturesLeftOnCamera = 0;
    // An undecodable live-view frame was reported in this capture run; later ones are only logged.
    bool ViewfinderDecodeErrorReported = false;
    qzl::ConnectInfoType ConnectInfo;
    qzl::RemoteCapabilitiesType Capabilities{};
    bool FbReleaseProcessActive = false, UseSupportedParamsOnly = false, ViewfinderActive = false,
         ViewRotated = false;
    // Live view was started in this capture process (the camera's own flag outlives a disconnection).
    bool LiveViewStarted = false;
    quint8 TransferMode = 0;
    qint32 MaskID = 0, MaskWidth = 0, MaskHeight = 0;
    QDateTime RequestTime;
    QImage ViewfinderPic, PicturePreview, ImageBackground;
    std::unique_ptr<qzl::data::DataSet> IBDataSetMasks, IBDataSetCameras, IBDataSetCameraProfiles;

    // ---- components
    QAction *ActionCameraConnect = nullptr, *ActionCameraGetPicture = nullptr,
            *ActionCameraViewFinder = nullptr, *ActionCameraSetTime = nullptr,
            *ActionCameraAFLocked = nullptr, *ActionCameraSetOwnerName = nullptr,
            *ActionCameraSetCfg = nullptr, *ActionCameraGetCfg = nullptr, *ActionCameraUseMask = nullptr,
            *ActionCameraAutoWhiteBalance = nullptr, *ActionCameraCalibration = nullptr,
            *ActionCameraList = nullptr, *ActionMaskReset = nullptr, *ActionMaskLock = nullptr,
            *ActionScannerAcquire = nullptr, *ActionScannerShowScanDialog = nullptr,
            *ActionBitmapRotate = nullptr;
    QComboBox *dxBarComboScannerSelect = nullptr;
    QTimer *TimerTakePicture = nullptr, *TimerReceivePictures = nullptr;
    // Answers the camera chooser and the resolution dialog in tests; empty shows them modally.
    std::function<int(TFCameraSelection *)> ExecCameraSelection;
    std::function<int(QDialog *)> ExecResolutionDialog;

    // ---- creation and end
    // The camera component, the camera menu and bar, the scanner bar and the capture timers.
    void CreateActions();
    // The Masks bar: the mask's width, height and DPI boxes and the masks window's action.
    void CreateMaskBar();
    // The masks, calibration and profile datasets and the capture windows around them.
    void CreateForms();
    void OpenDataSets();
    void FreeCaptureSide();
    // At the main window's close: the preview panel closes, a running capture stops and the camera
    // and its libraries are let go.
    void CloseCamera();
    TFMainFloat *Panel() const;
    // Lists the scanners on a worker thread (SANE's back ends may take seconds); the combo and the
    // acquire action stay disabled until ShowScannerList() fills them.
    void FillScannerList();
    void ShowScannerList(const QStringList &sources);
    // Waits for the scanner listing started by FillScannerList.
    void JoinScannerList();

    // ---- the capture process
    void Connect_to_powershot();
    void Disconnect_from_powershot();
    void StartReleasePic();
    void StopReleasePic();
    void Initvar();
    void CameraLost();
    // The connection ends: the pictures still waiting either wait in the camera for the next one or
    // are named to the operator as not received.
    void ConnectionEnds();
    QString CameraParamsFileName() const;
    QString OverrideParamsFileName() const;
    void LoadCameraParams();
    void SaveCameraParams();
    void ActionCameraConnectExecute();
    void ActionCameraViewFinderExecute();
    void ActionCameraSetTimeExecute();
    void ActionCameraSetOwnerNameExecute();
    void ActionCameraLockAFExecute();
    void ActionCameraGetPictureExecute();
    void TakePicture();
    void TimerReceivePicturesTimer();
    void PictureTaken();

    // ---- the camera's events and live view
    void CameraHandlerEvent(qzl::EventCallbackType event);
    void CameraHandlerRemoteEvent(qzl::RemoteEventCallbackType event,
                                  qzl::AdditionNotifyRemoteEventType data);
    void CameraHandlerRemoteTakePictureEvent(int percentage);
    void CameraHandlerRemoteGetPictureEvent(int percentage);
    void CameraHandlerRemoteProbeParamEvent(int value);
    void CameraHandlerViewfinderEvent(const QByteArray &jpeg);
    void CreateViewfinderPictures();
    void ViewfinderFrameToBitmap(const QImage &frame);
    void PreviewFromPicture();
    void ActionBitmapRotateExecute();
    qint32 CurrentZoomPosition() const override;

    // ---- masks and calibration
    void ZoomFromMask();
    void DpiFromFocal(double focal);
    void MaskFitWarning();
    void RotatedView();
    void LoadCameraCalibration(const QString &modelName);
    void InsertDefaultCalibration(const QString &modelName, qint32 shotWidth);
    qint32 NewMaskID();
    qint32 NewCameraProfileID();
    void EnsureMask(qint32 width, qint32 height, bool insert);
    void MaskChange();
    void ActionMaskResetExecute();
    void ActionMaskLockExecute();
    // Runs the mask lock again, so that a newly active picture takes its state.
    void ReapplyMaskLock();
    void ActionCameraListExecute();
    void IBDataSetMasksAfterScroll();
    void IBDataSetCamerasAfterScroll();

    // ---- scanner
    void ActionScannerAcquireExecute();
    void ActionScannerShowScanDialogExecute();

    // ---- CaptureSite
    qzl::TCamRemote &Camera() override { return *CameraHandler; }
    const qzl::RemoteCapabilitiesType &CameraCapabilities() const override { return Capabilities; }
    bool ReleaseControlOpen() const override { return RemoteOpen; }
    bool SupportedParamsOnly() const override { return UseSupportedParamsOnly; }
    bool ViewfinderOn() const override { return ViewfinderActive; }
    void SetViewfinderOn(bool on) override { ViewfinderActive = on; }
    void SetOwnerNameInCamera() override;
    void ShowCameraZoom(const qzl::ZoomInfoType &zoom) override;
    qzl::data::DataSet *CameraProfiles() const override { return IBDataSetCameraProfiles.get(); }
    qzl::data::DataSet *Masks() const override { return IBDataSetMasks.get(); }
    qzl::data::DataSet *CalibrationRows() const override { return IBDataSetCameras.get(); }
    void ResetMask() override;

private:
    TFMainQZL &m_main;
    // The receiver of this unit's connections: they end with it.
    QObject m_context;
    std::thread m_scannerList;
};
