/*
 * Builds and drives the equalizer dialog. LoadFromView copies the selected area, or the whole
 * picture, into WorkingCopy and into a scaled, unadjusted preview. The rulers, the channel lists
 * and the gamma slider set the threshold and equalization bounds and the gamma. While Ready is set
 * and Preview is checked, each change rebuilds the preview from the unadjusted copy through
 * ApplyAdjustments. Apply runs the same steps on WorkingCopy, and Cancel and Reset restore the
 * default bounds.
 */
#include "workstation/widgets/UImageEqualizer.h"

#include "base/Guard.h"
#include "base/LcUnit.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/widgets/ColourBoxes.h"
#include "workstation/RoundEven.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using qzl::imaging::HistogramBox;
using qzl::imaging::RulerBox;

namespace {

// Items can be checked but not selected, each starts unchecked, and the list is capped at 80
// pixels high.
QListWidget *CheckList(QWidget *parent, const char *name, const QStringList &items)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    for (const QString &text : items) {
        auto *item = new QListWidgetItem(text, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    list->setMaximumHeight(80);
    return list;
}

// The row must exist, since QListWidget::item returns null out of range; callers use rows 0 to 3
// of the histogram list and 0 to 2 of the gamma list.
bool Checked(const QListWidget *list, int row)
{
    return list->item(row)->checkState() == Qt::Checked;
}

// Replaces one channel of c: 0 is red, 1 is green and any other value is blue; qRgb makes the
// result opaque. E.g. WithChannel(qRgb(0,0,0), 1, 200) gives qRgb(0,200,0).
QRgb WithChannel(QRgb c, int channel, int v)
{
    int r = qRed(c), g = qGreen(c), b = qBlue(c);
    (channel == 0 ? r : channel == 1 ? g : b) = v;
    return qRgb(r, g, b);
}

} // namespace

TFImageEqualizer::TFImageEqualizer(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FImageEqualizer"));
    qzl::lcDeclareClass(this, QStringLiteral("TFImageEqualizer"));
    setWindowTitle(QStringLiteral("Image Equalizer"));
    setWindowFlags(Qt::Tool);
    // The left column holds the equalization labels and ruler (grips down), the histogram, the
    // threshold ruler with its scale, the threshold labels and the histogram channel list; the
    // right column holds the preview, the gamma group and the buttons.
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *eqRow = new QHBoxLayout;
    auto *equalization = new QLabel(QStringLiteral("Equalization"), this);
    equalization->setObjectName(QStringLiteral("LabelEqualization"));
    eqRow->addWidget(equalization);
    LabelEqualizationLow = new QLabel(QStringLiteral("0"), this);
    LabelEqualizationLow->setObjectName(QStringLiteral("LabelEqualizationLow"));
    LabelEqualizationHigh = new QLabel(QStringLiteral("255"), this);
    LabelEqualizationHigh->setObjectName(QStringLiteral("LabelEqualizationHigh"));
    eqRow->addWidget(LabelEqualizationLow);
    eqRow->addWidget(LabelEqualizationHigh);
    left->addLayout(eqRow);
    RulerBox2 = new RulerBox(this);
    RulerBox2->setObjectName(QStringLiteral("RulerBox2"));
    RulerBox2->setGripDirection(RulerBox::GripDown);
    left->addWidget(RulerBox2);
    HistogramBox1 = new HistogramBox(this);
    HistogramBox1->setObjectName(QStringLiteral("HistogramBox1"));
    HistogramBox1->setBackground(QColor(192, 192, 192));
    HistogramBox1->setMinimumSize(280, 120);
    left->addWidget(HistogramBox1);
    RulerBox1 = new RulerBox(this);
    RulerBox1->setObjectName(QStringLiteral("RulerBox1"));
    RulerBox1->setScaleVisible(true);
    left->addWidget(RulerBox1);
    auto *thRow = new QHBoxLayout;
    auto *threshold = new QLabel(QStringLiteral("Threshold"), this);
    threshold->setObjectName(QStringLiteral("LabelThreshold"));
    thRow->addWidget(threshold);
    Label16 = new QLabel(QStringLiteral("0"), this);
    Label16->setObjectName(QStringLiteral("Label16"));
    Label17 = new QLabel(QStringLiteral("255"), this);
    Label17->setObjectName(QStringLiteral("Label17"));
    thRow->addWidget(Label16);
    thRow->addWidget(Label17);
    left->addLayout(thRow);
    auto *histGroup = new QGroupBox(QStringLiteral(" Histogram "), this);
    histGroup->setObjectName(QStringLiteral("GroupBoxHistogram"));
    auto *histLayout = new QVBoxLayout(histGroup);
    CheckListBoxChannels = CheckList(
        histGroup, "CheckListBoxChannels",
        {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Gray")});
    // Gray starts checked, which matches the Grey histogram that ResetAdjustments sets.
    CheckListBoxChannels->item(3)->setCheckState(Qt::Checked);
    histLayout->addWidget(CheckListBoxChannels);
    left->addWidget(histGroup);
    outer->addLayout(left);

    auto *right = new QVBoxLayout;
    cxCheckBoxPreview = new QCheckBox(QStringLiteral("Preview"), this);
    cxCheckBoxPreview->setObjectName(QStringLiteral("cxCheckBoxPreview"));
    cxCheckBoxPreview->setChecked(true);
    right->addWidget(cxCheckBoxPreview);
    auto *previewGroup = new QGroupBox(QStringLiteral(" Preview "), this);
    previewGroup->setObjectName(QStringLiteral("GroupBoxPreview"));
    auto *previewLayout = new QVBoxLayout(previewGroup);
    ImageEnViewPreview = new QLabel(previewGroup);
    ImageEnViewPreview->setObjectName(QStringLiteral("ImageEnViewPreview"));
    ImageEnViewPreview->setFixedSize(200, 150);
    ImageEnViewPreview->setAlignment(Qt::AlignCenter);
    previewLayout->addWidget(ImageEnViewPreview);
    right->addWidget(previewGroup);
    auto *gammaGroup = new QGroupBox(QStringLiteral(" Gamma  Correction"), this);
    gammaGroup->setObjectName(QStringLiteral("GroupBoxGamma"));
    auto *gammaLayout = new QGridLayout(gammaGroup);
    trkGamma = new QSlider(Qt::Horizontal, gammaGroup);
    trkGamma->setObjectName(QStringLiteral("trkGamma"));
    // The slider holds gamma times 100, so 1 to 200 gives a gamma of 0.01 to 2.0, and 100 is 1.0.
    trkGamma->setRange(1, 200);
    trkGamma->setTickInterval(10);
    trkGamma->setTickPosition(QSlider::TicksBelow);
    trkGamma->setValue(100);
    edtGamma = new QLineEdit(gammaGroup);
    edtGamma->setObjectName(QStringLiteral("edtGamma"));
    edtGamma->setReadOnly(true);
    ImageEnView2 = new QLabel(gammaGroup);
    ImageEnView2->setObjectName(QStringLiteral("ImageEnView2"));
    ImageEnView2->setFixedSize(100, 100);
    auto *channelsGroup = new QGroupBox(QStringLiteral(" Channels "), gammaGroup);
    channelsGroup->setObjectName(QStringLiteral("GroupBoxChannels"));
    auto *channelsLayout = new QVBoxLayout(channelsGroup);
    cxCheckListBoxGammaChannels =
        CheckList(channelsGroup, "cxCheckListBoxGammaChannels",
                  {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    channelsLayout->addWidget(cxCheckListBoxGammaChannels);
    gammaLayout->addWidget(trkGamma, 0, 0, 1, 2);
    gammaLayout->addWidget(edtGamma, 1, 0);
    gammaLayout->addWidget(ImageEnView2, 2, 0);
    gammaLayout->addWidget(channelsGroup, 1, 1, 2, 1);
    right->addWidget(gammaGroup);
    auto *buttons = new QHBoxLayout;
    cxButtonApply = new QPushButton(QStringLiteral("Apply"), this);
    cxButtonApply->setObjectName(QStringLiteral("cxButtonApply"));
    cxButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cxButtonCancel->setObjectName(QStringLiteral("cxButtonCancel"));
    cxButtonReset = new QPushButton(QStringLiteral("Reset"), this);
    cxButtonReset->setObjectName(QStringLiteral("cxButtonReset"));
    for (QPushButton *b : {cxButtonApply, cxButtonCancel, cxButtonReset})
        buttons->addWidget(b);
    right->addLayout(buttons);
    outer->addLayout(right);

    // Both rulers go to RulerGripMoved; the flag picks the pair of bounds: RulerBox1 sets the
    // threshold, RulerBox2 the equalization.
    qzl::guardedConnect(RulerBox1, &RulerBox::gripMoved, this,
                        [this](int grip, int value) { RulerGripMoved(true, grip, value); });
    qzl::guardedConnect(RulerBox2, &RulerBox::gripMoved, this,
                        [this](int grip, int value) { RulerGripMoved(false, grip, value); });
    qzl::guardedConnect(CheckListBoxChannels, &QListWidget::itemChanged, this, [this] { ChannelsClick(); });
    // Nothing is stored for the gamma channels; ApplyAdjustments reads their checks directly, so
    // only the preview needs refreshing.
    qzl::guardedConnect(cxCheckListBoxGammaChannels, &QListWidget::itemChanged, this, [this] {
        if (Ready && cxCheckBoxPreview->isChecked())
            ShowPreview();
    });
    // The text and the curve follow the slider even while Ready is false; only the preview waits
    // for it.
    qzl::guardedConnect(trkGamma, &QSlider::valueChanged, this, [this] {
        edtGamma->setText(QString::number(Gamma(), 'g'));
        DrawGammaCurve(Gamma());
        if (Ready && cxCheckBoxPreview->isChecked())
            ShowPreview();
    });
    // Unchecking Preview leaves the last preview on show.
    qzl::guardedConnect(cxCheckBoxPreview, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            ShowPreview();
    });
    // The full-resolution area copy is adjusted, not the scaled preview, before the dialog is
    // accepted.
    qzl::guardedConnect(cxButtonApply, &QPushButton::clicked, this, [this] {
        ApplyAdjustments(WorkingCopy);
        accept();
    });
    // Cancel restores the default bounds, histogram channels and preview before rejecting.
    qzl::guardedConnect(cxButtonCancel, &QPushButton::clicked, this, [this] {
        Reset();
        reject();
    });
    qzl::guardedConnect(cxButtonReset, &QPushButton::clicked, this, [this] { Reset(); });
    // No document is loaded yet, so m_unprocessed is null and the preview starts empty.
    ResetAdjustments();
    qzl::TranslateComponent(this);
}

// E.g. a slider value of 150 gives a gamma of 1.5.
double TFImageEqualizer::Gamma() const
{
    return trkGamma->value() / 100.0;
}

// Each showing puts gamma back to 1.0 with all three gamma channels checked. The text and the
// curve are set here because setValue(100) emits nothing when the slider is already at 100.
void TFImageEqualizer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    trkGamma->setValue(100);
    for (int i = 0; i < 3; ++i)
        cxCheckListBoxGammaChannels->item(i)->setCheckState(Qt::Checked);
    edtGamma->setText(QString::number(Gamma(), 'g'));
    DrawGammaCurve(Gamma());
}

void TFImageEqualizer::LoadFromView(qzl::imaging::PictureDocument &document)
{
    // The pointer is kept for the later Repaint and RefreshHistogram calls, which read the
    // document's profile and image.
    m_document = &document;
    setUpdatesEnabled(false);
    // The area is the selection's bounding box clipped to the picture, or the whole picture when
    // nothing is selected.
    Area = document.selection().isEmpty() ? QRect(0, 0, document.width(), document.height())
                                          : document.selection().boundingRect().intersected(
                                                QRect(0, 0, document.width(), document.height()));
    WorkingCopy = qzl::imaging::copyArea(document.image(), Area);
    if (!document.alphaEnabled())
        WorkingCopy = qzl::imaging::toArgb(WorkingCopy, false);
    // The preview keeps the area's aspect: a wider area takes the label's full width, any other
    // its full height. E.g. 400x100 gives 200x50, and 100x300 gives 50x150; std::max keeps both
    // sides at least 1.
    const int cw = ImageEnViewPreview->width(), ch = ImageEnViewPreview->height();
    int w, h;
    if (Area.height() < Area.width()) {
        w = cw;
        h = Area.width() > 0 ? w * Area.height() / Area.width() : 1;
    } else {
        h = ch;
        w = Area.height() > 0 ? Area.width() * h / Area.height() : 1;
    }
    // A null copy leaves the preview null, and Repaint then clears the label.
    m_unprocessed = WorkingCopy.isNull() ? QImage()
                                         : qzl::imaging::resample(WorkingCopy, std::max(1, w), std::max(1, h),
                                                                  qzl::imaging::ResampleFilter::Triangle);
    m_preview = m_unprocessed;
    Repaint();
    ResetAdjustments();
    // Updates resume before the histogram is set, which covers the whole document image and not
    // only Area.
    setUpdatesEnabled(true);
    RefreshHistogram();
}

void TFImageEqualizer::ResetAdjustments()
{
    // Every channel's bounds go back to 0 and 255.
    ThresholdLow = qRgb(0, 0, 0);
    ThresholdHigh = qRgb(255, 255, 255);
    EqualizationLow = qRgb(0, 0, 0);
    EqualizationHigh = qRgb(255, 255, 255);
    // Ready stays false while the controls move, so RulerGripMoved and ChannelsClick, if reached,
    // only update labels; the blocker keeps the list's itemChanged silent altogether.
    Ready = false;
    const QSignalBlocker block(CheckListBoxChannels);
    for (int i = 0; i < 3; ++i)
        CheckListBoxChannels->item(i)->setCheckState(Qt::Unchecked);
    CheckListBoxChannels->item(3)->setCheckState(Qt::Checked);
    // The Grey histogram is set directly, because the blocked list raises no ChannelsClick.
    HistogramBox1->setChannels(HistogramBox::Grey);
    RulerBox1->setGripValue(0, qRed(ThresholdLow));
    RulerBox1->setGripValue(1, qRed(ThresholdHigh));
    RulerBox2->setGripValue(0, qRed(EqualizationLow));
    RulerBox2->setGripValue(1, qRed(EqualizationHigh));
    Label16->setText(QStringLiteral("0"));
    Label17->setText(QStringLiteral("255"));
    LabelEqualizationLow->setText(QStringLiteral("0"));
    LabelEqualizationHigh->setText(QStringLiteral("255"));
    // This only drops the adjusted preview; Reset repaints afterwards.
    m_preview = m_unprocessed;
    Ready = true;
}

void TFImageEqualizer::Reset()
{
    ResetAdjustments();
    RefreshHistogram();
    Repaint();
}

void TFImageEqualizer::RulerGripMoved(bool thresholdRuler, int grip, int value)
{
    RulerBox *ruler = thresholdRuler ? RulerBox1 : RulerBox2;
    QLabel *labels[2] = {thresholdRuler ? Label16 : LabelEqualizationLow,
                         thresholdRuler ? Label17 : LabelEqualizationHigh};
    // The label follows the grip even before Ready; grip & 1 picks low (0) or high (1).
    labels[grip & 1]->setText(QString::number(value));
    if (!Ready)
        return;
    // The grips may not cross: when high falls below low, the other grip is moved onto the new
    // value. E.g. with low at 100 and high dragged to 80, low becomes 80 too.
    if (ruler->gripValue(1) < ruler->gripValue(0)) {
        const int other = (grip & 1) ^ 1;
        ruler->setGripValue(other, value);
        labels[other]->setText(QString::number(value));
    }
    QRgb &low = thresholdRuler ? ThresholdLow : EqualizationLow;
    QRgb &high = thresholdRuler ? ThresholdHigh : EqualizationHigh;
    // With Gray checked, the ruler sets all three channels; otherwise only the checked colour
    // channels change, so the channels can hold different bounds. E.g. with only Red checked and
    // threshold grips at 30 and 200, ThresholdLow becomes qRgb(30,0,0) and ThresholdHigh
    // qRgb(200,255,255).
    const bool grey = Checked(CheckListBoxChannels, 3);
    for (int channel = 0; channel < 3; ++channel) {
        if (!grey && !Checked(CheckListBoxChannels, channel))
            continue;
        low = WithChannel(low, channel, ruler->gripValue(0));
        high = WithChannel(high, channel, ruler->gripValue(1));
    }
    if (cxCheckBoxPreview->isChecked())
        ShowPreview();
}

void TFImageEqualizer::ChannelsClick()
{
    if (!Ready)
        return;
    // The histogram mask is the OR of the checked rows' bits, e.g. Red and Gray give Red|Grey, and
    // nothing checked gives 0.
    int kind = 0;
    const int bits[4] = {HistogramBox::Red, HistogramBox::Green, HistogramBox::Blue, HistogramBox::Grey};
    for (int i = 0; i < 4; ++i)
        if (Checked(CheckListBoxChannels, i))
            kind |= bits[i];
    HistogramBox1->setChannels(kind);
    // The threshold ruler takes the histogram's left margin after the channels change.
    RulerBox1->setLeftMargin(HistogramBox1->leftMargin());
}

void TFImageEqualizer::ApplyAdjustments(QImage &bitmap) const
{
    // A null image is left alone; otherwise threshold, then equalization, then gamma run in that
    // order, on the preview and on WorkingCopy alike.
    if (bitmap.isNull())
        return;
    qzl::imaging::threshold(bitmap, ThresholdLow, ThresholdHigh);
    qzl::imaging::equalize(bitmap, EqualizationLow, EqualizationHigh);
    int channels = 0;
    const int bits[3] = {qzl::imaging::ChannelRed, qzl::imaging::ChannelGreen, qzl::imaging::ChannelBlue};
    for (int i = 0; i < 3; ++i)
        if (Checked(cxCheckListBoxGammaChannels, i))
            channels |= bits[i];
    // With no gamma channel checked, gamma is skipped whatever the slider shows.
    if (channels)
        qzl::imaging::applyGamma(bitmap, Gamma(), channels);
}

void TFImageEqualizer::ShowPreview()
{
    // Each preview starts again from the unadjusted copy, so adjustments never pile up.
    m_preview = m_unprocessed;
    ApplyAdjustments(m_preview);
    Repaint();
}

void TFImageEqualizer::Repaint()
{
    // As the image window shows the picture: through its colour profile, in sRGB.
    const QImage shown = m_preview.isNull() || !m_document
                             ? m_preview
                             : qzl::imaging::shownInSrgb(m_preview, m_document->io().iccProfile);
    ImageEnViewPreview->setPixmap(shown.isNull() ? QPixmap() : QPixmap::fromImage(shown));
}

void TFImageEqualizer::RefreshHistogram()
{
    // Without a document, the histogram keeps whatever it showed.
    if (m_document)
        HistogramBox1->setHistogram(qzl::imaging::histogram(m_document->image()));
}

// Plots v = 255·(i/255)^(1/gamma) for i from 0 to 255 as a polyline, with y flipped so that 255 is
// at the top. E.g. gamma 2.0 at i = 64 gives (64/255)^0.5 ≈ 0.501 and v ≈ 128, so the curve lies
// above the diagonal.
QImage TFImageEqualizer::GammaCurve(double gamma, int w, int h)
{
    QImage curve(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    curve.fill(QColor(192, 192, 192));
    QPainter p(&curve);
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    // The first segment starts at (0,h), one row below the image, and the painter clips it.
    QPoint at(0, h);
    for (int i = 0; i <= 255; ++i) {
        const int v = qBound(0, RoundEven(255 * std::pow(i / 255.0, 1 / gamma)), 255);
        // qBound keeps every point inside the w x h image.
        const int y = qBound(0, int((255 - v) / 255.0 * h), h - 1);
        const int x = qBound(0, int(i / 255.0 * w), w - 1);
        p.drawLine(at, QPoint(x, y));
        at = QPoint(x, y);
    }
    return curve;
}

void TFImageEqualizer::DrawGammaCurve(double gamma)
{
    // The curve takes the label's size, 100x100 as built.
    ImageEnView2->setPixmap(
        QPixmap::fromImage(GammaCurve(gamma, ImageEnView2->width(), ImageEnView2->height())));
}
