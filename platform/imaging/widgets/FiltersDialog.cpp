/*
 * Builds a dialog where one of seven effects is picked from a list, its parameters are edited on a
 * matching stacked page, and the result is previewed on a reduced copy of the picture. Every
 * parameter widget writes straight into a field of m_params and then calls refreshPreview.
 * refreshPreview copies m_before, runs applyEffect with the reduced selection mask when there is
 * one, and shows the result. One list row indexes kEffects, kEffectNames and the page stack alike.
 * setParams raises m_updating so the widget signals it sets off neither write back nor preview
 * once per field. Accepting hands m_params to the document's processor before the dialog closes.
 */
#include "platform/imaging/widgets/FiltersDialog.h"

#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/PictureDocument.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qzl::imaging {
namespace {

// Longest side of the reduced preview copy, and also the minimum width and height of both preview
// labels.
constexpr int kPreviewSide = 200;
// Parallel to kEffectNames, the list rows and the stacked pages: index i in each names the same
// effect, so the order must stay matched across all of them.
const Effect kEffects[] = {Effect::BrightnessContrast,
                           Effect::HueSaturationValue,
                           Effect::Gamma,
                           Effect::Sharpen,
                           Effect::Soften,
                           Effect::Median,
                           Effect::UserFilter};
const int kEffectNames[] = {
    IdsBrightnessContrast, IdsHueSaturationValue, IdsGamma, IdsSharpen, IdsSoften, IdsMedian, IdsUserFilter};

}  // namespace

FiltersDialog::FiltersDialog(PictureDocument &document, QWidget *parent) : QDialog(parent), m_doc(document)
{
    setObjectName(QStringLiteral("FiltersDialog"));
    setWindowTitle(resStr(IdsFilters));
    setSizeGripEnabled(true);

    // The previews work on a reduced copy of the picture and of its selection.
    if (!m_doc.isEmpty()) {
        // Fitting into a 200 x 200 square with the aspect kept turns a 4000 x 1000 picture into
        // 200 x 50. A 10000 x 20 picture would come out 200 x 0, and expandedTo lifts that to 1
        // pixel high.
        const QSize small = m_doc.image()
                                .size()
                                .scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio)
                                .expandedTo(QSize(1, 1));
        // Smoothly scaled and converted to ARGB32; the after-preview is always copied from this
        // image, so it starts in the same format.
        m_before = m_doc.image()
                       .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
        // The mask is made at full picture size and then shrunk to the same small size, so mask
        // and preview pixels line up one to one. With no selection, or an empty document,
        // m_beforeMask stays null and refreshPreview passes nullptr.
        if (!m_doc.selection().isEmpty())
            m_beforeMask = m_doc.selection()
                               .mask(m_doc.image().size())
                               .scaled(small)
                               .convertToFormat(QImage::Format_Grayscale8);
    }

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("effects"));
    m_pages = new QStackedWidget(this);
    // One list row and one parameter page per effect, added in the same order so a row number is
    // also a page index.
    for (int i = 0; i < int(std::size(kEffects)); ++i) {
        m_list->addItem(resStr(kEffectNames[i]));
        m_pages->addWidget(makeParameterPage(kEffects[i]));
    }
    // currentRowChanged reports -1 when no row is current, which would index outside kEffects.
    // Changing the effect keeps every other field of m_params as it was.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        m_pages->setCurrentIndex(row);
        m_params.effect = kEffects[row];
        refreshPreview();
    });

    m_beforeLabel = new QLabel(this);
    m_afterLabel = new QLabel(this);
    for (QLabel *l : {m_beforeLabel, m_afterLabel}) {
        l->setMinimumSize(kPreviewSide, kPreviewSide);
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::StyledPanel);
    }
    // Checked at start; while it is unchecked, parameter changes update m_params but leave the
    // after-preview as it was.
    m_lock = new QCheckBox(resStr(IdsLockPreview), this);
    m_lock->setObjectName(QStringLiteral("lockPreview"));
    m_lock->setChecked(true);
    // Turning the lock back on forces one refresh so the preview catches up with changes made
    // while it was off; turning it off changes nothing.
    connect(m_lock, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            refreshPreview(true);
    });

    auto *previews = new QGridLayout;
    previews->addWidget(new QLabel(resStr(IdsBefore), this), 0, 0);
    previews->addWidget(new QLabel(resStr(IdsAfter), this), 0, 1);
    previews->addWidget(m_beforeLabel, 1, 0);
    previews->addWidget(m_afterLabel, 1, 1);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(resStr(IdsOk), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("ok"));
    buttons->addButton(resStr(IdsCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &FiltersDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(m_list);
    top->addWidget(m_pages, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(previews, 1);
    layout->addWidget(m_lock);
    layout->addWidget(buttons);

    // The before-preview is shown once here and never redrawn, since m_before does not change
    // after construction.
    showPreview(m_beforeLabel, m_before);
    // Choosing row 0 sets the effect through the row handler; the forced refresh after it draws
    // the after-preview even if no row change was reported.
    m_list->setCurrentRow(0);
    refreshPreview(true);

    // Centred on the screen at its default size.
    adjustSize();
    // primaryScreen can be null when no screen is present; the dialog then keeps its default
    // place.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Each page's widgets are bound to fields of m_params through pointers and lambdas capturing this,
// so they stay valid for the dialog's life. Sharpen, soften and median get an empty page.
QWidget *FiltersDialog::makeParameterPage(Effect effect)
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);
    auto spin = [&](int id, const char *name, int lo, int hi, int *field) {
        auto *s = new QSpinBox(page);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        s->setValue(*field);
        // m_updating is raised only by setParams, which sets the fields itself and refreshes once
        // at the end.
        connect(s, &QSpinBox::valueChanged, this, [this, field](int v) {
            if (m_updating)
                return;
            *field = v;
            refreshPreview();
        });
        form->addRow(resStr(id), s);
    };
    switch (effect) {
    case Effect::BrightnessContrast:
        spin(IdsBrightness, "brightness", -255, 255, &m_params.brightness);
        spin(IdsContrast, "contrast", -100, 100, &m_params.contrast);
        break;
    case Effect::HueSaturationValue:
        spin(IdsHue, "hue", -180, 180, &m_params.hue);
        spin(IdsSaturation, "saturation", -100, 100, &m_params.saturation);
        spin(IdsValue, "value", -100, 100, &m_params.value);
        break;
    // Gamma is the only fractional parameter: 0.10 to 5.00 in steps of 0.05, shown with two
    // decimals.
    case Effect::Gamma: {
        auto *g = new QDoubleSpinBox(page);
        g->setObjectName(QStringLiteral("gamma"));
        g->setRange(0.10, 5.00);
        g->setDecimals(2);
        g->setSingleStep(0.05);
        g->setValue(m_params.gamma);
        connect(g, &QDoubleSpinBox::valueChanged, this, [this](double v) {
            if (m_updating)
                return;
            m_params.gamma = v;
            refreshPreview();
        });
        form->addRow(resStr(IdsGamma), g);
        break;
    }
    case Effect::UserFilter: {
        auto *grid = new QGridLayout;
        // Nine spin boxes for a 3 x 3 kernel laid out row by row: k = 5 goes to row 1, column 2.
        // Their object names kernel0 to kernel8 are how setParams finds them again.
        for (int k = 0; k < 9; ++k) {
            auto *s = new QSpinBox(page);
            s->setObjectName(QStringLiteral("kernel%1").arg(k));
            s->setRange(-999, 999);
            s->setValue(m_params.kernel[size_t(k)]);
            connect(s, &QSpinBox::valueChanged, this, [this, k](int v) {
                if (m_updating)
                    return;
                m_params.kernel[size_t(k)] = v;
                refreshPreview();
            });
            grid->addWidget(s, k / 3, k % 3);
        }
        form->addRow(grid);
        spin(IdsDivisor, "divisor", -999, 999, &m_params.divisor);
        spin(IdsBias, "bias", -255, 255, &m_params.bias);
        break;
    }
    default: break;  // sharpen, soften and median take no parameters
    }
    return page;
}

// The row handler is not guarded by m_updating, so selecting the row may preview once with the new
// m_params. The spin-box handlers are suppressed, and one refresh follows at the end.
void FiltersDialog::setParams(const EffectParams &params)
{
    m_updating = true;
    // Assigned before the row change, so any preview the row handler draws already uses the new
    // values.
    m_params = params;
    // An effect not in kEffects leaves the current row as it was, while m_params.effect keeps the
    // given value.
    for (int i = 0; i < int(std::size(kEffects)); ++i)
        if (kEffects[i] == params.effect)
            m_list->setCurrentRow(i);
    // findChild searches all descendants, so widgets on pages not currently shown are found too; a
    // name with no widget is skipped.
    auto setSpin = [this](const char *name, int v) {
        if (auto *s = findChild<QSpinBox *>(QString::fromLatin1(name)))
            s->setValue(v);
    };
    setSpin("brightness", params.brightness);
    setSpin("contrast", params.contrast);
    setSpin("hue", params.hue);
    setSpin("saturation", params.saturation);
    setSpin("value", params.value);
    setSpin("divisor", params.divisor);
    setSpin("bias", params.bias);
    for (int k = 0; k < 9; ++k)
        if (auto *s = findChild<QSpinBox *>(QStringLiteral("kernel%1").arg(k)))
            s->setValue(params.kernel[size_t(k)]);
    if (auto *g = findChild<QDoubleSpinBox *>(QStringLiteral("gamma")))
        g->setValue(params.gamma);
    m_updating = false;
    refreshPreview();
}

bool FiltersDialog::previewLocked() const
{
    return m_lock->isChecked();
}

// Unforced calls are dropped while the lock is off; the constructor and the lock toggle pass force
// to draw regardless.
void FiltersDialog::refreshPreview(bool force)
{
    if (!force && !m_lock->isChecked())
        return;
    // Rebuilt from the untouched before image each time, so successive parameter changes never
    // stack effects on top of one another.
    m_after = m_before;
    applyEffect(m_after, m_params, m_beforeMask.isNull() ? nullptr : &m_beforeMask);
    showPreview(m_afterLabel, m_after);
}

void FiltersDialog::showPreview(QLabel *label, const QImage &image)
{
    // Shown as the picture view shows it: in sRGB through the picture's own profile.
    label->setPixmap(QPixmap::fromImage(shownInSrgb(image, m_doc.io().iccProfile)));
}

// Runs on the full document through its processor; the reduced preview images are not used, only
// m_params.
void FiltersDialog::applyToDocument()
{
    m_doc.proc().effect(m_params);
}

// The effect is applied before QDialog::accept closes the dialog, so the document has already
// changed when exec returns Accepted.
void FiltersDialog::accept()
{
    applyToDocument();
    QDialog::accept();
}

}  // namespace qzl::imaging
