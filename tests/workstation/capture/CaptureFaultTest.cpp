// The capture process over each camera family under faults: a live-view error that lasts, frames no
// decoder takes, a pulled cable. The operator can always stop; a lost camera ends the capture with its
// notice and never replaces the parameter file.
#include "tests/workstation/capture/CaptureFixture.h"

#include "camera/CamRemote.h"
#include "foundation/Folders.h"
#include "foundation/Guard.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/UMainCapture.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <algorithm>
#include <cctype>

namespace {

struct FaultCase
{
    const char *label;
    const char *scenario;
    const char *model;
    const char *error;  // the one error shown during live view
    const char *notice; // the notice of the pulled cable
};

const FaultCase kBrokenFrames[] = {
    {"older PowerShot, undecodable frames", "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\nBrokenFrames=3\n",
     "PowerShot SIM100", "JPEG error #53", nullptr},
    {"EOS, undecodable frames", "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\nBrokenFrames=3\n", "EOS SIM40D",
     "JPEG error #53", nullptr},
    {"EOS, a card error from the 25th frame on",
     "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\n[Faults]\nf=EdsDownloadEvfImage returns 0x8D06 from call 25\n",
     "EOS SIM40D", "EdsDownloadEvfImage errorcode 0x00008D06", nullptr},
};

const FaultCase kUnplugged[] = {
    {"older PowerShot", "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\n", "PowerShot SIM100", nullptr,
     "Camera connection disappeared"},
    {"newer PowerShot", "[Camera1]\nSDK=PR\nModel=PowerShot G9\n", "PowerShot G9", nullptr,
     "Camera connection disappeared"},
    {"EOS", "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\n", "EOS SIM40D", nullptr, "Shutdown reason not known"},
};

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
    StartCamera();
    ASSERT_TRUE(main->Capture->RemoteOpen) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(main->Capture->ViewfinderActive);
    // The window's own frame handling, counted on the way.
    int frames = 0;
    main->Capture->CameraHandler->OnViewfinderEvent = [this, &frames](QBuffer &frame) {
        ++frames;
        const QByteArray jpeg = frame.data();
        qzl::guarded([this, jpeg] { main->CameraHandlerViewfinderEvent(jpeg); })();
    };
    // Frames the window saw (PowerShot) or frames the timer asked for (EOS).
    const auto attempts = [&] {
        return std::max(frames, qzl::test::journalCount(qzl::test::SimCamControl::get().Journal(),
                                                        "EdsDownloadEvfImage"));
    };
    ASSERT_TRUE(spinUntil([&] { return attempts() >= 40; }, 30000));
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().startsWith(QLatin1String(GetParam().error))) << errors.first().toStdString();

    main->Capture->ActionCameraConnect->trigger();
    EXPECT_FALSE(main->Capture->RemoteOpen);
    EXPECT_FALSE(main->Capture->CameraConnected);
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    main->Capture->CameraHandler->OnViewfinderEvent = nullptr;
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
    ASSERT_TRUE(main->Capture->RemoteOpen) << errors.join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(qzl::test::SimCamControl::get().Unplug(0), 0);
    ASSERT_TRUE(spinUntil([&] { return !main->Capture->RemoteOpen; }));
    EXPECT_FALSE(main->Capture->CameraConnected);
    EXPECT_FALSE(main->Capture->FbReleaseProcessActive);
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
