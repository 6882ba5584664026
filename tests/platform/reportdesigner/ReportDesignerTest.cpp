/*
 * Drives the report designer window directly. Restriction flags disable commands and make the
 * matching calls return false. Property edits are checked and mark the report as modified, and
 * inserted objects get unique names and positions. Mouse events on the canvas select and drag
 * objects, and the installed designer runs modally and tells whether the session changed the
 * report. smallReport builds the page, band and memo each test starts from.
 */
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportXml.h"
#include "platform/report/widgets/ReportDesignerWindow.h"
#include "platform/report/widgets/ReportPreview.h"

#include "tests/support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace qzl;
using namespace qzl::report;

namespace {

// A page with a master data band holding one memo.
std::unique_ptr<Report> smallReport()
{
    registerReportStrings();
    registerReportDesignerStrings();
    auto r = std::make_unique<Report>();
    ReportPage *page = r->addPage();
    ReportObject *band = r->createObject(ObjectKind::MasterData, page);
    band->setGeometry(0, 40, 700, 60);
    ReportObject *memo = r->createObject(ObjectKind::Memo, band);
    memo->setGeometry(10, 5, 120, 20);
    memo->setProperty("Text", "Hello");
    // Cleared so that any later modified flag comes from the designer's edits.
    r->setModified(false);
    return r;
}

} // namespace

// What each restriction takes away; 126 is the print wizard's set.
TEST(ReportDesigner, RestrictionsTakeAwayTheirCommands)
{
    // Each row lists, for one restriction value, which commands stay available; pageOptions covers
    // page property edits and insert covers adding objects.
    struct Case
    {
        const char *why;
        int restrictions;
        bool newPage, deletePage, pageOptions, newReport, load, save, insert, reportData;
    } cases[] = {
        {"none", 0, true, true, true, true, true, true, true, true},
        {"the print wizard's 126", 126, false, false, false, false, false, false, true, true},
        {"no inserting", drDontInsertObject, true, true, true, true, true, true, false, true},
        {"no report data", drDontEditReportData, true, true, true, true, true, true, true, false},
    };
    const QString dir = qzl::test::freshDir("designer");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        auto r = smallReport();
        r->addPage(); // a second page, so that deleting one is possible at all
        // Written first so that openReport has a readable file to load wherever loading is
        // allowed.
        saveReportFile(*r, dir + "/other.xml");
        ReportDesignerWindow w(*r, c.restrictions);
        // The enabled state of each action must match what the calls below then do.
        EXPECT_EQ(w.actionNewPage->isEnabled(), c.newPage);
        EXPECT_EQ(w.actionDeletePage->isEnabled(), c.deletePage);
        EXPECT_EQ(w.actionNew->isEnabled(), c.newReport);
        EXPECT_EQ(w.actionOpen->isEnabled(), c.load);
        EXPECT_EQ(w.actionSave->isEnabled(), c.save);
        EXPECT_EQ(w.actionReportData->isEnabled(), c.reportData);
        EXPECT_TRUE(w.actionPreview->isEnabled());

        w.select(r->page(0));
        // The return value tells whether the page edit was taken, which depends only on whether
        // page options are allowed.
        EXPECT_EQ(w.setObjectProperty(r->page(0), "LeftMargin", 20.0), c.pageOptions);
        EXPECT_EQ(w.insertObject(ObjectKind::Memo) != nullptr, c.insert);
        EXPECT_EQ(w.setReportDataSets({"Main"}), c.reportData);
        EXPECT_EQ(w.saveReport(dir + "/saved.xml"), c.save);
        EXPECT_EQ(w.openReport(dir + "/other.xml"), c.load);
        EXPECT_EQ(w.newPage() != nullptr, c.newPage);
        // The last page is selected so that deleteSelected acts on a page rather than on the memo.
        w.select(r->page(r->pageCount() - 1));
        const int pages = r->pageCount();
        EXPECT_EQ(w.deleteSelected(), c.deletePage);
        // A refused delete must leave the page count as it was.
        EXPECT_EQ(r->pageCount(), c.deletePage ? pages - 1 : pages);
        EXPECT_EQ(w.newReport(), c.newReport);
        // Views may always be edited and deleted.
        ReportObject *band = r->findFirstBand(ObjectKind::MasterData);
        // Guarded because the report at this point may no longer hold a master data band with a
        // child.
        if (band && !band->children().empty()) {
            ReportObject *memo = band->children().front().get();
            EXPECT_TRUE(w.setObjectProperty(memo, "Text", "Changed"));
            w.select(memo);
            EXPECT_TRUE(w.deleteSelected());
        }
    }
}

TEST(ReportDesigner, EditsMarkTheReportAndSaveBackToXml)
{
    auto r = smallReport();
    // Restrictions 126 still allow property edits and inserts, as the restriction test shows.
    ReportDesignerWindow w(*r, 126);
    EXPECT_FALSE(w.changed());
    ReportObject *memo = r->findObject("Memo1");
    ASSERT_NE(memo, nullptr);

    struct Edit
    {
        const char *why;
        const char *property;
        QVariant value;
        bool accepted;
    } edits[] = {
        {"a text with markup and a line break", "Text", QString("<b>[Main.\"Model\"]</b>\nx & y"), true},
        {"a number from the inspector's text", "Left", QString("12.5"), true},
        {"not a number", "Width", QString("wide"), false},
        {"a boolean", "AllowHTMLTags", true, true},
        {"an empty name", "Name", QString(" "), false},
        {"a name another object has", "Name", QString("MasterData1"), false},
        {"a new unique name", "Name", QString("MemoModel"), true},
        {"a property the kind lacks", "Columns", 3, false},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.why);
        EXPECT_EQ(w.setObjectProperty(memo, e.property, e.value), e.accepted);
    }
    EXPECT_TRUE(w.changed());
    EXPECT_TRUE(r->modified());
    // The accepted text 12.5 is parsed to a number, while the refused "wide" leaves the width at
    // 120.
    EXPECT_DOUBLE_EQ(memo->left(), 12.5);
    EXPECT_DOUBLE_EQ(memo->width(), 120);

    // New objects get unique names; a band goes under the last one.
    w.select(r->findObject("MasterData1"));
    // With the band selected, the new memo is created as its child.
    ReportObject *second = w.insertObject(ObjectKind::Memo);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), "Memo1"); // "Memo1" was renamed, so the first free number is 1 again
    EXPECT_EQ(second->parent(), r->findObject("MasterData1"));
    w.select(r->page(0));
    // With the page selected the band goes below the last one: the master data band starts at 40
    // and is 60 high, so the footer starts at 100.
    ReportObject *footer = w.insertObject(ObjectKind::PageFooter);
    ASSERT_NE(footer, nullptr);
    EXPECT_DOUBLE_EQ(footer->top(), 100);

    // The designed report saves to XML and loads back the same.
    const QByteArray xml = saveReportXml(*r);
    Report back;
    loadReportXml(back, xml);
    EXPECT_EQ(saveReportXml(back), xml);
    // Markup, quotes, ampersand and the line break survive save and load unchanged, under the new
    // name.
    EXPECT_EQ(back.findObject("MemoModel")->property("Text").toString(), "<b>[Main.\"Model\"]</b>\nx & y");
}

TEST(ReportDesigner, ClickSelectsAndDragMoves)
{
    auto r = smallReport();
    ReportDesignerWindow w(*r, 126);
    ReportObject *memo = r->findObject("Memo1");
    // rectOf gives the memo's place on the canvas, where the mouse events below are aimed.
    const QRectF box = w.canvas->rectOf(memo);
    ASSERT_FALSE(box.isEmpty());
    const QPointF inside = box.center();
    QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A left press inside the memo selects it, and the tree and inspector follow the selection.
    QApplication::sendEvent(w.canvas, &press);
    EXPECT_EQ(w.selected(), memo);
    EXPECT_EQ(w.objectTree->currentItem()->text(0), "Memo1");
    EXPECT_EQ(w.inspector->item(0, 1)->text(), "Memo1");
    const QPointF to = inside + QPointF(30, 10);
    QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.canvas, &move);
    // The drag moves the memo by the mouse offset, left 10 + 30 = 40 and top 5 + 10 = 15, and
    // marks the report modified.
    EXPECT_DOUBLE_EQ(memo->left(), 40);
    EXPECT_DOUBLE_EQ(memo->top(), 15);
    EXPECT_TRUE(r->modified());

    // A click on the band outside the memo selects the band.
    const QPointF band = w.canvas->rectOf(r->findObject("MasterData1")).bottomRight() - QPointF(5, 5);
    QMouseEvent press2(QEvent::MouseButtonPress, band, band, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.canvas, &press2);
    EXPECT_EQ(w.selected(), r->findObject("MasterData1"));
}

// The installed designer opens modally and answers whether the session changed the report.
TEST(ReportDesigner, InstalledDesignerReportsChanges)
{
    auto r = smallReport();
    installReportDesignerWindow();
    // Fires once the modal loop runs and accepts the window unchanged, so designReport answers
    // false and the flag stays clear.
    QTimer::singleShot(0, [] {
        if (auto *w = qobject_cast<ReportDesignerWindow *>(QApplication::activeModalWidget()))
            w->accept();
    });
    EXPECT_FALSE(designReport(*r, 126));
    EXPECT_FALSE(r->modified());

    // This time the window edits the memo before accepting, so designReport answers true and the
    // change is in the caller's report.
    QTimer::singleShot(0, [] {
        if (auto *w = qobject_cast<ReportDesignerWindow *>(QApplication::activeModalWidget())) {
            EXPECT_EQ(w->restrictions(), 126);
            w->setObjectProperty(w->report().findObject("Memo1"), "Text", "Edited");
            w->accept();
        }
    });
    EXPECT_TRUE(designReport(*r, 126));
    EXPECT_TRUE(r->modified());
    EXPECT_EQ(r->findObject("Memo1")->property("Text").toString(), "Edited");
    // Undoes the installation so that the modal designer does not outlive this test.
    setReportDesigner(nullptr);
}
