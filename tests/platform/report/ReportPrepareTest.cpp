/*
 * Checks that prepareReport turns a designed Report of pages, bands and memos over registered
 * datasets into a PreparedReport of pages holding positioned PreparedItems. Most tests build a
 * design through ListReport, prepare it, then find printed items by name with itemsNamed and
 * textsNamed and compare their texts and rectangles. The cases cover page breaks from page
 * measures, hook order and the injected clock, multi-column bands, group headers that break or
 * move pages, subreports printed inside a master band, aligned views, centimetre rounding and
 * picture fields. Positions are in pixels, with kPxPerMm converting the page's millimetre
 * measures.
 */
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportPrepare.h"

#include "tests/support/TestEnv.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace qzl::report;

namespace {

// Returns pointers into page.items in layout order for each item with that name; they stay valid
// only while the prepared report lives. With no match the vector is empty, so callers use at(0) to
// fail loudly instead of reading past the end.
std::vector<const PreparedItem *> itemsNamed(const PreparedPage &page, const QString &name)
{
    std::vector<const PreparedItem *> out;
    for (const PreparedItem &i : page.items)
        if (i.name == name)
            out.push_back(&i);
    return out;
}

// Keeps item order, so comparing whole lists also checks the order in which rows were laid out.
QStringList textsNamed(const PreparedPage &page, const QString &name)
{
    QStringList out;
    for (const PreparedItem *i : itemsNamed(page, name))
        out << i->text();
    return out;
}

// A page with header, data band and footer over "Main" rows "M1".."Mn".
struct ListReport
{
    Report report;
    // Rows added here have an empty Family; the group tests pass zero rows and add their own with
    // families.
    ListDataSet main{"Main", {"Model", "Family"}};
    ReportPage *page;
    // Kept so tests can change band properties after construction and prepare again.
    ReportObject *header, *data, *footer;

    // The header memo is left unnamed and the tests find it as Memo1. The data band's design top
    // of 100 does not decide where rows print: the layout checks expect the first row right under
    // the 50 px header.
    explicit ListReport(int rows, double rowHeight = 5 * kPxPerMm)
    {
        for (int i = 1; i <= rows; ++i)
            main.addRow({QStringLiteral("M%1").arg(i), QString()});
        report.registerDataSet(&main);
        page = report.addPage();
        header = report.createObject(ObjectKind::PageHeader, page);
        header->setHeight(50);
        report.createObject(ObjectKind::Memo, header)->setProperty("Text", QStringLiteral("Title"));
        data = report.createObject(ObjectKind::MasterData, page);
        data->setTop(100);
        data->setHeight(rowHeight);
        data->setProperty("DataSet", QStringLiteral("Main"));
        ReportObject *memo = report.createObject(ObjectKind::Memo, data);
        memo->setName("RowMemo");
        memo->setGeometry(0, 0, 200, 18.89765);
        // The expression is evaluated per row into the printed copy, giving M1, M2 and so on,
        // while the design keeps the bracketed text.
        memo->setProperty("Text", QStringLiteral("[Main.\"Model\"]"));
        footer = report.createObject(ObjectKind::PageFooter, page);
        footer->setTop(200);
        footer->setHeight(40);
        ReportObject *pageNo = report.createObject(ObjectKind::Memo, footer);
        pageNo->setName("PageNo");
        // Every page is expected to show the final page count, for example "Page 1 of 6" on a
        // six-page run.
        pageNo->setProperty("Text", QStringLiteral("Page [PAGE#] of [TOTALPAGES#]"));
    }

    // Rows on a page as the page measures predict them: the printable height less the fixed bands,
    // over the data band's height, truncated.
    int predictedRows() const
    {
        // Margins and paper height are in millimetres and bands in pixels, so only the millimetre
        // terms are scaled.
        const double fixed = (page->topMargin() + page->bottomMargin()) * kPxPerMm + header->height() + footer->height();
        return int((page->paperHeight() * kPxPerMm - fixed) / data->height());
    }
};

}  // namespace

TEST(ReportPrepare, PagesHoldWhatThePageMeasuresPredict)
{
    // Row heights: a plain one, the modular build's, and ones that fill the page exactly.
    const double available = 277 * kPxPerMm - 90;
    // available/7 and available/13 fill a page with exactly 7 or 13 rows, and available gives one
    // row per page, so the truncation must not lose a row to rounding.
    for (double h : {5 * kPxPerMm, 113.3859 + 18.89765 * 4, available / 7, available / 13, available}) {
        ListReport lr(40, h);
        const int perPage = lr.predictedRows();
        ASSERT_GT(perPage, 0);
        const auto prepared = prepareReport(lr.report);
        // Ceiling division: with 7 rows per page, (40 + 6) / 7 = 6 pages, the last holding 40 - 35
        // = 5 rows.
        const int pages = (40 + perPage - 1) / perPage;
        ASSERT_EQ(int(prepared->pages.size()), pages) << h;
        int seen = 0;
        for (int p = 0; p < pages; ++p) {
            const PreparedPage &page = prepared->pages[size_t(p)];
            const QStringList rows = textsNamed(page, "RowMemo");
            // Every page is full except possibly the last, which holds the remainder.
            EXPECT_EQ(rows.size(), std::min(perPage, 40 - seen)) << "height " << h << " page " << p;
            EXPECT_EQ(rows.value(0), QStringLiteral("M%1").arg(seen + 1));
            seen += int(rows.size());
            // Header at the top of the printable area, footer at its foot, data stacked under the header.
            EXPECT_NEAR(itemsNamed(page, "Memo1").at(0)->rect.top(), 10 * kPxPerMm, 1e-9);
            // The footer's 40 px band ends at 287 mm, so it sits at the foot of the printable area
            // however few rows the page holds.
            EXPECT_NEAR(itemsNamed(page, "PageNo").at(0)->rect.top(), 287 * kPxPerMm - 40, 1e-9);
            const auto first = itemsNamed(page, "RowMemo");
            EXPECT_NEAR(first.at(0)->rect.top(), 10 * kPxPerMm + 50, 1e-9);
            EXPECT_NEAR(first.at(0)->rect.left(), 10 * kPxPerMm, 1e-9);
            if (first.size() > 1) {
                // Consecutive rows step by exactly the band height, with no gap.
                EXPECT_NEAR(first[1]->rect.top() - first[0]->rect.top(), h, 1e-9);
            }
            EXPECT_EQ(textsNamed(page, "PageNo"), QStringList(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages)));
        }
        EXPECT_EQ(seen, 40);
    }
}

TEST(ReportPrepare, HooksRunInOrderAndDateComesFromTheClock)
{
    ListReport lr(2);
    QStringList calls;
    // Runs once, before any object is printed.
    lr.report.onBeginDoc = [&](Report &) { calls << "begin"; };
    // Receives the copy being printed, so changes here show in the output only.
    lr.report.onBeforePrint = [&](ReportObject &view) {
        calls << view.name();
        if (view.name() == "RowMemo")
            view.setProperty("Text", view.property("Text").toString() + " [DATE]");
    };
    PrepareOptions options;
    // An injected clock makes [DATE] deterministic.
    options.clock = [] { return QDate(2026, 1, 2); };
    const auto prepared = prepareReport(lr.report, options);
    // Header memo first, then one call per row, then the footer memo.
    EXPECT_EQ(calls, QStringList({"begin", "Memo1", "RowMemo", "RowMemo", "PageNo"}));
    EXPECT_EQ(textsNamed(prepared->pages[0], "RowMemo").at(0),
              "M1 " + QLocale().toString(QDate(2026, 1, 2), QLocale::ShortFormat));
    // prepareReport also stores its result on the report.
    EXPECT_EQ(lr.report.prepared(), prepared);
    // The design is untouched by what the hook did to the printed copy.
    EXPECT_EQ(lr.report.findObject("RowMemo")->property("Text").toString(), "[Main.\"Model\"]");
}

TEST(ReportPrepare, ColumnsGoAcrossThenDown)
{
    ListReport lr(7);
    lr.data->setProperty("Columns", 3);
    lr.data->setProperty("ColumnWidth", 200.0);
    const auto prepared = prepareReport(lr.report);
    ASSERT_EQ(prepared->pages.size(), 1u);
    const auto cells = itemsNamed(prepared->pages[0], "RowMemo");
    ASSERT_EQ(cells.size(), 7u);
    // With 3 columns of width 200, row i goes to column i % 3 on line i / 3; row M5 (i = 4) lands
    // at x0 + 200, y0 + h.
    const double x0 = 10 * kPxPerMm, y0 = 10 * kPxPerMm + 50, h = lr.data->height();
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(cells[size_t(i)]->rect.left(), x0 + (i % 3) * 200, 1e-9) << i;
        EXPECT_NEAR(cells[size_t(i)]->rect.top(), y0 + (i / 3) * h, 1e-9) << i;
        EXPECT_EQ(cells[size_t(i)]->text(), QStringLiteral("M%1").arg(i + 1));
    }
    // One column or none: one cell per line.
    for (int columns : {0, 1}) {
        lr.data->setProperty("Columns", columns);
        const auto again = prepareReport(lr.report);
        const auto rows = itemsNamed(again->pages[0], "RowMemo");
        EXPECT_NEAR(rows[1]->rect.left(), x0, 1e-9);
        EXPECT_NEAR(rows[1]->rect.top(), y0 + h, 1e-9);
    }
}

TEST(ReportPrepare, GroupsStartNewPagesAndReprintOnContinuation)
{
    // Zero rows here; the 14 rows with families are added below, each 100 px tall.
    ListReport lr(0, 100);
    const char *families[] = {"A", "A", "B", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C"};
    for (int i = 0; i < 14; ++i)
        lr.main.addRow({QStringLiteral("M%1").arg(i + 1), QString::fromLatin1(families[i])});
    ReportObject *group = lr.report.createObject(ObjectKind::GroupHeader, lr.page);
    group->setTop(90);
    group->setHeight(20);
    // The group breaks whenever Main."Family" changes value, giving groups A, B and C.
    group->setProperty("Condition", QStringLiteral("<Main.\"Family\">"));
    // Each group after the first starts on a fresh page, and a group header that spills onto a new
    // page prints again there.
    group->setProperty("StartNewPage", true);
    group->setProperty("ReprintOnNewPage", true);
    ReportObject *groupMemo = lr.report.createObject(ObjectKind::Memo, group);
    groupMemo->setName("GroupMemo");
    groupMemo->setProperty("Text", QStringLiteral("[Main.\"Family\"] "));
    const auto prepared = prepareReport(lr.report);
    // Page 1: A (2 rows); page 2: B; page 3 and on: C, whose 11 rows need more than one page.
    const int perPage = int((277 * kPxPerMm - 90 - 20) / 100);
    ASSERT_LT(perPage, 11);
    // One page for A, one for B, and ceil(11 / perPage) for C.
    ASSERT_EQ(int(prepared->pages.size()), 2 + (11 + perPage - 1) / perPage);
    EXPECT_EQ(textsNamed(prepared->pages[0], "RowMemo"), QStringList({"M1", "M2"}));
    EXPECT_EQ(textsNamed(prepared->pages[0], "GroupMemo"), QStringList({"A "}));
    EXPECT_EQ(textsNamed(prepared->pages[1], "GroupMemo"), QStringList({"B "}));
    EXPECT_EQ(textsNamed(prepared->pages[2], "GroupMemo"), QStringList({"C "}));
    EXPECT_EQ(textsNamed(prepared->pages[2], "RowMemo").size(), perPage);
    // The continuation page repeats the header under the page header.
    EXPECT_EQ(textsNamed(prepared->pages[3], "GroupMemo"), QStringList({"C "}));
    // The reprinted header takes the first data position, right under the page header.
    EXPECT_NEAR(itemsNamed(prepared->pages[3], "GroupMemo")[0]->rect.top(), 10 * kPxPerMm + 50, 1e-9);

    // Made invisible with the condition "1=1", the header prints nowhere and breaks nothing.
    group->setProperty("Condition", QStringLiteral("1=1"));
    group->setVisible(false);
    const auto flat = prepareReport(lr.report);
    EXPECT_EQ(int(flat->pages.size()), (14 + (lr.predictedRows()) - 1) / lr.predictedRows());
    EXPECT_TRUE(textsNamed(flat->pages[0], "GroupMemo").isEmpty());
}

// A group header never stands alone at the foot of a page: when its first row does not fit under it,
// the header goes to the next page with the row, in one column and in several.
TEST(ReportPrepare, GroupHeaderMovesToTheNextPageWithItsFirstRow)
{
    const double rowHeight = 110, headerHeight = 20;
    const double available = 277 * kPxPerMm - 90;
    // aRows is how many A rows fit under the A header; left is the space remaining after them.
    const int aRows = int((available - headerHeight) / rowHeight);
    const double left = available - headerHeight - aRows * rowHeight;
    ASSERT_GE(left, headerHeight);  // room for the next header, not for its row
    ASSERT_LT(left, headerHeight + rowHeight);
    for (int columns : {1, 3}) {
        SCOPED_TRACE(columns);
        ListReport lr(0, rowHeight);
        // aRows * columns rows fill exactly aRows lines, whether one column or three.
        for (int i = 0; i < aRows * columns; ++i)
            lr.main.addRow({QStringLiteral("A%1").arg(i + 1), QStringLiteral("A")});
        for (int i = 0; i < 2; ++i)
            lr.main.addRow({QStringLiteral("B%1").arg(i + 1), QStringLiteral("B")});
        if (columns > 1) {
            lr.data->setProperty("Columns", columns);
            lr.data->setProperty("ColumnWidth", 200.0);
        }
        ReportObject *group = lr.report.createObject(ObjectKind::GroupHeader, lr.page);
        group->setTop(90);
        group->setHeight(headerHeight);
        group->setProperty("Condition", QStringLiteral("<Main.\"Family\">"));
        group->setProperty("ReprintOnNewPage", true);
        ReportObject *groupMemo = lr.report.createObject(ObjectKind::Memo, group);
        groupMemo->setName("GroupMemo");
        groupMemo->setProperty("Text", QStringLiteral("[Main.\"Family\"]"));
        const auto prepared = prepareReport(lr.report);
        // The B header moved with its rows, so no third page and no lone header at the foot of
        // page 1.
        ASSERT_EQ(prepared->pages.size(), 2u);
        EXPECT_EQ(textsNamed(prepared->pages[0], "GroupMemo"), QStringList({"A"}));
        EXPECT_EQ(textsNamed(prepared->pages[0], "RowMemo").size(), aRows * columns);
        EXPECT_EQ(textsNamed(prepared->pages[1], "GroupMemo"), QStringList({"B"}));
        EXPECT_EQ(textsNamed(prepared->pages[1], "RowMemo"), QStringList({"B1", "B2"}));
        EXPECT_NEAR(itemsNamed(prepared->pages[1], "GroupMemo")[0]->rect.top(), 10 * kPxPerMm + 50, 1e-9);
    }
}

TEST(ReportPrepare, SubreportPrintsInPlacePerMasterRow)
{
    ListReport lr(2);
    lr.data->setHeight(30);
    ListDataSet detail{"Detail 1", {"Weight"}};
    // Called as the master moves: the detail rows are rebuilt from the current Main row, giving M1
    // one row and M2 two.
    detail.onMasterMoved = [&](ListDataSet &d) {
        d.clearRows();
        const QString model = lr.main.value("Model").toString();
        d.addRow({model + "-a"});
        if (model == "M2")
            d.addRow({model + "-b"});
    };
    lr.report.registerDataSet(&detail);
    ReportPage *summaryPage = lr.report.addPage();
    // Zero margins, so the subreport's cells are offset only by the subreport's own position.
    summaryPage->setMargins(0, 0, 0, 0);
    ReportObject *sband = lr.report.createObject(ObjectKind::MasterData, summaryPage);
    sband->setProperty("DataSet", QStringLiteral("Detail 1"));
    sband->setHeight(18.89765);
    // Two columns of 56.69295 px put M2's two detail rows side by side.
    sband->setProperty("Columns", 2);
    sband->setProperty("ColumnWidth", 56.69295);
    ReportObject *smemo = lr.report.createObject(ObjectKind::Memo, sband);
    smemo->setName("SummaryMemo");
    smemo->setGeometry(0, 0, 56.69295, 18.89765);
    smemo->setProperty("DataSet", QStringLiteral("Detail 1"));
    smemo->setProperty("DataField", QStringLiteral("Weight"));
    ReportObject *sub = lr.report.createObject(ObjectKind::Subreport, lr.data);
    sub->setGeometry(204, 3, 113.3859, 18.89765);
    sub->setProperty("Page", summaryPage->name());
    // Prints the subreport page inside the master band instead of as a page of its own.
    sub->setProperty("PrintOnParent", true);
    const auto prepared = prepareReport(lr.report);
    ASSERT_EQ(prepared->pages.size(), 1u);  // the subreport's page does not print alone
    const auto cells = itemsNamed(prepared->pages[0], "SummaryMemo");
    ASSERT_EQ(cells.size(), 3u);
    const double x0 = 10 * kPxPerMm, y0 = 10 * kPxPerMm + 50;
    EXPECT_EQ(cells[0]->text(), "M1-a");
    // Left margin plus the subreport's left of 204 in the band; top is the band top plus 3.
    EXPECT_NEAR(cells[0]->rect.left(), x0 + 204, 1e-9);
    EXPECT_NEAR(cells[0]->rect.top(), y0 + 3, 1e-9);
    EXPECT_EQ(cells[1]->text(), "M2-a");
    // The second master row starts 30 px lower, the band height set above.
    EXPECT_NEAR(cells[1]->rect.top(), y0 + 30 + 3, 1e-9);
    EXPECT_EQ(cells[2]->text(), "M2-b");
    // M2-b goes into the second column at the same line.
    EXPECT_NEAR(cells[2]->rect.left(), x0 + 204 + 56.69295, 1e-9);
}

TEST(ReportPrepare, PageViewsPrintOnceAndBandViewsAlign)
{
    ListReport lr(200);
    // Placed on the page itself, not in a band.
    ReportObject *stamp = lr.report.createObject(ObjectKind::Memo, lr.page);
    stamp->setGeometry(20, 30, 100, 20);
    stamp->setProperty("Text", QStringLiteral("once"));
    ReportObject *wide = lr.report.createObject(ObjectKind::Memo, lr.data);
    wide->setName("Wide");
    wide->setGeometry(50, 0, 10, 10);
    wide->setProperty("Align", AlignToWidth);
    ReportObject *right = lr.report.createObject(ObjectKind::Line, lr.data);
    right->setGeometry(0, 0, 30, 0);
    right->setProperty("Align", AlignToRight);
    const auto prepared = prepareReport(lr.report);
    ASSERT_GT(prepared->pages.size(), 1u);
    EXPECT_EQ(textsNamed(prepared->pages[0], stamp->name()), QStringList({"once"}));
    // A page-level view prints on the first page only, offset by the top margin.
    EXPECT_NEAR(itemsNamed(prepared->pages[0], stamp->name())[0]->rect.top(), 10 * kPxPerMm + 30, 1e-9);
    EXPECT_TRUE(itemsNamed(prepared->pages[1], stamp->name()).empty());
    const PreparedItem *w = itemsNamed(prepared->pages[0], "Wide")[0];
    // AlignToWidth stretches the memo across the band from the 10 mm left margin, 190 mm wide to
    // the 200 mm right edge.
    EXPECT_NEAR(w->rect.left(), 10 * kPxPerMm, 1e-9);
    EXPECT_NEAR(w->rect.width(), 190 * kPxPerMm, 1e-6);
    const PreparedItem *l = itemsNamed(prepared->pages[0], right->name())[0];
    // AlignToRight keeps the line's 30 px length and moves it to end at the right edge, still
    // horizontal.
    EXPECT_NEAR(l->p1.x(), 200 * kPxPerMm - 30, 1e-6);
    EXPECT_NEAR(l->p2.x(), 200 * kPxPerMm, 1e-6);
    EXPECT_EQ(l->p1.y(), l->p2.y());
}

TEST(ReportPrepare, CentimetresToPixelsInFourDecimalFixedPoint)
{
    struct Case
    {
        double cm;
        double px;
    } cases[] = {
        {3, 113.3859},
        {4, 151.1812},
        {0.5, 18.8976},    // 18.89765: the half goes to the even neighbour
        {1.5, 56.693},     // 56.69295 goes up to the even 56.6930
        {1.23456, 46.6621},  // the value itself is first cut to four decimals
        {0, 0},
    };
    // EXPECT_DOUBLE_EQ allows only a few units of last-place error, so results must equal the
    // four-decimal values.
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(centimetresToPixels(c.cm), c.px) << c.cm;
}

TEST(ReportPrepare, PictureStepLoadsFilesClearsMissingOnesAndSizesFromFields)
{
    const QString dir = qzl::test::freshDir();
    const QString jpeg = dir + "/a.jpg";
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    // A real 40 x 30 JPEG on disk for the first row to load by path.
    ASSERT_TRUE(img.save(jpeg, "JPEG"));

    Report report;
    ListDataSet main{"Main", {"Images", "Mask Height", "Mask Width"}};
    // Field values are in centimetres: height 3 and width 4 become 113.3859 and 151.1812 px. The
    // second row gives its width as the string "4", which still sizes the frame.
    main.addRow({jpeg, 3, 4});
    main.addRow({dir + "/missing.jpg", 3, "4"});
    main.addRow({QByteArray("bytes"), 1, 1});
    report.registerDataSet(&main);
    ReportPage *page = report.addPage();
    ReportObject *band = report.createObject(ObjectKind::MasterData, page);
    band->setProperty("DataSet", QStringLiteral("Main"));
    band->setHeight(200);
    ReportObject *both = report.createObject(ObjectKind::Picture, band);
    both->setGeometry(0, 0, 10, 10);
    both->setProperty("AutoSize", true);
    both->setProperty("Center", true);
    for (const char *p : {"DataSet"})
        both->setProperty(p, QStringLiteral("Main"));
    both->setProperty("DataField", QStringLiteral("Images"));
    // The property names are used as they stand; both must be set for the size to come from
    // fields, as the one-property picture shows.
    both->setProperty("FieldAltezza", QStringLiteral("Mask Height"));
    both->setProperty("FieldLarghezza", QStringLiteral("Mask Width"));
    ReportObject *one = report.createObject(ObjectKind::Picture, band);
    one->setGeometry(0, 0, 10, 20);
    one->setProperty("DataSet", QStringLiteral("Main"));
    one->setProperty("DataField", QStringLiteral("Images"));
    one->setProperty("FieldAltezza", QStringLiteral("Mask Height"));
    ReportObject *stored = report.createObject(ObjectKind::Picture, page);
    stored->setProperty("Picture", QByteArray("stored"));

    const auto prepared = prepareReport(report);
    const auto rows = itemsNamed(prepared->pages[0], both->name());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->picturePath, jpeg);
    EXPECT_DOUBLE_EQ(rows[0]->rect.height(), 113.3859);
    EXPECT_DOUBLE_EQ(rows[0]->rect.width(), 151.1812);
    // Sized from fields, the picture is stretched and its aspect ratio dropped, even with Center
    // set.
    EXPECT_FALSE(rows[0]->keepAspectRatio);
    EXPECT_TRUE(rows[0]->stretched);
    // The next row's file is missing: an empty frame, not the previous picture.
    EXPECT_TRUE(rows[1]->picturePath.isEmpty());
    EXPECT_TRUE(rows[1]->pictureBytes.isEmpty());
    // The missing file still gets its frame sized from the row's fields.
    EXPECT_DOUBLE_EQ(rows[1]->rect.width(), 151.1812);
    // A blob value is the picture.
    EXPECT_EQ(rows[2]->pictureBytes, QByteArray("bytes"));
    // One property alone changes nothing.
    const auto single = itemsNamed(prepared->pages[0], one->name());
    // With only FieldAltezza set, the design's 10 x 20 size and aspect ratio are kept.
    EXPECT_EQ(single[0]->rect.size(), QSizeF(10, 20));
    EXPECT_TRUE(single[0]->keepAspectRatio);
    // Without a dataset the stored picture prints unchanged.
    EXPECT_EQ(itemsNamed(prepared->pages[0], stored->name())[0]->pictureBytes, QByteArray("stored"));
}
