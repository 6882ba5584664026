#pragma once
// The main window as the units and windows it opens see it: the image commands (which hand the image
// windows their ImageWindowParts), the tool palette, the new-image dialog and the capture's tool
// windows. They reach the
// active picture, the mouse tool, the recent files, the status line and the few bars and settings they
// show or read through this, never through the main window's class. TFMainQZL implements it.
#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QList>
#include <QString>
#include <QStringList>

class ActivePicture;
class DebugLogFile;
class QAction;
class QFont;
class QMdiArea;
class QPoint;
class QWidget;
class TFImage;
class TFToolbar;
struct SettingsCore;

namespace qzl::catalogue {
class TFMainQZK;
}

class MainSite
{
public:
    // The main window: the parent of the windows that see it through this.
    virtual QWidget *SiteWindow() = 0;

    // ---- the active picture and the workspace that holds the image windows
    // The action states and the mask lock follow its announcements.
    virtual ActivePicture &Active() = 0;
    virtual QMdiArea *Workspace() const = 0;
    virtual QString UntitledName() const = 0;
    // The next untitled name, counted.
    virtual QString TakeUntitledName() = 0;
    virtual QColor BackgroundColour() const = 0;
    virtual void SetBackgroundColor(const QColor &colour) = 0;
    // The active picture's own background, for what its changes uncover.
    virtual void SetActivePictureBackground(const QColor &colour) = 0;
    // The text being typed into the active picture goes in as an undo step, or goes away.
    virtual void EndActiveText(bool apply) = 0;

    // ---- the mouse tool of the image windows
    struct MouseTool
    {
        int Interaction = -1; // an ImageView interaction; -1 before the first tool choice
        QCursor Cursor;
        QAction *Action = nullptr;
    };
    virtual MouseTool CurrentTool() const = 0;
    virtual void RememberTool(int interaction, const QCursor &cursor) = 0;
    virtual void SyncToolPalette(QAction *action) = 0;
    virtual TFToolbar *ToolPalette() const = 0;
    // The move tool ("Move"), as its action chooses it.
    virtual void SelectMoveTool() = 0;
    virtual bool IsMagicWandTool(const QAction *action) const = 0;
    // The palette's tools in its order: move, rectangle, ellipse, wand, polygon, lasso, zoom, fit, text.
    virtual QList<QAction *> PaletteTools() const = 0;

    // ---- what the active window shows in the main window's bars
    virtual void ShowZoom(const QString &text) = 0;
    virtual void ShowTextStyle(const QFont &font, const QColor &colour) = 0;
    virtual void ShowResolution(int dpi) = 0;
    // Runs the colour-mode action of a position of the settings' colour-space list.
    virtual void ApplyColourModeAction(int index) = 0;

    // ---- saving the active picture
    virtual void SetImageMetadata(TFImage *image) = 0;
    virtual void SaveActivePicture() = 0;

    // ---- recent files, picture folders
    virtual void AddRecentFile(const QString &fileName) = 0;
    virtual void UpdateRecentFilesMenu() = 0;
    virtual QStringList RecentFileNames() const = 0;
    virtual void SetRecentFileNames(const QStringList &names) = 0;
    virtual QString PictureFolder() const = 0;
    // The initial folder of the Open and Save As picture dialogs.
    virtual void SetPictureFolder(const QString &folder) = 0;

    // ---- the status line
    virtual void SetStatusText(const QString &text) = 0;
    // The status text and the progress bar of a work in progress; repaints the window at once.
    virtual void ShowProgress(const QString &text, int percent, bool repaintNow) = 0;
    virtual void ShowPixelColour(QWidget *view, const QPoint &viewPos) = 0;

    // ---- settings: the stored choices, the debug log, the language, the bar layout, the tool windows
    // The settings as the settings dialog holds them; before it exists, nothing switched on.
    virtual const SettingsCore &Settings() const = 0;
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
