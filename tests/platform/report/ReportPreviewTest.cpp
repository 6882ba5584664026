/*
 * Tests the report preview widget and window against reports prepared from an in-memory data set.
 * The Rows fixture builds a one-page report whose master band repeats one large memo per data row,
 * so adding rows makes the prepared output grow past a page. An attached preview should follow
 * each prepareReport unless it is locked or detached, and it should survive its report being
 * freed. Zoom modes should change the scale and paint the memos. The window should export to PDF
 * and PNG, and should report a failed export through the error presenter and the debug log.
 */
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/widgets/ReportPreview.h"

#include "base/DebugLog.h"
#include "base/Folders.h"
#include "base/Guard.h"
#include "base/LcUnit.h"

#include "tests/support/AnswerModals.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnv.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace qzl::report;

namespace {

// Holds the data set beside the report that registers it by address, so the two share one
// lifetime.
struct Rows
{
    Report report;
    ListDataSet main{"Main", {"Model"}};
    explicit Rows(int rows)
    {
        for (int i = 0; i < rows; ++i)
            main.addRow({QStringLiteral("Row %1").arg(i)});
        report.registerDataSet(&main);
        ReportPage *page = report.addPage();
        ReportObject *band = report.createObject(ObjectKind::MasterData, page);
        band->setProperty("DataSet", QStringLiteral("Main"));
        // Each row takes a 100 px band with a 90 px memo at font size 40, so 3 rows fit on one
        // page while 23 rows need more than one.
        band->setHeight(100);
        ReportObject *memo = report.createObject(ObjectKind::Memo, band);
        memo->setGeometry(0, 0, 400, 90);
        memo->setProperty("Text", QStringLiteral("[Main.\"Model\"]"));
        memo->setProperty("FontSize", 40);
        memo->setProperty("Color", 0);  // black fill: easy to see in a grab
    }
};

}  // namespace

TEST(ReportPreview, FollowsPreparesWhileAttachedAndUnlocked)
{
    Rows rows(3);
    ReportPreviewWidget w;
    w.resize(600, 800);
    w.attach(&rows.report);
    // Attaching alone shows nothing; pages appear only once a prepare runs.
    EXPECT_EQ(w.pageCount(), 0);
    prepareReport(rows.report);
    EXPECT_EQ(w.pageCount(), 1);

    // Locked around a rebuild: the old pages stay until unlock.
    w.lock();
    for (int i = 0; i < 20; ++i)
        rows.main.addRow({"more"});
    prepareReport(rows.report);
    EXPECT_EQ(w.pageCount(), 1);
    w.unlock();
    EXPECT_GT(w.pageCount(), 1);

    // Recorded before detaching, so the last prepare, with no rows at all, can be shown to leave
    // the shown pages as they were.
    const int pages = w.pageCount();
    w.detach();
    rows.main.clearRows();
    prepareReport(rows.report);
    EXPECT_EQ(w.pageCount(), pages);
}

// An embedding form may free its report before the preview child widget: the preview then counts
// as detached and keeps the pages it showed, never touching the freed report.
TEST(ReportPreview, AReportFreedWhileAttachedLeavesThePreviewDetached)
{
    auto rows = std::make_unique<Rows>(3);
    ReportPreviewWidget w;
    w.attach(&rows->report);
    prepareReport(rows->report);
    ASSERT_EQ(w.pageCount(), 1);
    // Frees the report while the widget still points at it; the preview must notice and drop its
    // report pointer.
    rows.reset();
    EXPECT_EQ(w.report(), nullptr);
    w.refresh();
    EXPECT_EQ(w.pageCount(), 1);
    w.detach();  // and again from the destructor
}

TEST(ReportPreview, WholePageZoomShowsTheDrawnPage)
{
    Rows rows(2);
    prepareReport(rows.report);
    ReportPreviewWidget w;
    w.resize(800, 600);
    w.show();
    // Attached after the prepare and after show, so the preview must pick up an already prepared
    // report and use a real viewport size for its zoom.
    w.attach(&rows.report);
    w.setZoomMode(ReportPreviewWidget::WholePage);
    const double whole = w.scale();
    EXPECT_LT(whole, 1.0);
    // A page 297 mm tall, scaled by the whole-page factor, must fit within the widget's 600 px
    // height.
    EXPECT_LE(297 * kPxPerMm * whole, 600);
    w.setZoomMode(ReportPreviewWidget::PageWidth);
    EXPECT_GT(w.scale(), whole);
    w.setZoomPercent(100);
    EXPECT_EQ(w.scale(), 1.0);
    w.setZoomMode(ReportPreviewWidget::WholePage);
    const QImage shot = w.grab().toImage();
    int dark = 0;
    // Samples every other pixel in both directions and counts the near-black ones, gray below 40.
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            dark += qGray(shot.pixel(x, y)) < 40;
    EXPECT_GT(dark, 100);  // the black memo fills were painted
}

TEST(ReportPreview, WindowExportsThePreparedReport)
{
    registerReportStrings();
    Rows rows(30);
    prepareReport(rows.report);
    ReportPreviewWindow window(rows.report);
    EXPECT_EQ(window.preview()->pageCount(), int(rows.report.prepared()->pages.size()));
    const QString dir = qzl::test::freshDir();
    // The label text comes from the strings registered above, and names the page count the preview
    // holds.
    EXPECT_EQ(window.findChild<QLabel *>()->text(), QStringLiteral("Page 1 of %1").arg(window.preview()->pageCount()));
    window.exportTo(dir + "/x.pdf");
    EXPECT_GT(QFileInfo(dir + "/x.pdf").size(), 1000);
    window.exportTo(dir + "/x.png");
    // The PNG export names the first page's image with a _1 suffix rather than using the given
    // name.
    EXPECT_TRUE(QFileInfo::exists(dir + "/x_1.png"));
}

// Export onto a disk that is full: the user reads, in the interface's language, which file could not
// be saved, why and what to do; the system's own words go to the debug log; the old file stays.
TEST(ReportPreview, AFailedExportSaysWhyInTheUsersLanguage)
{
    registerReportStrings();
    Rows rows(30);
    prepareReport(rows.report);
    // The target already holds a small file, so the test can check that the failed export leaves
    // it as it was.
    const QString pdf = qzl::test::writeFile(qzl::test::freshDir() + "/catalogue.pdf", "old");
    QStringList errors, log;
    // Error boxes and debug lines are captured through replaced hooks; the previous hooks are put
    // back only after the window is gone.
    const auto oldPresenter = qzl::setErrorPresenter([&](const QString &m) { errors << m; });
    const auto oldSink = qzl::setDebugLogSink([&](const QString &line) { log << line; });
    ASSERT_EQ(qzl::LoadLanguage(qzl::programPath("qzl.lcf"), 1032), 1);
    {
        ReportPreviewWindow window(rows.report);
        window.show();
        // Limits how large a written file may grow, so writing the PDF fails with EFBIG as on a
        // full disk; the limit ends with this scope.
        qzl::test::FileSizeLimit full(1000);
        // Supplies the PDF path to the modal dialog that the Export button opens.
        qzl::test::answeringModals(pdf, [&] {
            QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("ExportButton")), Qt::LeftButton);
        });
    }
    // An empty path with 0 switches the language back before the hooks are restored.
    qzl::LoadLanguage(QString(), 0);
    qzl::setErrorPresenter(oldPresenter);
    qzl::setDebugLogSink(oldSink);

    EXPECT_EQ(errors, QStringList{QStringLiteral(
                          "Δεν ήταν δυνατή η αποθήκευση του αρχείου \"%1\".\n"
                          "Το αρχείο είναι πολύ μεγάλο για αυτόν τον δίσκο. Αποθηκεύστε σε άλλο δίσκο.\n"
                          "Τυχόν προηγούμενο αρχείο με αυτό το όνομα δεν άλλαξε.")
                                      .arg(pdf)});
    // The system's EFBIG message must appear in exactly one log line that also names the file.
    EXPECT_TRUE(log.filter(pdf).filter(QString::fromLocal8Bit(strerror(EFBIG))).size() == 1) << log.join('\n').toStdString();
    EXPECT_EQ(qzl::test::readFile(pdf), "old");
}
