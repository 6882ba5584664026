// The PTP/IP test camera as its users meet it: the program qzl-ptpip-camera on a free port, driven by
// the gphoto2 command-line client (libgphoto2's own ptp2 driver) and by its control lines.
#include "tests/ptpip/PtpIpCamera.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// The camera program, started on a free port, stopped with the test.
class CameraProcess
{
public:
    // Starts the program at once and blocks until its first output line arrives or 10 seconds
    // pass; when that line is no "listening on ptpip:..." announcement, port stays empty.
    explicit CameraProcess(QStringList args = {})
    {
        // The program is looked for beside the test executable, in the same output folder.
        proc.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/qzl-ptpip-camera"));
        // Port 0 lets the camera take a free port, so tests can run side by side;
        // --exit-with-parent makes it end with the test process, and the case's own arguments come
        // after these two.
        proc.setArguments(
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-parent")} +
            args);
        // Separate channels keep standard error, where --verbose writes, out of the stdout lines
        // that readLine takes as answers.
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start();
        const QString first = readLine();
        const auto m = QRegularExpression(QStringLiteral("listening on (ptpip:\\S+)")).match(first);
        if (m.hasMatch())
            port = m.captured(1);
    }
    ~CameraProcess()
    {
        // Closing stdin alone does not end the camera, which keeps serving until a signal;
        // terminate sends SIGTERM, which main reads from its signal descriptor to stop the camera.
        proc.closeWriteChannel();
        proc.terminate();
        // A camera still running after 5 seconds is killed, and the second wait reaps it.
        if (!proc.waitForFinished(5000))
            proc.kill();
        proc.waitForFinished(5000);
    }

    // Sends a control line and returns the camera's answer.
    QString control(const QString &line)
    {
        // Each control line gets exactly one answer line, so reading one line after each write
        // keeps lines and answers paired; no answer within 10 seconds gives an empty string.
        proc.write((line + QLatin1Char('\n')).toUtf8());
        proc.waitForBytesWritten(5000);
        return readLine();
    }

    // Empty when the camera did not announce itself.
    QString port; // the port string for libgphoto2

private:
    // Waits until a whole line is buffered, then returns it without its line end; on timeout it
    // returns whatever partial text is there, or an empty string.
    QString readLine()
    {
        const QDeadlineTimer deadline(10000);
        // Each wait slice is the deadline's remaining time, clamped to at least 1 ms.
        while (!proc.canReadLine() && !deadline.hasExpired())
            proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        return QString::fromUtf8(proc.readLine()).trimmed();
    }

    QProcess proc;
};

// The outcome of one gphoto2 run: exitCode stays -1 when it did not start or did not exit
// normally, and output holds stdout and stderr together.
struct GphotoRun
{
    int exitCode = -1;
    QString output;
    // gphoto2 exits with 0 after some failures (a capture): its error box tells as well.
    bool ok() const { return exitCode == 0 && !output.contains(QStringLiteral("*** Error")); }
};

// The gphoto2 client against a camera, in a folder of its own (downloads land there) with a home
// folder of its own (libgphoto2 keeps its settings there).
class Gphoto
{
public:
    // Each instance gets a fresh folder, so settings and downloads of other tests stay out; runs
    // through the same instance share it.
    explicit Gphoto(const QString &port) : port(port), dir(qzl::test::freshDir(QStringLiteral("gphoto"))) {}

    // Runs gphoto2 once against the camera's port and blocks until it ends or 90 seconds pass.
    GphotoRun run(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME in the private folder keeps libgphoto2's settings to this instance; the C locale
        // keeps messages in English so the texts the tests search for ("*** Error", "Current:",
        // "Store Full") match.
        env.insert(QStringLiteral("HOME"), dir);
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir);
        // Merged channels put gphoto2's error messages into the same output the tests search.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // With gphoto2 not on the PATH the bare name is still started, so waitForStarted fails and
        // the run reports the hint below.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gphoto2"));
        p.start(program.isEmpty() ? QStringLiteral("gphoto2") : program,
                QStringList{QStringLiteral("--port"), port, QStringLiteral("--camera"),
                            QStringLiteral("PTP/IP Camera")} +
                    args);
        GphotoRun r;
        if (!p.waitForStarted(10000)) {
            r.output = QStringLiteral("gphoto2 did not start (is it installed? tools/setup.sh installs it)");
            return r;
        }
        p.waitForFinished(90000);
        // A crash or kill counts as -1, so ok() is false.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.output = QString::fromUtf8(p.readAll());
        return r;
    }
    // A path in the run folder, where gphoto2 writes downloads since it is the working directory.
    QString file(const QString &name) const { return dir + QLatin1Char('/') + name; }

    QString port, dir;
};

// The "Current:" line of a --get-config answer.
QString current(const QString &output)
{
    // Only the first "Current:" line counts, so callers with several answers split the output
    // first; the trimmed rest of that line is returned, or an empty string, which no expected
    // value equals.
    const auto m = QRegularExpression(QStringLiteral("Current: ([^\\n]*)")).match(output);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Each case runs its own camera process and one gphoto2 --summary, then looks for every expected
// text in the output.
TEST(PtpIpCamera, SummaryNamesTheBodyItsStorageAndItsCapture)
{
    struct Case
    {
        QStringList args;
        QStringList expected;
    };
    // The newline in "Canon EOS Capture\n" keeps it from matching inside "Canon EOS Capture 2", so
    // the single-release case passes only when the plain capture is listed.
    const Case cases[] = {
        // libgphoto2 sees the EOS operation set: "Canon EOS Capture 2" is its RemoteReleaseOn capture.
        {{},
         {QStringLiteral("Model: Canon EOS 6D"), QStringLiteral("Vendor Extension ID: 0xb"),
          QStringLiteral("Canon EOS Capture 2"), QStringLiteral("store_00010001")}},
        // The older single RemoteRelease.
        {{QStringLiteral("--release"), QStringLiteral("single")}, {QStringLiteral("Canon EOS Capture\n")}},
        // Without EOS operations, the Canon capture of the PowerShot protocol.
        {{QStringLiteral("--model"), QStringLiteral("powershot")},
         {QStringLiteral("Model: Canon PowerShot G9"), QStringLiteral("Canon Capture"),
          QStringLiteral("Battery Level(0x5001)")}},
    };
    for (const Case &c : cases) {
        CameraProcess camera(c.args);
        // An empty port means the camera never announced itself, and gphoto2 would run against
        // nothing.
        ASSERT_FALSE(camera.port.isEmpty());
        const GphotoRun r = Gphoto(camera.port).run({QStringLiteral("--summary")});
        ASSERT_TRUE(r.ok()) << r.output.toStdString();
        // Each missing text is reported on its own, with the case's arguments.
        for (const QString &e : c.expected)
            EXPECT_TRUE(r.output.contains(e))
                << c.args.join(' ').toStdString() << " lacks " << e.toStdString();
    }
}

// For each body the listed configuration names must appear; then all of its cases are set in one
// gphoto2 run and read back in a second run, which is a new session.
TEST(PtpIpCamera, ShootingParametersAreListedReadAndWrittenAcrossSessions)
{
    struct Case
    {
        const char *body, *name, *value;
    };
    // The loops pick each body's cases by comparing body names; their order within a body sets the
    // order of the answers.
    const Case cases[] = {
        {"eos", "iso", "400"},
        {"eos", "aperture", "8"},
        {"eos", "shutterspeed", "1/125"},
        {"eos", "exposurecompensation", "-1"},
        {"eos", "whitebalance", "Tungsten"},
        {"eos", "imageformat", "Small Fine JPEG"},
        {"eos", "drivemode", "Continuous"},
        {"eos", "focusmode", "AI Servo"},
        {"eos", "meteringmode", "Spot"},
        {"eos", "ownername", "Atelier Nord"},
        {"eos", "zoom", "250"},
        {"powershot", "iso", "800"},
        {"powershot", "aperture", "5.6"},
        {"powershot", "exposurecompensation", "-1"},
        {"powershot", "whitebalance", "Cloudy"},
        {"powershot", "imagesize", "Small"},
        {"powershot", "zoom", "7"},
        {"powershot", "ownername", "Atelier Nord"},
    };
    for (const char *body : {"eos", "powershot"}) {
        CameraProcess camera({QStringLiteral("--model"), QString::fromLatin1(body)});
        const Gphoto gphoto(camera.port);
        const GphotoRun list = gphoto.run({QStringLiteral("--list-config")});
        ASSERT_TRUE(list.ok()) << list.output.toStdString();
        // Each name must appear as a last path component followed by a line end, so "iso" matches
        // "/iso\n" but not a longer name that starts with iso.
        for (const char *name : {"iso", "aperture", "shutterspeed", "exposurecompensation", "whitebalance",
                                 "zoom", "batterylevel", "ownername", "meteringmode"})
            EXPECT_TRUE(
                list.output.contains(QStringLiteral("/") + QString::fromLatin1(name) + QLatin1Char('\n')))
                << body << " lists no " << name;
        // All set in one session, all read back in the next: the body keeps what it was given.
        QStringList set, get;
        // One --set-config name=value and one --get-config name per case of this body, both lists
        // in the same order.
        for (const Case &c : cases) {
            if (qstrcmp(c.body, body) != 0)
                continue;
            set << QStringLiteral("--set-config")
                << QString::fromLatin1(c.name) + QLatin1Char('=') + QString::fromUtf8(c.value);
            get << QStringLiteral("--get-config") << QString::fromLatin1(c.name);
        }
        const GphotoRun written = gphoto.run(set);
        ASSERT_TRUE(written.ok()) << body << ": " << written.output.toStdString();
        const GphotoRun read = gphoto.run(get);
        ASSERT_TRUE(read.ok()) << body << ": " << read.output.toStdString();
        // The output is split on "END", taking each piece as one --get-config answer in asking
        // order; value() gives an empty string for a missing piece, which fails the comparison
        // instead of reading out of range.
        const QStringList answers = read.output.split(QStringLiteral("END"));
        size_t i = 0;
        for (const Case &c : cases) {
            if (qstrcmp(c.body, body) != 0)
                continue;
            // i counts only this body's cases, matching the order in which the get list was built.
            EXPECT_EQ(current(answers.value(qsizetype(i++))), QString::fromUtf8(c.value))
                << body << " " << c.name;
        }
    }
}

// One EOS camera at its starting settings; the refused write must fail with the code checked below
// and leave the aperture as it was.
TEST(PtpIpCamera, BodyRefusesValuesOutsideItsListsAndReadOnlyProperties)
{
    CameraProcess camera;
    const Gphoto gphoto(camera.port);
    // 0x99 is no aperture the body offers: libgphoto2 passes an "Unknown value" through as it is.
    const GphotoRun bad =
        gphoto.run({QStringLiteral("--set-config"), QStringLiteral("aperture=Unknown value 0099")});
    EXPECT_FALSE(bad.ok());
    // The response code is looked for as gphoto2's error output shows it.
    EXPECT_TRUE(bad.output.contains(QStringLiteral("0x201c"))) << bad.output.toStdString();
    // 5.6 is the aperture the body starts with, so the refused write changed nothing.
    EXPECT_EQ(current(gphoto.run({QStringLiteral("--get-config"), QStringLiteral("aperture")}).output),
              QStringLiteral("5.6"));
    // The battery level is only read here, and reads full.
    EXPECT_EQ(current(gphoto.run({QStringLiteral("--get-config"), QStringLiteral("batterylevel")}).output),
              QStringLiteral("100%"));
}

// For each case the setup settings and the capture go in one gphoto2 call; the download must be an
// Exif JPEG of the size the image setting gives, carry the owner name, and leave no picture on the
// camera.
TEST(PtpIpCamera, CaptureAndDownloadGivesTheSettingsPicture)
{
    struct Case
    {
        QStringList cameraArgs, setup;
        QSize size;
        const char *why;
    };
    // set is repeated before each name=value pair because gphoto2 takes one pair per --set-config.
    const QString set = QStringLiteral("--set-config");
    // Sizes follow the settings: EOS Medium Fine JPEG gives 900x600 and its default 1200x800,
    // PowerShot Medium 1 gives 800x600 and its default 1024x768; why names the operations each
    // case travels through and labels its failures.
    const Case cases[] = {
        {{},
         {set, QStringLiteral("imageformat=Medium Fine JPEG"), set, QStringLiteral("ownername=Atelier Nord")},
         QSize(900, 600),
         "EOS to the computer: RequestObjectTransfer, GetPartialObject, TransferComplete"},
        {{},
         {set, QStringLiteral("capturetarget=Memory card")},
         QSize(1200, 800),
         "EOS to the card: ObjectAddedEx, GetObjectInfo, GetObject, DeleteObject"},
        {{QStringLiteral("--release"), QStringLiteral("single")},
         {},
         QSize(1200, 800),
         "EOS with RemoteRelease"},
        {{QStringLiteral("--model"), QStringLiteral("powershot")},
         {set, QStringLiteral("imagesize=Medium 1"), set, QStringLiteral("ownername=Atelier Nord")},
         QSize(800, 600),
         "PowerShot to the card: InitiateCaptureInMemory, CheckEvent ObjectAdded, GetObject"},
        {{QStringLiteral("--model"), QStringLiteral("powershot")},
         {set, QStringLiteral("capturetarget=Internal RAM")},
         QSize(1024, 768),
         "PowerShot to the computer: CheckEvent RequestObjectTransfer, GetObject"},
    };
    for (const Case &c : cases) {
        CameraProcess camera(c.cameraArgs);
        const Gphoto gphoto(camera.port);
        const GphotoRun r =
            gphoto.run(c.setup + QStringList{QStringLiteral("--capture-image-and-download"),
                                             QStringLiteral("--filename"), QStringLiteral("shot.jpg")});
        ASSERT_TRUE(r.ok()) << c.why << ": " << r.output.toStdString();
        const QByteArray jpeg = qzl::test::readFile(gphoto.file(QStringLiteral("shot.jpg")));
        // The file must start with the JPEG start marker followed straight by an APP1 segment,
        // whose identifier after its two length bytes, at offset 6, reads "Exif" and two zero
        // bytes.
        EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF\xE1") && jpeg.mid(6, 6) == QByteArray("Exif\0\0", 6))
            << c.why;
        // Decoding reads the whole file, not only its header, and gives the pixel size.
        const QImage picture = QImage::fromData(jpeg, "JPEG");
        EXPECT_EQ(picture.size(), c.size) << c.why;
        // The owner name set is the picture's artist.
        const bool ownerSet = c.setup.contains(QStringLiteral("ownername=Atelier Nord"));
        // Without an owner set, the default owner of CameraOptions, "qzl test bench", must be in
        // the file.
        EXPECT_TRUE(jpeg.contains(ownerSet ? "Atelier Nord" : "qzl test bench")) << c.why;
        // gphoto2 removes a downloaded picture from the card; one the body kept for the computer is gone
        // once transferred.
        EXPECT_TRUE(
            camera.control(QStringLiteral("status")).contains(QStringLiteral("pictures=1 card=0 memory=0")))
            << c.why;
    }
}

// For each body two previews are taken in a row into the same folder; both must decode to the
// body's live-view size, and the two files must differ.
TEST(PtpIpCamera, LiveViewFramesAreJpegsThatChangeFromFrameToFrame)
{
    struct Case
    {
        QStringList args;
        QSize size;
    };
    const Case cases[] = {{{}, QSize(640, 424)},
                          {{QStringLiteral("--model"), QStringLiteral("powershot")}, QSize(320, 240)}};
    for (const Case &c : cases) {
        CameraProcess camera(c.args);
        const Gphoto gphoto(camera.port);
        QByteArray frames[2];
        for (QByteArray &frame : frames) {
            // --force-overwrite lets the second frame replace the first file without a question.
            const GphotoRun r =
                gphoto.run({QStringLiteral("--capture-preview"), QStringLiteral("--force-overwrite"),
                            QStringLiteral("--filename"), QStringLiteral("frame.jpg")});
            ASSERT_TRUE(r.ok()) << r.output.toStdString();
            // gphoto2 saves the preview under the given name with "thumb_" in front, so that is
            // the file read.
            frame = qzl::test::readFile(gphoto.file(QStringLiteral("thumb_frame.jpg")));
            EXPECT_EQ(QImage::fromData(frame, "JPEG").size(), c.size);
        }
        // Equal bytes would mean a frame was repeated.
        EXPECT_NE(frames[0], frames[1]);
    }
}

// One step of checkFaults; expected is matched without regard to case.
struct FaultCase
{
    const char *fault;    // the control line
    QStringList action;   // what gphoto2 does then
    const char *expected; // in gphoto2's error
};

// --force-overwrite because checkFaults captures several times into the same folder under the
// default file name.
const QStringList kCapture{QStringLiteral("--capture-image-and-download"),
                           QStringLiteral("--force-overwrite")};
// A configuration write, for faults that hit ordinary operations rather than the capture.
const QStringList kSetIso{QStringLiteral("--set-config"), QStringLiteral("iso=200")};

// One body through its faults in turn: each gives its error, is cleared, and the body then shoots.
void checkFaults(const QStringList &cameraArgs, const std::vector<FaultCase> &cases)
{
    // One camera and one gphoto2 folder serve all steps, so each fault must be cleared before the
    // next, and the final capture shows the body working again.
    CameraProcess camera(cameraArgs);
    const Gphoto gphoto(camera.port);
    for (const FaultCase &c : cases) {
        const std::string what = cameraArgs.join(' ').toStdString() + " " + c.fault;
        // The fault line must be accepted, or the failure that follows would prove nothing; an
        // ASSERT here leaves only checkFaults, and the calling test goes on.
        ASSERT_TRUE(camera.control(QString::fromLatin1(c.fault)).startsWith(QStringLiteral("ok"))) << what;
        const GphotoRun failed = gphoto.run(c.action);
        EXPECT_TRUE(!failed.ok() &&
                    failed.output.contains(QString::fromLatin1(c.expected), Qt::CaseInsensitive))
            << what << ": " << failed.output.toStdString();
        // After an unplug, a further gphoto2 run must fail too, until "plug" is sent below.
        if (QByteArray(c.fault).startsWith("unplug")) {
            EXPECT_FALSE(gphoto.run({QStringLiteral("--summary")}).ok())
                << what << ": a pulled cable stays pulled";
        }
        // All clearing lines are sent after every step whatever fault was set, and their answers
        // are not checked; "plug" comes last.
        for (const char *line : {"card-full off", "busy 0", "fail-transfer 0", "plug"})
            camera.control(QString::fromLatin1(line));
    }
    // The last capture runs with all faults cleared.
    const GphotoRun again = gphoto.run(kCapture);
    EXPECT_TRUE(again.ok()) << "once the faults are over: " << again.output.toStdString();
}

TEST(PtpIpCamera, EosFaultsGiveTheirErrorsAndPass)
{
    checkFaults({}, {
                        {"card-full", kCapture, "Store Full"},
                        // libgphoto2 sets the capture destination when a session starts: enough busy
                        // answers that the setting asked for meets one too.
                        {"busy 3", kSetIso, "0x2019"},
                        {"fail-transfer", kCapture, "Incomplete Transfer"},
                        // The connection drops in the middle of the release.
                        {"unplug at-release", kCapture, "General Error"},
                    });
    // The single release answers a full card the same way.
    checkFaults({QStringLiteral("--release"), QStringLiteral("single")},
                {{"card-full", kCapture, "Store Full"}});
}

// The PowerShot body reports busy and unplug with other texts than EOS: "Device Busy" and "Canon
// Capture failed".
TEST(PtpIpCamera, PowerShotFaultsGiveTheirErrorsAndPass)
{
    checkFaults({QStringLiteral("--model"), QStringLiteral("powershot")},
                {
                    {"card-full", kCapture, "Store Full"},
                    {"busy 1", kSetIso, "Device Busy"},
                    {"fail-transfer", kCapture, "Incomplete Transfer"},
                    {"unplug at-release", kCapture, "Canon Capture failed"},
                });
}

// A raw socket takes the command connection by hand; gphoto2 must then be refused, served again
// once the socket closes, and refused again while the camera's session-held switch is on.
TEST(PtpIpCamera, SecondClientIsRefusedWhileOneHoldsTheCamera)
{
    CameraProcess camera;
    const Gphoto gphoto(camera.port);
    const quint16 port = camera.port.section(QLatin1Char(':'), 2, 2).toUShort();

    // A client holding the command connection: Init Command Request with a GUID and a name.
    QTcpSocket holder;
    holder.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(holder.waitForConnected(5000));
    // 24 zero bytes; the length and type fields are filled in below and the rest stays zero.
    QByteArray request(24, '\0');
    // The name as UTF-16LE text with its two-byte terminator, 10 bytes.
    request.append("h\0o\0s\0t\0\0\0", 10);
    request.append("\0\0\1\0", 4);
    // The packet is 24 + 10 + 4 = 38 bytes; the loop writes that little-endian into bytes 0 to 3,
    // giving 0x26, 0, 0, 0.
    const quint32 length = quint32(request.size());
    for (int i = 0; i < 4; ++i)
        request[i] = char(length >> (8 * i));
    request[4] = 1; // Init Command Request
    holder.write(request);
    ASSERT_TRUE(holder.waitForBytesWritten(5000));
    const QDeadlineTimer deadline(5000);
    // The reply's first 8 bytes hold its length and type; up to 5 seconds are waited for them.
    while (holder.bytesAvailable() < 8 && !deadline.hasExpired())
        holder.waitForReadyRead(100);
    // Byte 4 is the low byte of the type field.
    ASSERT_EQ(holder.read(8).at(4), char(2)); // Init Command Ack

    const GphotoRun refused = gphoto.run({QStringLiteral("--summary")});
    EXPECT_FALSE(refused.ok()) << refused.output.toStdString();

    // Closing ends the command connection, which frees the camera for the next client.
    holder.disconnectFromHost();
    holder.close();
    // Once the holder left (the camera sees it at once, gphoto2 may still be a moment quicker), the
    // camera serves the next client.
    const QDeadlineTimer freed(10000);
    GphotoRun r;
    // Retries until gphoto2 succeeds or 10 seconds pass, so a run that still meets the old holder
    // does not fail the test.
    do
        r = gphoto.run({QStringLiteral("--summary")});
    while (!r.ok() && !freed.hasExpired());
    EXPECT_TRUE(r.ok()) << r.output.toStdString();

    // session-held makes the camera refuse clients with no socket holding it; turning it off must
    // let the next run through.
    ASSERT_TRUE(camera.control(QStringLiteral("session-held on")).startsWith(QStringLiteral("ok")));
    EXPECT_FALSE(gphoto.run({QStringLiteral("--summary")}).ok());
    camera.control(QStringLiteral("session-held off"));
    EXPECT_TRUE(gphoto.run({QStringLiteral("--summary")}).ok());
}

// Where the answer is fixed it is checked word for word: "ok" followed by the line as given.
TEST(PtpIpCamera, ControlLinesAnswerOkOrError)
{
    CameraProcess camera;
    // The busy count shows in status as busy=3.
    EXPECT_EQ(camera.control(QStringLiteral("busy 3")), QStringLiteral("ok busy 3"));
    EXPECT_TRUE(camera.control(QStringLiteral("status")).contains(QStringLiteral("busy=3")));
    // A bad argument and an unknown word both give an error line rather than no answer.
    EXPECT_TRUE(camera.control(QStringLiteral("busy lots")).startsWith(QStringLiteral("error")));
    EXPECT_TRUE(camera.control(QStringLiteral("eject")).startsWith(QStringLiteral("error")));
    // freeze without an argument switches it on, which status shows as frozen=yes.
    EXPECT_EQ(camera.control(QStringLiteral("freeze")), QStringLiteral("ok freeze"));
    EXPECT_TRUE(camera.control(QStringLiteral("status")).contains(QStringLiteral("frozen=yes")));
    EXPECT_EQ(camera.control(QStringLiteral("freeze off")), QStringLiteral("ok freeze off"));
    // Each has a bad or missing argument: link-rate needs a number, freeze takes on, off or
    // at-transfer, pictures real or small.
    for (const char *bad : {"freeze later", "link-rate fast", "link-rate", "pictures huge"})
        EXPECT_TRUE(camera.control(QLatin1String(bad)).startsWith(QStringLiteral("error"))) << bad;
}

// Pictures of a real body's size and weight, over a link of a Wi-Fi body's speed, as another program
// receives them: ImageMagick reads the file gphoto2 wrote.
TEST(PtpIpCamera, RealSizePicturesOverASlowLink)
{
    // At 25000000 bytes per second a 7.5 MB picture takes about 0.3 s on the link.
    CameraProcess camera({QStringLiteral("--real-pictures"), QStringLiteral("--link-rate"),
                          QStringLiteral("25000000")});
    const Gphoto gphoto(camera.port);
    const GphotoRun r = gphoto.run({QStringLiteral("--capture-image-and-download"), QStringLiteral("--filename"),
                                    QStringLiteral("shot.jpg")});
    ASSERT_TRUE(r.ok()) << r.output.toStdString();
    const QString file = gphoto.file(QStringLiteral("shot.jpg"));
    // The bounds bracket a real EOS picture of some 7.5 MB.
    const qint64 size = QFileInfo(file).size();
    EXPECT_GT(size, 6'000'000);
    EXPECT_LT(size, 8'500'000);
    QProcess identify;
    // identify prints the format, then width x height, e.g. "JPEG 5472x3648".
    identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h"), file});
    ASSERT_TRUE(identify.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(identify.readAllStandardOutput()).trimmed(), QStringLiteral("JPEG 5472x3648"));
    // Both switches must also be accepted while the camera runs, going back to small pictures and
    // no limit.
    EXPECT_EQ(camera.control(QStringLiteral("pictures small")), QStringLiteral("ok pictures small"));
    EXPECT_EQ(camera.control(QStringLiteral("link-rate 0")), QStringLiteral("ok link-rate 0"));
}

// The camera runs in this process on a thread of its own; port 0 makes it take a free port, read
// back through portString().
TEST(PtpIpCamera, RunsInTheTestsOwnProcessToo)
{
    qzl::ptpcam::CameraOptions options;
    options.port = 0;
    // busy 2 is applied before the first client arrives.
    options.startCommands = {"busy 2"};
    qzl::ptpcam::PtpIpCamera camera(options);
    camera.start();
    const Gphoto gphoto(QString::fromStdString(camera.portString()));
    EXPECT_TRUE(gphoto.run({QStringLiteral("--summary")}).ok());
    // Control lines from the test's thread while the camera serves on its own.
    EXPECT_NE(camera.command("status").find("busy=2"), std::string::npos);
    EXPECT_EQ(camera.command("busy 0"), "ok busy 0");
    // After stop nothing listens on the port, so a further run fails.
    camera.stop();
    EXPECT_FALSE(gphoto.run({QStringLiteral("--summary")}).ok());
}

} // namespace
