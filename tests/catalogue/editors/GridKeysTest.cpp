// The detail-kinds and families editors driven with the mouse and the keyboard.
#include "EditorsFixture.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/FamiliesEditorCore.h"
#include "catalogue/SpecsEditorCore.h"
#include "catalogue/widgets/DataGrid.h"
#include "catalogue/widgets/UFamilies.h"
#include "catalogue/widgets/USpecs.h"

#include "tests/catalogue/GridDriver.h"

#include <QPushButton>

using namespace qzl::catalogue;
using namespace qzl::catalogue::test;
using qzl::data::DataSetState;

namespace {

struct Editor
{
    std::unique_ptr<QDialog> form;
    DataGridView *grid;
    qzl::data::DataSet *ds;
    QPushButton *ok;
    QString table;
};

Editor openEditor(TFMainQZK &module, const QString &which)
{
    Editor e;
    if (which == QLatin1String("specs")) {
        auto *f = new TFSpecs(module);
        e = {std::unique_ptr<QDialog>(f), f->cxGridSpecsDBTableView, &f->Core().IBDataSetSpecs, f->cxButtonOK,
             QStringLiteral("SPECS")};
    } else {
        auto *f = new TFFamilies(module);
        e = {std::unique_ptr<QDialog>(f), f->cxGridFamiliesDBTableView, &f->Core().IBDataSetFamilies,
             f->cxButtonOK, QStringLiteral("FAMILIES")};
    }
    return e;
}

} // namespace

// A row typed into the new-item row is stored whether it is confirmed with Enter, with Down, or
// not at all before OK is clicked; OK closes the editor.
TEST_F(EditorsTest, TypedRowIsStoredBeforeTheEditorCloses)
{
    struct Case
    {
        const char *editor;
        Qt::Key confirm; // Qt::Key_unknown: OK is clicked with the cell editor still open
    };
    const Case cases[] = {{"specs", Qt::Key_Return},
                          {"families", Qt::Key_Return},
                          {"specs", Qt::Key_unknown},
                          {"families", Qt::Key_unknown},
                          {"families", Qt::Key_Down}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.editor) + " " + std::to_string(int(c.confirm)));
        Editor e = openEditor(*module, QString::fromLatin1(c.editor));
        ASSERT_TRUE(showActive(*e.form));
        const QString text = QStringLiteral("Typed%1").arg(++n);
        const int newRow = e.grid->gridModel()->newItemRowIndex();
        ASSERT_GE(newRow, 0);
        clickCell(e.grid, newRow, 0);
        typeText(*e.form, text);
        if (c.confirm != Qt::Key_unknown)
            pressKey(*e.form, c.confirm);
        QTest::mouseClick(e.ok, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !e.form->isVisible(); }));
        EXPECT_EQ(e.form->result(), QDialog::Accepted);
        EXPECT_EQ(value(QStringLiteral("select count(*) from %1 where DESCRIPTION = '%2'").arg(e.table, text))
                      .toInt(),
                  1);
    }
}

// Escape cancels the row being edited, also from the cell editor of a row started on the new-item
// row; Insert starts one that, left untouched, is dropped.
TEST_F(EditorsTest, EscapeCancelsAndAnUntouchedRowIsDropped)
{
    Editor e = openEditor(*module, QStringLiteral("families"));
    ASSERT_TRUE(showActive(*e.form));
    const int families = value("select count(*) from FAMILIES").toInt();
    clickCell(e.grid, e.grid->gridModel()->newItemRowIndex(), 0);
    pressKey(*e.form, Qt::Key_Insert);
    EXPECT_EQ(e.ds->state(), DataSetState::Insert);
    e.ok->setFocus(); // leaving the untouched row
    QCoreApplication::processEvents();
    EXPECT_EQ(e.ds->state(), DataSetState::Browse);
    EXPECT_EQ(e.ds->recordCount(), families);

    e.grid->setFocus();
    pressKey(*e.form, Qt::Key_Insert);
    e.ds->setField(QStringLiteral("DESCRIPTION"), QStringLiteral("Dropped"));
    pressKey(*e.form, Qt::Key_Escape);
    EXPECT_EQ(e.ds->state(), DataSetState::Browse);
    EXPECT_TRUE(e.form->isVisible()); // Escape went to the row, not to the dialog

    // A cell editor opened on the new-item row and left with Escape takes its row with it.
    doubleClickCell(e.grid, e.grid->gridModel()->newItemRowIndex(), 0);
    EXPECT_EQ(e.ds->state(), DataSetState::Insert);
    typeText(*e.form, QStringLiteral("Gone"));
    pressKey(*e.form, Qt::Key_Escape);
    EXPECT_EQ(e.ds->state(), DataSetState::Browse);
    EXPECT_EQ(e.ds->recordCount(), families);
    EXPECT_GE(e.grid->gridModel()->newItemRowIndex(), 0);
    EXPECT_TRUE(e.form->isVisible());
    QTest::mouseClick(e.ok, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !e.form->isVisible(); }));
    EXPECT_EQ(value("select count(*) from FAMILIES").toInt(), families);
}

// A post that fails keeps the row in edit with its message, and keeps the editor open on OK; the
// error is reported, never opened inside the grid's edit.
TEST_F(EditorsTest, FailedPostKeepsTheRowAndTheEditor)
{
    Editor e = openEditor(*module, QStringLiteral("specs"));
    QStringList errors;
    e.grid->gridModel()->onError = [&errors](const QString &m) { errors << m; };
    ASSERT_TRUE(showActive(*e.form));
    clickCell(e.grid, e.grid->gridModel()->newItemRowIndex(), 0);
    typeText(*e.form, QString(300, QLatin1Char('x'))); // longer than the column
    pressKey(*e.form, Qt::Key_Return);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(e.ds->state(), DataSetState::Insert);
    QTest::mouseClick(e.ok, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(e.form->isVisible());
    EXPECT_EQ(e.ds->state(), DataSetState::Insert);
    EXPECT_EQ(value("select count(*) from SPECS where char_length(DESCRIPTION) = 300").toInt(), 0);
}

// A detail kind typed but never posted is dropped by Cancel and by the window's close box: nothing
// is stored, though every post of this editor commits at once.
TEST_F(EditorsTest, CancelDropsTheUnpostedDetailKind)
{
    const char *const ways[] = {"Cancel button", "close box"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        TFSpecs form(*module);
        ASSERT_TRUE(showActive(form));
        DataGridView *grid = form.cxGridSpecsDBTableView;
        clickCell(grid, grid->gridModel()->newItemRowIndex(), 0);
        typeText(form, QStringLiteral("Palladium"));
        if (QLatin1String(way) == QLatin1String("Cancel button"))
            QTest::mouseClick(form.cxButtonCancel, Qt::LeftButton);
        else
            form.close();
        EXPECT_TRUE(waitUntil([&] { return !form.isVisible(); }));
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_EQ(form.Core().IBDataSetSpecs.state(), DataSetState::Browse);
        module->Rollback(true);
        EXPECT_EQ(value("select count(*) from SPECS where DESCRIPTION = 'Palladium'").toInt(), 0);
    }
}
