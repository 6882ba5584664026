#pragma once
// The main window as its image commands see it: the window their bars, menus and dialogs belong to,
// the site the image windows they open see, and the few states of the capture, the catalogue and the
// calling programs that the action states show. The main window implements it.
class MainSite;
class QAction;
class QMainWindow;
class QMenu;
class QString;

class ImageCommandsSite
{
public:
    // The main window: the parent of the bars, menus and dialogs; its own actions and menus are
    // reached by their object names, as the language file and the bar layout reach them.
    virtual QMainWindow *CommandWindow() = 0;
    // The File menu, and its item the picture's file commands go before.
    virtual QMenu *FileMenu() = 0;
    virtual QAction *FileMenuPlace() = 0;
    // The main window as the image windows, the tool palette and the new-image dialog see it.
    virtual MainSite &WindowSite() = 0;
    // The colour under the cursor, in the status bar.
    virtual void ShowColourText(const QString &text) = 0;
    // The resolution in the mask bar, which new pictures take.
    virtual int MaskBarResolution() const = 0;
    // What the action states show of the rest of the window.
    virtual bool CatalogueIsReady() const = 0;
    virtual bool CameraReleaseOpen() const = 0;
    virtual bool CameraAfLocked() const = 0;
    // A calling program waits for its picture: "Send To" stands for Save and Save As.
    virtual bool SendToOffered() const = 0;

protected:
    ~ImageCommandsSite() = default;
};
