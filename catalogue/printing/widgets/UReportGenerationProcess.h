/*
 * Declares a dialog that is also a TReportGenerationProgress. Callers that hold it through that
 * interface drive it with the four overridden calls. It shows two levels of progress, a general
 * status and a current operation, each as a progress bar with its label, plus a cancel button, all
 * kept as public members.
 */
#pragma once
// Unit UReportGenerationProcess: the progress dialog of a catalogue build, with "Cancel".
#include "catalogue/printing/ReportGenerationProgress.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qzl::catalogue {

class TFReportGenerationProcess : public QDialog, public TReportGenerationProgress
{
    Q_OBJECT
public:
    explicit TFReportGenerationProcess(QWidget *owner = nullptr);

    void StepGeneralStatus(const QString &text) override;
    void StepCurrentOperation(const QString &text) override;
    void ResetCurrentOperation() override;
    void ShowProgress() override;

    QProgressBar *cxProgressBarGeneralStatus;
    QLabel *cxLabelGeneralStatus;
    QProgressBar *cxProgressBarCurrentOperation;
    QLabel *cxLabelCurrentOperationStatus;
    QPushButton *cxButtonOperationCancelled;

private:
    void step(QProgressBar *bar, QLabel *label, int count, const QString &text);
};

}  // namespace qzl::catalogue
