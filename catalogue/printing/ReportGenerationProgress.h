#pragma once
// What a catalogue build tells its progress dialog, and how it learns of a cancel. The dialog
// (TFReportGenerationProcess) implements it; builds without a window use any other implementation.
#include <QString>

namespace qzl::catalogue {

class TReportGenerationProgress
{
public:
    virtual ~TReportGenerationProgress() = default;

    bool Cancelled = false;     // set by "Cancel"; read by the build loops
    int GeneralStepCount = 0;   // maximum of the general bar
    int CurrentStepCount = 0;   // maximum of the current-operation bar

    // Advance the general bar by one (its maximum taken from GeneralStepCount); a non-empty text
    // replaces the general label.
    virtual void StepGeneralStatus(const QString &text) = 0;
    // The same for the current-operation bar and CurrentStepCount.
    virtual void StepCurrentOperation(const QString &text) = 0;
    // The current-operation bar to 0 and its label emptied.
    virtual void ResetCurrentOperation() = 0;
    // Shows the progress (only the autosizeable build does).
    virtual void ShowProgress() = 0;
};

}  // namespace qzl::catalogue
