/*
 * Tests the report text evaluator: bracketed field expressions in memo text, style tags turned
 * into styled runs, and group conditions. The fixture's single-row data set has captions with
 * spaces, a dash, Greek letters and a quote. Its context resolves only the name Main and fixes the
 * page number and the date, so every case has a known output.
 */
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportText.h"

#include <gtest/gtest.h>

using namespace qzl::report;

namespace {

struct TextFixture : ::testing::Test
{
    ListDataSet main{"Main", {"Model", "Size - cm", "\u038c\u03bd\u03bf\u03bc\u03b1", "5\"", "Family", "Group", "Price"}};
    TextContext ctx;
    TextFixture()
    {
        main.addRow({"M-100", "30 x 40", "\u03b1\u03b2", "five", "Rings", "Gold", 12.5});
        // Any other data set name yields null, which the evaluator must print as empty.
        ctx.findDataSet = [this](const QString &n) { return n == "Main" ? &main : nullptr; };
        ctx.page = 3;
        ctx.date = QDate(2026, 12, 13);
    }
};

}  // namespace

TEST_F(TextFixture, Expressions)
{
    struct Case
    {
        const char *why;
        QString in;
        QString out;
    } cases[] = {
        {"plain field", "[Main.\"Model\"]", "M-100"},
        {"angle form", "[<Main.\"Model\">]", "M-100"},
        {"spaces and dash", "[Main.\"Size - cm\"]", "30 x 40"},
        {"greek caption", "[Main.\"\u038c\u03bd\u03bf\u03bc\u03b1\"]", "\u03b1\u03b2"},
        {"quote in the name runs to the last quote", "[Main.\"5\"\"]", "five"},
        {"two in a row", "[Main.\"Model\"] [Main.\"Family\"]!", "M-100 Rings!"},
        {"number", "[Main.\"Price\"]", "12.5"},
        {"page", "Page [PAGE#]", "Page 3"},
        {"total pages waits for the count", "[TOTALPAGES#]", QString(QChar(kTotalPagesMark))},
        {"unknown dataset prints empty", "[Other.\"Model\"]", ""},
        {"unknown field prints empty", "[Main.\"Nope\"]", ""},
        {"not an expression", "[1+2] [Main.Model] [", "[1+2] [Main.Model] ["},
        {"unclosed", "[Main.\"Model\"", "[Main.\"Model\""},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(evaluateText(c.in, ctx), c.out) << c.why;
    // The date follows the current locale's short format, so it is compared against QLocale rather
    // than a fixed string.
    EXPECT_EQ(evaluateText("[DATE]", ctx), QLocale().toString(QDate(2026, 12, 13), QLocale::ShortFormat));
}

TEST_F(TextFixture, TagsAreStyleToggles)
{
    struct Case
    {
        const char *why;
        QString in;
        std::vector<TextRun> out;
    } cases[] = {
        {"whole-row text", "<b>[Main.\"Model\"]</b> <i>[Main.\"Family\"]</i>",
         {{"M-100", StyleBold}, {" ", 0}, {"Rings", StyleItalic}}},
        {"closers out of order", "<b><i>X</b></i>Y", {{"X", StyleBold | StyleItalic}, {"Y", 0}}},
        {"all four", "<b><i><u><strike>Z</b></i></u></strike>",
         {{"Z", StyleBold | StyleItalic | StyleUnderline | StyleStrikeOut}}},
        {"other tags print as written", "<p>a<br>", {{"<p>a<br>", 0}}},
        {"a closer without opener", "</b>a", {{"a", 0}}},
    };
    // The second argument allows tags; the third is the base style that every run starts from.
    for (const Case &c : cases)
        EXPECT_EQ(evaluateRuns(c.in, true, 0, ctx), c.out) << c.why;
    // Without tags allowed they are text; a value is never read as a tag.
    EXPECT_EQ(evaluateRuns("<b>x</b>", false, 0, ctx), (std::vector<TextRun>{{"<b>x</b>", 0}}));
    // The field value itself contains tags; even with tags allowed, it must come out as plain text
    // in the base italic style.
    main.clearRows();
    main.addRow({"<b>M</b>"});
    EXPECT_EQ(evaluateRuns("[Main.\"Model\"]", true, StyleItalic, ctx),
              (std::vector<TextRun>{{"<b>M</b>", StyleItalic}}));
}

TEST_F(TextFixture, GroupConditions)
{
    // Only checks that both field values appear in the result, not the exact form the condition
    // string takes.
    const QString fg = evaluateCondition("<Main.\"Family\"> + <Main.\"Group\">", ctx);
    EXPECT_TRUE(fg.contains("Rings") && fg.contains("Gold"));
    // A condition without fields is kept to show that its value does not change with the row.
    const QString constant = evaluateCondition("1=1", ctx);
    main.clearRows();
    main.addRow({"", "", "", "", "Ring", "sGold"});
    // Concatenation keeps the terms apart: "Rings"+"Gold" is not "Ring"+"sGold".
    EXPECT_NE(evaluateCondition("<Main.\"Family\"> + <Main.\"Group\">", ctx), fg);
    EXPECT_EQ(evaluateCondition("1=1", ctx), constant);
}
