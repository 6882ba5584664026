/*
 * Connects the main window to camera capture, masks and scanning. It builds the camera, mask and
 * scanner actions, menus and bars, three datasets (masks, camera calibration rows and camera
 * profiles) on the catalogue's database, and the preview panel and tool forms. Camera callbacks go
 * into the CaptureSequence, which calls back through the CaptureSequenceParts steps and through
 * signals connected directly, while the window hears of everything by signals. The boxes come
 * first and the datasets last: CreateMaskBar, then CreateActions (it connects the mask boxes and
 * adds tools to the masks bar), then CreateForms, then OpenDataSets. FreeCaptureSide undoes the
 * forms and datasets.
 */
#include "workstation/widgets/UMainCapture.h"

#include "base/DebugLog.h"
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "catalogue/CameraProfileColumns.h"
#include "catalogue/UMainQZK.h"
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "platform/data/Error.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/Resample.h"
#include "platform/imaging/widgets/ImageView.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/widgets/ScanDialogs.h"
#include "workstation/CameraCoreChoice.h"
#include "workstation/CaptureCore.h"
#include "workstation/CaptureSequence.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/ThreadMessage.h"
#include "workstation/widgets/UCameraMegaPixelSelect.h"
#include "workstation/widgets/UCameraParams.h"
#include "workstation/widgets/UCameraSelection.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMainFloat.h"
#include "workstation/widgets/UMasksQZL.h"
#include "workstation/SettingsCore.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/CaptureSettingsSite.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

using qzl::resStr;

using qzl::ECamException;

namespace {

// Hourglass until the scope ends.
struct WaitCursor
{
    // The override cursor stacks, so each constructor is matched by the restore in the destructor,
    // also when the scope is left by an exception.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Hides the main window's tool windows (masks, calibration, tool palette...) once it has closed: a
// visible one would keep the program running after the main window.
class ToolWindowsCloser : public QObject
{
public:
    // Parented to the main window, so it is deleted with it.
    explicit ToolWindowsCloser(QWidget *main) : QObject(main), m_main(main) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A minimised window is hidden too; that case is excluded, so the tool windows stay while
        // the main window is only minimised.
        if (watched == m_main && event->type() == QEvent::Hide && !m_main->isVisible() &&
            !m_main->isMinimized()) {
            // Only direct children that are top-level windows are hidden; the widgets inside the
            // main window are left alone.
            for (QWidget *form : m_main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (form->isWindow() && form->isVisible())
                    form->hide();
        }
        // Returns false, so the Hide event still reaches the main window.
        return false;
    }

private:
    QWidget *m_main;
};

} // namespace

// ---- creation -----------------------------------------------------------------------------------------

MainCapture::MainCapture(CaptureWindowParts parts) : m_parts(std::move(parts)) {}

// The image window the window parts call active; callers check for null before use.
TFImage *MainCapture::ActiveImage() const
{
    return m_parts.active->get();
}

// May be null: OpenDataSets, FreeCaptureSide and CurrentProfileName check for that, while the
// camera actions call it directly.
CaptureSettingsSite *MainCapture::CameraSettings() const
{
    return m_parts.settingsDialog();
}

// Looks an action up by object name among the window's descendants; null when there is none.
QAction *MainCapture::WindowAction(const char *name) const
{
    return m_parts.window->findChild<QAction *>(QLatin1String(name));
}

// Stores only the size that ActionMaskResetExecute puts back into the boxes; the boxes themselves
// are not changed here.
void MainCapture::SetMaskSize(qint32 width, qint32 height)
{
    m_maskWidth = width;
    m_maskHeight = height;
}

MainCapture::~MainCapture()
{
    // Waits for a scanner enumeration that is still running, because that thread's lambda holds
    // this object.
    JoinScannerList();
}

TFMainFloat *MainCapture::Panel() const
{
    // Null before CreateForms and after the panel is deleted, since m_previewPanel is a guarded
    // pointer.
    return qobject_cast<TFMainFloat *>(m_previewPanel.data());
}

namespace {

// A message box runs its own event loop; the capture ticks wait for it to close.
bool MessageBoxOpen()
{
    // Only a QMessageBox counts; another modal dialog, such as the camera selection, does not hold
    // the timers.
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
}

} // namespace

void MainCapture::CreateActions()
{
    // The camera is parented to the window. The sequence keeps a reference to it, and
    // ConnectSequence has to run before any event arrives.
    m_camera = new qzl::TCamRemote(m_parts.window);
    m_camera->setObjectName(QStringLiteral("CameraHandler"));
    m_sequence = std::make_unique<CaptureSequence>(*m_camera, SequenceParts());
    ConnectSequence();
    // These two are the window's own actions, looked up by name, so they must already exist when
    // this runs.
    m_lockAf = WindowAction("ActionCameraLockAF");
    m_showMasks = WindowAction("ActionMaskShowForm");
    // Every handler uses m_context as its receiver, so it stops firing once m_context is gone.
    auto action = [this](QAction *&field, const char *name, const QString &caption, auto handler) {
        field = new QAction(caption, m_parts.window);
        field->setObjectName(QLatin1String(name));
        qzl::guardedConnect(field, &QAction::triggered, &m_context, handler);
    };
    action(ActionCameraConnect, "ActionCameraConnect", resStr(ws::rsCaptureStartCamera),
           [this] { ActionCameraConnectExecute(); });
    action(ActionCameraGetPicture, "ActionCameraGetPicture", QStringLiteral("Get Picture"),
           [this] { ActionCameraGetPictureExecute(); });
    action(ActionCameraViewFinder, "ActionCameraViewFinder", QStringLiteral("Show Preview"),
           [this] { ActionCameraViewFinderExecute(); });
    action(ActionCameraSetTime, "ActionCameraSetTime", QStringLiteral("Set time in camera"),
           [this] { ActionCameraSetTimeExecute(); });
    // The panel's "AF Locked" runs the window's lock action, so both paths go through
    // ActionCameraLockAFExecute and keep one caption.
    action(ActionCameraAFLocked, "ActionCameraAFLocked", QStringLiteral("AF Locked"),
           [this] { m_lockAf->trigger(); });
    action(ActionCameraSetOwnerName, "ActionCameraSetOwnerName", QStringLiteral("Set Owner"),
           [this] { ActionCameraSetOwnerNameExecute(); });
    action(ActionCameraSetCfg, "ActionCameraSetCfg", QStringLiteral("Se&t camera settings"),
           [this] { CameraSettings()->SendParamsToCamera(); });
    action(ActionCameraGetCfg, "ActionCameraGetCfg", QStringLiteral("&Get camera settings"),
           [this] { CameraSettings()->ReadParamsFromCamera(); });
    // Has no handler of its own. Its checked state is read by the preview panel, which gets the
    // action in CreateForms.
    action(ActionCameraUseMask, "ActionCameraUseMask", QStringLiteral("Use Mask"), [] {});
    ActionCameraUseMask->setCheckable(true);
    ActionCameraUseMask->setChecked(true);
    // Also holds only a state: AutoWhiteBackground reads it when a downloaded picture is prepared.
    action(ActionCameraAutoWhiteBalance, "ActionCameraAutoWhiteBalance",
           QStringLiteral("Auto White Background"), [] {});
    ActionCameraAutoWhiteBalance->setCheckable(true);
    action(ActionCameraCalibration, "ActionCameraCalibration", QStringLiteral("1:1 Calibration"), [this] {
        if (m_calibrationForm)
            m_calibrationForm->show();
    });
    action(ActionCameraList, "ActionCameraList", QStringLiteral("Camera List"),
           [this] { ActionCameraListExecute(); });
    action(ActionMaskReset, "ActionMaskReset", QStringLiteral("Reset"), [this] { ActionMaskResetExecute(); });
    action(ActionMaskLock, "ActionMaskLock", QStringLiteral("Lock"), [this] { ActionMaskLockExecute(); });
    ActionMaskLock->setCheckable(true);
    // Checked at start. ActionMaskLockExecute reads the state after the trigger has flipped it.
    ActionMaskLock->setChecked(true);
    action(ActionScannerAcquire, "ActionScannerAcquire", QStringLiteral("Acquire"),
           [this] { ActionScannerAcquireExecute(); });
    action(ActionScannerShowScanDialog, "ActionScannerShowScanDialog", QStringLiteral("Show Dialog"),
           [this] { ActionScannerShowScanDialogExecute(); });
    ActionScannerShowScanDialog->setCheckable(true);
    // Checked by default. ActionScannerAcquireExecute passes the state to the scanner as its
    // show-dialog flag.
    ActionScannerShowScanDialog->setChecked(true);
    action(ActionBitmapRotate, "ActionBitmapRotate", QStringLiteral("Rotate"),
           [this] { ActionBitmapRotateExecute(); });
    qzl::guardedConnect(m_lockAf, &QAction::triggered, &m_context,
                        [this] { ActionCameraLockAFExecute(); });
    qzl::guardedConnect(m_showMasks, &QAction::triggered, &m_context, [this] {
        if (m_masksForm)
            m_masksForm->show();
    });

    dxBarComboScannerSelect = new QComboBox(m_parts.window);
    dxBarComboScannerSelect->setObjectName(QStringLiteral("dxBarComboScannerSelect"));
    dxBarComboScannerSelect->setToolTip(QStringLiteral("Scanner"));

    // The camera menu and bar, the masks bar's tools and the scanner bar.
    auto *camera = new QMenu(QStringLiteral("C&amera"), m_parts.window->menuBar());
    camera->setObjectName(QStringLiteral("dxBarSubItemCamera"));
    // Help stays the last menu.
    QMenu *help = m_parts.window->findChild<QMenu *>(QStringLiteral("dxBarSubItemHelp"));
    // Without a Help menu, insertMenu with a null before-action appends Camera at the end.
    m_parts.window->menuBar()->insertMenu(help ? help->menuAction() : nullptr, camera);
    for (QAction *a :
         {ActionCameraConnect, ActionCameraGetPicture, ActionCameraViewFinder, ActionCameraSetTime,
          m_lockAf, ActionCameraSetCfg, ActionCameraGetCfg, ActionCameraCalibration,
          ActionCameraList, ActionCameraUseMask, ActionCameraAutoWhiteBalance})
        camera->addAction(a);
    QToolBar *cameraBar = m_parts.window->addToolBar(QStringLiteral("Camera"));
    cameraBar->setObjectName(QStringLiteral("dxBarManager1BarCamera"));
    for (QAction *a : {ActionCameraConnect, ActionCameraGetPicture, ActionCameraViewFinder,
                       ActionCameraSetTime, m_lockAf})
        cameraBar->addAction(a);
    // The masks bar exists only when CreateMaskBar ran first; otherwise its four tools are not
    // added anywhere.
    if (auto *masksBar = m_parts.window->findChild<QToolBar *>(QStringLiteral("dxBarManager1BarMasks"))) {
        masksBar->addAction(ActionMaskReset);
        masksBar->addAction(ActionMaskLock);
        masksBar->addAction(ActionCameraCalibration);
        masksBar->addAction(ActionCameraList);
    }
    QToolBar *scannerBar = m_parts.window->addToolBar(QStringLiteral("Scanner"));
    scannerBar->setObjectName(QStringLiteral("dxBarManager1BarScanner"));
    scannerBar->addWidget(dxBarComboScannerSelect);
    scannerBar->addAction(ActionScannerAcquire);
    scannerBar->addAction(ActionScannerShowScanDialog);

    // Either side changing re-selects the mask rectangle on the active picture.
    // ActionMaskResetExecute blocks these signals while it sets both sides, so that only one
    // MaskChange runs.
    qzl::guardedConnect(m_maskWidthBox, &QSpinBox::valueChanged, &m_context,
                        [this] { MaskChange(); });
    qzl::guardedConnect(m_maskHeightBox, &QSpinBox::valueChanged, &m_context,
                        [this] { MaskChange(); });

    // Started by ShutterPressed. It is not single-shot: it ticks every 100 ms until no message box
    // is open, then stops itself and triggers Get Picture once.
    TimerTakePicture = new QTimer(m_parts.window);
    TimerTakePicture->setObjectName(QStringLiteral("TimerTakePicture"));
    TimerTakePicture->setInterval(100);
    qzl::guardedConnect(TimerTakePicture, &QTimer::timeout, &m_context, [this] {
        // Under a message box the release waits for the next tick after it closes.
        if (MessageBoxOpen())
            return;
        TimerTakePicture->stop();
        ActionCameraGetPicture->trigger();
    });
    // Runs for the life of the window from here on; each tick hands one pending download to the
    // sequence.
    TimerReceivePictures = new QTimer(m_parts.window);
    TimerReceivePictures->setObjectName(QStringLiteral("TimerReceivePictures"));
    TimerReceivePictures->setInterval(100);
    qzl::guardedConnect(TimerReceivePictures, &QTimer::timeout, &m_context,
                        [this] { TimerReceivePicturesTimer(); });
    TimerReceivePictures->start();

    // "Get Picture" follows release control.
    connect(m_sequence.get(), &CaptureSequence::releaseAllowed, &m_context, [this](bool allowed) {
        if (ActionCameraGetPicture)
            ActionCameraGetPicture->setEnabled(allowed);
    });

    m_camera->EOSViewfinderRefreshInterval = 100;
    // Camera events and remote events go to the sequence through qzl::guarded, as the action
    // handlers do. The progress callbacks below are passed straight through.
    m_camera->OnEvent = [this](qzl::EventCallbackType e) {
        qzl::guarded([this, e] { m_sequence->CameraEvent(e); })();
    };
    m_camera->OnRemoteEvent = [this](qzl::RemoteEventCallbackType e, qzl::AdditionNotifyRemoteEventType d) {
        qzl::guarded([this, e, d] { m_sequence->RemoteEvent(e, d); })();
    };
    m_camera->OnRemoteTakePictureEvent = [this](int32_t p) { m_sequence->TakePictureProgress(p); };
    m_camera->OnRemoteGetPictureEvent = [this](int32_t p) { m_sequence->GetPictureProgress(p); };
    m_camera->OnRemoteProbeParamEvent = [this](int32_t p) { m_sequence->ProbeParamProgress(p); };
    // The frame's bytes are copied out of the buffer before the call, and the lambda holds its own
    // copy.
    m_camera->OnViewfinderEvent = [this](QBuffer &frame) {
        const QByteArray jpeg = frame.data();
        qzl::guarded([this, jpeg] { CameraHandlerViewfinderEvent(jpeg); })();
    };
}

void MainCapture::CreateMaskBar()
{
    QToolBar *masks = m_parts.window->addToolBar(QStringLiteral("Masks"));
    masks->setObjectName(QStringLiteral("dxBarManager1BarMasks"));
    auto spin = [&](const char *name, const QString &caption, int max) {
        auto *label = new QLabel(caption, masks);
        label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
        auto *box = new QSpinBox(masks);
        box->setObjectName(QLatin1String(name));
        // Each box goes from 0 to 10000.
        box->setRange(0, max);
        label->setBuddy(box); // the box's name for a screen reader, and the caption's key letter
        masks->addWidget(label);
        masks->addWidget(box);
        return box;
    };
    m_maskWidthBox = spin("dxBarSpinEditMaskWidth", QStringLiteral("Width"), 10000);
    m_maskHeightBox = spin("dxBarSpinEditMaskHeight", QStringLiteral("Height"), 10000);
    m_maskHeightBox->setToolTip(QStringLiteral("Mask height"));
    m_dpiBox = spin("dxBarMaskSpinEditDPI", QStringLiteral("DPI"), 10000);
    // New, scanned and pasted pictures take this resolution before any camera sets it: never 0.
    m_dpiBox->setMinimum(1);
    // kDefaultMaskDpi holds until a camera row or a request sets another resolution.
    m_dpiBox->setValue(kDefaultMaskDpi);
    // The window receives the three boxes as soon as they exist.
    emit maskBoxesCreated(m_maskWidthBox, m_maskHeightBox, m_dpiBox);
    masks->addAction(WindowAction("ActionMaskShowForm"));
}

void MainCapture::CreateForms()
{
    qzl::data::Database &db = m_parts.catalogue()->IBDatabase;

    IBDataSetMasks = std::make_unique<qzl::data::DataSet>(db);
    qzl::data::DataSet &masks = *IBDataSetMasks;
    // Rows are read in ID order. Updates and deletes key on OLD_ID, so an edited ID still finds
    // its row.
    masks.setSelectSql(QStringLiteral("select * from MASKS order by MASKS.ID"));
    masks.setInsertSql(QStringLiteral(
        "insert into MASKS (DESCR, ID, MM_HEIGHT, MM_WIDTH) values (:DESCR, :ID, :MM_HEIGHT, :MM_WIDTH)"));
    masks.setModifySql(QStringLiteral("update MASKS set DESCR = :DESCR, ID = :ID, MM_HEIGHT = :MM_HEIGHT, "
                                      "MM_WIDTH = :MM_WIDTH where ID = :OLD_ID"));
    masks.setDeleteSql(QStringLiteral("delete from MASKS where ID = :OLD_ID"));
    masks.setRefreshSql(QStringLiteral("select ID, DESCR, MM_WIDTH, MM_HEIGHT from MASKS where ID = :ID"));
    // VIEW_AREA is calculated for each row and never written back.
    masks.addCalculatedField(QStringLiteral("VIEW_AREA"), qzl::data::FieldType::Integer);
    masks.onCalcFields = [&masks] {
        // A 32-bit product that wraps for huge sides rather than overflowing.
        const quint32 width = quint32(masks.fieldByName(QStringLiteral("MM_WIDTH")).asInteger());
        const quint32 height = quint32(masks.fieldByName(QStringLiteral("MM_HEIGHT")).asInteger());
        masks.fieldByName(QStringLiteral("VIEW_AREA")).setValue(qint32(width * height));
    };
    // A new mask takes its ID from the GEN_MASKS_ID generator the moment it is appended.
    masks.onNewRecord = [this] { IBDataSetMasks->setField(QStringLiteral("ID"), NewMaskID()); };
    // A mask is a size: both sides above 0 (a side of 0 would also leave the zoom without a ratio).
    masks.beforePost = [&masks] {
        // Throwing stops the post. A missing side, or one of 0 or below, is refused, and so is a
        // mask of 0 × 297.
        for (const char *side : {"MM_WIDTH", "MM_HEIGHT"}) {
            const QVariant v = masks.fieldByName(QLatin1String(side)).value();
            if (v.isNull() || v.toLongLong() <= 0)
                throw std::runtime_error(resStr(ws::rsMaskNeedsSize).toStdString());
        }
        return true;
    };
    // CommitRetaining keeps the shared transaction open, and the zoom is then chosen again for the
    // mask just stored.
    masks.afterPost = [this] {
        m_parts.catalogue()->CommitRetaining();
        ZoomFromMask();
    };
    masks.afterScroll = [this] { IBDataSetMasksAfterScroll(); };

    IBDataSetCameras = std::make_unique<qzl::data::DataSet>(db);
    qzl::data::DataSet &cameras = *IBDataSetCameras;
    // Only one camera model's rows are read, ordered by view size, smallest first, which
    // ZoomFromMask and InsertDefaultCalibration rely on.
    SetUpCamerasDataSet(cameras,
                        QStringLiteral("select * from CAMERAS where CAMERA_NAME = :CAMERA_NAME order by "
                                       "CAMERA_VIEW_WIDTH_MM, CAMERA_VIEW_HEIGHT_MM"),
                        true);
    cameras.onCalcFields = [this] {
        // Rotation is read from the panel before each calculation, so the _ROT columns follow the
        // current rotation.
        RotatedView();
        CalcCamerasFields(*IBDataSetCameras, &m_viewRotated);
    };
    cameras.afterPost = [this] { m_parts.catalogue()->CommitRetaining(); };
    cameras.afterScroll = [this] { IBDataSetCamerasAfterScroll(); };
    // LoadCameraCalibration sets the model's name here and reopens.
    cameras.setParam(QStringLiteral("CAMERA_NAME"), QString());

    IBDataSetCameraProfiles = std::make_unique<qzl::data::DataSet>(db);
    qzl::data::DataSet &profiles = *IBDataSetCameraProfiles;
    // One list gives every statement. With ID and PROFILE_NAME, the insert reads "(ID,
    // PROFILE_NAME, …) values (:ID, :PROFILE_NAME, …)" and the update "ID = :ID, PROFILE_NAME =
    // :PROFILE_NAME, …".
    QStringList names{QStringLiteral("ID"), QStringLiteral("PROFILE_NAME")};
    for (const char *c : qzl::catalogue::kCameraProfileParameterColumns)
        names << QLatin1String(c);
    QStringList params, sets;
    for (const QString &n : names) {
        params << QLatin1Char(':') + n;
        sets << n + QStringLiteral(" = :") + n;
    }
    profiles.setSelectSql(QStringLiteral("select * from CAMERA_PROFILES"));
    profiles.setInsertSql(QStringLiteral("insert into CAMERA_PROFILES (%1) values (%2)")
                              .arg(names.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))));
    profiles.setModifySql(QStringLiteral("update CAMERA_PROFILES set %1 where ID = :OLD_ID")
                              .arg(sets.join(QStringLiteral(", "))));
    profiles.setDeleteSql(QStringLiteral("delete from CAMERA_PROFILES where ID = :OLD_ID"));
    profiles.setRefreshSql(QStringLiteral("select %1 from CAMERA_PROFILES where ID = :ID")
                               .arg(names.join(QStringLiteral(", "))));
    profiles.onNewRecord = [this] {
        IBDataSetCameraProfiles->setField(QStringLiteral("ID"), NewCameraProfileID());
    };
    // The panel's profile list is refilled after open, post and delete, and only while a panel
    // exists, with the current profile preselected.
    auto refill = [this] {
        if (TFMainFloat *panel = Panel())
            panel->FillProfileList(CurrentProfileName());
    };
    profiles.afterOpen = refill;
    profiles.afterPost = refill;
    profiles.afterDelete = refill;

    PreviewPanelParts parts;
    parts.Owner = m_parts.window;
    // The panel keeps raw pointers to the sequence's state, the camera, m_frame and the datasets,
    // so FreeCaptureSide deletes it before the datasets go.
    parts.State = &m_sequence->State();
    parts.Camera = m_camera;
    parts.Frame = &m_frame;
    parts.Masks = IBDataSetMasks.get();
    parts.Profiles = IBDataSetCameraProfiles.get();
    parts.UseMask = ActionCameraUseMask;
    parts.AutoWhiteBalance = ActionCameraAutoWhiteBalance;
    parts.GetPicture = ActionCameraGetPicture;
    parts.AFLocked = ActionCameraAFLocked;
    parts.Settings = WindowAction("ActionFileSettings");
    parts.Equalize = WindowAction("ActionImageEqualize");
    parts.RotateFrame = ActionBitmapRotate;
    auto *panel = new TFMainFloat(parts);
    m_previewPanel = panel;
    panel->BindActions();
    connect(panel, &TFMainFloat::logLine, this, [this](const QString &text) { emit logLine(text); });
    connect(panel, &TFMainFloat::memoryStatusWanted, this, [this] { emit memoryStatusWanted(); });
    // Triggering Connect while the camera is open stops it.
    qzl::guardedConnect(panel, &TFMainFloat::stopCameraWanted, this, [this] { StopCamera(); });
    // A new rotation changes which view row fits the mask and how the preview is drawn.
    qzl::guardedConnect(panel, &TFMainFloat::rotationChanged, this, [this] {
        ZoomFromMask();
        RedrawPicturePreview();
    });
    qzl::guardedConnect(panel, &TFMainFloat::profileChosen, this,
                        [this](const QString &name) { ApplyCameraProfile(name); });
    m_cameraSelection = new TFCameraSelection(m_parts.window);
    auto *masksForm = new TFMasksQZL(m_parts.window, IBDataSetMasks.get());
    // Choosing a mask in either form runs "Reset", which puts the stored size into the boxes and
    // re-selects.
    connect(masksForm, &TFMasksQZL::maskChosen, ActionMaskReset, &QAction::trigger);
    m_masksForm = masksForm;
    auto *calibrationForm = new TFCameraParams(m_parts.window, IBDataSetCameras.get());
    connect(calibrationForm, &TFCameraParams::maskChosen, ActionMaskReset, &QAction::trigger);
    connect(calibrationForm, &TFCameraParams::zoomPositionWanted, calibrationForm, [this, calibrationForm] {
        // With a zoom the camera tells its position; without, the focal length of the picture shows it.
        std::optional<qint32> position;
        if (m_sequence->State().Capabilities().DoSupportZoom)
            position = CurrentZoomPosition();
        else if (TFImage *image = ActiveImage())
            position = int(std::nearbyint(image->FocalValue));
        calibrationForm->PutZoomPosition(position);
    });
    m_calibrationForm = calibrationForm;
    // The window receives the four forms once they all exist.
    emit formsCreated(m_previewPanel, m_cameraSelection, m_masksForm, m_calibrationForm);
    // The tool windows go with the main window: a visible one would keep the program running.
    auto *closing = new ToolWindowsCloser(m_parts.window);
    m_parts.window->installEventFilter(closing);
}

void MainCapture::OpenDataSets()
{
    // Profiles open last; their afterOpen fills the panel's list.
    IBDataSetMasks->open();
    IBDataSetCameras->open();
    IBDataSetCameraProfiles->open();
    // The settings dialog is given the sequence's state, the camera and the profiles only after
    // the datasets are open.
    if (CaptureSettingsSite *settings = CameraSettings())
        settings->UseCapture(&m_sequence->State(), m_camera, IBDataSetCameraProfiles.get());
}

void MainCapture::FreeCaptureSide()
{
    // The settings dialog is cut loose first, so it holds no pointer into what is deleted below.
    if (CaptureSettingsSite *settings = CameraSettings())
        settings->UseCapture(nullptr, nullptr, nullptr);
    // The windows listen to the datasets, and the datasets use the catalogue's connection.
    for (QWidget *form : {m_previewPanel.data(), m_cameraSelection.data(),
                          m_masksForm.data(), m_calibrationForm.data()})
        delete form;
    IBDataSetMasks.reset();
    IBDataSetCameras.reset();
    IBDataSetCameraProfiles.reset();
}

bool MainCapture::MayClose(std::function<void()> closeAgain)
{
    // An earlier close that was waiting is dropped, so only the latest close can run again.
    m_closeWhenReceived = {};
    const qint32 waiting = m_sequence->PicturesNotReceived();
    // With nothing left on the camera, the close goes ahead without a question.
    if (waiting <= 0)
        return true;
    emit logLine(QStringLiteral("Pictures not received at the close: ") + QString::number(waiting));
    ws::MessageRequest question;
    question.Icon = QMessageBox::Warning;
    // One picture gets its own text; for 3 the plural text is formatted with "3".
    question.Text = waiting == 1 ? resStr(ws::rsPictureNotReceivedAtClose)
                                 : qzl::formatS(resStr(ws::rsPicturesNotReceivedAtClose), {QString::number(waiting)});
    // Waiting loses nothing: it is the default and the Escape key's answer.
    question.Buttons = QMessageBox::Ok | QMessageBox::Cancel;
    question.Default = QMessageBox::Cancel;
    question.ButtonCaptions = {
        {QMessageBox::Ok, resStr(waiting == 1 ? ws::rsLeavePictureOnCamera : ws::rsLeavePicturesOnCamera)},
        {QMessageBox::Cancel, resStr(ws::rsWaitForPictures)}};
    // Leaving the pictures closes the panel and the camera before the window closes.
    if (ws::MessageDlg(question) == QMessageBox::Ok) {
        emit logLine(QStringLiteral("Pictures left on the camera at the close: ") +
                     QString::number(m_sequence->PicturesNotReceived()));
        CloseCamera();
        return true;
    }
    emit logLine(QStringLiteral("The close waits for the pictures"));
    // TimerReceivePicturesTimer calls this once the count reaches 0, or drops it when the capture
    // ends first.
    m_closeWhenReceived = std::move(closeAgain);
    return false;
}

void MainCapture::CloseCamera()
{
    // The panel goes first, then the sequence.
    if (m_previewPanel && m_previewPanel->isVisible())
        m_previewPanel->close();
    if (m_sequence)
        m_sequence->Close();
}

void MainCapture::FillScannerList()
{
    dxBarComboScannerSelect->clear();
    dxBarComboScannerSelect->setEnabled(false);
    ActionScannerAcquire->setEnabled(false);
    ActionScannerShowScanDialog->setEnabled(false);
    // A thread already started, or one whose result has not been shown yet, is joinable. The call
    // then only clears the list, and the pending result fills it.
    if (m_scannerList.joinable())
        return;
    // The enumeration runs off the GUI thread; its result comes back queued to m_context.
    m_scannerList = std::thread([this] {
        QStringList sources;
        QString note; // why the list is empty, for whoever reads the log
        try {
            sources = qzl::scanner::sources();
            if (sources.isEmpty())
                note = QStringLiteral("Scanner list: SANE found no scanner");
        } catch (const std::exception &e) {
            note = QStringLiteral("Scanner list not read: ") + QString::fromLocal8Bit(e.what());
        } catch (...) {
            note = QStringLiteral("Scanner list not read: unknown error");
        }
        // Queued to this unit: dropped with it when it goes first (its end joins this thread).
        QMetaObject::invokeMethod(
            &m_context, [this, sources, note] { ShowScannerList(sources, note); }, Qt::QueuedConnection);
    });
}

void MainCapture::JoinScannerList()
{
    if (m_scannerList.joinable())
        m_scannerList.join();
}

void MainCapture::LogReady()
{
    // Before this, notes about the scanner list are kept, not logged. std::exchange logs the kept
    // note and empties it, so it is logged once.
    m_logReady = true;
    if (!m_scannerNote.isEmpty())
        emit logLine(std::exchange(m_scannerNote, QString()));
}

void MainCapture::ShowScannerList(const QStringList &sources, const QString &note)
{
    // The thread has already queued this call and is ending, so the join waits at most for its
    // return.
    JoinScannerList();
    // The list may come while the start-up has not opened the debug log yet.
    if (!note.isEmpty()) {
        if (m_logReady)
            emit logLine(note);
        else
            m_scannerNote = note;
    }
    dxBarComboScannerSelect->clear();
    if (sources.isEmpty()) {
        // Marked, so that a change of language finds the entry that is a text of ours.
        dxBarComboScannerSelect->addItem(resStr(ws::rsScannerNone), true);
        dxBarComboScannerSelect->setCurrentIndex(0);
        dxBarComboScannerSelect->setEnabled(false);
    } else {
        dxBarComboScannerSelect->addItems(sources);
        dxBarComboScannerSelect->setCurrentIndex(0);
        dxBarComboScannerSelect->setEnabled(true);
    }
    // The dialog switch goes with the acquire action, at once rather than at the next action update.
    ActionScannerAcquire->setEnabled(!sources.isEmpty());
    ActionScannerShowScanDialog->setEnabled(!sources.isEmpty());
}

void MainCapture::TranslateScannerList()
{
    // The scanner list holds scanner names, or our "None" when there is none.
    if (dxBarComboScannerSelect && dxBarComboScannerSelect->count() == 1 &&
        dxBarComboScannerSelect->itemData(0).toBool())
        dxBarComboScannerSelect->setItemText(0, resStr(ws::rsScannerNone));
}

void MainCapture::SetCameraSelectionAnswer(std::function<int(TFCameraSelection *)> answer)
{
    // When set, ChooseCamera calls this in place of exec.
    ExecCameraSelection = std::move(answer);
}

void MainCapture::SetResolutionDialogAnswer(std::function<int(QDialog *)> answer)
{
    // When set, LoadCameraCalibration calls this in place of the resolution dialog's exec.
    ExecResolutionDialog = std::move(answer);
}

// ---- start and stop -----------------------------------------------------------------------------------

void MainCapture::ActionCameraConnectExecute()
{
    WaitCursor wait;
    emit statusTextChanged(resStr(ws::rsConnectingToCamera));
    emit logLine(QStringLiteral("Enters TForm_Remote.Button_StartRemoteProcessClick"));
    // Runs on either branch and on an exception, so the status always returns to "Idle".
    const auto finally = qScopeGuard([this] { emit statusTextChanged(resStr(ws::rsIdle)); });

    CaptureSettingsSite *s = CameraSettings();
    // One action both starts and stops: whether the remote session is open decides which.
    if (!m_sequence->State().RemoteOpen()) {
        const SettingsCore &settings = s->Values();
        const int transferMode = settings.TransferMode;
        // The caption and the locked connection choices change before Start. The catch below
        // undoes them only if no session opened.
        ActionCameraConnect->setText(resStr(ws::rsCaptureStopCamera));
        s->LockConnectionChoices(true);
        try {
            m_sequence->Start(transferMode, settings.UseSupportedParamsOnly, settings.ProbeParams);
        } catch (...) {
            // Nothing runs: the settings that only a running camera fixes are free again.
            if (!m_sequence->State().RemoteOpen()) {
                ActionCameraConnect->setText(resStr(ws::rsCaptureStartCamera));
                s->LockConnectionChoices(false);
            }
            throw;
        }
        // After a start: fill the parameter combos, choose the zoom for the current mask, show the
        // masks form and set the panel's viewfinder mode.
        s->FillCameraParamCombos();
        IBDataSetMasksAfterScroll();
        m_showMasks->trigger();
        if (TFMainFloat *panel = Panel())
            panel->ComboBoxViewFinderModeChange();
    } else {
        TFMainFloat *panel = Panel();
        // A panel that is already closing is not closed again.
        if (panel && panel->isVisible() && !panel->Closing)
            panel->close();
        ActionCameraConnect->setText(resStr(ws::rsCaptureStartCamera));
        s->LockConnectionChoices(false);
        m_sequence->Stop();
    }
}

void MainCapture::ClearCaptureState()
{
    m_sequence->Reset();
    // A cleared Ready flag lets the next viewfinder frame be decoded.
    m_frame.Ready = false;
}

// ---- what the window carries out for the capture sequence ---------------------------------------------

CaptureSequenceParts MainCapture::SequenceParts()
{
    // Each callback the sequence needs is a method of this class. The picture steps work on the
    // image window that NewPicture opens, through PreparedPicture.
    CaptureSequenceParts parts;
    parts.chooseCamera = [this](const QStringList &names) { return ChooseCamera(names); };
    parts.loadCalibration = [this](const QString &modelName) { LoadCalibration(modelName); };
    parts.openReleaseControl = [this] { ReleaseControlOpened(); };
    parts.shownZoom = [this] { return ShownZoom(); };
    CapturePictureSteps &steps = parts.picture;
    steps.newPicture = [this] { NewPicture(); };
    steps.loadPicture = [this](const QString &fileName) { LoadPicture(fileName); };
    steps.previewFromPicture = [this] { PreviewFromPicture(); };
    steps.focalLength = [this] { return PictureFocalLength(); };
    steps.setFocal = [this](double focal) { SetPictureFocal(focal); };
    steps.dpiFromFocal = [this](double focal) { DpiFromFocal(focal); };
    steps.setMetadata = [this] { SetPictureMetadata(); };
    steps.rotate = [this] { RotatePicture(); };
    steps.autoWhiteBackground = [this] { return AutoWhiteBackground(); };
    steps.whiteBackground = [this] { WhiteBackground(); };
    steps.applyColourSpace = [this] { ApplyColourSpace(); };
    steps.fit = [this] { FitPicture(); };
    steps.applyDpi = [this] { ApplyDpi(); };
    steps.selectTool = [this] { SelectTool(); };
    steps.selectMask = [this] { SelectMask(); };
    steps.save = [this](const QString &fileName) { SavePicture(fileName); };
    return parts;
}

void MainCapture::ConnectSequence()
{
    // Directly: the window has done its part before the sequence goes on.
    auto on = [this](auto signal, auto handler) {
        // Connections use m_context as context, so they end when m_context goes.
        connect(m_sequence.get(), signal, &m_context, handler, Qt::DirectConnection);
    };
    on(&CaptureSequence::logLine, [this](const QString &text) { emit logLine(text); });
    on(&CaptureSequence::statusText, [this](const QString &text) { emit statusTextChanged(text); });
    on(&CaptureSequence::progressChanged, [this](int percent) { emit progressChanged(percent); });
    on(&CaptureSequence::cameraNotice,
       [this](const MessageQueueElementType &notice) { emit noticePosted(notice); });
    on(&CaptureSequence::cameraDetailRead,
       [this](CaptureSequence::Detail detail, const qzl::ConnectInfoType &info, quint32 bodyId) {
           ShowCameraDetail(detail, info, bodyId);
       });
    on(&CaptureSequence::releaseControlEnding, [this] { ReleaseControlEnding(); });
    on(&CaptureSequence::releaseControlEnded, [this] { ReleaseControlEnded(); });
    on(&CaptureSequence::cameraGone, [this] { CameraGone(); });
    on(&CaptureSequence::shutterPressed, [this] { ShutterPressed(); });
    on(&CaptureSequence::cameraSettingsChanged, [this] { CameraSettingsChanged(); });
    on(&CaptureSequence::shotComing, [this] { BeforeShot(); });
}

int MainCapture::ChooseCamera(const QStringList &names)
{
    auto *chooser = qobject_cast<TFCameraSelection *>(m_cameraSelection.data());
    // Accepted is set before the dialog runs and the real answer after it, so the dialog's result
    // matches an injected answer too.
    chooser->setResult(QDialog::Accepted);
    chooser->ComboBoxCameras->clear();
    chooser->ComboBoxCameras->addItems(names);
    chooser->ComboBoxCameras->setCurrentIndex(0);
    const int result = ExecCameraSelection ? ExecCameraSelection(chooser) : chooser->exec();
    chooser->setResult(result);
    // The chosen index, or -1 when the choice was cancelled.
    return result == QDialog::Accepted ? chooser->ComboBoxCameras->currentIndex() : -1;
}

void MainCapture::ShowCameraDetail(CaptureSequence::Detail detail, const qzl::ConnectInfoType &info,
                                   quint32 bodyId)
{
    CaptureSettingsSite *s = CameraSettings();
    switch (detail) {
    case CaptureSequence::Detail::BatterySource:
        // Each detail reads its own field: the battery source and status from info, the body ID
        // from its own argument.
        s->ShowBatterySource(capture::BatterySourceText(info.BatterySource));
        break;
    case CaptureSequence::Detail::BatteryStatus:
        s->ShowBatteryLevel(capture::BatteryLevelPosition(info.BatteryStatus));
        break;
    case CaptureSequence::Detail::BodyId:
        s->ShowBodyId(bodyId);
        break;
    case CaptureSequence::Detail::OwnerName:
        s->ShowOwnerName(info.OwnerName);
        break;
    }
}

void MainCapture::LoadCalibration(const QString &modelName)
{
    // A new camera session shows its first live-view decode error again.
    m_viewfinderDecodeErrorReported = false;
    LoadCameraCalibration(modelName);
}

void MainCapture::ReleaseControlOpened()
{
    const qzl::RemoteCapabilitiesType &caps = m_sequence->State().Capabilities();
    // With live view, the panel is opened by triggering the action. Without it, the action is
    // hidden and the panel is shown directly, to show previews made from downloaded pictures.
    if (caps.DoSupportViewfinder) {
        ActionCameraViewFinder->setEnabled(true);
        // A panel left open by a run that a failure ended is shown anew, so that live view starts
        // in this session too (a camera ends its live view with the session it belonged to).
        if (TFMainFloat *open = Panel(); open && open->isVisible()) {
            open->HideOnly = true;
            open->close();
            open->HideOnly = false;
        }
        ActionCameraViewFinder->trigger();
        emit logLine(QStringLiteral("ViewFinder is allowed"));
    } else {
        ActionCameraViewFinder->setVisible(false);
        ActionCameraViewFinderExecute();
        emit logLine(QStringLiteral("ViewFinder is not allowed"));
    }
    if (caps.DoSupportAfLockUnlock) {
        // AF lock is enabled only when the camera supports it, and hidden otherwise.
        m_lockAf->setEnabled(true);
        emit logLine(QStringLiteral("AFLock is allowed"));
    } else {
        m_lockAf->setVisible(false);
        emit logLine(QStringLiteral("AFLock is not allowed"));
    }
    TFMainFloat *panel = Panel();
    if (caps.DoSupportZoom) {
        // The zoom slider takes the camera's range and position. Without zoom, the slider and its
        // label are disabled.
        const qzl::ZoomInfoType zoom = m_camera->GetZoom();
        panel->TrackBarZoom->setMaximum(zoom.Maximum);
        panel->TrackBarZoom->setValue(zoom.Position);
    } else {
        panel->LabelZoom->setEnabled(false);
        panel->TrackBarZoom->setEnabled(false);
    }
    // Without shooting parameters, the release parameters page is hidden.
    if (!caps.DoSupportShootingPara)
        CameraSettings()->HideReleaseParamsPage();
}

void MainCapture::ReleaseControlEnding()
{
    // The caption goes back to "start" as soon as the end begins; ReleaseControlEnded closes the
    // panel afterwards.
    ActionCameraConnect->setText(resStr(ws::rsCaptureStartCamera));
}

void MainCapture::ReleaseControlEnded()
{
    // The preview panel follows the capture: it goes with it (its close finds nothing to stop).
    TFMainFloat *panel = Panel();
    if (panel && panel->isVisible() && !panel->Closing)
        panel->close();
}

void MainCapture::CameraGone()
{
    // A camera that is gone is handled like one whose release control ended.
    ReleaseControlEnded();
}

void MainCapture::ShutterPressed()
{
    // The picture is fetched by TimerTakePicture on a later tick, outside the camera's callback.
    TimerTakePicture->start();
}

void MainCapture::CameraSettingsChanged()
{
    ActionCameraGetCfg->trigger();
}

QPair<int, int> MainCapture::ShownZoom() const
{
    TFMainFloat *panel = Panel();
    // Value and maximum of the zoom slider, or (0, 0) without a panel.
    return {panel ? panel->TrackBarZoom->value() : 0, panel ? panel->TrackBarZoom->maximum() : 0};
}

void MainCapture::BeforeShot()
{
    TFMainFloat *panel = Panel();
    if (panel && panel->isVisible()) {
        // The panel is closed with HideOnly set, and HideOnly is cleared again right after.
        panel->HideOnly = true;
        panel->close();
        panel->HideOnly = false;
    }
}

// ---- what the preview panel sees ----------------------------------------------------------------------

QString MainCapture::CurrentProfileName() const
{
    // Empty when there is no settings dialog.
    return CameraSettings() ? CameraSettings()->Values().CameraProfile : QString();
}

void MainCapture::ApplyCameraProfile(const QString &name)
{
    // The cursor is restored on both the normal and the exception path.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        CameraSettings()->ApplyCameraProfile(name);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void MainCapture::StopCamera()
{
    // Connect toggles, so with an open session this stops the camera.
    ActionCameraConnect->trigger();
}

// ---- small camera actions -----------------------------------------------------------------------------

void MainCapture::ActionCameraViewFinderExecute()
{
    if (m_previewPanel)
        m_previewPanel->show();
}

void MainCapture::ActionCameraSetTimeExecute()
{
    // The camera gets the computer's current local date and time.
    m_camera->SetTimeInCamera(QDateTime::currentDateTime());
}

void MainCapture::ActionCameraSetOwnerNameExecute()
{
    const QString name = CameraSettings()->OwnerNameText();
    // The camera keeps its name in the system's code page: a name it cannot hold is refused, and
    // the edit shows the camera's name again, rather than storing "?" in place of what was typed.
    try {
        qzl::data::checkStorable(name);
    } catch (...) {
        CameraSettings()->ShowOwnerName(m_sequence->ConnectInfo().OwnerName);
        throw;
    }
    // Only a name that passed the check is sent.
    m_sequence->SetOwnerName(name);
}

void MainCapture::ActionCameraLockAFExecute()
{
    if (!m_sequence->State().Capabilities().DoSupportAfLockUnlock)
        throw ECamException(resStr(ws::rsNoAfLock));
    // The caption holds the state. A caption other than "Lock AF" means AF is locked now, so it
    // unlocks and the caption becomes "Lock AF"; otherwise it locks and shows "Unlock AF".
    if (m_lockAf->text() != resStr(ws::rsCaptureLockAF)) {
        m_lockAf->setText(resStr(ws::rsCaptureLockAF));
        m_sequence->LockAF(false);
    } else {
        m_lockAf->setText(resStr(ws::rsCaptureUnlockAF));
        m_sequence->LockAF(true);
    }
}

// ---- camera events ------------------------------------------------------------------------------------

void MainCapture::CameraHandlerEvent(qzl::EventCallbackType event)
{
    // Camera events are forwarded to the sequence unchanged.
    m_sequence->CameraEvent(event);
}

// ---- live view ----------------------------------------------------------------------------------------

void MainCapture::CreateViewfinderPictures()
{
    m_frame.Picture = QImage();
    m_picturePreview = QImage();
    // Clears the last frame and preview and takes a fresh background for the frames that follow.
    m_imageBackground = capture::ViewfinderBackground();
}

void MainCapture::RedrawPicturePreview()
{
    // Only without live view, and only when a preview exists, the preview is drawn again onto the
    // background and offered as the next frame.
    if (!m_sequence->State().Capabilities().DoSupportViewfinder && !m_picturePreview.isNull()) {
        ViewfinderFrameToBitmap(m_picturePreview);
        m_frame.Ready = true;
    }
}

void MainCapture::LogStep(const QString &line)
{
    emit logLine(line);
    // Each step is also followed by a memory status request.
    emit memoryStatusWanted();
}

void MainCapture::CameraHandlerViewfinderEvent(const QByteArray &jpeg)
{
    LogStep(QStringLiteral("Enter on CameraHandlerViewfinderEvent"));
    // While m_frame.Ready holds, frames are dropped. Only after the flag is cleared
    // (ClearCaptureState clears it) is the next frame decoded.
    if (!m_frame.Ready) {
        LogStep(QStringLiteral("...TJpegImage created"));
        LogStep(QStringLiteral("...TBitmap created"));
        LogStep(QStringLiteral("...loading Jpegdata into TJpegImage instance"));
        // Decoded at the size it is shown (the landscape band of the viewfinder picture).
        const QImage frame = capture::DecodeFrame(jpeg, QSize(320, 240));
        const bool loaded = !frame.isNull();
        if (!loaded) {
            LogStep(QStringLiteral("...freeing TJpegImage and TBitmap instances"));
            // A broken stream would stack one error box per frame: the first is shown, the rest logged.
            if (!m_viewfinderDecodeErrorReported) {
                m_viewfinderDecodeErrorReported = true;
                // Only the first broken frame throws, which gives one error box. The flag stays
                // set until LoadCalibration clears it, and later ones are only logged.
                throw std::runtime_error("JPEG error #53");
            }
            emit logLine(QStringLiteral("Live view: JPEG error #53"));
        } else {
            ViewfinderFrameToBitmap(frame);
            LogStep(QStringLiteral("...freeing TJpegImage and TBitmap instances"));
            m_frame.Ready = true;
        }
    }
    LogStep(QStringLiteral("Exit from CameraHandlerViewfinderEvent"));
}

void MainCapture::ViewfinderFrameToBitmap(const QImage &frame)
{
    LogStep(QStringLiteral("...assign TJpegImage data to TBitmap instance"));
    // The background is made on demand if it has not been made yet.
    if (m_imageBackground.isNull())
        m_imageBackground = capture::ViewfinderBackground();
    // Each frame is drawn on its own copy of the background, so nothing of the previous frame
    // remains.
    m_frame.Picture = m_imageBackground.copy();
    LogStep(QStringLiteral("...scaling to 320x320"));
    capture::CopyFrameInto(frame, m_frame.Picture, true);
}

void MainCapture::ActionBitmapRotateExecute()
{
    TFMainFloat *panel = Panel();
    if (!panel || m_frame.Picture.isNull())
        return;
    // Turns about the centre by integer halves: a 320 × 240 picture turns about (160, 120).
    m_frame.Picture = capture::RotateBitmap(
        m_frame.Picture, capture::EffectiveRotation(panel->SpinEditBitmapRotation->value()),
        QPoint(m_frame.Picture.width() / 2, m_frame.Picture.height() / 2));
}

qint32 MainCapture::CurrentZoomPosition() const
{
    TFMainFloat *panel = Panel();
    // 0 while no session is open or there is no panel.
    return m_sequence->State().RemoteOpen() && panel ? panel->TrackBarZoom->value() : 0;
}


// ---- masks and calibration ----------------------------------------------------------------------------

namespace {

// Disables a dataset's controls until the scope ends.
struct ControlsDisabled
{
    qzl::data::Query &q;
    // Enabled again in the destructor, also when the scope ends by an exception.
    explicit ControlsDisabled(qzl::data::Query &query) : q(query) { q.disableControls(); }
    ~ControlsDisabled() { q.enableControls(); }
};

qint32 intField(qzl::data::Query &q, const char *name)
{
    // The named field of the current row, as an integer.
    return q.fieldByName(QLatin1String(name)).asInteger();
}

} // namespace

void MainCapture::IBDataSetMasksAfterScroll()
{
    // Scrolls made while controls are disabled (in EnsureMask and the like) do not choose the zoom
    // again.
    if (IBDataSetMasks && !IBDataSetMasks->controlsDisabled())
        ZoomFromMask();
}

void MainCapture::IBDataSetCamerasAfterScroll()
{
    qzl::data::DataSet *cameras = IBDataSetCameras.get();
    TFMainFloat *panel = Panel();
    // Only with an open session, "Use Mask" checked, enabled controls and a current row (recNo
    // from 1) does the slider follow the row's zoom.
    if (!cameras || !panel || !m_sequence->State().RemoteOpen() || !ActionCameraUseMask->isChecked() ||
        cameras->controlsDisabled() || cameras->recNo() < 1)
        return;
    const qint32 zoom = intField(*cameras, "CAMERA_ZOOM_POS");
    // Set only on a change, so an equal position is left as it is.
    if (zoom != panel->TrackBarZoom->value())
        panel->TrackBarZoom->setValue(zoom);
}

void MainCapture::ZoomFromMask()
{
    qzl::data::DataSet *masks = IBDataSetMasks.get();
    if (!masks || !masks->active() || masks->recNo() < 1)
        return;
    m_maskWidth = intField(*masks, "MM_WIDTH");
    m_maskHeight = intField(*masks, "MM_HEIGHT");
    m_maskId = intField(*masks, "ID");
    // Signals are not blocked here, so setting each box runs MaskChange on the active picture.
    m_maskWidthBox->setValue(m_maskWidth);
    m_maskHeightBox->setValue(m_maskHeight);

    qzl::data::DataSet *cameras = IBDataSetCameras.get();
    // A mask without a size (one stored before sizes were checked) has no view to choose.
    if (!cameras || !cameras->active() || cameras->isEmpty() ||
        !m_sequence->State().Capabilities().DoSupportZoom || m_maskWidth <= 0 || m_maskHeight <= 0)
        return;
    {
        // Controls are disabled while the cursor moves over the cameras, so their afterScroll does
        // not act on the rows in between.
        ControlsDisabled disabled(*cameras);
        RotatedView();
        QList<capture::ViewRow> rows;
        const int w = cameras->fieldIndex(QStringLiteral("CAMERA_VIEW_WIDTH_MM"));
        const int h = cameras->fieldIndex(QStringLiteral("CAMERA_VIEW_HEIGHT_MM"));
        for (int r = 0; r < cameras->recordCount(); ++r) {
            const qint32 width = cameras->rowValue(r, w).toInt(), height = cameras->rowValue(r, h).toInt();
            // With a rotated view each row's sides are swapped: a 200 × 150 row is compared as 150
            // × 200.
            rows.append(m_viewRotated ? capture::ViewRow{height, width} : capture::ViewRow{width, height});
        }
        const capture::RowChoice choice = capture::ChooseRowForMask(rows, m_maskWidth, m_maskHeight, m_viewRotated);
        // ChooseRowForMask counts rows from 0 and moveTo from 1.
        cameras->moveTo(choice.Index + 1);
        if (choice.Matched)
            emit logLine(QStringLiteral("  Zoom From Mask - Record ID = ") +
                         QString::number(choice.Index + 1) +
                         (choice.ByWidth ? QStringLiteral(" (width)") : QStringLiteral(" (height)")));
        const qint32 dpi = intField(*cameras, "CAMERA_DPI");
        // A row without a resolution (0 or below) leaves the DPI box as it is.
        if (dpi > 0)
            m_dpiBox->setValue(dpi);
    }
    // Once controls are enabled again, the zoom slider follows the chosen row.
    IBDataSetCamerasAfterScroll();
}

void MainCapture::DpiFromFocal(double focal)
{
    qzl::data::DataSet *masks = IBDataSetMasks.get();
    // The current mask's size and ID are taken when there is a current mask, as in ZoomFromMask.
    if (masks && masks->active() && masks->recNo() >= 1) {
        m_maskWidth = intField(*masks, "MM_WIDTH");
        m_maskHeight = intField(*masks, "MM_HEIGHT");
        m_maskId = intField(*masks, "ID");
        m_maskWidthBox->setValue(m_maskWidth);
        m_maskHeightBox->setValue(m_maskHeight);
    }
    qzl::data::DataSet *cameras = IBDataSetCameras.get();
    if (!cameras || !cameras->active() || cameras->isEmpty())
        return;
    {
        ControlsDisabled disabled(*cameras);
        QList<qint32> zooms;
        const int z = cameras->fieldIndex(QStringLiteral("CAMERA_ZOOM_POS"));
        for (int r = 0; r < cameras->recordCount(); ++r)
            zooms.append(cameras->rowValue(r, z).toInt());
        // The camera row is chosen by comparing the picture's focal length with each row's zoom
        // position.
        const capture::RowChoice choice = capture::ChooseRowForFocal(zooms, focal);
        cameras->moveTo(choice.Index + 1);
        if (choice.Matched)
            emit logLine(QStringLiteral("  DPI From Focal - Record ID = ") +
                         QString::number(choice.Index + 1) + QStringLiteral(" (width)"));
        const qint32 dpi = intField(*cameras, "CAMERA_DPI");
        if (dpi > 0)
            m_dpiBox->setValue(dpi);
        // Checked while still inside the scope, so the warning box opens with the cameras'
        // controls disabled.
        MaskFitWarning();
    }
    IBDataSetCamerasAfterScroll();
}

void MainCapture::MaskFitWarning()
{
    qzl::data::DataSet *cameras = IBDataSetCameras.get();
    if (!cameras || cameras->recNo() < 1)
        return;
    // The rotated columns are the calculated ones and follow the current rotation.
    const qint32 viewWidth = m_viewRotated ? intField(*cameras, "CAMERA_VIEW_WIDTH_MM_ROT")
                                         : intField(*cameras, "CAMERA_VIEW_WIDTH_MM");
    const qint32 viewHeight = m_viewRotated ? intField(*cameras, "CAMERA_VIEW_HEIGHT_MM_ROT")
                                          : intField(*cameras, "CAMERA_VIEW_HEIGHT_MM");
    // Example: a mask of 210 × 297 in a view of 200 × 300 is 10 mm too wide, so the warning shows.
    if (viewWidth >= m_maskWidth && viewHeight >= m_maskHeight)
        return;
    const QString text = qzl::formatS(resStr(ws::rsMaskDoesNotFit),
                                      {QString::number(m_maskWidth), QString::number(m_maskHeight),
                                       QString::number(viewWidth), QString::number(viewHeight)});
    ws::MessageRequest box;
    box.Icon = QMessageBox::Warning;
    box.Text = text;
    ws::MessageDlg(box);
}

void MainCapture::RotatedView()
{
    TFMainFloat *panel = Panel();
    // Not rotated when there is no panel.
    m_viewRotated = panel && capture::IsViewRotated(panel->SpinEditBitmapRotation->value());
}

void MainCapture::LoadCameraCalibration(const QString &modelName)
{
    qzl::data::DataSet &cameras = *IBDataSetCameras;
    // Closed and opened again to read the rows of this model only.
    cameras.close();
    cameras.setParam(QStringLiteral("CAMERA_NAME"), modelName);
    cameras.open();
    // A model that already has rows keeps them; defaults are made only for a model that has none.
    if (!cameras.isEmpty())
        return;
    qint32 width = 0;
    {
        TFCameraMegaPixelSelect dialog(m_parts.window);
        dialog.cxLabelCameraModel->setText(modelName);
        if (ExecResolutionDialog)
            ExecResolutionDialog(&dialog);
        else
            dialog.exec();
        // The dialog's width is read however the dialog was closed.
        width = dialog.ShotWidth;
    }
    // The calibration form is shown afterwards so the new default rows can be edited.
    InsertDefaultCalibration(modelName, width);
    if (m_calibrationForm)
        m_calibrationForm->show();
}

void MainCapture::InsertDefaultCalibration(const QString &modelName, qint32 shotWidth)
{
    qzl::data::DataSet &cameras = *IBDataSetCameras;
    // Read back in the dataset's own order (smallest view first), on the shared transaction again:
    // what was stored, all the rows or none of them.
    struct ReadBack
    {
        // Declared before the inner block, so it is destroyed last. It reopens the cameras on the
        // shared transaction whether the rows were stored or the block threw.
        qzl::data::DataSet &cameras;
        ~ReadBack()
        {
            try {
                cameras.close();
                cameras.open();
            } catch (...) {
                // The failure in hand, or the next reading, says what is wrong.
            }
        }
    } readBack{cameras};
    {
        // The rows are stored all or none, in a transaction of their own: a model left with some of
        // them would never get the others, as its rows are made only when it has none.
        qzl::data::Transaction unit(cameras.database());
        struct Shared
        {
            qzl::data::DataSet &cameras;
            qzl::data::Transaction &shared;
            // Destroyed before the transaction declared ahead of it, so the dataset is back on the
            // shared transaction before unit ends.
            ~Shared() { cameras.setTransaction(shared); }
        } back{cameras, cameras.transaction()};
        cameras.setTransaction(unit);
        // Opened on the separate transaction, so the appended rows belong to it.
        cameras.open();
        for (const capture::CalibrationRow &row :
             capture::DefaultCalibrationRows(m_sequence->State().Capabilities().DoSupportZoom)) {
            cameras.append();
            cameras.setField(QStringLiteral("CAMERA_NAME"), modelName);
            cameras.setField(QStringLiteral("CAMERA_SHOT_X_RESOLUTION"), shotWidth);
            cameras.setField(QStringLiteral("CAMERA_ZOOM_POS"), row.ZoomPos);
            cameras.setField(QStringLiteral("CAMERA_VIEW_WIDTH_MM"), row.ViewWidthMm);
            cameras.setField(QStringLiteral("CAMERA_VIEW_HEIGHT_MM"), row.ViewHeightMm);
            cameras.post();
        }
        // Committed only after all the rows are posted; a throw in the loop skips the commit.
        unit.commit();
    }
}

qint32 MainCapture::NewMaskID()
{
    // The generator's value is narrowed to qint32.
    return qint32(
        qzl::data::generatorValue(m_parts.catalogue()->IBDatabase, QStringLiteral("GEN_MASKS_ID")));
}

qint32 MainCapture::NewCameraProfileID()
{
    return qint32(qzl::data::generatorValue(m_parts.catalogue()->IBDatabase,
                                            QStringLiteral("GEN_CAMERA_PROFILES_ID")));
}

void MainCapture::EnsureMask(qint32 width, qint32 height, bool insert)
{
    qzl::data::DataSet &masks = *IBDataSetMasks;
    ControlsDisabled disabled(masks);
    // A mask with both sides equal is found and left as it is; a new one is made only when insert
    // is asked for.
    if (masks.locate(QStringLiteral("MM_WIDTH;MM_HEIGHT"), {width, height}))
        return;
    if (!insert)
        return;
    masks.append();
    const QString descr = qzl::formatS(resStr(ws::rsNewMask), {QString::number(width), QString::number(height)});
    masks.setField(QStringLiteral("DESCR"), descr);
    masks.setField(QStringLiteral("MM_WIDTH"), width);
    masks.setField(QStringLiteral("MM_HEIGHT"), height);
    // The post runs the size check, and the afterPost commit and zoom choice; the ID came from
    // onNewRecord when the record was appended.
    masks.post();
}

void MainCapture::MaskChange()
{
    TFImage *image = ActiveImage();
    if (!image || !image->Document)
        return;
    qzl::imaging::PictureDocument &doc = *image->Document;
    // The mask rectangle starts at the top-left of the current selection, or at (0, 0) when
    // nothing is selected.
    const QRect selection = doc.selection().isEmpty() ? QRect() : doc.selection().boundingRect();
    const QPoint topLeft = selection.isNull() ? QPoint(0, 0) : selection.topLeft();
    // Millimetres become pixels at the document's view DPI: 100 mm at 300 DPI is about 1181
    // pixels.
    const qint64 w = qzl::MmToPixels(doc.viewDpiX(), m_maskWidthBox->value());
    const qint64 h = qzl::MmToPixels(doc.viewDpiY(), m_maskHeightBox->value());
    const QRect r = capture::MaskSelectionRect(QSize(doc.width(), doc.height()), topLeft, w, h);
    // selectRect takes right and bottom edges, so width and height are added to the top-left.
    doc.selectRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    m_parts.chooseRectangleTool();
}

void MainCapture::ActionMaskResetExecute()
{
    // Nothing happens until a mask size is known (both sides above 0).
    if (m_maskWidth <= 0 || m_maskHeight <= 0)
        return;
    {
        const QSignalBlocker blockWidth(m_maskWidthBox);
        const QSignalBlocker blockHeight(m_maskHeightBox);
        m_maskWidthBox->setValue(m_maskWidth);
        m_maskHeightBox->setValue(m_maskHeight);
    }
    // With both sides set under blocked signals, one MaskChange sees the complete size.
    MaskChange();
}

void MainCapture::ActionMaskLockExecute()
{
    // A triggered check action has already flipped: executing a checked "Lock" removes the sizeable
    // option and leaves it unchecked; an unchecked one adds the option and becomes checked.
    if (ActiveImage() && ActiveImage()->Document)
        ActiveImage()->Document->selection().setResizable(ActionMaskLock->isChecked());
}

void MainCapture::ResetMask()
{
    // Goes through the action so that the mask reset runs as the "Reset" button does.
    ActionMaskReset->trigger();
}

void MainCapture::SetOwnerNameInCamera()
{
    // Does nothing before CreateActions has made the action.
    if (ActionCameraSetOwnerName)
        ActionCameraSetOwnerName->trigger();
}

void MainCapture::ShowCameraZoom(const qzl::ZoomInfoType &zoom)
{
    if (TFMainFloat *panel = Panel()) {
        panel->TrackBarZoom->setMaximum(zoom.Maximum);
        panel->TrackBarZoom->setValue(zoom.Position);
        panel->LabelZoomPos->setText(QString::number(zoom.Position));
        // Ticks every tenth of the range: a maximum of 100 gives 10.
        panel->TrackBarZoom->setTickInterval(zoom.Maximum / 10);
    }
}

void MainCapture::ReapplyMaskLock()
{
    // The mask-lock handler toggles the state back, so the action keeps it.
    if (ActionMaskLock) {
        // Example: checked becomes unchecked here, the trigger checks it again, and the handler
        // applies the lock state the action had before.
        ActionMaskLock->setChecked(!ActionMaskLock->isChecked());
        ActionMaskLock->trigger();
    }
}

void MainCapture::ActionCameraListExecute()
{
    {
        TFCameras list(m_parts.window, m_parts.catalogue());
        list.exec();
    }
    // Reopened after the dialog closes, so edits made in it are read.
    IBDataSetCameras->close();
    IBDataSetCameras->open();
}

// ---- release and download -----------------------------------------------------------------------------

void MainCapture::ActionCameraGetPictureExecute()
{
    m_sequence->GetPicture();
}

void MainCapture::TimerReceivePicturesTimer()
{
    // A message box (the error of the previous download, a camera notice, a question of the
    // preparation) holds the downloads: they stay counted and go on one per tick once it closes,
    // never underneath it.
    if (MessageBoxOpen())
        return;
    // One picture per tick is handed to the sequence.
    m_sequence->ReceiveNext();
    if (!m_closeWhenReceived)
        return;
    if (m_sequence->PicturesNotReceived() == 0) {
        // Moved out and cleared before the call, so the close it runs can store a new wait through
        // MayClose.
        const auto closeAgain = std::move(m_closeWhenReceived);
        m_closeWhenReceived = {};
        closeAgain();
    } else if (!m_sequence->State().ReleaseProcessActive()) {
        // The capture ended with pictures still on the camera: nothing more arrives, and the operator
        // decides again at the next close.
        m_closeWhenReceived = {};
        emit logLine(QStringLiteral("The close waits no longer: the capture ended"));
    }
}

// The steps of a downloaded picture run on the image window that the first of them opens.
TFImage *MainCapture::PreparedPicture() const
{
    // Set by NewPicture and kept until the next one; before any, each step throws.
    if (!m_prepared)
        throw std::runtime_error("No image window");
    return m_prepared;
}

void MainCapture::NewPicture()
{
    // The check right after throws when no window was opened.
    m_prepared = m_parts.openUntitledPicture();
    PreparedPicture();
}

void MainCapture::LoadPicture(const QString &fileName)
{
    PreparedPicture()->Document->load(fileName);
}

void MainCapture::PreviewFromPicture()
{
    // Works on the active window, not the prepared one, and only when the camera has no live view
    // of its own.
    if (m_sequence->State().Capabilities().DoSupportViewfinder || !ActiveImage() ||
        !ActiveImage()->Document)
        return;
    const QImage picture = ActiveImage()->Document->image().convertToFormat(QImage::Format_ARGB32);
    // Downscaled to 320 × 200 and converted to RGB888 for the viewfinder drawing.
    m_picturePreview = qzl::imaging::resample(picture, 320, 200, qzl::imaging::ResampleFilter::FastLinear)
                           .convertToFormat(QImage::Format_RGB888);
    ViewfinderFrameToBitmap(m_picturePreview);
    m_frame.Ready = true;
}

double MainCapture::PictureFocalLength()
{
    // The focal length comes from the loaded file's metadata.
    return PreparedPicture()->Document->io().focalLength;
}

void MainCapture::SetPictureFocal(double focal)
{
    PreparedPicture()->FocalValue = focal;
}

void MainCapture::SetPictureMetadata()
{
    m_parts.applyMetadata(PreparedPicture());
}

void MainCapture::RotatePicture()
{
    TFImage *image = PreparedPicture();
    TFMainFloat *panel = Panel();
    const int rotation = panel ? capture::EffectiveRotation(panel->SpinEditBitmapRotation->value()) : 0;
    // Turns back by the panel's effective rotation, but only when that rotation is above 0.
    if (rotation > 0)
        image->Document->proc().rotate(-rotation);
}

bool MainCapture::AutoWhiteBackground() const
{
    // The checked state of "Auto White Background".
    return ActionCameraAutoWhiteBalance->isChecked();
}

void MainCapture::WhiteBackground()
{
    m_parts.whiteBalanceActive();
}

void MainCapture::ApplyColourSpace()
{
    PreparedPicture()->ApplyColorSpaceSetting(CameraSettings()->Values().DefaultColorSpace);
}

void MainCapture::FitPicture()
{
    PreparedPicture()->Image->fit();
}

void MainCapture::ApplyDpi()
{
    // The picture takes the resolution in the DPI box.
    m_parts.applyDpi(PreparedPicture(), m_dpiBox->value());
}

void MainCapture::SelectTool()
{
    PreparedPicture()->SelectTool();
}

void MainCapture::SelectMask()
{
    ActionMaskReset->trigger();
}

void MainCapture::SavePicture(const QString &fileName)
{
    TFImage *image = PreparedPicture();
    // Document signals are held back during the save.
    const QSignalBlocker quiet(image->Document);
    image->Document->save(fileName);
}


// ---- scanner ------------------------------------------------------------------------------------------

void MainCapture::ActionScannerAcquireExecute()
{
    emit statusTextChanged(resStr(ws::rsConnectingToScanner));
    // Back to "Idle" however the scan ends.
    const auto idle = qScopeGuard([this] { emit statusTextChanged(resStr(ws::rsIdle)); });
    // The combo's text is matched as a prefix, ignoring case, against a fresh enumeration; the
    // first match is the source used.
    const QString wanted = dxBarComboScannerSelect->currentText();
    QString source;
    for (const QString &name : qzl::scanner::sources())
        if (name.startsWith(wanted, Qt::CaseInsensitive)) {
            source = name;
            break;
        }
    // When no scanner matches, the acquire ends quietly.
    if (source.isEmpty())
        return;
    const qzl::scanner::ScanResult result = qzl::scanner::acquire(
        source, m_dpiBox->value(), ActionScannerShowScanDialog->isChecked(), m_parts.window);
    // A cancelled or failed scan, or one without an image, opens nothing.
    if (result.status != qzl::scanner::ScanResult::Ok || result.image.isNull())
        return;
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage picture = result.image;
        // Dots per inch become dots per metre: 300 / 0.0254 is 11811.02, rounded to 11811.
        const int dpm = int(std::lround(result.dpi / 0.0254));
        picture.setDotsPerMeterX(dpm);
        picture.setDotsPerMeterY(dpm);
        // Saved as JPEG at quality 90 so the new window loads it like a file, with its resolution
        // kept.
        picture.save(&buffer, "JPEG", 90);
    }
    TFImage *image = m_parts.openUntitledPicture();
    if (!image)
        return;
    image->Document->loadFromData(jpeg, QStringLiteral("scan.jpg"));
    m_parts.applyMetadata(image);
    m_parts.fitActive();
    // The mask is applied only when a size is known.
    if (m_maskWidth > 0 && m_maskHeight > 0)
        ActionMaskReset->trigger();
}

void MainCapture::ActionScannerShowScanDialogExecute()
{
    // The tooltip follows the checked state.
    ActionScannerShowScanDialog->setToolTip(ActionScannerShowScanDialog->isChecked()
                                                ? resStr(ws::rsHideScanDialog)
                                                : resStr(ws::rsShowScanDialog));
}
