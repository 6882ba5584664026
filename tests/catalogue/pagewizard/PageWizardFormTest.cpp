// The page-settings wizard form, offscreen, on a copy of the golden catalogue.
#include "tests/catalogue/pagewizard/PageWizardFixture.h"

#include "catalogue/printing/widgets/UPageWizard.h"
#include "foundation/widgets/veWizards.h"
#include "platform/report/ReportXml.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest/QTest>

using namespace qzl;
using namespace qzl::catalogue;

namespace {

struct Form : qzl::catalogue::test::WizardFixture
{
    std::unique_ptr<TFPageWizard> form;

    void create()
    {
        form = std::make_unique<TFPageWizard>(nullptr, [this](PageWizardCore::Environment &env) {
            const auto changed = env.changed;
            const auto lock = env.lockPreview;
            env = environment();
            env.changed = changed;
            env.lockPreview = lock;
        });
    }
    void next() { form->btAvanti->click(); }
};

} // namespace

TEST_F(Form, TheDetailsCaptionNamesTheSummary)
{
    create();
    ASSERT_TRUE(form->Ready());
    EXPECT_EQ(form->windowTitle(), "Catalogue Page Wizard");
    // The seeded details caption is "Metal - Title".
    EXPECT_EQ(form->findChild<QAbstractButton *>("cxRadioGroupPageSetupTypeItem1")->text(),
              "Columnar Catalogue with Metal - Title Summary");
    EXPECT_EQ(form->cxGroupBoxSummary->title(), " Metal - Title  Summary ");
    EXPECT_EQ(form->cxGridPageList->model()->rowCount(), 11);
}

TEST_F(Form, NewSettingThroughTheButtonsIsSavedAndClosesTheWizard)
{
    create();
    form->show();
    form->cxGridPageList->selectRow(0); // "< New Page Setting >"
    next();
    EXPECT_EQ(form->vewzWizards->PageIndex(), 1);
    EXPECT_EQ(form->Core().IBDataSetPageWizard.state(), data::DataSetState::Insert);
    form->cxButtonUnassignAll->click();
    EXPECT_EQ(form->cxGridAssignedFields->model()->rowCount(), 0);
    EXPECT_EQ(form->cxGridAvailableFields->model()->rowCount(), 9);
    form->cxGridAvailableFields->selectRow(2); // Description
    form->cxButtonAssign->click();
    form->cxButtonAssignAll->click();
    EXPECT_EQ(form->cxGridAssignedFields->model()->rowCount(), 9);
    EXPECT_EQ(form->Core().AssignedFieldNames().first(), "Description");
    // Bold on the first assigned field, through its check box.
    auto *model = form->cxGridAssignedFields->model();
    EXPECT_TRUE(model->setData(model->index(0, 1), Qt::Checked, Qt::CheckStateRole));

    next();
    EXPECT_EQ(form->vewzWizards->PageIndex(), 2);
    EXPECT_NE(form->Engine()->frxReport.prepared(), nullptr);
    EXPECT_TRUE(form->cxSpinEditColumnCount->isEnabled());
    form->cxSpinEditColumnCount->setValue(2);
    EXPECT_EQ(
        form->Engine()->FirstPage()->findBand(report::ObjectKind::MasterData)->property("Columns").toInt(),
        2);

    next();
    EXPECT_EQ(form->vewzWizards->PageIndex(), 3);
    EXPECT_FALSE(form->cxCheckBoxSaveCopy->isEnabled());
    form->cxDBTextEditPageName->setFocus();
    form->cxDBTextEditPageName->clear();
    form->cxDBTextEditPageName->insert("Through the form"); // as typed: textEdited
    form->cxButtonSave->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(questions.isEmpty());

    const int id = idOf("Through the form");
    ASSERT_GT(id, 13);
    EXPECT_EQ(storedFields(id).size(), 9);
    EXPECT_EQ(
        count(QStringLiteral("select FONT_BOLD from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = %1 "
                             "and FIELDPOSITION = 1")
                  .arg(id)),
        -1);
    report::Report stored;
    report::loadReportXml(stored,
                          scalar(QStringLiteral("select PAGE_XML from PAGE_SETTINGS where ID = %1").arg(id))
                              .toString()
                              .toLatin1());
    EXPECT_EQ(stored.findObject("MasterData1")->property("Columns").toInt(), 2);
}

TEST_F(Form, ClosingAnUnsavedSettingAsks)
{
    create();
    form->show();
    next();
    answers = {false};
    form->reject();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(questions, QStringList{"This setting has not been saved.\r\n\r\nClose anyway?"});
    answers = {true};
    form->reject();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Core().IBDataSetPageWizard.state(), data::DataSetState::Browse);
}

TEST_F(Form, NoMaskClosesTheWizardAtOnce)
{
    scalar("1");
    data::Sql del(main->IBDatabase);
    del.setSql("delete from MASKS");
    del.execute();
    create();
    EXPECT_FALSE(form->Ready());
    EXPECT_EQ(form->exec(), QDialog::Rejected);
    EXPECT_EQ(errors, QStringList{"There are no mask defined.\n\rCannot proceed"});
}

TEST_F(Form, ControlsWriteTheEditedRowAndTheMenuDeletes)
{
    create();
    form->show();
    ASSERT_TRUE(form->Core().nbmtMemTablePageList.Locate("ID", {3}));
    const QString name = form->Core().nbmtMemTablePageList.FieldByName("PAGE_NAME")->AsString();
    answers = {true};
    form->DeleteselectedPageSetting1->trigger();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Delete page setting \"%1\"?").arg(name)});
    EXPECT_EQ(count("select count(*) from PAGE_SETTINGS where ID = 3"), 0);
    EXPECT_EQ(form->cxGridPageList->model()->rowCount(), 10);

    ASSERT_TRUE(form->Core().nbmtMemTablePageList.Locate("ID", {2}));
    next();
    ASSERT_EQ(form->Core().IBDataSetPageWizard.state(), data::DataSetState::Edit);
    EXPECT_FALSE(form->cxGroupBoxSummary->isEnabled());
    EXPECT_TRUE(form->ImageDataBottom->isVisibleTo(form.get())); // the seeded data under the picture

    form->findChild<QAbstractButton *>("cxDBRadioGroupDataPositionItem0")->click();
    EXPECT_EQ(form->Core().Value("DATA_POSITION").toInt(), 0);
    EXPECT_TRUE(form->ImageDataTop->isVisibleTo(form.get()));
    EXPECT_FALSE(form->ImageDataBottom->isVisibleTo(form.get()));

    // Clicking the upright paper turns the page to landscape.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->ImagePortrait, &release);
    EXPECT_EQ(form->Core().Value("PAPER_ORIENTATION").toInt(), 1);
    EXPECT_EQ(form->cxSpinEditPaperWidth->value(), 297);
    EXPECT_TRUE(form->ImageLandscape->isVisibleTo(form.get()));

    const int last = form->cxDBExtLookupComboBoxMask->count() - 1;
    emit form->cxDBExtLookupComboBoxMask->activated(last);
    EXPECT_EQ(form->Core().Value("ID_MASK"), form->cxDBExtLookupComboBoxMask->itemData(last));
    EXPECT_EQ(form->Core().IBQueryMasks.fieldByName("ID").value(),
              form->cxDBExtLookupComboBoxMask->itemData(last));

    form->cxDBCheckBoxPictureBorder->setChecked(!form->cxDBCheckBoxPictureBorder->isChecked());
    const int border = form->Core().Value("PICTURE_SHOW_BORDER").toInt();
    EXPECT_EQ(border, form->cxDBCheckBoxPictureBorder->isChecked() ? -1 : 0);
}

// A seeded setting stores its fields from position 5: the down arrow moves "Model", a double-clicked
// field goes last, and the stored order is what the lists showed. Every field name reads whole.
TEST_F(Form, SeededSettingFieldsMoveAndAssignInOrder)
{
    create();
    form->resize(800, 600);
    form->show();
    const int id = idOf("Page setting for Rings");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(form->Core().nbmtMemTablePageList.Locate("ID", {id}));
    const QStringList stored = storedFields(id);
    ASSERT_EQ(stored.first(), "Model");
    next();
    ASSERT_EQ(form->vewzWizards->PageIndex(), 1);
    QTableView *assigned = form->cxGridAssignedFields, *available = form->cxGridAvailableFields;
    auto shown = [](QTableView *view) {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, 0).data().toString();
        return out;
    };
    ASSERT_EQ(shown(assigned), stored);

    for (QTableView *view : {available, assigned}) {
        const QFontMetrics metrics(view->font());
        for (const QString &name : shown(view))
            EXPECT_GE(view->columnWidth(0), metrics.horizontalAdvance(name)) << name.toStdString();
    }

    QTest::mouseClick(assigned->viewport(), Qt::LeftButton, {}, assigned->visualRect(assigned->model()->index(0, 0)).center());
    QTest::mouseClick(form->cxButtonMoveDown, Qt::LeftButton);
    QStringList expected = stored;
    expected.swapItemsAt(0, 1);
    EXPECT_EQ(shown(assigned), expected);
    EXPECT_EQ(assigned->currentIndex().row(), 1);

    const int barcode = int(shown(available).indexOf("Barcode"));
    ASSERT_GE(barcode, 0);
    const QPoint at = available->visualRect(available->model()->index(barcode, 0)).center();
    QTest::mouseClick(available->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(available->viewport(), Qt::LeftButton, {}, at);
    expected << "Barcode";
    EXPECT_EQ(shown(assigned), expected);

    next();
    next();
    form->cxButtonSave->click();
    EXPECT_EQ(storedFields(id), expected);
}
