/*
 * Tests PrintWizardCore through the WizardCore fixture, which records warnings, questions and
 * previews and answers questions with `answer`. On the first page, a page setting and the filters
 * produce the where and order texts and the rows offered. On the second page, rows move from that
 * list into an in-memory assigned table whose FieldPosition numbers keep the print order. That
 * table is saved to and loaded from selection files. Printing either builds a report or loads the
 * one stored in PAGE_XML, and designing stores it. renew starts a fresh core; next reaches the
 * second page under a given setting.
 */
#include "tests/catalogue/printwizard/PrintWizardFixture.h"

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportXml.h"

#include <QFile>

using namespace qzl;
using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

namespace {

// gtest takes ownership of the environment and runs it around the whole test run. The pointer is
// kept only so that the registration happens during static initialisation.
const auto *const kClose = ::testing::AddGlobalTestEnvironment(new CloseWizardCatalogue);

// Maps a detail id to its index in SpecItems by a linear search on tag, returning -1 when no item
// has that id. SetSpecChecked takes the index, not the id.
int specItem(PrintWizardCore &core, int specId)
{
    for (size_t i = 0; i < core.SpecItems.size(); ++i)
        if (core.SpecItems[i].tag == specId)
            return int(i);
    return -1;
}

} // namespace

TEST_F(WizardCore, FirstPageRefusesTheCaptionRow)
{
    // Row 1 of the page-setting list is its caption row. Selecting it still loads that row into
    // IBQueryPageSettings, so the check happens only on leaving the page.
    core->SetPageSettingRow(1); // "< Select one >"
    EXPECT_EQ(core->IBQueryPageSettings.value("PAGE_NAME").toString(), "< Select one >");
    EXPECT_FALSE(core->ExitFirstPage());
    EXPECT_EQ(warnings, QStringList{"Please select a valid page setting"});
    // A summary setting switches the selection to the summary query, which gives one row per model
    // instead of one per detail.
    ASSERT_TRUE(core->SelectPageSetting(kSummary));
    EXPECT_EQ(core->IBQueryPageSettings.value("CATALOGUE_TYPE_DESCR").toString(), "Modular with summary");
    EXPECT_EQ(core->SelectionQuery, &core->IBQueryMainWithSummary);
    // The caption row keeps the previous choice.
    core->SetPageSettingRow(1);
    EXPECT_EQ(core->SelectionQuery, &core->IBQueryMainWithSummary);
}

// What the filters select: model range, mask by type, details, family/group/subgroup, language.
TEST_F(WizardCore, FiltersSelectTheMatchingRows)
{
    // One filter combination and the models it must select, in order. An empty range bound, an
    // empty specs list or an empty optional means that filter adds no condition.
    struct Case
    {
        const char *why;
        int setting;
        QString from, to;
        std::vector<int> specs;
        std::optional<int> family, group, subgroup;
        int lcid;
        QStringList models;
    } cases[] = {
        // One row per model detail; a model without details still has one row.
        {"no filter", kFixed, "", "", {}, {}, {}, {}, kLcid, {"A100", "A100", "B200", "C300"}},
        {"only to: 0 .. Bz", kFixed, "", "B", {}, {}, {}, {}, kLcid, {"A100", "A100", "B200"}},
        {"only from: C .. z", kFixed, "C", "", {}, {}, {}, {}, kLcid, {"C300"}},
        {"a quote is a plain character", kFixed, "O'B", "", {}, {}, {}, {}, kLcid, {}},
        // The upper bound is the edit's 50 characters plus "z": bound, not cut and not refused.
        {"a full-length upper bound",
         kFixed,
         "",
         QString(50, 'Z'),
         {},
         {},
         {},
         {},
         kLcid,
         {"A100", "A100", "B200", "C300"}},
        {"type 0 takes the setting's mask only",
         kModular,
         "",
         "",
         {},
         {},
         {},
         {},
         kLcid,
         {"A100", "A100", "B200"}},
        {"type 2 takes every mask",
         kAutosize,
         "",
         "",
         {},
         {},
         {},
         {},
         kLcid,
         {"A100", "A100", "B200", "C300"}},
        {"summary: one row per model", kSummary, "", "", {}, {}, {}, {}, kLcid, {"A100", "B200"}},
        {"details", kFixed, "", "", {2}, {}, {}, {}, kLcid, {"A100"}},
        {"family", kFixed, "", "", {}, 201, {}, {}, kLcid, {"A100", "A100", "C300"}},
        {"family and group", kFixed, "", "", {}, 201, 301, {}, kLcid, {"A100", "A100"}},
        // Group 302 is not in the list of family 201: its box shows nothing and adds no condition.
        {"group of another family", kFixed, "", "", {}, 201, 302, {}, kLcid, {"A100", "A100", "C300"}},
        {"subgroup", kFixed, "", "", {}, 201, 301, 401, kLcid, {"A100", "A100"}},
        {"language decides the description", kFixed, "", "", {}, {}, {}, {}, kOtherLcid, {"D400"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from a fresh core, so checked details and combo choices from the
        // previous case cannot leak into it.
        renew();
        ASSERT_TRUE(core->SelectPageSetting(c.setting));
        core->SetModelFrom(c.from);
        core->SetModelTo(c.to);
        // Details are checked by id through specItem. Each checked id narrows the rows to models
        // having that detail.
        for (int s : c.specs)
            core->SetSpecChecked(specItem(*core, s), true);
        core->SelectFamily(c.family);
        core->SelectGroup(c.group);
        core->SelectSubGroup(c.subgroup);
        ASSERT_TRUE(core->SelectLanguage(c.lcid));
        // Only leaving the first page runs the selection. The expected models are read from the
        // rows it offers.
        ASSERT_TRUE(core->ExitFirstPage());
        EXPECT_EQ(selectedModels(), c.models);
    }
}

TEST_F(WizardCore, WhereAndOrderTexts)
{
    ASSERT_TRUE(core->SelectPageSetting(kModular));
    // Checks details 3 and 7, which become the list ";3;7;".
    core->SetSpecChecked(specItem(*core, 3), true);
    core->SetSpecChecked(specItem(*core, 7), true);
    // The list is wrapped in semicolons so that the SQL test `';3;7;' containing ';'||ID||';'`
    // matches whole ids only. For example, ID 3 matches as ";3;", while ID 37 gives ";37;", which
    // is not in the list.
    EXPECT_EQ(core->CheckedSpecsList(), ";3;7;");
    core->SelectFamily(201);
    core->SelectGroup(301);
    // OrderBy 1 sorts by family, group and subgroup descriptions. OrderBy 0 sorts by model and
    // then detail, and a summary setting sorts by model alone.
    core->OrderBy = 1;
    ASSERT_TRUE(core->ExitFirstPage());
    EXPECT_EQ(core->WhereMacro,
              " AND (MODELS.ID_MASK = 101)  AND (MODELS.ID_FAMILY = 201) AND (MODELS.ID_GROUP = "
              "301) AND (';3;7;' containing ';'||MODELS_SPECS.ID_SPEC||';') ");
    EXPECT_EQ(core->OrderMacro, "order by FAMILIES.DESCRIPTION, GROUPS.DESCRIPTION, SUBGROUPS.DESCRIPTION");
    EXPECT_EQ(core->Engine->SpecsList, ";3;7;");

    // Nothing checked: no detail condition and an empty list for the engine.
    for (size_t i = 0; i < core->SpecItems.size(); ++i)
        core->SetSpecChecked(int(i), false);
    EXPECT_EQ(core->SpecsText(), "< Everyone >");
    core->OrderBy = 0;
    ASSERT_TRUE(core->ExitFirstPage());
    EXPECT_FALSE(core->WhereMacro.contains("containing"));
    EXPECT_EQ(core->Engine->SpecsList, "");
    EXPECT_EQ(core->OrderMacro, "order by MODELS.MODEL, MODELS_SPECS.ID_SPEC");
    ASSERT_TRUE(core->SelectPageSetting(kSummary));
    ASSERT_TRUE(core->ExitFirstPage());
    EXPECT_EQ(core->OrderMacro, "order by MODELS.MODEL");
}

TEST_F(WizardCore, AssignedTableTakesTheVisibleCaptions)
{
    // The detail columns are named after the catalogue's configured captions, so the expected
    // names are read from the settings instead of being fixed here.
    const QString details = wizardCatalogue().CatalogueSettings->GetModelDetailsDescription();
    QStringList detailCaptions;
    for (int n = 1; n <= 5; ++n) {
        QString c;
        wizardCatalogue().CatalogueSettings->GetModelDetailDescription(n, c);
        detailCaptions << c;
    }
    auto fieldNames = [&] {
        QStringList out;
        for (int i = 0; i < core->Assigned().FieldCount(); ++i)
            out << core->Assigned().Fields(i)->FieldName;
        return out;
    };
    next(kFixed);
    // A fixed setting has eight fixed columns, the details column, five detail columns and four
    // description columns, which makes 18 fields.
    EXPECT_EQ(fieldNames(), QStringList({"Model", "Barcode", "Mask Width", "Mask Height", "ID", "Images",
                                         "FieldPosition", "Mask", details}) +
                                detailCaptions + QStringList({"Description", "Family", "Group", "SubGroup"}));
    // The available list shows 15 captions under this setting.
    EXPECT_EQ(core->AvailableCaptions().size(), 15);
    next(kSummary);
    EXPECT_EQ(fieldNames(),
              QStringList({"Model", "Barcode", "Mask Width", "Mask Height", "ID", "Images", "FieldPosition",
                           "Mask", "Description", "Family", "Group", "SubGroup"}));
    // The summary setting drops the details column and the five detail columns, giving 12 fields
    // and 15 - 6 = 9 captions.
    EXPECT_EQ(core->AvailableCaptions().size(), 9); // the six detail columns disappear
    EXPECT_EQ(core->Assigned().IndexDefs().size(), 2u);
    // The second index orders rows by mask, then size, then position. It is the index used when
    // sorting by mask.
    EXPECT_EQ(core->Assigned().IndexDefs()[1].Fields, "Mask;Mask Width;Mask Height;FieldPosition");
}

TEST_F(WizardCore, AddingMovingAndRemovingRows)
{
    next(kFixed);
    // Available rows are 0-based. In the unfiltered list A100, A100, B200, C300, row 2 is B200.
    core->SetAvailableRow(2); // B200
    core->AddCurrentRow();
    EXPECT_EQ(assignedColumn("Model"), QStringList{"B200"});
    EXPECT_EQ(assignedColumn("Barcode"), QStringList{"0"}); // an empty barcode becomes "0"
    const QString images = wizardCatalogue().CatalogueSettings->GetDefaultImagePath();
    EXPECT_TRUE(assignedColumn("Images").value(0).endsWith("/B200.jpg"));
    EXPECT_EQ(assignedColumn("Mask"), QStringList{"MaskA"});
    // Adding all rows appends the four available rows after B200, numbering them 2 to 5.
    core->AddAllRows();
    EXPECT_EQ(assignedColumn("FieldPosition"), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(core->AssignedCountText(), "Assigned data : 5");

    TnbmtMemTable &t = core->Assigned();
    // One move of the current row: the 1-based row made current, the direction, the expected model
    // column and the position the current record ends on.
    struct Move
    {
        const char *why;
        int row; // 1-based row made current
        bool down;
        QStringList models;
        int currentPosition;
    } moves[] = {
        {"first row up changes nothing", 1, false, {"B200", "A100", "A100", "B200", "C300"}, 1},
        {"last row down changes nothing", 5, true, {"B200", "A100", "A100", "B200", "C300"}, 5},
        {"swap 1 and 2", 1, true, {"A100", "B200", "A100", "B200", "C300"}, 2},
        {"swap back up", 2, false, {"B200", "A100", "A100", "B200", "C300"}, 1},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.why);
        t.SetRecNo(m.row);
        // A move swaps the FieldPosition values of two neighbours and re-sorts, so the numbers
        // 1..5 stay in place and only the models change places.
        m.down ? core->MoveRowDown() : core->MoveRowUp();
        EXPECT_EQ(assignedColumn("Model"), m.models);
        EXPECT_EQ(assignedColumn("FieldPosition"), QStringList({"1", "2", "3", "4", "5"}));
        t.SetRecNo(m.currentPosition); // assignedColumn walked the table; the move left it here
    }
    // A removal leaves a hole; moves swap neighbours in index order, the numbers of others stay.
    t.SetRecNo(2);
    core->RemoveCurrentRow();
    EXPECT_EQ(assignedColumn("FieldPosition"), QStringList({"1", "3", "4", "5"}));
    t.SetRecNo(1);
    // B200 at position 1 swaps with its index neighbour A100 at position 3, not with a nonexistent
    // position 2. The current record follows B200 to position 3.
    core->MoveRowDown();
    EXPECT_EQ(t.FieldByName("FieldPosition")->AsInteger(), 3);
    EXPECT_EQ(t.FieldByName("Model")->AsString(), "B200");
    EXPECT_EQ(assignedColumn("FieldPosition"), QStringList({"1", "3", "4", "5"}));
    EXPECT_EQ(assignedColumn("Model"), QStringList({"A100", "B200", "B200", "C300"}));

    // Clearing asks; numbering goes on after it.
    answer = false;
    core->ClearSelection();
    EXPECT_EQ(t.RecordCount(), 4);
    answer = true;
    core->ClearSelection();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(questions, QStringList({"Clear current selection?", "Clear current selection?"}));
    // After the clear, the next added row gets 6. The number continues from the last one handed
    // out, since clearing does not reset the counter.
    core->SetAvailableRow(0);
    core->AddCurrentRow();
    EXPECT_EQ(assignedColumn("FieldPosition"), QStringList{"6"});
}

TEST_F(WizardCore, BackKeepsRowsAndNextEmptiesThem)
{
    next(kFixed);
    // With no assigned rows there is nothing to lose, so going back returns true without asking.
    EXPECT_TRUE(core->ConfirmBackFromSecondPage()); // no rows: no question
    EXPECT_TRUE(questions.isEmpty());
    core->AddAllRows();
    answer = false;
    EXPECT_FALSE(core->ConfirmBackFromSecondPage());
    answer = true;
    EXPECT_TRUE(core->ConfirmBackFromSecondPage());
    // Confirming the way back keeps the four rows. Only leaving the first page again rebuilds the
    // table, empties it and restarts numbering at 1.
    EXPECT_EQ(core->Assigned().RecordCount(), 4);
    ASSERT_TRUE(core->ExitFirstPage());
    EXPECT_EQ(core->Assigned().RecordCount(), 0);
    core->AddCurrentRow();
    EXPECT_EQ(assignedColumn("FieldPosition"), QStringList{"1"}); // numbering restarts with a rebuild
}

TEST_F(WizardCore, ActionStates)
{
    next(kAutosize);
    // With an empty assigned table, only the actions that add rows are enabled.
    PrintWizardCore::ActionStates s = core->ActionListUpdate();
    EXPECT_TRUE(s.AddAll && s.AddOne);
    EXPECT_FALSE(s.Print || s.RemoveAll || s.SaveSelection || s.EditPage || s.SortByMask);
    EXPECT_TRUE(core->SortByMask); // AUTOSIZE_SORT_MASKS -1
    // Sorting by mask makes the current index "Mask", so rows are ordered by mask before position.
    EXPECT_EQ(core->Assigned().IndexName(), "Mask");
    core->AddAllRows();
    s = core->ActionListUpdate();
    EXPECT_TRUE(s.Print && s.SortByMask && s.MoveUp && s.NewSelection);
    EXPECT_FALSE(s.EditPage); // "Design" is off for autosizeable settings
    EXPECT_FALSE(s.NewPage);

    next(kFixed);
    core->AddAllRows();
    EXPECT_FALSE(core->SortByMask);
    // Group-by index 2 is asked for while ordering by model, where grouping is disabled.
    core->SetGroupByIndex(2);
    core->OrderBy = 0;
    s = core->ActionListUpdate();
    EXPECT_TRUE(s.EditPage);
    EXPECT_FALSE(s.SortByMask);
    EXPECT_FALSE(s.NewPage || s.GroupByFamily);
    // While disabled, the box shows index 0 but keeps 2. Switching OrderBy to 1 re-enables NewPage
    // and GroupByFamily and restores 2.
    EXPECT_EQ(core->GroupByIndex(), 0); // disabled: shows "No Field", remembers 2
    core->OrderBy = 1;
    s = core->ActionListUpdate();
    EXPECT_TRUE(s.NewPage && s.GroupByFamily);
    EXPECT_EQ(core->GroupByIndex(), 2);
}

TEST_F(WizardCore, SelectionFileRoundTrip)
{
    next(kFixed);
    core->AddAllRows();
    // Record 3 is B200 in A100, A100, B200, C300. Moving it up makes the order A100, B200, A100,
    // C300.
    core->Assigned().SetRecNo(3);
    core->MoveRowUp();
    EXPECT_TRUE(core->SelectionsPath().endsWith("/Selections"));
    const QString file = qzl::test::freshDir("sel") + "/mine.qzt";
    core->SaveSelection(file);
    const QByteArray saved = qzl::test::readFile(file);
    // The file carries the table's definition and indexes before its rows.
    EXPECT_TRUE(saved.startsWith("\"@@FILE VERSION@@\"")) << saved.left(80).toStdString();
    EXPECT_TRUE(saved.contains("\"Model=String,50,")) << saved.left(200).toStdString();

    // Another wizard, summary columns, loads the file: the file's structure and rows come back.
    renew();
    ASSERT_TRUE(core->SelectPageSetting(kSummary));
    ASSERT_TRUE(core->ExitFirstPage());
    core->OpenSelection(file);
    // B200 was moved up to position 2.
    EXPECT_EQ(assignedColumn("Model"), QStringList({"A100", "B200", "A100", "C300"}));
    EXPECT_EQ(assignedColumn("FieldPosition"), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(core->Assigned().IndexDefs().size(), 2u);
    EXPECT_EQ(core->Assigned().FieldCount(), 18);
    // Saving the loaded table again gives the same bytes, so the load kept the definition, the
    // indexes, the row order and the positions.
    core->SaveSelection(file);
    EXPECT_EQ(qzl::test::readFile(file), saved);
}

// A file written under a summary setting lacks the detail fields of the other settings: it is refused
// with their names and the assigned rows stay as they were.
TEST_F(WizardCore, SelectionFileOfAnotherStructureIsRefused)
{
    next(kSummary);
    core->AddAllRows();
    const QString file = qzl::test::freshDir("sel") + "/summary.qzt";
    core->SaveSelection(file);
    // The summary table has 12 fields. Each of the other settings has 18, so the file lacks their
    // detail fields.
    ASSERT_EQ(core->Assigned().FieldCount(), 12);

    // Each non-summary setting is tried with one row already assigned, so a refusal can be seen to
    // leave that row in place.
    for (int setting : {kAutosize, kModular, kFixed}) {
        SCOPED_TRACE(setting);
        renew();
        next(setting);
        core->AddCurrentRow();
        const QStringList before = assignedColumn("Model");
        warnings.clear();
        core->OpenSelection(file);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].startsWith("The selection file does not fit the chosen page setting."));
        for (const char *field : {"Metal - Title", "Weight", "Size"})
            EXPECT_TRUE(warnings[0].contains(field)) << warnings[0].toStdString();
        // The warning names only fields the file lacks. Fields both structures share, such as
        // Model, are not listed.
        EXPECT_FALSE(warnings[0].contains("Model,")) << warnings[0].toStdString();
        EXPECT_EQ(core->Assigned().FieldCount(), 18);
        EXPECT_EQ(assignedColumn("Model"), before);
    }

    // A file that is no selection at all fails with the format's error; the rows stay.
    QFile junk(qzl::test::freshDir("sel") + "/junk.qzt");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a table\n");
    junk.close();
    const QStringList before = assignedColumn("Model");
    warnings.clear();
    // An unreadable file may either throw or warn. Both count as a refusal, as long as the table's
    // rows and structure are kept.
    bool refused = false;
    try {
        core->OpenSelection(junk.fileName());
        refused = !warnings.isEmpty();
    } catch (const std::exception &) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(assignedColumn("Model"), before);
    EXPECT_EQ(core->Assigned().FieldCount(), 18);
}

TEST_F(WizardCore, PrintBuildsOrLoadsAndDesignStoresThePage)
{
    next(kFixed);
    core->AddAllRows();
    core->OrderBy = 1;
    // Group-by index 2, while ordering by family and group, gives the engine the group fields
    // Family and Group.
    core->SetGroupByIndex(2);
    core->NewPage = true;
    core->PrintCatalogue();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(core->Engine->GroupFields, QStringList({"Family", "Group"}));
    EXPECT_TRUE(core->Engine->StartNewPage);
    ASSERT_TRUE(core->Engine->frxReport.prepared());
    EXPECT_GE(core->Engine->frxReport.prepared()->pages.size(), 1u);

    // Design: the designer adds a memo; "No" keeps PAGE_XML, "Yes" stores it and commits.
    int restrictionsSeen = 0;
    // Stands in for the report designer. It adds a memo to the first page and marks the report
    // modified, so that closing it leads to the save question.
    designer = [&](report::Report &r, int restrictions) {
        restrictionsSeen = restrictions;
        report::ReportObject *m = r.createObject(report::ObjectKind::Memo, r.page(0));
        m->setProperty("Text", "Designed");
        r.setModified(true);
        return true;
    };
    core->EditPage = true;
    answer = false;
    core->PrintCatalogue();
    EXPECT_EQ(restrictionsSeen, 126);
    EXPECT_EQ(questions.last(), "Save report changes?");
    // Answering No leaves PAGE_XML as it was, which is still empty for this setting.
    EXPECT_TRUE(core->PageSettingValue("PAGE_XML").toString().isEmpty());
    answer = true;
    core->PrintCatalogue();
    EXPECT_EQ(core->PageSettingValue("ID").toInt(), kFixed);
    // Answering Yes writes the report as XML to PAGE_XML of the current setting, here kFixed, and
    // commits it.
    const QString stored = QString::fromUtf8(core->PageSettingValue("PAGE_XML").toByteArray());
    EXPECT_TRUE(stored.contains("Designed"));

    // The next print loads the stored report; the designer without changes asks nothing.
    designer = nullptr;
    // Without a designer the report is not modified, so the next print asks nothing. It must find
    // the stored memo in the loaded report.
    questions.clear();
    core->PrintCatalogue();
    EXPECT_TRUE(questions.isEmpty());
    bool found = false;
    core->Engine->frxReport.forEach([&](report::ReportObject &o) {
        found =
            found || (o.kind() == report::ObjectKind::Memo && o.property("Text").toString() == "Designed");
    });
    EXPECT_TRUE(found);
    // Stored in the file, not only in this transaction's view.
    wizardCatalogue().CommitRetaining();
    exec(wizardCatalogue().IBDatabase, "UPDATE PAGE_SETTINGS SET PAGE_XML = NULL WHERE ID = :ID",
         {{"ID", kFixed}});
    wizardCatalogue().CommitRetaining();
}

// A fixed-size setting built at print time lays its frames out at its own mask (MaskB, 30 x 30 mm),
// whichever model row is focused.
TEST_F(WizardCore, FixedSizeBuildTakesTheSettingsOwnMask)
{
    // MaskB is 30 x 30 mm, while other models use other masks. Each available row is focused in
    // turn to show the build ignores that row.
    next(kFixed);
    core->AddAllRows();
    ASSERT_GE(core->AvailableRows().size(), 4u);
    for (int row = 0; row < int(core->AvailableRows().size()); ++row) {
        SCOPED_TRACE(core->AvailableRows()[size_t(row)].value(0).toString().toStdString());
        core->SetAvailableRow(row);
        core->PrintCatalogue();
        EXPECT_DOUBLE_EQ(core->Engine->PageSettings.MaskWidth, 30);
        EXPECT_DOUBLE_EQ(core->Engine->PageSettings.MaskHeight, 30);
        int pictures = 0;
        core->Engine->frxReport.forEach([&](report::ReportObject &o) {
            if (o.kind() != report::ObjectKind::Picture)
                return;
            ++pictures;
            // Report units are pixels at 96 dpi, so 30 mm is 30 * 3.77953 ≈ 113.39.
            EXPECT_NEAR(o.width(), 30 * 3.77953, 1e-6);
        });
        EXPECT_EQ(pictures, 1);
    }
}

// Only a model with a barcode prints one, bound to "Main" (modular) or placed as text (autosizeable).
TEST_F(WizardCore, ModelsWithoutBarcodePrintNone)
{
    data::Database &db = wizardCatalogue().IBDatabase;
    // Only model 1001 gets a barcode. The printed value has a thirteenth digit after the twelve
    // stored here.
    exec(db, "UPDATE MODELS SET BARCODE = '400638133393' WHERE ID = 1001");
    // Adds a Barcode field at position 3 to each setting's field list, with ids setting * 10 + 3
    // so that they do not collide.
    for (int setting : {kModular, kAutosize, kFixed})
        exec(db,
             "INSERT INTO PAGE_SETTINGS_FIELD_LIST (ID, PAGE_SETTINGS_ID, FIELDPOSITION, FIELDNAME, FIELDTYPE, "
             "FIELDSIZE, INT_FIELDNAME, FONT_BOLD, FONT_ITALIC, FONT_UNDERLINE, FONT_STRIKEOUT) VALUES (:ID, :P, "
             "3, 'Barcode', 1, 50, 'BARCODE', 0, 0, 0, 0)",
             {{"ID", setting * 10 + 3}, {"P", setting}});
    // The destructor undoes both changes and commits, even when an ASSERT below leaves the test
    // early.
    struct Cleanup
    {
        data::Database &db;
        ~Cleanup()
        {
            exec(db, "DELETE FROM PAGE_SETTINGS_FIELD_LIST WHERE FIELDNAME = 'Barcode' AND PAGE_SETTINGS_ID > 500");
            exec(db, "UPDATE MODELS SET BARCODE = NULL WHERE ID = 1001");
            wizardCatalogue().CommitRetaining();
        }
    } cleanup{db};
    for (int setting : {kModular, kAutosize, kFixed}) {
        SCOPED_TRACE(setting);
        renew();
        next(setting);
        core->AddAllRows();
        ASSERT_GE(core->Assigned().RecordCount(), 2);
        core->PrintCatalogue();
        ASSERT_TRUE(core->Engine->frxReport.prepared());
        QStringList barcodes;
        for (const report::PreparedPage &p : core->Engine->frxReport.prepared()->pages)
            for (const report::PreparedItem &i : p.items)
                if (i.kind == report::ItemKind::BarCode)
                    barcodes << i.barcode.digits;
        // A100 appears once per detail kind it has in the standard selection.
        EXPECT_FALSE(barcodes.isEmpty());
        for (const QString &b : barcodes)
            EXPECT_EQ(b, "4006381333931");
        // Each assigned A100 row prints one barcode. Models without one print none, so the counts
        // must match.
        EXPECT_EQ(barcodes.size(), assignedColumn("Model").count("A100"));
    }
}

TEST_F(WizardCore, PickModelFillsTheEdit)
{
    QString asked;
    // Stands in for the model picker. It records the text it was opened with and cancels when that
    // text is "X".
    env.pickModel = [&](const QString &initial) -> std::optional<QString> {
        asked = initial;
        return initial == "X" ? std::nullopt : std::optional<QString>("B200");
    };
    renew();
    core->SetModelFrom("a1");
    EXPECT_EQ(core->ModelFrom(), "A1"); // kept in upper case
    EXPECT_TRUE(core->PickModel(false));
    EXPECT_EQ(asked, "A1");
    EXPECT_EQ(core->ModelFrom(), "B200");
    core->SetModelTo("x");
    // A cancelled pick returns false and leaves the edit's text as it was.
    EXPECT_FALSE(core->PickModel(true));
    EXPECT_EQ(core->ModelTo(), "X");
}

// A stored report that cannot be read, printed after another setting: the error comes first and
// neither the preview nor the designer opens on the earlier report, which is not stored either.
// A summary setting builds with its details.
TEST_F(WizardCore, PrintErrorsAndSummaryBuild)
{
    // Stores unreadable report XML for setting 501, which the loop below must refuse to load.
    exec(wizardCatalogue().IBDatabase,
         "UPDATE PAGE_SETTINGS SET PAGE_XML = '<Report version=\"1\"><Bad/>' WHERE ID = 501");
    renew();
    next(kFixed);
    core->AddAllRows();
    // The fixed setting prints first, so the engine holds an earlier good report that must not
    // reach the preview or the designer.
    core->PrintCatalogue();
    EXPECT_EQ(previews, 1);
    int designs = 0;
    designer = [&](report::Report &r, int) {
        ++designs;
        r.setModified(true);
        return true;
    };
    for (bool design : {false, true}) {
        SCOPED_TRACE(design);
        next(kModular);
        core->AddAllRows();
        core->EditPage = design;
        // In both the preview path and the design path, the load error is thrown before any
        // preview, designer call or save question. The bad XML stays stored unchanged.
        EXPECT_THROW(core->PrintCatalogue(), report::ReportError);
        EXPECT_EQ(previews, 1);
        EXPECT_EQ(designs, 0);
        EXPECT_TRUE(questions.isEmpty());
        data::Sql stored(wizardCatalogue().IBDatabase);
        stored.setSql("select PAGE_XML from PAGE_SETTINGS where ID = 501");
        stored.execute();
        EXPECT_EQ(stored.value("PAGE_XML").toString(), "<Report version=\"1\"><Bad/>");
    }
    designer = nullptr;
    // Clears the bad report and commits, so later prints of that setting build fresh.
    exec(wizardCatalogue().IBDatabase, "UPDATE PAGE_SETTINGS SET PAGE_XML = NULL WHERE ID = 501");
    wizardCatalogue().CommitRetaining();

    renew();
    next(kSummary);
    core->AddAllRows();
    // The summary selection has one row per model, so two rows are assigned.
    EXPECT_EQ(assignedColumn("Model"), QStringList({"A100", "B200"}));
    core->PrintCatalogue();
    EXPECT_EQ(previews, 2);
    ASSERT_TRUE(core->Engine->frxReport.prepared());
    QStringList texts;
    for (const report::PreparedPage &p : core->Engine->frxReport.prepared()->pages)
        for (const report::PreparedItem &i : p.items)
            texts << i.text();
    // Every prepared item's text is joined, so the model name can be found wherever the build
    // placed it.
    EXPECT_TRUE(texts.join("|").contains("A100")) << texts.join("|").toStdString();
}
