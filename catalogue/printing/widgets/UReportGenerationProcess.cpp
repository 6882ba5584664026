/*
 * Shows a small always-on-top dialog that tracks a catalogue build with two progress bars and
 * their labels: one for the whole build and one for the current operation. StepGeneralStatus and
 * StepCurrentOperation both advance their bar through step, with its maximum taken from
 * GeneralStepCount or CurrentStepCount. ResetCurrentOperation empties the second bar between
 * operations. The Cancel button only sets Cancelled, which the code doing the work must read.
 */
#include "catalogue/printing/widgets/UReportGenerationProcess.h"

#include "base/Guard.h"
#include "base/LcUnit.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qzl::catalogue {

TFReportGenerationProcess::TFReportGenerationProcess(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowStaysOnTopHint)
{
    lcDeclareClass(this, QStringLiteral("TFReportGenerationProcess"));
    setObjectName(QStringLiteral("FReportGenerationProcess"));
    setWindowTitle(QStringLiteral("Generation Process"));
    setFixedSize(315, 150);

    auto *box = new QGroupBox(QStringLiteral(" Catalogue build status "), this);
    box->setObjectName(QStringLiteral("cxGroupBox1"));
    box->setGeometry(8, 4, 299, 106);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(2);
    cxProgressBarGeneralStatus = new QProgressBar(box);
    cxProgressBarGeneralStatus->setObjectName(QStringLiteral("cxProgressBarGeneralStatus"));
    cxLabelGeneralStatus = new QLabel(box);
    cxLabelGeneralStatus->setObjectName(QStringLiteral("cxLabelGeneralStatus"));
    cxProgressBarCurrentOperation = new QProgressBar(box);
    cxProgressBarCurrentOperation->setObjectName(QStringLiteral("cxProgressBarCurrentOperation"));
    cxLabelCurrentOperationStatus = new QLabel(box);
    cxLabelCurrentOperationStatus->setObjectName(QStringLiteral("cxLabelCurrentOperationStatus"));
    for (QProgressBar *bar : {cxProgressBarGeneralStatus, cxProgressBarCurrentOperation}) {
        bar->setRange(0, 0);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    // Both bars start as an empty 0..1 range; step replaces the maximum on each call.
    cxProgressBarGeneralStatus->setRange(0, 1);
    cxProgressBarCurrentOperation->setRange(0, 1);
    column->addWidget(cxProgressBarGeneralStatus);
    column->addWidget(cxLabelGeneralStatus);
    column->addWidget(cxProgressBarCurrentOperation);
    column->addWidget(cxLabelCurrentOperationStatus);
    cxButtonOperationCancelled = new QPushButton(QStringLiteral("Cancel"), this);
    cxButtonOperationCancelled->setObjectName(QStringLiteral("cxButtonOperationCancelled"));
    cxButtonOperationCancelled->setGeometry(120, 116, 75, 25);
    // The click only raises the flag; nothing here stops the work.
    connect(cxButtonOperationCancelled, &QPushButton::clicked, this, guarded([this] { Cancelled = true; }));

    // Centred on the primary screen's available area; with no primary screen the dialog keeps its
    // default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    TranslateComponent(this);
    Cancelled = false;
}

void TFReportGenerationProcess::step(QProgressBar *bar, QLabel *label, int count, const QString &text)
{
    // A zero or negative count still gives maximum 1, so a count of 0 shows a full bar after one
    // step.
    bar->setMaximum(std::max(1, count));
    // The value is clamped: with a count of 3, a fourth step leaves the bar at 3 instead of
    // overrunning.
    bar->setValue(std::min(bar->maximum(), bar->value() + 1));
    // An empty text keeps the previous label.
    if (!text.isEmpty())
        label->setText(text);
    // A hidden dialog (the modular builds) stays hidden.
    if (isVisible()) {
        raise();
        repaint();
    }
}

void TFReportGenerationProcess::StepGeneralStatus(const QString &text)
{
    step(cxProgressBarGeneralStatus, cxLabelGeneralStatus, GeneralStepCount, text);
}

void TFReportGenerationProcess::StepCurrentOperation(const QString &text)
{
    step(cxProgressBarCurrentOperation, cxLabelCurrentOperationStatus, CurrentStepCount, text);
}

void TFReportGenerationProcess::ResetCurrentOperation()
{
    // Only the value is reset; the next step sets the maximum again from CurrentStepCount.
    cxProgressBarCurrentOperation->setValue(0);
    cxLabelCurrentOperationStatus->clear();
}

void TFReportGenerationProcess::ShowProgress()
{
    // The build disables the owning wizard, and with it its child windows; "Cancel" must stay usable.
    setEnabled(true);
    show();
    raise();
    repaint();
}

}  // namespace qzl::catalogue
