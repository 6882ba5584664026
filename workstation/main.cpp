#include "base/Folders.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "catalogue/CatalogueProbe.h"
#include "catalogue/UMainQZK.h"
#include "foundation/widgets/GuardedApplication.h"
#include "platform/imaging/PaintThreads.h"
#include "platform/imaging/UndoStore.h"
#include "platform/ipc/Listener.h"
#include "platform/scanner/Scanner.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UMain.h"
#include "workstation/widgets/USettings.h"
#include "workstation/LiveUpdateCore.h"
#include "workstation/USingleInstance.h"
#include "workstation/widgets/USplash.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/ApplicationInfo.h"

#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminateSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT close the main window the way "Exit" does, so the settings are saved.
void closeOnTerminateSignals(QObject *context, std::function<void()> closeMain)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [closeMain = std::move(closeMain)] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        closeMain();
    });
    struct sigaction sa
    {
    };
    sa.sa_handler = onTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// A start that cannot go on says why on standard error and, where there is a screen to show it on, in
// a box: started from a menu, nobody reads the former.
int refuseStart(int &argc, char **argv, const QString &reason, int exitCode)
{
    std::fprintf(stderr, "qzl: %s\n", reason.toLocal8Bit().constData());
    // Without a display the application could not even be made (it would abort).
    const bool screen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
                        qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (screen) {
        qzl::GuardedApplication app(argc, argv);
        QApplication::setApplicationDisplayName(QLatin1String(kApplicationTitle));
        qzl::installMessageBoxPresenter();
        ws::InstallAnswererFromEnvironment();
        qzl::showErrorBox(reason);
    }
    return exitCode;
}

}  // namespace

int main(int argc, char **argv)
{
    // The child that opens a catalogue the program does not know yet (see CatalogueProbe): before
    // anything else, as it is no instance of the program.
    if (argc == 3 && std::strcmp(argv[1], qzl::catalogue::kProbeCatalogueArgument) == 0) {
        QCoreApplication probe(argc, argv);
        return qzl::catalogue::RunCatalogueProbe(QString::fromLocal8Bit(argv[2]));
    }
    // Before any thread starts: the environment is changed here.
    qzl::scanner::keepBackEndsFromAborting();
    // As the system gave them: a file name need not be UTF-8 text.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const SingleInstanceResult single = CheckSingleInstance(arguments);
    if (!single.First) {
        if (!single.Reason.isEmpty())
            return refuseStart(argc, argv, single.Reason, single.ExitCode);
        return single.ExitCode;
    }
    // Pictures, undo files, downloads and the engine's sort files go to the temporary folder: a folder
    // that another user could reach or swap is refused, as the runtime folder is.
    const qzl::TempFolder temp = qzl::tempFolder();
    if (!temp.ok())
        return refuseStart(argc, argv, temp.error, 1);
    // The catalogue, the settings, the pictures and the resources read before the program's own: a
    // data folder that is not this user's alone is never used.
    const qzl::DataFolder data = qzl::dataFolder();
    if (!data.ok())
        return refuseStart(argc, argv, data.error, 1);
    ws::FinishInterruptedInstall();
    // This process holds the instance lock, so no other run of this user has a picture open: every
    // undo spill file in the temporary folder is left over from a run that was killed.
    try {
        qzl::imaging::purgeSpillLeftovers();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qzl: %s\n", e.what());
    }

    qzl::GuardedApplication app(argc, argv);
    // Every window paints through Qt's thread pool: its threads are had now, while they can be.
    qzl::imaging::keepPaintThreads();
    QApplication::setApplicationName(QStringLiteral("qzl"));
    QApplication::setApplicationDisplayName(QLatin1String(kApplicationTitle));
    QApplication::setWindowIcon(QIcon(qzl::resourcePath(QStringLiteral("qzl.png"))));
    // Posts of later starts wait in the socket's queue until the main window answers them.
    QString listenError;
    std::unique_ptr<qzl::ipc::Listener> instanceListener = ListenForInstanceMessage(&listenError);
    if (!instanceListener)
        std::fprintf(stderr, "qzl: %s\n", listenError.toLocal8Bit().constData());
    qzl::installMessageBoxPresenter();
    ws::InstallAnswererFromEnvironment();
    ws::registerAllResourceStrings();
    ws::installApplicationServices();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);

    // The language comes before any form.
    LoadLanguageFile(qzl::programPath(QStringLiteral("qzl.lcf")),
                     StartupLanguageLcid(qzl::dataPath(QStringLiteral("qzl.ini")),
                                         qzl::programPath(QStringLiteral("lang.id"))));

    // A catalogue the program did not close itself last is opened by a child first: a damaged one
    // would make the engine end this process, message box and all.
    const qzl::catalogue::CatalogueProbe probe =
        qzl::catalogue::ProbeUnknownCatalogue(QCoreApplication::applicationFilePath());
    if (probe.refused()) {
        QGuiApplication::restoreOverrideCursor();
        qzl::showErrorBox(probe.message);
        return 1;
    }

    // The engine opens the catalogue while the splash and the main window are made: from here on, with
    // the texts registered and the language loaded, so that its errors read as the program's own.
    const std::unique_ptr<qzl::data::EngineWarmUp> engineWarmUp = qzl::catalogue::WarmUpCatalogue();

    auto splash = std::make_unique<TFormSplash>();
    qzl::TranslateComponent(splash.get());
    splash->show();
    splash->Repaint();

    auto mainWindow = std::make_unique<TFMainQZL>();
    mainWindow->CommandLineFile = arguments.value(0);
    splash->BindActions(mainWindow->ActionApplicationVersion, mainWindow->ActionApplicationLoadingState);
    splash->Repaint();
    bool ready = false;
    try {
        ready = mainWindow->InitializeWithSplash(splash.get());
        splash->Repaint();
    } catch (...) {
        qzl::handleCurrentException();
    }
    splash.reset();
    QGuiApplication::restoreOverrideCursor();
    if (!ready) {
        mainWindow.reset();
        return 1;
    }
    // An update accepted during the start-up: its installer waits for this program to end.
    if (mainWindow->RestartAfterUpdate) {
        mainWindow->close();
        mainWindow.reset();
        return 0;
    }

    TFMainQZL *window = mainWindow.get();
    if (instanceListener)
        instanceListener->setHandler(qzl::guarded([window](qzl::ipc::Message &m) {
            window->ApplicationEventsMessage();
            // The pictures a later start was given open here, as this start opened its own: each one
            // that names an existing file, in an image window; a missing one quietly not, one whose
            // name the program cannot hold with a word why.
            for (const DecodedFileName &file : InstanceMessageFiles(m.data))
                if (!file.decodable)
                    window->SayFileNameNotOpened(file.name);
                else if (QFileInfo(file.name).isFile())
                    qzl::guarded([window, &file] { window->OpenImageWindow(file.name, false); })();
        }));
    closeOnTerminateSignals(window, [window] { window->close(); });
    window->show();
    const int rc = app.exec();
    instanceListener.reset();
    mainWindow.reset();
    return rc;
}
