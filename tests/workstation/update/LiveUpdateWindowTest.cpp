// The live-update window and the request dialog, offscreen.
#include "workstation/widgets/ULiveUpdate.h"
#include "workstation/widgets/ULiveUpdateRequest.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

TEST(LiveUpdateWindow, BorderlessOnTopWithTheProgressPageAndABarThatMovesOnlyAboveOne)
{
    TFLiveUpdate w;
    EXPECT_EQ(w.size(), QSize(244, 134));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.Notebook->currentWidget()->objectName(), "progress");
    EXPECT_EQ(w.cxProgressBar->maximum(), 1);

    w.SetProgress(1); // maximum 1: the bar stays
    EXPECT_EQ(w.cxProgressBar->value(), 0);
    w.SetProgressMaximum(2048);
    w.Core.Callback.OnProgress(1024, 2048, 0, QString()); // the downloads' callback reaches the bar
    EXPECT_EQ(w.cxProgressBar->value(), 1024);
    // Archives beyond the bar's integer range are shown in proportion.
    w.SetProgressMaximum(qint64(6) << 30);
    w.SetProgress(qint64(3) << 30);
    EXPECT_NEAR(double(w.cxProgressBar->value()) / w.cxProgressBar->maximum(), 0.5, 0.01);

    w.AddLogLine("Checking version ...");
    EXPECT_EQ(w.cxMemo->toPlainText(), "Checking version ...");
}

TEST(LiveUpdateWindow, RequestShowsTheTrimmedVersionAndHandsTheCheckBoxBack)
{
    struct Case
    {
        const char *button;
        bool flagIn, toggle;
        int result;
        bool flagOut;
    } cases[] = {
        {"cxButtonYes", true, false, 6, true},
        {"cxButtonNo", true, true, 7, false}, // the choice is kept whatever the answer
        {"cxButtonNo", false, true, 7, true},
        {nullptr, false, false, 2, false}, // closed without an answer
    };
    for (const Case &c : cases) {
        TFLiveUpdateRequest d;
        EXPECT_EQ(d.windowTitle(), "Update Request ...");
        EXPECT_EQ(d.cxCheckBoxAutoUpdate->text(), "Check on Startup");
        d.VersionText = "  2.1.0.0 \nnotes";
        d.AutoUpdate = c.flagIn;
        QString shownInfo;
        bool shownFlag = !c.flagIn;
        QTimer::singleShot(0, &d, [&] {
            shownInfo = d.cxLabelInfo->text();
            shownFlag = d.cxCheckBoxAutoUpdate->isChecked();
            if (c.toggle)
                d.cxCheckBoxAutoUpdate->click();
            if (c.button)
                d.findChild<QPushButton *>(c.button)->click();
            else
                d.reject();
        });
        EXPECT_EQ(d.exec(), c.result);
        EXPECT_EQ(shownInfo, "New update 2.1.0.0 \nnotes found.");
        EXPECT_EQ(shownFlag, c.flagIn);
        EXPECT_EQ(d.AutoUpdate, c.flagOut);
    }
}
