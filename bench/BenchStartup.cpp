// Start-up of the workstation: seconds from starting `qzl` (offscreen, fresh folders, debug mode on,
// no update check, the machine's own scanner configuration) until the first showing's memory line
// reaches log.txt. Cold: the catalogue is created, upgraded and seeded. Warm: a second start in the
// same folders. The anchor: this program started again as a bare Qt main window that writes the same
// line once it shows. The pairs run twice: offscreen, and on an X server (an Xvfb of their own), where
// showing maps real windows as on the operator's desktop. Beside them runs the start's skeleton: the
// splash with its picture and a caption, shown and repainted, then a main window with one menu and a
// status text, and nothing of the program's own work: what the order of the start costs by itself.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <signal.h>

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

struct Folders
{
    QString root;
    explicit Folders(const QString &name) : root(scratch().path() + "/" + name)
    {
        for (const char *sub : {"home", "cache", "run", "data"})
            QDir().mkpath(root + "/" + sub);
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(root + "/home/qzl.ini");
        if (!ini.exists() && ini.open(QIODevice::WriteOnly))
            ini.write("[Main]\nDebugMode=1\nAutoUpdate=0\n");
    }
    int memoryLines() const
    {
        QFile log(root + "/home/log.txt");
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("Allocated System Memory: ")) : 0;
    }
};

// An X server of the benchmark's own for as long as it runs; empty display when Xvfb is missing.
class XServer
{
public:
    XServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        m_server.setProgram(xvfb);
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        m_server.start();
        if (!m_server.waitForStarted() || !m_server.waitForReadyRead(10000))
            return;
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~XServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished();
        }
    }
    const QString &Display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

enum class Program { Qzl, Bare, Skeleton };

// Starts qzl (or an anchor), waits for one more memory line, ends the process; the seconds it took,
// or -1. With a display the program runs on that X server, otherwise offscreen.
double StartOnce(const Folders &f, Program program = Program::Qzl, const QString &display = QString())
{
    const int before = f.memoryLines();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display.isEmpty()) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        env.remove("XAUTHORITY");
    }
    env.insert("QZL_HOME", f.root + "/home");
    env.insert("XDG_CACHE_HOME", f.root + "/cache");
    env.insert("XDG_RUNTIME_DIR", f.root + "/run");
    env.insert("XDG_DATA_HOME", f.root + "/data");
    // The machine's own scanner back ends, as the operator has them (listed while the window shows).
    env.insert("QZL_MESSAGE_ANSWER", "no");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    switch (program) {
    case Program::Qzl:
        p.start(QCoreApplication::applicationDirPath() + "/qzl", QStringList());
        break;
    case Program::Bare:
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")});
        break;
    case Program::Skeleton:
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--skeleton-window")});
        break;
    }
    double seconds = -1;
    if (p.waitForStarted()) {
        while (p.state() == QProcess::Running && clock.elapsed() < 120000) {
            if (f.memoryLines() > before) {
                seconds = clock.nsecsElapsed() / 1e9;
                break;
            }
            QThread::msleep(5);
        }
    }
    if (p.state() == QProcess::Running) {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
        }
    }
    return seconds;
}

void Report(benchmark::State &state, double seconds)
{
    if (seconds < 0) {
        state.SkipWithError("qzl did not reach its first showing");
        return;
    }
    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
}

void BM_StartupCold(benchmark::State &state)
{
    static int n = 0;
    for (auto _ : state)
        Report(state, StartOnce(Folders(QStringLiteral("cold%1").arg(++n))));
}
BENCHMARK(BM_StartupCold)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

void BM_StartupWarm(benchmark::State &state)
{
    const Folders f(QStringLiteral("warm"));
    if (StartOnce(f) < 0) {
        state.SkipWithError("the preparing start failed");
        return;
    }
    for (auto _ : state)
        Report(state, StartOnce(f));
}
BENCHMARK(BM_StartupWarm)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

void BM_BareQtMainWindow(benchmark::State &state)
{
    const Folders f(QStringLiteral("bare"));
    for (auto _ : state)
        Report(state, StartOnce(f, Program::Bare));
}
BENCHMARK(BM_BareQtMainWindow)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Warm starts against the bare window and the skeleton, five interleaved rounds (the order turned
// every round): the medians and the medians of the ratios to the bare window (goal for qzl: at most
// 1.5, and at most 1 s).
void WarmVsBare(benchmark::State &state, const QString &name, const QString &display)
{
    const Folders warm(QStringLiteral("pairs-warm") + name), bare(QStringLiteral("pairs-bare") + name),
        skeleton(QStringLiteral("pairs-skeleton") + name);
    if (StartOnce(warm, Program::Qzl, display) < 0) {
        state.SkipWithError("the preparing start failed");
        return;
    }
    for (auto _ : state) {
        std::vector<double> q, b, k, ratio, skeletonRatio;
        for (int i = 0; i < 5; ++i) {
            double seconds[3];
            const Folders *folders[3] = {&warm, &bare, &skeleton};
            const Program programs[3] = {Program::Qzl, Program::Bare, Program::Skeleton};
            for (int j = 0; j < 3; ++j) {
                const int which = (i + j) % 3;
                seconds[which] = StartOnce(*folders[which], programs[which], display);
            }
            if (seconds[0] < 0 || seconds[1] < 0 || seconds[2] < 0) {
                state.SkipWithError("a start did not reach its first showing");
                return;
            }
            q.push_back(seconds[0]);
            b.push_back(seconds[1]);
            k.push_back(seconds[2]);
            ratio.push_back(seconds[0] / seconds[1]);
            skeletonRatio.push_back(seconds[2] / seconds[1]);
        }
        state.SetIterationTime(median(q));
        state.counters["qzl_s"] = median(q);
        state.counters["bare_s"] = median(b);
        state.counters["skeleton_s"] = median(k);
        state.counters["ratio"] = median(ratio);
        state.counters["skeleton_ratio"] = median(skeletonRatio);
    }
}

void BM_StartupWarmVsBare(benchmark::State &state)
{
    WarmVsBare(state, QString(), QString());
}
BENCHMARK(BM_StartupWarmVsBare)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_StartupWarmVsBareOnX(benchmark::State &state)
{
    const XServer x;
    if (x.Display().isEmpty()) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    WarmVsBare(state, QStringLiteral("-x"), x.Display());
}
BENCHMARK(BM_StartupWarmVsBareOnX)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The anchors' line, as qzl writes it at its first showing: queued once the window is shown.
void WriteMemoryLineOnceShown(QWidget &window)
{
    QTimer::singleShot(0, &window, [] {
        QFile log(qEnvironmentVariable("QZL_HOME") + "/log.txt");
        if (log.open(QIODevice::Append))
            log.write("Allocated System Memory: 0 Kb\n");
    });
}

// The anchor's side: a main window that writes the line once shown, then waits to be ended.
int BareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    WriteMemoryLineOnceShown(window);
    return app.exec();
}

// The start's skeleton: the splash (its picture, a caption, the wait cursor) shown and repainted, then
// a main window with one menu and a status text; it writes the line once the window shows.
int SkeletonWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    auto splash = std::make_unique<QWidget>(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->setFixedSize(480, 300);
    splash->setCursor(Qt::WaitCursor);
    auto *picture = new QLabel(splash.get());
    picture->setGeometry(0, 0, 480, 300);
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap(QCoreApplication::applicationDirPath() + QStringLiteral("/splash.png")));
    auto *caption = new QLabel(QStringLiteral("Initializing"), splash.get());
    caption->setGeometry(16, 262, 448, 20);
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QMainWindow window;
    window.resize(800, 600);
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    window.statusBar()->showMessage(QStringLiteral("Idle"));
    splash.reset();
    window.show();
    WriteMemoryLineOnceShown(window);
    return app.exec();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--bare-window") == 0)
        return BareWindow(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--skeleton-window") == 0)
        return SkeletonWindow(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
