// The capture process over each camera family under faults: a live-view error that lasts, frames no
// decoder takes, a pulled cable. The operator can always stop; a lost camera ends the capture with its
// notice and never replaces the parameter file.
#include "tests/workstation/capture/CaptureFixture.h"
#include "tests/workstation/capture/CaptureFaultTables.h"
#include "tests/workstation/capture/PictureNumber.h"

#include "camera/CamRemote.h"
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "base/Guard.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"
#include "platform/imaging/PictureDocument.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainFloat.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cctype>

namespace {

class CaptureFaultTest : public CaptureTest, public ::testing::WithParamInterface<FaultCase>
{
protected:
    QByteArray Scenario() const override { return GetParam().scenario; }

    QString modelFile() const
    {
        return qzl::dataPath(QLatin1String(GetParam().model) + QStringLiteral(".cam"));
    }

    // The notice boxes on the screen with this text.
    static QList<QMessageBox *> Notices(const QString &text)
    {
        QList<QMessageBox *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == text)
                found << box;
        return found;
    }
};

std::string caseName(const ::testing::TestParamInfo<FaultCase> &info)
{
    std::string n;
    for (const char *p = info.param.label; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

using LiveViewFaultTest = CaptureFaultTest;
using UnpluggedTest = CaptureFaultTest;

} // namespace

// Live view that keeps failing shows one error box, and the camera stops on the first request.
TEST_P(LiveViewFaultTest, OneErrorBoxThenStopCamera)
{
    // The EOS frames are asked for on the capture's tick instead of the program's 100 ms: the test counts
    // failing frames, not how long they take (the PowerShot's come at its scenario's frame interval).
    main->CaptureUnit().CameraHandler()->EOSViewfinderRefreshInterval = kTestTickMs;
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().ViewfinderActive());
    // The window's own frame handling, counted on the way.
    int frames = 0;
    main->CaptureUnit().CameraHandler()->OnViewfinderEvent = [this, &frames](QBuffer &frame) {
        ++frames;
        const QByteArray jpeg = frame.data();
        qzl::guarded([this, jpeg] { main->CaptureUnit().CameraHandlerViewfinderEvent(jpeg); })();
    };
    // Frames the window saw (PowerShot) or frames the timer asked for (EOS).
    const auto attempts = [&] {
        return std::max(frames, qzl::test::journalCount(qzl::test::SimCamControl::get().Journal(),
                                                        "EdsDownloadEvfImage"));
    };
    ASSERT_TRUE(spinUntil([&] { return attempts() >= 40; }, 30000));
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().startsWith(QLatin1String(GetParam().error))) << errors.first().toStdString();

    Named(*main, "ActionCameraConnect")->trigger();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_FALSE(main->CaptureUnit().Sequence().CameraConnected());
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    main->CaptureUnit().CameraHandler()->OnViewfinderEvent = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Families, LiveViewFaultTest, ::testing::ValuesIn(kBrokenFrames), caseName);

// A pulled cable ends the capture with its notice; the parameter file stays as it was, also through the
// end of the program.
TEST_P(UnpluggedTest, TheCaptureEndsAndTheParameterFileStays)
{
    // A good file: every field 0 leaves the camera as it is; the two reserved bytes, which no camera
    // reads and every save writes as 0, show whether a save replaced it.
    QByteArray good = QByteArray::fromHex("2c000000") + QByteArray(44, '\0');
    good[4 + 14] = 'Q';
    good[4 + 15] = 'Z';
    qzl::test::writeFile(modelFile(), good);
    // The save goes through "<model>.tmp"; nothing of that name is left from elsewhere.
    const QString temp = qzl::dataPath(QLatin1String(GetParam().model) + QStringLiteral(".tmp"));
    QDir(temp).removeRecursively();
    QFile::remove(temp);
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(qzl::test::SimCamControl::get().Unplug(0), 0);
    ASSERT_TRUE(spinUntil([&] { return !main->CaptureUnit().Sequence().State().RemoteOpen(); }));
    EXPECT_FALSE(main->CaptureUnit().Sequence().CameraConnected());
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ReleaseProcessActive());
    const QString notice = QLatin1String(GetParam().notice);
    ASSERT_TRUE(spinUntil([&] { return !Notices(notice).isEmpty(); }));
    for (QMessageBox *box : Notices(notice))
        box->close();
    EXPECT_EQ(qzl::test::readFile(modelFile()), good);
    EXPECT_FALSE(QFile::exists(temp));

    main->close();
    delete main;
    main = nullptr;
    EXPECT_EQ(qzl::test::readFile(modelFile()), good);
}

INSTANTIATE_TEST_SUITE_P(Families, UnpluggedTest, ::testing::ValuesIn(kUnplugged), caseName);

namespace {

class TransferFaultTest : public CaptureTest, public ::testing::WithParamInterface<TransferFaultCase>
{
protected:
    QByteArray Scenario() const override { return GetParam().scenario; }

    QList<TFImage *> Pictures() const { return main->findChildren<TFImage *>(); }

    // The numbers the image windows show, in the order they were opened.
    QList<int> ShownNumbers() const
    {
        QList<int> numbers;
        for (TFImage *image : Pictures())
            numbers << PictureNumber(image->Document->image());
        return numbers;
    }

    // The operator's click on the preview panel's Get Picture button (the action where the camera
    // hides the panel while it shoots).
    void Shoot()
    {
        TFMainFloat *panel = main->CaptureUnit().Panel();
        if (panel && panel->isVisible())
            QTest::mouseClick(panel->cxButtonGetPicture, Qt::LeftButton);
        else
            Named(*main, "ActionCameraGetPicture")->trigger();
    }
};

std::string transferCaseName(const ::testing::TestParamInfo<TransferFaultCase> &info)
{
    std::string n;
    for (const char *p = info.param.label; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

} // namespace

// Five quick shots whose third transfer fails once: the capture stops and says that the camera still
// holds the picture; the next start receives it and the ones after it, each in a window of its own, and
// the shot after that opens the picture just taken. The camera keeps nothing, no empty file stays.
TEST_P(TransferFaultTest, EveryShotEndsInTheWindowThatShowsIt)
{
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    auto &sim = qzl::test::SimCamControl::get();
    ASSERT_EQ(sim.SetFault(GetParam().function, GetParam().code, SimCamFaultOnCall, 3), 0);
    for (int shot = 0; shot < 5; ++shot) {
        ASSERT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraGetPicture")->isEnabled(); }));
        Shoot();
    }
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }, 30000));
    EXPECT_TRUE(errors.first().startsWith(QLatin1String(GetParam().function))) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("The camera still holds it"))) << errors.first().toStdString();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ReleaseProcessActive());
    // The releases of all five are counted; two pictures arrived before the failure.
    ASSERT_TRUE(spinUntil([&] {
        return main->CaptureUnit().Sequence().PicturesToReceive() == 0 &&
               main->CaptureUnit().Sequence().PicturesLeftOnCamera() == 3;
    })) << main->CaptureUnit().Sequence().PicturesToReceive()
        << " " << main->CaptureUnit().Sequence().PicturesLeftOnCamera();
    EXPECT_EQ(ShownNumbers(), (QList<int>{1, 2}));
    for (const QString &name : QDir(qzl::GetTempDir()).entryList({QStringLiteral("QZF*.jpg")}, QDir::Files))
        EXPECT_GT(QFileInfo(QDir(qzl::GetTempDir()).filePath(name)).size(), 0) << name.toStdString();

    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(spinUntil(
        [&] { return Pictures().size() == 5 && main->CaptureUnit().Sequence().PicturesToReceive() == 0; },
        30000))
        << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraGetPicture")->isEnabled(); }));
    Shoot();
    ASSERT_TRUE(spinUntil(
        [&] { return Pictures().size() == 6 && main->CaptureUnit().Sequence().PicturesToReceive() == 0; },
        30000))
        << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    QList<int> shown = ShownNumbers();
    EXPECT_EQ(PictureNumber(main->Active().get()->Document->image()), 6) << "the shot just taken";
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(sim.PendingItems(0), 0);
    EXPECT_EQ(QDir(qzl::GetTempDir()).entryList({QStringLiteral("QZF*.jpg")}, QDir::Files).size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Families, TransferFaultTest, ::testing::ValuesIn(kTransferFaults), transferCaseName);

namespace {

class ExitFaultTest : public CaptureTest, public ::testing::WithParamInterface<ExitFaultCase>
{
protected:
    QByteArray Scenario() const override { return GetParam().scenario; }

    QList<int> ShownNumbers() const
    {
        QList<int> numbers;
        for (TFImage *image : main->findChildren<TFImage *>())
            numbers << PictureNumber(image->Document->image());
        return numbers;
    }
    bool Received(int pictures)
    {
        return spinUntil(
            [&] {
                return main->findChildren<TFImage *>().size() >= pictures &&
                       main->CaptureUnit().Sequence().PicturesToReceive() == 0;
            },
            30000);
    }
};

std::string exitCaseName(const ::testing::TestParamInfo<ExitFaultCase> &info)
{
    std::string n;
    for (const char *p = info.param.label; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

} // namespace

// A download fails and the camera then refuses to leave release control: the box shows the download's
// failure and the picture's fate, the refusal goes to the log, and the capture is over as it looks
// (Get Picture off, Start camera offered); the next start receives the picture.
TEST_P(ExitFaultTest, TheDownloadFailureIsShownAndTheCaptureEnds)
{
    QStringList log;
    // The recording ends with the test's body (the window's end still writes lines).
    QObject recording;
    QObject::connect(&main->CaptureUnit().Sequence(), &CaptureSequence::logLine, &recording,
                     [&log](const QString &line) { log << line; });
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    QAction *getPicture = Named(*main, "ActionCameraGetPicture");
    ASSERT_TRUE(spinUntil([&] { return getPicture->isEnabled(); }));
    getPicture->trigger();
    ASSERT_TRUE(Received(1)) << errors.join(QLatin1Char('\n')).toStdString();

    auto &sim = qzl::test::SimCamControl::get();
    ASSERT_EQ(sim.SetFault(GetParam().download, GetParam().downloadCode, SimCamFaultOnCall, 1), 0);
    ASSERT_EQ(sim.SetFault(GetParam().exit, 0x2002, SimCamFaultOnCall, 1), 0);
    ASSERT_TRUE(spinUntil([&] { return getPicture->isEnabled(); }));
    getPicture->trigger();
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }, 30000));
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().startsWith(QLatin1String(GetParam().download))) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("The camera still holds it"))) << errors.first().toStdString();
    EXPECT_FALSE(errors.first().contains(QLatin1String(GetParam().exit))) << errors.first().toStdString();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("ExitRemoteMode. Exception=")) &&
               line.contains(QLatin1String(GetParam().exit));
    })) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ReleaseProcessActive());
    spinUntil([] { return false; }, 200);
    EXPECT_FALSE(getPicture->isEnabled());
    EXPECT_EQ(Named(*main, "ActionCameraConnect")->text(), QStringLiteral("&Start camera"));
    TFMainFloat *panel = main->CaptureUnit().Panel();
    EXPECT_FALSE(panel && panel->isVisible() && panel->cxButtonGetPicture->isEnabled());

    sim.ClearFaults();
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(Received(2)) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ShownNumbers(), (QList<int>{1, 2}));
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(sim.PendingItems(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, ExitFaultTest, ::testing::ValuesIn(kExitFaults), exitCaseName);

namespace {

class EosCaptureTest : public CaptureTest
{
protected:
    QByteArray Scenario() const override { return "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\n"; }
};

} // namespace

// A release the EOS camera refuses for a full card stops the capture, and the preview panel goes with
// it: live view ends and Get Picture can no longer be pressed.
TEST_F(EosCaptureTest, AReleaseRefusedForAFullCardEndsLiveViewAndGetPicture)
{
    auto &sim = qzl::test::SimCamControl::get();
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    TFMainFloat *panel = main->CaptureUnit().Panel();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(main->CaptureUnit().CameraHandler()->ViewfinderOn());
    ASSERT_TRUE(spinUntil([&] { return panel->cxButtonGetPicture->isEnabled(); }));

    ASSERT_EQ(sim.SetFault("EdsSendCommand", 0x84, SimCamFaultOnCall, 1), 0);
    QTest::mouseClick(panel->cxButtonGetPicture, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("Device memory full"))) << errors.first().toStdString();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ReleaseProcessActive());
    EXPECT_FALSE(main->CaptureUnit().CameraHandler()->ViewfinderOn());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->cxButtonGetPicture->isEnabled());
    // Live view asks the camera for no more frames.
    sim.ClearJournal();
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(qzl::test::journalCount(sim.Journal(), "EdsDownloadEvfImage"), 0);

    // The next start brings both back.
    sim.ClearFaults();
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(main->CaptureUnit().CameraHandler()->ViewfinderOn());
    EXPECT_TRUE(spinUntil([&] { return panel->cxButtonGetPicture->isEnabled(); }));
}
