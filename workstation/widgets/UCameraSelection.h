#pragma once
// "Select camera": the chooser shown when more than one camera of a family is connected.
#include <QDialog>

class QComboBox;

class TFCameraSelection : public QDialog
{
    Q_OBJECT
public:
    explicit TFCameraSelection(QWidget *parent);
    QComboBox *ComboBoxCameras = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
