// The capture process on a real camera library stack: no scenario, qzl.ini naming our PTP/IP test
// camera (tests/ptpip) as a network camera; the camera libraries reach it through libgphoto2.
#include "tests/workstation/capture/CaptureFixture.h"
#include "tests/workstation/capture/PictureNumber.h"

#include "camera/CamRemote.h"
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "platform/imaging/PictureDocument.h"
#include "tests/ptpip/PtpIpCamera.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainFloat.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace {

class GphotoCaptureTest : public CaptureTest
{
protected:
    virtual qzl::ptpcam::BodyKind Body() const { return qzl::ptpcam::BodyKind::Eos; }

    void SetUp() override
    {
        // libgphoto2 keeps its settings (the PTP/IP identity, the capture target) under $HOME.
        ::setenv("HOME", qzl::test::freshDir(QStringLiteral("home")).toLocal8Bit().constData(), 1);
        qzl::ptpcam::CameraOptions options;
        options.port = 0;
        options.body = Body();
        camera = std::make_unique<qzl::ptpcam::PtpIpCamera>(options);
        camera->start();
        CaptureTest::SetUp();
        // As an operator names a Wi-Fi camera; the program passes it to the libraries at the start.
        qzl::test::writeFile(qzl::dataPath(QStringLiteral("qzl.ini")),
                             "[Main]\nAutoUpdate=0\n[Camera]\nSimulated=0\nPorts=" +
                                 QByteArray::fromStdString(camera->portString()) + "\n");
    }

    void TearDown() override
    {
        CaptureTest::TearDown();
        camera->stop();
        ::setenv("QZL_CAMERA_SIMULATED", "1", 1);
        ::unsetenv("QZL_CAMERA_PORTS");
    }

    void click(QAction *action)
    {
        for (QToolBar *bar : main->findChildren<QToolBar *>())
            if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action))) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        FAIL() << "no button for " << action->objectName().toStdString();
    }

    QList<TFImage *> Pictures() const { return main->findChildren<TFImage *>(); }
    QList<int> ShownNumbers() const
    {
        QList<int> numbers;
        for (TFImage *image : Pictures())
            numbers << SegmentNumber(image->Document->image());
        return numbers;
    }
    void Shoot()
    {
        ASSERT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraGetPicture")->isEnabled(); }, 20000));
        TFMainFloat *panel = main->CaptureUnit().Panel();
        if (panel && panel->isVisible())
            QTest::mouseClick(panel->cxButtonGetPicture, Qt::LeftButton);
        else
            Named(*main, "ActionCameraGetPicture")->trigger();
    }
    bool Received(int pictures)
    {
        return spinUntil(
            [&] {
                return Pictures().size() >= pictures &&
                       main->CaptureUnit().Sequence().PicturesToReceive() == 0;
            },
            60000);
    }

    std::unique_ptr<qzl::ptpcam::PtpIpCamera> camera;
};

} // namespace

// Start camera lists the network camera, live view draws its frames, Get Picture takes, transfers and
// opens the picture in an image window, and the picture leaves the camera.
TEST_F(GphotoCaptureTest, StartLiveViewGetPictureAndThePictureInAWindow)
{
    click(Named(*main, "ActionCameraConnect"));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_EQ(main->CaptureUnit().CameraHandler()->ConnectInfo().CameraFamily, qzl::CameraFamilyEOS);
    EXPECT_EQ(main->CaptureUnit().CameraHandler()->ConnectInfo().ModelName, QStringLiteral("Canon EOS 6D"));

    TFMainFloat *panel = main->CaptureUnit().Panel();
    ASSERT_TRUE(panel && panel->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !panel->Image->pixmap().isNull(); }, 20000));
    EXPECT_NE(panel->Image->pixmap().toImage().pixelColor(160, 160), QColor(64, 64, 64)) << "a frame is drawn";

    ASSERT_TRUE(spinUntil([&] { return panel->cxButtonGetPicture->isEnabled(); }));
    QTest::mouseClick(panel->cxButtonGetPicture, Qt::LeftButton);
    ASSERT_TRUE(spinUntil(
        [&] {
            return main->Active().get() != nullptr && main->CaptureUnit().Sequence().PicturesToReceive() == 0;
        },
        30000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const QStringList downloads = QDir(qzl::GetTempDir()).entryList({QStringLiteral("QZF*.jpg")}, QDir::Files);
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_TRUE(main->Active().get()->Untitled);
    EXPECT_GT(main->Active().get()->Document->width(), 0);
    qzl::imaging::PictureDocument saved;
    saved.load(QDir(qzl::GetTempDir()).filePath(downloads.first()));
    EXPECT_EQ(saved.width(), main->Active().get()->Document->width());
    EXPECT_NE(camera->command("status").find(" card=0 memory=0 "), std::string::npos)
        << "the picture left the camera";

    click(Named(*main, "ActionCameraConnect"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(main->CaptureUnit().Sequence().CameraConnected());
}

// A release the camera refuses (a full card) ends the remote process with the library's message and
// leaves the preview panel open; Start camera again opens a new session, and the body, which ended its
// live view with the old session, sends frames again.
TEST_F(GphotoCaptureTest, StartingAgainAfterARefusedReleaseResumesLiveView)
{
    const auto frames = [this] {
        const std::string status = camera->command("status");
        const auto at = status.find(" frames=");
        return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 8);
    };
    click(Named(*main, "ActionCameraConnect"));
    TFMainFloat *panel = main->CaptureUnit().Panel();
    ASSERT_TRUE(panel && spinUntil([&] { return frames() >= 2; }, 20000));
    ASSERT_TRUE(spinUntil([&] { return panel->cxButtonGetPicture->isEnabled(); }));

    EXPECT_EQ(camera->command("card-full on"), "ok card-full on");
    QTest::mouseClick(panel->cxButtonGetPicture, Qt::LeftButton);
    ASSERT_EQ(errors, QStringList{QStringLiteral("EdsSendCommand errorcode 0x00000084, Device memory full")});
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    errors.clear();

    EXPECT_EQ(camera->command("card-full off"), "ok card-full off");
    click(Named(*main, "ActionCameraConnect"));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    const int before = frames();
    EXPECT_TRUE(spinUntil([&] { return frames() >= before + 3; }, 20000)) << "live view resumes";
    EXPECT_NE(camera->command("status").find(" liveview=on "), std::string::npos);
}

// Get Picture three times in quick succession, as an operator does with a row of pieces: each
// release's picture arrives, once and in the order taken, though the next release follows before the
// camera's announcement of the last one was read.
TEST_F(GphotoCaptureTest, ThreeQuickShotsEachArriveOnceInOrder)
{
    click(Named(*main, "ActionCameraConnect"));
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    for (int shot = 0; shot < 3; ++shot)
        Shoot();
    ASSERT_TRUE(Received(3)) << camera->command("status") << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ShownNumbers(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(camera->command("status").find(" card=0 memory=0 "), std::string::npos)
        << camera->command("status");
}

namespace {

struct LinkFaultCase
{
    const char *label;
    qzl::ptpcam::BodyKind body;
    const char *fault;   // the camera's control line that breaks the next transfer off
    const char *restore; // and the one that brings the link back
};

// libgphoto2 gives up on a PTP/IP link that stays silent for its timeout (some 3 s); a cut one it
// notices at once. Either way the picture stays on the camera's card.
const LinkFaultCase kLinkFaults[] = {
    {"EOS, link lost mid-transfer", qzl::ptpcam::BodyKind::Eos, "unplug at-transfer", "plug"},
    {"EOS, stall past the timeout", qzl::ptpcam::BodyKind::Eos, "freeze at-transfer", "freeze off"},
    {"PowerShot, link lost mid-transfer", qzl::ptpcam::BodyKind::PowerShot, "unplug at-transfer", "plug"},
    {"PowerShot, stall past the timeout", qzl::ptpcam::BodyKind::PowerShot, "freeze at-transfer", "freeze off"},
};

class LinkFaultTest : public GphotoCaptureTest, public ::testing::WithParamInterface<LinkFaultCase>
{
protected:
    qzl::ptpcam::BodyKind Body() const override { return GetParam().body; }
};

std::string linkCaseName(const ::testing::TestParamInfo<LinkFaultCase> &info)
{
    std::string n;
    for (const char *p = info.param.label; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

} // namespace

// The link breaks off in the middle of the second picture's transfer: the box says that the camera
// still holds it, and the next Start camera receives it, once, before the shot taken after it.
TEST_P(LinkFaultTest, TheNextStartReceivesThePictureTheCameraKept)
{
    click(Named(*main, "ActionCameraConnect"));
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();
    Shoot();
    ASSERT_TRUE(Received(1)) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(ShownNumbers(), QList<int>{1});

    ASSERT_EQ(camera->command(GetParam().fault), std::string("ok ") + GetParam().fault);
    Shoot();
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }, 60000));
    EXPECT_TRUE(errors.first().contains(QStringLiteral("The camera still holds it"))) << errors.first().toStdString();
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().ReleaseProcessActive());
    EXPECT_EQ(Pictures().size(), 1);

    ASSERT_EQ(camera->command(GetParam().restore), std::string("ok ") + GetParam().restore);
    click(Named(*main, "ActionCameraConnect"));
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(Received(2)) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ShownNumbers(), (QList<int>{1, 2}));

    Shoot();
    ASSERT_TRUE(Received(3)) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ShownNumbers(), (QList<int>{1, 2, 3})) << "each picture once, in the order taken";
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(camera->command("status").find(" card=0 memory=0 "), std::string::npos) << camera->command("status");
}

// The link breaks off the first of two pictures the camera announced: the box names the one whose
// transfer failed, a notice the pictures the camera still holds, and the next start receives both, in
// the order taken.
TEST_P(LinkFaultTest, PicturesWaitingWhenTheLinkBreaksAreNamedAndArriveAtTheNextStart)
{
    click(Named(*main, "ActionCameraConnect"));
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(camera->command(GetParam().fault), std::string("ok ") + GetParam().fault);
    Shoot();
    Shoot();
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }, 60000));
    EXPECT_TRUE(errors.first().contains(QStringLiteral("The camera still holds it")))
        << errors.first().toStdString();
    EXPECT_EQ(Pictures().size(), 0);
    // The notices as the operator reads them, one after the other.
    QStringList notices;
    const QString named = QStringLiteral("The camera still holds 2 picture(s) that were not received.");
    spinUntil(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                    notices << box->text();
                    box->close();
                }
            return notices.contains(named);
        },
        30000);
    EXPECT_TRUE(notices.contains(named)) << notices.join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(camera->command(GetParam().restore), std::string("ok ") + GetParam().restore);
    click(Named(*main, "ActionCameraConnect"));
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen())
        << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(Received(2)) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ShownNumbers(), (QList<int>{1, 2})) << "each picture once, in the order taken";
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(camera->command("status").find(" card=0 memory=0 "), std::string::npos)
        << camera->command("status");
}

INSTANTIATE_TEST_SUITE_P(Bodies, LinkFaultTest, ::testing::ValuesIn(kLinkFaults), linkCaseName);
