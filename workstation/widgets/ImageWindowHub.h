#pragma once
// What the image windows share, and how they tell their owner what to show: the mouse tool all of them
// use, the tool palette, and the signals for the main window's bars, status line and recent files. The
// image commands own one hub and connect it once; each image window is handed it (with the rest of
// ImageWindowParts) when it is made, so a window reaches nothing above it.
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

class ActivePicture;
class QAction;
class QMdiArea;
class QWidget;
class TFToolbar;
struct SettingsCore;

class ImageWindowHub : public QObject
{
    Q_OBJECT
public:
    explicit ImageWindowHub(QObject *parent = nullptr);

    // The mouse tool of the image windows.
    struct MouseTool
    {
        int Interaction = -1; // an ImageView interaction; -1 before the first tool choice
        QCursor Cursor;
        QAction *Action = nullptr;
    };
    const MouseTool &Tool() const { return m_tool; }
    void RememberTool(int interaction, const QCursor &cursor);
    // The palette shows `action` as the chosen tool, which becomes the current one.
    void SyncToolPalette(QAction *action);

    // The tool palette, once it is built.
    TFToolbar *Palette() const;
    void SetPalette(TFToolbar *palette);

signals:
    void zoomShown(const QString &text);
    void textStyleShown(const QFont &font, const QColor &colour);
    void resolutionShown(int dpi);
    // The status text and the progress bar of a work in progress; `repaintNow` repaints at once.
    void progressShown(const QString &text, int percent, bool repaintNow);
    void pixelColourShown(QWidget *view, const QPoint &viewPos);
    // The colour-mode action of a position of the settings' colour-space list is to run.
    void colourModeActionWanted(int index);
    void recentFileAdded(const QString &fileName);
    // A window closed: the recent files menu is built again.
    void recentFilesMenuStale();
    void moveToolWanted();
    // The text being typed into the active picture goes in as an undo step, or goes away.
    void activeTextEnded(bool apply);

private:
    MouseTool m_tool;
    QPointer<QObject> m_palette;
};

// What an image window is given when it is made.
struct ImageWindowParts
{
    // The main window: the text style bar's parent and the owner of the save progress.
    QWidget *Owner = nullptr;
    QMdiArea *Workspace = nullptr;
    ActivePicture *Active = nullptr;
    ImageWindowHub *Hub = nullptr;
    // The caption of a window without a file.
    QString UntitledName;
    // The background colour; white when not valid.
    QColor Background;
    // The settings as they stand when a save reads them.
    std::function<const SettingsCore &()> Settings;
    // Saves the active picture (the close question's "Yes"); may throw, and leaves the window
    // modified when the save failed or its Save As was cancelled.
    std::function<void()> SaveActivePicture;
};
