#pragma once
// The main window as what holds it sees it (the program's start and the tests, through MainWindow): the
// active picture and the workspace, the untitled names, the background colour, the mouse tool and the
// tool windows, the recent files and the picture folder, the debug log, the language, the bar layout
// and the catalogue. The units it owns are handed their parts instead. TFMainQZL implements it.
#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QList>
#include <QString>
#include <QStringList>

class ActivePicture;
class DebugLogFile;
class QAction;
class QMdiArea;
class QPoint;
class QWidget;
class TFToolbar;

namespace qzl::catalogue {
class TFMainQZK;
}

class MainSite
{
public:
    // ---- the active picture and the workspace that holds the image windows
    // The action states and the mask lock follow its announcements.
    virtual ActivePicture &Active() = 0;
    virtual QMdiArea *Workspace() const = 0;
    virtual QString UntitledName() const = 0;
    virtual QColor BackgroundColour() const = 0;
    virtual void SetBackgroundColor(const QColor &colour) = 0;

    // ---- the mouse tool of the image windows
    struct MouseTool
    {
        int Interaction = -1; // an ImageView interaction; -1 before the first tool choice
        QCursor Cursor;
        QAction *Action = nullptr;
    };
    virtual MouseTool CurrentTool() const = 0;
    virtual TFToolbar *ToolPalette() const = 0;

    // ---- recent files, picture folders
    virtual void AddRecentFile(const QString &fileName) = 0;
    virtual void UpdateRecentFilesMenu() = 0;
    virtual QStringList RecentFileNames() const = 0;
    virtual void SetRecentFileNames(const QStringList &names) = 0;
    virtual QString PictureFolder() const = 0;
    // The initial folder of the Open and Save As picture dialogs.
    virtual void SetPictureFolder(const QString &folder) = 0;

    // ---- the status line: the colour under the cursor
    virtual void ShowPixelColour(QWidget *view, const QPoint &viewPos) = 0;

    // ---- the debug log, the language, the bar layout, the tool windows
    virtual void WriteLog(const QString &text) = 0;
    virtual QString LogFileName() const = 0;
    virtual DebugLogFile &DebugLog() = 0;
    virtual void TranslateAllForms() = 0;
    virtual void UpdateActions() = 0;
    virtual QByteArray SaveBarLayout() const = 0;
    enum class ToolWindow { PreviewPanel, Palette, Masks, Calibration };
    virtual QWidget *ToolWindowOf(ToolWindow window) const = 0;

    // ---- the catalogue, for the camera's windows
    virtual qzl::catalogue::TFMainQZK *Catalogue() const = 0;

protected:
    ~MainSite() = default;
};
