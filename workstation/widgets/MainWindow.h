#pragma once
// The main window as the program's start and the tests see it: made by MakeMainWindow, started by
// InitializeWithSplash, its units and windows handed out by role. The windows it opens see it through
// MainSite (which this includes); the bars and actions are reached by object name. TFMainQZL is the one
// implementation, and nothing else needs its class.
#include "workstation/widgets/MainSite.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class MainCallingPrograms;
class MainCapture;
class MainCatalogue;
class MainImageCommands;
class TFAbout;
class TFImage;
class TFSettings;
class TFormSplash;

class MainWindow : public QMainWindow, public MainSite
{
public:
    using QMainWindow::QMainWindow;

    // ---- life cycle
    // The start-up routine; false when the catalogue module failed (the application ends).
    virtual bool InitializeWithSplash(TFormSplash *splash) = 0;
    virtual void FormShow() = 0;
    virtual void FormClose() = 0;
    // Brings the window forward for another start of the program.
    virtual void ApplicationEventsMessage() = 0;
    // A picture in a new image window, as "Open" opens it: for the command line and later starts.
    virtual TFImage *OpenImageWindow(const QString &fileName, bool isNew) = 0;
    // The main window's own window handle (0 before it listens).
    virtual quint32 WindowHandle() const = 0;
    // Set by the update command when the installer is to run after the window closes.
    virtual bool RestartsAfterUpdate() const = 0;
    // The catalogue module started without failing.
    virtual bool CatalogueIsReady() const = 0;
    // The catalogue's upgrade asks for the default bar layout: the stored one (Menu.ini) is not read.
    virtual void SetMenuLayoutReset(bool reset) = 0;
    // "Quarzel 2 <version>" of the program's file version, and that version.
    virtual QString VersionText() const = 0;
    virtual QString FileVersion() const = 0;
    static QString VersionText(const QString &fileVersion);

    // ---- its units: the work the window hands over
    virtual MainCapture &CaptureUnit() = 0;
    virtual MainImageCommands &ImageCommandsUnit() = 0;
    virtual MainCallingPrograms &CallingProgramsUnit() = 0;
    virtual MainCatalogue &CatalogueUnit() = 0;

    // ---- its windows and bars
    virtual TFSettings *SettingsWindow() const = 0;
    // The settings dialog, made as the start-up routine makes it before it loads the settings.
    virtual TFSettings *CreateSettingsWindow() = 0;
    // A settings dialog tied to this window as the start-up routine's is (its own files can be set).
    virtual TFSettings *NewSettingsDialog() = 0;
    // The About box (made on first use); its update button runs the update command.
    virtual TFAbout *AboutWindow() = 0;
    virtual bool IsRecentFile(const QString &fileName) const = 0;
    // The number the next untitled picture gets.
    virtual int NextUntitledNumber() const = 0;
    // The thread that turns the camera's notices into messages of the window (none before the start).
    virtual bool HasMessageThread() const = 0;
};

// The main window, made as the program makes it (its FormCreate runs).
std::unique_ptr<MainWindow> MakeMainWindow(QWidget *parent = nullptr);
