// Where a camera notice lands among the program's windows on a real desktop: an X server and a window
// manager of the test's own, the program's windows on it, and the stacking order as the window manager
// reports it (_NET_CLIENT_LIST_STACKING, bottom to top). A copy of this program, run on that X server,
// shows the windows; this one reads the order. Without Xvfb, openbox or xprop the test is skipped.
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"
#include "tests/workstation/WorkstationFixture.h"
#include "workstation/widgets/UCameraMegaPixelSelect.h"
#include "workstation/widgets/UMainCapture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kProbe[] = "QZL_STACKING_PROBE";
const char kNotice[] = "Camera connection disappeared";

// Xvfb with openbox on it, both ended with the object. The display is one Xvfb finds free
// (-displayfd), or the first free of the numbers $QZL_TEST_X_DISPLAYS names ("80-84"), for machines
// where displays are handed out.
class XServer
{
public:
    XServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) {
            m_why = "Xvfb, openbox or xprop is not installed";
            return;
        }
        std::vector<int> wanted;
        const QStringList range = qEnvironmentVariable("QZL_TEST_X_DISPLAYS").split(QLatin1Char('-'));
        if (range.size() == 2)
            for (int n = range[0].toInt(); n <= range[1].toInt(); ++n)
                wanted.push_back(n);
        if (wanted.empty())
            wanted.push_back(-1);
        for (const int n : wanted)
            if (startXvfb(xvfb, n))
                break;
        if (m_display.isEmpty()) {
            m_why = "no X server could be started";
            return;
        }
        m_openbox.setProgram(openbox);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_openbox.setProcessEnvironment(env);
        m_openbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_openbox.start();
        // The window manager runs once it has put its check window on the root.
        const bool managed = qzl::test::spinUntil(
            [&] {
                return Root(QStringLiteral("_NET_SUPPORTING_WM_CHECK")).contains(QStringLiteral("window id"));
            },
            20000);
        if (!managed)
            m_why = "openbox did not start";
    }

    ~XServer()
    {
        if (m_openbox.state() != QProcess::NotRunning) {
            m_openbox.terminate();
            if (!m_openbox.waitForFinished(5000))
                m_openbox.kill();
            m_openbox.waitForFinished(5000);
        }
        if (m_xvfb > 0) {
            ::kill(m_xvfb, SIGTERM);
            ::waitpid(m_xvfb, nullptr, 0);
        }
    }

    bool ok() const { return m_why.empty(); }
    const std::string &why() const { return m_why; }
    const QString &display() const { return m_display; }

    // A property of the root window as xprop writes it.
    QString Root(const QString &property) const
    {
        QProcess xprop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        xprop.setProcessEnvironment(env);
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), property});
        xprop.waitForFinished(10000);
        return QString::fromLocal8Bit(xprop.readAllStandardOutput());
    }

    // A property of a window as xprop writes it.
    QString Window(WId id, const QString &property) const
    {
        QProcess xprop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        xprop.setProcessEnvironment(env);
        QStringList arguments{QStringLiteral("-id"), QString::number(id)};
        if (!property.isEmpty())
            arguments << property;
        xprop.start(QStringLiteral("xprop"), arguments);
        xprop.waitForFinished(10000);
        return QString::fromLocal8Bit(xprop.readAllStandardOutput());
    }

    // The managed windows, bottom to top.
    QList<WId> Stacking() const
    {
        QList<WId> ids;
        static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
        for (const QRegularExpressionMatch &m :
             hex.globalMatch(Root(QStringLiteral("_NET_CLIENT_LIST_STACKING"))))
            ids << WId(m.captured().toULongLong(nullptr, 16));
        return ids;
    }

private:
    // Starts Xvfb on display `n` (-1: any free one); true once it accepts clients.
    bool startXvfb(const QString &xvfb, int n)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const std::string program = xvfb.toStdString(), fd = std::to_string(fds[1]);
        const std::string display = ":" + std::to_string(n);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            if (n >= 0)
                ::execl(program.c_str(), "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                        "1280x1024x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
            else
                ::execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return false;
        }
        // Xvfb writes the display's number once it listens; it ends at once when the display is taken.
        std::string answer;
        const QDeadlineTimer deadline(30000);
        while (answer.find('\n') == std::string::npos && !deadline.hasExpired()) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buf[32];
            const ssize_t got = ::read(fds[0], buf, sizeof buf);
            if (got <= 0)
                break;
            answer.append(buf, std::size_t(got));
        }
        ::close(fds[0]);
        if (answer.find('\n') == std::string::npos) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            return false;
        }
        m_xvfb = pid;
        m_display = QLatin1Char(':') + QString::fromStdString(answer).trimmed();
        return true;
    }

    pid_t m_xvfb = -1;
    QString m_display;
    QProcess m_openbox;
    std::string m_why;
};

QMessageBox *VisibleNotice()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w);
            box && box->isVisible() && box->text() == QLatin1String(kNotice))
            return box;
    return nullptr;
}

bool Exposed(QWidget *w)
{
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

} // namespace

// The copy on the X server: the main window, the calibration window the operator opened (it stays on
// top of the other windows), and the notice of a camera whose cable was pulled. It writes the windows'
// ids and waits until the file named by $QZL_STACKING_PROBE exists.
TEST(NoticeStackingProbe, ShowsTheWindows)
{
    const QString done = qEnvironmentVariable(kProbe);
    if (done.isEmpty())
        GTEST_SKIP() << "run by NoticeStacking on an X server of its own";
    MainWindow &main = Main();
    main.show();
    // A camera model new to the catalogue asks for its resolution.
    main.CaptureUnit().SetResolutionDialogAnswer([](QDialog *dialog) {
        auto *select = static_cast<TFCameraMegaPixelSelect *>(dialog);
        select->cxComboBoxResolution->setEditText(QStringLiteral("8.0"));
        select->cxButtonOK->click();
        return select->result();
    });
    Named(main, "ActionCameraConnect")->trigger();
    ASSERT_TRUE(main.CaptureUnit().Sequence().State().RemoteOpen());
    Named(main, "ActionCameraCalibration")->trigger();
    QWidget *calibration = main.findChild<QWidget *>(QStringLiteral("FCameraParams"));
    ASSERT_TRUE(spinUntil([&] { return Exposed(calibration); }, 30000));
    ASSERT_EQ(qzl::test::SimCamControl::get().Unplug(0), 0);
    ASSERT_TRUE(spinUntil([&] { return Exposed(VisibleNotice()); }, 30000));
    std::printf("main 0x%llx\ncalibration 0x%llx\nnotice 0x%llx\n",
                static_cast<unsigned long long>(main.winId()),
                static_cast<unsigned long long>(calibration->winId()),
                static_cast<unsigned long long>(VisibleNotice()->winId()));
    std::fflush(stdout);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(done); }, 120000));
    if (QMessageBox *notice = VisibleNotice())
        notice->close();
}

// A camera notice opens above the always-on-top calibration window, where the operator sees it.
TEST(NoticeStacking, ACameraNoticeOpensAboveTheCalibrationWindow)
{
    if (!qEnvironmentVariableIsEmpty(kProbe))
        GTEST_SKIP() << "this is the copy on the X server";
    XServer x;
    if (!x.ok())
        GTEST_SKIP() << x.why();

    const QString done = qzl::test::freshDir(QStringLiteral("stacking")) + QStringLiteral("/done");
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QZL_TEST_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QLatin1String(kProbe), done);
    env.remove(QStringLiteral("QZL_TEST_SCREEN"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=NoticeStackingProbe.*")});
    ASSERT_TRUE(probe.waitForStarted(30000));

    QMap<QString, WId> ids;
    QByteArray out;
    const QDeadlineTimer deadline(180000);
    while (ids.size() < 3 && !deadline.hasExpired() && probe.state() == QProcess::Running) {
        probe.waitForReadyRead(200);
        out += probe.readAllStandardOutput();
        static const QRegularExpression line(QStringLiteral("^(main|calibration|notice) 0x([0-9a-f]+)$"),
                                             QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch &m : line.globalMatch(QString::fromLocal8Bit(out)))
            ids[m.captured(1)] = WId(m.captured(2).toULongLong(nullptr, 16));
    }
    ASSERT_EQ(ids.size(), 3) << out.toStdString() << probe.readAllStandardError().toStdString();

    // The window manager stacks what is mapped; the order is read once it lists all three.
    QList<WId> stacking;
    const auto order = [&](const QString &name) { return stacking.indexOf(ids.value(name)); };
    spinUntil(
        [&] {
            stacking = x.Stacking();
            return order(QStringLiteral("main")) >= 0 && order(QStringLiteral("calibration")) >= 0 &&
                   order(QStringLiteral("notice")) > order(QStringLiteral("calibration"));
        },
        10000);
    EXPECT_TRUE(x.Window(ids.value(QStringLiteral("calibration")), QStringLiteral("_NET_WM_STATE"))
                    .contains(QStringLiteral("_NET_WM_STATE_ABOVE")))
        << "the calibration window stays on top of the other windows";
    EXPECT_GE(order(QStringLiteral("calibration")), 0);
    EXPECT_GT(order(QStringLiteral("calibration")), order(QStringLiteral("main")));
    EXPECT_GT(order(QStringLiteral("notice")), order(QStringLiteral("calibration")))
        << "bottom to top: " << x.Root(QStringLiteral("_NET_CLIENT_LIST_STACKING")).toStdString();
    // Above the other tool windows too (tool palette, masks): the topmost window of all.
    EXPECT_EQ(order(QStringLiteral("notice")), stacking.size() - 1)
        << "bottom to top: " << x.Root(QStringLiteral("_NET_CLIENT_LIST_STACKING")).toStdString();

    qzl::test::writeFile(done, QByteArray());
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardOutput().toStdString()
                                   << probe.readAllStandardError().toStdString();
}
