/*
 * Builds and runs the main window: an MDI workspace for picture windows, a status bar, menus, tool
 * bars and two IPC listeners. Most work goes to four helpers (calling programs, image commands,
 * capture, catalogue bridge). Each gets a parts struct of lambdas that call back into the window,
 * and they share one ActivePicture; their signals feed the window's status, log and recent-files
 * methods. InitializeWithSplash runs the staged start-up and only then hands IPC requests to a
 * handler. The first show opens the command-line picture and the earlier session. Closing asks the
 * capture and picture windows, then saves settings.
 */
#include "workstation/widgets/UMain.h"

#include "camera/CamRemote.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/widgets/USettingsQZKForm.h"
#include "base/DebugLog.h"
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "platform/ipc/Listener.h"
#include "workstation/AddressOpener.h"
#include "workstation/LiveUpdateCore.h"
#include "workstation/ThreadMessage.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/ULiveUpdateStrings.h"
#include "workstation/USingleInstance.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/ActionIcons.h"
#include "workstation/widgets/DesktopPlacement.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/widgets/UAbout.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMainLiveUpdate.h"
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/USplash.h"
#include "workstation/widgets/UToolbar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <stdexcept>

using qzl::resStr;

// Set by the constructor and cleared by the destructor only while it still points at that window;
// the debug-log sink reads it from any thread.
TFMainQZL *FMainQZL = nullptr;

// Hands the caller a TFMainQZL through the MainWindow type; the unique_ptr makes the caller its
// owner.
std::unique_ptr<MainWindow> MakeMainWindow(QWidget *parent)
{
    return std::make_unique<TFMainQZL>(parent);
}

namespace {

const char *const kTitle = kApplicationTitle;

} // namespace

// ---- creation ----------------------------------------------------------------------------------------

TFMainQZL::TFMainQZL(QWidget *parent) : MainWindow(parent)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFMainQZL"));
    setObjectName(QStringLiteral("FMainQZL"));
    FMainQZL = this;
    setWindowTitle(QLatin1String(kTitle));

    MDIArea = new QMdiArea(this);
    MDIArea->setObjectName(QStringLiteral("MDIArea"));
    MDIArea->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(MDIArea);
    // Drops on the workspace and its pictures reach the main window.
    MDIArea->setAcceptDrops(false);
    MDIArea->viewport()->setAcceptDrops(false);
    // With both workspace widgets refusing drops, drag events go on to this window, whose
    // dragEnterEvent and dropEvent take them.
    setAcceptDrops(true);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    // Panel 0 holds the status text and stretches; panel 1 is hidden; panel 2, permanent at the
    // right end, shows the colour text of the image commands.
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(StatusBar);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanel[i]->setMinimumWidth(i == 0 ? 240 : 160);
    }
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setMaximumWidth(180);
    StatusBar->addWidget(StatusPanel[0], 1);
    StatusBar->addWidget(ProgressBar);
    StatusBar->addWidget(StatusPanel[1]);
    StatusBar->addPermanentWidget(StatusPanel[2]);
    StatusPanel[1]->hide();

    // Each lambda reads the window's fields when it runs, not when it is made: the three mask spin
    // boxes stay null until MainCapture reports them through maskBoxesCreated, so maskBarHolds and
    // takeRequestedMask need that to have happened.
    CallingProgramsParts callingParts;
    callingParts.window = this;
    callingParts.windowHandle = [this] { return WindowHandle(); };
    callingParts.openPicture = [this](const QString &fileName) { OpenImageWindow(fileName, false); };
    callingParts.writeSendToPicture = [this](const QString &fileName) {
        m_imageCommands->WriteSendToPicture(fileName);
    };
    callingParts.maskBarHolds = [this](CallingProgramsParts::MaskBarBox box, qint32 value) {
        using Box = CallingProgramsParts::MaskBarBox;
        // Any box other than Resolution and MaskWidth is checked against the mask height box; a
        // value counts only inside that box's minimum and maximum.
        const QSpinBox *spin = box == Box::Resolution  ? dxBarMaskSpinEditDPI
                               : box == Box::MaskWidth ? dxBarSpinEditMaskWidth
                                                       : dxBarSpinEditMaskHeight;
        return value >= spin->minimum() && value <= spin->maximum();
    };
    // The requested mask goes to the bar first, then to the capture's mask size, and EnsureMask is
    // asked for it at once.
    callingParts.takeRequestedMask = [this](qint32 width, qint32 height) {
        dxBarSpinEditMaskWidth->setValue(width);
        dxBarSpinEditMaskHeight->setValue(height);
        m_capture->SetMaskSize(width, height);
        m_capture->EnsureMask(width, height, true);
    };
    m_callingPrograms = std::make_unique<MainCallingPrograms>(std::move(callingParts));
    connect(m_callingPrograms.get(), &MainCallingPrograms::frontRequested, this,
            [this] { ShowMainWindowFront(); });
    connect(m_callingPrograms.get(), &MainCallingPrograms::logLine, this,
            [this](const QString &text) { WriteLog(text); });
    connect(m_callingPrograms.get(), &MainCallingPrograms::resolutionRequested, this,
            [this](qint32 dpi) { dxBarMaskSpinEditDPI->setValue(dpi); });
    connect(m_callingPrograms.get(), &MainCallingPrograms::zoomFromMaskRequested, this,
            [this] { m_capture->ZoomFromMask(); });
    ImageCommandsParts imageParts;
    imageParts.window = this;
    imageParts.workspace = MDIArea;
    // The same ActivePicture is handed to image commands, capture and catalogue, so all of them
    // see one active picture.
    imageParts.active = &m_activePicture;
    // Reads through Settings(), so before the settings dialog exists the helpers get the fixed
    // defaults.
    imageParts.settings = [this]() -> const SettingsCore & { return Settings(); };
    imageParts.backgroundColour = [this] { return BackgroundColour(); };
    imageParts.untitledName = [this] { return UntitledName(); };
    imageParts.takeUntitledName = [this] { return TakeUntitledName(); };
    imageParts.maskBarResolution = [this] { return dxBarMaskSpinEditDPI->value(); };
    imageParts.catalogueReady = [this] { return CatalogueReady; };
    imageParts.cameraReleaseOpen = [this] { return m_capture->Sequence().State().RemoteOpen(); };
    imageParts.cameraAfLocked = [this] { return m_capture->Sequence().State().AfLocked(); };
    imageParts.sendToOffered = [this] { return m_callingPrograms->SendToOffered(); };
    m_imageCommands = std::make_unique<MainImageCommands>(std::move(imageParts));
    MainImageCommands *commands = m_imageCommands.get();
    connect(commands, &MainImageCommands::statusTextShown, this,
            [this](const QString &text) { SetStatusText(text); });
    connect(commands, &MainImageCommands::colourTextShown, this,
            [this](const QString &text) { StatusPanel[2]->setText(text); });
    connect(commands, &MainImageCommands::logLine, this, [this](const QString &text) { WriteLog(text); });
    connect(commands, &MainImageCommands::backgroundColourChosen, this,
            [this](const QColor &colour) { SetBackgroundColor(colour); });
    connect(commands, &MainImageCommands::resolutionShown, this,
            [this](int dpi) { dxBarMaskSpinEditDPI->setValue(dpi); });
    // The status text and the progress bar of a work in progress; the window repaints at once when asked.
    connect(commands, &MainImageCommands::progressShown, this,
            [this](const QString &text, int percent, bool repaintNow) {
                StatusPanel[0]->setText(text);
                ProgressBar->setValue(percent);
                if (repaintNow)
                    repaint();
            });
    connect(commands, &MainImageCommands::recentFileAdded, this,
            [this](const QString &fileName) { AddRecentFile(fileName); });
    connect(commands, &MainImageCommands::recentFilesMenuStale, this, [this] { UpdateRecentFilesMenu(); });
    // SettingsForm is null until InitializeWithSplash creates the settings dialog; the lambda
    // returns whatever it holds at call time.
    CaptureWindowParts captureParts;
    captureParts.window = this;
    captureParts.active = &m_activePicture;
    captureParts.settingsDialog = [this]() -> CaptureSettingsSite * { return SettingsForm; };
    captureParts.catalogue = [this] { return CatalogueModule; };
    captureParts.openUntitledPicture = [this] { return OpenImageWindow(QString(), false); };
    captureParts.whiteBalanceActive = [this] { m_imageCommands->WhiteBalanceActivePicture(); };
    captureParts.fitActive = [this] { m_imageCommands->FitActivePicture(); };
    captureParts.chooseRectangleTool = [this] { m_imageCommands->SelectRectangleTool(); };
    captureParts.applyMetadata = [this](TFImage *image) { m_imageCommands->SetImageMetadata(image); };
    captureParts.applyDpi = [this](TFImage *image, int dpi) { m_imageCommands->SetImageDpi(image, dpi); };
    m_capture = std::make_unique<MainCapture>(std::move(captureParts));
    connect(m_capture.get(), &MainCapture::logLine, this, [this](const QString &text) { WriteLog(text); });
    connect(m_capture.get(), &MainCapture::memoryStatusWanted, this, [this] { LogMemoryStatus(); });
    connect(m_capture.get(), &MainCapture::statusTextChanged, this,
            [this](const QString &text) { SetStatusText(text); });
    connect(m_capture.get(), &MainCapture::progressChanged, this,
            [this](int percent) { ProgressBar->setValue(percent); });
    // MessageThread is created late in the start-up; notices posted before then go nowhere.
    connect(m_capture.get(), &MainCapture::noticePosted, this, [this](const MessageQueueElementType &notice) {
        if (MessageThread)
            MessageThread->AddMessage(notice);
    });
    connect(m_capture.get(), &MainCapture::maskBoxesCreated, this,
            [this](QSpinBox *width, QSpinBox *height, QSpinBox *dpi) {
                dxBarSpinEditMaskWidth = width;
                dxBarSpinEditMaskHeight = height;
                dxBarMaskSpinEditDPI = dpi;
            });
    connect(m_capture.get(), &MainCapture::formsCreated, this,
            [this](QWidget *previewPanel, QWidget *cameraSelection, QWidget *masks, QWidget *calibration) {
                PreviewPanel = previewPanel;
                CameraSelectionForm = cameraSelection;
                MasksForm = masks;
                CalibrationForm = calibration;
            });
    CatalogueParts catalogueParts;
    catalogueParts.window = this;
    catalogueParts.active = &m_activePicture;
    catalogueParts.settings = [this]() -> const SettingsCore & { return Settings(); };
    catalogueParts.currentMaskId = [this] { return m_capture->MaskID(); };
    catalogueParts.cropActivePicture = [this] { m_imageCommands->CropActivePicture(); };
    m_catalogueBridge = std::make_unique<MainCatalogue>(std::move(catalogueParts));
    connect(m_catalogueBridge.get(), &MainCatalogue::pictureChosen, this,
            [this](const QString &fileName) { OpenImageWindow(fileName, false); });
    // The mask lock follows the active picture, after the action states (the commands subscribe first).
    qzl::guardedConnect(&m_activePicture, &::ActivePicture::changed, this,
                        [this] { m_capture->ReapplyMaskLock(); });
    // CreateActions must come first: it creates the File menu named "dxBarSubItemFile", which the
    // catalogue bridge finds by name below, and the calling programs' SendTo action.
    CreateActions();
    m_capture->CreateActions();
    m_catalogueBridge->CreateActions(menuBar(),
                                     menuBar()->findChild<QMenu *>(QStringLiteral("dxBarSubItemFile")),
                                     m_callingPrograms->SendToAction(), CatalogueReady);
    // Icons go on after every helper has made its actions.
    ApplyActionIcons(this);
    // The camera and scanner bars start a second row, so that no bar is cut into an overflow menu.
    if (auto *cameraBar = findChild<QToolBar *>(QStringLiteral("dxBarManager1BarCamera")))
        insertToolBarBreak(cameraBar);
    // FileVersionText feeds the version texts of UpdateActions and VersionText and is the
    // installation id of an update run.
    FileVersionText = qzl::GetAppVersion();

    LogStream.setWriteFailureWarning([this](const QString &reason) {
        // The warning box is posted to the event loop instead of being shown inside the failing
        // write; the reason is captured by value.
        QTimer::singleShot(0, this, qzl::guarded([reason] {
                               ws::MessageRequest box;
                               box.Icon = QMessageBox::Warning;
                               box.Text = qzl::formatS(resStr(ws::rsLogWriteFailed), {reason});
                               ws::MessageDlg(box);
                           }));
    });
    qzl::setDebugLogSink([](const QString &line) {
        TFMainQZL *main = FMainQZL;
        if (!main)
            return;
        // Lines from other threads are queued to the window's thread; the queued call looks up
        // FMainQZL again, since the window may be gone by the time it runs.
        if (QThread::currentThread() == main->thread())
            main->WriteLog(line);
        else
            QMetaObject::invokeMethod(
                main,
                [line] {
                    if (FMainQZL)
                        FMainQZL->WriteLog(line);
                },
                Qt::QueuedConnection);
    });

    // Calling programs reach the window by its class and by its handle. Their requests wait in the
    // sockets' queues until the start-up routine has built what they use.
    const qzl::RuntimeDir runtime = qzl::runtimeDir();
    // Without a runtime folder neither listener exists and WindowHandle reports 0.
    if (runtime.ok()) {
        m_classListener = std::make_unique<qzl::ipc::Listener>();
        if (!m_classListener->listen(runtime.path,
                                     qzl::ipc::Endpoint::windowClass(QStringLiteral("TFMainQZL")))) {
            qzl::debugLog(QStringLiteral("Class endpoint: ") + m_classListener->errorString());
            // A listener that could not listen is dropped, so null means that endpoint is absent.
            m_classListener.reset();
        }
        m_windowListener = std::make_unique<qzl::ipc::Listener>();
        if (!m_windowListener->listenWindow(runtime.path)) {
            qzl::debugLog(QStringLiteral("Window endpoint: ") + m_windowListener->errorString());
            m_windowListener.reset();
        }
    }
    // Fills the title, version and window-title texts and enables the help action.
    UpdateActions();
}

QAction *TFMainQZL::NewAction(const char *name, const QString &caption)
{
    // Owned by the window; the object name identifies the action.
    auto *a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    return a;
}

void TFMainQZL::ActionApplicationUpdateExecute()
{
    MainLiveUpdate::RunSettings settings;
    // Before the settings dialog exists, the ini file falls back to qzl.ini in the data folder.
    settings.IniFileName = SettingsForm ? SettingsForm->IniFileName : qzl::dataPath(QStringLiteral("qzl.ini"));
    settings.AutoUpdate = Settings().AutoUpdate;
    settings.InstallationId = FileVersionText;
    settings.WindowHandle = WindowHandle(); // the window keeps it until it closes
    // The scope guard copies the restart flag on every exit from Run, including an exception that
    // propagates out of it.
    const auto follow = qScopeGuard([this] { RestartAfterUpdate = m_liveUpdate->RestartsAfterUpdate(); });
    m_liveUpdate->Run(settings);
}

void TFMainQZL::CreateActions()
{
    ActionApplicationTitle = NewAction("ActionApplicationTitle", QLatin1String(kTitle));
    ActionApplicationVersion = NewAction("ActionApplicationVersion", QString());
    ActionApplicationMainFormData = NewAction("ActionApplicationMainFormData", QLatin1String(kTitle));
    ActionApplicationLoadingState = NewAction("ActionApplicationLoadingState", resStr(ws::rsInitializing));
    ActionApplicationUpdate = NewAction("ActionApplicationUpdate", QStringLiteral("Update"));
    // Made here because it takes the update and loading-state actions, which must exist already.
    m_liveUpdate = new MainLiveUpdate(*this, *ActionApplicationUpdate, *ActionApplicationLoadingState);
    connect(m_liveUpdate, &MainLiveUpdate::runStarting, this, [this] { UpdateActions(); });
    connect(m_liveUpdate, &MainLiveUpdate::autoUpdateChosen, this, [this](bool autoUpdate) {
        if (SettingsForm)
            SettingsForm->SetAutoUpdate(autoUpdate);
    });
    connect(m_liveUpdate, &MainLiveUpdate::noUpdateFound, this, [this] {
        // Asked from the About box: the answer is shown there; the start-up's check says nothing.
        if (AboutForm && AboutForm->isVisible()) {
            ws::MessageRequest box;
            box.Icon = QMessageBox::Information;
            box.Text = resStr(ws::rsNoUpdateAvailable);
            ws::MessageDlg(box);
        }
    });
    ActionFileOpen = NewAction("ActionFileOpen", QStringLiteral("&Open"));
    ActionFileOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    ActionFileOpen->setToolTip(QStringLiteral("Open Picture"));
    // Creates the SendTo action before the File menu and main bar below add it.
    m_callingPrograms->CreateActions();
    ActionFileSettings = NewAction("ActionFileSettings", QStringLiteral("Settin&gs"));
    ActionFileExit = NewAction("ActionFileExit", QStringLiteral("Exit"));
    ActionCameraLockAF = NewAction("ActionCameraLockAF", QStringLiteral("&Lock AF"));
    ActionMaskShowForm = NewAction("ActionMaskShowForm", QStringLiteral("Show Masks"));
    HelpContents1 = NewAction("HelpContents1", QStringLiteral("&Online Help"));
    HelpContents1->setShortcut(QKeySequence(Qt::Key_F1));
    // Disabled only until UpdateActions, which the constructor calls at its end.
    HelpContents1->setEnabled(false);
    HelpForum = NewAction("HelpForum", QStringLiteral("Online Forum"));
    // Hidden, but still connected to HelpForumExecute.
    HelpForum->setVisible(false);
    HelpEMail = NewAction("HelpEMail", QStringLiteral("Support EMail"));
    HelpAbout = NewAction("HelpAbout", QStringLiteral("&About..."));

    qzl::guardedConnect(ActionApplicationUpdate, &QAction::triggered, this,
                        [this] { ActionApplicationUpdateExecute(); });
    qzl::guardedConnect(ActionFileSettings, &QAction::triggered, this,
                        [this] { ActionFileSettingsExecute(); });
    qzl::guardedConnect(ActionFileExit, &QAction::triggered, this, [this] { close(); });
    qzl::guardedConnect(HelpContents1, &QAction::triggered, this, [this] { HelpContents1Execute(); });
    qzl::guardedConnect(HelpForum, &QAction::triggered, this, [this] { HelpForumExecute(); });
    qzl::guardedConnect(HelpEMail, &QAction::triggered, this, [this] { HelpEMailExecute(); });
    qzl::guardedConnect(HelpAbout, &QAction::triggered, this, [this] { HelpAboutExecute(); });

    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("dxBarManager1MainMenu"));
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("dxBarSubItemFile"));
    file->addAction(ActionFileOpen);
    // Filled and refilled by UpdateRecentFilesMenu from RecentFiles.
    dxBarListItemRecentFiles = file->addMenu(QStringLiteral("&Recent Files"));
    dxBarListItemRecentFiles->setObjectName(QStringLiteral("dxBarListItemRecentFiles"));
    file->addAction(m_callingPrograms->SendToAction());
    file->addSeparator();
    file->addAction(ActionFileSettings);
    file->addSeparator();
    file->addAction(ActionFileExit);
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("dxBarSubItemHelp"));
    help->addAction(HelpContents1);
    help->addAction(HelpForum);
    help->addAction(HelpEMail);
    help->addSeparator();
    help->addAction(HelpAbout);

    QToolBar *mainBar = addToolBar(QStringLiteral("Main"));
    mainBar->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    mainBar->addAction(ActionFileOpen);
    mainBar->addAction(m_callingPrograms->SendToAction());
    mainBar->addAction(ActionFileSettings);

    m_capture->CreateMaskBar();
    // The File menu and the SendTo action are handed over, so both must exist by now.
    m_imageCommands->CreateActions(file, m_callingPrograms->SendToAction());
    // However long a language's labels and however small the screen, no control of a bar is hidden.
    ws::wrapToolBars(this, Qt::TopToolBarArea);
    ws::wrapToolBars(this, Qt::BottomToolBarArea);
}

// ---- start-up ----------------------------------------------------------------------------------------

void TFMainQZL::SetLoadingState(const QString &title, TFormSplash *splash)
{
    // The splash, when there is one, is repainted at once so the step's text shows before the next
    // step runs.
    ActionApplicationLoadingState->setText(title);
    if (splash)
        splash->Repaint();
}

bool TFMainQZL::InitializeWithSplash(TFormSplash *splash)
{
    // Set before the catalogue module is made; the image commands read it through catalogueReady.
    CatalogueReady = true;
    UpdateActions();
    if (splash)
        splash->RefreshLabels([this] { UpdateActions(); });

    SetLoadingState(resStr(ws::rsInitializingDatabase), splash);
    qzl::catalogue::TFMainQZK::Options options;
    options.notifier.requestTerminate = [] {}; // the start-up ends itself when the module is not ready
    m_catalogue = std::make_unique<qzl::catalogue::TFMainQZK>(std::move(options));
    // A module that is not ready ends the start-up with false, leaving CatalogueModule unset and
    // no request handler installed.
    if (!m_catalogue->Ready()) {
        m_catalogue.reset();
        return false;
    }
    CatalogueModule = m_catalogue.get();
    m_catalogueBridge->SetCatalogue(CatalogueModule);
    // Copied for the settings dialog, whose BarLayoutReset lambda returns it.
    ResetMenuLayout = m_catalogue->ResetMenuLayout;

    SetLoadingState(resStr(ws::rsLoadingFiltersAndPrintEngine), splash);
    // The preview panel, tool palette, camera selection, masks, calibration and equalizer windows
    // join here around the settings dialog when their units land.
    m_capture->CreateForms();
    // SettingsForm exists from here on, so Settings() returns its values and the capture's
    // settingsDialog lambda stops returning null.
    CreateSettingsWindow();
    m_imageCommands->CreateImageWindows();

    // The first untitled picture gets number 1.
    UntitledCounter = 1;
    RecentFiles.clear();

    SetLoadingState(resStr(ws::rsLoadingData), splash);
    m_capture->OpenDataSets();
    m_capture->FillScannerList();

    // Removed again in the destructor.
    qzl::setExceptionHandler([this](const QString &message) { AppException(message); });

    SetLoadingState(resStr(ws::rsInitializingSetup), splash);
    // Reads the stored settings; FormClose and FormDestroy call it with both flags false to save
    // them.
    SettingsForm->LoadSaveSettings(true, true);

    SetLoadingState(resStr(ws::rsInitializingLogFile), splash);
    // The log opens only in debug mode; until then WriteLog writes nothing, since LogEnabled needs
    // an open stream.
    if (Settings().DebugMode)
        LogStream.open(LogFileName());

    // A failed update check is reported and the start-up goes on.
    if (Settings().AutoUpdate)
        qzl::guarded([this] { ActionApplicationUpdateExecute(); })();

    SetLoadingState(resStr(ws::rsInitializingMessages), splash);
    // Two blank lines, then the version and start time, head this run's lines in the log.
    WriteLog(QString());
    WriteLog(QString());
    WriteLog(QStringLiteral("QZL ") + VersionText() + QStringLiteral(" started"));
    WriteLog(QStringLiteral("Date and time=") + LogStream.dateTimeText(QDateTime::currentDateTime()));
    LogOSVersion();
    // What the scanner listing had to say before the log was open follows the log's start lines.
    m_capture->LogReady();

    StatusPanel[0]->clear();

    // From here on every date-time text uses this time format.
    LogStream.setTimeFormat(QStringLiteral("HH:mm:ss"));
    m_timeFormatSet = true;

    // From here on the capture's noticePosted reaches this thread; the thread is stopped and
    // deleted in FormDestroy.
    MessageThread = new TMessageThread(this, &ws::ShowNoticeBox);
    MessageThread->SetLog([this](const QString &line) { WriteLog(line); });
    MessageThread->SetBeforeErrorBox(&ws::ReleaseMouseGrab);

    // The capture's state starts cleared once more; the transfer mode keeps the position the settings
    // stored.
    m_capture->ClearCaptureState();

    ActionCameraLockAF->setText(QStringLiteral("&Lock AF"));
    m_capture->Sequence().Initvar();

    SettingsForm->ShowVersion(QLatin1String(kTitle) + QLatin1Char(' ') + VersionText());

    m_capture->CreateViewfinderPictures();

    SetStatusText(resStr(ws::rsIdle));

    // From here on requests of calling programs are taken.
    auto handler = qzl::guarded([this](qzl::ipc::Message &m) { m_callingPrograms->WMCopyData(m); });
    for (qzl::ipc::Listener *listener : {m_classListener.get(), m_windowListener.get()})
        if (listener)
            listener->setHandler(handler);
    return true;
}

void TFMainQZL::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show does the work, and only after a start-up that built the settings dialog;
    // m_shown also decides in FormDestroy whether temp pictures are purged.
    if (m_shown || !SettingsForm)
        return;
    m_shown = true;
    // After the show event, so that the window is visible to what the handler opens.
    QTimer::singleShot(0, this, qzl::guarded([this] { FormShow(); }));
}

void TFMainQZL::FormShow()
{
    LogMemoryStatus();
    UpdateActions();
    m_capture->Sequence().Initvar();
    // The palette and, through its action, the masks form are shown on every start.
    if (QWidget *palette = ToolPalette())
        palette->show();
    ActionMaskShowForm->trigger();

    if (auto *settings = CatalogueModule ? CatalogueModule->CatalogueSettings : nullptr) {
        // Catalogue settings whose defaults failed get them applied again; then each of the two
        // values that reads back as "err" is replaced by a default.
        if (settings->DefaultsFailed)
            settings->ApplyDefaults();
        try {
            if (settings->GetCompanyLogoFilePath() == QLatin1String("err"))
                settings->SetCompanyLogoFilePath(qzl::resourcePath(QStringLiteral("CompanyLogo.jpg")));
            if (settings->GetCompanyData() == QLatin1String("err"))
                settings->SetCompanyData(QString::fromLatin1(qzl::catalogue::kSampleCompanyData));
        } catch (...) {
            // The repairs are best effort.
        }
    }

    // A name that decodes but is empty or no existing file is passed over without a word.
    const DecodedFileName argument = DecodeFileName(ArgumentFileBytes(CommandLineFile));
    if (!argument.decodable)
        SayFileNameNotOpened(argument.name);
    // By its full path: a name relative to the folder the program was started from means nothing to
    // the recent files of a later start.
    else if (!argument.name.isEmpty() && QFileInfo(argument.name).isFile())
        OpenImageWindow(QFileInfo(argument.name).absoluteFilePath(), false);

    // The earlier session's pictures open after the command-line picture.
    m_imageCommands->RestoreSessionFiles();
    // Why the last update could not be installed, when the installer left word of it.
    ws::ShowInstallerReport();
}

// ---- closing -----------------------------------------------------------------------------------------

void TFMainQZL::closeEvent(QCloseEvent *event)
{
    // Pictures on their way from the camera first: a window that opens while the others close would
    // go without being asked about.
    if (!m_closed && !m_capture->MayClose([this] { close(); })) {
        event->ignore();
        return;
    }
    if (!m_closed && !m_imageCommands->CloseImageWindows()) {
        event->ignore();
        return;
    }
    // FormClose runs once; an exception from it is reported and the window still closes.
    if (!m_closed) {
        m_closed = true;
        try {
            FormClose();
        } catch (...) {
            qzl::handleCurrentException();
        }
    }
    event->accept();
}

void TFMainQZL::FormClose()
{
    // Closes the camera, then saves the settings; a failed save is marked and rethrown, so
    // closeEvent reports it and FormDestroy only logs the same failure again.
    WriteLog(QStringLiteral("Enters TForm_Remote.FormClose"));
    m_capture->CloseCamera();
    if (SettingsForm) {
        try {
            SettingsForm->LoadSaveSettings(false, false);
        } catch (...) {
            m_settingsSaveFailed = true;
            throw;
        }
    }
}

TFMainQZL::~TFMainQZL()
{
    // Picture windows are destroyed and the scanner list's work joined before FormDestroy.
    m_imageCommands->DestroyImageWindows();
    m_capture->JoinScannerList();
    FormDestroy();
    // Cleared only while it still names this window.
    if (FMainQZL == this)
        FMainQZL = nullptr;
    // Both global callbacks reach this window and are emptied before its parts go.
    qzl::setDebugLogSink({});
    qzl::setExceptionHandler({});
    // The settings dialog reads the catalogue's tables no more; the module goes before the widgets.
    m_classListener.reset();
    m_windowListener.reset();
    // The capture side and the catalogue forms go before the bridge drops the module and
    // m_catalogue frees it.
    m_capture->FreeCaptureSide();
    m_catalogueBridge->FreeCatalogueForms();
    m_catalogueBridge->SetCatalogue(nullptr);
    m_catalogue.reset();
}

void TFMainQZL::FormDestroy()
{
    // Runs once however often it is reached.
    if (m_destroyed)
        return;
    m_destroyed = true;
    // No request reaches a window that is going away (the steps below may turn the event loop).
    m_classListener.reset();
    m_windowListener.reset();
    WriteLog(QStringLiteral("Enters TForm_Remote.FormDestroy"));
    if (SettingsForm) {
        try {
            SettingsForm->LoadSaveSettings(false, false);
        } catch (const std::exception &e) {
            // The save on closing has told the user already; the same failure is only logged now.
            if (m_settingsSaveFailed)
                WriteLog(QString::fromStdString(e.what()));
            else
                qzl::handleCurrentException();
        } catch (...) {
            qzl::handleCurrentException();
        }
    }
    RecentFiles.clear();
    if (MessageThread) {
        // The message thread is told to stop and waited for before it is deleted.
        MessageThread->Terminate();
        MessageThread->WaitFor();
        delete MessageThread;
        MessageThread = nullptr;
    }
    WriteLog(QStringLiteral("Deleting temp files..."));
    // A start-up that failed before the window was shown never offered an earlier session's
    // pictures: they stay for the next start.
    if (SettingsForm && m_shown)
        qzl::PurgeTempImages();
    // The log closes last so the lines above are still written.
    LogStream.close();
}

// ---- single instance, captions -----------------------------------------------------------------------

void TFMainQZL::ApplicationEventsMessage()
{
    ShowMainWindowFront();
}

void TFMainQZL::ShowMainWindowFront()
{
    // Restored the way it was before it went to the task bar: a maximised window stays maximised.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

QString MainWindow::VersionText(const QString &fileVersion)
{
    const QStringList parts = fileVersion.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QString();
    return parts[0] + QLatin1Char('.') + parts[1] + QLatin1Char('.') + parts[2] + QStringLiteral(" Build:") +
           parts[3];
}

QString TFMainQZL::VersionText() const
{
    return VersionText(FileVersionText);
}

void TFMainQZL::UpdateActions()
{
    ActionApplicationTitle->setText(QLatin1String(kTitle));
    ActionApplicationVersion->setText(resStr(ws::rsVersion).trimmed() + QLatin1Char(' ') + FileVersionText);
    ActionApplicationMainFormData->setText(QLatin1String(kTitle));
    // The window title follows the main-form action's text, set to the program title just above.
    setWindowTitle(ActionApplicationMainFormData->text());
    HelpContents1->setEnabled(true);
}

void TFMainQZL::TranslateAllForms()
{
    // Translates the window, each tool form that exists, the About box, the scanner list and, with
    // a catalogue module, the catalogue and its settings form; UpdateActions then rebuilds the
    // title and version texts from the new resource strings.
    qzl::TranslateComponent(this);
    for (QWidget *form : {static_cast<QWidget *>(ToolPalette()), CameraSelectionForm.data(), CalibrationForm.data(),
                          PreviewPanel.data(), MasksForm.data()})
        if (form)
            qzl::TranslateComponent(form);
    if (AboutForm)
        qzl::TranslateComponent(AboutForm);
    m_capture->TranslateScannerList();
    if (m_catalogue) {
        qzl::TranslateComponent(m_catalogue.get());
        if (qzl::catalogue::TFSettingsQZK *form = m_catalogueBridge->MadeCatalogueSettingsForm())
            qzl::TranslateComponent(form);
    }
    UpdateActions();
}

QString TFMainQZL::UntitledName() const
{
    // Peeks at the next name: with UntitledCounter 3 it is the untitled word followed by "3";
    // TakeUntitledName returns that and moves the counter to 4.
    return resStr(ws::rsUntitled) + QString::number(UntitledCounter);
}

QString TFMainQZL::TakeUntitledName()
{
    const QString name = UntitledName();
    ++UntitledCounter;
    return name;
}

// ---- MainSite: the image windows' part, which their commands keep ---------------------------------------

TFImage *TFMainQZL::OpenImageWindow(const QString &fileName, bool isNew)
{
    return m_imageCommands->OpenImageWindow(fileName, isNew);
}

void TFMainQZL::ShowPixelColour(QWidget *view, const QPoint &pos)
{
    m_imageCommands->ShowPixelColour(view, pos);
}

MainSite::MouseTool TFMainQZL::CurrentTool() const
{
    // Interaction, cursor and tool are read from the image commands at the moment of the call.
    return {m_imageCommands->CurrentInteraction(), m_imageCommands->CurrentToolCursor(),
            m_imageCommands->CurrentTool()};
}

TFToolbar *TFMainQZL::ToolPalette() const
{
    return m_imageCommands->Palette();
}

QString TFMainQZL::PictureFolder() const
{
    return m_imageCommands->PictureFolder();
}

void TFMainQZL::SetPictureFolder(const QString &folder)
{
    m_imageCommands->SetPictureFolder(folder);
}

QWidget *TFMainQZL::ToolWindowOf(ToolWindow window) const
{
    // Values outside the four cases give nullptr.
    switch (window) {
    case ToolWindow::PreviewPanel:
        return PreviewPanel.data();
    case ToolWindow::Palette:
        return ToolPalette();
    case ToolWindow::Masks:
        return MasksForm.data();
    case ToolWindow::Calibration:
        return CalibrationForm.data();
    }
    return nullptr;
}

void TFMainQZL::SetBackgroundColor(const QColor &colour)
{
    BackgroundColor = colour;
    // The colour is also stored as RGB in the window's "Tag" property.
    setProperty("Tag", colour.rgb());
}

void TFMainQZL::SetStatusText(const QString &text)
{
    StatusPanel[0]->setText(text);
    // Repainted at once so the text shows during work that does not return to the event loop.
    StatusBar->repaint();
}

// ---- recent files, earlier session -------------------------------------------------------------------

bool TFMainQZL::IsRecentFile(const QString &fileName) const
{
    // Exact, case-sensitive match.
    return RecentFiles.contains(fileName, Qt::CaseSensitive);
}

void TFMainQZL::AddRecentFile(const QString &fileName)
{
    // A name already listed or no longer on disk is not added.
    if (!IsRecentFile(fileName) && QFileInfo::exists(fileName))
        AddToRecentFiles(RecentFiles, fileName);
}

void TFMainQZL::UpdateRecentFilesMenu()
{
    // Rebuilt from scratch; files missing on disk get no item but stay in RecentFiles. Each item
    // captures its own copy of the name.
    dxBarListItemRecentFiles->clear();
    for (const QString &file : std::as_const(RecentFiles)) {
        if (!QFileInfo::exists(file))
            continue;
        // The name as it stands: a "&" in it is no key letter.
        QAction *item =
            dxBarListItemRecentFiles->addAction(QString(file).replace(QLatin1Char('&'), QLatin1String("&&")));
        qzl::guardedConnect(item, &QAction::triggered, this, [this, file] { OpenImageWindow(file, false); });
    }
}

// ---- help, about, settings ---------------------------------------------------------------------------

TFAbout *TFMainQZL::AboutWindow()
{
    // Made on first use and kept, so the noUpdateFound handler can see whether it is showing.
    if (!AboutForm)
        AboutForm =
            new TFAbout(this, ActionApplicationTitle, ActionApplicationVersion, ActionApplicationUpdate);
    return AboutForm;
}

void TFMainQZL::SayFileNameNotOpened(const QString &name)
{
    ws::MessageRequest box;
    box.Icon = QMessageBox::Warning;
    box.Text = UndecodableNameText(name);
    ws::MessageDlg(box);
}

void TFMainQZL::HelpAboutExecute()
{
    AboutWindow()->exec();
}

void TFMainQZL::OpenHelpAddress(const QUrl &address, const QString &failureText)
{
    // The failure text is copied into the callback, which shows it as an information box.
    ws::OpenAddress(address, this, [failureText] {
        ws::MessageRequest box;
        box.Icon = QMessageBox::Information;
        box.Text = failureText;
        ws::MessageDlg(box);
    });
}

void TFMainQZL::HelpContents1Execute()
{
    // The manual's address joins the base, the help language's resource string and "/index.htm".
    const QString manual = QLatin1String(HelpAddresses::kManualBase) + resStr(ws::rsHelpLanguage) +
                           QStringLiteral("/index.htm");
    OpenHelpAddress(QUrl(manual), resStr(ws::rsHelpNotOpened).arg(manual));
}

void TFMainQZL::HelpForumExecute()
{
    const QString forum = QLatin1String(HelpAddresses::kForum);
    OpenHelpAddress(QUrl(forum), resStr(ws::rsHelpNotOpened).arg(forum));
}

void TFMainQZL::HelpEMailExecute()
{
    const QString mail = QLatin1String(HelpAddresses::kSupportMail);
    // Opened as a mailto address; the failure text names the bare mail address.
    OpenHelpAddress(QUrl(QStringLiteral("mailto:") + mail), resStr(ws::rsMailNotOpened).arg(mail));
}

void TFMainQZL::ActionFileOpenCancel()
{
    SetStatusText(resStr(ws::rsIdle));
}

void TFMainQZL::ActionFileSettingsExecute()
{
    // Does nothing before the settings dialog exists.
    if (SettingsForm)
        SettingsForm->exec();
}

// ---- debug log ---------------------------------------------------------------------------------------

bool TFMainQZL::LogEnabled() const
{
    // Both are needed: turning DebugMode off stops writing without closing the stream.
    return LogStream.isOpen() && Settings().DebugMode;
}

TFSettings *TFMainQZL::CreateSettingsWindow()
{
    SettingsForm = NewSettingsDialog();
    return SettingsForm;
}

TFSettings *TFMainQZL::NewSettingsDialog()
{
    SettingsDialogParts parts;
    parts.Window = this;
    parts.DebugLog = &LogStream;
    // These lambdas read the tool windows, recent files and picture folder at call time, so the
    // dialog sees their current state.
    parts.CurrentToolWindows = [this] {
        return SettingsDialogParts::ToolWindows{PreviewPanel.data(), ToolPalette(), MasksForm.data(),
                                                CalibrationForm.data()};
    };
    parts.BarLayoutReset = [this] { return ResetMenuLayout; };
    parts.CurrentRecentFiles = [this] { return RecentFiles; };
    parts.CurrentPictureFolder = [this] { return m_imageCommands->PictureFolder(); };
    parts.ReadImageTools = [this](ImageToolValues &values) { m_imageCommands->ReadImageToolValues(values); };
    auto *dialog = new TFSettings(std::move(parts));
    connect(dialog, &TFSettings::logLine, this, [this](const QString &text) { WriteLog(text); });
    connect(dialog, &TFSettings::languageApplied, this, [this] { TranslateAllForms(); });
    connect(dialog, &TFSettings::applied, this, [this] { UpdateActions(); });
    connect(dialog, &TFSettings::pictureFolderLoaded, this,
            [this](const QString &folder) { m_imageCommands->SetPictureFolder(folder); });
    connect(dialog, &TFSettings::imageToolValuesLoaded, this,
            [this](const ImageToolValues &values) { m_imageCommands->ApplyImageToolValues(values); });
    // The loaded list replaces RecentFiles and the menu is rebuilt.
    connect(dialog, &TFSettings::recentFilesLoaded, this, [this](const QStringList &names) {
        RecentFiles = names;
        UpdateRecentFilesMenu();
    });
    qzl::guardedConnect(dialog, &TFSettings::ownerNameSendWanted, this,
                        [this] { m_capture->SetOwnerNameInCamera(); });
    qzl::guardedConnect(dialog, &TFSettings::cameraZoomRead, this,
                        [this](const qzl::ZoomInfoType &zoom) { m_capture->ShowCameraZoom(zoom); });
    return dialog;
}

const SettingsCore &TFMainQZL::Settings() const
{
    if (SettingsForm)
        return SettingsForm->Values();
    // Built once; before the dialog exists, auto update, autoplay on connect,
    // supported-params-only and probing are all off.
    static const SettingsCore none = [] {
        SettingsCore s;
        s.AutoUpdate = false;
        s.AutoplayOnCameraConnect = false;
        s.UseSupportedParamsOnly = false;
        s.ProbeParams = false;
        return s;
    }();
    return none;
}

void TFMainQZL::WriteLog(const QString &text)
{
    if (LogEnabled())
        LogStream.writeLine(text);
}

QString TFMainQZL::LogFileName() const
{
    return debugLogFileName();
}

void TFMainQZL::LogOSVersion()
{
    for (const QString &line : osVersionLines())
        WriteLog(line);
}

void TFMainQZL::LogMemoryStatus()
{
    // Called many times a live-view frame: read /proc/meminfo only when the line is written.
    if (!LogEnabled())
        return;
    // An empty status line is not written.
    const QString line = memoryStatusLine();
    if (!line.isEmpty())
        WriteLog(line);
}

void TFMainQZL::AppException(const QString &message)
{
    // Logged first, then shown in an error box.
    WriteLog(QStringLiteral("AppException. Exception=") + message);
    qzl::showErrorBox(message);
}

quint32 TFMainQZL::WindowHandle() const
{
    // 0 when the window endpoint could not be opened or there is no runtime folder.
    return m_windowListener ? m_windowListener->handle() : 0;
}

void TFMainQZL::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags carrying URLs are accepted; others are ignored.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFMainQZL::dropEvent(QDropEvent *event)
{
    QStringList files;
    // Only local files are kept; other URLs are dropped silently.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    event->acceptProposedAction();
    // The drop is done before any picture opens: an error box shown inside the drop would hold the
    // file manager that dropped until it is closed.
    QMetaObject::invokeMethod(
        this, [this, files] { qzl::guarded([this, &files] { m_callingPrograms->WMDropFiles(files); })(); },
        Qt::QueuedConnection);
}

// ---- bar layout --------------------------------------------------------------------------------------

QByteArray TFMainQZL::SaveBarLayout() const
{
    // Qt's saveState records the positions of the tool bars and dock widgets.
    return saveState();
}
