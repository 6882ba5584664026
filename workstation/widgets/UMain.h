#pragma once
// The main window: an MDI frame with the status bar, its own actions, the recent files, the start-up
// routine, the debug log and the notices. Its work lives in units of its own that it owns (below); the
// methods named after that work stay here as entry points that hand over.
#include "camera/CamDefines.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/DebugLogFile.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/MainSite.h"
#include "workstation/widgets/MainWindow.h"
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
class QUrl;
class MainLiveUpdate;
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

class TFMainQZL : public MainWindow
{
    Q_OBJECT
public:
    // Runs FormCreate.
    explicit TFMainQZL(QWidget *parent = nullptr);
    // Runs FormDestroy.
    ~TFMainQZL() override;

    // The start-up routine; false when the catalogue module failed (the application ends).
    bool InitializeWithSplash(TFormSplash *splash) override;

    // ---- the main window's work, each in a unit of its own (the actions stay the window's children)
    MainCapture &CaptureUnit() override { return *m_capture; }
    MainImageCommands &ImageCommandsUnit() override { return *m_imageCommands; }
    MainCallingPrograms &CallingProgramsUnit() override { return *m_callingPrograms; }
    MainCatalogue &CatalogueUnit() override { return *m_catalogueBridge; }

    // ---- owned forms and fields
    TFSettings *SettingsForm = nullptr;
    TFAbout *AboutForm = nullptr;
    QPointer<QWidget> PreviewPanel, CameraSelectionForm, MasksForm, CalibrationForm;
    qzl::catalogue::TFMainQZK *CatalogueModule = nullptr;
    bool CatalogueReady = false;
    // Set by the update command when the installer is to run after the window closes.
    bool RestartAfterUpdate = false;
    bool ResetMenuLayout = false;
    // The command line's first argument as the system gave it: the picture the first show opens.
    QByteArray CommandLineFile;
    QStringList RecentFiles;
    qint32 UntitledCounter = 1;
    QColor BackgroundColor;
    QString FileVersionText;
    DebugLogFile LogStream;
    TMessageThread *MessageThread = nullptr;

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
    void FormShow() override;
    void FormClose() override;
    void ApplicationEventsMessage() override;
    QString VersionText() const override;
    using MainWindow::VersionText;
    QString FileVersion() const override { return FileVersionText; }
    bool RestartsAfterUpdate() const override { return RestartAfterUpdate; }
    bool CatalogueIsReady() const override { return CatalogueReady; }
    void SetMenuLayoutReset(bool reset) override { ResetMenuLayout = reset; }
    int NextUntitledNumber() const override { return UntitledCounter; }
    bool HasMessageThread() const override { return MessageThread != nullptr; }
    TFSettings *SettingsWindow() const override { return SettingsForm; }
    // The settings as the settings dialog holds them; before it exists, nothing switched on.
    const SettingsCore &Settings() const;
    TFSettings *CreateSettingsWindow() override;
    TFSettings *NewSettingsDialog() override;
    TFAbout *AboutWindow() override;
    void TranslateAllForms() override;
    bool IsRecentFile(const QString &fileName) const override;
    void AddRecentFile(const QString &fileName) override;
    void UpdateRecentFilesMenu() override;
    QString UntitledName() const override;
    // The next untitled name, counted.
    QString TakeUntitledName();
    void SetBackgroundColor(const QColor &colour) override;
    void ShowPixelColour(QWidget *view, const QPoint &pos) override;
    void SetStatusText(const QString &text);
    void UpdateActions() override;
    void HelpAboutExecute();
    void HelpContents1Execute();
    void HelpForumExecute();
    void HelpEMailExecute();
    // Opens a help address; when the desktop cannot, a box shows `failureText` (which names the address).
    void OpenHelpAddress(const QUrl &address, const QString &failureText);
    void ActionFileOpenCancel();
    void ActionFileSettingsExecute();
    // The main window's own window handle (0 before it listens).
    quint32 WindowHandle() const override;
    // Brings the window to the front, restored the way it was before it went to the task bar.
    void ShowMainWindowFront();

    // ---- debug log and exceptions
    bool LogEnabled() const;
    void WriteLog(const QString &text) override;
    QString LogFileName() const override;
    void LogOSVersion();
    void LogMemoryStatus();
    void AppException(const QString &message);

    // ---- MainSite: what holds the window sees of it
    ::ActivePicture &Active() override { return m_activePicture; }
    QMdiArea *Workspace() const override { return MDIArea; }
    QColor BackgroundColour() const override { return BackgroundColor; }
    MouseTool CurrentTool() const override;
    TFToolbar *ToolPalette() const override;
    QStringList RecentFileNames() const override { return RecentFiles; }
    void SetRecentFileNames(const QStringList &names) override { RecentFiles = names; }
    QString PictureFolder() const override;
    void SetPictureFolder(const QString &folder) override;
    DebugLogFile &DebugLog() override { return LogStream; }
    QWidget *ToolWindowOf(ToolWindow window) const override;
    qzl::catalogue::TFMainQZK *Catalogue() const override { return CatalogueModule; }

    // ---- entry points of the units above: each hands over to its unit
    // image windows and commands (UMainImageCommands)
    // A picture in a new image window, as "Open" opens it: for the command line and later starts.
    TFImage *OpenImageWindow(const QString &fileName, bool isNew) override;
    // Says that a picture given by the command line or a later start cannot be opened because the
    // program cannot hold its name (`name` is the name as decoded).
    void SayFileNameNotOpened(const QString &name);

    // "Update": the live update run by its unit with the window's settings.
    virtual void ActionApplicationUpdateExecute();
    // Loads the bar layout (Menu.ini) / returns it; the bars of later units join by object name.
    QByteArray SaveBarLayout() const override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void CreateActions();
    void FormDestroy();
    void SetLoadingState(const QString &title, TFormSplash *splash);

    ::ActivePicture m_activePicture;
    // The main window's work, each in a unit of its own (the actions stay the window's children).
    std::unique_ptr<MainCallingPrograms> m_callingPrograms; // requests, "Send To", drops
    std::unique_ptr<MainImageCommands> m_imageCommands;     // image windows and commands
    std::unique_ptr<MainCapture> m_capture;                 // camera, masks, download, scanner
    std::unique_ptr<MainCatalogue> m_catalogueBridge;       // the catalogue's forms
    MainLiveUpdate *m_liveUpdate = nullptr;                 // the update command (a child)
    std::unique_ptr<qzl::catalogue::TFMainQZK> m_catalogue;
    std::unique_ptr<qzl::ipc::Listener> m_classListener, m_windowListener;
    bool m_shown = false;
    bool m_closed = false;
    bool m_destroyed = false;
    // The settings could not be saved on closing (and the user was told).
    bool m_settingsSaveFailed = false;
    bool m_timeFormatSet = false;
};

extern TFMainQZL *FMainQZL;
