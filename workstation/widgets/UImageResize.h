#pragma once
// The dialog "Image Resize": scales a picture by a percentage and its resolution with it.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

class TFImageResize : public QDialog
{
    Q_OBJECT
public:
    TFImageResize(QWidget *owner, int oldWidth, int oldHeight, int oldDpi);

    QLabel *cxLabelImageSize = nullptr, *cxLabelCurrentImageSize = nullptr,
           *cxLabelEstimateFileSize = nullptr;
    QComboBox *cxComboBoxPercentage = nullptr, *cxComboBoxResamplingMethod = nullptr;
    QSpinBox *cxSpinEditWidth = nullptr, *cxSpinEditHeight = nullptr;
    QCheckBox *cxCheckBoxCreateNewImage = nullptr;

    int OldWidth, OldHeight, OldDpi;
    int ResultWidth = 0, ResultHeight = 0, NewDpi = 0;

    bool CreateNewImage() const;
    int ResampleFilter() const;
    // The percentage the combo stands for; text that is not an integer is replaced by "100".
    int Percentage();
    void PercentageChange();
    void SizeChange();
    // "~" + size estimate + " KB" for a picture of w x h pixels.
    static QString SizeEstimate(int w, int h);
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_updating = false;
};
