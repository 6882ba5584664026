/*
 * Tests the catalogue's global helpers: turning dotted version text into zero-padded text that
 * sorts as text, reading one version part at a time, finding a free file name, and replacing the
 * "rs_" placeholders of report templates with their captions.
 */
#include "CatalogueFixture.h"

#include "catalogue/SeedData.h"
#include "catalogue/UGlobals.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qzl::catalogue;

TEST(Globals, NormalizeVersionTable)
{
    struct Case
    {
        const char *version;
        const char *expected;  // nullptr: conversion error
    };
    // Each row with a null expected value must make NormalizeVersion throw std::invalid_argument
    // rather than return text.
    const Case cases[] = {
        {"2.0.0.69", "000002.000000.000000.000069"},
        {"3.0.0.10", "000003.000000.000000.000010"},
        {"2.0.0.65537", "000002.000000.000000.000001"},  // parts keep only 16 bits
        {"1.2.3", nullptr},                              // three parts: the fourth piece is empty
        {"1.2.x.4", nullptr},                            // letters
        {"", nullptr},
    };
    for (const Case &c : cases) {
        if (c.expected) {
            EXPECT_EQ(NormalizeVersion(QString::fromLatin1(c.version), "000000"),
                      QString::fromLatin1(c.expected))
                << c.version;
        } else {
            EXPECT_THROW(NormalizeVersion(QString::fromLatin1(c.version), "000000"), std::invalid_argument)
                << c.version;
        }
    }
    // A block stamped above the program keeps every later block from running.
    EXPECT_GT(NormalizeVersion("3.0.0.10", "000000"), ExeVersionText(true, "000000"));
    // The program's own version, padded with "000000" to six digits a part, so text order matches
    // number order when blocks are compared.
    EXPECT_EQ(ExeVersionText(true, "000000"), "000002.000000.000000.000069");
    EXPECT_EQ(ExeVersionText(false, "000000"), "2.0.0.69");
}

TEST(Globals, NextVersionPartConsumesOnePiece)
{
    // 70000 keeps 70000 % 65536 = 4464; each call consumes one piece and its dot, and the third
    // call, on empty text, throws.
    QString text = "70000.5.";
    EXPECT_EQ(NextVersionPart(text), 70000 % 65536);
    EXPECT_EQ(text, "5.");
    EXPECT_EQ(NextVersionPart(text), 5);
    EXPECT_EQ(text, "");
    EXPECT_THROW(NextVersionPart(text), std::invalid_argument);
}

TEST(Globals, UniqueFileNameSkipsTakenNames)
{
    const QString dir = qzl::test::freshDir("unique");
    // A free name comes back unchanged; with pic.jpg and pic(1).jpg taken the counter reaches 2
    // and goes before the extension, and a name without an extension gets it at the end.
    EXPECT_EQ(UniqueFileName(dir + "/pic.jpg"), dir + "/pic.jpg");
    qzl::test::writeFile(dir + "/pic.jpg", "x");
    qzl::test::writeFile(dir + "/pic(1).jpg", "x");
    EXPECT_EQ(UniqueFileName(dir + "/pic.jpg"), dir + "/pic(2).jpg");
    qzl::test::writeFile(dir + "/noext", "x");
    EXPECT_EQ(UniqueFileName(dir + "/noext"), dir + "/noext(1)");
}

TEST(Globals, ReportCaptionsAreReplacedAndEscaped)
{
    qzl::catalogue::test::freshHome();
    // A small well-formed template: the placeholders in any letter case, and text around them kept.
    const QString fixture =
        "<Memo Text=\"[Main.&#34;RS_MODELNAME&#34;]\" DataField=\"rs_Spec05\"/>"
        "<Picture DataField=\"rs_ImagePath\"/><Memo Text=\"rs_Specification rs_Spec01\"/>";
    EXPECT_EQ(ReplaceReportCaptions(fixture),
              "<Memo Text=\"[Main.&#34;Model&#34;]\" DataField=\"Supplier Name\"/>"
              "<Picture DataField=\"Images\"/><Memo Text=\"Metal - Title Weight\"/>");
    // The stored templates keep no placeholder.
    for (int n = 1; n <= 11; ++n)
        EXPECT_FALSE(preparedReportTemplate(n).contains("rs_", Qt::CaseInsensitive)) << n;
}
