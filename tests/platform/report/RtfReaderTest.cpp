/*
 * Checks readRtf, which turns RTF into paragraphs of styled runs, and rtfPlainText, which keeps
 * only the text. Together they must cope with code pages, skipped groups, Unicode escapes with
 * fallbacks, and damaged or non-RTF input.
 */
#include "platform/report/RtfReader.h"

#include <gtest/gtest.h>

using namespace qzl::report;

TEST(RtfReader, FontsSizesStylesAndParagraphs)
{
    // Sizes come in half points, so fs20 gives 10 and fs28 gives 14; qc centres and is expected as
    // alignment 2, and the colour table adds no text.
    const auto paras = readRtf("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                               "{\\f1 Times New Roman;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                               "\\f0\\fs20 Hello \\b bold\\b0\\par\\qc\\f1\\fs28\\i caf\\'e9 \\u937?\\i0\\par}");
    // Each par ends a paragraph and nothing follows the last one, so there are two.
    ASSERT_EQ(paras.size(), 2u);
    EXPECT_EQ(paras[0].align, 0);
    // The b control starts a new run, splitting the first paragraph into plain and bold text.
    ASSERT_EQ(paras[0].runs.size(), 2u);
    EXPECT_EQ(paras[0].runs[0].text, "Hello ");
    EXPECT_EQ(paras[0].runs[0].fontName, "Arial");
    EXPECT_EQ(paras[0].runs[0].fontSize, 10);
    EXPECT_FALSE(paras[0].runs[0].bold);
    EXPECT_EQ(paras[0].runs[1].text, "bold");
    EXPECT_TRUE(paras[0].runs[1].bold);
    EXPECT_EQ(paras[1].align, 2);
    ASSERT_EQ(paras[1].runs.size(), 1u);
    EXPECT_EQ(paras[1].runs[0].text, "caf\u00e9 \u03a9");
    EXPECT_EQ(paras[1].runs[0].fontName, "Times New Roman");
    EXPECT_EQ(paras[1].runs[0].fontSize, 14);
    EXPECT_TRUE(paras[1].runs[0].italic);
}

TEST(RtfReader, PlainTextOfEdgeCases)
{
    struct Case
    {
        const char *why;
        QByteArray in;
        QString out;
    } cases[] = {
        {"greek code page", "{\\rtf1\\ansi\\ansicpg1253 \\'c1\\'e8}", "\u0391\u03b8"},
        {"greek font charset", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset161 Arial;}}\\f0 \\'c1}", "\u0391"},
        {"skipped destinations",
         "{\\rtf1{\\*\\generator Msftedit 5;}{\\info{\\title X}}{\\stylesheet{\\s0 Normal;}}Text}", "Text"},
        {"unicode with fallback skip", "{\\rtf1\\uc1 \\u8364?\\uc2 \\u8364\\'80\\'80 x}", "\u20ac\u20ac x"},
        {"negative unicode", "{\\rtf1 \\u-3913?}", QString(QChar(char16_t(65536 - 3913)))},
        {"escaped braces", "{\\rtf1 a\\{b\\}c\\\\}", "a{b}c\\"},
        {"line break in the source is not text", "{\\rtf1 a\r\nb}", "ab"},
        {"damaged: unterminated", "{\\rtf1 Hello {\\b world", "Hello world"},
        {"damaged: bad hex", "{\\rtf1 a\\'zzb}", "ab"},
        {"damaged: truncated control", "{\\rtf1 a\\", "a"},
        {"not rtf", "plain\nsecond", "plain\nsecond"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rtfPlainText(c.in), c.out) << c.why;
}
