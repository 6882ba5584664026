/*
 * Checks how TFPageSettings::LoadPageSettings reads a page-setting row, its field list and its
 * mask row, together with the caller's column count, column width and paper sizes. A fixture
 * installs a fixed paper service listing Letter, A4 and a custom paper for each test and removes
 * it afterwards, so paper names resolve to known numbers and sizes. The cases cover paper choice,
 * the integer flags, every loaded field, per-field font styles and a setting row that lacks
 * columns.
 */
#include "catalogue/printing/ReportDataSets.h"
#include "catalogue/printing/UPrintEngine.h"
#include "foundation/nbMemTable.h"
#include "platform/report/Papers.h"

#include "tests/catalogue/printing/PageSettingRows.h"

#include <gtest/gtest.h>

using namespace qzl::catalogue;
using qzl::catalogue::test::PageSettingRows;

namespace {

struct PageSettings : ::testing::Test
{
    PageSettings()
    {
        qzl::report::setPaperService(std::make_unique<qzl::report::FixedPaperService>(
            std::vector<qzl::report::Paper>{{"Letter", 1, {215.9, 279.4}}, {"A4", 9, {210, 297}}, {"Custom", 256, {}}}));
    }
    // Removing the service again keeps later tests from seeing these papers.
    ~PageSettings() override { qzl::report::setPaperService(nullptr); }
};

}  // namespace

TEST_F(PageSettings, PaperNumberAndSizes)
{
    // A name the service lacks takes the first listed paper, Letter with number 1, but keeps the
    // caller's sizes. The custom paper reports 210 x 297 although the caller passed 100 x 120, and
    // A4 with 0 x 0 keeps the zeros.
    struct Case
    {
        const char *why;
        const char *paper;
        double callerW, callerH;
        int number;
        double w, h;
    } cases[] = {
        {"custom paper: 210 x 297 whatever the caller gave", "Custom", 100, 120, 256, 210, 297},
        {"the print wizard's 0 x 0 is taken over", "A4", 0, 0, 9, 0, 0},
        {"the caller's sizes", "A4", 190, 297, 9, 190, 297},
        {"a name the printer lacks: its first paper", "Tabloid", 50, 60, 1, 50, 60},
    };
    for (const Case &c : cases) {
        PageSettingRows rows;
        rows.set("PAPER_NAME", c.paper);
        rows.setting.Post();
        TFPageSettings ps;
        // After the three row sets come 3 columns, a 63.3 column width, and the caller's paper
        // width and height.
        ps.LoadPageSettings(rows.settingRows, rows.fieldRows, rows.maskRows, 3, 63.3, c.callerW, c.callerH);
        EXPECT_EQ(ps.PaperSize, c.number) << c.why;
        EXPECT_EQ(ps.PaperWidth, c.w) << c.why;
        EXPECT_EQ(ps.PaperHeight, c.h) << c.why;
        EXPECT_EQ(ps.PaperName, c.paper) << c.why;
    }
}

// Each of the three flags is stored as an integer and reads as true only for -1; 0, null and 1 all
// read false. The other values are checked against what PageSettingRows writes.
TEST_F(PageSettings, LoadsEveryFieldAndOnlyMinusOneIsTrue)
{
    struct Case
    {
        QVariant stored;
        bool expected;
    } cases[] = {{-1, true}, {0, false}, {QVariant(), false}, {1, false}};
    for (const Case &c : cases) {
        PageSettingRows rows;
        rows.set("DATA_ON_WHOLE_ROW", c.stored);
        rows.set("PICTURE_SHOW_BORDER", c.stored);
        rows.set("AUTOSIZE_SORT_MASKS", c.stored);
        rows.setting.Post();
        TFPageSettings ps;
        ps.LoadPageSettings(rows.settingRows, rows.fieldRows, rows.maskRows, 3, 63.3, 210, 297);
        EXPECT_EQ(ps.DataOnWholeRow, c.expected) << c.stored.toString().toStdString();
        EXPECT_EQ(ps.PictureShowBorder, c.expected);
        EXPECT_EQ(ps.AutosizeSortMasks, c.expected);
        EXPECT_EQ(ps.Font.Name, "Arial");
        EXPECT_EQ(ps.Font.Size, 9);
        EXPECT_EQ(ps.MaskWidth, 60);
        EXPECT_EQ(ps.MaskHeight, 40);
        EXPECT_EQ(ps.DataPosition, 1);
        EXPECT_EQ(ps.DataWidth, 40);
        EXPECT_EQ(ps.CatalogueType, 2);
        EXPECT_EQ(ps.SummaryCount, 5);
        EXPECT_EQ(ps.ColumnCount, 3);
        EXPECT_EQ(ps.ColumnWidth, 63.3);
        EXPECT_EQ(ps.PageTemplateXml, "<Report version=\"1\"/>");
        EXPECT_EQ(ps.FieldNames, QStringList({"Model", "Description", "Weight"}));
        EXPECT_TRUE(rows.fields.Eof());  // left after its last row
    }
}

// FieldFontStyle adds 1 for bold, 2 for italic, 4 for underline and 8 for strikeout. Model's bold
// and underline give 1 + 4 = 5, and Weight's four flags give 15. Unknown names give 0.
TEST_F(PageSettings, FieldFontStyleAndMissingColumn)
{
    PageSettingRows rows;
    TFPageSettings ps;
    EXPECT_EQ(ps.FieldFontStyle("Model"), 0);  // nothing loaded yet
    ps.LoadPageSettings(rows.settingRows, rows.fieldRows, rows.maskRows, 1, 0, 0, 0);
    EXPECT_EQ(ps.FieldFontStyle("Model"), 5);  // bold + underline
    EXPECT_EQ(ps.FieldFontStyle("Description"), 2);
    EXPECT_EQ(ps.FieldFontStyle("Weight"), 15);
    EXPECT_EQ(ps.FieldFontStyle("Barcode"), 0);
    EXPECT_EQ(ps.FieldFontStyle("model"), 0);  // exact names only

    // A setting row with only FONT_NAME makes loading throw EDatabaseError when the other columns
    // are read.
    TnbmtMemTable lacking;
    lacking.AddField("FONT_NAME", ftString, 50);
    lacking.Open();
    lacking.Append();
    lacking.Post();
    TMemTableRows lackingRows("PageSettings", lacking);
    EXPECT_THROW(ps.LoadPageSettings(lackingRows, rows.fieldRows, rows.maskRows, 1, 0, 0, 0), EDatabaseError);
}
