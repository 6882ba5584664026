/*
 * Exercises the report model: creating, naming, finding and deleting objects, the defaults that
 * pages and views start with, how paper number and orientation set a page's size and margins,
 * copying a band into another report, and the paper lookup service. Objects are named by kind plus
 * the lowest free number in the report that holds them. Every check runs on a fresh Report, so the
 * numbering starts from nothing in each test.
 */
#include "platform/report/ReportObjects.h"
#include "platform/report/Papers.h"

#include <gtest/gtest.h>

using namespace qzl::report;

TEST(ReportObjects, NewObjectsTakeTheFirstFreeNumberOfTheirKind)
{
    Report r;
    ReportPage *p = r.addPage();
    EXPECT_EQ(p->name(), "Page1");
    // The band gets its kind's name with number 1, since no MasterData exists yet in this report.
    ReportObject *band = r.createObject(ObjectKind::MasterData, p);
    EXPECT_EQ(band->name(), "MasterData1");
    EXPECT_EQ(r.createObject(ObjectKind::Memo, band)->name(), "Memo1");
    ReportObject *m2 = r.createObject(ObjectKind::Memo, band);
    EXPECT_EQ(m2->name(), "Memo2");
    // Deleting Memo1 frees number 1 while Memo2 keeps its name, so numbering fills the lowest gap
    // rather than counting on from the highest.
    r.deleteObject(r.findObject("Memo1"));
    // The freed number is taken again.
    EXPECT_EQ(r.createObject(ObjectKind::Memo, p)->name(), "Memo1");
    EXPECT_EQ(r.findObject("Memo2"), m2);
    EXPECT_EQ(r.findFirstBand(ObjectKind::MasterData), band);
    // No page header was created, so the lookup gives null instead of throwing.
    EXPECT_EQ(r.findFirstBand(ObjectKind::PageHeader), nullptr);
    // Bands stand only on pages, views not in views.
    EXPECT_THROW(r.createObject(ObjectKind::PageHeader, band), ReportError);
    EXPECT_THROW(r.createObject(ObjectKind::Memo, m2), ReportError);
}

TEST(ReportObjects, DefaultsOfPagesAndViews)
{
    Report r;
    ReportPage *p = r.addPage();
    // A new page starts on paper number 9, 210 by 297, portrait, with margins of 10.
    EXPECT_EQ(p->paperSize(), 9);
    EXPECT_EQ(p->paperWidth(), 210);
    EXPECT_EQ(p->paperHeight(), 297);
    EXPECT_EQ(p->orientation(), 0);
    EXPECT_EQ(p->leftMargin(), 10);
    EXPECT_EQ(p->bottomMargin(), 10);
    ReportObject *band = r.createObject(ObjectKind::MasterData, p);
    ReportObject *pic = r.createObject(ObjectKind::Picture, band);
    EXPECT_TRUE(pic->property("Stretched").toBool());
    EXPECT_TRUE(pic->property("KeepAspectRatio").toBool());
    EXPECT_FALSE(pic->property("Center").toBool());
    EXPECT_FALSE(pic->property("AutoSize").toBool());
    ReportObject *memo = r.createObject(ObjectKind::Memo, band);
    EXPECT_EQ(memo->property("FontName").toString(), "Arial");
    EXPECT_EQ(memo->property("FontSize").toDouble(), 10);
    ReportObject *bar = r.createObject(ObjectKind::BarCode, band);
    EXPECT_EQ(bar->property("Text").toString(), "0");
    EXPECT_TRUE(bar->property("CalcCheckSum").toBool());
    EXPECT_TRUE(bar->property("ShowText").toBool());
    // Reading a property the object does not have throws ReportError rather than giving an empty
    // value.
    EXPECT_THROW(memo->property("NoSuchProperty"), ReportError);
}

TEST(ReportObjects, PaperNumberAndOrientation)
{
    Report r;
    ReportPage *p = r.addPage();
    p->setMargins(5, 10, 15, 20);
    p->setPaperSize(11);  // A5
    EXPECT_NEAR(p->paperWidth(), 148, 0.5);
    EXPECT_NEAR(p->paperHeight(), 210, 0.5);
    p->setOrientation(1);
    // Landscape exchanges the size and turns the margins: left takes the old top.
    EXPECT_NEAR(p->paperWidth(), 210, 0.5);
    EXPECT_NEAR(p->paperHeight(), 148, 0.5);
    // Worked through: margins 5, 10, 15, 20 become left 10, top 15, right 20, bottom 5, so each
    // side takes the value of the side after it.
    EXPECT_EQ(p->leftMargin(), 10);
    EXPECT_EQ(p->topMargin(), 15);
    EXPECT_EQ(p->rightMargin(), 20);
    EXPECT_EQ(p->bottomMargin(), 5);
    // Choosing a standard paper while in landscape keeps the page landscape, so A4 comes out 297
    // wide.
    p->setPaperSize(9);  // A4 in landscape
    EXPECT_NEAR(p->paperWidth(), 297, 0.5);
    EXPECT_NEAR(p->paperHeight(), 210, 0.5);
    // Back in portrait the margins turn back, giving left 5 and bottom 20 again.
    p->setOrientation(0);
    EXPECT_NEAR(p->paperWidth(), 210, 0.5);
    EXPECT_EQ(p->leftMargin(), 5);
    EXPECT_EQ(p->bottomMargin(), 20);
    // The custom paper keeps the size it has.
    p->setPaperWidth(100);
    p->setPaperHeight(120);
    p->setPaperSize(kCustomPaper);
    EXPECT_EQ(p->paperWidth(), 100);
    EXPECT_EQ(p->paperHeight(), 120);
}

TEST(ReportObjects, CopyBandRenamesClashingChildren)
{
    Report source;
    ReportPage *sp = source.addPage();
    ReportObject *header = source.createObject(ObjectKind::PageHeader, sp);
    header->setHeight(40);
    header->setProperty("Child", QStringLiteral("Child1"));
    ReportObject *logo = source.createObject(ObjectKind::Picture, header);
    ReportObject *memo = source.createObject(ObjectKind::Memo, header);
    memo->setProperty("Text", QStringLiteral("Company"));
    logo->setName("Logo");

    Report dest;
    ReportPage *dp = dest.addPage();
    ReportObject *data = dest.createObject(ObjectKind::MasterData, dp);
    dest.createObject(ObjectKind::Memo, data);  // Memo1 is taken in the destination
    // Names are checked against the destination: PageHeader1 is free, Logo does not clash, and
    // Memo1 is taken there, so the copied memo becomes Memo2.
    ReportObject *copy = dest.copyBand(*header, dp);
    ASSERT_EQ(copy->children().size(), 2u);
    EXPECT_EQ(copy->name(), "PageHeader1");
    EXPECT_EQ(copy->children()[0]->name(), "Logo");
    EXPECT_EQ(copy->children()[1]->name(), "Memo2");
    // Everything but the name travels with the copy, here the memo's text and the band height of
    // 40.
    EXPECT_EQ(copy->children()[1]->property("Text").toString(), "Company");
    EXPECT_EQ(copy->height(), 40);
    // The child band was not copied, so the link would dangle.
    EXPECT_EQ(copy->property("Child").toString(), "");
    // The source is untouched.
    EXPECT_EQ(memo->name(), "Memo1");
}

TEST(Papers, NumberOfANameFallsBackToTheFirstPaper)
{
    // The papers keep this order, and the first one, Letter with number 1, is what any unknown
    // name maps to.
    FixedPaperService papers({{"Letter", 1, {215.9, 279.4}}, {"A4", 9, {210, 297}}, {"A5", 11, {148, 210}}});
    EXPECT_EQ(papers.paperNumber("A4"), 9);
    EXPECT_EQ(papers.paperNumber("Tabloid"), 1);
    EXPECT_EQ(papers.paperName(11), "A5");
    EXPECT_EQ(papers.paperNames(), QStringList({"Letter", "A4", "A5"}));
    // With no papers there is no first paper to fall back on, so the number is 0.
    EXPECT_EQ(FixedPaperService({}).paperNumber("A4"), 0);
    const std::vector<Paper> builtIn = builtInPapers();
    ASSERT_FALSE(builtIn.empty());
    // The built-in list starts with number 9, the same paper number a new page takes.
    EXPECT_EQ(builtIn.front().number, 9);
    for (const Paper &p : builtIn)
        EXPECT_GT(p.number, 0) << p.name.toStdString();
}
