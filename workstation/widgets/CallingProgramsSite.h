#pragma once
// The main window as the replies to calling programs see it: the window to bring to the front or
// minimise, the pictures to open and write, and the mask bar whose resolution and mask a request sets.
// The main window implements it; the mask's capture side is the capture process's.
#include <QtGlobal>

class QString;
class QWidget;
class TFImage;

class CallingProgramsSite
{
public:
    // The main window: the parent of the action and the timer, minimised once a reply is delivered.
    virtual QWidget *SiteWindow() = 0;
    virtual void ShowMainWindowFront() = 0;
    // The main window's own window handle, which replies name as their sender.
    virtual quint32 WindowHandle() const = 0;
    virtual void WriteLog(const QString &text) = 0;
    // Opens a picture in a new image window; throws the picture layer's error for a file it cannot read.
    virtual TFImage *OpenImageWindow(const QString &fileName) = 0;
    // Writes the active picture as the reply's JPEG file; throws when there is none.
    virtual void WriteSendToPicture(const QString &fileName) = 0;

    // ---- the mask bar
    enum class MaskBarBox
    {
        Resolution,
        MaskWidth,
        MaskHeight
    };
    // Whether the box can show the value.
    virtual bool MaskBarHolds(MaskBarBox box, qint32 value) const = 0;
    virtual void ShowRequestedResolution(qint32 dpi) = 0;
    // The mask bar and the capture process take the mask; a mask of that size is stored when missing.
    virtual void TakeRequestedMask(qint32 width, qint32 height) = 0;
    // The active picture's zoom follows the mask.
    virtual void ZoomFromMask() = 0;

protected:
    ~CallingProgramsSite() = default;
};
