#pragma once
// The "Image Equalizer": threshold, histogram equalization and gamma correction of a picture area,
// with a live preview. Created once and reused.
#include <QDialog>
#include <QImage>
#include <QRect>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QLineEdit;

namespace qzl::imaging {
class HistogramBox;
class PictureDocument;
class RulerBox;
} // namespace qzl::imaging

class TFImageEqualizer : public QDialog
{
    Q_OBJECT
public:
    explicit TFImageEqualizer(QWidget *owner);

    qzl::imaging::HistogramBox *HistogramBox1 = nullptr;
    qzl::imaging::RulerBox *RulerBox1 = nullptr, *RulerBox2 = nullptr; // threshold, equalization
    QLabel *LabelEqualizationLow = nullptr, *LabelEqualizationHigh = nullptr, *Label16 = nullptr,
           *Label17 = nullptr;
    QListWidget *CheckListBoxChannels = nullptr, *cxCheckListBoxGammaChannels = nullptr;
    QCheckBox *cxCheckBoxPreview = nullptr;
    QLabel *ImageEnViewPreview = nullptr, *ImageEnView2 = nullptr;
    QPushButton *cxButtonApply = nullptr, *cxButtonCancel = nullptr, *cxButtonReset = nullptr;
    QSlider *trkGamma = nullptr;
    QLineEdit *edtGamma = nullptr;

    QRgb ThresholdLow = 0, ThresholdHigh = 0, EqualizationLow = 0, EqualizationHigh = 0;
    QImage WorkingCopy;
    QRect Area; // the picture area the working copy came from
    bool Ready = false;

    void LoadFromView(qzl::imaging::PictureDocument &document);
    void ResetAdjustments();
    void ApplyAdjustments(QImage &bitmap) const;
    void DrawGammaCurve(double gamma);
    // The gamma curve's picture of a control of w x h.
    static QImage GammaCurve(double gamma, int w, int h);
    double Gamma() const;
    QImage PreviewImage() const { return m_preview; }
    void RulerGripMoved(bool thresholdRuler, int grip, int value);
    void ChannelsClick();
    void Reset();
    void ShowPreview();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void RefreshHistogram();
    void Repaint();

    QImage m_unprocessed; // the scaled preview before any adjustment
    QImage m_preview;
    qzl::imaging::PictureDocument *m_document = nullptr;
};
