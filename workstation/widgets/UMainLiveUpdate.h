#pragma once
// The main window's update command: the live update run in its window, then the installer. The window
// owns it, hands it what a run needs and follows what it reports.
#include <QObject>
#include <QString>

class QAction;
class QWidget;

class MainLiveUpdate : public QObject
{
    Q_OBJECT
public:
    // `window` is the main window the run belongs to; `command` is its "Update" action (disabled while
    // a run goes on) and `loadingState` the action whose text tells how the run went.
    MainLiveUpdate(QWidget &window, QAction &command, QAction &loadingState);

    // What a run takes from the window as it starts.
    struct RunSettings
    {
        QString IniFileName;    // where the update sites and the public key are kept
        bool AutoUpdate = false; // "Check on Startup"
        QString InstallationId; // the program's file version
        quint32 WindowHandle = 0; // the window's handle the installer waits on
    };
    // Looks for an update and, when the user accepts one, starts the installer and closes the shown
    // window. A second call while a run goes on does nothing. Throws ELiveUpdateError when the
    // installer cannot be started.
    void Run(const RunSettings &settings);
    // True once an accepted update's installer was started: the installer runs after the window closes.
    bool RestartsAfterUpdate() const { return m_restartAfterUpdate; }

signals:
    // A run starts: the window brings its actions up to date.
    void runStarting();
    // The "Check on Startup" choice as the run leaves it (also when it fails).
    void autoUpdateChosen(bool autoUpdate);
    // The run found no update.
    void noUpdateFound();

private:
    QWidget &m_window;
    QAction &m_command;
    QAction &m_loadingState;
    bool m_running = false;
    bool m_restartAfterUpdate = false;
};
