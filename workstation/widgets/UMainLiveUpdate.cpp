// The main window's update command: the live update run in its window, then the installer.
#include "workstation/widgets/UMainLiveUpdate.h"

#include "base/Folders.h"
#include "foundation/Globals.h"
#include "foundation/IniFile.h"
#include "base/ResStr.h"
#include "workstation/LiveUpdateCore.h"
#include "workstation/widgets/ULiveUpdate.h"
#include "workstation/ULiveUpdateStrings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QWidget>

using qzl::resStr;

MainLiveUpdate::MainLiveUpdate(QWidget &window, QAction &command, QAction &loadingState)
    : QObject(&window), m_window(window), m_command(command), m_loadingState(loadingState)
{
}

void MainLiveUpdate::Run(const RunSettings &settings)
{
    // The downloads let events through; a second click must not start a second run.
    if (m_running)
        return;
    m_running = true;
    m_command.setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([this] {
        QGuiApplication::restoreOverrideCursor();
        m_command.setEnabled(true);
        m_running = false;
    });
    m_restartAfterUpdate = false;

    auto window = std::make_unique<TFLiveUpdate>();
    LiveUpdateCore &core = window->Core;
    core.ProductFolder = QStringLiteral("QZL");
    core.LocalVersion = qzl::GetAppVersion();
    const qzl::IniFile ini(settings.IniFileName);
    const QString section = QLatin1String(UpdateSite::kSection);
    for (int i = 0; i < 4; ++i) {
        QString root =
            ini.readString(section, QStringLiteral("Site%1").arg(i + 1), QLatin1String(UpdateSite::kRoots[i]))
                .trimmed();
        if (!root.isEmpty() && !root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        core.MirrorRoots[i] = root;
    }
    core.PublicKey = QByteArray::fromHex(
        ini.readString(section, QStringLiteral("PublicKey"), QLatin1String(UpdateSite::kPublicKey))
            .toLatin1());
    core.WindowsDir = qzl::GetWindowsDir();
    core.SystemDir = qzl::GetSystemDir();
    core.TempDir = qzl::GetTempDir();
    core.ProgramDir = qzl::programDir() + QLatin1Char('/');
    core.ProgramDrive = QString(); // no drives here
    core.AutoUpdate = settings.AutoUpdate;
    core.InstallationId = settings.InstallationId;
    // The start-up waits for the check only briefly; a check the user asked for may take longer.
    core.CheckTimeLimit = m_window.isVisible() ? 20000 : ws::StartUpCheckLimit();
    QDir().mkpath(core.TempDir);

    emit runStarting();
    m_loadingState.setText(resStr(ws::rsLookingForUpdates));

    int result = 0;
    {
        // The "Check on Startup" choice is kept whatever the run ends with.
        const auto takeFlag = qScopeGuard([this, &core] { emit autoUpdateChosen(core.AutoUpdate); });
        result = window->RunLiveUpdate();
    }
    const QString unpackFolder = core.UnpackFolder;
    if (result == 0) {
        m_loadingState.setText(resStr(ws::rsNoUpdateAvailable));
        emit noUpdateFound();
    } else if (result == LiveUpdateCore::mrYes) {
        m_restartAfterUpdate = true;
    }
    window.reset();

    if (!m_restartAfterUpdate)
        return;
    const QFileInfo program(qzl::programFile());
    const QString installer =
        program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".autoagg");
    if (!ws::StartInstaller(installer, {program.absoluteFilePath(), unpackFolder,
                                        QString::number(settings.WindowHandle)})) {
        m_restartAfterUpdate = false;
        throw ELiveUpdateError(qzl::formatS(resStr(ws::rsUpdateInstallerFailed), {installer}));
    }
    // The installer waits for this program to end. A run during the start-up leaves that to the
    // start-up, which ends instead of showing the window.
    if (m_window.isVisible())
        QMetaObject::invokeMethod(
            &m_window, [window = &m_window] { window->close(); }, Qt::QueuedConnection);
}
