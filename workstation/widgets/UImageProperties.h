#pragma once
// The dialog "Image Proerties": file name, path, size and resolution of a picture.
#include <QDialog>

class QLabel;

class TFIMageProperties : public QDialog
{
    Q_OBJECT
public:
    explicit TFIMageProperties(QWidget *owner);

    QLabel *cxLabelFileName = nullptr, *cxLabelFilePath = nullptr, *cxLabelImageSizeMM = nullptr,
           *cxLabelImageSizePixel = nullptr, *cxLabelDPI = nullptr;

    void ShowImageInfo(const QString &fileName, int width, int height, int dpi);
};
