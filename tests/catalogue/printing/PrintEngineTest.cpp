/*
 * Exercises TFPrintEngine from page-setting rows to prepared, printed and exported reports. It
 * covers the catalogue types, sample and numbered main rows, group headers, rows per page, picture
 * resampling, and the seeded templates. All tests share one catalogue that testCatalogue opens on
 * first use and the global environment closes after the last test. The Engine fixture gives each
 * test a fresh engine whose hooks collect error boxes and owner enable calls, always pick the last
 * of n random choices, and point the program folder at a folder holding a 60 x 40 sample JPEG.
 */
#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/printing/UPrintEngine.h"
#include "base/ResStr.h"
#include "platform/data/DataStrings.h"
#include "platform/report/Papers.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportXml.h"
#include "platform/report/widgets/ReportPreview.h"
#include "platform/report/widgets/ReportPrinting.h"

#include "tests/catalogue/CatalogueFixture.h"
#include "tests/catalogue/printing/PageSettingRows.h"
#include "tests/support/CupsScheduler.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

using namespace qzl;
using namespace qzl::catalogue;
using qzl::catalogue::test::PageSettingRows;
using report::ObjectKind;

namespace {

// One catalogue for the whole program: creating it is the slow part. It closes before the test
// folders go.
std::unique_ptr<TFMainQZK> gCatalogue;

struct CloseCatalogue : ::testing::Environment
{
    void TearDown() override { gCatalogue.reset(); }
};
// Registering from a static initializer hands the environment to gtest, which calls its TearDown
// once after every test has run; the pointer itself is not used.
const auto *const kCloseCatalogue = ::testing::AddGlobalTestEnvironment(new CloseCatalogue);

// The strings are registered and QZL_HOME is pointed at a fresh folder before the catalogue opens;
// later calls return the same catalogue.
TFMainQZK &testCatalogue()
{
    if (gCatalogue)
        return *gCatalogue;
    // An immediately called lambda keeps the one-time setup steps together and runs them only on
    // the first call.
    gCatalogue = [] {
        data::registerDataStrings();
        registerCatalogueStrings();
        registerCataloguePrintingStrings();
        qputenv("QZL_HOME", qzl::test::freshDir(QStringLiteral("home")).toLocal8Bit());
        return qzl::catalogue::test::openCatalogue();
    }();
    return *gCatalogue;
}

struct Engine : ::testing::Test
{
    PageSettingRows rows;
    QStringList errors;
    // Holds each setOwnerEnabled call in order; builds are expected to record false and then true.
    std::vector<bool> ownerStates;
    std::unique_ptr<TFPrintEngine> engine;
    // Initialised before the constructor body runs, so the sample picture can be written into this
    // folder there.
    QString sampleDir = qzl::test::freshDir(QStringLiteral("program"));

    Engine()
    {
        report::setPaperService(std::make_unique<report::FixedPaperService>(
            std::vector<report::Paper>{{"A4", 9, {210, 297}}, {"Letter", 1, {215.9, 279.4}}}));
        QImage(60, 40, QImage::Format_RGB32).save(sampleDir + "/sample.jpg", "JPEG");
        TFPrintEngine::Environment env;
        // Error boxes are collected instead of shown, so tests can read their text.
        env.errorBox = [this](const QString &m) { errors << m; };
        env.setOwnerEnabled = [this](bool on) { ownerStates.push_back(on); };
        // Always the last of n choices, so the sample data is the same on every run.
        env.randomIndex = [](int n) { return n - 1; };
        env.programDir = sampleDir;
        engine = std::make_unique<TFPrintEngine>(testCatalogue(), env);
        // The rows start as catalogue type 0 on A4 with no page template and only Model and
        // Description as fields; tests change these before building.
        rows.set("CATALOGUE_TYPE", 0);
        rows.set("PAPER_NAME", "A4");
        rows.set("PAGE_TEMPLATE_XML", "");
        rows.setting.Post();
        rows.clearFields();
        rows.addField("Model");
        rows.addField("Description");
    }
    ~Engine() override { report::setPaperService(nullptr); }

    // set() leaves the setting row being edited, and the Post stores it before a build reads the
    // row.
    void setType(int type, int dataPosition = 1)
    {
        rows.set("CATALOGUE_TYPE", type);
        rows.set("DATA_POSITION", dataPosition);
        rows.setting.Post();
    }
    // Defaults to 4 columns of 47.5 mm on 210 x 297 paper.
    bool build(int columns = 4, double columnWidth = 47.5)
    {
        return engine->BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, columns, columnWidth, 210,
                                            297, false, true);
    }
    report::ReportObject *object(const QString &name) { return engine->frxReport.findObject(name); }
};

}  // namespace

// Position 0 puts the data above the picture, which starts 2 x 5 mm lower (18.89765 px is 5 mm at
// 3.77953 px per mm). Position 1 puts the data under the 40 mm high picture, 2 puts the picture
// right of the 40 mm data, and 3 puts the data right of the 60 mm picture.
TEST_F(Engine, ModularBuildPlacesPictureAndDataByPosition)
{
    // Mask 60 x 40 mm (the rows' mask); data width 40 mm.
    const double maskW = 60 * 3.77953, maskH = 40 * 3.77953, dataW = 40 * 3.77953;
    struct Case
    {
        int position;
        QPointF picture, memo;  // before centring
    } cases[] = {
        {0, {0, 2 * 18.89765}, {0, 0}},
        {1, {0, 0}, {0, maskH}},
        {2, {dataW, 0}, {0, 0}},
        {3, {0, 0}, {maskW, 0}},
    };
    for (const Case &c : cases) {
        setType(3, c.position);
        ASSERT_TRUE(build());
        ASSERT_EQ(engine->frxReport.page(0)->name(), "Page1");
        report::ReportObject *band = object("MasterData1");
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->property("Columns").toInt(), 4);
        EXPECT_DOUBLE_EQ(band->property("ColumnWidth").toDouble(), 47.5 * 3.77953);
        const report::ReportObject *pic = object("Picture1");
        const report::ReportObject *memo = object("Memo1");
        // Positions 0 and 1 are centred in the column (types 0 and 3).
        const double shiftPic = c.position <= 1 ? (47.5 * 3.77953 - maskW) / 2 : 0;
        // The shift can be negative: the 60 mm picture in a 47.5 mm column moves by (47.5 - 60) /
        // 2 = -6.25 mm, while the 40 mm data moves 3.75 mm right.
        const double shiftMemo = c.position <= 1 ? (47.5 * 3.77953 - dataW) / 2 : 0;
        EXPECT_NEAR(pic->left(), c.picture.x() + shiftPic, 1e-9) << c.position;
        EXPECT_NEAR(pic->top(), c.picture.y(), 1e-9) << c.position;
        EXPECT_NEAR(memo->left(), c.memo.x() + shiftMemo, 1e-9) << c.position;
        EXPECT_NEAR(memo->top(), c.memo.y(), 1e-9) << c.position;
        // The picture binds to Images and the memo to the first field, Model, which has no font
        // flags, so FontStyle is 0.
        EXPECT_EQ(pic->property("DataField").toString(), "Images");
        EXPECT_EQ(memo->property("DataField").toString(), "Model");
        EXPECT_EQ(memo->property("FontStyle").toInt(), 0);
        // The band is its content plus 5 mm.
        EXPECT_NEAR(band->height(), engine->BandContentHeight(band) + 18.89765, 1e-9);
        // Rows per page from the page measures, and as many sample rows as a page holds.
        EXPECT_EQ(engine->RowsPerPage, TFPrintEngine::CountRowsPerPage(*engine->frxReport.page(0)));
        // Four columns times the rows a page holds fill exactly one prepared page.
        EXPECT_EQ(engine->nbmtMemTableMain.RecordCount(), 4 * engine->RowsPerPage);
        const auto prepared = engine->frxReport.prepared();
        ASSERT_TRUE(prepared);
        ASSERT_EQ(prepared->pages.size(), 1u) << c.position;
    }
}

// With DATA_ON_WHOLE_ROW at -1, Model and Description go into one memo joined by a space, each
// wrapped in <b> or <i> by its font flag, and a Barcode field adds a BarCode1 object.
TEST_F(Engine, WholeRowTextAndSampleRows)
{
    rows.clearFields();
    rows.addField("Model", -1);
    rows.addField("Description", 0, -1);
    rows.addField("Barcode");
    rows.set("DATA_ON_WHOLE_ROW", -1);
    setType(0, 1);
    ASSERT_TRUE(build());
    EXPECT_EQ(object("Memo1")->property("Text").toString(), "<b>[Main.\"Model\"]</b> <i>[Main.\"Description\"]</i>");
    EXPECT_NE(object("BarCode1"), nullptr);
    // Fixed-mask sample rows: the mask size divided by ten, "Mask" holds its caption.
    TnbmtMemTable &main = engine->nbmtMemTableMain;
    main.First();
    EXPECT_EQ(main.FieldByName("Mask Width")->AsInteger(), 6);
    EXPECT_EQ(main.FieldByName("Mask Height")->AsInteger(), 4);
    EXPECT_EQ(main.FieldByName("Mask")->AsString(), "Mask");
    EXPECT_EQ(main.FieldByName("Model")->AsString(), "Model");
    EXPECT_EQ(main.FieldByName("Barcode")->AsString(), "0");
    // Sample rows take their picture from the program folder's sample.jpg.
    EXPECT_EQ(main.FieldByName("Images")->AsString(), sampleDir + "/sample.jpg");
    EXPECT_EQ(main.FieldByName("FieldPosition")->AsInteger(), 1);
    main.Next();
    EXPECT_EQ(main.FieldByName("FieldPosition")->AsInteger(), 2);
    EXPECT_EQ(main.FieldByName("ID")->AsInteger(), 2);  // the calculated row number
    // The prepared page shows the rows' texts.
    const auto &page = engine->frxReport.prepared()->pages.at(0);
    int models = 0;
    for (const auto &item : page.items)
        models += item.text() == "Model Description";
    EXPECT_EQ(models, main.RecordCount());
}

// FieldPosition is numbered when a row is inserted. Editing the first row leaves 1, 2, 3
// unchanged, and closing and reopening the table starts again at 1.
TEST_F(Engine, MainNumbersInsertedRowsAndRestartsWhenReopened)
{
    engine->DefineMainFields(rows.fieldRows);
    TnbmtMemTable &main = engine->nbmtMemTableMain;
    for (int i = 0; i < 3; ++i) {
        main.Append();
        main.FieldByName("Model")->SetValue(QStringLiteral("M%1").arg(i));
        main.Post();
    }
    main.First();
    main.Edit();
    main.FieldByName("Model")->SetValue("edited");
    main.Post();
    QList<qint64> positions;
    for (main.First(); !main.Eof(); main.Next())
        positions << main.FieldByName("FieldPosition")->AsInteger();
    EXPECT_EQ(positions, QList<qint64>({1, 2, 3}));
    main.Close();
    main.Open();
    main.Append();
    main.Post();
    EXPECT_EQ(main.FieldByName("FieldPosition")->AsInteger(), 1);
}

TEST_F(Engine, SummaryTakesTheDetailFields)
{
    QString weight;
    // The catalogue's detail caption number 1 becomes a field name, and the build puts that field
    // only on the summary page.
    testCatalogue().CatalogueSettings->GetModelDetailDescription(1, weight);
    ASSERT_FALSE(weight.isEmpty());
    rows.clearFields();
    rows.addField("Model");
    rows.addField(weight.toUtf8().constData());
    rows.addField("Barcode");
    setType(1, 1);
    ASSERT_TRUE(build());
    report::ReportObject *band = object("MasterData1");
    QStringList bound;
    for (const auto &c : band->children())
        bound << report::kindName(c->kind()) + ":" + (c->hasProperty("DataField") ? c->property("DataField").toString() : "");
    // The detail field is absent from the main band, which ends with a Subreport that has no
    // DataField value.
    EXPECT_EQ(bound, QStringList({"Picture:Images", "Memo:Model", "BarCode:Barcode", "Subreport:"}));
    // The summary is a second page of the report with its own MasterData band.
    ASSERT_EQ(engine->frxReport.pageCount(), 2);
    const report::ReportObject *summaryBand = engine->frxReport.page(1)->findBand(ObjectKind::MasterData);
    ASSERT_NE(summaryBand, nullptr);
    EXPECT_EQ(summaryBand->property("DataSet").toString(), "Detail 1");
    // SUMMARY_COUNT 5 from the rows becomes the summary band's column count.
    EXPECT_EQ(summaryBand->property("Columns").toInt(), 5);
    const report::ReportObject *memo = summaryBand->children().front().get();
    EXPECT_EQ(memo->property("DataField").toString(), weight);
    EXPECT_EQ(memo->property("FontSize").toDouble(), 9);
    // Printed in place: the sample summary shows the caption in five cells per model.
    const auto &page = engine->frxReport.prepared()->pages.at(0);
    int cells = 0;
    for (const auto &item : page.items)
        cells += item.name == memo->name() && item.text() == weight;
    EXPECT_EQ(cells, 5 * engine->nbmtMemTableMain.RecordCount());
}

TEST_F(Engine, ZeroColumnsAtPrintTimeTakeThePagesColumns)
{
    setType(0, 1);
    // Printable 190 mm over a 60 mm mask (data 40 mm): 3 columns of 63.33 mm, centred, no sample rows.
    ASSERT_TRUE(engine->BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false, true));
    report::ReportObject *band = object("MasterData1");
    EXPECT_EQ(band->property("Columns").toInt(), 3);
    EXPECT_NEAR(band->property("ColumnWidth").toDouble(), 190.0 / 3 * 3.77953, 1e-9);
    // The 60 mm picture is centred in the 63.33 mm column: (63.33 - 60) / 2, about 1.67 mm from
    // the left.
    EXPECT_NEAR(object("Picture1")->left(), (190.0 / 3 * 3.77953 - 60 * 3.77953) / 2, 1e-9);
    EXPECT_EQ(engine->nbmtMemTableMain.RecordCount(), 0);
}

// LoadReportXml adds a "HeaderGroupMain" group header when GroupFields is set and the loaded
// report has "MasterData1". Its condition joins the fields as <Main."F"> with " + ", and its memo
// lists each field followed by a space. StartNewPage follows the engine's flag.
TEST_F(Engine, GroupHeaderIsAddedUpdatedAndHiddenWithoutGroups)
{
    setType(0, 1);
    ASSERT_TRUE(build());
    const QString xml = QString::fromLatin1(report::saveReportXml(engine->frxReport));
    engine->GroupFields = QStringList({"Family", "Group"});
    engine->StartNewPage = true;
    // LoadReportXml reads GroupFields and StartNewPage when it runs, so they are set before the
    // load.
    engine->LoadReportXml(engine->frxReport, xml);
    report::ReportObject *header = object("HeaderGroupMain");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->kind(), ObjectKind::GroupHeader);
    EXPECT_EQ(header->property("Condition").toString(), "<Main.\"Family\"> + <Main.\"Group\">");
    EXPECT_TRUE(header->property("StartNewPage").toBool());
    EXPECT_TRUE(header->property("ReprintOnNewPage").toBool());
    EXPECT_EQ(header->tag(), 1);
    EXPECT_EQ(object("MemoGroupMain")->property("Text").toString(), "[Main.\"Family\"] [Main.\"Group\"] ");
    // FontStyle 1 is bold, in the numbering FieldFontStyle uses.
    EXPECT_EQ(object("MemoGroupMain")->property("FontStyle").toInt(), 1);

    // Stored with that header, then loaded with other group fields: it follows them (mended).
    const QString grouped = QString::fromLatin1(report::saveReportXml(engine->frxReport));
    engine->GroupFields = QStringList({"Family"});
    engine->StartNewPage = false;
    engine->LoadReportXml(engine->frxReport, grouped);
    EXPECT_EQ(object("HeaderGroupMain")->property("Condition").toString(), "<Main.\"Family\">");
    EXPECT_FALSE(object("HeaderGroupMain")->property("StartNewPage").toBool());
    EXPECT_EQ(object("MemoGroupMain")->property("Text").toString(), "[Main.\"Family\"] ");

    // Without group fields the stored header is hidden when the report prints.
    engine->GroupFields.clear();
    engine->LoadReportXml(engine->frxReport, grouped);
    // The header is hidden when the report is prepared, and its condition becomes "1=1".
    report::prepareReport(engine->frxReport);
    EXPECT_FALSE(object("HeaderGroupMain")->visible());
    EXPECT_EQ(object("HeaderGroupMain")->property("Condition").toString(), "1=1");

    // A report without "MasterData1" gets no header.
    report::Report plain;
    plain.addPage();
    engine->GroupFields = QStringList({"Family"});
    engine->LoadReportXml(engine->frxReport, QString::fromLatin1(report::saveReportXml(plain)));
    EXPECT_EQ(object("HeaderGroupMain"), nullptr);
}

namespace {

// Counts current-operation steps and cancels at a chosen one.
struct CancellingProgress : TReportGenerationProgress
{
    // Step text at which the Cancelled flag of the progress base class gets set.
    QString cancelAt;
    QStringList general, current;
    bool shown = false;
    void StepGeneralStatus(const QString &t) override { general << t; }
    // Records every current-operation text and sets Cancelled when it equals cancelAt, so the
    // build sees the cancel from that step on.
    void StepCurrentOperation(const QString &t) override
    {
        current << t;
        if (t == cancelAt)
            Cancelled = true;
    }
    void ResetCurrentOperation() override {}
    void ShowProgress() override { shown = true; }
};

}  // namespace

TEST_F(Engine, AutosizeableBlocksAndPackedPages)
{
    rows.clearFields();
    rows.addField("Model");
    setType(2, 1);
    engine->DefineMainFields(rows.fieldRows);
    TnbmtMemTable &main = engine->nbmtMemTableMain;
    // 45 rows of a 40 x 70 mm mask: four blocks of 151 x 283 px per row, three rows per page.
    for (int i = 1; i <= 45; ++i) {
        main.Append();
        main.FieldByName("Model")->SetValue(QStringLiteral("M%1").arg(i));
        main.FieldByName("Mask Width")->SetValue(40);
        main.FieldByName("Mask Height")->SetValue(70);
        main.FieldByName("Images")->SetValue(sampleDir + "/sample.jpg");
        main.Post();
    }
    ASSERT_TRUE(engine->BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false, false));
    QStringList pages;
    for (int p = 0; p < engine->frxReport.pageCount(); ++p)
        pages << engine->frxReport.page(p)->name();
    // 45 rows at 12 per page fill three pages and nine blocks of a fourth: Page001 to Page004.
    EXPECT_EQ(pages, QStringList({"Page001", "Page002", "Page003", "Page004"}));
    // The owner is disabled for the build and enabled again at its end.
    EXPECT_EQ(ownerStates, (std::vector<bool>{false, true}));
    // Each row's picture and memo stand at fixed places with fixed texts.
    const report::ReportPage *first = engine->frxReport.page(0);
    int pictures = 0;
    QStringList texts;
    for (const auto &c : first->children()) {
        pictures += c->kind() == ObjectKind::Picture;
        if (c->kind() == ObjectKind::Memo)
            texts << c->property("Text").toString();
    }
    // Twelve blocks on the first page, each with a Picture and a Memo; the first Memo holds the
    // first row's Model.
    EXPECT_EQ(pictures, 12);
    EXPECT_EQ(texts.first(), "M1");
    EXPECT_EQ(texts.size(), 12);
    // One prepared page per packed page.
    EXPECT_EQ(engine->frxReport.prepared()->pages.size(), 4u);
    // Each picture names its file, read when a page is drawn; the report holds none of its bytes.
    EXPECT_EQ(object("Picture1")->property("FileLink").toString(), sampleDir + "/sample.jpg");
    EXPECT_TRUE(object("Picture1")->property("Picture").toByteArray().isEmpty());
    const auto &items = engine->frxReport.prepared()->pages[0].items;
    const auto drawn = std::find_if(items.begin(), items.end(), [](const report::PreparedItem &i) {
        return i.name == "Picture1";
    });
    ASSERT_NE(drawn, items.end());
    EXPECT_EQ(drawn->picturePath, sampleDir + "/sample.jpg");
    EXPECT_TRUE(drawn->pictureBytes.isEmpty());
}

TEST_F(Engine, AutosizeableBlockSizeWithBarcodeRow)
{
    rows.clearFields();
    rows.addField("Model");
    rows.addField("Description");
    rows.addField("Barcode");
    setType(2, 1);
    engine->DefineMainFields(rows.fieldRows);
    TnbmtMemTable &main = engine->nbmtMemTableMain;
    main.Append();
    main.FieldByName("Model")->SetValue("X");
    main.FieldByName("Mask Width")->SetValue(50);
    main.FieldByName("Mask Height")->SetValue(40);
    main.Post();
    ASSERT_TRUE(engine->BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false, false));
    // 188.9765 wide rounds to 189; 151.1812 + 3 x 18.89765 + 11.33859 = 219.21274 rounds to 219. Alone in its
    // row it is centred: left = (usable width - 189) / 2.
    const double usable = 190 * 96 / 25.4;
    const report::ReportObject *pic = object("Picture1");
    EXPECT_NEAR(pic->left(), (usable - 189) / 2, 1e-9);
    const report::ReportObject *bar = object("BarCode1");
    // The barcode text is "0" because the row sets no barcode.
    EXPECT_EQ(bar->property("Text").toString(), "0");
    // The barcode sits 2 x 5 mm below the picture's bottom.
    EXPECT_NEAR(bar->top(), pic->top() + pic->height() + 2 * 18.89765, 1e-9);
}

// Cancelling at the third mask step makes BuildFromPageSetting return false. The report is still
// prepared and the owner is enabled again.
TEST_F(Engine, CancelDuringCalculationAndPackerWarningEndTheBuild)
{
    rows.clearFields();
    rows.addField("Model");
    setType(2, 1);
    auto *progress = new CancellingProgress;
    progress->cancelAt = "Mask 3 of 20";
    TFPrintEngine::Environment env;
    // The build takes ownership of the progress object through the returned unique_ptr.
    env.makeProgress = [progress] { return std::unique_ptr<TReportGenerationProgress>(progress); };
    env.randomIndex = [](int) { return 0; };
    env.programDir = sampleDir;
    env.setOwnerEnabled = [this](bool on) { ownerStates.push_back(on); };
    TFPrintEngine cancelled(testCatalogue(), env);
    CancellingProgress *seen = progress;
    QStringList general;
    // The progress object is freed by the build; copy what it saw through the hook below.
    EXPECT_FALSE(cancelled.BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false,
                                                true));
    Q_UNUSED(seen);
    EXPECT_EQ(cancelled.frxReport.pageCount(), 1);  // only the first packed page
    EXPECT_EQ(cancelled.frxReport.page(0)->findBand(ObjectKind::MasterData), nullptr);
    int views = 0;
    for (const auto &c : cancelled.frxReport.page(0)->children())
        views += report::isView(c->kind());
    EXPECT_EQ(views, 0);  // no data placed
    EXPECT_TRUE(cancelled.frxReport.prepared());  // prepared with what exists
    EXPECT_EQ(ownerStates, (std::vector<bool>{false, true}));

    // A block larger than the page: the warning goes to the error box, the build counts as cancelled.
    TnbmtMemTable &main = engine->nbmtMemTableMain;
    // A 500 mm mask is 500 x 3.77953 = 1889.765 px, wider than the page. The packer's warning
    // therefore reaches errorBox once and the build returns false; the width shown in the warning
    // begins with 1890.
    engine->DefineMainFields(rows.fieldRows);
    main.Append();
    main.FieldByName("Mask Width")->SetValue(500);
    main.FieldByName("Mask Height")->SetValue(10);
    main.Post();
    EXPECT_FALSE(engine->BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false, false));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Warning: The image size is greater than the available page area.\n\r"
                                     "Please check mask size.\r\r(Width=1890"))
        << errors[0].toStdString();
}

// ResampleToDpi scales only when the picture's dpi is above a positive target, by target / dpi.
// 300 to 150 halves 300 x 200 to 150 x 100, and 300 to 299 gives 299 by 199.33, rounded to 199.
TEST(ResampleToDpi, ShrinksOnlyAboveTheTarget)
{
    QImage source(300, 200, QImage::Format_ARGB32);
    source.fill(Qt::green);
    struct Case
    {
        int dpi, target;
        QSize expected;
    } cases[] = {
        {300, 150, {150, 100}},  // halved
        {100, 150, {300, 200}},  // below the target: unchanged
        {300, 0, {300, 200}},    // no target: unchanged (mended)
        {300, -5, {300, 200}},
        {300, 299, {299, 199}},  // 199.33 rounds to 199
    };
    for (const Case &c : cases) {
        QImage out;
        ResampleToDpi(source, c.dpi, QString(), out, c.target);
        EXPECT_EQ(out.size(), c.expected) << c.dpi << " " << c.target;
    }
    // Source and destination may be one picture; an existing file wins with its own resolution.
    QImage same = source;
    // Halves again, from 200 to 100 dpi, with one picture as both source and result.
    ResampleToDpi(same, 200, QString(), same, 100);
    EXPECT_EQ(same.size(), QSize(150, 100));
    const QString file = qzl::test::freshDir() + "/p.png";
    QImage onDisk(400, 400, QImage::Format_RGB32);
    onDisk.fill(Qt::blue);
    onDisk.setDotsPerMeterX(int(std::lround(400 / 0.0254)));
    onDisk.setDotsPerMeterY(int(std::lround(400 / 0.0254)));
    ASSERT_TRUE(onDisk.save(file));
    QImage fromFile;
    // The file is saved at 400 dpi, so it is scaled by 100 / 400 to 100 x 100, and the 300 dpi
    // given for the source is not used.
    ResampleToDpi(source, 300, file, fromFile, 100);
    EXPECT_EQ(fromFile.size(), QSize(100, 100));
}

// Rows per page are the page height left after the fixed bands, divided by the data band plus its
// child: (297 x 3.77953 - 20 x 3.77953 - 100) / 150 = 946.9 / 150, so 6 rows.
TEST(PageMeasures, RowsPerPage)
{
    report::Report r;
    report::ReportPage *page = r.addPage();
    EXPECT_EQ(TFPrintEngine::CountRowsPerPage(*page), 0);  // no data bands
    r.createObject(ObjectKind::PageHeader, page)->setHeight(100);
    report::ReportObject *data = r.createObject(ObjectKind::MasterData, page);
    data->setHeight(100);
    report::ReportObject *child = r.createObject(ObjectKind::Child, page);
    child->setHeight(50);
    // Naming the child in the Child property makes its 50 count with the data band's 100.
    data->setProperty("Child", child->name());
    EXPECT_DOUBLE_EQ(TFPrintEngine::DataBandsHeight(*page), 150);
    EXPECT_DOUBLE_EQ(TFPrintEngine::FixedBandsHeight(*page), 20 * 3.77953 + 100);
    EXPECT_EQ(TFPrintEngine::CountRowsPerPage(*page), int((297 * 3.77953 - 20 * 3.77953 - 100) / 150));
}

namespace {

// Waits up to a minute and returns only standard output, so a tool that cannot start gives an
// empty string.
QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString &pdf)
{
    const QString info = runTool("pdfinfo", {pdf});
    const QRegularExpression re(R"(Pages:\s+(\d+))");
    // Returns 0 when no "Pages:" line is found, since an empty capture converts to 0.
    return re.match(info).captured(1).toInt();
}

}  // namespace

// Reads the configuration's page template and the PAGE_XML of page settings 2 to 12, twelve texts
// in all. Each must load and save back to the same text, use paper 9 with a 10 left margin, and
// have a page header and footer.
TEST(SeedTemplates, StoredTextsLoadMatchTheirLayoutsAndRoundTrip)
{
    TFMainQZK &main = testCatalogue();
    data::Query q(main.IBDatabase);
    q.setSql("select PAGE_TEMPLATE_XML from AA_CONFIGURATION");
    q.open();
    QStringList texts{q.value("PAGE_TEMPLATE_XML").toString()};
    q.setSql("select ID, PAGE_XML from PAGE_SETTINGS where ID between 2 and 12 order by ID");
    q.open();
    for (q.first(); !q.eof(); q.next())
        texts << q.value("PAGE_XML").toString();
    ASSERT_EQ(texts.size(), 12);
    // columns, column width (mm), band height (mm), picture w x h (mm), picture left (mm)
    const double layouts[11][6] = {{2, 95, 55, 70, 30, 12},  {3, 62, 75, 50, 50, 6},   {4, 46.75, 74, 40, 40, 0},
                                   {4, 47, 55, 30, 30, 9},   {1, 190, 47, 190, 30, 0}, {1, 190, 220, 150, 210, 20},
                                   {2, 95, 116, 90, 90, 0},  {4, 47, 77, 30, 40, 9},   {4, 47, 59, 30, 30, 10},
                                   {3, 63.33, 119, 60, 80, 0}, {1, 190, 39, 70, 30, 7}};
    for (int i = 0; i < texts.size(); ++i) {
        const QString &text = texts[i];
        EXPECT_FALSE(text.contains("rs_", Qt::CaseInsensitive)) << i;
        EXPECT_FALSE(text.contains(":REPORT_", Qt::CaseInsensitive)) << i;
        report::Report r;
        report::loadReportXml(r, text.toUtf8());
        EXPECT_EQ(QString::fromLatin1(report::saveReportXml(r)), text) << i;  // byte for byte
        const report::ReportPage *page = r.page(0);
        EXPECT_EQ(page->paperSize(), 9);
        EXPECT_EQ(page->leftMargin(), 10);
        const report::ReportObject *header = page->findBand(ObjectKind::PageHeader);
        ASSERT_NE(header, nullptr);
        ASSERT_NE(page->findBand(ObjectKind::PageFooter), nullptr);
        // The first text is the configuration template, with only the "General Settings" data set
        // and a 94.49 high header.
        if (i == 0) {
            EXPECT_EQ(r.dataSetNames(), QStringList({"General Settings"}));
            EXPECT_NEAR(header->height(), 94.49, 1e-9);
            continue;
        }
        EXPECT_EQ(r.dataSetNames(), QStringList({"Main", "Detail 1"}));
        EXPECT_GE(header->height() / 3.77953, 31 - 1e-9);
        EXPECT_LE(header->height() / 3.77953, 38 + 1e-9);
        // Row i - 1 of the table belongs to text i, since text 0 is the configuration template;
        // sizes are compared in millimetres by dividing pixels by 3.77953.
        const double *l = layouts[i - 1];
        const report::ReportObject *band = r.findObject("MasterData1");
        ASSERT_NE(band, nullptr) << i;
        EXPECT_EQ(band->property("Columns").toInt(), int(l[0])) << i;
        EXPECT_NEAR(band->property("ColumnWidth").toDouble() / 3.77953, l[1], 1e-9) << i;
        EXPECT_NEAR(band->height() / 3.77953, l[2], 1e-9) << i;
        // The picture is taken as the band's first child.
        const report::ReportObject *picture = band->children().front().get();
        EXPECT_EQ(picture->property("DataField").toString(), "Images");
        EXPECT_EQ(picture->property("FrameColor").toInt(), 8421504);
        EXPECT_FALSE(picture->property("KeepAspectRatio").toBool());
        EXPECT_NEAR(picture->width() / 3.77953, l[3], 1e-9) << i;
        EXPECT_NEAR(picture->height() / 3.77953, l[4], 1e-9) << i;
        EXPECT_NEAR(picture->left() / 3.77953, l[5], 1e-9) << i;
    }
    // Templates 3 and 10 rely on the binding; the others write the expression too.
    report::Report t3, t1;
    report::loadReportXml(t3, texts[3].toUtf8());
    report::loadReportXml(t1, texts[1].toUtf8());
    EXPECT_EQ(t3.findObject("MasterData1")->children()[1]->property("Text").toString(), "");
    EXPECT_EQ(t1.findObject("MasterData1")->children()[1]->property("Text").toString(), "[Main.\"Model\"]");
    EXPECT_EQ(t1.findObject("MasterData1")->children()[1]->property("FontStyle").toInt(), 1);
}

// For page settings 2 to 13, builds or loads the report, then checks the first prepared page for a
// picture and a non-empty rich text. The PDF export, and a print to a PDF file, must have as many
// pages as the prepared report, the export in A4 portrait points (595 x 842). The preview must
// show the same count.
TEST(SeedTemplates, EverySeededPageSettingPrintsAndExports)
{
    TFMainQZK &main = testCatalogue();
    report::setPaperService(std::make_unique<report::FixedPaperService>(
        std::vector<report::Paper>{{"A4", 9, {210, 297}}, {"Letter", 1, {215.9, 279.4}}}));
    const QString dir = qzl::test::freshDir("seeded");
    QImage(640, 480, QImage::Format_RGB32).save(dir + "/sample.jpg", "JPEG");
    TFPrintEngine::Environment env;
    env.programDir = dir;
    // Picks the middle of n choices.
    env.randomIndex = [](int n) { return n / 2; };
    for (int id = 2; id <= 13; ++id) {
        TFPrintEngine engine(main, env);
        data::Query setting(main.IBDatabase), fields(main.IBDatabase), mask(main.IBDatabase);
        setting.setSql("select * from PAGE_SETTINGS where ID = :ID");
        setting.setParam("ID", id);
        setting.open();
        fields.setSql("select * from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = :ID order by FIELDPOSITION");
        fields.setParam("ID", id);
        fields.open();
        mask.setSql("select * from MASKS where ID = :ID");
        // A setting with no mask ID of its own reads mask 1.
        mask.setParam("ID", setting.value("ID_MASK").toInt() > 0 ? setting.value("ID_MASK").toInt() : 1);
        mask.open();
        TQueryRows settingRows("PageSettings", setting), fieldRows("Fields", fields), maskRows("Mask", mask);
        const QString xml = setting.value("PAGE_XML").toString();
        // An empty stored layout is built from the setting rows; otherwise 25 rows are added and
        // the stored layout is loaded and prepared.
        if (xml.trimmed().isEmpty()) {
            // The autosizeable setting is built at every print; the page-settings wizard's sample rows.
            ASSERT_TRUE(engine.BuildFromPageSetting(settingRows, fieldRows, maskRows, 0, 0, 0, 0, false, true)) << id;
        } else {
            engine.DefineMainFields(fieldRows);
            TnbmtMemTable &m = engine.nbmtMemTableMain;
            for (int i = 0; i < 25; ++i) {
                m.Append();
                m.FieldByName("Model")->SetValue(QStringLiteral("M%1").arg(i));
                m.FieldByName("Images")->SetValue(dir + "/sample.jpg");
                m.Post();
            }
            engine.LoadReportXml(engine.frxReport, xml);
            report::prepareReport(engine.frxReport);
        }
        const auto prepared = engine.frxReport.prepared();
        ASSERT_TRUE(prepared) << id;
        ASSERT_GE(prepared->pages.size(), 1u) << id;
        bool picture = false;
        // A picture counts whether it is drawn from a file path or from embedded bytes.
        for (const auto &item : prepared->pages[0].items)
            picture = picture || (item.kind == report::ItemKind::Picture && !item.picturePath.isEmpty())
                      || (item.kind == report::ItemKind::Picture && !item.pictureBytes.isEmpty());
        EXPECT_TRUE(picture) << id;
        // The copied header's company block prints from "General Settings".
        bool company = false;
        for (const auto &item : prepared->pages[0].items)
            company = company || (item.kind == report::ItemKind::RichText && !item.text().trimmed().isEmpty());
        EXPECT_TRUE(company) << id;

        const QString pdf = dir + QStringLiteral("/export%1.pdf").arg(id);
        report::exportPdf(*prepared, pdf);
        EXPECT_EQ(pdfPages(pdf), int(prepared->pages.size())) << id;
        EXPECT_TRUE(runTool("pdfinfo", {pdf}).contains("595 x 842")) << id;

        const QString printed = dir + QStringLiteral("/printed%1.pdf").arg(id);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        report::printReport(*prepared, printer);
        EXPECT_EQ(pdfPages(printed), int(prepared->pages.size())) << id;

        report::ReportPreviewWidget preview;
        preview.resize(600, 800);
        preview.attach(&engine.frxReport);
        EXPECT_EQ(preview.pageCount(), int(prepared->pages.size())) << id;
        EXPECT_FALSE(preview.grab().isNull());
    }
    report::setPaperService(nullptr);
}

// processMessages is the event hook the packer calls. On its tenth call it sets the progress's
// Cancelled flag, and the build notices it while packing, so it returns false without creating
// pages or placing data.
TEST_F(Engine, CancelSeenByTheEventPumpDuringPackingSkipsPagesAndData)
{
    rows.clearFields();
    rows.addField("Model");
    setType(2, 1);
    CancellingProgress *progress = nullptr;
    int pumps = 0;
    TFPrintEngine::Environment env;
    // The pointer is kept so the hook can reach the progress object the build owns.
    env.makeProgress = [&progress] {
        auto p = std::make_unique<CancellingProgress>();
        progress = p.get();
        return std::unique_ptr<TReportGenerationProgress>(std::move(p));
    };
    // "Cancel" is clicked while the packer lets events through.
    env.processMessages = [&] {
        if (++pumps == 10)
            progress->Cancelled = true;
    };
    env.randomIndex = [](int) { return 0; };
    env.programDir = sampleDir;
    TFPrintEngine e(testCatalogue(), env);
    EXPECT_FALSE(e.BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false, true));
    EXPECT_GE(pumps, 10);
    EXPECT_EQ(e.frxReport.pageCount(), 1);  // no pages created
    for (const auto &c : e.frxReport.page(0)->children())
        EXPECT_FALSE(report::isView(c->kind()));  // no data placed
}

// SetAliases gives query columns caption names. value() looks up by caption, a column without a
// caption of its own keeps its column name, and fieldNames lists the names in column order.
TEST(DetailRows, CaptionsNameTheSummaryColumns)
{
    data::Query q(testCatalogue().IBDatabase);
    q.setSql("select cast('1.5' as varchar(10)) as SPEC_01, 'L' as SPEC_02, 'x' as SPEC_03, 'y' as DESCRIPTION, 7 as ID from RDB$DATABASE");
    q.open();
    TQueryRows rows("Detail 1", q);
    const QString forty = QString(40, QLatin1Char('W'));
    rows.SetAliases({{"Weight", "SPEC_01"},
                     {"Size", "SPEC_02"},
                     {forty, "SPEC_03"},
                     {"Weight", "DESCRIPTION"},  // a caption used twice: the first wins
                     {"", "ID"}});             // an empty caption names nothing
    rows.first();
    EXPECT_EQ(rows.value("Weight").toString(), "1.5");
    EXPECT_EQ(rows.value("Size").toString(), "L");
    EXPECT_EQ(rows.value(forty).toString(), "x");
    EXPECT_EQ(rows.value("ID").toInt(), 7);
    EXPECT_EQ(rows.value("DESCRIPTION").toString(), "y");
    // An unknown name gives an invalid QVariant from value() but an exception from FieldValue.
    EXPECT_FALSE(rows.value("Nope").isValid());
    EXPECT_EQ(rows.fieldNames(), QStringList({"Weight", "Size", forty, "DESCRIPTION", "ID"}));
    // A caption containing quotes is accepted.
    rows.SetAliases({{"Inch \"5\"", "SPEC_02"}});
    EXPECT_EQ(rows.value("Inch \"5\"").toString(), "L");
    EXPECT_THROW(rows.FieldValue("Nope"), std::exception);
}

// For types 0, 1 and 2 built over the catalogue's page template, every object name must be unique,
// page 1 must keep a page header, and saving, loading and saving again must give the same XML.
TEST_F(Engine, SeededTemplateBuildKeepsNamesUniqueAndRoundTrips)
{
    rows.set("PAGE_TEMPLATE_XML", testCatalogue().CatalogueSettings->GetPageTemplateXml());
    rows.setting.Post();
    for (int type : {0, 1, 2}) {
        setType(type, 1);
        ASSERT_TRUE(build()) << type;
        QSet<QString> names;
        int objects = 0;
        engine->frxReport.forEach([&](report::ReportObject &o) {
            names.insert(o.name());
            ++objects;
        });
        EXPECT_EQ(names.size(), objects) << type;
        EXPECT_NE(engine->frxReport.page(0)->findBand(ObjectKind::PageHeader), nullptr) << type;
        const QByteArray xml = report::saveReportXml(engine->frxReport);
        report::Report again;
        report::loadReportXml(again, xml);
        EXPECT_EQ(report::saveReportXml(again), xml) << type;
    }
}

TEST_F(Engine, RandomSampleRowsTakeAMaskRow)
{
    data::Sql insert(testCatalogue().IBDatabase);
    // update or insert keeps the test repeatable when mask 999 already exists.
    insert.setSql("update or insert into MASKS (ID, DESCR, MM_WIDTH, MM_HEIGHT) values (999, 'Bench', 60, 40) "
                  "matching (ID)");
    insert.execute();
    data::Query masks(testCatalogue().IBDatabase);
    masks.setSql("select *\nfrom \n  MASKS");
    masks.open();
    // Counts the masks and finds the position of mask 999; randomIndex then checks it is asked to
    // choose among that count and returns that position.
    int index = 0, count = 0;
    for (masks.first(); !masks.eof(); masks.next(), ++count)
        if (masks.value("ID").toInt() == 999)
            index = count;
    TFPrintEngine::Environment env;
    env.randomIndex = [&](int n) {
        EXPECT_EQ(n, count);
        return index;
    };
    env.programDir = sampleDir;
    TFPrintEngine e(testCatalogue(), env);
    e.DefineMainFields(rows.fieldRows);
    // Two sample rows take the chosen mask's 60 x 40; a count of 0 or below adds none.
    e.FillSampleData(2, true);
    TnbmtMemTable &main = e.nbmtMemTableMain;
    main.First();
    EXPECT_EQ(main.FieldByName("Mask Width")->AsInteger(), 60);
    EXPECT_EQ(main.FieldByName("Mask Height")->AsInteger(), 40);
    EXPECT_EQ(main.FieldByName("Mask")->AsString(), "0000000000002400");
    EXPECT_EQ(main.RecordCount(), 2);
    e.FillSampleData(0, true);  // nothing added
    e.FillSampleData(-3, false);
    EXPECT_EQ(main.RecordCount(), 2);
}

// An autosizeable build over the sample rows reports six general operations in order, and current
// steps per mask and per data row, twenty of each.
TEST_F(Engine, AutosizeableProgressTexts)
{
    rows.clearFields();
    rows.addField("Model");
    setType(2, 1);
    CancellingProgress *progress = nullptr;
    QStringList general, current;
    TFPrintEngine::Environment env;
    env.makeProgress = [&] {
        auto p = std::make_unique<CancellingProgress>();
        progress = p.get();
        return std::unique_ptr<TReportGenerationProgress>(std::move(p));
    };
    env.randomIndex = [](int) { return 0; };
    env.programDir = sampleDir;
    TFPrintEngine e(testCatalogue(), env);
    // Seen just before the build frees its progress: the last step is "Preparing report".
    e.frxReport.onBeginDoc = [&](report::Report &) {
        general = progress->general;
        current = progress->current;
    };
    ASSERT_TRUE(e.BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0, false, true));
    EXPECT_EQ(general, QStringList({"Operation 1 of 6: Loading sample data", "Operation 2 of 6: Calculating page",
                                    "Operation 3 of 6: Disposing masks", "Operation 4 of 6: Creating pages",
                                    "Operation 5 of 6: Disposing data", "Operation 6 of 6: Preparing report"}));
    EXPECT_EQ(current.first(), "Mask 1 of 20");
    EXPECT_TRUE(current.contains("Data 20 of 20"));
}

// An unclosed template makes the build throw ReportError, yet the end steps still run: "Preparing
// report" is reported, the report is prepared and TemplateReport is left null.
TEST_F(Engine, ABuildErrorPropagatesAfterTheEndSteps)
{
    // The Page element is never closed.
    rows.set("PAGE_TEMPLATE_XML", "<Report version=\"1\"><Page Name=\"P\">");
    setType(0, 1);
    CancellingProgress *progress = nullptr;
    QStringList general;
    TFPrintEngine::Environment env;
    env.makeProgress = [&] {
        auto p = std::make_unique<CancellingProgress>();
        progress = p.get();
        return std::unique_ptr<TReportGenerationProgress>(std::move(p));
    };
    env.programDir = sampleDir;
    TFPrintEngine e(testCatalogue(), env);
    e.frxReport.onBeginDoc = [&](report::Report &) { general = progress->general; };
    EXPECT_THROW(e.BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 4, 47.5, 210, 297, false, true),
                 report::ReportError);
    EXPECT_EQ(general, QStringList({"Operation 6 of 6: Preparing report"}));  // the end steps ran
    EXPECT_TRUE(e.frxReport.prepared());
    EXPECT_EQ(e.TemplateReport, nullptr);
}

// A landscape catalogue of 30 models printed to a queue with hardware margins (cups-filters' Generic PDF
// on a file device of the test's own scheduler): every page is a landscape page turned onto the paper and
// every model code is on paper, as in the export.
TEST_F(Engine, LandscapeCatalogueOnAMarginedPrinterCarriesEveryModel)
{
    // Landscape, set by PAPER_ORIENTATION 1, exports as 842 x 595 points. The queue's job comes
    // out as 595 x 842 with the same page count, and pdftotext must find every model code in it.
    report::registerReportStrings();
    qzl::test::CupsScheduler &cups = qzl::test::CupsScheduler::shared();
    const QString job = cups.addQueue("margined", qzl::test::CupsScheduler::genericPdfPpd());
    rows.set("PAPER_ORIENTATION", 1);
    setType(0, 1);
    engine->DefineMainFields(rows.fieldRows);
    QStringList codes;
    for (int i = 1; i <= 30; ++i) {
        // Codes are zero-padded to four digits so no code is contained in another, as M1 would be
        // in M10.
        codes << QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0'));
        engine->nbmtMemTableMain.Append();
        engine->nbmtMemTableMain.FieldByName("Model")->SetValue(codes.back());
        engine->nbmtMemTableMain.FieldByName("Images")->SetValue(sampleDir + "/sample.jpg");
        engine->nbmtMemTableMain.Post();
    }
    ASSERT_TRUE(engine->BuildFromPageSetting(rows.settingRows, rows.fieldRows, rows.maskRows, 0, 0, 0, 0,
                                             false, false));
    const auto prepared = engine->frxReport.prepared();
    ASSERT_TRUE(prepared);
    ASSERT_GE(prepared->pages.size(), 1u);

    const QString exported = qzl::test::freshDir() + "/export.pdf";
    report::exportPdf(*prepared, exported);
    EXPECT_TRUE(runTool("pdfinfo", {exported}).contains("842 x 595"));

    // Removing the old job file first means the checks read only this print.
    QFile::remove(job);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName("margined");
    report::printReport(*prepared, printer);
    // The job file is read only after the queue has finished with it.
    ASSERT_TRUE(cups.waitIdle("margined"));
    EXPECT_EQ(pdfPages(job), int(prepared->pages.size()));
    EXPECT_TRUE(runTool("pdfinfo", {job}).contains("595 x 842")); // A4 as it is fed, the page turned on it
    const QString text = runTool("pdftotext", {job, "-"});
    for (const QString &code : codes)
        EXPECT_TRUE(text.contains(code)) << code.toStdString() << " missing from\n" << text.toStdString();
}
