#pragma once
// The capture process as the preview panel sees it: the capture sequence, the live-view picture it
// draws, the masks and camera profiles, the few actions its buttons stand for and the debug log.
// MainCapture implements it.
#include <QString>

class CaptureSequence;
class QAction;
class QImage;
class QWidget;

namespace qzl::data {
class DataSet;
}

class PreviewPanelSite
{
public:
    // The window the panel stays above.
    virtual QWidget *PanelOwner() const = 0;
    virtual CaptureSequence &Sequence() = 0;

    // ---- the live-view picture
    // A frame (or a picture's preview) waits to be drawn; no new frame is decoded until it is.
    virtual bool FrameReady() const = 0;
    virtual QImage &ViewfinderPic() = 0;
    // The frame was drawn (or its drawing failed): the next one may come.
    virtual void FrameDone(bool dropPicture = true) = 0;
    // Turns the waiting frame by the panel's rotation.
    virtual void RotateFrame() = 0;
    // Cameras without live view: the last picture's preview again, for a changed rotation.
    virtual void RedrawPicturePreview() = 0;

    // ---- masks and profiles
    // The zoom and the calibration row follow the current mask again (the view's rotation changed).
    virtual void FollowMask() = 0;
    virtual qzl::data::DataSet *Masks() const = 0;
    virtual qzl::data::DataSet *CameraProfiles() const = 0;
    virtual QString CurrentProfileName() const = 0;
    virtual void ApplyCameraProfile(const QString &name) = 0;

    // ---- "Stop camera", and the actions the panel's check boxes and buttons stand for
    virtual void StopCamera() = 0;
    enum class PanelAction { UseMask, AutoWhiteBalance, GetPicture, AFLocked, Settings, Equalize };
    virtual QAction *ActionOf(PanelAction action) const = 0;

    virtual void WriteLog(const QString &text) = 0;
    virtual void LogMemoryStatus() = 0;

protected:
    ~PreviewPanelSite() = default;
};
