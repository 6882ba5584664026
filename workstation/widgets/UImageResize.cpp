/*
 * Asks for a new size of a picture as a percentage of its old one and reports the width, height,
 * resolution and rough file size that follow. Choosing a combo item, or finishing typed text, runs
 * PercentageChange. It reads the percentage, sets both disabled spin boxes and recomputes NewDpi
 * and the two size labels through SizeChange. Each show resets the dialog to 100% and bicubic
 * resampling. When the dialog closes, done copies the spin values into ResultWidth and
 * ResultHeight, so the caller reads those, NewDpi, ResampleFilter and CreateNewImage after exec
 * returns.
 */
#include "workstation/widgets/UImageResize.h"

#include "base/Guard.h"
#include "base/LcUnit.h"
#include "platform/imaging/Resample.h"
#include "workstation/RoundEven.h"
#include "workstation/widgets/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

TFImageResize::TFImageResize(QWidget *owner, int oldWidth, int oldHeight, int oldDpi)
    : QDialog(owner), OldWidth(oldWidth), OldHeight(oldHeight), OldDpi(oldDpi)
{
    setObjectName(QStringLiteral("FImageResize"));
    qzl::lcDeclareClass(this, QStringLiteral("TFImageResize"));
    setWindowTitle(QStringLiteral("Image Resize"));
    auto *outer = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral(" Image resize "), this);
    group->setObjectName(QStringLiteral("cxGroupBoxImageResize"));
    auto *grid = new QGridLayout(group);
    // row advances once per labelled field, so the fields fill the grid top to bottom in the order
    // they are added, caption in column 0 and field in column 1.
    int row = 0;
    // A field's caption is named after the field: "cxSpinEditWidth" has "cxSpinEditWidthLabel".
    auto label = [&](const QString &caption, QWidget *w) {
        auto *l = new QLabel(caption, group);
        l->setObjectName(w->objectName() + QStringLiteral("Label"));
        grid->addWidget(l, row, 0);
        grid->addWidget(w, row++, 1);
    };
    cxLabelImageSize = new QLabel(group);
    cxLabelImageSize->setObjectName(QStringLiteral("cxLabelImageSize"));
    label(QStringLiteral("Current Image Size:"), cxLabelImageSize);
    cxComboBoxPercentage = new QComboBox(group);
    cxComboBoxPercentage->setObjectName(QStringLiteral("cxComboBoxPercentage"));
    // Editable so any whole percentage can be typed; NoInsert keeps typed text out of the list, so
    // the five items and the table in Percentage stay aligned by index.
    cxComboBoxPercentage->setEditable(true);
    cxComboBoxPercentage->setInsertPolicy(QComboBox::NoInsert);
    cxComboBoxPercentage->addItems({QStringLiteral("100%"), QStringLiteral("75%"), QStringLiteral("50%"),
                                    QStringLiteral("25%"), QStringLiteral("10%")});
    label(QStringLiteral("Percent:"), cxComboBoxPercentage);
    cxSpinEditWidth = new QSpinBox(group);
    cxSpinEditWidth->setObjectName(QStringLiteral("cxSpinEditWidth"));
    cxSpinEditHeight = new QSpinBox(group);
    cxSpinEditHeight->setObjectName(QStringLiteral("cxSpinEditHeight"));
    for (QSpinBox *s : {cxSpinEditWidth, cxSpinEditHeight}) {
        // The boxes only show the computed size; setValue clamps to this range, so a result above
        // 10000000 pixels shows as 10000000.
        s->setRange(0, 10000000);
        s->setEnabled(false);
    }
    label(QStringLiteral("Width"), cxSpinEditWidth);
    label(QStringLiteral("Height"), cxSpinEditHeight);
    cxLabelCurrentImageSize = new QLabel(group);
    cxLabelCurrentImageSize->setObjectName(QStringLiteral("cxLabelCurrentImageSize"));
    label(QStringLiteral("Current File Size:"), cxLabelCurrentImageSize);
    cxLabelEstimateFileSize = new QLabel(group);
    cxLabelEstimateFileSize->setObjectName(QStringLiteral("cxLabelEstimateFileSize"));
    label(QStringLiteral("Estimated File Size:"), cxLabelEstimateFileSize);
    cxComboBoxResamplingMethod = new QComboBox(group);
    cxComboBoxResamplingMethod->setObjectName(QStringLiteral("cxComboBoxResamplingMethod"));
    // Filled in the enum's order from 0 up to ProjectWB, so an item's index is the filter's value;
    // ResampleFilter and showEvent rely on that.
    for (int i = 0; i <= int(qzl::imaging::ResampleFilter::ProjectWB); ++i)
        cxComboBoxResamplingMethod->addItem(
            QLatin1String(qzl::imaging::resampleFilterName(qzl::imaging::ResampleFilter(i))));
    label(QStringLiteral("Resampling method:"), cxComboBoxResamplingMethod);
    cxCheckBoxCreateNewImage = new QCheckBox(QStringLiteral("Create a new image"), group);
    cxCheckBoxCreateNewImage->setObjectName(QStringLiteral("cxCheckBoxCreateNewImage"));
    // The check box spans both columns of its own row.
    grid->addWidget(cxCheckBoxCreateNewImage, row++, 0, 1, 2);
    outer->addWidget(group);
    outer->addWidget(ws::AddOkCancelRow(this).Box);

    // Choosing a list item and finishing typed text both recompute the size; typing alone does
    // not.
    qzl::guardedConnect(cxComboBoxPercentage, &QComboBox::currentIndexChanged, this,
                        [this] { PercentageChange(); });
    qzl::guardedConnect(cxComboBoxPercentage->lineEdit(), &QLineEdit::editingFinished, this,
                        [this] { PercentageChange(); });
    // Only the spin boxes' changes call SizeChange; PercentageChange is what sets them.
    for (QSpinBox *s : {cxSpinEditWidth, cxSpinEditHeight})
        qzl::guardedConnect(s, &QSpinBox::valueChanged, this, [this] { SizeChange(); });
    qzl::TranslateComponent(this);
}

void TFImageResize::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    cxLabelImageSize->setText(QString::number(OldWidth) + QStringLiteral(" x ") + QString::number(OldHeight));
    // setCurrentIndex emits nothing when the index is already 0, so PercentageChange is also
    // called directly to fill the boxes on every show.
    cxComboBoxPercentage->setCurrentIndex(0);
    PercentageChange();
    cxComboBoxResamplingMethod->setCurrentIndex(int(qzl::imaging::ResampleFilter::Bicubic));
}

bool TFImageResize::CreateNewImage() const
{
    return cxCheckBoxCreateNewImage->isChecked();
}

int TFImageResize::ResampleFilter() const
{
    return cxComboBoxResamplingMethod->currentIndex();
}

int TFImageResize::Percentage()
{
    // Indexed like the combo's items: typed text equal to an item's text, such as "75%", maps
    // through this table.
    static const int kItems[5] = {100, 75, 50, 25, 10};
    const QString text = cxComboBoxPercentage->currentText();
    const int index = cxComboBoxPercentage->findText(text);
    if (index >= 0 && index < 5)
        return kItems[index];
    bool ok = false;
    // Typed text without a percent sign converts here: " 40 " gives 40. Text such as "40%" that is
    // no item, or "abc", fails and falls through.
    const int p = text.trimmed().toInt(&ok);
    if (ok)
        return p;
    // The blocker keeps the replaced text from raising the combo's signals while it is set.
    const QSignalBlocker block(cxComboBoxPercentage);
    cxComboBoxPercentage->setEditText(QStringLiteral("100"));
    return 100;
}

QString TFImageResize::SizeEstimate(int w, int h)
{
    // Worked: 1100 x 1024 pixels gives 1100 * 1024 / 11 / 1024 = 100, shown as "~100 KB". The
    // product is taken in double, so large sizes do not overflow int.
    return QLatin1Char('~') + QString::number(RoundEven(double(w) * h / 11 / 1024)) + QStringLiteral(" KB");
}

void TFImageResize::PercentageChange()
{
    // Stops nested runs while the two boxes are set; SizeChange itself has no such guard.
    if (m_updating)
        return;
    m_updating = true;
    const int p = Percentage();
    // With 50% of 3000 x 2000 the boxes get 1500 and 1000. SizeChange is called after each
    // setValue as well as through valueChanged, since setValue emits nothing when the value is
    // unchanged.
    cxSpinEditWidth->setValue(RoundEven(double(p) * OldWidth / 100));
    SizeChange();
    cxSpinEditHeight->setValue(RoundEven(double(p) * OldHeight / 100));
    SizeChange();
    m_updating = false;
}

void TFImageResize::SizeChange()
{
    // The resolution scales with the width: 300 dpi at 3000 pixels wide resized to 1500 gives 150.
    // A zero old width keeps the old resolution instead of dividing by zero.
    NewDpi = OldWidth > 0 ? RoundEven(double(OldDpi) * cxSpinEditWidth->value() / OldWidth) : OldDpi;
    cxLabelCurrentImageSize->setText(SizeEstimate(OldWidth, OldHeight));
    cxLabelEstimateFileSize->setText(SizeEstimate(cxSpinEditWidth->value(), cxSpinEditHeight->value()));
}

void TFImageResize::done(int result)
{
    // Read on accept and on reject alike; SizeChange then recomputes NewDpi from the final width
    // before the dialog closes.
    ResultWidth = cxSpinEditWidth->value();
    ResultHeight = cxSpinEditHeight->value();
    SizeChange();
    QDialog::done(result);
}
