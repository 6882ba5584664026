#pragma once
// The main window's capture process: the camera from its connection to its disconnection, the
// camera's notices and events, the live-view frames, masks and calibration rows, the download and
// preparation of released pictures, and scanner acquisition. The main window owns it; its actions and
// components are the main window's children, so that the language file and the bar layout reach them
// by name. It works on what it is handed and tells the window by signals.
#include "camera/CamDefines.h"
#include "workstation/CaptureSequence.h"
#include "workstation/ViewfinderFrame.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class ActivePicture;
class CaptureSettingsSite;
class QAction;
class QComboBox;
class QDialog;
class QMainWindow;
class QTimer;
class TFCameraSelection;
class TFImage;
class TFMainFloat;
class QSpinBox;
class QWidget;
struct MessageQueueElementType;

namespace qzl {
class TCamRemote;
}
namespace qzl::catalogue {
class TFMainQZK;
}
namespace qzl::data {
class DataSet;
}

// The DPI box's value at start, before a calibration row, a picture or a calling program sets it.
inline constexpr int kDefaultMaskDpi = 300;

// What the capture process works with.
struct CaptureWindowParts
{
    // The main window: the parent of the capture's actions, bars, timers and windows. The capture binds
    // the window's own actions it shares by their object names once the window has made them:
    // "ActionCameraLockAF" and "ActionMaskShowForm" (bars and menus), "ActionFileSettings" and
    // "ActionImageEqualize" (the preview panel).
    QMainWindow *window = nullptr;
    // The picture the mask's selection, the mask lock and the calibration's focal length work on.
    ActivePicture *active = nullptr;
    // The settings dialog's camera side; null until the start-up has made the dialog.
    std::function<CaptureSettingsSite *()> settingsDialog;
    // The catalogue whose database holds the masks, the calibration rows and the camera profiles; null
    // until the start-up has opened it.
    std::function<qzl::catalogue::TFMainQZK *()> catalogue;

    // ---- what the image commands do; each is done when it returns, and throws what the command throws
    // An empty untitled image window, which becomes the active picture (null when none could open).
    std::function<TFImage *()> openUntitledPicture;
    // "White Balance" and "Fit" on the active picture, as their actions do.
    std::function<void()> whiteBalanceActive;
    std::function<void()> fitActive;
    // The rectangle selection tool, when it may be chosen.
    std::function<void()> chooseRectangleTool;
    // The picture takes what every picture of the program carries (software, comment, thumbnail) / a
    // resolution.
    std::function<void(TFImage *image)> applyMetadata;
    std::function<void(TFImage *image, int dpi)> applyDpi;
};

class MainCapture : public QObject
{
    Q_OBJECT
public:
    explicit MainCapture(CaptureWindowParts parts);
    ~MainCapture() override;
    MainCapture(const MainCapture &) = delete;
    MainCapture &operator=(const MainCapture &) = delete;

    // The capture process without the windows: its state and the signals that announce it.
    CaptureSequence &Sequence() { return *m_sequence; }
    const CaptureSequence &Sequence() const { return *m_sequence; }
    qzl::TCamRemote *CameraHandler() const { return m_camera; }
    // The current mask (from the masks dataset, or sized by a calling program).
    qint32 MaskID() const { return m_maskId; }
    qint32 MaskWidth() const { return m_maskWidth; }
    qint32 MaskHeight() const { return m_maskHeight; }
    void SetMaskSize(qint32 width, qint32 height);

    // ---- the live-view picture the preview panel draws
    // A frame (or a picture's preview) waits to be drawn.
    bool FrameReady() const { return m_frame.Ready; }
    // Cameras without live view: the last picture's preview again, for a changed rotation.
    void RedrawPicturePreview();

    // Answers the camera chooser and the resolution dialog in tests; empty shows them modally.
    void SetCameraSelectionAnswer(std::function<int(TFCameraSelection *)> answer);
    void SetResolutionDialogAnswer(std::function<int(QDialog *)> answer);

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
    // Asked before the main window closes: whether it may, with pictures the camera took that have not
    // reached a window. The operator is asked about them: left on the camera, the capture stops at
    // once (nothing arrives behind the closing windows) and the close goes on; waited for, the close
    // is put off and `closeAgain` runs once every one has arrived, unless the capture ends first.
    bool MayClose(std::function<void()> closeAgain);
    TFMainFloat *Panel() const;
    // Lists the scanners on a worker thread (SANE's back ends may take seconds); the combo and the
    // acquire action stay disabled until ShowScannerList() fills them.
    void FillScannerList();
    // `note`, when not empty, says in the debug log why the list is empty.
    void ShowScannerList(const QStringList &sources, const QString &note = QString());
    // The debug log is open (or stays closed) from here on: a note of the scanner list that came
    // before goes to it now.
    void LogReady();
    // The scanner list in the language now chosen (its "None" when it holds no scanner).
    void TranslateScannerList();
    // Waits for the scanner listing started by FillScannerList.
    void JoinScannerList();

    // ---- the capture process (the actions' handlers)
    void ActionCameraConnectExecute();
    void ActionCameraViewFinderExecute();
    void ActionCameraSetTimeExecute();
    void ActionCameraSetOwnerNameExecute();
    void ActionCameraLockAFExecute();
    void ActionCameraGetPictureExecute();
    void TimerReceivePicturesTimer();
    // Clears the capture's state as at the program's start.
    void ClearCaptureState();

    // ---- the camera's events and live view
    void CameraHandlerEvent(qzl::EventCallbackType event);
    void CameraHandlerViewfinderEvent(const QByteArray &jpeg);
    void CreateViewfinderPictures();
    void ActionBitmapRotateExecute();
    qint32 CurrentZoomPosition() const;

    // ---- masks and calibration
    void ZoomFromMask();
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

    // ---- what the settings' camera page asks for, the masks and the calibration rows
    // "Set Owner": the settings' owner name goes to the camera.
    void SetOwnerNameInCamera();
    // The preview panel's zoom follows the camera's.
    void ShowCameraZoom(const qzl::ZoomInfoType &zoom);
    qzl::data::DataSet *CameraProfiles() const { return IBDataSetCameraProfiles.get(); }
    qzl::data::DataSet *Masks() const { return IBDataSetMasks.get(); }
    // The calibration rows of the connected camera model.
    qzl::data::DataSet *CalibrationRows() const { return IBDataSetCameras.get(); }
    // "Reset": the active picture's selection takes the current mask again.
    void ResetMask();

signals:
    // A line for the debug log.
    void logLine(const QString &text);
    // The memory status is to be logged (with the live-view frames' steps).
    void memoryStatusWanted();
    // The status line's text and the progress bar's position.
    void statusTextChanged(const QString &text);
    void progressChanged(int percent);
    // A camera notice for the notice loop.
    void noticePosted(const MessageQueueElementType &notice);
    // The mask bar's boxes, once made (the window reads and sets them too).
    void maskBoxesCreated(QSpinBox *width, QSpinBox *height, QSpinBox *dpi);
    // The capture's tool windows, once made (the window translates, places and lists them).
    void formsCreated(QWidget *previewPanel, QWidget *cameraSelection, QWidget *masks,
                      QWidget *calibration);

private:
    // A step of the live-view picture for the debug log, with the memory status after it.
    void LogStep(const QString &line);
    // ---- what the window carries out for the capture sequence
    // The answers and steps the sequence is handed, and the connection of its notices to the window.
    CaptureSequenceParts SequenceParts();
    void ConnectSequence();
    int ChooseCamera(const QStringList &names);
    void ShowCameraDetail(CaptureSequence::Detail detail, const qzl::ConnectInfoType &info, quint32 bodyId);
    void LoadCalibration(const QString &modelName);
    void ReleaseControlOpened();
    void ReleaseControlEnding();
    void ReleaseControlEnded();
    void CameraGone();
    void ShutterPressed();
    void CameraSettingsChanged();
    QPair<int, int> ShownZoom() const;
    void BeforeShot();
    // The picture steps, on the image window NewPicture opens.
    void NewPicture();
    void LoadPicture(const QString &fileName);
    void PreviewFromPicture();
    double PictureFocalLength();
    void SetPictureFocal(double focal);
    void DpiFromFocal(double focal);
    void SetPictureMetadata();
    void RotatePicture();
    bool AutoWhiteBackground() const;
    void WhiteBackground();
    void ApplyColourSpace();
    void FitPicture();
    void ApplyDpi();
    void SelectTool();
    void SelectMask();
    void SavePicture(const QString &fileName);

    // ---- what the preview panel asks for
    QString CurrentProfileName() const;
    void ApplyCameraProfile(const QString &name);
    void StopCamera();

    void ViewfinderFrameToBitmap(const QImage &frame);
    // The picture being prepared after its download.
    TFImage *PreparedPicture() const;
    // The active picture, or null.
    TFImage *ActiveImage() const;
    // The settings dialog's camera side, or null before it exists.
    CaptureSettingsSite *CameraSettings() const;
    // An action of the main window, by its object name.
    QAction *WindowAction(const char *name) const;

    CaptureWindowParts m_parts;
    // The main window's "&Lock AF", which the capture drives, and its "Show Masks", which a connected
    // camera runs (both bound by CreateActions).
    QAction *m_lockAf = nullptr, *m_showMasks = nullptr;
    // The capture's components: children of the main window, where the language file, the bar layout
    // and the tests reach them by object name.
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
    std::function<int(TFCameraSelection *)> ExecCameraSelection;
    std::function<int(QDialog *)> ExecResolutionDialog;
    // The capture's windows and the mask bar's boxes (the main window holds them too).
    QPointer<QWidget> m_previewPanel;
    QPointer<QWidget> m_cameraSelection, m_masksForm, m_calibrationForm;
    QSpinBox *m_maskWidthBox = nullptr, *m_maskHeightBox = nullptr, *m_dpiBox = nullptr;
    // The image window the last download opened: the picture steps run on it.
    QPointer<TFImage> m_prepared;
    qzl::TCamRemote *m_camera = nullptr;
    std::unique_ptr<CaptureSequence> m_sequence;
    // The close put off until the pictures on their way have arrived (MayClose).
    std::function<void()> m_closeWhenReceived;
    qint32 m_maskId = 0, m_maskWidth = 0, m_maskHeight = 0;
    // The preview panel's rotation turns the view: the mask is compared with the views' other sides.
    bool m_viewRotated = false;
    // An undecodable live-view frame was reported in this capture run; later ones are only logged.
    bool m_viewfinderDecodeErrorReported = false;
    // The live-view frame waiting for the preview panel.
    ViewfinderFrame m_frame;
    QImage m_picturePreview, m_imageBackground;
    std::unique_ptr<qzl::data::DataSet> IBDataSetMasks, IBDataSetCameras, IBDataSetCameraProfiles;
    // The receiver of this unit's connections: they end with it.
    QObject m_context;
    std::thread m_scannerList;
    bool m_logReady = false;
    QString m_scannerNote; // held until the debug log is ready
};
