#pragma once
// The preview panel: the live view in a 320 x 320 square with the centre frame and the scale bar, the
// rotation, the zoom, the live-view output, the camera profiles and the capture buttons.
#include <QWidget>

class CaptureState;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
struct ViewfinderFrame;

namespace qzl {
class TCamRemote;
}
namespace qzl::data {
class DataSet;
}

// What the panel works on: the window it stays above, the capture's state and camera, the live-view
// frame waiting to be drawn, the masks and camera profiles, and the actions its check boxes and buttons
// stand for.
struct PreviewPanelParts
{
    QWidget *Owner = nullptr;
    CaptureState *State = nullptr;
    qzl::TCamRemote *Camera = nullptr;
    ViewfinderFrame *Frame = nullptr;
    qzl::data::DataSet *Masks = nullptr, *Profiles = nullptr;
    QAction *UseMask = nullptr, *AutoWhiteBalance = nullptr, *GetPicture = nullptr, *AFLocked = nullptr,
            *Settings = nullptr, *Equalize = nullptr;
    // Turns the waiting frame by the panel's rotation.
    QAction *RotateFrame = nullptr;
};

class TFMainFloat : public QWidget
{
    Q_OBJECT
public:
    explicit TFMainFloat(const PreviewPanelParts &parts);

    bool Closing = false;
    // Set for the close "Get Picture" makes for a camera that needs live view off while shooting: the
    // panel only hides and the capture process stays open.
    bool HideOnly = false;

    QTimer *TimerUpdateViewfinder = nullptr;
    QLabel *Image = nullptr, *cxLabelPreviewNotAvailable = nullptr, *LabelZoom = nullptr,
           *LabelZoomPos = nullptr, *LabelFar = nullptr, *LabelNear = nullptr;
    QSlider *TrackBarZoom = nullptr;
    QSpinBox *SpinEditBitmapRotation = nullptr;
    QPushButton *cxButton0Gradi = nullptr, *cxButton90Gradi = nullptr, *cxButton180Gradi = nullptr,
                *cxButton270Gradi = nullptr, *ButtonApplyProfile = nullptr, *cxButtonGetPicture = nullptr,
                *cxButtonSettings = nullptr, *cxButtonEqualize = nullptr, *ButtonSetAE = nullptr;
    QComboBox *ComboBoxViewFinderMode = nullptr, *ComboBoxProfilesList = nullptr;
    QCheckBox *cxCheckBoxUseMask = nullptr, *cxCheckBoxAutoWhiteBalance = nullptr,
              *cxCheckBoxAFLocked = nullptr;

    void FormShow();
    void FormClose();
    void TimerUpdateViewfinderTimer();
    void TrackBarZoomChange();
    void ComboBoxViewFinderModeChange();
    void SpinEditBitmapRotationPropertiesChange();
    void ButtonApplyProfileClick();
    // The stored profiles, `wanted` chosen when it is one of them (else the one chosen stays).
    void FillProfileList(const QString &wanted);
    void ButtonSetAEClick();
    // Binds the check boxes and buttons to the main window's actions.
    void BindActions();

signals:
    // A line for the debug log, and the memory status after it.
    void logLine(const QString &text);
    void memoryStatusWanted();
    // "Stop camera": the panel was closed while the capture runs.
    void stopCameraWanted();
    // The view's rotation changed: the zoom and the calibration row follow the mask again, and a camera
    // without live view shows the last picture's preview turned.
    void rotationChanged();
    // "Apply": the camera profile chosen goes to the camera.
    void profileChosen(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // A step of the live-view picture for the debug log, with the memory status after it.
    void LogStep(const QString &line);
    PreviewPanelParts m_parts;
};
