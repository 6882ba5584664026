// The main window's update command: the live update run in its window, then the installer.
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "foundation/IniFile.h"
#include "base/ResStr.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/widgets/UAbout.h"
#include "workstation/widgets/ULiveUpdate.h"
#include "workstation/ULiveUpdateStrings.h"
#include "workstation/widgets/UMain.h"
#include "workstation/widgets/USettings.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>

using qzl::resStr;

void TFMainQZL::ActionApplicationUpdateExecute()
{
    // The downloads let events through; a second click must not start a second run.
    static bool running = false;
    if (running)
        return;
    running = true;
    ActionApplicationUpdate->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([this] {
        QGuiApplication::restoreOverrideCursor();
        ActionApplicationUpdate->setEnabled(true);
        running = false;
    });
    RestartAfterUpdate = false;

    auto window = std::make_unique<TFLiveUpdate>();
    LiveUpdateCore &core = window->Core;
    core.ProductFolder = QStringLiteral("QZL");
    core.LocalVersion = qzl::GetAppVersion();
    const qzl::IniFile ini(SettingsForm ? SettingsForm->IniFileName
                                        : qzl::dataPath(QStringLiteral("qzl.ini")));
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
    core.AutoUpdate = Settings().AutoUpdate;
    core.InstallationId = FileVersionText;
    // The start-up waits for the check only briefly; a check the user asked for may take longer.
    core.CheckTimeLimit = isVisible() ? 20000 : ws::StartUpCheckLimit();
    QDir().mkpath(core.TempDir);

    UpdateActions();
    ActionApplicationLoadingState->setText(resStr(ws::rsLookingForUpdates));

    int result = 0;
    {
        // The "Check on Startup" choice is kept whatever the run ends with.
        const auto takeFlag = qScopeGuard([this, &core] {
            if (SettingsForm)
                SettingsForm->SetAutoUpdate(core.AutoUpdate);
        });
        result = window->RunLiveUpdate();
    }
    const QString unpackFolder = core.UnpackFolder;
    if (result == 0) {
        ActionApplicationLoadingState->setText(resStr(ws::rsNoUpdateAvailable));
        if (AboutForm && AboutForm->isVisible()) {
            ws::MessageRequest box;
            box.Icon = QMessageBox::Information;
            box.Text = resStr(ws::rsNoUpdateAvailable);
            ws::MessageDlg(box);
        }
    } else if (result == LiveUpdateCore::mrYes) {
        RestartAfterUpdate = true;
    }
    window.reset();

    if (!RestartAfterUpdate)
        return;
    const QFileInfo program(qzl::programFile());
    const QString installer =
        program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".autoagg");
    if (!ws::StartInstaller(installer,
                            {program.absoluteFilePath(), unpackFolder, QString::number(WindowHandle())})) {
        RestartAfterUpdate = false;
        throw ELiveUpdateError(qzl::formatS(resStr(ws::rsUpdateInstallerFailed), {installer}));
    }
    // The installer waits for this program to end. A run during the start-up leaves that to the
    // start-up, which ends instead of showing the window.
    if (isVisible())
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
}
