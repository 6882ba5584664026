#pragma once
// The preview panel: the live view in a 320 x 320 square with the centre frame and the scale bar, the
// rotation, the zoom, the live-view output, the camera profiles and the capture buttons.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class PreviewPanelSite;

class TFMainFloat : public QWidget
{
    Q_OBJECT
public:
    explicit TFMainFloat(PreviewPanelSite &site);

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
    void FillProfileList();
    void ButtonSetAEClick();
    // Binds the check boxes and buttons to the main window's actions once they exist.
    void BindActions();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    PreviewPanelSite &m_site;
};
