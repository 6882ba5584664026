/*
 * A dialog that turns a megapixel figure into the largest picture size of a camera. The editable
 * combo box offers common values. Every edit of its text, the hidden calculate button and OK each
 * run cxButtonCalcResolutionClick. That method parses the text, fills the width and height spin
 * boxes, and stores the width in ShotWidth, which can still be read after the dialog closes.
 */
#include "workstation/widgets/UCameraMegaPixelSelect.h"

#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "workstation/CaptureCore.h"
#include "workstation/UCaptureStrings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using qzl::resStr;

TFCameraMegaPixelSelect::TFCameraMegaPixelSelect(QWidget *parent) : QDialog(parent)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFCameraMegaPixelSelect"));
    setObjectName(QStringLiteral("FCameraMegaPixelSelect"));
    setWindowTitle(QStringLiteral("Select Camera Resolution"));
    auto *modelCaption = new QLabel(QStringLiteral("Camera Model: "), this);
    modelCaption->setObjectName(QStringLiteral("cxLabelCameraModelCaption"));
    cxLabelCameraModel = new QLabel(this);
    cxLabelCameraModel->setObjectName(QStringLiteral("cxLabelCameraModel"));
    auto *select = new QLabel(QStringLiteral("Select Max Resolution (MegaPixel)"), this);
    select->setObjectName(QStringLiteral("cxLabelSelect"));
    cxComboBoxResolution = new QComboBox(this);
    cxComboBoxResolution->setObjectName(QStringLiteral("cxComboBoxResolution"));
    cxComboBoxResolution->setEditable(true);
    cxComboBoxResolution->addItems(
        {"1.0", "1.2", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0", "8.0", "10.0", "12.0", "15.0"});
    cxComboBoxResolution->setCurrentIndex(-1);
    // The prompt is written into the box before any signal is connected, so it starts no
    // calculation.
    cxComboBoxResolution->setEditText(resStr(ws::rsSelectResolution));
    auto *resolution = new QLabel(QStringLiteral("Resolution: "), this);
    resolution->setObjectName(QStringLiteral("cxLabelResolution"));
    cxSpinEditMaxWidth = new QSpinBox(this);
    cxSpinEditMaxWidth->setObjectName(QStringLiteral("cxSpinEditMaxWidth"));
    // Sizes up to 1000000 show as computed. The spin box would clamp anything larger.
    cxSpinEditMaxWidth->setRange(0, 1000000);
    cxSpinEditMaxHeight = new QSpinBox(this);
    cxSpinEditMaxHeight->setObjectName(QStringLiteral("cxSpinEditMaxHeight"));
    cxSpinEditMaxHeight->setRange(0, 1000000);
    cxButtonCalcResolution = new QPushButton(this);
    cxButtonCalcResolution->setObjectName(QStringLiteral("cxButtonCalcResolution"));
    cxButtonCalcResolution->hide();
    // Hidden, it must never become the button Return presses.
    cxButtonCalcResolution->setAutoDefault(false);
    cxButtonOK = new QPushButton(QStringLiteral("OK"), this);
    cxButtonOK->setObjectName(QStringLiteral("cxButtonOK"));
    cxButtonOK->setDefault(true);

    qzl::guardedConnect(cxButtonCalcResolution, &QPushButton::clicked, this,
                        [this] { cxButtonCalcResolutionClick(); });
    qzl::guardedConnect(cxComboBoxResolution, &QComboBox::editTextChanged, this,
                        [this] { cxButtonCalcResolutionClick(); });
    // OK calculates again from the current text before it accepts, so ShotWidth matches what the
    // box shows when the dialog ends.
    qzl::guardedConnect(cxButtonOK, &QPushButton::clicked, this, [this] {
        cxButtonCalcResolutionClick();
        accept();
    });

    auto *layout = new QGridLayout(this);
    layout->addWidget(modelCaption, 0, 0);
    layout->addWidget(cxLabelCameraModel, 0, 1, 1, 2);
    layout->addWidget(select, 1, 0, 1, 3);
    layout->addWidget(cxComboBoxResolution, 2, 0, 1, 3);
    layout->addWidget(resolution, 3, 0);
    layout->addWidget(cxSpinEditMaxWidth, 3, 1);
    layout->addWidget(cxSpinEditMaxHeight, 3, 2);
    layout->addWidget(cxButtonOK, 4, 2);
}

void TFCameraMegaPixelSelect::cxButtonCalcResolutionClick()
{
    const std::optional<double> megaPixels = capture::ParseMegaPixels(cxComboBoxResolution->currentText());
    // Text that does not parse returns early. The spin boxes and ShotWidth keep their last values,
    // which are zero if nothing has parsed yet.
    if (!megaPixels)
        return;
    // ShotSize gives both sides for the megapixel count. Only the width is kept in ShotWidth,
    // while the height shows only in its spin box.
    const capture::ShotSizeType size = capture::ShotSize(*megaPixels);
    cxSpinEditMaxWidth->setValue(size.Width);
    cxSpinEditMaxHeight->setValue(size.Height);
    ShotWidth = size.Width;
}
