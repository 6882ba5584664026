// The capture process end to end over the simulated cameras: start, live view, mask and zoom, release,
// download and preparation, stop; notices, a lost camera, parameter files and camera profiles.
#include "tests/workstation/capture/CaptureFixture.h"

#include "camera/CamRemote.h"
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "platform/data/DataSet.h"
#include "platform/imaging/PictureDocument.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"
#include "workstation/CaptureCore.h"
#include "workstation/widgets/UCameraSelection.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainFloat.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/USettings.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

QString status(MainWindow *m)
{
    return Named<QLabel>(*m, "StatusPanel0")->text();
}

// One live-view frame as a camera sends it.
QByteArray LiveViewFrame()
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage(320, 240, QImage::Format_RGB888).save(&buffer, "JPEG");
    return jpeg;
}

QString modelFile()
{
    return qzl::dataPath(QStringLiteral("PowerShot SIM100.cam"));
}

QString overrideFile()
{
    return qzl::dataPath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                         QStringLiteral(".cam"));
}

} // namespace

TEST_F(CaptureTest, OnePictureFromStartToStop)
{
    // An override parameter file is read at this start and replaced by the model file at the stop.
    TFMainFloat *panel = main->CaptureUnit().Panel();
    ASSERT_TRUE(panel);
    StartCamera();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_TRUE(main->CaptureUnit().Sequence().CameraConnected());
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().ReleaseProcessActive());
    EXPECT_EQ(Named(*main, "ActionCameraConnect")->text(), QStringLiteral("&Stop camera"));
    EXPECT_EQ(status(main), QStringLiteral("Idle"));
    // The action update enables the camera actions while release control is open.
    EXPECT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraGetPicture")->isEnabled(); }));
    EXPECT_FALSE(main->SettingsWindow()->ComboBoxTransferMode->isEnabled());
    EXPECT_EQ(main->SettingsWindow()->LabelBatterySource->text(), QStringLiteral("Litium"));
    EXPECT_EQ(main->SettingsWindow()->LabelBodyIDValue->text(),
              QString::number(main->CaptureUnit().CameraHandler()->GetBodyID()));

    // A new model: the resolution dialog, then the 12 zoom rows of 8 megapixels, smallest view first.
    EXPECT_EQ(resolutionDialogs, 1);
    EXPECT_EQ(CameraColumn("CAMERA_VIEW_WIDTH_MM"),
              (QList<int>{32, 48, 64, 80, 100, 120, 150, 180, 200, 240, 250, 280}));
    EXPECT_EQ(CameraColumn("CAMERA_SHOT_X_RESOLUTION"), QList<int>(12, 3344));
    EXPECT_TRUE(main->ToolWindowOf(MainSite::ToolWindow::Calibration)->isVisible());
    EXPECT_TRUE(main->ToolWindowOf(MainSite::ToolWindow::Masks)->isVisible());

    // The preview panel runs live view and draws frames in the 320 x 240 band.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Camera preview panel"));
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().ViewfinderActive());
    EXPECT_EQ(panel->ComboBoxViewFinderMode->currentIndex(), 2);
    ASSERT_TRUE(spinUntil([&] { return !panel->Image->pixmap().isNull(); }));
    const QImage shown = panel->Image->pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(320, 320));
    EXPECT_EQ(shown.pixelColor(300, 20), QColor(64, 64, 64));  // the background above the band
    EXPECT_NE(shown.pixelColor(300, 200), QColor(64, 64, 64)); // the frame inside it
    EXPECT_FALSE(panel->cxLabelPreviewNotAvailable->isVisible());

    // Mask 90 x 50 mm: the 100 x 75 row, its DPI and its zoom position reach the camera.
    CalibrateZoom(main, panel->TrackBarZoom->maximum());
    main->CaptureUnit().EnsureMask(90, 50, true);
    EXPECT_EQ(main->CaptureUnit().MaskWidth(), 90);
    EXPECT_EQ(main->CaptureUnit().MaskHeight(), 50);
    EXPECT_EQ(Named<QSpinBox>(*main, "dxBarMaskSpinEditDPI")->value(), 849);
    EXPECT_EQ(panel->TrackBarZoom->value(), 4);
    EXPECT_EQ(main->CaptureUnit().CameraHandler()->GetZoom().Position, 4);
    // Another existing size is found without inserting.
    const int masks = main->CaptureUnit().Masks()->recordCount();
    main->CaptureUnit().EnsureMask(90, 50, true);
    EXPECT_EQ(main->CaptureUnit().Masks()->recordCount(), masks);
    EXPECT_EQ(main->CaptureUnit().Masks()->value(QStringLiteral("DESCR")).toString(),
              QStringLiteral("New mask 90 x 50"));

    // Release: the picture is counted, downloaded into "QZF...jpg" and prepared.
    panel->SpinEditBitmapRotation->setValue(90);
    Named(*main, "ActionCameraGetPicture")->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(spinUntil(
        [&] {
            return main->Active().get() != nullptr && main->CaptureUnit().Sequence().PicturesToReceive() == 0;
        },
        30000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const QStringList downloads =
        QDir(qzl::GetTempDir()).entryList({QStringLiteral("QZF*.jpg")}, QDir::Files);
    ASSERT_EQ(downloads.size(), 1);
    TFImage *image = main->Active().get();
    EXPECT_TRUE(image->Untitled);
    // Turned clockwise by the panel's quarter turn: the 640 x 480 picture stands upright. The turned
    // preview compares the mask's width with the views' heights: the 120 x 90 row, 707 DPI.
    EXPECT_EQ(image->Document->width(), 480);
    EXPECT_EQ(image->Document->height(), 640);
    EXPECT_GT(image->FocalValue, 0);
    EXPECT_EQ(Named<QSpinBox>(*main, "dxBarMaskSpinEditDPI")->value(), 707);
    EXPECT_EQ(image->Document->viewDpiX(), 707);
    const QRect selection = image->Document->selection().boundingRect();
    // The mask's 2505 x 1392 pixels are cut to the picture: the selection never leaves it.
    EXPECT_EQ(selection, QRect(0, 0, 480, std::min<int>(640, int(qzl::MmToPixels(707, 50)))));
    qzl::imaging::PictureDocument saved;
    saved.load(QDir(qzl::GetTempDir()).filePath(downloads.first()));
    EXPECT_EQ(saved.width(), 480);
    EXPECT_EQ(saved.io().dpiX, 707);

    // Stop: parameters saved to the model file, release control left, camera disconnected.
    Named(*main, "ActionCameraConnect")->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_FALSE(main->CaptureUnit().Sequence().CameraConnected());
    EXPECT_FALSE(main->CaptureUnit().Sequence().SdkStarted());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(Named(*main, "ActionCameraConnect")->text(), QStringLiteral("&Start camera"));
    EXPECT_TRUE(main->SettingsWindow()->ComboBoxTransferMode->isEnabled());
    EXPECT_EQ(status(main), QStringLiteral("Idle"));
    EXPECT_EQ(QFileInfo(modelFile()).size(), 48);
    EXPECT_FALSE(QFileInfo::exists(qzl::dataPath(QStringLiteral("PowerShot SIM100.tmp"))));
}

TEST_F(CaptureTest, OverrideFileIsReadOnceAndTheModelFileReplacesIt)
{
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    Named(*main, "ActionCameraConnect")->trigger();
    ASSERT_TRUE(QFileInfo::exists(modelFile()));
    // The saved model file serves as an override for the next start.
    ASSERT_TRUE(QFile::copy(modelFile(), overrideFile()));
    QFile::remove(modelFile());
    StartCamera();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(main->CaptureUnit().Sequence().CameraParamsFileName(), overrideFile());
    EXPECT_EQ(resolutionDialogs, 1); // the model's rows exist now
    Named(*main, "ActionCameraConnect")->trigger();
    EXPECT_FALSE(QFileInfo::exists(overrideFile()));
    EXPECT_TRUE(QFileInfo::exists(modelFile()));
}

TEST_F(CaptureTest, ClosingThePanelStopsTheCamera)
{
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    main->CaptureUnit().Panel()->close();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_FALSE(main->CaptureUnit().Sequence().CameraConnected());
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ViewfinderActive());
    EXPECT_EQ(status(main), QStringLiteral("Idle"));
    // The output box sends the component's values only while live view runs.
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().ViewfinderActive());
    main->CaptureUnit().Panel()->ComboBoxViewFinderMode->setCurrentIndex(0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CaptureTest, CameraEventsLogOrEndTheProcess)
{
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    // Severity 1: only logged.
    main->CaptureUnit().CameraHandlerEvent(qzl::MakeCameraEvent(1, 8));
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    // Severity 2, number 8: the camera is lost; the SDKs stay started until the main window closes.
    main->CaptureUnit().CameraHandlerEvent(qzl::MakeCameraEvent(2, 8));
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_FALSE(main->CaptureUnit().Sequence().CameraConnected());
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ReleaseProcessActive());
    EXPECT_TRUE(main->CaptureUnit().Sequence().SdkStarted());
    EXPECT_FALSE(main->CaptureUnit().Panel()->isVisible());
    EXPECT_EQ(status(main), QStringLiteral("Remote process stopped"));
}

TEST_F(CaptureTest, ResolutionDialogClosedWithoutAChoiceKeepsTheDpiBox)
{
    megaPixels.clear();
    Named<QSpinBox>(*main, "dxBarMaskSpinEditDPI")->setValue(300);
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_EQ(CameraColumn("CAMERA_SHOT_X_RESOLUTION"), QList<int>(12, 0));
    EXPECT_EQ(CameraColumn("CAMERA_DPI"), QList<int>(12, 0));
    main->CaptureUnit().EnsureMask(30, 60, true);
    EXPECT_EQ(Named<QSpinBox>(*main, "dxBarMaskSpinEditDPI")->value(), 300);
}

TEST_F(CaptureTest, ProfilesAreSavedDeletedAndShownInThePanel)
{
    TFSettings *s = main->SettingsWindow();
    TFMainFloat *panel = main->CaptureUnit().Panel();
    const int before = panel->ComboBoxProfilesList->count();
    ASSERT_GE(before, 4);
    s->FillCameraParamCombos();
    EXPECT_EQ(s->ComboBoxProfilesList->itemText(0), QStringLiteral("New Profile..."));
    EXPECT_EQ(s->ComboBoxProfilesList->count(), before + 1);
    s->ParamCombos[11]->setCurrentIndex(4);
    s->ComboBoxProfilesList->setCurrentIndex(0);
    s->AskNewProfileName = [] { return std::optional<QString>(QStringLiteral("Test profile")); };
    s->ButtonSaveProfileClick();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(panel->ComboBoxProfilesList->count(), before + 1);
    EXPECT_EQ(s->ComboBoxProfilesList->currentText(), QStringLiteral("Test profile"));
    // Saving under an existing name overwrites that row.
    s->ParamCombos[11]->setCurrentIndex(2);
    s->ButtonSaveProfileClick();
    EXPECT_EQ(panel->ComboBoxProfilesList->count(), before + 1);
    s->ParamCombos[11]->setCurrentIndex(-1);
    s->ProfileToDialog(QStringLiteral("Test profile"));
    EXPECT_EQ(s->ParamCombos[11]->currentIndex(), 2);
    // Delete asks first; No keeps the row.
    s->ButtonDeleteProfileClick();
    EXPECT_EQ(panel->ComboBoxProfilesList->count(), before + 1);
    ws::SetMessageAnswerer([](const ws::MessageRequest &) { return QMessageBox::Yes; });
    s->ButtonDeleteProfileClick();
    EXPECT_EQ(panel->ComboBoxProfilesList->count(), before);
    EXPECT_EQ(panel->ComboBoxProfilesList->findText(QStringLiteral("Test profile")), -1);
}

class NoZoomCaptureTest : public CaptureTest
{
protected:
    // Release control, shooting parameters and focus lock; no zoom control and no live view.
    QByteArray Scenario() const override
    {
        return "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\nFaculty=0x40000012\n";
    }
};

TEST_F(NoZoomCaptureTest, ControlPanelAndDpiFromTheFocalLength)
{
    StartCamera();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    TFMainFloat *panel = main->CaptureUnit().Panel();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Camera control panel"));
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ViewfinderActive());
    EXPECT_FALSE(panel->ComboBoxViewFinderMode->isEnabled());
    EXPECT_FALSE(panel->TrackBarZoom->isEnabled());
    EXPECT_TRUE(panel->cxLabelPreviewNotAvailable->isVisible());
    // Thirty rows keyed by focal length.
    EXPECT_EQ(CameraColumn("CAMERA_ZOOM_POS").size(), 30);

    main->CaptureUnit().EnsureMask(90, 50, true);
    ASSERT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraGetPicture")->isEnabled(); }));
    Named(*main, "ActionCameraGetPicture")->trigger();
    ASSERT_TRUE(spinUntil(
        [&] {
            return main->Active().get() != nullptr && main->CaptureUnit().Sequence().PicturesToReceive() == 0;
        },
        30000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The simulated wide end is 7.4 mm, below every row: the last row (18 mm, 410 mm wide) gives the DPI.
    const int dpi = 3344 * 254 / (410 * 10);
    EXPECT_EQ(Named<QSpinBox>(*main, "dxBarMaskSpinEditDPI")->value(), dpi);
    EXPECT_EQ(main->Active().get()->Document->viewDpiX(), dpi);
    EXPECT_TRUE(boxes.isEmpty()); // the mask fits the view
    // The downloaded picture becomes the panel's preview.
    ASSERT_TRUE(spinUntil([&] { return !panel->Image->pixmap().isNull(); }));
    EXPECT_FALSE(panel->cxLabelPreviewNotAvailable->isVisible());
}

class NoCameraTest : public CaptureTest
{
protected:
    QByteArray Scenario() const override { return "[Faults]\n"; }
};

TEST_F(NoCameraTest, StartWithoutACameraFails)
{
    StartCamera();
    ASSERT_EQ(errors.size(), 1);
    // The message, and on a line of its own where a Wi-Fi camera is named and how to do without one.
    EXPECT_EQ(errors.first(), QStringLiteral("No camera is connected to the computer\n"
                                             "A camera on Wi-Fi is named by its address in qzl.ini: [Camera] "
                                             "Ports=ptpip:ADDRESS. [Camera] Simulated=1 tries the program "
                                             "without a camera."));
    EXPECT_EQ(Named(*main, "ActionCameraConnect")->text(), QStringLiteral("&Start camera"));
    EXPECT_EQ(status(main), QStringLiteral("Idle"));
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_TRUE(main->CaptureUnit().Sequence().SdkStarted());
}

TEST_F(CaptureTest, TransferModeOnlyCameraCountsPicturesWithoutDownloading)
{
    main->SettingsWindow()->ComboBoxTransferMode->setCurrentIndex(2);
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_EQ(main->CaptureUnit().Sequence().TransferMode(), 2);
    ASSERT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraGetPicture")->isEnabled(); }));
    Named(*main, "ActionCameraGetPicture")->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // Counted by the release events, then taken from the count one per tick without a download.
    ASSERT_TRUE(spinUntil([&] { return main->CaptureUnit().Sequence().PicturesToReceive() > 0; }, 3000) ||
                main->CaptureUnit().Sequence().PicturesToReceive() == 0);
    ASSERT_TRUE(spinUntil([&] { return main->CaptureUnit().Sequence().PicturesToReceive() == 0; }));
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(main->Active().get(), nullptr);
    EXPECT_TRUE(QDir(qzl::GetTempDir()).entryList({QStringLiteral("QZF*.jpg")}, QDir::Files).isEmpty());
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
}

class TwoCamerasTest : public CaptureTest
{
protected:
    QByteArray Scenario() const override
    {
        return "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\n[Camera2]\nSDK=CD\nModel=PowerShot SIM200\n";
    }
};

TEST_F(TwoCamerasTest, TheChooserListsBothAndCancellingConnectsNothing)
{
    QStringList listed;
    int preselected = -2;
    main->CaptureUnit().SetCameraSelectionAnswer([&](TFCameraSelection *chooser) {
        for (int i = 0; i < chooser->ComboBoxCameras->count(); ++i)
            listed << chooser->ComboBoxCameras->itemText(i);
        preselected = chooser->ComboBoxCameras->currentIndex();
        return int(QDialog::Rejected);
    });
    StartCamera();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("PowerShot SIM100"), QStringLiteral("PowerShot SIM200")}));
    EXPECT_EQ(preselected, 0);
    // Nothing is connected, and the start fails at the next camera call.
    EXPECT_FALSE(main->CaptureUnit().Sequence().CameraConnected());
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(status(main), QStringLiteral("Idle"));

    // Choosing the second camera connects it.
    errors.clear();
    main->CaptureUnit().SetCameraSelectionAnswer([](TFCameraSelection *chooser) {
        chooser->ComboBoxCameras->setCurrentIndex(1);
        return int(QDialog::Accepted);
    });
    Named(*main, "ActionCameraConnect")->setText(QStringLiteral("&Start camera"));
    StartCamera();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(main->CaptureUnit().Sequence().ConnectInfo().ModelName, QStringLiteral("PowerShot SIM200"));
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
}

class PowerShotAndEosTest : public CaptureTest
{
protected:
    QByteArray Scenario() const override
    {
        return "[Camera1]\nSDK=EDS\nModel=EOS SIM5D\n[Camera2]\nSDK=CD\nModel=PowerShot SIM100\n";
    }
};

TEST_F(PowerShotAndEosTest, ThePowerShotIsUsedWithoutAChooser)
{
    main->CaptureUnit().SetCameraSelectionAnswer([](TFCameraSelection *) -> int {
        ADD_FAILURE() << "no chooser for one PowerShot";
        return QDialog::Rejected;
    });
    StartCamera();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(main->CaptureUnit().Sequence().ConnectInfo().CameraFamily, qzl::CameraFamilyPowerShot);
    EXPECT_EQ(main->CaptureUnit().Sequence().ConnectInfo().ModelName, QStringLiteral("PowerShot SIM100"));
}

TEST_F(CaptureTest, AFailedParameterSaveKeepsTheOldFileAndStillStops)
{
    // A parameter file of zeros: every field leaves the camera's setting as it is.
    const QByteArray old = QByteArray::fromHex("2c000000") + QByteArray(44, '\0');
    qzl::test::writeFile(modelFile(), old);
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    // The temporary file cannot be written at the stop (a folder holds its name): the save fails and
    // release control is left all the same.
    ASSERT_TRUE(QDir().mkpath(qzl::dataPath(QStringLiteral("PowerShot SIM100.tmp"))));
    Named(*main, "ActionCameraConnect")->trigger();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ReleaseProcessActive());
    EXPECT_FALSE(main->CaptureUnit().Sequence().CameraConnected());
    EXPECT_EQ(qzl::test::readFile(modelFile()), old);
}

TEST_F(CaptureTest, FocusLockTogglesWithTheCaption)
{
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    main->CaptureUnit().ActionCameraLockAFExecute();
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().AfLocked());
    EXPECT_EQ(Named(*main, "ActionCameraLockAF")->text(), QStringLiteral("Un&lock AF"));
    main->CaptureUnit().ActionCameraLockAFExecute();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().AfLocked());
    EXPECT_EQ(Named(*main, "ActionCameraLockAF")->text(), QStringLiteral("&Lock AF"));
}

// The action states show the lock as the camera holds it: "AF Locked" is ticked and the command offers
// the unlock, so that the next click unlocks.
TEST_F(CaptureTest, ActionStatesShowTheFocusLock)
{
    StartCamera();
    QAction *lock = Named(*main, "ActionCameraLockAF");
    QAction *locked = Named(*main, "ActionCameraAFLocked");
    lock->trigger();
    main->ImageCommandsUnit().ActionListUpdate();  // as the idle update runs it
    EXPECT_TRUE(locked->isChecked());
    EXPECT_EQ(lock->text(), QStringLiteral("Un&lock AF"));
    lock->trigger();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().AfLocked());
    main->ImageCommandsUnit().ActionListUpdate();
    EXPECT_FALSE(locked->isChecked());
    EXPECT_EQ(lock->text(), QStringLiteral("&Lock AF"));
}

namespace {

class TwoBodiesCaptureTest : public CaptureTest
{
protected:
    // A PowerShot with focus lock, which a start takes first, and an EOS body without.
    QByteArray Scenario() const override
    {
        return "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\n[Camera2]\nSDK=EDS\nModel=EOS SIM40D\n";
    }
};

} // namespace

// A focus lock ends with the capture that made it: after Stop camera, and on the EOS body a start
// connects once the PowerShot is gone, "AF Locked" is clear and the command offers the lock.
TEST_F(TwoBodiesCaptureTest, TheFocusLockEndsWithTheCapture)
{
    QAction *lock = Named(*main, "ActionCameraLockAF");
    QAction *locked = Named(*main, "ActionCameraAFLocked");
    const CaptureState &state = main->CaptureUnit().Sequence().State();
    const auto lockOnThePanel = [&] {
        TFMainFloat *panel = main->CaptureUnit().Panel();
        ASSERT_TRUE(panel && panel->isVisible());
        main->ImageCommandsUnit().ActionListUpdate(); // as the idle update runs it
        ASSERT_TRUE(panel->cxCheckBoxAFLocked->isEnabled());
        // On its box: a check box stretched by its layout takes clicks only on the box and its text.
        QTest::mouseClick(panel->cxCheckBoxAFLocked, Qt::LeftButton, {},
                          QPoint(6, panel->cxCheckBoxAFLocked->height() / 2));
        main->ImageCommandsUnit().ActionListUpdate();
        ASSERT_TRUE(state.AfLocked());
        ASSERT_TRUE(panel->cxCheckBoxAFLocked->isChecked());
        ASSERT_EQ(lock->text(), QStringLiteral("Un&lock AF"));
    };
    const auto clear = [&](const char *when) {
        main->ImageCommandsUnit().ActionListUpdate();
        EXPECT_FALSE(state.AfLocked()) << when;
        EXPECT_FALSE(locked->isChecked()) << when;
        EXPECT_FALSE(main->CaptureUnit().Panel()->cxCheckBoxAFLocked->isChecked()) << when;
        EXPECT_EQ(lock->text(), QStringLiteral("&Lock AF")) << when;
    };

    StartCamera();
    ASSERT_EQ(main->CaptureUnit().Sequence().ConnectInfo().ModelName, QStringLiteral("PowerShot SIM100"));
    lockOnThePanel();
    Named(*main, "ActionCameraConnect")->trigger();
    ASSERT_FALSE(state.RemoteOpen());
    clear("after Stop camera");

    StartCamera();
    lockOnThePanel();
    ASSERT_EQ(qzl::test::SimCamControl::get().Unplug(0), 0);
    ASSERT_TRUE(spinUntil([&] { return !state.RemoteOpen(); }));
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            box->close();
    errors.clear();
    StartCamera();
    ASSERT_TRUE(state.RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(main->CaptureUnit().Sequence().ConnectInfo().ModelName, QStringLiteral("EOS SIM40D"));
    clear("on the EOS body");
}

namespace {

class NoFocusLockCaptureTest : public CaptureTest
{
protected:
    // Release control and zoom control without focus lock.
    QByteArray Scenario() const override { return "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\nFaculty=0x40000002\n"; }
};

} // namespace

TEST_F(NoFocusLockCaptureTest, FocusLockIsRefused)
{
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(main->CaptureUnit().Sequence().State().Capabilities().DoSupportAfLockUnlock);
    EXPECT_THROW(main->CaptureUnit().ActionCameraLockAFExecute(), qzl::ECamException);
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().AfLocked());
}

TEST_F(CaptureTest, ScannerListAndAcquisitionIntoANewWindow)
{
    // SANE's test backend lists two devices (on a worker thread after the start); the first is chosen.
    ASSERT_TRUE(spinUntil([&] { return Named<QComboBox>(*main, "dxBarComboScannerSelect")->count() == 2; }));
    EXPECT_TRUE(Named<QComboBox>(*main, "dxBarComboScannerSelect")->isEnabled());
    EXPECT_TRUE(Named(*main, "ActionScannerAcquire")->isEnabled());
    EXPECT_TRUE(Named<QComboBox>(*main, "dxBarComboScannerSelect")->currentText().contains(QStringLiteral("(test:0)")));

    Named(*main, "ActionScannerShowScanDialog")->trigger(); // unchecked: no settings dialog
    EXPECT_EQ(Named(*main, "ActionScannerShowScanDialog")->toolTip(), QStringLiteral("Show Scan dialog window"));
    Named<QSpinBox>(*main, "dxBarMaskSpinEditDPI")->setValue(50);
    main->CaptureUnit().EnsureMask(30, 20, true);
    Named(*main, "ActionScannerAcquire")->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(main->Active().get());
    qzl::imaging::PictureDocument &doc = *main->Active().get()->Document;
    EXPECT_EQ(doc.viewDpiX(), 50);
    EXPECT_GT(doc.width(), 0);
    // The current mask is laid on the scanned picture at its resolution.
    EXPECT_EQ(doc.selection().boundingRect().width(), qzl::MmToPixels(50, 30));
    EXPECT_EQ(doc.selection().boundingRect().height(), qzl::MmToPixels(50, 20));
}

TEST_F(CaptureTest, TheReleaseDownloadAndDrawingTicksWaitWhileAMessageBoxIsOpen)
{
    TFMainFloat *panel = main->CaptureUnit().Panel();
    ASSERT_TRUE(panel);
    panel->show();
    // Under another modal dialog the live view goes on drawing.
    {
        QDialog dialog(main);
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (!main->CaptureUnit().FrameReady())
                dialog.reject();
        });
        QTimer::singleShot(0, &dialog, [&] {
            main->CaptureUnit().CameraHandlerViewfinderEvent(LiveViewFrame());
            ASSERT_TRUE(main->CaptureUnit().FrameReady());
            poll.start();
            QTimer::singleShot(10000, &dialog, [&] { dialog.reject(); });
        });
        dialog.exec();
        EXPECT_FALSE(main->CaptureUnit().FrameReady());
    }
    // Two pictures counted, a release pending and a frame ready: none is taken while the message box
    // runs, all go on once it closes.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Camera warning event"), QString(), QMessageBox::Ok,
                    main);
    bool checked = false;
    QTimer::singleShot(0, &box, [&] {
        qzl::AdditionNotifyRemoteEventType released{};
        released.ImageCount = 2;
        main->CaptureUnit().Sequence().RemoteEvent(qzl::RemoteEventCallbackReleaseComplete, released);
        main->CaptureUnit().CameraHandlerViewfinderEvent(LiveViewFrame());
        Named<QTimer>(*main, "TimerTakePicture")->start();
        QTimer::singleShot(450, &box, [&] {
            EXPECT_EQ(main->CaptureUnit().Sequence().PicturesToReceive(), 2);
            EXPECT_TRUE(main->CaptureUnit().FrameReady());
            EXPECT_TRUE(Named<QTimer>(*main, "TimerTakePicture")->isActive());
            checked = true;
            box.accept();
        });
    });
    box.exec();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(spinUntil([&] {
        return main->CaptureUnit().Sequence().PicturesToReceive() == 0 && !main->CaptureUnit().FrameReady() &&
               !Named<QTimer>(*main, "TimerTakePicture")->isActive();
    }));
    // The release reached the action once the box was gone; without a camera it fails.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Camera not in remote mode")});
}
