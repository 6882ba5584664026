/*
 * Checks the report XML format. A report holding every object kind and texts that need escaping
 * must save, load and save again to the same ASCII bytes, with its values intact. Default
 * attributes are left out and numbers are written in their shortest form. The text escaper follows
 * a fixed rule. Unreadable input throws a ReportError naming its line and leaves the loaded report
 * and its file name as they were. buildFullReport supplies the content that the round-trip and
 * modified-flag tests share.
 */
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportXml.h"
#include "platform/report/ReportXmlText.h"

#include "tests/support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qzl::report;

namespace {

// A report with every kind of object and texts that need escaping.
void buildFullReport(Report &r)
{
    // The test later compares these names, in this order, after a load, so names with spaces must
    // come back exactly as given.
    r.setDataSetNames({"Main", "Detail 1", "General Settings"});
    ReportPage *p = r.addPage();
    p->setOrientation(1);
    ReportObject *ph = r.createObject(ObjectKind::PageHeader, p);
    ph->setHeight(120.94496);
    ReportObject *child = r.createObject(ObjectKind::Child, p);
    // The header refers to the child band by its generated name, so loading has to resolve that
    // reference; a name matching no child band is an error in the failure test.
    ph->setProperty("Child", child->name());
    ReportObject *rich = r.createObject(ObjectKind::RichText, ph);
    // RTF source with backslashes and hex escapes is stored as plain property text, so the XML
    // must carry every backslash unchanged.
    rich->setProperty("RichText", QStringLiteral("{\\rtf1\\ansi \\'e8 caf\\'e9\\par}"));
    ReportObject *gh = r.createObject(ObjectKind::GroupHeader, p);
    // Angle brackets and double quotes in the condition must be escaped on save and restored on
    // load.
    gh->setProperty("Condition", QStringLiteral("<Main.\"Family\"> + <Main.\"Group\">"));
    gh->setProperty("StartNewPage", true);
    gh->setProperty("ReprintOnNewPage", true);
    gh->setTag(1);
    ReportObject *md = r.createObject(ObjectKind::MasterData, p);
    md->setGeometry(0, 30, 0, 0.1 + 0.2);  // a value without a short exact form
    md->setProperty("DataSet", QStringLiteral("Main"));
    md->setProperty("Columns", 4);
    md->setProperty("ColumnWidth", 47.5 * kPxPerMm);
    ReportObject *memo = r.createObject(ObjectKind::Memo, md);
    memo->setGeometry(1.5, 2, 151.1812, 18.89765);
    // Mixes the characters the escaper treats specially: markup characters, tab, both line-break
    // forms, characters above ASCII and one outside the basic plane, which must come back as a
    // single code point.
    memo->setProperty("Text", QStringLiteral("a & b < c > d \"q\" 'a'\tTab\nLine\r\n\u00e8\u03a9\u20ac\U0001F600 [Main.\"Model\"]"));
    memo->setProperty("AllowHTMLTags", true);
    memo->setProperty("HAlign", AlignCenter);
    memo->setProperty("FontStyle", StyleBold | StyleItalic);
    memo->setProperty("FontSize", 9);
    memo->setProperty("FrameSides", int(FrameAll));
    memo->setProperty("FrameColor", 8421504);
    ReportObject *pic = r.createObject(ObjectKind::Picture, md);
    pic->setProperty("DataSet", QStringLiteral("Main"));
    pic->setProperty("DataField", QStringLiteral("Images"));
    pic->setProperty("Center", true);
    pic->setProperty("FieldAltezza", QStringLiteral("Mask Height"));
    pic->setProperty("FieldLarghezza", QStringLiteral("Mask Width"));
    // Binary data with a zero byte inside; the explicit length 11 keeps the bytes after the zero,
    // which a plain C string would cut off.
    pic->setProperty("Picture", QByteArray("\x89PNG\r\n\x1a\n\0\1\2", 11));
    ReportObject *bar = r.createObject(ObjectKind::BarCode, md);
    bar->setProperty("DataField", QStringLiteral("Barcode"));
    ReportObject *line = r.createObject(ObjectKind::Line, md);
    line->setGeometry(0, 10, 56.69295, 1);
    ReportPage *summary = r.addPage();
    summary->setMargins(0, 0, 0, 0);
    // The subreport sits in a band of the first page but names the second page, so loading must
    // resolve a reference across pages.
    ReportObject *sub = r.createObject(ObjectKind::Subreport, md);
    sub->setProperty("Page", summary->name());
    sub->setProperty("PrintOnParent", true);
    ReportObject *det = r.createObject(ObjectKind::MasterData, summary);
    det->setProperty("DataSet", QStringLiteral("Detail 1"));
    r.createObject(ObjectKind::Memo, det)->setProperty("Align", AlignToWidth);
    // A hidden footer checks that a false Visible is written and read back.
    r.createObject(ObjectKind::PageFooter, p)->setVisible(false);
    // One object of each of these band kinds on the second page, so each of their element names
    // passes through the round trip.
    for (ObjectKind k : {ObjectKind::ReportTitle, ObjectKind::ReportSummary, ObjectKind::Header, ObjectKind::Footer,
                         ObjectKind::DetailData, ObjectKind::SubdetailData, ObjectKind::DataBand4,
                         ObjectKind::DataBand5, ObjectKind::DataBand6, ObjectKind::GroupFooter,
                         ObjectKind::ColumnHeader, ObjectKind::ColumnFooter})
        r.createObject(k, summary);
    r.createObject(ObjectKind::Memo, p);  // a view directly on the page
}

}  // namespace

TEST(ReportXml, SaveLoadSaveIsByteIdentical)
{
    Report r;
    buildFullReport(r);
    const QByteArray first = saveReportXml(r);
    Report loaded;
    loadReportXml(loaded, first);
    // Saving the loaded report must give the same bytes, which shows that load and save agree on
    // names, order and number formatting.
    EXPECT_EQ(saveReportXml(loaded), first);
    // A report just loaded counts as unchanged.
    EXPECT_FALSE(loaded.modified());
    EXPECT_EQ(loaded.dataSetNames(), QStringList({"Main", "Detail 1", "General Settings"}));

    // The values themselves survive, not only the bytes.
    const ReportObject *memo = loaded.findObject("Memo1");
    ASSERT_NE(memo, nullptr);
    // Compared with the text in the built report rather than a literal, so any loss in escaping
    // shows up as a difference.
    EXPECT_EQ(memo->property("Text").toString(), r.findObject("Memo1")->property("Text").toString());
    // Exact comparison: the writer must emit enough digits for this double to read back bit for
    // bit.
    EXPECT_EQ(loaded.findObject("MasterData1")->height(), 0.1 + 0.2);
    EXPECT_EQ(loaded.findObject("Picture1")->property("Picture").toByteArray(), QByteArray("\x89PNG\r\n\x1a\n\0\1\2", 11));
    // The orientation 1 set on the first page shows here as a paper width of 297 after loading.
    EXPECT_EQ(loaded.page(0)->paperWidth(), 297);

    // ASCII only, and the file form writes the same bytes.
    for (char c : first)
        ASSERT_TRUE(uchar(c) < 127) << int(uchar(c));
    const QString path = qzl::test::freshDir() + "/r.xml";
    // saveReportFile must write exactly the bytes saveReportXml returns.
    saveReportFile(loaded, path);
    EXPECT_EQ(qzl::test::readFile(path), first);
}

TEST(ReportXml, WritesDefaultsOutAndNumbersShortest)
{
    Report r;
    ReportPage *p = r.addPage();
    ReportObject *md = r.createObject(ObjectKind::MasterData, p);
    md->setHeight(113.3859);
    ReportObject *pic = r.createObject(ObjectKind::Picture, md);
    pic->setGeometry(0, 1e-7, 1234567.5, 2);
    const QString xml = QString::fromLatin1(saveReportXml(r));
    // Only attributes that differ from their defaults appear: the page carries just its name and
    // the picture leaves out Left 0, while Top 1e-7 comes out as 1e-07 and 1234567.5 is written in
    // full.
    EXPECT_EQ(xml, "<Report version=\"1\">\n"
                   "  <Page Name=\"Page1\">\n"
                   "    <MasterData Name=\"MasterData1\" Height=\"113.3859\">\n"
                   "      <Picture Name=\"Picture1\" Top=\"1e-07\" Width=\"1234567.5\" Height=\"2\"/>\n"
                   "    </MasterData>\n"
                   "  </Page>\n"
                   "</Report>\n");
}

TEST(ReportXml, EscaperRule)
{
    // Code points from 127 up become decimal references, a surrogate pair becomes one reference to
    // its code point, control characters XML cannot carry are dropped, and a lone surrogate
    // becomes 65533.
    struct Case
    {
        QString in;
        QString out;
    } cases[] = {
        {"a&b", "a&amp;b"},
        {"<>\"'", "&lt;&gt;&quot;&apos;"},
        {"\t\n\r", "&#9;&#10;&#13;"},
        {"~\u007f\u00e8", "~&#127;&#232;"},  // above 126: a reference
        {"\u03a9\u20ac", "&#937;&#8364;"},
        {"\U0001F600", "&#128512;"},  // one code point, not two halves
        {QString("a") + QChar(1) + "b", "ab"},  // cannot be carried by XML
        // An unpaired surrogate (from damaged data) as &#55296; would make the saved text unloadable.
        {QString(QChar(0xD800)) + "x" + QChar(0xDC00), "&#65533;x&#65533;"},
        {"Page %s", "Page %s"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escapeReportXmlText(c.in), c.out) << c.in.toStdString();
}

TEST(ReportXml, UnreadableTextNamesTheLineAndLeavesTheReport)
{
    struct Case
    {
        const char *why;
        const char *xml;
        const char *message;
    } cases[] = {
        {"malformed", "<Report version=\"1\">\n<Page Name=\"P\">\n</Report>\n", "line 3"},
        {"unknown version", "<Report version=\"2\">\n</Report>\n", "line 1: unknown version"},
        {"no version", "<Report>\n</Report>\n", "unknown version"},
        {"unknown element", "<Report version=\"1\">\n<Page Name=\"P\">\n<Chart Name=\"C\"/>\n</Page>\n</Report>\n",
         "line 3: unknown element Chart"},
        {"unknown attribute",
         "<Report version=\"1\">\n<Page Name=\"P\">\n<MasterData Name=\"M\" Script=\"x\"/>\n</Page>\n</Report>\n",
         "line 3: unknown attribute Script"},
        {"bad number", "<Report version=\"1\">\n<Page Name=\"P\" PaperWidth=\"1,5\"/>\n</Report>\n",
         "line 2: bad value \"1,5\" of PaperWidth"},
        {"bad bool", "<Report version=\"1\">\n<Page Name=\"P\" Visible=\"1\"/>\n</Report>\n", "line 2: bad value"},
        {"dangling child",
         "<Report version=\"1\">\n<Page Name=\"P\">\n<PageHeader Name=\"H\" Child=\"Child9\"/>\n</Page>\n</Report>\n",
         "line 3: H names no child band Child9"},
        {"dangling page",
         "<Report version=\"1\">\n<Page Name=\"P\">\n<MasterData Name=\"M\">\n<Subreport Name=\"S\" Page=\"Page2\"/>\n"
         "</MasterData>\n</Page>\n</Report>\n",
         "line 4: S names no page"},
        {"duplicate name",
         "<Report version=\"1\">\n<Page Name=\"P\">\n<Memo Name=\"M\"/>\n<Memo Name=\"M\"/>\n</Page>\n</Report>\n",
         "line 4: duplicate name M"},
        {"band in a band",
         "<Report version=\"1\">\n<Page Name=\"P\">\n<MasterData Name=\"M\">\n<Child Name=\"C\"/>\n</MasterData>\n"
         "</Page>\n</Report>\n",
         "line 4: Child cannot stand in MasterData"},
        {"not a report", "<Page Name=\"P\"/>\n", "unknown element Page"},
        {"empty", "", "line"},
    };
    // The report holds one page and a file name before any load; each failing load must leave both
    // as they were.
    Report r;
    r.addPage();
    r.setFileName("kept.xml");
    // Snapshot compared after every case, so one bad document cannot leave partial content behind
    // for the next.
    const QByteArray before = saveReportXml(r);
    for (const Case &c : cases) {
        try {
            loadReportXml(r, QByteArray(c.xml));
            // Reaching this line means the bad text loaded without an error.
            ADD_FAILURE() << c.why << ": loaded";
        } catch (const ReportError &e) {
            // Only a substring is checked, so a message may carry more text around it.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.why << ": " << e.what();
        }
        EXPECT_EQ(saveReportXml(r), before) << c.why;
    }
    // A failed load must not replace the file name either.
    EXPECT_EQ(r.fileName(), "kept.xml");
}

TEST(ReportXml, LoadClearsModifiedAndFailedFileLoadKeepsReport)
{
    Report r;
    buildFullReport(r);
    // Set by hand so that the load below has a flag to clear.
    r.setModified(true);
    const QByteArray xml = saveReportXml(r);
    loadReportXml(r, xml);
    EXPECT_FALSE(r.modified());
    // A missing file throws a ReportError too, and the report from the previous load stays
    // byte-identical.
    EXPECT_THROW(loadReportFile(r, qzl::test::freshDir() + "/missing.xml"), ReportError);
    EXPECT_EQ(saveReportXml(r), xml);
}
