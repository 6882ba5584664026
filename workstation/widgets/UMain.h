#pragma once
// The main window: an MDI frame with the status bar, the actions, the recent files, the start-up
// routine, the debug log, the notices and the calling-program interface.
#include "workstation/CopyDataRequest.h"
#include "workstation/DebugLogFile.h"
#include "camera/CamDefines.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QCursor>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLineEdit;
class QLabel;
class QMdiArea;
class QMenu;
class QProgressBar;
class QSpinBox;
class QStatusBar;
class QTimer;
class TColorCombo;
struct ImageToolValues;
class TFAbout;
class TFImage;
class TFImageEqualizer;
class TFToolbar;
class TFSettings;
class TFormSplash;
class TMessageThread;

namespace qzl {
class TCamRemote;
}
namespace qzl::catalogue {
class TFMainQZK;
class TFSettingsQZK;
}  // namespace qzl::catalogue
namespace qzl::imaging {
class PictureDocument;
}
namespace qzl::data {
class DataSet;
class Sql;
}  // namespace qzl::data
class TFMainFloat;
class TFMasksQZL;
class TFCameraParams;
class TFCameraSelection;
class QCheckBox;
class QDialog;
namespace qzl::ipc {
class Listener;
struct Message;
}  // namespace qzl::ipc

// The application's title.
inline constexpr const char *kApplicationTitle = "Quarzel 2";

// The DPI box's value at start, before a calibration row, a picture or a calling program sets it.
inline constexpr int kDefaultMaskDpi = 300;

// Our own addresses for the help actions and the About box, in one place.
namespace HelpAddresses {
inline constexpr const char *kManualBase = "https://help.quarzel.example/manual/";
inline constexpr const char *kForum = "https://help.quarzel.example/forum/";
inline constexpr const char *kSupportMail = "support@quarzel.example";
inline constexpr const char *kWeb = "https://www.quarzel.example/";
}  // namespace HelpAddresses

class TFMainQZL : public QMainWindow
{
    Q_OBJECT
public:
    // Runs FormCreate.
    explicit TFMainQZL(QWidget *parent = nullptr);
    // Runs FormDestroy.
    ~TFMainQZL() override;

    // The start-up routine; false when the catalogue module failed (the application ends).
    bool InitializeWithSplash(TFormSplash *splash);

    // ---- owned forms and fields
    TFSettings *SettingsForm = nullptr;
    TFAbout *AboutForm = nullptr;
    // Windows that join when their units land; none yet.
    QPointer<QWidget> PreviewPanel, ToolbarForm, CameraSelectionForm, MasksForm, CalibrationForm,
        EqualizerForm;
    qzl::catalogue::TFMainQZK *CatalogueModule = nullptr;
    qzl::TCamRemote *CameraHandler = nullptr;
    bool CatalogueReady = false;
    // Set by the update command when the installer is to run after the window closes.
    bool RestartAfterUpdate = false;
    bool ResetMenuLayout = false;
    QStringList RecentFiles;
    // Pictures of an earlier session that could not be read: the purge at the end leaves them.
    QStringList KeptSessionFiles;
    qint32 UntitledCounter = 1;
    QColor BackgroundColor;
    QString FileVersionText;
    DebugLogFile LogStream;
    TMessageThread *MessageThread = nullptr;
    bool CameraConnected = false, RemoteOpen = false, AfLocked = false, SdkStarted = false,
         FrameReady = false;
    qint32 PicturesToReceive = 0;
    // An undecodable live-view frame was reported in this capture run; later ones are only logged.
    bool ViewfinderDecodeErrorReported = false;
    TWMImageData CopyDataRequest;
    qint32 MaskWidth = 0, MaskHeight = 0;
    // The initial folders of the Open and Save As picture dialogs.
    QString OpenDialogDir, SaveDialogDir;

    // ---- components (object names are those the language file and the bar layout use)
    QMdiArea *MDIArea = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanel[3] = {};
    QProgressBar *ProgressBar = nullptr;
    QSpinBox *dxBarSpinEditMaskWidth = nullptr, *dxBarSpinEditMaskHeight = nullptr,
             *dxBarMaskSpinEditDPI = nullptr;
    QMenu *dxBarListItemRecentFiles = nullptr;
    QTimer *TimerSetZoomForSendTo = nullptr;
    QAction *ActionApplicationTitle = nullptr, *ActionApplicationVersion = nullptr,
            *ActionApplicationMainFormData = nullptr, *ActionApplicationLoadingState = nullptr,
            *ActionApplicationUpdate = nullptr, *ActionFileOpen = nullptr, *ActionFileSendTo = nullptr,
            *ActionFileSettings = nullptr, *ActionFileExit = nullptr, *ActionCameraLockAF = nullptr,
            *ActionMaskShowForm = nullptr, *HelpContents1 = nullptr, *HelpForum = nullptr,
            *HelpEMail = nullptr, *HelpAbout = nullptr;

    // ---- life cycle, captions, recent files
    void FormShow();
    void FormClose();
    void ApplicationEventsMessage();
    QString VersionText() const;
    static QString VersionText(const QString &fileVersion);
    void TranslateAllForms();
    void RestoreSessionFiles();
    bool IsRecentFile(const QString &fileName) const;
    void AddRecentFile(const QString &fileName);
    void UpdateRecentFilesMenu();
    QString UntitledName() const;
    void SetBackgroundColor(const QColor &colour);
    void CreateViewfinderPictures();
    // A colour value with red in the lowest byte, green next, blue third.
    static QString PixelColourText(quint32 colour);
    // The screen pixel under the cursor; the view's own pixel where the platform cannot read the screen.
    void ShowPixelColour(QWidget *view, const QPoint &viewPos);
    void SetStatusText(const QString &text);
    void UpdateActions();
    void HelpAboutExecute();
    void HelpContents1Execute();
    void HelpForumExecute();
    void HelpEMailExecute();
    void ActionFileOpenCancel();
    void ActionFileSettingsExecute();

    // ---- debug log and exceptions
    bool LogEnabled() const;
    void WriteLog(const QString &text);
    QString LogFileName() const;
    void LogOSVersion();
    void LogMemoryStatus();
    void AppException(const QString &message);

    // ---- calling programs
    void WMCopyData(qzl::ipc::Message &message);
    void WMDropFiles(const QStringList &fileNames);
    void ActionFileSendToExecute();
    void TimerSetZoomForSendToTimer();
    // The reply file's name in the temporary folder, created exclusively ("_1", "_2"... when taken).
    static QString CreateReplyFile(const QString &folder, const QDateTime &at);
    // The main window's own window handle (0 before it listens).
    quint32 WindowHandle() const;
    // The display name of a request's caller.
    static QString CallerDisplayName(const TWMImageData &request);

    // ---- image windows, their actions, tools and output (UMainImage.cpp)
    TFImage *ActiveImage = nullptr;
    int CurrentMouseInteract = -1;  // an ImageView interaction; -1 before the first tool choice
    QCursor CurrentCursor;
    QAction *CurrentToolAction = nullptr;
    QAction *ActionFileNew = nullptr, *ActionFileClose = nullptr, *ActionFileRevert = nullptr,
            *ActionFileSave = nullptr, *ActionFileSaveAs = nullptr, *ActionFileSaveSelectionAs = nullptr,
            *ActionFileProperties = nullptr, *ActionFilePrint = nullptr, *ActionFilePrintPreview = nullptr,
            *ActionFilePrinterSetup = nullptr, *ActionEditUndo = nullptr, *ActionEditRedo = nullptr,
            *ActionEditCut = nullptr, *ActionEditCopy = nullptr, *ActionEditPaste = nullptr,
            *ActionEditDelete = nullptr, *ActionEditSelectAll = nullptr, *ActionEditDeselect = nullptr,
            *ActionImageSelectInverse = nullptr, *ActionImageCropSelection = nullptr,
            *ActionImageResize = nullptr, *ActionImageEqualize = nullptr, *ActionImageFilters = nullptr,
            *ActionImageWhiteBalance = nullptr, *ActionImageModeRGB = nullptr,
            *ActionImageModeGRAYLEV = nullptr, *ActionImageModeYCbCr = nullptr,
            *ActionImageModeCMYK = nullptr, *ActionImageModeYCbCrK = nullptr, *ActionImageRotCW = nullptr,
            *ActionImageRotCCW = nullptr, *ActionImageFlipHor = nullptr, *ActionImageFlipVert = nullptr,
            *ActionViewZoomIn = nullptr, *ActionViewZoomOut = nullptr, *ActionViewZoomFit = nullptr,
            *ActionMouseInteractSelectNone = nullptr, *ActionMouseInteractSelect = nullptr,
            *ActionMouseInteractSelectCircle = nullptr, *ActionMouseInteractSelectMagicWand = nullptr,
            *ActionMouseInteractSelectPolygon = nullptr, *ActionMouseInteractSelectLasso = nullptr,
            *ActionMouseInteractZoom = nullptr, *ActionMouseInteractTextTool = nullptr,
            *ActionFontBold = nullptr, *ActionFontItalic = nullptr, *ActionFontUnderline = nullptr,
            *dxBarButtonApply = nullptr, *dxBarButtonShadowApply = nullptr;
    QSpinBox *dxBarSpinEditImageContrast = nullptr, *dxBarSpinEditImageBrightness = nullptr,
             *dxBarFontSize = nullptr;
    QComboBox *dxBarComboViewZoom = nullptr;
    QDoubleSpinBox *dxBarSpinEditTransparencyTolerance = nullptr, *dxBarSpinEditBlending = nullptr,
                   *dxBarSpinEditShadowRadius = nullptr, *dxBarSpinEditShadowHoriz = nullptr,
                   *dxBarSpinEditShadowVert = nullptr, *dxBarSpinEditShadowIntensity = nullptr;
    TColorCombo *dxBarColorComboTransparencyBaseColor = nullptr, *dxBarColorComboShadowColor = nullptr,
                *dxBarFontColor = nullptr;
    QLabel *dxBarStaticTransparencyStatus = nullptr;
    QFontComboBox *dxBarFontNameCombo = nullptr;
    QLineEdit *dxBarFontTextEdit = nullptr;

    void CreateImageActions();
    void CreateImageWindows();
    void ActionListUpdate();
    void SyncToolPalette(QAction *action);
    void SetImageMetadata(TFImage *image);
    void SetImageMetadata(qzl::imaging::PictureDocument &document);
    void SetImageDpi(TFImage *image, int dpi);
    void CopyLayerToClipboard(const QImage &layer);
    void ApplyTransparency();
    void ApplyBlending();
    void PrepareImagePrint();
    // The values of the image tool bar and palette to and from the settings.
    void ApplyImageToolValues(const ImageToolValues &values);
    void ReadImageToolValues(ImageToolValues &values) const;
    // The save DPI of the settings; throws the conversion error for a text that is not an integer.
    int SaveDpiSetting() const;

    // ---- the capture process, preview, masks and calibration, download and scanner (UMainCapture.cpp)
    qzl::ConnectInfoType ConnectInfo;
    qzl::RemoteCapabilitiesType Capabilities{};
    bool FbReleaseProcessActive = false, UseSupportedParamsOnly = false, ViewfinderActive = false,
         ViewRotated = false;
    // Live view was started in this capture process (the camera's own flag outlives a disconnection).
    bool LiveViewStarted = false;
    quint8 TransferMode = 0;
    qint32 MaskID = 0;
    QDateTime RequestTime;
    QImage ViewfinderPic, PicturePreview, ImageBackground;
    std::unique_ptr<qzl::data::DataSet> IBDataSetMasks, IBDataSetCameras, IBDataSetCameraProfiles;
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

    TFMainFloat *Panel() const;
    void CreateCaptureActions();
    void CreateCaptureForms();
    void OpenCaptureDataSets();
    void FreeCaptureSide();
    // Lists the scanners on a worker thread (SANE's back ends may take seconds); the combo and the
    // acquire action stay disabled until ShowScannerList() fills them.
    void FillScannerList();
    void ShowScannerList(const QStringList &sources);
    void Connect_to_powershot();
    void StartReleasePic();
    void CameraLost();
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
    void CameraHandlerEvent(qzl::EventCallbackType event);
    void CameraHandlerRemoteEvent(qzl::RemoteEventCallbackType event, qzl::AdditionNotifyRemoteEventType data);
    void CameraHandlerRemoteTakePictureEvent(int percentage);
    void CameraHandlerRemoteGetPictureEvent(int percentage);
    void CameraHandlerRemoteProbeParamEvent(int value);
    void CameraHandlerViewfinderEvent(const QByteArray &jpeg);
    void ViewfinderFrameToBitmap(const QImage &frame);
    void PreviewFromPicture();
    void ActionBitmapRotateExecute();
    qint32 CurrentZoomPosition() const;
    void DpiFromFocal(double focal);
    void MaskFitWarning();
    void RotatedView();
    void LoadCameraCalibration(const QString &modelName);
    void InsertDefaultCalibration(const QString &modelName, qint32 shotWidth);
    qint32 NewMaskID();
    qint32 NewCameraProfileID();
    void MaskChange();
    void ActionMaskResetExecute();
    void ActionMaskLockExecute();
    void ActionCameraListExecute();
    void IBDataSetMasksAfterScroll();
    void IBDataSetCamerasAfterScroll();
    void ActionScannerAcquireExecute();
    void ActionScannerShowScanDialogExecute();

    // ---- the catalogue: models, settings, print and page-settings wizards (UMainCatalogue.cpp)
    QAction *ActionCatModels = nullptr, *ActionCatSetup = nullptr, *ActionCatPrint = nullptr,
            *ActionCatPageSettings = nullptr, *ActionFileSaveToCat = nullptr;
    void CreateCatalogueActions();
    // The catalogue's settings form: created once with the module's settings, kept and only shown.
    qzl::catalogue::TFSettingsQZK *CatalogueSettingsForm();
    void FreeCatalogueForms();
    void ActionCatModelsExecute();
    void ActionCatSetupExecute();
    void ActionCatPrintExecute();
    void ActionCatPageSettingsExecute();
    void ActionFileSaveToCatExecute();
    // The resolution "Save as New Model" stores the active picture at.
    int CatalogueTargetDpi() const;

    // ---- calls into units that join later; each body is minimal until its unit lands
    virtual QWidget *OpenImageWindow(const QString &fileName, bool isNew);
    virtual void MarkRestored(QWidget *imageWindow, const QString &fileName);  // Untitled, Modified, caption
    virtual void StopReleasePic();
    virtual void Disconnect_from_powershot();
    virtual void Initvar();
    virtual void EnsureMask(qint32 width, qint32 height, bool insert);
    virtual void ZoomFromMask();
    virtual void WriteSendToPicture(const QString &fileName);
    virtual void ActionApplicationUpdateExecute();
    // Loads the bar layout (Menu.ini) / returns it; the bars of later units join by object name.
    void LoadBarLayout(const QByteArray &state);
    QByteArray SaveBarLayout() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Closes the image windows, each asking about its changes; false when one stays open.
    bool CloseImageWindows();
    // Frees the image windows that are left, without asking.
    void DestroyImageWindows();
    void CreateActions();
    void FormDestroy();
    void SetLoadingState(const QString &title, TFormSplash *splash);
    void ShowMainWindowFront();
    QAction *NewAction(const char *name, const QString &caption);

    std::unique_ptr<qzl::catalogue::TFMainQZK> m_catalogue;
    qzl::catalogue::TFSettingsQZK *m_catalogueSettingsForm = nullptr;
    std::unique_ptr<qzl::ipc::Listener> m_classListener, m_windowListener;
    bool m_shown = false;
    std::thread m_scannerList;
    bool m_closed = false;
    bool m_destroyed = false;
    bool m_timeFormatSet = false;
};

extern TFMainQZL *FMainQZL;
