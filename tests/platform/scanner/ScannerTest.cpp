#include "platform/scanner/Scanner.h"
#include "tests/platform/scanner/SaneTestBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qzl::scanner;

namespace {

class Scanner : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::useSaneTestBackend(); }
    static QString first() { return sources().value(0); }
};

using Settings = std::vector<std::pair<QString, QVariant>>;

// The test backend keeps option values from one open to the next: every scan starts from the same
// baseline, then applies its own settings in order.
ScanResult scanWith(int dpi, const Settings &settings)
{
    ScanSession session(sources().value(0));
    if (!session.ok())
        return {};
    const Settings baseline{{QStringLiteral("mode"), QStringLiteral("Color")},
                            {QStringLiteral("three-pass"), false},
                            {QStringLiteral("hand-scanner"), false},
                            {QStringLiteral("depth"), 8},
                            {QStringLiteral("read-return-value"), QStringLiteral("Default")},
                            {QStringLiteral("read-limit"), false},
                            {QStringLiteral("read-delay"), false},
                            {QStringLiteral("test-picture"), QStringLiteral("Color pattern")}};
    for (const auto &[name, value] : baseline)
        session.setOption(name, value);
    session.preset(dpi);
    for (const auto &[name, value] : settings) {
        QString why;
        EXPECT_TRUE(session.setOption(name, value, &why)) << name.toStdString() << ": " << why.toStdString();
    }
    return session.scan();
}

// What a scan made in a child process answered.
struct ChildScan
{
    ScanResult::Status status = ScanResult::Failed;
    QString error;
    bool image = false;
    bool settingsTaken = false;
};

// A read that fails ends the scan with sane_cancel, and the test back end then cancels its reader
// thread asynchronously; when that lands inside malloc the thread deadlocks on its own arena as it
// exits, and sane_cancel waits for it forever (a fault of SANE's threaded back ends, seen about once in
// twenty runs). Such a scan runs in a child process: a child that has not answered within 20 s is
// killed and the scan made again.
ChildScan scanInChild(const Settings &settings)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fds[2];
        if (::pipe(fds) != 0)
            break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const ScanResult r = scanWith(50, settings);
            const QByteArray answer = QByteArray::number(int(r.status)) + '\n'
                                      + QByteArray(r.image.isNull() ? "0" : "1") + '\n'
                                      + QByteArray(::testing::Test::HasFailure() ? "0" : "1") + '\n'
                                      + r.error.toUtf8();
            const ssize_t written = ::write(fds[1], answer.constData(), size_t(answer.size()));
            ::_exit(written == answer.size() ? 0 : 1);
        }
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        QByteArray answer;
        bool answered = false;
        if (::poll(&p, 1, 20000) > 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
                answer.append(buffer, int(n));
            answered = true;
        } else {
            ::kill(pid, SIGKILL);
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!answered)
            continue;
        const QList<QByteArray> lines = answer.split('\n');
        if (lines.size() < 4)
            break;
        ChildScan c;
        c.status = ScanResult::Status(lines[0].toInt());
        c.image = lines[1] == "1";
        c.settingsTaken = lines[2] == "1";
        c.error = QString::fromUtf8(answer.mid(lines[0].size() + lines[1].size() + lines[2].size() + 3));
        return c;
    }
    ADD_FAILURE() << "the scan in a child process gave no answer";
    return {};
}

bool hasColour(const QImage &img)
{
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return true;
        }
    return false;
}

}  // namespace

TEST_F(Scanner, ListsBothTestDevicesUnderDistinctNames)
{
    const QStringList names = sources();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], QStringLiteral("Noname frontend-tester (test:0)"));
    EXPECT_EQ(names[1], QStringLiteral("Noname frontend-tester (test:1)"));
}

TEST_F(Scanner, AcquiresColourAtTheRequestedDpi)
{
    scanWith(50, {});  // the baseline settings
    const ScanResult r =
        acquireHeadless(first(), 100, {{QStringLiteral("test-picture"), QStringLiteral("Color pattern")}});
    ASSERT_EQ(r.status, ScanResult::Ok) << r.error.toStdString();
    EXPECT_EQ(r.dpi, 100);
    // The test device's page is 80 x 100 mm: 315 x 394 pixels at 100 DPI.
    EXPECT_NEAR(r.image.width(), 315, 1);
    EXPECT_NEAR(r.image.height(), 394, 1);
    EXPECT_EQ(r.image.dotsPerMeterX(), 3937);
    EXPECT_TRUE(hasColour(r.image));
}

TEST_F(Scanner, FrameLayoutsGiveTheSamePicture)
{
    const ScanResult single = scanWith(50, {});
    ASSERT_EQ(single.status, ScanResult::Ok);
    auto with = [&](const QString &name, const QVariant &v) { return scanWith(50, {{name, v}}); };
    // Three frames, one per colour.
    const ScanResult threePass = with(QStringLiteral("three-pass"), true);
    ASSERT_EQ(threePass.status, ScanResult::Ok) << threePass.error.toStdString();
    EXPECT_EQ(threePass.image, single.image);
    // 16 bits per sample, reduced to the high byte.
    const ScanResult deep = with(QStringLiteral("depth"), 16);
    ASSERT_EQ(deep.status, ScanResult::Ok);
    EXPECT_EQ(deep.image.size(), single.image.size());
    EXPECT_TRUE(hasColour(deep.image));
    // A hand scanner reports no line count: read to the end.
    const ScanResult hand = with(QStringLiteral("hand-scanner"), true);
    ASSERT_EQ(hand.status, ScanResult::Ok) << hand.error.toStdString();
    EXPECT_GT(hand.image.height(), 0);
    // One-bit grey: a set bit is black.
    const ScanResult bits = scanWith(50, {{QStringLiteral("mode"), QStringLiteral("Gray")},
                                          {QStringLiteral("depth"), 1},
                                          {QStringLiteral("test-picture"), QStringLiteral("Solid black")}});
    ASSERT_EQ(bits.status, ScanResult::Ok);
    EXPECT_EQ(bits.image.pixel(5, 5), qRgb(0, 0, 0));
}

TEST_F(Scanner, CancelledAndFailedScansReturnNoPicture)
{
    const ChildScan cancelled =
        scanInChild({{QStringLiteral("read-return-value"), QStringLiteral("SANE_STATUS_CANCELLED")}});
    EXPECT_TRUE(cancelled.settingsTaken);
    EXPECT_EQ(cancelled.status, ScanResult::Cancelled);
    EXPECT_FALSE(cancelled.image);

    const ChildScan failed =
        scanInChild({{QStringLiteral("read-return-value"), QStringLiteral("SANE_STATUS_IO_ERROR")}});
    EXPECT_TRUE(failed.settingsTaken);
    EXPECT_EQ(failed.status, ScanResult::Failed);
    EXPECT_EQ(failed.error, QStringLiteral("Error during device I/O"));
    EXPECT_FALSE(failed.image);

    const ScanResult missing = acquireHeadless(QStringLiteral("No such scanner"), 50);
    EXPECT_EQ(missing.status, ScanResult::Failed);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST_F(Scanner, CancelFromAnotherThreadStopsTheScan)
{
    ScanSession session(first());
    ASSERT_TRUE(session.ok());
    session.preset(300);
    // Small, slow reads: the scan would take minutes.
    ASSERT_TRUE(session.setOption(QStringLiteral("read-return-value"), QStringLiteral("Default")));
    ASSERT_TRUE(session.setOption(QStringLiteral("read-limit"), true));
    ASSERT_TRUE(session.setOption(QStringLiteral("read-limit-size"), 64));
    ASSERT_TRUE(session.setOption(QStringLiteral("read-delay"), true));
    ASSERT_TRUE(session.setOption(QStringLiteral("read-delay-duration"), 10000));
    std::atomic<bool> started{false}, done{false};
    std::thread canceller([&] {
        while (!started && !done)
            std::this_thread::yield();
        session.cancel();
    });
    const ScanResult r = session.scan([&](int) { started = true; });
    done = true;
    canceller.join();
    EXPECT_EQ(r.status, ScanResult::Cancelled);
    EXPECT_TRUE(r.image.isNull());
    session.setOption(QStringLiteral("read-delay"), false);
    session.setOption(QStringLiteral("read-limit"), false);
}

TEST_F(Scanner, OptionsDescribeTheDeviceForTheSettingsDialog)
{
    ScanSession session(first());
    ASSERT_TRUE(session.ok());
    EXPECT_EQ(session.preset(150), 150);
    const std::vector<ScanOption> options = session.options();
    auto find = [&](const char *name) -> const ScanOption * {
        for (const ScanOption &o : options)
            if (o.name == QLatin1String(name))
                return &o;
        return nullptr;
    };
    const ScanOption *mode = find("mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->value.toString(), QStringLiteral("Color"));
    EXPECT_TRUE(mode->choices.contains(QStringLiteral("Gray")));
    EXPECT_FALSE(mode->group.isEmpty());
    const ScanOption *res = find("resolution");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->type, ScanOption::Fixed);
    EXPECT_DOUBLE_EQ(res->value.toDouble(), 150.0);
    EXPECT_EQ(find("red-gamma-table"), nullptr);  // arrays are not shown
    QString why;
    EXPECT_FALSE(session.setOption(QStringLiteral("no-such-option"), 1, &why));
    EXPECT_FALSE(why.isEmpty());
    // Out of range: the nearest allowed value.
    EXPECT_EQ(session.preset(5000), 1200);
}
