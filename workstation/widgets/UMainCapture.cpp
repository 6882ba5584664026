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
#include "platform/data/Error.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/Resample.h"
#include "platform/imaging/widgets/ImageView.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/widgets/ScanDialogs.h"
#include "workstation/CameraCoreChoice.h"
#include "workstation/CaptureCore.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/ThreadMessage.h"
#include "workstation/widgets/UCameraMegaPixelSelect.h"
#include "workstation/widgets/UCameraParams.h"
#include "workstation/widgets/UCameraSelection.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMain.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/UMainFloat.h"
#include "workstation/widgets/UMasksQZL.h"
#include "workstation/widgets/USettings.h"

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
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <cmath>
#include <cstring>
#include <stdexcept>

using qzl::resStr;

using qzl::ECamException;

namespace {

// Hourglass until the scope ends.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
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

// Hides the main window's tool windows (masks, calibration, tool palette...) once it has closed: a
// visible one would keep the program running after the main window.
class ToolWindowsCloser : public QObject
{
public:
    explicit ToolWindowsCloser(TFMainQZL *main) : QObject(main), m_main(main) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_main && event->type() == QEvent::Hide && !m_main->isVisible() &&
            !m_main->isMinimized()) {
            for (QWidget *form : m_main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (form->isWindow() && form->isVisible())
                    form->hide();
        }
        return false;
    }

private:
    TFMainQZL *m_main;
};

} // namespace

// ---- creation -----------------------------------------------------------------------------------------

MainCapture::MainCapture(TFMainQZL &main) : m_main(main) {}

MainCapture::~MainCapture()
{
    JoinScannerList();
}

TFMainFloat *MainCapture::Panel() const
{
    return qobject_cast<TFMainFloat *>(m_main.PreviewPanel.data());
}

namespace {

// A message box runs its own event loop; the capture ticks wait for it to close.
bool MessageBoxOpen()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
}

} // namespace

void MainCapture::CreateActions()
{
    CameraHandler = new qzl::TCamRemote(&m_main);
    CameraHandler->setObjectName(QStringLiteral("CameraHandler"));
    auto action = [this](QAction *&field, const char *name, const QString &caption, auto handler) {
        field = m_main.NewAction(name, caption);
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
    action(ActionCameraAFLocked, "ActionCameraAFLocked", QStringLiteral("AF Locked"),
           [this] { m_main.ActionCameraLockAF->trigger(); });
    action(ActionCameraSetOwnerName, "ActionCameraSetOwnerName", QStringLiteral("Set Owner"),
           [this] { ActionCameraSetOwnerNameExecute(); });
    action(ActionCameraSetCfg, "ActionCameraSetCfg", QStringLiteral("Se&t camera settings"),
           [this] { m_main.SettingsForm->SendParamsToCamera(); });
    action(ActionCameraGetCfg, "ActionCameraGetCfg", QStringLiteral("&Get camera settings"),
           [this] { m_main.SettingsForm->ReadParamsFromCamera(); });
    action(ActionCameraUseMask, "ActionCameraUseMask", QStringLiteral("Use Mask"), [] {});
    ActionCameraUseMask->setCheckable(true);
    ActionCameraUseMask->setChecked(true);
    action(ActionCameraAutoWhiteBalance, "ActionCameraAutoWhiteBalance",
           QStringLiteral("Auto White Background"), [] {});
    ActionCameraAutoWhiteBalance->setCheckable(true);
    action(ActionCameraCalibration, "ActionCameraCalibration", QStringLiteral("1:1 Calibration"), [this] {
        if (m_main.CalibrationForm)
            m_main.CalibrationForm->show();
    });
    action(ActionCameraList, "ActionCameraList", QStringLiteral("Camera List"),
           [this] { ActionCameraListExecute(); });
    action(ActionMaskReset, "ActionMaskReset", QStringLiteral("Reset"), [this] { ActionMaskResetExecute(); });
    action(ActionMaskLock, "ActionMaskLock", QStringLiteral("Lock"), [this] { ActionMaskLockExecute(); });
    ActionMaskLock->setCheckable(true);
    ActionMaskLock->setChecked(true);
    action(ActionScannerAcquire, "ActionScannerAcquire", QStringLiteral("Acquire"),
           [this] { ActionScannerAcquireExecute(); });
    action(ActionScannerShowScanDialog, "ActionScannerShowScanDialog", QStringLiteral("Show Dialog"),
           [this] { ActionScannerShowScanDialogExecute(); });
    ActionScannerShowScanDialog->setCheckable(true);
    ActionScannerShowScanDialog->setChecked(true);
    action(ActionBitmapRotate, "ActionBitmapRotate", QStringLiteral("Rotate"),
           [this] { ActionBitmapRotateExecute(); });
    qzl::guardedConnect(m_main.ActionCameraLockAF, &QAction::triggered, &m_context,
                        [this] { ActionCameraLockAFExecute(); });
    qzl::guardedConnect(m_main.ActionMaskShowForm, &QAction::triggered, &m_context, [this] {
        if (m_main.MasksForm)
            m_main.MasksForm->show();
    });

    dxBarComboScannerSelect = new QComboBox(&m_main);
    dxBarComboScannerSelect->setObjectName(QStringLiteral("dxBarComboScannerSelect"));
    dxBarComboScannerSelect->setToolTip(QStringLiteral("Scanner"));

    // The camera menu and bar, the masks bar's tools and the scanner bar.
    auto *camera = new QMenu(QStringLiteral("C&amera"), m_main.menuBar());
    camera->setObjectName(QStringLiteral("dxBarSubItemCamera"));
    // Help stays the last menu.
    QMenu *help = m_main.findChild<QMenu *>(QStringLiteral("dxBarSubItemHelp"));
    m_main.menuBar()->insertMenu(help ? help->menuAction() : nullptr, camera);
    for (QAction *a :
         {ActionCameraConnect, ActionCameraGetPicture, ActionCameraViewFinder, ActionCameraSetTime,
          m_main.ActionCameraLockAF, ActionCameraSetCfg, ActionCameraGetCfg, ActionCameraCalibration,
          ActionCameraList, ActionCameraUseMask, ActionCameraAutoWhiteBalance})
        camera->addAction(a);
    QToolBar *cameraBar = m_main.addToolBar(QStringLiteral("Camera"));
    cameraBar->setObjectName(QStringLiteral("dxBarManager1BarCamera"));
    for (QAction *a : {ActionCameraConnect, ActionCameraGetPicture, ActionCameraViewFinder,
                       ActionCameraSetTime, m_main.ActionCameraLockAF})
        cameraBar->addAction(a);
    if (auto *masksBar = m_main.findChild<QToolBar *>(QStringLiteral("dxBarManager1BarMasks"))) {
        masksBar->addAction(ActionMaskReset);
        masksBar->addAction(ActionMaskLock);
        masksBar->addAction(ActionCameraCalibration);
        masksBar->addAction(ActionCameraList);
    }
    QToolBar *scannerBar = m_main.addToolBar(QStringLiteral("Scanner"));
    scannerBar->setObjectName(QStringLiteral("dxBarManager1BarScanner"));
    scannerBar->addWidget(dxBarComboScannerSelect);
    scannerBar->addAction(ActionScannerAcquire);
    scannerBar->addAction(ActionScannerShowScanDialog);

    qzl::guardedConnect(m_main.dxBarSpinEditMaskWidth, &QSpinBox::valueChanged, &m_context,
                        [this] { MaskChange(); });
    qzl::guardedConnect(m_main.dxBarSpinEditMaskHeight, &QSpinBox::valueChanged, &m_context,
                        [this] { MaskChange(); });

    TimerTakePicture = new QTimer(&m_main);
    TimerTakePicture->setObjectName(QStringLiteral("TimerTakePicture"));
    TimerTakePicture->setInterval(100);
    qzl::guardedConnect(TimerTakePicture, &QTimer::timeout, &m_context, [this] {
        // Under a message box the release waits for the next tick after it closes.
        if (MessageBoxOpen())
            return;
        TimerTakePicture->stop();
        ActionCameraGetPicture->trigger();
    });
    TimerReceivePictures = new QTimer(&m_main);
    TimerReceivePictures->setObjectName(QStringLiteral("TimerReceivePictures"));
    TimerReceivePictures->setInterval(100);
    qzl::guardedConnect(TimerReceivePictures, &QTimer::timeout, &m_context,
                        [this] { TimerReceivePicturesTimer(); });
    TimerReceivePictures->start();

    CameraHandler->EOSViewfinderRefreshInterval = 100;
    CameraHandler->OnEvent = [this](qzl::EventCallbackType e) {
        qzl::guarded([this, e] { CameraHandlerEvent(e); })();
    };
    CameraHandler->OnRemoteEvent = [this](qzl::RemoteEventCallbackType e,
                                          qzl::AdditionNotifyRemoteEventType d) {
        qzl::guarded([this, e, d] { CameraHandlerRemoteEvent(e, d); })();
    };
    CameraHandler->OnRemoteTakePictureEvent = [this](int32_t p) { CameraHandlerRemoteTakePictureEvent(p); };
    CameraHandler->OnRemoteGetPictureEvent = [this](int32_t p) { CameraHandlerRemoteGetPictureEvent(p); };
    CameraHandler->OnRemoteProbeParamEvent = [this](int32_t p) { CameraHandlerRemoteProbeParamEvent(p); };
    CameraHandler->OnViewfinderEvent = [this](QBuffer &frame) {
        const QByteArray jpeg = frame.data();
        qzl::guarded([this, jpeg] { CameraHandlerViewfinderEvent(jpeg); })();
    };
}

void MainCapture::CreateMaskBar()
{
    QToolBar *masks = m_main.addToolBar(QStringLiteral("Masks"));
    masks->setObjectName(QStringLiteral("dxBarManager1BarMasks"));
    auto spin = [&](const char *name, const QString &caption, int max) {
        auto *label = new QLabel(caption, masks);
        label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
        auto *box = new QSpinBox(masks);
        box->setObjectName(QLatin1String(name));
        box->setRange(0, max);
        masks->addWidget(label);
        masks->addWidget(box);
        return box;
    };
    m_main.dxBarSpinEditMaskWidth = spin("dxBarSpinEditMaskWidth", QStringLiteral("Width"), 10000);
    m_main.dxBarSpinEditMaskHeight = spin("dxBarSpinEditMaskHeight", QStringLiteral("Height"), 10000);
    m_main.dxBarSpinEditMaskHeight->setToolTip(QStringLiteral("Mask height"));
    m_main.dxBarMaskSpinEditDPI = spin("dxBarMaskSpinEditDPI", QStringLiteral("DPI"), 10000);
    // New, scanned and pasted pictures take this resolution before any camera sets it: never 0.
    m_main.dxBarMaskSpinEditDPI->setMinimum(1);
    m_main.dxBarMaskSpinEditDPI->setValue(kDefaultMaskDpi);
    masks->addAction(m_main.ActionMaskShowForm);
}

void MainCapture::CreateForms()
{
    qzl::data::Database &db = m_main.CatalogueModule->IBDatabase;

    IBDataSetMasks = std::make_unique<qzl::data::DataSet>(db);
    qzl::data::DataSet &masks = *IBDataSetMasks;
    masks.setSelectSql(QStringLiteral("select * from MASKS order by MASKS.ID"));
    masks.setInsertSql(QStringLiteral(
        "insert into MASKS (DESCR, ID, MM_HEIGHT, MM_WIDTH) values (:DESCR, :ID, :MM_HEIGHT, :MM_WIDTH)"));
    masks.setModifySql(QStringLiteral("update MASKS set DESCR = :DESCR, ID = :ID, MM_HEIGHT = :MM_HEIGHT, "
                                      "MM_WIDTH = :MM_WIDTH where ID = :OLD_ID"));
    masks.setDeleteSql(QStringLiteral("delete from MASKS where ID = :OLD_ID"));
    masks.setRefreshSql(QStringLiteral("select ID, DESCR, MM_WIDTH, MM_HEIGHT from MASKS where ID = :ID"));
    masks.addCalculatedField(QStringLiteral("VIEW_AREA"), qzl::data::FieldType::Integer);
    masks.onCalcFields = [&masks] {
        // A 32-bit product that wraps for huge sides rather than overflowing.
        const quint32 width = quint32(masks.fieldByName(QStringLiteral("MM_WIDTH")).asInteger());
        const quint32 height = quint32(masks.fieldByName(QStringLiteral("MM_HEIGHT")).asInteger());
        masks.fieldByName(QStringLiteral("VIEW_AREA")).setValue(qint32(width * height));
    };
    masks.onNewRecord = [this] { IBDataSetMasks->setField(QStringLiteral("ID"), NewMaskID()); };
    // A mask is a size: both sides above 0 (a side of 0 would also leave the zoom without a ratio).
    masks.beforePost = [&masks] {
        for (const char *side : {"MM_WIDTH", "MM_HEIGHT"}) {
            const QVariant v = masks.fieldByName(QLatin1String(side)).value();
            if (v.isNull() || v.toLongLong() <= 0)
                throw std::runtime_error(resStr(ws::rsMaskNeedsSize).toStdString());
        }
        return true;
    };
    masks.afterPost = [this] {
        m_main.CatalogueModule->CommitRetaining();
        m_main.ZoomFromMask();
    };
    masks.afterScroll = [this] { IBDataSetMasksAfterScroll(); };

    IBDataSetCameras = std::make_unique<qzl::data::DataSet>(db);
    qzl::data::DataSet &cameras = *IBDataSetCameras;
    SetUpCamerasDataSet(cameras,
                        QStringLiteral("select * from CAMERAS where CAMERA_NAME = :CAMERA_NAME order by "
                                       "CAMERA_VIEW_WIDTH_MM, CAMERA_VIEW_HEIGHT_MM"),
                        true);
    cameras.onCalcFields = [this] {
        RotatedView();
        CalcCamerasFields(*IBDataSetCameras, &ViewRotated);
    };
    cameras.afterPost = [this] { m_main.CatalogueModule->CommitRetaining(); };
    cameras.afterScroll = [this] { IBDataSetCamerasAfterScroll(); };
    cameras.setParam(QStringLiteral("CAMERA_NAME"), QString());

    IBDataSetCameraProfiles = std::make_unique<qzl::data::DataSet>(db);
    qzl::data::DataSet &profiles = *IBDataSetCameraProfiles;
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
    auto refill = [this] {
        if (TFMainFloat *panel = Panel())
            panel->FillProfileList();
    };
    profiles.afterOpen = refill;
    profiles.afterPost = refill;
    profiles.afterDelete = refill;

    auto *panel = new TFMainFloat(&m_main);
    m_main.PreviewPanel = panel;
    panel->BindActions();
    m_main.CameraSelectionForm = new TFCameraSelection(&m_main);
    m_main.MasksForm = new TFMasksQZL(&m_main);
    m_main.CalibrationForm = new TFCameraParams(&m_main);
    // The tool windows go with the main window: a visible one would keep the program running.
    auto *closing = new ToolWindowsCloser(&m_main);
    m_main.installEventFilter(closing);
}

void MainCapture::OpenDataSets()
{
    IBDataSetMasks->open();
    IBDataSetCameras->open();
    IBDataSetCameraProfiles->open();
}

void MainCapture::FreeCaptureSide()
{
    // The windows listen to the datasets, and the datasets use the catalogue's connection.
    for (QWidget *form : {m_main.PreviewPanel.data(), m_main.CameraSelectionForm.data(),
                          m_main.MasksForm.data(), m_main.CalibrationForm.data()})
        delete form;
    IBDataSetMasks.reset();
    IBDataSetCameras.reset();
    IBDataSetCameraProfiles.reset();
}

void MainCapture::CloseCamera()
{
    if (m_main.PreviewPanel && m_main.PreviewPanel->isVisible())
        m_main.PreviewPanel->close();
    if (RemoteOpen) {
        m_main.StopReleasePic();
        m_main.Disconnect_from_powershot();
    }
    // A connected camera is let go before its libraries are finished.
    if (CameraHandler && CameraHandler->ConnectInfo().CameraFamily != qzl::CameraFamilyNone)
        CameraHandler->Disconnect();
    if (SdkStarted)
        CameraHandler->FinishSDKs();
}

void MainCapture::FillScannerList()
{
    dxBarComboScannerSelect->clear();
    dxBarComboScannerSelect->setEnabled(false);
    ActionScannerAcquire->setEnabled(false);
    ActionScannerShowScanDialog->setEnabled(false);
    if (m_scannerList.joinable())
        return;
    m_scannerList = std::thread([this] {
        QStringList sources;
        try {
            sources = qzl::scanner::sources();
        } catch (const std::exception &e) {
            // The list stays empty; the reason is for whoever reads the log.
            qzl::debugLog(QStringLiteral("Scanner list not read: ") + QString::fromLocal8Bit(e.what()));
        } catch (...) {
            qzl::debugLog(QStringLiteral("Scanner list not read: unknown error"));
        }
        // Queued to this unit: dropped with it when it goes first (its end joins this thread).
        QMetaObject::invokeMethod(
            &m_context, [this, sources] { ShowScannerList(sources); }, Qt::QueuedConnection);
    });
}

void MainCapture::JoinScannerList()
{
    if (m_scannerList.joinable())
        m_scannerList.join();
}

void MainCapture::ShowScannerList(const QStringList &sources)
{
    JoinScannerList();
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

// ---- start and stop -----------------------------------------------------------------------------------

void MainCapture::ActionCameraConnectExecute()
{
    WaitCursor wait;
    m_main.SetStatusText(resStr(ws::rsConnectingToCamera));
    m_main.WriteLog(QStringLiteral("Enters TForm_Remote.Button_StartRemoteProcessClick"));
    struct Finally
    {
        TFMainQZL *m;
        ~Finally() { m->SetStatusText(resStr(ws::rsIdle)); }
    } finally{&m_main};

    TFSettings *s = m_main.SettingsForm;
    if (!RemoteOpen) {
        if (s->ComboBoxTransferMode->currentIndex() != -1)
            TransferMode = quint8(s->ComboBoxTransferMode->currentIndex());
        ActionCameraConnect->setText(resStr(ws::rsCaptureStopCamera));
        s->ComboBoxTransferMode->setEnabled(false);
        s->CheckBoxOnlySupportedParam->setEnabled(false);
        s->CheckBoxProbeRemoteParameters->setEnabled(false);
        try {
            // After a failed transfer the camera is still connected and its library still queues the
            // pictures that were not received: the capture goes on over that connection, since a new
            // one would lose them.
            bool resumed = false;
            if (PicturesLeftOnCamera > 0 && CameraConnected &&
                ConnectInfo.CameraFamily != qzl::CameraFamilyNone) {
                try {
                    UseSupportedParamsOnly = s->CheckBoxOnlySupportedParam->isChecked();
                    StartReleasePic();
                    resumed = true;
                } catch (...) {
                    m_main.WriteLog(QStringLiteral("StartReleasePic on the kept connection. Exception=") +
                                    exceptionText());
                }
            }
            if (!resumed) {
                Connect_to_powershot();
                UseSupportedParamsOnly = s->CheckBoxOnlySupportedParam->isChecked();
                StartReleasePic();
            }
            if (PicturesLeftOnCamera > 0) {
                m_main.WriteLog(QStringLiteral("Pictures left on the camera to receive: ") +
                                QString::number(PicturesLeftOnCamera));
                PicturesToReceive += PicturesLeftOnCamera;
                PicturesLeftOnCamera = 0;
            }
        } catch (...) {
            // Nothing runs: the settings that only a running camera fixes are free again.
            if (!RemoteOpen) {
                ActionCameraConnect->setText(resStr(ws::rsCaptureStartCamera));
                s->ComboBoxTransferMode->setEnabled(true);
                s->CheckBoxOnlySupportedParam->setEnabled(true);
                s->CheckBoxProbeRemoteParameters->setEnabled(true);
            }
            throw;
        }
        s->FillCameraParamCombos();
        IBDataSetMasksAfterScroll();
        m_main.ActionMaskShowForm->trigger();
        if (TFMainFloat *panel = Panel())
            panel->ComboBoxViewFinderModeChange();
    } else {
        TFMainFloat *panel = Panel();
        if (panel && panel->isVisible() && !panel->Closing)
            panel->close();
        ActionCameraConnect->setText(resStr(ws::rsCaptureStartCamera));
        s->ComboBoxTransferMode->setEnabled(true);
        s->CheckBoxOnlySupportedParam->setEnabled(true);
        s->CheckBoxProbeRemoteParameters->setEnabled(true);
        try {
            m_main.StopReleasePic();
        } catch (...) {
            m_main.Disconnect_from_powershot();
            throw;
        }
        m_main.Disconnect_from_powershot();
    }
}

void MainCapture::Connect_to_powershot()
{
    if (ConnectInfo.CameraFamily != qzl::CameraFamilyNone) {
        ConnectionEnds();
        CameraHandler->Disconnect();
        // Whatever the old connection was, it is gone now; the next steps connect anew.
        ConnectInfo.CameraFamily = qzl::CameraFamilyNone;
        CameraConnected = false;
    }
    if (CameraConnected)
        return;
    try {
        capture::ApplyCameraCoreChoice(qzl::dataPath(QStringLiteral("qzl.ini")));
        const qzl::CameraListsType lists = CameraHandler->EnumerateCameras();
        SdkStarted = true;
        if (lists.PowerShotNames.isEmpty() && lists.EOSNames.isEmpty()) {
            ActionCameraConnect->setText(resStr(ws::rsCaptureStartCamera));
            // The message, then where a Wi-Fi camera is named and how to try the program without one.
            throw ECamException(resStr(ws::rsNoCameraConnected) + QLatin1Char('\n') + resStr(ws::rsNoCameraHint));
        }
        auto *chooser = qobject_cast<TFCameraSelection *>(m_main.CameraSelectionForm.data());
        int result = QDialog::Accepted;
        chooser->setResult(QDialog::Accepted);
        chooser->ComboBoxCameras->clear();
        const bool powerShot = !lists.PowerShotNames.isEmpty();
        const qzl::CameraFamilyType family = powerShot ? qzl::CameraFamilyPowerShot : qzl::CameraFamilyEOS;
        const QStringList &names = powerShot ? lists.PowerShotNames : lists.EOSNames;
        if (names.size() == 1) {
            ConnectInfo = CameraHandler->Connect(family, 0);
        } else {
            chooser->ComboBoxCameras->addItems(names);
            chooser->ComboBoxCameras->setCurrentIndex(0);
            result = ExecCameraSelection ? ExecCameraSelection(chooser) : chooser->exec();
            chooser->setResult(result);
            if (result == QDialog::Accepted)
                ConnectInfo = CameraHandler->Connect(family, chooser->ComboBoxCameras->currentIndex());
        }
        if (result == QDialog::Accepted) {
            TFSettings *s = m_main.SettingsForm;
            m_main.WriteLog(QStringLiteral("Updating battery source type"));
            s->LabelBatterySource->setText(capture::BatterySourceText(ConnectInfo.BatterySource));
            m_main.WriteLog(QStringLiteral("Updating battery status"));
            s->ProgressBarBattery->setValue(capture::BatteryLevelPosition(ConnectInfo.BatteryStatus));
            m_main.WriteLog(QStringLiteral("Updating Body ID"));
            s->LabelBodyIDValue->setText(QString::number(CameraHandler->GetBodyID()));
            m_main.WriteLog(QStringLiteral("Updating Owner name"));
            s->EditOwnerName->setText(ConnectInfo.OwnerName);
            m_main.SetStatusText(QStringLiteral("Camera is connected"));
            CameraConnected = true;
            m_main.WriteLog(QStringLiteral("Camera model=") + ConnectInfo.ModelName);
            m_main.WriteLog(QStringLiteral("Camera name=") + ConnectInfo.OwnerName);
            m_main.WriteLog(QStringLiteral("Camera connected"));
        }
    } catch (...) {
        m_main.WriteLog(QStringLiteral("Connect_to_powershot. Exception=") + exceptionText());
        m_main.SetStatusText(QStringLiteral("Connection to camera failed"));
        CameraConnected = false;
        throw;
    }
}

void MainCapture::StartReleasePic()
{
    m_main.WriteLog(QStringLiteral("Enters StartReleasePic"));
    m_main.WriteLog(QStringLiteral("Checks if the camera supports remote"));
    m_main.WriteLog(ConnectInfo.ModelName);
    if (!CameraHandler->SupportsRemoteMode())
        throw ECamException(resStr(ws::rsNoRemoteMode));
    m_main.SetStatusText(resStr(ws::rsStartsRemoteProcess));
    m_main.WriteLog(QStringLiteral("Opens remote mode"));
    qzl::RemoteCapabilitiesType caps;
    std::memset(&caps, 0, sizeof caps);
    CameraHandler->EnterRemoteMode(qzl::ReleaseModeOnlyToPC, qzl::ReleaseDataKindTakeOnlyPicture,
                                   m_main.SettingsForm->CheckBoxProbeRemoteParameters->isChecked(), QString(),
                                   caps);
    Capabilities = caps;
    ViewfinderDecodeErrorReported = false;
    m_main.WriteLog(QStringLiteral("Checking if camera has 1:1 calibration"));
    LoadCameraCalibration(ConnectInfo.ModelName);
    LoadCameraParams();
    m_main.WriteLog(QStringLiteral("Remote capabaility DoSupportZoom = ") +
                    flagText(Capabilities.DoSupportZoom));
    m_main.WriteLog(QStringLiteral("Remote capabaility DoSupportShootingPara = ") +
                    flagText(Capabilities.DoSupportShootingPara));
    m_main.WriteLog(QStringLiteral("Remote capabaility DoSupportViewfinder = ") +
                    flagText(Capabilities.DoSupportViewfinder));
    m_main.WriteLog(QStringLiteral("Remote capabaility ReqViewfinderOffWhenShooting = ") +
                    flagText(Capabilities.ReqViewfinderOffWhenShooting));
    m_main.WriteLog(QStringLiteral("Remote capabaility DoSupportAfLockUnlock = ") +
                    flagText(Capabilities.DoSupportAfLockUnlock));
    RemoteOpen = true;
    FbReleaseProcessActive = true;
    LiveViewStarted = false;
    if (Capabilities.DoSupportViewfinder) {
        ActionCameraViewFinder->setEnabled(true);
        // A panel left open by a run that a failure ended is shown anew, so that live view starts
        // in this session too (a camera ends its live view with the session it belonged to).
        if (TFMainFloat *open = Panel(); open && open->isVisible()) {
            open->HideOnly = true;
            open->close();
            open->HideOnly = false;
        }
        ActionCameraViewFinder->trigger();
        m_main.WriteLog(QStringLiteral("ViewFinder is allowed"));
    } else {
        ActionCameraViewFinder->setVisible(false);
        ActionCameraViewFinderExecute();
        m_main.WriteLog(QStringLiteral("ViewFinder is not allowed"));
    }
    if (Capabilities.DoSupportAfLockUnlock) {
        m_main.ActionCameraLockAF->setEnabled(true);
        m_main.WriteLog(QStringLiteral("AFLock is allowed"));
    } else {
        m_main.ActionCameraLockAF->setVisible(false);
        m_main.WriteLog(QStringLiteral("AFLock is not allowed"));
    }
    TFMainFloat *panel = Panel();
    if (Capabilities.DoSupportZoom) {
        const qzl::ZoomInfoType zoom = CameraHandler->GetZoom();
        panel->TrackBarZoom->setMaximum(zoom.Maximum);
        panel->TrackBarZoom->setValue(zoom.Position);
    } else {
        panel->LabelZoom->setEnabled(false);
        panel->TrackBarZoom->setEnabled(false);
    }
    if (!Capabilities.DoSupportShootingPara) {
        QTabWidget *pages = m_main.SettingsForm->PageControl1;
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->objectName() == QLatin1String("TabSheetRelParams"))
                pages->setTabVisible(i, false);
    }
    m_main.SetStatusText(resStr(ws::rsRemoteProcessOpened));
}

void MainCapture::StopReleasePic()
{
    m_main.WriteLog(QStringLiteral("Enters StopReleasePic"));
    if (FbReleaseProcessActive) {
        ActionCameraConnect->setText(resStr(ws::rsCaptureStartCamera));
        if (QFileInfo::exists(OverrideParamsFileName()))
            QFile::remove(OverrideParamsFileName());
        try {
            SaveCameraParams();
        } catch (...) {
            m_main.WriteLog(QStringLiteral("RemoteSaveCameraRemoteParams Failed!"));
        }
        // Live view ends with the capture, also when a failure stopped it and the camera stays
        // connected for the next start.
        if (CameraHandler->ViewfinderOn()) {
            try {
                CameraHandler->StopViewfinder();
            } catch (...) {
                m_main.WriteLog(QStringLiteral("StopViewfinder. Exception=") + exceptionText());
            }
        }
        LiveViewStarted = false;
        ViewfinderActive = false;
        if (RemoteOpen) {
            CameraHandler->ExitRemoteMode();
            RemoteOpen = false;
        }
        m_main.WriteLog(QStringLiteral("StopReleasePic, ReleaseEnd"));
        FbReleaseProcessActive = false;
        // The preview panel follows the capture: it goes with it (its close finds nothing to stop).
        TFMainFloat *panel = Panel();
        if (panel && panel->isVisible() && !panel->Closing)
            panel->close();
    }
    m_main.SetStatusText(resStr(ws::rsRemoteProcessStopped));
    m_main.Initvar();
}

void MainCapture::Disconnect_from_powershot()
{
    if (!CameraConnected) {
        m_main.SetStatusText(resStr(ws::rsCameraAlreadyDisconnected));
        return;
    }
    try {
        WaitCursor wait;
        ConnectionEnds();
        CameraConnected = false;
        CameraHandler->Disconnect();
        CameraHandler->FinishSDKs();
        ConnectInfo.CameraFamily = qzl::CameraFamilyNone;
        SdkStarted = false;
        m_main.SetStatusText(resStr(ws::rsCameraIsDisconnected));
        m_main.WriteLog(QStringLiteral("Camera is disconnected"));
    } catch (...) {
        m_main.WriteLog(QStringLiteral("Disconnect_from_powershot. Exception=") + exceptionText());
        m_main.SetStatusText(resStr(ws::rsCameraCommunicationError));
        throw;
    }
}

void MainCapture::Initvar()
{
    m_main.WriteLog(QStringLiteral("Enters Initvar"));
    if (ActionCameraGetPicture)
        ActionCameraGetPicture->setEnabled(RemoteOpen);
}

void MainCapture::ConnectionEnds()
{
    // In the camera-only transfer mode the pictures stay on the camera by choice.
    const qint32 waiting = TransferMode == 2 ? 0 : PicturesLeftOnCamera + std::max(PicturesToReceive, 0);
    PicturesToReceive = 0;
    PicturesLeftOnCamera = 0;
    if (waiting <= 0 || ConnectInfo.CameraFamily == qzl::CameraFamilyNone)
        return;
    if (CameraHandler->ReleasedPicturesOutliveConnection()) {
        PicturesLeftOnCamera = waiting;
        m_main.WriteLog(QStringLiteral("Pictures waiting in the camera for the next connection: ") +
                        QString::number(waiting));
        return;
    }
    m_main.WriteLog(QStringLiteral("Pictures not received, left on the camera: ") + QString::number(waiting));
    MessageQueueElementType notice;
    notice.Caption = resStr(ws::rsCameraWarningEvent);
    notice.Text = qzl::formatS(resStr(ws::rsPicturesLeftOnCamera), {QString::number(waiting)});
    notice.Flags = 48;
    if (m_main.MessageThread)
        m_main.MessageThread->AddMessage(notice);
}

void MainCapture::CameraLost()
{
    ConnectionEnds();
    RemoteOpen = false;
    CameraConnected = false;
    TFMainFloat *panel = Panel();
    if (panel && panel->isVisible() && !panel->Closing)
        panel->close();
    m_main.StopReleasePic();
}

// ---- parameter files ----------------------------------------------------------------------------------

QString MainCapture::OverrideParamsFileName() const
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    return qzl::dataPath(exe.completeBaseName() + QStringLiteral(".cam"));
}

QString MainCapture::CameraParamsFileName() const
{
    const QString override = OverrideParamsFileName();
    if (QFileInfo::exists(override))
        return override;
    return qzl::dataPath(qzl::SafeModelFileName(ConnectInfo.ModelName) + QStringLiteral(".cam"));
}

void MainCapture::LoadCameraParams()
{
    const QString name = CameraParamsFileName();
    if (QFileInfo::exists(name))
        CameraHandler->RemoteLoadCameraRemoteParams(name);
}

void MainCapture::SaveCameraParams()
{
    const QString name = CameraParamsFileName();
    const QString temp = QFileInfo(name).path() + QLatin1Char('/') + QFileInfo(name).completeBaseName() +
                         QStringLiteral(".tmp");
    try {
        CameraHandler->RemoteSaveCameraRemoteParams(temp);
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

void MainCapture::ActionCameraViewFinderExecute()
{
    if (m_main.PreviewPanel)
        m_main.PreviewPanel->show();
}

void MainCapture::ActionCameraSetTimeExecute()
{
    CameraHandler->SetTimeInCamera(QDateTime::currentDateTime());
}

void MainCapture::ActionCameraSetOwnerNameExecute()
{
    QLineEdit *edit = m_main.SettingsForm->EditOwnerName;
    const QString name = edit->text();
    // The camera keeps its name in the system's code page: a name it cannot hold is refused, and
    // the edit shows the camera's name again, rather than storing "?" in place of what was typed.
    try {
        qzl::data::checkStorable(name);
    } catch (...) {
        edit->setText(ConnectInfo.OwnerName);
        throw;
    }
    CameraHandler->SetOwnerName(name);
    ConnectInfo.OwnerName = name;
}

void MainCapture::ActionCameraLockAFExecute()
{
    if (!Capabilities.DoSupportAfLockUnlock)
        throw ECamException(resStr(ws::rsNoAfLock));
    if (m_main.ActionCameraLockAF->text() != resStr(ws::rsCaptureLockAF)) {
        m_main.ActionCameraLockAF->setText(resStr(ws::rsCaptureLockAF));
        CameraHandler->RemoteAFLock(false);
        AfLocked = false;
    } else {
        m_main.ActionCameraLockAF->setText(resStr(ws::rsCaptureUnlockAF));
        CameraHandler->RemoteAFLock(true);
        AfLocked = true;
    }
}

// ---- camera events ------------------------------------------------------------------------------------

void MainCapture::CameraHandlerEvent(qzl::EventCallbackType event)
{
    const int severity = qzl::EventSeverity(event);
    const int number = qzl::EventNumber(event);
    m_main.WriteLog(QStringLiteral("Callback Severity=") + QString::number(severity) +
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
    if (m_main.MessageThread)
        m_main.MessageThread->AddMessage(notice);
}

void MainCapture::CameraHandlerRemoteEvent(qzl::RemoteEventCallbackType event,
                                           qzl::AdditionNotifyRemoteEventType data)
{
    m_main.WriteLog(QStringLiteral("Remote callback event=") + QString::number(int(event)));
    switch (event) {
    case qzl::RemoteEventCallbackReleaseComplete:
        PicturesToReceive += data.ImageCount;
        break;
    case qzl::RemoteEventCallbackChangedByUI:
        if (FbReleaseProcessActive)
            ActionCameraGetCfg->trigger();
        break;
    case qzl::RemoteEventCallbackCamReleaseOn:
        TimerTakePicture->start();
        break;
    case qzl::RemoteEventCallbackReleaseImageReady:
        if (data.ImageKind == 2)
            PicturesToReceive += 1;
        break;
    default:
        break;
    }
}

void MainCapture::CameraHandlerRemoteTakePictureEvent(int percentage)
{
    m_main.SetStatusText(resStr(ws::rsShooting));
    m_main.ProgressBar->setValue(percentage);
}

void MainCapture::CameraHandlerRemoteGetPictureEvent(int percentage)
{
    m_main.SetStatusText(resStr(ws::rsReceivingPicture));
    m_main.ProgressBar->setValue(percentage);
}

void MainCapture::CameraHandlerRemoteProbeParamEvent(int value)
{
    m_main.SetStatusText(resStr(ws::rsProbesRemoteParameters).trimmed() + QLatin1Char(' ') +
                         QString::number(value) + QLatin1Char('%'));
}

// ---- live view ----------------------------------------------------------------------------------------

void MainCapture::CreateViewfinderPictures()
{
    ViewfinderPic = QImage();
    PicturePreview = QImage();
    ImageBackground = capture::ViewfinderBackground();
}

void MainCapture::CameraHandlerViewfinderEvent(const QByteArray &jpeg)
{
    m_main.WriteLog(QStringLiteral("Enter on CameraHandlerViewfinderEvent"));
    m_main.LogMemoryStatus();
    if (!FrameReady) {
        m_main.WriteLog(QStringLiteral("...TJpegImage created"));
        m_main.LogMemoryStatus();
        m_main.WriteLog(QStringLiteral("...TBitmap created"));
        m_main.LogMemoryStatus();
        m_main.WriteLog(QStringLiteral("...loading Jpegdata into TJpegImage instance"));
        m_main.LogMemoryStatus();
        // Decoded at the size it is shown (the landscape band of the viewfinder picture).
        const QImage frame = capture::DecodeFrame(jpeg, QSize(320, 240));
        const bool loaded = !frame.isNull();
        if (!loaded) {
            m_main.WriteLog(QStringLiteral("...freeing TJpegImage and TBitmap instances"));
            m_main.LogMemoryStatus();
            // A broken stream would stack one error box per frame: the first is shown, the rest logged.
            if (!ViewfinderDecodeErrorReported) {
                ViewfinderDecodeErrorReported = true;
                throw std::runtime_error("JPEG error #53");
            }
            m_main.WriteLog(QStringLiteral("Live view: JPEG error #53"));
        } else {
            ViewfinderFrameToBitmap(frame);
            m_main.WriteLog(QStringLiteral("...freeing TJpegImage and TBitmap instances"));
            m_main.LogMemoryStatus();
            FrameReady = true;
        }
    }
    m_main.WriteLog(QStringLiteral("Exit from CameraHandlerViewfinderEvent"));
    m_main.LogMemoryStatus();
}

void MainCapture::ViewfinderFrameToBitmap(const QImage &frame)
{
    m_main.WriteLog(QStringLiteral("...assign TJpegImage data to TBitmap instance"));
    m_main.LogMemoryStatus();
    if (ImageBackground.isNull())
        ImageBackground = capture::ViewfinderBackground();
    ViewfinderPic = ImageBackground.copy();
    m_main.WriteLog(QStringLiteral("...scaling to 320x320"));
    m_main.LogMemoryStatus();
    capture::CopyFrameInto(frame, ViewfinderPic, true);
}

void MainCapture::PreviewFromPicture()
{
    if (Capabilities.DoSupportViewfinder || !m_main.Active().get() || !m_main.Active().get()->Document)
        return;
    const QImage picture = m_main.Active().get()->Document->image().convertToFormat(QImage::Format_ARGB32);
    PicturePreview = qzl::imaging::resample(picture, 320, 200, qzl::imaging::ResampleFilter::FastLinear)
                         .convertToFormat(QImage::Format_RGB888);
    ViewfinderFrameToBitmap(PicturePreview);
    FrameReady = true;
}

void MainCapture::ActionBitmapRotateExecute()
{
    TFMainFloat *panel = Panel();
    if (!panel || ViewfinderPic.isNull())
        return;
    ViewfinderPic = capture::RotateBitmap(ViewfinderPic,
                                          capture::EffectiveRotation(panel->SpinEditBitmapRotation->value()),
                                          QPoint(ViewfinderPic.width() / 2, ViewfinderPic.height() / 2));
}

qint32 MainCapture::CurrentZoomPosition() const
{
    TFMainFloat *panel = Panel();
    return RemoteOpen && panel ? panel->TrackBarZoom->value() : 0;
}

// ---- masks and calibration ----------------------------------------------------------------------------

namespace {

// Disables a dataset's controls until the scope ends.
struct ControlsDisabled
{
    qzl::data::Query &q;
    explicit ControlsDisabled(qzl::data::Query &query) : q(query) { q.disableControls(); }
    ~ControlsDisabled() { q.enableControls(); }
};

qint32 intField(qzl::data::Query &q, const char *name)
{
    return q.fieldByName(QLatin1String(name)).asInteger();
}

} // namespace

void MainCapture::IBDataSetMasksAfterScroll()
{
    if (IBDataSetMasks && !IBDataSetMasks->controlsDisabled())
        m_main.ZoomFromMask();
}

void MainCapture::IBDataSetCamerasAfterScroll()
{
    qzl::data::DataSet *cameras = IBDataSetCameras.get();
    TFMainFloat *panel = Panel();
    if (!cameras || !panel || !RemoteOpen || !ActionCameraUseMask->isChecked() ||
        cameras->controlsDisabled() || cameras->recNo() < 1)
        return;
    const qint32 zoom = intField(*cameras, "CAMERA_ZOOM_POS");
    if (zoom != panel->TrackBarZoom->value())
        panel->TrackBarZoom->setValue(zoom);
}

void MainCapture::ZoomFromMask()
{
    qzl::data::DataSet *masks = IBDataSetMasks.get();
    if (!masks || !masks->active() || masks->recNo() < 1)
        return;
    MaskWidth = intField(*masks, "MM_WIDTH");
    MaskHeight = intField(*masks, "MM_HEIGHT");
    MaskID = intField(*masks, "ID");
    m_main.dxBarSpinEditMaskWidth->setValue(MaskWidth);
    m_main.dxBarSpinEditMaskHeight->setValue(MaskHeight);

    qzl::data::DataSet *cameras = IBDataSetCameras.get();
    // A mask without a size (one stored before sizes were checked) has no view to choose.
    if (!cameras || !cameras->active() || cameras->isEmpty() || !Capabilities.DoSupportZoom ||
        MaskWidth <= 0 || MaskHeight <= 0)
        return;
    {
        ControlsDisabled disabled(*cameras);
        RotatedView();
        QList<capture::ViewRow> rows;
        const int w = cameras->fieldIndex(QStringLiteral("CAMERA_VIEW_WIDTH_MM"));
        const int h = cameras->fieldIndex(QStringLiteral("CAMERA_VIEW_HEIGHT_MM"));
        for (int r = 0; r < cameras->recordCount(); ++r) {
            const qint32 width = cameras->rowValue(r, w).toInt(), height = cameras->rowValue(r, h).toInt();
            rows.append(ViewRotated ? capture::ViewRow{height, width} : capture::ViewRow{width, height});
        }
        const capture::RowChoice choice = capture::ChooseRowForMask(rows, MaskWidth, MaskHeight, ViewRotated);
        cameras->moveTo(choice.Index + 1);
        if (choice.Matched)
            m_main.WriteLog(QStringLiteral("  Zoom From Mask - Record ID = ") +
                            QString::number(choice.Index + 1) +
                            (choice.ByWidth ? QStringLiteral(" (width)") : QStringLiteral(" (height)")));
        const qint32 dpi = intField(*cameras, "CAMERA_DPI");
        if (dpi > 0)
            m_main.dxBarMaskSpinEditDPI->setValue(dpi);
    }
    IBDataSetCamerasAfterScroll();
}

void MainCapture::DpiFromFocal(double focal)
{
    qzl::data::DataSet *masks = IBDataSetMasks.get();
    if (masks && masks->active() && masks->recNo() >= 1) {
        MaskWidth = intField(*masks, "MM_WIDTH");
        MaskHeight = intField(*masks, "MM_HEIGHT");
        MaskID = intField(*masks, "ID");
        m_main.dxBarSpinEditMaskWidth->setValue(MaskWidth);
        m_main.dxBarSpinEditMaskHeight->setValue(MaskHeight);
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
        const capture::RowChoice choice = capture::ChooseRowForFocal(zooms, focal);
        cameras->moveTo(choice.Index + 1);
        if (choice.Matched)
            m_main.WriteLog(QStringLiteral("  DPI From Focal - Record ID = ") +
                            QString::number(choice.Index + 1) + QStringLiteral(" (width)"));
        const qint32 dpi = intField(*cameras, "CAMERA_DPI");
        if (dpi > 0)
            m_main.dxBarMaskSpinEditDPI->setValue(dpi);
        MaskFitWarning();
    }
    IBDataSetCamerasAfterScroll();
}

void MainCapture::MaskFitWarning()
{
    qzl::data::DataSet *cameras = IBDataSetCameras.get();
    if (!cameras || cameras->recNo() < 1)
        return;
    const qint32 viewWidth = ViewRotated ? intField(*cameras, "CAMERA_VIEW_WIDTH_MM_ROT")
                                         : intField(*cameras, "CAMERA_VIEW_WIDTH_MM");
    const qint32 viewHeight = ViewRotated ? intField(*cameras, "CAMERA_VIEW_HEIGHT_MM_ROT")
                                          : intField(*cameras, "CAMERA_VIEW_HEIGHT_MM");
    if (viewWidth >= MaskWidth && viewHeight >= MaskHeight)
        return;
    const QString text = qzl::formatS(resStr(ws::rsMaskDoesNotFit),
                                      {QString::number(MaskWidth), QString::number(MaskHeight),
                                       QString::number(viewWidth), QString::number(viewHeight)});
    ws::MessageRequest box;
    box.Icon = QMessageBox::Warning;
    box.Text = text;
    ws::MessageDlg(box);
}

void MainCapture::RotatedView()
{
    TFMainFloat *panel = Panel();
    ViewRotated = panel && capture::IsViewRotated(panel->SpinEditBitmapRotation->value());
}

void MainCapture::LoadCameraCalibration(const QString &modelName)
{
    qzl::data::DataSet &cameras = *IBDataSetCameras;
    cameras.close();
    cameras.setParam(QStringLiteral("CAMERA_NAME"), modelName);
    cameras.open();
    if (!cameras.isEmpty())
        return;
    qint32 width = 0;
    {
        TFCameraMegaPixelSelect dialog(&m_main);
        dialog.cxLabelCameraModel->setText(modelName);
        if (ExecResolutionDialog)
            ExecResolutionDialog(&dialog);
        else
            dialog.exec();
        width = dialog.ShotWidth;
    }
    InsertDefaultCalibration(modelName, width);
    if (m_main.CalibrationForm)
        m_main.CalibrationForm->show();
}

void MainCapture::InsertDefaultCalibration(const QString &modelName, qint32 shotWidth)
{
    qzl::data::DataSet &cameras = *IBDataSetCameras;
    for (const capture::CalibrationRow &row : capture::DefaultCalibrationRows(Capabilities.DoSupportZoom)) {
        cameras.append();
        cameras.setField(QStringLiteral("CAMERA_NAME"), modelName);
        cameras.setField(QStringLiteral("CAMERA_SHOT_X_RESOLUTION"), shotWidth);
        cameras.setField(QStringLiteral("CAMERA_ZOOM_POS"), row.ZoomPos);
        cameras.setField(QStringLiteral("CAMERA_VIEW_WIDTH_MM"), row.ViewWidthMm);
        cameras.setField(QStringLiteral("CAMERA_VIEW_HEIGHT_MM"), row.ViewHeightMm);
        cameras.post();
    }
    // Read back in the dataset's own order (smallest view first).
    cameras.close();
    cameras.open();
}

qint32 MainCapture::NewMaskID()
{
    return qint32(
        qzl::data::generatorValue(m_main.CatalogueModule->IBDatabase, QStringLiteral("GEN_MASKS_ID")));
}

qint32 MainCapture::NewCameraProfileID()
{
    return qint32(qzl::data::generatorValue(m_main.CatalogueModule->IBDatabase,
                                            QStringLiteral("GEN_CAMERA_PROFILES_ID")));
}

void MainCapture::EnsureMask(qint32 width, qint32 height, bool insert)
{
    qzl::data::DataSet &masks = *IBDataSetMasks;
    ControlsDisabled disabled(masks);
    if (masks.locate(QStringLiteral("MM_WIDTH;MM_HEIGHT"), {width, height}))
        return;
    if (!insert)
        return;
    masks.append();
    const QString descr = qzl::formatS(resStr(ws::rsNewMask), {QString::number(width), QString::number(height)});
    masks.setField(QStringLiteral("DESCR"), descr);
    masks.setField(QStringLiteral("MM_WIDTH"), width);
    masks.setField(QStringLiteral("MM_HEIGHT"), height);
    masks.post();
}

void MainCapture::MaskChange()
{
    TFImage *image = m_main.Active().get();
    if (!image || !image->Document)
        return;
    qzl::imaging::PictureDocument &doc = *image->Document;
    const QRect selection = doc.selection().isEmpty() ? QRect() : doc.selection().boundingRect();
    const QPoint topLeft = selection.isNull() ? QPoint(0, 0) : selection.topLeft();
    const qint64 w = qzl::MmToPixels(doc.viewDpiX(), m_main.dxBarSpinEditMaskWidth->value());
    const qint64 h = qzl::MmToPixels(doc.viewDpiY(), m_main.dxBarSpinEditMaskHeight->value());
    const QRect r = capture::MaskSelectionRect(QSize(doc.width(), doc.height()), topLeft, w, h);
    doc.selectRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    m_main.ImageCommands->SelectRectangleTool();
}

void MainCapture::ActionMaskResetExecute()
{
    if (MaskWidth <= 0 || MaskHeight <= 0)
        return;
    {
        const QSignalBlocker blockWidth(m_main.dxBarSpinEditMaskWidth);
        const QSignalBlocker blockHeight(m_main.dxBarSpinEditMaskHeight);
        m_main.dxBarSpinEditMaskWidth->setValue(MaskWidth);
        m_main.dxBarSpinEditMaskHeight->setValue(MaskHeight);
    }
    MaskChange();
}

void MainCapture::ActionMaskLockExecute()
{
    // A triggered check action has already flipped: executing a checked "Lock" removes the sizeable
    // option and leaves it unchecked; an unchecked one adds the option and becomes checked.
    if (m_main.Active().get() && m_main.Active().get()->Document)
        m_main.Active().get()->Document->selection().setResizable(ActionMaskLock->isChecked());
}

void MainCapture::ResetMask()
{
    ActionMaskReset->trigger();
}

void MainCapture::SetOwnerNameInCamera()
{
    if (ActionCameraSetOwnerName)
        ActionCameraSetOwnerName->trigger();
}

void MainCapture::ShowCameraZoom(const qzl::ZoomInfoType &zoom)
{
    if (TFMainFloat *panel = Panel()) {
        panel->TrackBarZoom->setMaximum(zoom.Maximum);
        panel->TrackBarZoom->setValue(zoom.Position);
        panel->LabelZoomPos->setText(QString::number(zoom.Position));
        panel->TrackBarZoom->setTickInterval(zoom.Maximum / 10);
    }
}

void MainCapture::ReapplyMaskLock()
{
    // The mask-lock handler toggles the state back, so the action keeps it.
    if (ActionMaskLock) {
        ActionMaskLock->setChecked(!ActionMaskLock->isChecked());
        ActionMaskLock->trigger();
    }
}

void MainCapture::ActionCameraListExecute()
{
    {
        TFCameras list(&m_main);
        list.exec();
    }
    IBDataSetCameras->close();
    IBDataSetCameras->open();
}

// ---- release and download -----------------------------------------------------------------------------

void MainCapture::ActionCameraGetPictureExecute()
{
    m_main.WriteLog(QStringLiteral("Enters ButtonTakePicClick"));
    try {
        m_main.Initvar();
        m_main.SetStatusText(resStr(ws::rsTakingPicture));
        TakePicture();
    } catch (...) {
        m_main.WriteLog(QStringLiteral("Button_TakePicClick Exception=") + exceptionText());
        m_main.Initvar();
        m_main.StopReleasePic();
        m_main.SetStatusText(resStr(ws::rsRemoteProcessStopped));
        throw;
    }
}

void MainCapture::TakePicture()
{
    m_main.WriteLog(QStringLiteral("Enters TakePicture"));
    RequestTime = QDateTime::currentDateTime();
    m_main.WriteLog(QStringLiteral("Remote: Request to take a picture. Time = ") + secondsText(RequestTime));
    TFMainFloat *panel = Panel();
    m_main.WriteLog(QStringLiteral("Takes a remote pic. Zoom = ") +
                    QString::number(panel ? panel->TrackBarZoom->value() : 0) +
                    QStringLiteral(", maxZoom = ") +
                    QString::number(panel ? panel->TrackBarZoom->maximum() : 0));
    if (panel && panel->isVisible() && Capabilities.ReqViewfinderOffWhenShooting) {
        panel->HideOnly = true;
        panel->close();
        panel->HideOnly = false;
    }
    CameraHandler->RemoteTakePicture();
    m_main.WriteLog(QStringLiteral("Remote: Request for taking picture done. Time = ") +
                    secondsText(RequestTime));
}

void MainCapture::TimerReceivePicturesTimer()
{
    // A message box (the error of the previous download, a camera notice, a question of the
    // preparation) holds the downloads: they stay counted and go on one per tick once it closes,
    // never underneath it.
    if (MessageBoxOpen())
        return;
    if (PicturesToReceive > 0) {
        --PicturesToReceive;
        PictureTaken();
    }
}

void MainCapture::PictureTaken()
{
    m_main.WriteLog(QStringLiteral("Enters PictureTaken"));
    bool transferring = false;
    QString fileName;
    try {
        if (!FbReleaseProcessActive || TransferMode == 2) {
            m_main.WriteLog(QStringLiteral("Exception, nearly. FbReleaseProcessActive"));
            // The capture stopped while the camera still holds the picture: it waits for the next start.
            if (TransferMode != 2 && CameraConnected)
                ++PicturesLeftOnCamera;
        } else {
            fileName = capture::CreateDownloadFile(qzl::GetTempDir(), QDateTime::currentDateTime());
            m_main.WriteLog(QStringLiteral("Remote: Picture receive request. Time = ") +
                            secondsText(RequestTime));
            transferring = true;
            CameraHandler->RemoteGetPicture(fileName, 1);
            transferring = false;
            m_main.WriteLog(QStringLiteral("Remote: Picture received. Time = ") + secondsText(RequestTime));
            m_main.WriteLog(QStringLiteral("  New IE window"));
            TFImage *image = m_main.OpenImageWindow(QString(), false);
            if (!image)
                throw std::runtime_error("No image window");
            m_main.WriteLog(QStringLiteral("  load image"));
            image->Document->load(fileName);
            m_main.WriteLog(QStringLiteral("  updating viewfinder"));
            PreviewFromPicture();
            m_main.WriteLog(QStringLiteral("  setting focal"));
            image->FocalValue = image->Document->io().focalLength;
            if (image->FocalValue <= 0) {
                image->FocalValue = 0;
                m_main.WriteLog(QStringLiteral("  error setting focal - set to 0"));
            }
            if (!Capabilities.DoSupportZoom)
                DpiFromFocal(image->FocalValue);
            m_main.SetImageMetadata(image);
            m_main.WriteLog(QStringLiteral("  image rotation"));
            TFMainFloat *panel = Panel();
            const int rotation =
                panel ? capture::EffectiveRotation(panel->SpinEditBitmapRotation->value()) : 0;
            if (rotation > 0)
                image->Document->proc().rotate(-rotation);
            if (ActionCameraAutoWhiteBalance->isChecked()) {
                m_main.WriteLog(QStringLiteral("Autowhite"));
                m_main.ImageCommands->WhiteBalanceActivePicture();
            }
            image->ApplyColorSpaceSetting(m_main.SettingsForm->cxComboBoxColorSpace->currentIndex());
            image->Image->fit();
            m_main.SetImageDpi(image, m_main.dxBarMaskSpinEditDPI->value());
            m_main.WriteLog(QStringLiteral("  Fit on screen"));
            image->Image->fit();
            m_main.WriteLog(QStringLiteral("  MouseInteractSelect"));
            image->SelectTool();
            m_main.WriteLog(QStringLiteral("  Select the image with the mask"));
            ActionMaskReset->trigger();
            m_main.WriteLog(QStringLiteral("Remote: Image Loaded. Time = ") + secondsText(RequestTime));
            {
                const QSignalBlocker quiet(image->Document);
                image->Document->save(fileName);
            }
            m_main.WriteLog(QStringLiteral("Remote: File Deleted. Time = ") + secondsText(RequestTime));
        }
        m_main.ProgressBar->setValue(0);
        m_main.SetStatusText(resStr(ws::rsIdle));
    } catch (...) {
        const QString failure = exceptionText();
        m_main.WriteLog(QStringLiteral("Exception=") + failure);
        // A transfer that failed leaves no file behind: an empty one would be offered at the next start.
        if (transferring && !fileName.isEmpty() && QFileInfo(fileName).isFile())
            QFile::remove(fileName);
        QString left;
        if (transferring) {
            switch (CameraHandler->LastTransferLeft()) {
            case qzl::TransferLeftType::Kept:
                ++PicturesLeftOnCamera;
                left = resStr(ws::rsPictureWaitsOnCamera);
                break;
            case qzl::TransferLeftType::OnCameraOnly:
                left = qzl::formatS(resStr(ws::rsPicturesLeftOnCamera), {QStringLiteral("1")});
                break;
            case qzl::TransferLeftType::Nothing:
                break;
            }
        }
        m_main.Initvar();
        m_main.StopReleasePic();
        m_main.SetStatusText(resStr(ws::rsRemoteProcessStopped));
        if (!left.isEmpty())
            throw ECamException(failure + QStringLiteral("\n\n") + left);
        throw;
    }
}

// ---- scanner ------------------------------------------------------------------------------------------

void MainCapture::ActionScannerAcquireExecute()
{
    m_main.SetStatusText(resStr(ws::rsConnectingToScanner));
    // Back to "Idle" however the scan ends.
    struct Idle
    {
        TFMainQZL *m;
        ~Idle() { m->SetStatusText(resStr(ws::rsIdle)); }
    } idle{&m_main};
    const QString wanted = dxBarComboScannerSelect->currentText();
    QString source;
    for (const QString &name : qzl::scanner::sources())
        if (name.startsWith(wanted, Qt::CaseInsensitive)) {
            source = name;
            break;
        }
    if (source.isEmpty())
        return;
    const qzl::scanner::ScanResult result = qzl::scanner::acquire(
        source, m_main.dxBarMaskSpinEditDPI->value(), ActionScannerShowScanDialog->isChecked(), &m_main);
    if (result.status != qzl::scanner::ScanResult::Ok || result.image.isNull())
        return;
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage picture = result.image;
        const int dpm = int(std::lround(result.dpi / 0.0254));
        picture.setDotsPerMeterX(dpm);
        picture.setDotsPerMeterY(dpm);
        picture.save(&buffer, "JPEG", 90);
    }
    TFImage *image = m_main.OpenImageWindow(QString(), false);
    if (!image)
        return;
    image->Document->loadFromData(jpeg, QStringLiteral("scan.jpg"));
    m_main.SetImageMetadata(image);
    m_main.ImageCommands->FitActivePicture();
    if (MaskWidth > 0 && MaskHeight > 0)
        ActionMaskReset->trigger();
}

void MainCapture::ActionScannerShowScanDialogExecute()
{
    ActionScannerShowScanDialog->setToolTip(ActionScannerShowScanDialog->isChecked()
                                                ? resStr(ws::rsHideScanDialog)
                                                : resStr(ws::rsShowScanDialog));
}
