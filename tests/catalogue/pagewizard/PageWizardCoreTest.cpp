#include "tests/catalogue/pagewizard/PageWizardFixture.h"

#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportXml.h"

#include <cmath>

using namespace qzl;
using namespace qzl::catalogue;
using qzl::catalogue::test::WizardFixture;

namespace {

using Wizard = WizardFixture;

const QString kNew = QStringLiteral("< New Page Setting >");

} // namespace

TEST_F(Wizard, PageListHoldsTheNewRowAndTheSettingsOfTheChosenType)
{
    open();
    TnbmtMemTable &list = core->nbmtMemTablePageList;
    struct Case
    {
        int type, rows; // the seeded catalogue: ten columnar settings, one with summary, one autosizeable
    } cases[] = {{0, 11}, {1, 2}, {2, 2}, {3, 1}};
    for (const Case &c : cases) {
        core->SetPageSetupType(c.type);
        EXPECT_EQ(list.RecordCount(), c.rows) << c.type;
        list.First();
        EXPECT_EQ(list.FieldByName("PAGE_NAME")->AsString(), kNew);
        EXPECT_EQ(list.FieldByName("ID")->AsInteger(), -1);
        EXPECT_EQ(list.FieldByName("DATA_ON_WHOLE_ROW")->AsInteger(), -1);
    }
}

TEST_F(Wizard, NoMaskStopsTheWizard)
{
    scalar("1"); // attach
    data::Sql del(main->IBDatabase);
    del.setSql("delete from MASKS");
    del.execute();
    core = std::make_unique<PageWizardCore>(*main, environment());
    EXPECT_FALSE(core->Create());
    EXPECT_EQ(errors, QStringList{"There are no mask defined.\n\rCannot proceed"});
}

// A new setting starts with the defaults of its type, keeps the assigned list last read (the first
// setting by name) and is stored with that list.
TEST_F(Wizard, NewSettingByTypeIsSavedWithItsDefaultsAndFieldList)
{
    struct Case
    {
        int type, summaryCount;
    } cases[] = {{0, 1}, {1, 5}, {2, 1}, {3, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        open();
        const int firstByName = scalar("select first 1 ID from PAGE_SETTINGS order by PAGE_NAME").toInt();
        const QStringList firstFields = storedFields(firstByName);
        ASSERT_FALSE(firstFields.isEmpty());
        EXPECT_EQ(core->AssignedFieldNames(), firstFields);

        startEditing(c.type, -1);
        EXPECT_EQ(core->IBDataSetPageWizard.state(), data::DataSetState::Insert);
        EXPECT_EQ(core->AssignedFieldNames(), firstFields);
        EXPECT_EQ(core->Value("SUMMARY_COUNT").toInt(), c.summaryCount);
        if (c.type == 2) {
            EXPECT_EQ(core->Value("DATA_POSITION").toInt(), 1);
            EXPECT_EQ(core->Value("DATA_WIDTH_TYPE").toInt(), 0);
        }
        EXPECT_EQ(core->Enabled.Summary, c.type == 1);
        EXPECT_EQ(core->Enabled.SortByMask, c.type == 2);
        EXPECT_EQ(core->Enabled.LayoutEdits, c.type != 2);
        toLastPage();
        EXPECT_FALSE(core->Enabled.SaveCopy);
        EXPECT_TRUE(core->EntryPageName.startsWith("Page setting for ")) << core->EntryPageName.toStdString();

        const QString name = QStringLiteral("New %1").arg(c.type);
        core->SetPageName(name);
        EXPECT_TRUE(core->SavePageSetting());
        EXPECT_EQ(core->IBDataSetPageWizard.state(), data::DataSetState::Browse);
        const int id = idOf(name);
        ASSERT_GT(id, 13);
        EXPECT_EQ(storedFields(id), firstFields);
        EXPECT_EQ(count(QStringLiteral("select SUMMARY_COUNT from PAGE_SETTINGS where ID = %1").arg(id)),
                  c.summaryCount);
        const QString xml =
            scalar(QStringLiteral("select PAGE_XML from PAGE_SETTINGS where ID = %1").arg(id)).toString();
        if (c.type == 2) {
            EXPECT_EQ(count(QStringLiteral("select ID_MASK from PAGE_SETTINGS where ID = %1").arg(id)), -1);
            EXPECT_TRUE(xml.isEmpty());
        } else {
            report::Report loaded;
            report::loadReportXml(loaded, xml.toLatin1());
            EXPECT_NE(loaded.findObject("MasterData1"), nullptr);
        }
        report::Report frame;
        report::loadReportXml(
            frame, scalar(QStringLiteral("select PAGE_TEMPLATE_XML from PAGE_SETTINGS where ID = %1").arg(id))
                       .toString()
                       .toLatin1());
        EXPECT_EQ(frame.page(0)->name(), "Page1");
        core.reset();
    }
}

TEST_F(Wizard, AssignedFieldsStayNumberedWithoutHoles)
{
    open();
    startEditing(0, 2);
    core->UnassignAllFields();
    EXPECT_TRUE(core->AssignedFieldNames().isEmpty());
    EXPECT_EQ(core->AvailableFieldNames().size(), 9);

    core->AssignSelectedFields({0, 1, 2}); // Model, Barcode, Description
    EXPECT_EQ(core->AssignedFieldNames(), (QStringList{"Model", "Barcode", "Description"}));
    EXPECT_EQ(positions(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(core->AvailableFieldNames().size(), 6);
    EXPECT_EQ(core->AssignedCount, 3);

    core->UnassignSelectedFields({1});
    EXPECT_EQ(core->AssignedFieldNames(), (QStringList{"Model", "Description"}));
    EXPECT_EQ(positions(), (QList<int>{1, 2}));
    EXPECT_TRUE(core->AvailableFieldNames().contains("Barcode"));

    // Moving the first up or the last down changes nothing; the second up swaps the two.
    core->nbmtMemTableAssignedFields.SetRecNo(1);
    EXPECT_EQ(core->MoveAssignedField("UP"), 0);
    core->nbmtMemTableAssignedFields.SetRecNo(2);
    EXPECT_EQ(core->MoveAssignedField("DOWN"), 1);
    EXPECT_EQ(core->AssignedFieldNames(), (QStringList{"Model", "Description"}));
    EXPECT_EQ(core->MoveAssignedField("UP"), 0);
    EXPECT_EQ(core->AssignedFieldNames(), (QStringList{"Description", "Model"}));
    EXPECT_EQ(core->nbmtMemTableAssignedFields.FieldByName("FIELDNAME")->AsString(), "Description");
    EXPECT_EQ(positions(), (QList<int>{1, 2}));

    // A new field goes last; the font flags are posted as -1 and 0.
    core->AssignSelectedFields({0});
    EXPECT_EQ(positions(), (QList<int>{1, 2, 3}));
    core->SetFontFlag(2, "FONT_ITALIC", true);
    toLastPage();
    EXPECT_TRUE(core->SavePageSetting());
    EXPECT_EQ(storedFields(2), (QStringList{"Description", "Model", "Barcode"}));
    main->Rollback(true); // each stored field row was committed after its post
    EXPECT_EQ(storedFields(2), (QStringList{"Description", "Model", "Barcode"}));
    EXPECT_EQ(count("select FONT_ITALIC from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = 2 and "
                    "FIELDNAME = 'Barcode'"),
              -1);
}

// The seeded settings store their fields from position 5 (or 1): every one loads as 1 .. n, and
// assigning, moving and returning fields keep the positions unique and gap-free through a save.
TEST_F(Wizard, EverySeededFieldListStaysNumberedOneToN)
{
    open();
    const int settings = count("select count(*) from PAGE_SETTINGS");
    ASSERT_EQ(settings, 12);
    for (int id = 2; id < 2 + settings; ++id) {
        SCOPED_TRACE(id);
        const int type = count(QStringLiteral("select CATALOGUE_TYPE from PAGE_SETTINGS where ID = %1").arg(id));
        const QStringList stored = storedFields(id);
        ASSERT_GE(stored.size(), 4);
        auto oneToN = [](int n) {
            QList<int> out;
            for (int i = 1; i <= n; ++i)
                out << i;
            return out;
        };
        core->EnteringPage(0, false);
        startEditing(type, id);
        EXPECT_EQ(core->AssignedFieldNames(), stored);
        EXPECT_EQ(positions(), oneToN(int(stored.size())));

        // Down on the first row moves it.
        TnbmtMemTable &assigned = core->nbmtMemTableAssignedFields;
        assigned.SetRecNo(1);
        EXPECT_EQ(core->MoveAssignedField("DOWN"), 1);
        QStringList expected = stored;
        expected.swapItemsAt(0, 1);
        EXPECT_EQ(core->AssignedFieldNames(), expected);

        // A newly assigned field goes last.
        const QString added = core->AvailableFieldNames().first();
        core->AssignSelectedFields({0});
        expected << added;
        EXPECT_EQ(core->AssignedFieldNames(), expected);
        EXPECT_EQ(positions(), oneToN(int(expected.size())));

        // Up on the last row, then returning the third field ("Model" stays: the autosizeable layout
        // needs it).
        assigned.SetRecNo(assigned.RecordCount());
        EXPECT_EQ(core->MoveAssignedField("UP"), int(expected.size()) - 2);
        expected.swapItemsAt(expected.size() - 1, expected.size() - 2);
        EXPECT_EQ(core->AssignedFieldNames(), expected);
        core->UnassignSelectedFields({2});
        expected.removeAt(2);
        EXPECT_EQ(core->AssignedFieldNames(), expected);
        EXPECT_EQ(positions(), oneToN(int(expected.size())));

        toLastPage();
        EXPECT_TRUE(core->SavePageSetting());
        EXPECT_EQ(storedFields(id), expected);
        EXPECT_EQ(count(QStringLiteral("select count(distinct FIELDPOSITION) from PAGE_SETTINGS_FIELD_LIST "
                                       "where PAGE_SETTINGS_ID = %1 and FIELDPOSITION between 1 and %2")
                            .arg(id)
                            .arg(expected.size())),
                  expected.size());

        // Reloaded, the list keeps that order.
        core->EnteringPage(0, false);
        startEditing(type, id);
        EXPECT_EQ(core->AssignedFieldNames(), expected);
        EXPECT_EQ(positions(), oneToN(int(expected.size())));
        core->IBDataSetPageWizard.cancel();
    }
}

TEST_F(Wizard, FieldUnderAnOldCaptionStaysAssignedAndIsSavedAgain)
{
    scalar("1");
    data::Sql ren(main->IBDatabase);
    ren.setSql("update PAGE_SETTINGS_FIELD_LIST set FIELDNAME = 'Old caption' where PAGE_SETTINGS_ID = 2 and "
               "FIELDPOSITION = 1");
    ren.execute();
    main->CommitRetaining();
    open();
    startEditing(0, 2);
    EXPECT_TRUE(core->AssignedFieldNames().contains("Old caption"));
    EXPECT_FALSE(core->AvailableFieldNames().contains("Old caption"));
    core->UnassignAllFields();
    EXPECT_EQ(core->AssignedFieldNames(), QStringList{"Old caption"});
    EXPECT_EQ(positions(), QList<int>{1});
    toLastPage();
    EXPECT_TRUE(core->SavePageSetting());
    EXPECT_EQ(storedFields(2), QStringList{"Old caption"});
}

TEST_F(Wizard, EditedSettingNameRules)
{
    open();
    const QString other = scalar("select PAGE_NAME from PAGE_SETTINGS where ID = 3").toString();
    const QString own = scalar("select PAGE_NAME from PAGE_SETTINGS where ID = 2").toString();
    const QStringList ownFields = storedFields(2);

    // Renaming to a name in use is refused; the row stays in edit.
    startEditing(0, 2);
    toLastPage();
    EXPECT_TRUE(core->Enabled.SaveCopy);
    EXPECT_EQ(core->EntryPageName, own);
    core->SetPageName(other);
    EXPECT_FALSE(core->SavePageSetting());
    EXPECT_EQ(confirmations,
              QStringList{"The typed page setting name already exists.\r\n\r\nChoose another name!"});
    EXPECT_EQ(core->IBDataSetPageWizard.state(), data::DataSetState::Edit);

    // A copy under the same name is refused.
    core->SetPageName(own);
    core->SaveCopyChecked = true;
    EXPECT_FALSE(core->SavePageSetting());
    EXPECT_EQ(confirmations.last(),
              "The typed page setting name already exists. (New ...)\r\n\r\nChoose another name!");

    // A copy under a new name leaves the stored setting as it was and adds one with the current list.
    core->EnteringPage(1, false);
    core->UnassignAllFields();
    core->AssignSelectedFields({1}); // Barcode
    core->EnteringPage(2, true);
    core->EnteringPage(3, true);
    core->SetPageName("Copy of two");
    EXPECT_TRUE(core->SavePageSetting());
    EXPECT_EQ(storedFields(2), ownFields);
    EXPECT_EQ(scalar("select PAGE_NAME from PAGE_SETTINGS where ID = 2").toString(), own);
    const int copy = idOf("Copy of two");
    ASSERT_GT(copy, 13);
    EXPECT_EQ(storedFields(copy), QStringList{"Barcode"});
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from PAGE_SETTINGS where ID = %1 and ID_MASK = 1").arg(copy)),
        1);
}

TEST_F(Wizard, NewSettingUnderAnExistingName)
{
    open();
    const QString name = scalar("select PAGE_NAME from PAGE_SETTINGS where ID = 4").toString();

    // No: nothing is saved and the close question follows.
    startEditing(0, -1);
    toLastPage();
    core->SetPageName(name);
    answers = {false};
    EXPECT_TRUE(core->SavePageSetting());
    EXPECT_EQ(questions, QStringList{"The typed page setting name already exists.\r\n\r\nOverwrite?"});
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS"), 12);
    answers = {false};
    EXPECT_FALSE(core->ConfirmCloseUnsaved());
    EXPECT_EQ(questions.last(), "This setting has not been saved.\r\n\r\nClose anyway?");

    // Yes, but the database refuses the new row: the old setting is not deleted after all.
    const int storedFieldRows =
        count("select count(*) from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = 4");
    const QVariant font = core->IBDataSetPageWizard.value("FONT_NAME");
    core->IBDataSetPageWizard.setField("FONT_NAME", QString(300, 'F'));
    answers = {true};
    EXPECT_THROW(core->SavePageSetting(), std::exception);
    EXPECT_EQ(core->IBDataSetPageWizard.state(), data::DataSetState::Insert);
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS where ID = 4"), 1);
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = 4"),
              storedFieldRows);
    core->IBDataSetPageWizard.setField("FONT_NAME", font);

    // Yes: the old setting and its field list are replaced.
    answers = {true};
    EXPECT_TRUE(core->SavePageSetting());
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS where ID = 4"), 0);
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = 4"), 0);
    const int id = idOf(name);
    EXPECT_GT(id, 13);
    EXPECT_FALSE(storedFields(id).isEmpty());
    EXPECT_TRUE(core->ConfirmCloseUnsaved());
}

// A blank name is refused before anything is stored, for a new setting and for a renamed one.
TEST_F(Wizard, BlankNamesAreRefusedAndKeepTheRow)
{
    open();
    const QString stored = scalar("select PAGE_NAME from PAGE_SETTINGS where ID = 3").toString();
    struct Case
    {
        int id;
        QVariant name;
        data::DataSetState state;
    } cases[] = {{-1, QVariant(), data::DataSetState::Insert},
                 {-1, QString("   "), data::DataSetState::Insert},
                 {3, QString(""), data::DataSetState::Edit},
                 {3, QString(" \t "), data::DataSetState::Edit}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toString().toStdString() + " " + std::to_string(c.id));
        confirmations.clear();
        core->EnteringPage(0, false);
        startEditing(0, c.id);
        toLastPage();
        core->IBDataSetPageWizard.setField("PAGE_NAME", c.name);
        EXPECT_FALSE(core->SavePageSetting());
        EXPECT_EQ(confirmations, QStringList{"Type a name for the page setting."});
        EXPECT_EQ(core->IBDataSetPageWizard.state(), c.state);
        EXPECT_EQ(count("select count(*) from PAGE_SETTINGS"), 12);
        EXPECT_EQ(count("select count(*) from PAGE_SETTINGS where trim(PAGE_NAME) = ''"), 0);
        EXPECT_EQ(scalar("select PAGE_NAME from PAGE_SETTINGS where ID = 3").toString(), stored);
    }
}

// A field row that the catalogue refuses undoes the whole save: nothing of a new setting is stored,
// an overwritten or edited setting stays whole, and the wizard keeps the row for another try.
TEST_F(Wizard, AFailingFieldRowLeavesTheCatalogueAsItWas)
{
    scalar("1"); // attach
    data::Database &db = main->IBDatabase;
    auto run = [&db](const QString &sql) {
        data::Sql q(db);
        q.setSql(sql);
        q.execute();
    };
    run("CREATE EXCEPTION QZL_REFUSED 'field row refused'");
    run("CREATE TRIGGER QZL_REFUSE_FIELD FOR PAGE_SETTINGS_FIELD_LIST BEFORE INSERT AS BEGIN "
        "IF (RDB$GET_CONTEXT('USER_SESSION', 'QZL_REFUSE') = '1' AND NEW.FIELDPOSITION = 3) THEN "
        "EXCEPTION QZL_REFUSED; END");
    main->CommitRetaining();
    auto refuse = [&](bool on) {
        scalar(QStringLiteral("RDB$SET_CONTEXT('USER_SESSION', 'QZL_REFUSE', '%1')").arg(on ? 1 : 0));
    };
    const QString name4 = scalar("select PAGE_NAME from PAGE_SETTINGS where ID = 4").toString();

    struct Case
    {
        const char *what;
        int id;          // -1: a new setting
        QString name;    // the name typed
        bool overwrite;  // answered Yes to "Overwrite?"
    } cases[] = {{"edit", 4, name4, false},
                 {"new", -1, "Brand new", false},
                 {"overwrite", -1, name4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The setting of that name as stored before the try.
        const int holder = idOf(name4);
        const QStringList fields4 = storedFields(holder);
        const QString xml4 =
            scalar(QStringLiteral("select PAGE_XML from PAGE_SETTINGS where ID = %1").arg(holder)).toString();
        // A fresh wizard edits the case and tries to save it while the catalogue refuses field rows.
        QStringList shown;
        auto failingSave = [&] {
            open();
            startEditing(0, c.id == 4 ? holder : -1);
            if (c.id == 4) {
                core->UnassignSelectedFields({0});
                core->AssignAllFields();
            }
            shown = core->AssignedFieldNames();
            ASSERT_GE(shown.size(), 3);
            toLastPage();
            core->SetPageName(c.name);
            refuse(true);
            if (c.overwrite)
                answers = {true};
            EXPECT_THROW(core->SavePageSetting(), std::exception);
            refuse(false);
        };

        // Nothing of the failed save was committed: a rollback finds the catalogue as it was.
        failingSave();
        main->Rollback(true);
        EXPECT_EQ(count("select count(*) from PAGE_SETTINGS"), c.overwrite ? 13 : 12);
        if (c.id == -1 && !c.overwrite)
            EXPECT_EQ(idOf("Brand new"), 0);
        EXPECT_EQ(idOf(name4), holder);
        EXPECT_EQ(storedFields(holder), fields4);
        EXPECT_EQ(
            scalar(QStringLiteral("select PAGE_XML from PAGE_SETTINGS where ID = %1").arg(holder)).toString(),
            xml4);
        EXPECT_EQ(count("select count(*) from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID not in "
                        "(select ID from PAGE_SETTINGS)"),
                  0);

        // The wizard still holds what was typed; the save goes through once the catalogue takes it.
        failingSave();
        EXPECT_EQ(storedFields(holder), fields4);
        EXPECT_TRUE(core->Editing());
        EXPECT_EQ(core->Value("PAGE_NAME").toString(), c.name);
        EXPECT_EQ(core->AssignedFieldNames(), shown);
        if (c.overwrite)
            answers = {true};
        EXPECT_TRUE(core->SavePageSetting());
        core.reset();
        main->Rollback(true);
        const int id = idOf(c.name);
        ASSERT_GT(id, 0);
        EXPECT_EQ(storedFields(id), shown);
        if (c.overwrite)
            EXPECT_NE(id, holder);
        EXPECT_EQ(count("select count(*) from PAGE_SETTINGS"), c.id == 4 ? 12 : 13);
    }
}

TEST_F(Wizard, DeletingSettings)
{
    open();
    TnbmtMemTable &list = core->nbmtMemTablePageList;
    list.First(); // "< New Page Setting >": nothing, not even a question
    core->DeletePageSetting();
    EXPECT_TRUE(questions.isEmpty());

    ASSERT_TRUE(list.Locate("ID", {5}));
    const QString name = list.FieldByName("PAGE_NAME")->AsString();
    answers = {false};
    core->DeletePageSetting();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Delete page setting \"%1\"?").arg(name)});
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS where ID = 5"), 1);
    answers = {true};
    core->DeletePageSetting();
    EXPECT_FALSE(list.Locate("ID", {5}));
    // Committed: a rollback keeps it deleted; its field list went with it.
    main->Rollback(true);
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS where ID = 5"), 0);
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = 5"), 0);
}

TEST_F(Wizard, BackToTheFirstPageDiscardsChanges)
{
    open();
    startEditing(0, 2);
    core->SetValue("FONT_SIZE", 31);
    core->UnassignAllFields();
    core->EnteringPage(0, false);
    EXPECT_EQ(core->IBDataSetPageWizard.state(), data::DataSetState::Browse);
    core.reset(); // commits
    EXPECT_EQ(count("select FONT_SIZE from PAGE_SETTINGS where ID = 2"), 12);
    EXPECT_FALSE(storedFields(2).isEmpty());
}

TEST_F(Wizard, DataWidthRules)
{
    open();
    startEditing(0, -1);
    useNewMask(40);
    core->SetValue("DATA_WIDTH", 0);
    core->SetDataWidthType(0);
    EXPECT_EQ(core->Value("DATA_WIDTH").toInt(), 40); // autosize under the picture: the mask's width
    EXPECT_FALSE(core->Enabled.CustomWidth);

    // Left of the picture: custom width, at most what the printable width leaves beside the mask.
    core->SetValue("DATA_WIDTH", 500);
    core->SetDataPosition(2);
    EXPECT_EQ(core->Value("DATA_WIDTH_TYPE").toInt(), 1);
    EXPECT_EQ(core->Value("DATA_WIDTH").toInt(), 150); // 190 - 40
    EXPECT_TRUE(core->Enabled.CustomWidth);
    EXPECT_TRUE(warnings.isEmpty());

    // Autosize beside the picture is refused with the warning.
    core->SetDataWidthType(0);
    EXPECT_EQ(core->Value("DATA_WIDTH_TYPE").toInt(), 1);
    EXPECT_EQ(warnings,
              QStringList{"Cannot automatically set the data width when data is positioned \n\ron the "
                          "left or on the right side of the picture"});
}

TEST_F(Wizard, DefaultColumns)
{
    open();
    startEditing(0, -1);
    struct Case
    {
        int mask, position, dataWidth, columns;
        double columnWidth;
    } cases[] = {
        {40, 1, 0, 4, 47.5}, // 190 / 40 = 4.75
        {40, 2, 30, 2, 95},  // 190 / 70 = 2.7
        {0, 1, 0, 190, 1},   // a mask 0 mm wide counts as 1 mm
        {40, 7, 0, 4, 47.5}, // an unknown position counts as over or under
        {400, 0, 0, 1, 190}, // never fewer than one column
    };
    for (const Case &c : cases) {
        useNewMask(c.mask);
        core->SetValue("DATA_POSITION", c.position);
        core->SetValue("DATA_WIDTH", c.dataWidth);
        EXPECT_DOUBLE_EQ(core->PrintableWidth(), 190);
        EXPECT_EQ(core->DefaultColumnCount(), c.columns) << c.mask << " " << c.position;
        EXPECT_NEAR(core->DefaultColumnWidth(), c.columnWidth, 1e-9);
    }
    // Landscape A4 turns the paper and its margins.
    core->OrientationChanged(1);
    EXPECT_DOUBLE_EQ(core->PrintableWidth(), 277);
    EXPECT_DOUBLE_EQ(core->Edits.PaperWidth, 297);
}

TEST_F(Wizard, PreviewAndLayoutEdits)
{
    open();
    startEditing(0, -1);
    useNewMask(40, 30);
    core->SetValue("DATA_POSITION", 1);
    core->SetValue("DATA_WIDTH", 0);
    core->EnteringPage(2, true);
    report::ReportObject *band = core->Engine->FirstPage()->findBand(report::ObjectKind::MasterData);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(core->Edits.ColumnCount, 4);
    EXPECT_NEAR(core->Edits.ColumnOffset, 47.5, 1e-6);
    EXPECT_EQ(core->Edits.RowCount, core->Engine->RowsPerPage);
    EXPECT_NE(core->Engine->frxReport.prepared(), nullptr);

    // Margins of 10 mm and header and footer of 27 mm together leave 250 mm of printable height.
    for (auto side :
         {PageWizardCore::Top, PageWizardCore::Left, PageWizardCore::Right, PageWizardCore::Bottom})
        core->MarginChanged(side, 10);
    core->HeaderHeightChanged(17);
    core->FooterHeightChanged(10);
    EXPECT_DOUBLE_EQ(core->PrintableHeight(), 250);

    core->ColumnCountChanged(3);
    EXPECT_NEAR(core->Edits.ColumnOffset, 63.3333, 1e-3);
    EXPECT_EQ(band->property("Columns").toInt(), 3);
    core->ColumnOffsetChanged(50);
    EXPECT_EQ(core->Edits.ColumnCount, 4); // 190 / 50 = 3.8
    EXPECT_EQ(band->property("Columns").toInt(), 4);
    // Types 0 and 3 centre the band's objects in the column.
    for (const auto &child : band->children())
        EXPECT_NEAR(child->left(), (50 * 3.77953 - child->width()) / 2, 1e-6);

    core->RowCountChanged(5);
    EXPECT_DOUBLE_EQ(core->Edits.RowOffset, 50);
    EXPECT_NEAR(band->height(), 45 * 3.77953, 1e-6);
    core->RowOffsetChanged(50);
    EXPECT_NEAR(band->height(), 50 * 3.77953, 1e-6);
    EXPECT_EQ(core->Edits.RowCount, 5);

    // While the wizard writes the edits itself, their handlers do nothing.
    core->Updating = true;
    core->ColumnCountChanged(2);
    core->Updating = false;
    EXPECT_EQ(band->property("Columns").toInt(), 4);
}

TEST_F(Wizard, PageTemplateTakesMarginsHeaderAndFooter)
{
    open();
    startEditing(0, 2); // its stored report has a page header
    report::ReportPage *page = core->Engine->FirstPage();
    page->setMargins(11, 12, 13, 14);
    ASSERT_NE(page->findBand(report::ObjectKind::PageHeader), nullptr);
    const QString xml = core->MakePageTemplateXml();
    EXPECT_EQ(core->Value("PAGE_TEMPLATE_XML").toString(), xml);
    report::Report frame;
    report::loadReportXml(frame, xml.toLatin1());
    ASSERT_EQ(frame.pageCount(), 1);
    const report::ReportPage *p = frame.page(0);
    EXPECT_EQ(p->name(), "Page1");
    EXPECT_EQ(p->leftMargin(), 11);
    EXPECT_EQ(p->topMargin(), 12);
    EXPECT_EQ(p->rightMargin(), 13);
    EXPECT_EQ(p->bottomMargin(), 14);
    EXPECT_NE(p->findBand(report::ObjectKind::PageHeader), nullptr);
    EXPECT_EQ(p->findBand(report::ObjectKind::MasterData), nullptr);
}

namespace {

// A designer that puts a memo into the page header of the first page, as a user of "Advanced" would.
struct HeaderDesigner : report::ReportDesigner
{
    int opened = 0;
    bool design(report::Report &r, int) override
    {
        ++opened;
        report::ReportPage *page = r.page(0);
        report::ReportObject *header = page->findBand(report::ObjectKind::PageHeader);
        if (!header) {
            header = r.createObject(report::ObjectKind::PageHeader, page);
            header->setHeight(40);
        }
        r.createObject(report::ObjectKind::Memo, header)->setName("DesignedMemo");
        return true;
    }
};

} // namespace

// "Advanced": an autosizeable setting is designed as its page frame only and rebuilt from it; the other
// types keep the designed report, which is what the setting stores.
TEST_F(Wizard, AdvancedDesignGoesIntoTheStoredSetting)
{
    struct Case
    {
        int type;
        bool inTemplate, inReport;
    } cases[] = {{0, true, true}, {2, true, false}}; // the frame is always taken from the designed report
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        auto designer = std::make_unique<HeaderDesigner>();
        HeaderDesigner *d = designer.get();
        report::setReportDesigner(std::move(designer));
        open();
        startEditing(c.type, -1);
        core->EnteringPage(2, true);
        EXPECT_EQ(core->Enabled.LayoutEdits, c.type != 2);
        core->Advanced();
        EXPECT_EQ(d->opened, 1);
        EXPECT_FALSE(core->Updating);
        if (c.type == 2) // rebuilt from the designed frame: packed pages, each with the header
            EXPECT_EQ(core->Engine->frxReport.page(0)->name(), "Page001");
        core->EnteringPage(3, true);
        core->SetPageName(QStringLiteral("Designed %1").arg(c.type));
        EXPECT_TRUE(core->SavePageSetting());
        const int id = idOf(QStringLiteral("Designed %1").arg(c.type));
        ASSERT_GT(id, 13);
        const QString frame =
            scalar(QStringLiteral("select PAGE_TEMPLATE_XML from PAGE_SETTINGS where ID = %1").arg(id))
                .toString();
        const QString xml =
            scalar(QStringLiteral("select PAGE_XML from PAGE_SETTINGS where ID = %1").arg(id)).toString();
        EXPECT_EQ(frame.contains("DesignedMemo"), c.inTemplate);
        EXPECT_EQ(xml.contains("DesignedMemo"), c.inReport);
        core.reset();
        report::setReportDesigner(nullptr);
    }
}

namespace {

// A designer that adds a memo to the master-data band and moves the band's first object, as a user
// of "Advanced" would.
struct BandDesigner : report::ReportDesigner
{
    bool design(report::Report &r, int) override
    {
        report::ReportObject *band = r.page(0)->findBand(report::ObjectKind::MasterData);
        if (!band)
            return false;
        if (!band->children().empty())
            band->children().front()->setLeft(band->children().front()->left() + 7);
        r.createObject(report::ObjectKind::Memo, band)->setName("DesignedMemo");
        return true;
    }
};

bool bandHoldsDesign(const QString &xml)
{
    report::Report r;
    report::loadReportXml(r, xml.toUtf8());
    const report::ReportObject *band = r.page(0) ? r.page(0)->findBand(report::ObjectKind::MasterData) : nullptr;
    if (!band)
        return false;
    for (const auto &child : band->children())
        if (child->name() == "DesignedMemo")
            return true;
    return false;
}

} // namespace

// A band changed in the designer stays: back and on again, and in the setting opened again and saved
// unchanged or renamed. A change of what the band is built from (the fields) builds it afresh.
TEST_F(Wizard, ADesignedBandSurvivesUntilWhatItIsBuiltFromChanges)
{
    report::setReportDesigner(std::make_unique<BandDesigner>());
    open();
    startEditing(0, -1);
    core->EnteringPage(2, true);
    core->Advanced();
    core->EnteringPage(1, false); // back to the fields, and on again
    core->EnteringPage(2, true);
    core->EnteringPage(3, true);
    core->SetPageName(QStringLiteral("Designed band"));
    ASSERT_TRUE(core->SavePageSetting());
    const int id = idOf(QStringLiteral("Designed band"));
    ASSERT_GT(id, 13);
    auto stored = [&] {
        return bandHoldsDesign(scalar(QStringLiteral("select PAGE_XML from PAGE_SETTINGS where ID = %1").arg(id)).toString());
    };
    EXPECT_TRUE(stored());

    struct Case
    {
        const char *what;
        std::function<void()> change;
        bool kept;
    } cases[] = {
        {"unchanged", [] {}, true},
        {"renamed", [this] { core->SetPageName(QStringLiteral("Designed band 2")); }, true},
        {"the fields taken off", [this] { core->UnassignAllFields(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        core.reset();
        open();
        startEditing(0, id);
        if (QLatin1String(c.what) == QLatin1String("the fields taken off"))
            c.change();
        toLastPage();
        if (QLatin1String(c.what) != QLatin1String("the fields taken off"))
            c.change();
        ASSERT_TRUE(core->SavePageSetting());
        EXPECT_EQ(stored(), c.kept);
    }
    core.reset();
    report::setReportDesigner(nullptr);
}
