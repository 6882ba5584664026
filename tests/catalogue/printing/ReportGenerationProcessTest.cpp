/*
 * Tests the catalogue build progress dialog: first its fixed form (title, size, stay-on-top
 * without a minimize button, the group box, two progress bars, two labels and a Cancel button),
 * then how the two step counters drive their bars. Each counter is set before its first step. Each
 * step moves its bar by one. A step with text also replaces the label.
 */
#include "catalogue/printing/widgets/UReportGenerationProcess.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace qzl::catalogue;

TEST(ReportGenerationProcess, FormAndSteps)
{
    TFReportGenerationProcess dialog;
    EXPECT_EQ(dialog.windowTitle(), "Generation Process");
    EXPECT_EQ(dialog.size(), QSize(315, 150));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(dialog.findChild<QGroupBox *>()->title(), " Catalogue build status ");
    for (const char *name : {"cxProgressBarGeneralStatus", "cxProgressBarCurrentOperation"})
        EXPECT_NE(dialog.findChild<QProgressBar *>(name), nullptr) << name;
    for (const char *name : {"cxLabelGeneralStatus", "cxLabelCurrentOperationStatus"})
        EXPECT_NE(dialog.findChild<QLabel *>(name), nullptr) << name;
    EXPECT_EQ(dialog.findChild<QPushButton *>("cxButtonOperationCancelled")->text(), "Cancel");
    EXPECT_FALSE(dialog.Cancelled);

    // The count is set before the first step. That step takes it as the bar's maximum and moves
    // the value from 0 to 1.
    dialog.GeneralStepCount = 6;
    dialog.StepGeneralStatus("Operation 1 of 6: Loading sample data");
    EXPECT_EQ(dialog.cxProgressBarGeneralStatus->maximum(), 6);
    EXPECT_EQ(dialog.cxProgressBarGeneralStatus->value(), 1);
    // An empty text advances the bar and leaves the label as it was.
    dialog.StepGeneralStatus("");
    EXPECT_EQ(dialog.cxProgressBarGeneralStatus->value(), 2);
    EXPECT_EQ(dialog.cxLabelGeneralStatus->text(), "Operation 1 of 6: Loading sample data");

    // The current-operation bar has its own count, separate from the general one, so stepping it
    // leaves the general bar at 2.
    dialog.CurrentStepCount = 3;
    dialog.StepCurrentOperation("Mask 1 of 3");
    dialog.StepCurrentOperation("Mask 2 of 3");
    EXPECT_EQ(dialog.cxProgressBarCurrentOperation->value(), 2);
    EXPECT_EQ(dialog.cxProgressBarCurrentOperation->maximum(), 3);
    // A reset returns only the current-operation bar and label to their start, ready for the next
    // operation's count.
    dialog.ResetCurrentOperation();
    EXPECT_EQ(dialog.cxProgressBarCurrentOperation->value(), 0);
    EXPECT_EQ(dialog.cxLabelCurrentOperationStatus->text(), "");
    // Stepping a hidden dialog (the modular builds) never shows it.
    EXPECT_FALSE(dialog.isVisible());

    // A click on the button is the only thing here that sets Cancelled. Building code can poll the
    // flag between steps.
    dialog.cxButtonOperationCancelled->click();
    EXPECT_TRUE(dialog.Cancelled);
    dialog.ShowProgress();
    EXPECT_TRUE(dialog.isVisible());
}
