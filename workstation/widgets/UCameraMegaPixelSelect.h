#pragma once
// "Select Camera Resolution": the picture width of a new camera model from its megapixels.
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TFCameraMegaPixelSelect : public QDialog
{
    Q_OBJECT
public:
    explicit TFCameraMegaPixelSelect(QWidget *parent);

    QLabel *cxLabelCameraModel = nullptr;
    QComboBox *cxComboBoxResolution = nullptr;
    QSpinBox *cxSpinEditMaxWidth = nullptr, *cxSpinEditMaxHeight = nullptr;
    QPushButton *cxButtonCalcResolution = nullptr, *cxButtonOK = nullptr;
    qint32 ShotWidth = 0;

    // Runs the calculation for the box's text; a text that is not a number changes nothing.
    void cxButtonCalcResolutionClick();
};
