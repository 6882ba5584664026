#pragma once
// The main window: an MDI frame with the status bar, its own actions, the recent files, the start-up
// routine, the debug log and the notices. Its work lives in units of its own that it owns (below); the
// methods named after that work stay here as entry points that hand over.
#include "camera/CamDefines.h"
#include "workstation/DebugLogFile.h"
#include "workstation/widgets/UMainCallingPrograms.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainCatalogue.h"
#include "workstation/widgets/UMainImageCommands.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QCursor>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QProgressBar;
class QSpinBox;
class QStatusBar;
class TFAbout;
class TFImage;
class TFSettings;
class TFormSplash;
class TMessageThread;

namespace qzl::catalogue {
class TFMainQZK;
class TFSettingsQZK;
} // namespace qzl::catalogue
namespace qzl::imaging {
class PictureDocument;
}
namespace qzl::ipc {
class Listener;
struct Message;
} // namespace qzl::ipc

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
} // namespace HelpAddresses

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

    // ---- the main window's work, each in a unit of its own (the actions stay the window's children)
    std::unique_ptr<MainCallingPrograms> CallingPrograms; // UMainCallingPrograms: requests, "Send To", drops
    std::unique_ptr<MainImageCommands> ImageCommands;     // UMainImageCommands: image windows and commands
    std::unique_ptr<MainCapture> Capture;                 // UMainCapture: camera, masks, download, scanner
    std::unique_ptr<MainCatalogue> CatalogueBridge;       // UMainCatalogue: the catalogue's forms

    // ---- owned forms and fields
    TFSettings *SettingsForm = nullptr;
    TFAbout *AboutForm = nullptr;
    QPointer<QWidget> PreviewPanel, ToolbarForm, CameraSelectionForm, MasksForm, CalibrationForm,
        EqualizerForm;
    qzl::catalogue::TFMainQZK *CatalogueModule = nullptr;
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
    // The initial folders of the Open and Save As picture dialogs.
    QString OpenDialogDir, SaveDialogDir;
    // The active image window and the mouse tool of the image windows.
    TFImage *ActiveImage = nullptr;
    int CurrentMouseInteract = -1; // an ImageView interaction; -1 before the first tool choice
    QCursor CurrentCursor;
    QAction *CurrentToolAction = nullptr;

    // ---- components (object names are those the language file and the bar layout use)
    QMdiArea *MDIArea = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanel[3] = {};
    QProgressBar *ProgressBar = nullptr;
    QSpinBox *dxBarSpinEditMaskWidth = nullptr, *dxBarSpinEditMaskHeight = nullptr,
             *dxBarMaskSpinEditDPI = nullptr;
    QMenu *dxBarListItemRecentFiles = nullptr;
    QAction *ActionApplicationTitle = nullptr, *ActionApplicationVersion = nullptr,
            *ActionApplicationMainFormData = nullptr, *ActionApplicationLoadingState = nullptr,
            *ActionApplicationUpdate = nullptr, *ActionFileOpen = nullptr, *ActionFileSettings = nullptr,
            *ActionFileExit = nullptr, *ActionCameraLockAF = nullptr, *ActionMaskShowForm = nullptr,
            *HelpContents1 = nullptr, *HelpForum = nullptr, *HelpEMail = nullptr, *HelpAbout = nullptr;

    // An action of the main window, named so that the language file and the bar layout reach it.
    QAction *NewAction(const char *name, const QString &caption);

    // ---- life cycle, captions, recent files
    void FormShow();
    void FormClose();
    void ApplicationEventsMessage();
    QString VersionText() const;
    static QString VersionText(const QString &fileVersion);
    void TranslateAllForms();
    void RestoreSessionFiles() { ImageCommands->RestoreSessionFiles(); }
    bool IsRecentFile(const QString &fileName) const;
    void AddRecentFile(const QString &fileName);
    void UpdateRecentFilesMenu();
    QString UntitledName() const;
    void SetBackgroundColor(const QColor &colour);
    // A colour value with red in the lowest byte, green next, blue third.
    static QString PixelColourText(quint32 colour);
    void ShowPixelColour(QWidget *view, const QPoint &pos) { ImageCommands->ShowPixelColour(view, pos); }
    void SetStatusText(const QString &text);
    void UpdateActions();
    void HelpAboutExecute();
    void HelpContents1Execute();
    void HelpForumExecute();
    void HelpEMailExecute();
    void ActionFileOpenCancel();
    void ActionFileSettingsExecute();
    // The main window's own window handle (0 before it listens).
    quint32 WindowHandle() const;
    // Brings the window to the front, restored the way it was before it went to the task bar.
    void ShowMainWindowFront();

    // ---- debug log and exceptions
    bool LogEnabled() const;
    void WriteLog(const QString &text);
    QString LogFileName() const;
    void LogOSVersion();
    void LogMemoryStatus();
    void AppException(const QString &message);

    // ---- entry points of the units above: each hands over to its unit
    // calling programs (UMainCallingPrograms)
    void WMCopyData(qzl::ipc::Message &message) { CallingPrograms->WMCopyData(message); }
    void WMDropFiles(const QStringList &fileNames) { CallingPrograms->WMDropFiles(fileNames); }
    void ActionFileSendToExecute() { CallingPrograms->ActionFileSendToExecute(); }
    void TimerSetZoomForSendToTimer() { CallingPrograms->TimerSetZoomForSendToTimer(); }
    // image windows and commands (UMainImageCommands)
    void ActionListUpdate() { ImageCommands->ActionListUpdate(); }
    void SyncToolPalette(QAction *action) { ImageCommands->SyncToolPalette(action); }
    void SetImageMetadata(TFImage *image) { ImageCommands->SetImageMetadata(image); }
    void SetImageMetadata(qzl::imaging::PictureDocument &d) { ImageCommands->SetImageMetadata(d); }
    void SetImageDpi(TFImage *image, int dpi) { ImageCommands->SetImageDpi(image, dpi); }
    void CopyLayerToClipboard(const QImage &layer) { ImageCommands->CopyLayerToClipboard(layer); }
    void ApplyTransparency() { ImageCommands->ApplyTransparency(); }
    void ApplyBlending() { ImageCommands->ApplyBlending(); }
    void PrepareImagePrint() { ImageCommands->PrepareImagePrint(); }
    // capture process, preview, masks and calibration, download and scanner (UMainCapture)
    void CreateViewfinderPictures() { Capture->CreateViewfinderPictures(); }
    void Connect_to_powershot() { Capture->Connect_to_powershot(); }
    void StartReleasePic() { Capture->StartReleasePic(); }
    void CameraLost() { Capture->CameraLost(); }
    QString CameraParamsFileName() const { return Capture->CameraParamsFileName(); }
    void LoadCameraParams() { Capture->LoadCameraParams(); }
    void SaveCameraParams() { Capture->SaveCameraParams(); }
    void ActionCameraConnectExecute() { Capture->ActionCameraConnectExecute(); }
    void ActionCameraViewFinderExecute() { Capture->ActionCameraViewFinderExecute(); }
    void ActionCameraSetTimeExecute() { Capture->ActionCameraSetTimeExecute(); }
    void ActionCameraSetOwnerNameExecute() { Capture->ActionCameraSetOwnerNameExecute(); }
    void ActionCameraLockAFExecute() { Capture->ActionCameraLockAFExecute(); }
    void ActionCameraGetPictureExecute() { Capture->ActionCameraGetPictureExecute(); }
    void TakePicture() { Capture->TakePicture(); }
    void TimerReceivePicturesTimer() { Capture->TimerReceivePicturesTimer(); }
    void PictureTaken() { Capture->PictureTaken(); }
    void CameraHandlerEvent(qzl::EventCallbackType event) { Capture->CameraHandlerEvent(event); }
    void CameraHandlerRemoteEvent(qzl::RemoteEventCallbackType event, qzl::AdditionNotifyRemoteEventType data)
    {
        Capture->CameraHandlerRemoteEvent(event, data);
    }
    void CameraHandlerRemoteTakePictureEvent(int p) { Capture->CameraHandlerRemoteTakePictureEvent(p); }
    void CameraHandlerRemoteGetPictureEvent(int p) { Capture->CameraHandlerRemoteGetPictureEvent(p); }
    void CameraHandlerRemoteProbeParamEvent(int v) { Capture->CameraHandlerRemoteProbeParamEvent(v); }
    void CameraHandlerViewfinderEvent(const QByteArray &jpeg) { Capture->CameraHandlerViewfinderEvent(jpeg); }
    void ViewfinderFrameToBitmap(const QImage &frame) { Capture->ViewfinderFrameToBitmap(frame); }
    void PreviewFromPicture() { Capture->PreviewFromPicture(); }
    void ActionBitmapRotateExecute() { Capture->ActionBitmapRotateExecute(); }
    qint32 CurrentZoomPosition() const { return Capture->CurrentZoomPosition(); }
    void DpiFromFocal(double focal) { Capture->DpiFromFocal(focal); }
    void MaskFitWarning() { Capture->MaskFitWarning(); }
    void RotatedView() { Capture->RotatedView(); }
    void LoadCameraCalibration(const QString &model) { Capture->LoadCameraCalibration(model); }
    void InsertDefaultCalibration(const QString &model, qint32 shotWidth)
    {
        Capture->InsertDefaultCalibration(model, shotWidth);
    }
    qint32 NewMaskID() { return Capture->NewMaskID(); }
    qint32 NewCameraProfileID() { return Capture->NewCameraProfileID(); }
    void MaskChange() { Capture->MaskChange(); }
    void ActionMaskResetExecute() { Capture->ActionMaskResetExecute(); }
    void ActionMaskLockExecute() { Capture->ActionMaskLockExecute(); }
    void ActionCameraListExecute() { Capture->ActionCameraListExecute(); }
    void IBDataSetMasksAfterScroll() { Capture->IBDataSetMasksAfterScroll(); }
    void ActionScannerAcquireExecute() { Capture->ActionScannerAcquireExecute(); }
    void ActionScannerShowScanDialogExecute() { Capture->ActionScannerShowScanDialogExecute(); }
    // the catalogue (UMainCatalogue)
    void ActionCatModelsExecute() { CatalogueBridge->ActionCatModelsExecute(); }
    void ActionCatSetupExecute() { CatalogueBridge->ActionCatSetupExecute(); }
    void ActionCatPrintExecute() { CatalogueBridge->ActionCatPrintExecute(); }
    void ActionCatPageSettingsExecute() { CatalogueBridge->ActionCatPageSettingsExecute(); }
    void ActionFileSaveToCatExecute() { CatalogueBridge->ActionFileSaveToCatExecute(); }

    // ---- entry points the units call back through, so that a subclass may stand in for them
    virtual QWidget *OpenImageWindow(const QString &fileName, bool isNew)
    {
        return ImageCommands->OpenImageWindow(fileName, isNew);
    }
    virtual void MarkRestored(QWidget *window, const QString &name)
    {
        ImageCommands->MarkRestored(window, name);
    }
    virtual void StopReleasePic() { Capture->StopReleasePic(); }
    virtual void Disconnect_from_powershot() { Capture->Disconnect_from_powershot(); }
    virtual void Initvar() { Capture->Initvar(); }
    virtual void EnsureMask(qint32 width, qint32 height, bool insert)
    {
        Capture->EnsureMask(width, height, insert);
    }
    virtual void ZoomFromMask() { Capture->ZoomFromMask(); }
    virtual void WriteSendToPicture(const QString &fileName) { ImageCommands->WriteSendToPicture(fileName); }
    virtual void ActionApplicationUpdateExecute(); // UMainLiveUpdate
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

    std::unique_ptr<qzl::catalogue::TFMainQZK> m_catalogue;
    std::unique_ptr<qzl::ipc::Listener> m_classListener, m_windowListener;
    bool m_shown = false;
    bool m_closed = false;
    bool m_destroyed = false;
    bool m_timeFormatSet = false;
};

extern TFMainQZL *FMainQZL;
