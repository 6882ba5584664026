#include "tests/workstation/capture/CaptureFixture.h"

#include "base/Folders.h"
#include "foundation/Globals.h"
#include "base/Guard.h"
#include "foundation/widgets/LcWidgets.h"
#include "platform/data/DataSet.h"
#include "tests/camera/SimCamControl.h"
#include "tests/catalogue/GoldenCatalogue.h"
#include "tests/support/TestEnv.h"
#include "tests/workstation/capture/CameraScenario.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UCameraMegaPixelSelect.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/UMainCapture.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QComboBox>
#include <QPushButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace {

// Pictures a download left in the temporary folder: the next main window would restore them as
// leftovers of a crash, and a test that counts them would count another test's.
void RemoveDownloadedPictures()
{
    QDir temp(qzl::GetTempDir());
    for (const QString &name : temp.entryList({QStringLiteral("QZF*")}, QDir::Files))
        temp.remove(name);
}

} // namespace

void CaptureTest::SetUp()
{
    RemoveDownloadedPictures();
    ASSERT_EQ(qzl::test::UseCameraScenario(Scenario()), 0);
    // Each test starts from the golden catalogue and without settings or parameter files of another.
    qzl::test::RemoveSettingsAndCameraFiles();
    // No update check at start-up: tests never reach the update site.
    qzl::test::writeFile(qzl::dataPath(QStringLiteral("qzl.ini")), "[Main]\nAutoUpdate=0\n");
    ASSERT_TRUE(qzl::catalogue::test::copyGoldenCatalogue());
    // Only SANE's test backend: two devices, no probing of the machine's buses.
    const QString sane = qzl::test::freshDir(QStringLiteral("sane"));
    qzl::test::writeFile(sane + QStringLiteral("/dll.conf"), "test\n");
    ::setenv("SANE_CONFIG_DIR", sane.toUtf8().constData(), 1);
    ws::registerAllResourceStrings();
    qzl::installLcTranslation();
    ws::SetMessageAnswerer([this](const ws::MessageRequest &r) {
        boxes << r;
        return r.Default;
    });
    qzl::setErrorPresenter([this](const QString &message) { errors << message; });
    main = MakeMainWindow().release();
    ASSERT_TRUE(main->InitializeWithSplash(nullptr));
    // The release and receive ticks come quicker than the program's 100 ms: what the tests look at is
    // their order and what they do, not how long they wait.
    Named<QTimer>(*main, "TimerTakePicture")->setInterval(kTestTickMs);
    Named<QTimer>(*main, "TimerReceivePictures")->setInterval(kTestTickMs);
    main->CaptureUnit().SetResolutionDialogAnswer([this](QDialog *dialog) {
        ++resolutionDialogs;
        auto *select = static_cast<TFCameraMegaPixelSelect *>(dialog);
        if (!megaPixels.isEmpty()) {
            select->cxComboBoxResolution->setEditText(megaPixels);
            select->cxButtonOK->click();
        }
        return select->result();
    });
}

void CaptureTest::TearDown()
{
    if (main) {
        // Notices a test left open: the window's end waits for the notice loop, which waits for them.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                box->close();
        // Pictures a test left modified go without being saved, pictures still on their way stay on
        // the camera.
        ws::SetMessageAnswerer([](const ws::MessageRequest &r) {
            if (r.Buttons & QMessageBox::No)
                return QMessageBox::No;
            if (r.ButtonCaptions.contains(QMessageBox::Ok))
                return QMessageBox::Ok;
            return r.Default;
        });
        main->close();
        delete main;
        main = nullptr;
    }
    ws::SetMessageAnswerer({});
    qzl::setErrorPresenter({});
    qzl::test::SimCamControl::get().ClearFaults();
    RemoveDownloadedPictures();
}

void CaptureTest::StartCamera()
{
    Named(*main, "ActionCameraConnect")->trigger();
}

QList<int> CaptureTest::CameraColumn(const char *field) const
{
    QList<int> values;
    qzl::data::DataSet &cameras = *main->CaptureUnit().CalibrationRows();
    const int index = cameras.fieldIndex(QLatin1String(field));
    for (int r = 0; r < cameras.recordCount(); ++r)
        values << cameras.rowValue(r, index).toInt();
    return values;
}

void CalibrateZoom(MainWindow *m, int maximum)
{
    qzl::data::DataSet &cameras = *m->CaptureUnit().CalibrationRows();
    cameras.disableControls();
    for (int r = 1; r <= cameras.recordCount(); ++r) {
        cameras.moveTo(r);
        cameras.edit();
        cameras.setField(QStringLiteral("CAMERA_ZOOM_POS"), std::min(r - 1, maximum));
        cameras.post();
    }
    cameras.enableControls();
}
