// The live-update window and the request dialog, offscreen.
#include "workstation/widgets/ULiveUpdate.h"
#include "workstation/widgets/ULiveUpdateRequest.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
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
        QString shownInfo, shownNotes;
        bool shownFlag = !c.flagIn;
        QTimer::singleShot(0, &d, [&] {
            shownInfo = d.cxLabelInfo->text();
            shownNotes = d.cxMemoReleaseNotes->isVisible() ? d.cxMemoReleaseNotes->toPlainText() : QString();
            shownFlag = d.cxCheckBoxAutoUpdate->isChecked();
            if (c.toggle)
                d.cxCheckBoxAutoUpdate->click();
            if (c.button)
                d.findChild<QPushButton *>(c.button)->click();
            else
                d.reject();
        });
        EXPECT_EQ(d.exec(), c.result);
        EXPECT_EQ(shownInfo, "New update 2.1.0.0 found.");
        EXPECT_EQ(shownNotes, "notes");
        EXPECT_EQ(shownFlag, c.flagIn);
        EXPECT_EQ(d.AutoUpdate, c.flagOut);
    }
}

// Release notes of 400 lines (the version file is the site's, unsigned, up to 1 MiB) once made the
// question taller than the screen, its question and buttons out of reach: they scroll in a box of their
// own, called by the line that names the update, and the question is answered by a click as ever.
TEST(LiveUpdateWindow, RequestWithLongReleaseNotesFitsTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QString text = "2.1.0.0\r\n";
    for (int i = 1; i <= 400; ++i)
        text += QString("Release note %1: <b>not markup</b>\r\n").arg(i);
    struct Case
    {
        const char *why;
        QString versionText;
        QString notesEnd;
    } cases[] = {
        {"400 lines of notes", text, "Release note 400: <b>not markup</b>"},
        {"a version line far wider than the screen", QString(20000, 'x') + "\nnote", "note"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TFLiveUpdateRequest d;
        d.VersionText = c.versionText;
        QTimer::singleShot(0, &d, [&] {
            EXPECT_TRUE(area.contains(d.frameGeometry()))
                << d.frameGeometry().width() << "x" << d.frameGeometry().height() << " on " << area.width()
                << "x" << area.height();
            for (QWidget *w : std::initializer_list<QWidget *>{
                     d.cxLabelInfo, d.cxLabelQuestion, d.cxButtonYes, d.cxButtonNo, d.cxCheckBoxAutoUpdate}) {
                EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
                EXPECT_TRUE(area.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())))
                    << w->objectName().toStdString();
            }
            EXPECT_TRUE(d.cxMemoReleaseNotes->isVisible());
            EXPECT_TRUE(d.cxMemoReleaseNotes->toPlainText().endsWith(c.notesEnd));
            // A screen reader calls the notes by the line that names the update, not only "text".
            QAccessibleInterface *notes = QAccessible::queryAccessibleInterface(d.cxMemoReleaseNotes);
            ASSERT_NE(notes, nullptr);
            EXPECT_EQ(notes->text(QAccessible::Name), d.cxLabelInfo->text());
            if (c.versionText.count('\n') > 100)
                EXPECT_GT(d.cxMemoReleaseNotes->verticalScrollBar()->maximum(), 0);
            QTest::mouseClick(d.cxButtonYes, Qt::LeftButton);
        });
        EXPECT_EQ(d.exec(), 6);
    }
}

// A version file holds up to 1 MiB of the site's text. A line of it without a blank, a megabyte long,
// held the program for minutes before the question showed, as the box broke that word letter by letter:
// such a word now stays whole on one line that scrolls sideways, while a line of words still wraps
// between its words.
TEST(LiveUpdateWindow, ReleaseNotesWrapBetweenWordsAndAWordWiderThanTheBoxScrollsSideways)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QString words;
    for (int i = 1; i <= 60; ++i)
        words += QString("word%1 ").arg(i);
    struct Case
    {
        const char *why;
        QString line;
        bool wraps;
    } cases[] = {
        {"an unbroken megabyte", QString(1024 * 1024 - 64, 'x'), false},
        {"a line of words", words.trimmed(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TFLiveUpdateRequest d;
        d.VersionText = "2.1.0.0\n" + c.line + "\nLast note";
        QTimer::singleShot(0, &d, [&] {
            QPlainTextEdit *notes = d.cxMemoReleaseNotes;
            EXPECT_TRUE(area.contains(d.frameGeometry()));
            EXPECT_EQ(notes->toPlainText(), c.line + "\nLast note");
            const QTextBlock first = notes->document()->firstBlock();
            notes->document()->documentLayout()->blockBoundingRect(first); // laid out as shown
            ASSERT_TRUE(first.layout());
            if (c.wraps) {
                EXPECT_GT(first.layout()->lineCount(), 1);
                EXPECT_EQ(notes->horizontalScrollBar()->maximum(), 0);
            } else {
                EXPECT_EQ(first.layout()->lineCount(), 1);
                EXPECT_GT(notes->horizontalScrollBar()->maximum(), 0);
            }
            QTest::mouseClick(d.cxButtonNo, Qt::LeftButton);
        });
        EXPECT_EQ(d.exec(), 7);
    }
}
