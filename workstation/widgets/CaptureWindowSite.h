#pragma once
// The main window as its capture unit (MainCapture) sees it: the window that holds the capture's menu,
// bars and tool windows, the status line and the log, the active picture and the few image commands
// a downloaded picture runs, the settings dialog's camera page and the catalogue. TFMainQZL implements it.
#include <QString>

struct MessageQueueElementType;
class MainSite;
class QAction;
class QMainWindow;
class QSpinBox;
class QWidget;
class TFImage;
class CaptureSettingsSite;

namespace qzl::catalogue {
class TFMainQZK;
}

class CaptureWindowSite
{
public:
    // The main window: the parent of the capture's components and windows.
    virtual QMainWindow &CaptureWindow() = 0;
    // An action of the main window, named so that the language file and the bar layout reach it.
    virtual QAction *NewAction(const char *name, const QString &caption) = 0;
    // The main window's own actions the capture binds: "&Lock AF" and the masks window's.
    enum class WindowAction {
        LockAF,
        MaskShowForm,
        ImageWhiteBalance,
        ViewZoomFit,
        MouseInteractSelect,
        Settings,
        ImageEqualize
    };
    virtual QAction *WindowActionOf(WindowAction action) const = 0;
    // The capture's tool windows and the mask bar's boxes belong to the main window once created.
    virtual void AdoptCaptureForms(QWidget *previewPanel, QWidget *cameraSelection, QWidget *masks,
                                   QWidget *calibration) = 0;
    virtual void AdoptMaskBoxes(QSpinBox *width, QSpinBox *height, QSpinBox *dpi) = 0;

    // ---- status line, progress, log and notices
    virtual void SetStatusText(const QString &text) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void WriteLog(const QString &text) = 0;
    virtual void LogMemoryStatus() = 0;
    virtual void PostNotice(const MessageQueueElementType &notice) = 0;

    // ---- pictures
    virtual TFImage *CurrentPicture() const = 0;
    // An empty untitled image window, which becomes the active picture; the steps of a picture run on
    // the window this returns, not on whatever is active by then.
    virtual TFImage *OpenUntitledPicture() = 0;
    // What the image commands do to the active picture, as their actions do.
    virtual void WhiteBalanceActivePicture() = 0;
    virtual void FitActivePicture() = 0;
    // The rectangle selection tool, when it may be chosen.
    virtual void SelectRectangleTool() = 0;
    virtual void SetImageMetadata(TFImage *image) = 0;
    virtual void SetImageDpi(TFImage *image, int dpi) = 0;


    // What the capture's tool windows (masks, calibration) see of the main window.
    virtual MainSite *WindowSite() = 0;
    virtual CaptureSettingsSite *SettingsDialog() const = 0;
    virtual qzl::catalogue::TFMainQZK *Catalogue() const = 0;

protected:
    ~CaptureWindowSite() = default;
};
