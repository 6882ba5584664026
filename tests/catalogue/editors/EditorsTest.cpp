#include "EditorsFixture.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/FamiliesEditorCore.h"
#include "catalogue/MasksEditorCore.h"
#include "catalogue/ModelsLookupCore.h"
#include "catalogue/SpecsEditorCore.h"
#include "catalogue/widgets/DataGrid.h"
#include "catalogue/widgets/UFamilies.h"
#include "catalogue/widgets/UMasks.h"
#include "catalogue/widgets/UModelsLookup.h"
#include "catalogue/widgets/USpecs.h"

#include "tests/support/TestEnv.h"
#include "tests/catalogue/GridDriver.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

using namespace qzl::catalogue;
using namespace qzl::catalogue::test;
using qzl::data::DataSetState;

namespace {

// Types a text into a grid cell the way the editor's delegate commits it.
bool type(DataGridView *view, int row, int column, const QString &text)
{
    return view->gridModel()->setData(view->gridModel()->index(row, column), text, Qt::EditRole);
}

// Moves the view's current row, as a click on another row does.
void click(DataGridView *view, int row)
{
    view->setCurrentIndex(view->gridModel()->index(row, 0));
}

} // namespace

// A detail kind typed into the new-item row is posted when the row is left, keyed from GEN_SPECS_ID
// and committed at once: a rollback of the shared transaction does not take it back.
TEST_F(EditorsTest, DetailKindFromNewItemRowIsKeyedAndCommitted)
{
    const qlonglong next = value("select gen_id(GEN_SPECS_ID, 0) from RDB$DATABASE").toLongLong() + 1;
    TFSpecs form(*module);
    DataGridView *view = form.cxGridSpecsDBTableView;
    DataSetTableModel *model = view->gridModel();
    const int kinds = form.Core().IBDataSetSpecs.recordCount();
    ASSERT_GT(kinds, 0);
    ASSERT_EQ(model->newItemRowIndex(), kinds);
    EXPECT_TRUE(view->isColumnHidden(1)); // the ID

    click(view, kinds);
    ASSERT_TRUE(type(view, kinds, 0, "Platinum 950"));
    EXPECT_EQ(form.Core().IBDataSetSpecs.state(), DataSetState::Insert);
    EXPECT_EQ(model->rowCount(), kinds + 1); // the typed row stands where the new-item row was
    click(view, 0);
    EXPECT_EQ(form.Core().IBDataSetSpecs.state(), DataSetState::Browse);
    EXPECT_EQ(model->rowCount(), kinds + 2); // a new new-item row

    module->Rollback(true);
    EXPECT_EQ(value("select ID from SPECS where DESCRIPTION = 'Platinum 950'").toLongLong(), next);

    // After OK the caller reads the current row's ID as the chosen kind.
    form.Core().IBDataSetSpecs.open();
    ASSERT_TRUE(form.Core().IBDataSetSpecs.locate("DESCRIPTION", {QStringLiteral("Platinum 950")}));
    EXPECT_EQ(form.CurrentID(), next);
}

// A post that fails when the grid leaves the row shows the error and keeps the row in edit mode,
// with the grid back on it.
TEST_F(EditorsTest, GridKeepsARowWhosePostFails)
{
    TFSpecs form(*module);
    DataGridView *view = form.cxGridSpecsDBTableView;
    QStringList errors;
    view->gridModel()->onError = [&errors](const QString &m) { errors << m; };
    const int kinds = form.Core().IBDataSetSpecs.recordCount();
    click(view, kinds);
    ASSERT_TRUE(type(view, kinds, 0, QString(300, 'x'))); // longer than the column
    click(view, 0);
    QApplication::processEvents();
    EXPECT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(form.Core().IBDataSetSpecs.state(), DataSetState::Insert);
    EXPECT_EQ(view->currentIndex().row(), kinds);
    EXPECT_EQ(value("select count(*) from SPECS where char_length(DESCRIPTION) = 300").toInt(), 0);
}

// A detail kind still used by a model cannot be deleted: the error leaves the row where it was.
TEST_F(EditorsTest, DetailKindInUseIsNotDeleted)
{
    exec("insert into MODELS (ID, MODEL) values (0, 'R1')");
    const int model = value("select max(ID) from MODELS").toInt();
    const int spec = value("select min(ID) from SPECS").toInt();
    exec(QStringLiteral("insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC) values (0, %1, %2)")
             .arg(model)
             .arg(spec));
    SpecsEditorCore core(*module);
    core.Open();
    ASSERT_TRUE(core.IBDataSetSpecs.locate("ID", {spec}));
    const int rows = core.IBDataSetSpecs.recordCount();
    EXPECT_THROW(core.IBDataSetSpecs.deleteRow(), std::exception);
    EXPECT_EQ(core.IBDataSetSpecs.recordCount(), rows);
    EXPECT_EQ(value(QStringLiteral("select count(*) from SPECS where ID = %1").arg(spec)).toInt(), 1);
}

// Families, groups and subgroups: keys from their generators (the triggers would keep 0), parents
// from the current rows, groups following the current family, the cascade on delete, and each post
// committed at once: a rollback afterwards takes nothing back.
TEST_F(EditorsTest, FamiliesGroupsAndSubgroups)
{
    exec("delete from FAMILIES");
    TFFamilies form(*module);
    FamiliesEditorCore &core = form.Core();
    const qlonglong family = value("select gen_id(GEN_FAMILIES_ID, 0) from RDB$DATABASE").toLongLong() + 1;
    const qlonglong group = value("select gen_id(GEN_GROUPS_ID, 0) from RDB$DATABASE").toLongLong() + 1;
    const qlonglong subgroup = value("select gen_id(GEN_SUBGROUPS_ID, 0) from RDB$DATABASE").toLongLong() + 1;

    // A group typed while there is no family gets ID_FAMILY 0 and fails on the foreign key.
    ASSERT_TRUE(type(form.cxGridGroupsDBTableView, 0, 0, "Orphans"));
    EXPECT_EQ(core.IBDataSetGroups.fieldByName("ID_FAMILY").asInteger(), 0);
    EXPECT_THROW(core.IBDataSetGroups.post(), std::exception);
    EXPECT_EQ(core.IBDataSetGroups.state(), DataSetState::Insert); // the row stays in edit mode
    core.IBDataSetGroups.cancel();

    core.IBDataSetFamilies.append();
    core.IBDataSetFamilies.setField("DESCRIPTION", "Rings");
    ASSERT_TRUE(core.IBDataSetFamilies.post());
    EXPECT_EQ(core.IBDataSetFamilies.fieldByName("ID").asLargeInt(), family);
    core.IBDataSetGroups.append();
    core.IBDataSetGroups.setField("DESCRIPTION", "Solitaire");
    ASSERT_TRUE(core.IBDataSetGroups.post());
    // The failed post of the orphan group used up one value.
    EXPECT_EQ(core.IBDataSetGroups.fieldByName("ID").asLargeInt(), group + 1);
    EXPECT_EQ(core.IBDataSetGroups.fieldByName("ID_FAMILY").asLargeInt(), family);
    core.IBDataSetSubGroups.append();
    core.IBDataSetSubGroups.setField("DESCRIPTION", "Gold");
    ASSERT_TRUE(core.IBDataSetSubGroups.post());
    EXPECT_EQ(core.IBDataSetSubGroups.fieldByName("ID").asLargeInt(), subgroup);
    EXPECT_EQ(core.IBDataSetSubGroups.fieldByName("ID_GROUP").asLargeInt(), group + 1);

    // A second family has no groups; going back shows the first family's group again.
    core.IBDataSetFamilies.append();
    core.IBDataSetFamilies.setField("DESCRIPTION", "Chains");
    ASSERT_TRUE(core.IBDataSetFamilies.post());
    EXPECT_EQ(core.IBDataSetGroups.recordCount(), 0);
    EXPECT_EQ(form.cxGridGroupsDBTableView->gridModel()->rowCount(), 1); // only the new-item row
    click(form.cxGridFamiliesDBTableView, 0);
    EXPECT_EQ(core.IBDataSetFamilies.fieldByName("DESCRIPTION").asString(), "Rings");
    ASSERT_EQ(core.IBDataSetGroups.recordCount(), 1);
    EXPECT_EQ(core.IBDataSetSubGroups.recordCount(), 1);

    // Committed by the editor.
    module->Rollback(true);
    EXPECT_EQ(value("select count(*) from FAMILIES").toInt(), 2);
}

TEST_F(EditorsTest, FamiliesAreCommittedWhenTheConnectionCloses)
{
    {
        TFFamilies form(*module);
        FamiliesEditorCore &core = form.Core();
        core.IBDataSetFamilies.append();
        core.IBDataSetFamilies.setField("DESCRIPTION", "Earrings");
        ASSERT_TRUE(core.IBDataSetFamilies.post());
        core.IBDataSetGroups.append();
        core.IBDataSetGroups.setField("DESCRIPTION", "Hoops");
        ASSERT_TRUE(core.IBDataSetGroups.post());
    }
    restart();
    EXPECT_EQ(value("select count(*) from FAMILIES where DESCRIPTION = 'Earrings'").toInt(), 1);
    EXPECT_EQ(value("select count(*) from GROUPS where DESCRIPTION = 'Hoops'").toInt(), 1);

    // Deleting the family takes its groups with it, unless a model refers to one of them.
    exec("insert into FAMILIES (ID, DESCRIPTION) values (900, 'Used')");
    exec("insert into GROUPS (ID, ID_FAMILY, DESCRIPTION) values (900, 900, 'UsedGroup')");
    exec("insert into MODELS (ID, MODEL, ID_GROUP) values (0, 'U1', 900)");
    FamiliesEditorCore core(*module);
    core.Open();
    ASSERT_TRUE(core.IBDataSetFamilies.locate("DESCRIPTION", {QStringLiteral("Earrings")}));
    core.IBDataSetFamilies.deleteRow();
    EXPECT_EQ(value("select count(*) from GROUPS where DESCRIPTION = 'Hoops'").toInt(), 0);
    ASSERT_TRUE(core.IBDataSetFamilies.locate("ID", {900}));
    EXPECT_THROW(core.IBDataSetFamilies.deleteRow(), std::exception);
    EXPECT_EQ(value("select count(*) from GROUPS where ID = 900").toInt(), 1);
}

// A family, group or subgroup that models use (itself or through what its delete would take along)
// is refused with its name and the models that use it, never the engine's foreign-key text.
TEST_F(EditorsTest, FamilyGroupOrSubgroupInUseNamesItsModels)
{
    exec("insert into FAMILIES (ID, DESCRIPTION) values (910, 'Bangles')");
    exec("insert into GROUPS (ID, ID_FAMILY, DESCRIPTION) values (910, 910, 'Cuffs')");
    exec("insert into SUBGROUPS (ID, ID_GROUP, DESCRIPTION) values (910, 910, 'Wide')");
    exec("insert into MODELS (ID, MODEL, ID_SUBGROUP) values (0, 'CUFF-7', 910)");
    FamiliesEditorCore core(*module);
    core.Open();
    ASSERT_TRUE(core.IBDataSetFamilies.locate("ID", {910}));
    struct Case
    {
        qzl::data::DataSet *ds;
        const char *table, *text;
    } cases[] = {
        {&core.IBDataSetSubGroups, "SUBGROUPS", "The subgroup \"Wide\" is in use"}, // used directly
        {&core.IBDataSetGroups, "GROUPS", "The group \"Cuffs\" is in use"},         // through its subgroup
        {&core.IBDataSetFamilies, "FAMILIES", "The family \"Bangles\" is in use"},  // through both
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_TRUE(c.ds->locate("ID", {910}));
        QString message;
        try {
            c.ds->deleteRow();
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        }
        EXPECT_TRUE(message.startsWith(QLatin1String(c.text))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String("Models (1): CUFF-7"))) << message.toStdString();
        EXPECT_EQ(value(QStringLiteral("select count(*) from %1 where ID = 910").arg(c.table)).toInt(), 1);
    }
    // One that no model uses still goes.
    exec("update MODELS set ID_SUBGROUP = null where MODEL = 'CUFF-7'");
    ASSERT_TRUE(core.IBDataSetSubGroups.locate("ID", {910}));
    EXPECT_NO_THROW(core.IBDataSetSubGroups.deleteRow());
    EXPECT_EQ(value("select count(*) from SUBGROUPS where ID = 910").toInt(), 0);
}

// A new mask is keyed as soon as it is created; a cancelled one uses up its value; posts are
// committed by the editor.
TEST_F(EditorsTest, MaskKeyedOnCreation)
{
    TFMasks form(*module);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    qzl::data::DataSet &ds = form.Core().IBDataSetMasks;
    const qlonglong next = value("select gen_id(GEN_MASKS_ID, 0) from RDB$DATABASE").toLongLong() + 1;
    ds.append();
    EXPECT_EQ(ds.fieldByName("ID").asLargeInt(), next);
    ds.cancel();
    ds.append();
    EXPECT_EQ(ds.fieldByName("ID").asLargeInt(), next + 1);
    ds.setField("DESCR", "Brooches");
    ds.setField("MM_WIDTH", 40);
    ASSERT_TRUE(ds.post());
    // Edited in the grid: an empty number cell stores NULL.
    DataGridView *view = form.cxGridMasksDBTableView;
    const int row = ds.recNo() - 1;
    ASSERT_TRUE(type(view, row, 2, "35"));
    ASSERT_TRUE(ds.post());
    EXPECT_EQ(value(QStringLiteral("select MM_HEIGHT from MASKS where ID = %1").arg(next + 1)).toInt(), 35);
    ASSERT_TRUE(type(view, row, 1, ""));
    ASSERT_TRUE(ds.post());
    EXPECT_TRUE(value(QStringLiteral("select MM_WIDTH from MASKS where ID = %1").arg(next + 1)).isNull());
    module->Rollback(true);
    EXPECT_EQ(value(QStringLiteral("select count(*) from MASKS where ID = %1").arg(next + 1)).toInt(), 1);
}

// Refresh keeps the navigator as it was on the row it stays on: First and Prior stay usable past the
// first row, and Next and Last on a row before the last.
TEST_F(EditorsTest, RefreshKeepsTheNavigatorsButtons)
{
    TFMasks form(*module);
    ASSERT_TRUE(showActive(form));
    qzl::data::DataSet &ds = form.Core().IBDataSetMasks;
    ASSERT_GE(ds.recordCount(), 3);
    auto button = [&](const char *name) { return form.findChild<QToolButton *>(QLatin1String(name)); };
    QTest::mouseClick(button("nbLast"), Qt::LeftButton);
    QTest::mouseClick(button("nbPrior"), Qt::LeftButton);
    const int row = ds.recNo();
    ASSERT_EQ(row, ds.recordCount() - 1);
    QTest::mouseClick(button("nbRefresh"), Qt::LeftButton);
    EXPECT_EQ(ds.recNo(), row);
    for (const char *name : {"nbFirst", "nbPrior", "nbNext", "nbLast"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    QTest::mouseClick(button("nbPrior"), Qt::LeftButton);
    EXPECT_EQ(ds.recNo(), row - 1);
}

// The picker's preset: by ID, else by exact code, else the first row.
TEST_F(EditorsTest, ModelPickerPreset)
{
    exec("insert into MODELS (ID, MODEL, ID_MASK, FILE_PATH_IMAGE) values (0, 'B200', 999999, 'b200.jpg')");
    exec("insert into MODELS (ID, MODEL) values (0, 'A100')");
    exec("insert into MODELS (ID, MODEL, ID_MASK) values (0, 'C300', (select min(ID) from MASKS))");
    const int idB = value("select ID from MODELS where MODEL = 'B200'").toInt();
    const int idC = value("select ID from MODELS where MODEL = 'C300'").toInt();
    ModelsLookupCore core(*module);
    auto current = [&core] { return core.IBQueryModels.fieldByName("MODEL").asString(); };
    struct Case
    {
        const char *name;
        int id;
        const char *code;
        const char *expected;
    } cases[] = {
        {"by ID", idC, "A100", "C300"},         // the ID wins over the code
        {"missing ID", 999999, "B200", "A100"}, // a model that no longer exists: the first row
        {"by code", -1, "B200", "B200"},
        {"lower-case code", -1, "b200", "A100"}, // letter case respected
        {"nothing preset", -1, "", "A100"},
    };
    for (const Case &c : cases) {
        core.InitialModelID = c.id;
        core.InitialModel = QString::fromLatin1(c.code);
        core.Show();
        EXPECT_EQ(current(), QString::fromLatin1(c.expected)) << c.name;
    }

    // The picture's full path; a model without picture or mask has empty cells.
    core.InitialModelID = idB;
    core.Show();
    const QString images = module->CatalogueSettings->GetDefaultImagePath();
    const QString expected = (images.endsWith('/') ? images : images + '/') + "b200.jpg";
    EXPECT_EQ(core.IBQueryModels.fieldByName("FILE_PATH_IMAGE_EXT").asString(), expected);
    EXPECT_TRUE(core.IBQueryModels.fieldByName("MASK_DESCR").isNull()); // no mask 999999
    EXPECT_EQ(core.ImagePathAt(0), QString());                          // A100
    EXPECT_EQ(core.ImagePathAt(1), expected);
    EXPECT_EQ(ModelImagePath("/x/Images/", "a.jpg"), "/x/Images/a.jpg");
    EXPECT_EQ(ModelImagePath("/x/Images", "a.jpg"), "/x/Images/a.jpg");
    EXPECT_EQ(ModelImagePath("/x/Images", ""), "");
}

// The picker form: shown on the preset, "Mask" empty for a model without one, a double click on a
// card closes with OK on that model, Cancel returns Cancel.
// The Images tab shows a model's picture as the image window does: a CMYK JPEG carrying its printer's
// profile (as print shops write it, here by ImageMagick) through that profile, its green 32,192,64
// showing 59,181,84 as in colour-managed programs, not the 58,255,0 of the plain complement.
TEST_F(EditorsTest, ModelPickerCardsShowPicturesAsTheWindowDoes)
{
    exec("insert into MODELS (ID, MODEL, ID_MASK, FILE_PATH_IMAGE) values (0, 'CMYK1', (select min(ID) from "
         "MASKS), 'cmyk1.jpg')");
    const QString folder = module->CatalogueSettings->GetDefaultImagePath();
    QDir().mkpath(folder);
    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {"-size", "64x48", "xc:rgb(32,192,64)", "-profile", "/usr/share/color/icc/ghostscript/srgb.icc",
                   "-profile", "/usr/share/color/icc/ghostscript/default_cmyk.icc", QDir(folder).filePath("cmyk1.jpg")});
    ASSERT_TRUE(convert.waitForFinished(60000) && convert.exitCode() == 0)
        << convert.readAllStandardError().toStdString();

    TFModelsLookup picker(*module);
    picker.InitialModel = "CMYK1";
    picker.show();
    QListView *cards = picker.cxGridModelsDBCardView;
    picker.cxTabControlViews->setCurrentWidget(cards);
    ASSERT_TRUE(qzl::test::spinUntil([&] { return cards->currentIndex().isValid(); }));
    // The middle of the card's picture, once its reading on a worker thread has arrived.
    const QRect card = cards->visualRect(cards->currentIndex());
    const QPoint middle(card.center().x(), card.top() + 2 + 70);
    QColor shown;
    qzl::test::spinUntil([&] {
        shown = cards->viewport()->grab().toImage().pixelColor(middle);
        return shown.green() > 150;
    });
    EXPECT_LE(std::abs(shown.red() - 59) + std::abs(shown.green() - 181) + std::abs(shown.blue() - 84), 6)
        << shown.name().toStdString();
}

TEST_F(EditorsTest, ModelPickerForm)
{
    exec("insert into MODELS (ID, MODEL) values (0, 'A100')");
    exec("insert into MODELS (ID, MODEL, ID_MASK, FILE_PATH_IMAGE) values (0, 'B200', (select min(ID) from "
         "MASKS), 'b.jpg')");
    // A real picture for B200 and none for A100: both cards paint.
    QDir().mkpath(module->CatalogueSettings->GetDefaultImagePath());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QDir(module->CatalogueSettings->GetDefaultImagePath()).filePath("b.jpg")));

    TFModelsLookup picker(*module);
    EXPECT_EQ(picker.InitialModelID, -1);
    EXPECT_TRUE(picker.InitialModel.isEmpty());
    picker.InitialModel = "B200";
    QTimer::singleShot(0, &picker, [&picker] {
        QListView *cards = picker.cxGridModelsDBCardView;
        DataSetTableModel *m = picker.cxGridModelsDBTableView->gridModel();
        EXPECT_EQ(m->index(0, 1).data().toString(), ""); // A100 has no mask
        EXPECT_FALSE(m->index(1, 1).data().toString().isEmpty());
        EXPECT_EQ(cards->currentIndex().row(), 1);
        EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
        cards->grab(); // paints both cards
        emit cards->doubleClicked(m->index(0, 0));
    });
    EXPECT_EQ(picker.exec(), QDialog::Accepted);
    EXPECT_EQ(picker.IBQueryModels().fieldByName("MODEL").asString(), "A100");

    QTimer::singleShot(0, &picker, [&picker] { picker.cxButtonCancel->click(); });
    EXPECT_EQ(picker.exec(), QDialog::Rejected);
}
