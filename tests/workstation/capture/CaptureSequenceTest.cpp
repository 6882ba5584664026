// The capture sequence without a window, over the simulated cameras: one picture from start to stop,
// and the capture's fault tables (a pulled cable, a transfer that fails once) for each camera family.
// The picture steps run on a picture document, as the image window runs them.
#include "base/Folders.h"
#include "base/Guard.h"
#include "camera/CamRemote.h"
#include "camera/CameraStrings.h"
#include "foundation/Globals.h"
#include "platform/imaging/PictureDocument.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"
#include "tests/workstation/capture/CameraScenario.h"
#include "tests/workstation/capture/CaptureFaultTables.h"
#include "tests/workstation/capture/PictureNumber.h"
#include "workstation/CaptureSequence.h"
#include "workstation/ThreadMessage.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/WorkstationStrings.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

using qzl::test::spinUntil;

namespace {

// The window's side of the sequence, kept as records: the log, the status line, the notices and the
// pictures the steps prepared (in the order they were opened). Only the steps that change the file
// are handed in; the window's other steps are left out, as a sequence without a window runs.
class RecordingSite
{
public:
    QStringList Log, Statuses;
    QList<MessageQueueElementType> Notices;
    QList<QImage> Pictures;
    QStringList Calibrated;
    double Focal = -1;

    CaptureSequenceParts Parts()
    {
        CaptureSequenceParts parts;
        parts.chooseCamera = [](const QStringList &) { return 0; };
        parts.loadCalibration = [this](const QString &modelName) { Calibrated << modelName; };
        CapturePictureSteps &steps = parts.picture;
        steps.newPicture = [this] { m_picture = std::make_unique<qzl::imaging::PictureDocument>(); };
        steps.loadPicture = [this](const QString &fileName) { m_picture->load(fileName); };
        steps.focalLength = [this] { return m_picture->io().focalLength; };
        steps.setFocal = [this](double focal) { Focal = focal; };
        // The DPI box's value of the program's start.
        steps.applyDpi = [this] { m_picture->setDpi(300, 300); };
        steps.save = [this](const QString &fileName) {
            m_picture->save(fileName);
            Pictures << m_picture->image();
        };
        return parts;
    }

    // The sequence's notices go into the records.
    void Listen(CaptureSequence &sequence)
    {
        QObject::connect(&sequence, &CaptureSequence::logLine, &sequence,
                         [this](const QString &text) { Log << text; });
        QObject::connect(&sequence, &CaptureSequence::statusText, &sequence,
                         [this](const QString &text) { Statuses << text; });
        QObject::connect(&sequence, &CaptureSequence::cameraNotice, &sequence,
                         [this](const MessageQueueElementType &notice) { Notices << notice; });
    }

    QList<int> ShownNumbers() const
    {
        QList<int> numbers;
        for (const QImage &picture : Pictures)
            numbers << PictureNumber(picture);
        return numbers;
    }

private:
    std::unique_ptr<qzl::imaging::PictureDocument> m_picture;
};

QStringList Downloads()
{
    return QDir(qzl::GetTempDir()).entryList({QStringLiteral("QZF*.jpg")}, QDir::Files);
}

void RemoveDownloads()
{
    QDir temp(qzl::GetTempDir());
    for (const QString &name : temp.entryList({QStringLiteral("QZF*")}, QDir::Files))
        temp.remove(name);
}

// A camera, the sequence over it and the download tick, as the main window wires them.
class SequenceTest : public ::testing::Test
{
protected:
    virtual QByteArray Scenario() const { return {}; }

    void SetUp() override
    {
        RemoveDownloads();
        ASSERT_EQ(qzl::test::UseCameraScenario(Scenario()), 0);
        qzl::test::RemoveSettingsAndCameraFiles();
        qzl::registerCameraStrings();
        ws::registerWorkstationStrings();
        ws::registerCaptureStrings();
        qzl::setErrorPresenter([this](const QString &message) { errors << message; });

        camera = std::make_unique<qzl::TCamRemote>();
        sequence = std::make_unique<CaptureSequence>(*camera, site.Parts());
        site.Listen(*sequence);
        camera->OnEvent = [this](qzl::EventCallbackType e) {
            qzl::guarded([this, e] { sequence->CameraEvent(e); })();
        };
        camera->OnRemoteEvent = [this](qzl::RemoteEventCallbackType e, qzl::AdditionNotifyRemoteEventType d) {
            qzl::guarded([this, e, d] { sequence->RemoteEvent(e, d); })();
        };
        QObject::connect(sequence.get(), &CaptureSequence::pictureReady, sequence.get(),
                         [this](const QString &fileName) { ready << fileName; });
        receive.setInterval(10);
        qzl::guardedConnect(&receive, &QTimer::timeout, &receive, [this] { sequence->ReceiveNext(); });
        receive.start();
    }

    void TearDown() override
    {
        receive.stop();
        if (sequence)
            qzl::guarded([this] { sequence->Close(); })();
        sequence.reset();
        camera.reset();
        qzl::setErrorPresenter({});
        qzl::test::SimCamControl::get().ClearFaults();
        RemoveDownloads();
    }

    // "Start camera" with the settings' defaults.
    void Start()
    {
        qzl::guarded([this] { sequence->Start(0, true, true); })();
    }
    // "Get Picture"; a failure reaches the error box, as from the action.
    void Shoot()
    {
        qzl::guarded([this] { sequence->GetPicture(); })();
    }

    RecordingSite site;
    std::unique_ptr<qzl::TCamRemote> camera;
    std::unique_ptr<CaptureSequence> sequence;
    QTimer receive;
    QStringList errors, ready;
};

std::string label(const char *text)
{
    std::string n;
    for (const char *p = text; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

} // namespace

// Start, one picture into the temporary folder, prepared and written back, stop: the model's parameter
// file is written, the camera let go.
TEST_F(SequenceTest, OnePictureFromStartToStop)
{
    Start();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(sequence->State().RemoteOpen());
    EXPECT_TRUE(sequence->CameraConnected());
    EXPECT_TRUE(sequence->State().ReleaseProcessActive());
    EXPECT_EQ(site.Calibrated, QStringList{QStringLiteral("PowerShot SIM100")});
    EXPECT_EQ(site.Statuses.last(), QStringLiteral("Remote process is opened"));

    Shoot();
    ASSERT_TRUE(spinUntil([&] { return ready.size() == 1; }, 30000))
        << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(Downloads().size(), 1);
    EXPECT_EQ(QFileInfo(ready.first()).fileName(), Downloads().first());
    // The file holds the prepared picture: the steps' resolution and the camera's first shot.
    qzl::imaging::PictureDocument saved;
    saved.load(ready.first());
    EXPECT_EQ(saved.io().dpiX, 300);
    EXPECT_EQ(PictureNumber(saved.image()), 1);
    EXPECT_GT(site.Focal, 0);
    // The steps in their order, each announced in the log.
    QStringList steps;
    for (const QString &line : site.Log)
        if (line.startsWith(QLatin1String("  ")))
            steps << line.trimmed();
    EXPECT_EQ(steps, (QStringList{"New IE window", "load image", "updating viewfinder", "setting focal",
                                  "image rotation", "Fit on screen", "MouseInteractSelect",
                                  "Select the image with the mask"}));
    EXPECT_EQ(site.Statuses.last(), QStringLiteral("Idle"));

    qzl::guarded([this] { sequence->Stop(); })();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(sequence->State().RemoteOpen());
    EXPECT_FALSE(sequence->CameraConnected());
    EXPECT_FALSE(sequence->SdkStarted());
    EXPECT_EQ(QFileInfo(qzl::dataPath(QStringLiteral("PowerShot SIM100.cam"))).size(), 48);
    EXPECT_EQ(site.Statuses.last(), QStringLiteral("Camera is disconnected"));
}

namespace {

class SequenceUnpluggedTest : public SequenceTest, public ::testing::WithParamInterface<FaultCase>
{
protected:
    QByteArray Scenario() const override { return GetParam().scenario; }
};

} // namespace

// A pulled cable ends the capture with its notice; the parameter file stays as it was, also through the
// end of the program.
TEST_P(SequenceUnpluggedTest, TheCaptureEndsAndTheParameterFileStays)
{
    const QString modelFile = qzl::dataPath(QLatin1String(GetParam().model) + QStringLiteral(".cam"));
    // Every field 0 leaves the camera as it is; the two reserved bytes, which every save writes as 0,
    // show whether a save replaced the file.
    QByteArray good = QByteArray::fromHex("2c000000") + QByteArray(44, '\0');
    good[4 + 14] = 'Q';
    good[4 + 15] = 'Z';
    qzl::test::writeFile(modelFile, good);
    const QString temp = qzl::dataPath(QLatin1String(GetParam().model) + QStringLiteral(".tmp"));
    QFile::remove(temp);
    Start();
    ASSERT_TRUE(sequence->State().RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(qzl::test::SimCamControl::get().Unplug(0), 0);
    ASSERT_TRUE(spinUntil([&] { return !sequence->State().RemoteOpen(); }));
    EXPECT_FALSE(sequence->CameraConnected());
    EXPECT_FALSE(sequence->State().ReleaseProcessActive());
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(site.Notices.begin(), site.Notices.end(), [](const MessageQueueElementType &n) {
            return n.Text == QLatin1String(GetParam().notice);
        });
    }));
    EXPECT_EQ(qzl::test::readFile(modelFile), good);
    EXPECT_FALSE(QFile::exists(temp));

    qzl::guarded([this] { sequence->Close(); })();
    EXPECT_EQ(qzl::test::readFile(modelFile), good);
}

INSTANTIATE_TEST_SUITE_P(Families, SequenceUnpluggedTest, ::testing::ValuesIn(kUnplugged),
                         [](const auto &info) { return label(info.param.label); });

namespace {

class SequenceTransferFaultTest : public SequenceTest, public ::testing::WithParamInterface<TransferFaultCase>
{
protected:
    QByteArray Scenario() const override { return GetParam().scenario; }
};

} // namespace

// Five quick shots whose third transfer fails once: the capture stops and says that the camera still
// holds the picture; the next start receives it and the ones after it, and the shot after that brings
// the picture just taken. The camera keeps nothing, no empty file stays.
TEST_P(SequenceTransferFaultTest, EveryShotIsReceivedOnce)
{
    Start();
    ASSERT_TRUE(sequence->State().RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();
    auto &sim = qzl::test::SimCamControl::get();
    ASSERT_EQ(sim.SetFault(GetParam().function, GetParam().code, SimCamFaultOnCall, 3), 0);
    for (int shot = 0; shot < 5; ++shot) {
        ASSERT_TRUE(spinUntil([&] { return sequence->State().RemoteOpen(); }));
        Shoot();
    }
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }, 30000));
    EXPECT_TRUE(errors.first().startsWith(QLatin1String(GetParam().function)))
        << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("The camera still holds it")))
        << errors.first().toStdString();
    EXPECT_FALSE(sequence->State().ReleaseProcessActive());
    // Pictures still counted are answered on the next ticks (status "Idle"); the stop was said first.
    EXPECT_TRUE(site.Statuses.contains(QStringLiteral("Remote process stopped")));
    ASSERT_TRUE(spinUntil([&] {
        return sequence->PicturesToReceive() == 0 && sequence->PicturesLeftOnCamera() == 3;
    })) << sequence->PicturesToReceive()
        << " " << sequence->PicturesLeftOnCamera();
    EXPECT_EQ(site.ShownNumbers(), (QList<int>{1, 2}));
    for (const QString &name : Downloads())
        EXPECT_GT(QFileInfo(QDir(qzl::GetTempDir()).filePath(name)).size(), 0) << name.toStdString();

    Start();
    ASSERT_TRUE(sequence->State().RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(
        spinUntil([&] { return site.Pictures.size() == 5 && sequence->PicturesToReceive() == 0; }, 30000))
        << errors.join(QLatin1Char('\n')).toStdString();
    Shoot();
    ASSERT_TRUE(
        spinUntil([&] { return site.Pictures.size() == 6 && sequence->PicturesToReceive() == 0; }, 30000))
        << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(PictureNumber(site.Pictures.last()), 6) << "the shot just taken";
    QList<int> shown = site.ShownNumbers();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(sim.PendingItems(0), 0);
    EXPECT_EQ(Downloads().size(), 6);
    EXPECT_EQ(ready.size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Families, SequenceTransferFaultTest, ::testing::ValuesIn(kTransferFaults),
                         [](const auto &info) { return label(info.param.label); });

namespace {

class SequenceEosTest : public SequenceTest
{
protected:
    QByteArray Scenario() const override { return "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\n"; }
};

} // namespace

// A release counts as a picture on its way until the camera announces the picture, or says that the
// release brought none (a capture error): then nothing is waited for.
TEST_F(SequenceEosTest, AReleaseIsOnItsWayUntilItsPictureOrItsCaptureError)
{
    Start();
    ASSERT_TRUE(sequence->State().RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();
    Shoot();
    EXPECT_EQ(sequence->ReleasesInFlight(), 1);
    EXPECT_EQ(sequence->PicturesNotReceived(), 1);
    ASSERT_TRUE(spinUntil([&] { return ready.size() == 1; }, 30000))
        << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(sequence->PicturesNotReceived(), 0);

    Shoot();
    ASSERT_EQ(sequence->ReleasesInFlight(), 1);
    sequence->CameraEvent(qzl::MakeCameraEvent(qzl::EventSeverityShutdown, qzl::CameraEventCaptureError));
    EXPECT_EQ(sequence->ReleasesInFlight(), 0);
    EXPECT_EQ(site.Notices.last().Text, QStringLiteral("Capture error"));
}

// The link goes after a release and before the camera announced its picture: nothing announces it any
// more, and the notice names it as held by the camera instead of leaving it unsaid.
TEST_F(SequenceEosTest, APictureNotYetAnnouncedWhenTheLinkGoesIsNamed)
{
    Start();
    ASSERT_TRUE(sequence->State().RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();
    Shoot();
    ASSERT_EQ(sequence->ReleasesInFlight(), 1);
    sequence->CameraEvent(
        qzl::MakeCameraEvent(qzl::EventSeverityShutdown, qzl::CameraEventShutdownReasonUnknown));
    EXPECT_FALSE(sequence->State().RemoteOpen());
    QStringList texts;
    for (const MessageQueueElementType &notice : site.Notices)
        texts << notice.Text;
    EXPECT_TRUE(texts.contains(QStringLiteral("The camera still holds 1 picture(s) that were not received.")))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(sequence->PicturesNotReceived(), 0) << "named once: the close does not count it again";
}
