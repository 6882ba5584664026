// The page-settings wizard form, offscreen, on a copy of the golden catalogue.
#include "tests/catalogue/pagewizard/PageWizardFixture.h"

#include "catalogue/printing/widgets/UPageWizard.h"
#include "catalogue/printing/UPrintEngine.h"
#include "base/Folders.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "foundation/widgets/LcWidgets.h"
#include "foundation/widgets/veWizards.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportXml.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnv.h"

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
#include <QDoubleSpinBox>
#include <QFileInfo>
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
    void next() { QTest::mouseClick(form->btAvanti, Qt::LeftButton); }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Clicks a row of a grid, as a user picks a setting or a field.
    void clickRow(QTableView *grid, int row)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
    }
    // Types a number into a spin box, replacing what it held, and leaves it as Tab does.
    void typeInto(QAbstractSpinBox *box, const QString &text)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
    }
    // Types the name on the last page and clicks "Save"; returns the stored setting's id.
    int saveAs(const QString &name)
    {
        form->cxDBTextEditPageName->setFocus();
        QTest::keyClick(form->cxDBTextEditPageName, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form->cxDBTextEditPageName, name);
        click(form->cxButtonSave);
        return idOf(name);
    }
    std::unique_ptr<report::Report> storedReport(int id)
    {
        auto stored = std::make_unique<report::Report>();
        report::loadReportXml(
            *stored,
            scalar(QStringLiteral("select PAGE_XML from PAGE_SETTINGS where ID = %1").arg(id)).toString().toLatin1());
        return stored;
    }
    template <typename T> T *child(const char *name)
    {
        T *w = form->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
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

// The field lists are headed in the interface's language.
TEST_F(Form, FieldListsAreHeadedInTheUsersLanguage)
{
    struct Case
    {
        int lcid;
        const char *available, *assigned;
    } const cases[] = {
        {1040, "Campi disponibili", "Campi assegnati"},
        {1032, "Διαθέσιμα πεδία", "Εκχωρημένα πεδία"},
        {1033, "Available Fields", "Assigned Fields"},
    };
    installLcTranslation();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lcid);
        ASSERT_EQ(LoadLanguage(programPath(QStringLiteral("qzl.lcf")), c.lcid), 1);
        create();
        EXPECT_EQ(form->cxGridAvailableFields->model()->headerData(0, Qt::Horizontal).toString(),
                  QString::fromUtf8(c.available));
        EXPECT_EQ(form->cxGridAssignedFields->model()->headerData(0, Qt::Horizontal).toString(),
                  QString::fromUtf8(c.assigned));
        form.reset();
    }
    LoadLanguage(QString(), 0);
}

// Data beside the picture, then a row or column edit on the preview page, then Save: the data stays
// beside the picture in the stored report, and the block of picture and data starts at the column's
// left edge, where the build puts it.
TEST_F(Form, LayoutEditsKeepTheDataBesideThePicture)
{
    struct Case
    {
        int position; // 2 data left of the picture, 3 right of it
        const char *edit;
    } const cases[] = {{3, "cxSpinEditRowCount"}, {3, "cxSpinEditColumnCount"}, {2, "cxSpinEditRowOffset"},
                       {2, "cxSpinEditColumnOffset"}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edit);
        create();
        form->show();
        clickRow(form->cxGridPageList, 0); // "< New Page Setting >"
        next();
        click(child<QAbstractButton>(QStringLiteral("cxDBRadioGroupDataPositionItem%1").arg(c.position).toLatin1()));
        ASSERT_EQ(form->Core().Value("DATA_POSITION").toInt(), c.position);
        next();
        auto *edit = child<QAbstractSpinBox>(c.edit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Up);
        next();
        const int id = saveAs(QStringLiteral("Beside %1").arg(++n));
        ASSERT_GT(id, 13);

        const auto stored = storedReport(id);
        const report::ReportObject *band = stored->findObject("MasterData1");
        ASSERT_NE(band, nullptr);
        const report::ReportObject *picture = nullptr;
        for (const auto &o : band->children())
            if (o->kind() == report::ObjectKind::Picture)
                picture = o.get();
        ASSERT_NE(picture, nullptr);
        double left = picture->left(), right = picture->left() + picture->width();
        int data = 0;
        for (const auto &o : band->children()) {
            if (o.get() == picture)
                continue;
            ++data;
            if (c.position == 3)
                EXPECT_NEAR(o->left(), picture->left() + picture->width(), 1e-6) << o->name().toStdString();
            else
                EXPECT_NEAR(o->left() + o->width(), picture->left(), 1e-6) << o->name().toStdString();
            left = std::min(left, o->left());
            right = std::max(right, o->left() + o->width());
        }
        EXPECT_GT(data, 0);
        EXPECT_NEAR(left, 0, 1e-6);
        form.reset();
    }
}

// A wider left margin typed on the preview page: every column, and the page header's logo and company
// block side by side, stay on the paper between the margins, on the preview and in the stored setting.
TEST_F(Form, AMarginEditKeepsTheColumnsAndTheHeaderOnThePaper)
{
    constexpr double kMm = 3.77953;
    create();
    form->show();
    clickRow(form->cxGridPageList, 0);
    next();
    next();
    ASSERT_EQ(form->cxSpinEditColumnCount->value(), 2);
    typeInto(form->cxSpinEditLeftMargin, "40");
    EXPECT_EQ(form->cxSpinEditColumnCount->value(), 2);
    EXPECT_NEAR(form->cxSpinEditColumnOffset->value(), 80, 0.01); // (210 - 40 - 10) / 2

    const auto prepared = form->Engine()->frxReport.prepared();
    ASSERT_NE(prepared, nullptr);
    const report::PreparedPage &page = prepared->pages.at(0);
    QRectF logo, company;
    for (const report::PreparedItem &item : page.items) {
        EXPECT_GE(item.rect.left(), 40 * kMm - 0.5) << item.name.toStdString();
        EXPECT_LE(item.rect.right(), 200 * kMm + 0.5) << item.name.toStdString();
        if (item.kind == report::ItemKind::RichText)
            company = item.rect;
        else if (item.kind == report::ItemKind::Picture && item.rect.top() < 30 * kMm)
            logo = item.rect;
    }
    ASSERT_FALSE(logo.isEmpty());
    ASSERT_FALSE(company.isEmpty());
    EXPECT_LE(logo.right(), company.left());

    next();
    const int id = saveAs("Wide margin");
    ASSERT_GT(id, 13);
    const auto stored = storedReport(id);
    const report::ReportObject *band = stored->findObject("MasterData1");
    ASSERT_NE(band, nullptr);
    EXPECT_LE(band->property("Columns").toInt() * band->property("ColumnWidth").toDouble(), 160 * kMm + 1e-6);
    EXPECT_EQ(stored->page(0)->leftMargin(), 40);
}

// A setting saved with its own columns and rows, opened again and saved without a change: the preview
// shows its columns and rows, and the setting keeps them. Going back a page and on again keeps them too.
TEST_F(Form, ReeditingASettingKeepsItsColumnsAndRows)
{
    auto masterBand = [](const report::Report &r) {
        const report::ReportObject *band = r.page(0)->findBand(report::ObjectKind::MasterData);
        EXPECT_NE(band, nullptr);
        return band ? QStringList{band->property("Columns").toString(),
                                  QString::number(band->property("ColumnWidth").toDouble(), 'f', 3),
                                  QString::number(band->height(), 'f', 3)}
                    : QStringList();
    };
    create();
    form->show();
    clickRow(form->cxGridPageList, 0);
    next();
    next();
    const int columns = form->cxSpinEditColumnCount->value(), rows = form->cxSpinEditRowCount->value();
    typeInto(form->cxSpinEditColumnCount, QString::number(columns + 1));
    typeInto(form->cxSpinEditRowCount, QString::number(rows + 2));
    const QStringList edited = masterBand(form->Engine()->frxReport);
    // Back to the fields and on again: the preview is built afresh with the same columns and rows.
    QTest::mouseClick(form->btIndietro, Qt::LeftButton);
    next();
    EXPECT_EQ(form->cxSpinEditColumnCount->value(), columns + 1);
    EXPECT_EQ(masterBand(form->Engine()->frxReport), edited);
    next();
    const int id = saveAs("Kept layout");
    ASSERT_GT(id, 13);
    ASSERT_EQ(masterBand(*storedReport(id)), edited);

    create();
    form->show();
    const auto *list = form->cxGridPageList->model();
    int row = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->index(r, 0).data().toString() == "Kept layout")
            row = r;
    ASSERT_GE(row, 0);
    clickRow(form->cxGridPageList, row);
    next();
    next();
    EXPECT_EQ(form->cxSpinEditColumnCount->value(), columns + 1);
    EXPECT_EQ(masterBand(form->Engine()->frxReport), edited);
    next();
    click(form->cxButtonSave);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(masterBand(*storedReport(id)), edited);
}

// A setting saved again while the catalogue's disk takes no more writes: the user reads which file
// could not be written and why, the catalogue file is as it was, and the edits stay on the form; once
// there is room again the same Save stores them.
TEST_F(Form, ASaveOntoAFullDiskSaysWhyAndKeepsTheEdits)
{
    QStringList shown;
    struct Presenter
    {
        ErrorPresenter old;
        ~Presenter() { setErrorPresenter(old); }
    } const presenter{setErrorPresenter([&](const QString &m) { shown << m; })};
    create();
    form->show();
    clickRow(form->cxGridPageList, 0);
    next();
    next();
    next();
    const int id = saveAs("Full disk");
    ASSERT_GT(id, 13);

    create();
    form->show();
    const auto *list = form->cxGridPageList->model();
    int row = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->index(r, 0).data().toString() == "Full disk")
            row = r;
    ASSERT_GE(row, 0);
    clickRow(form->cxGridPageList, row);
    next();
    next();
    const int columns = form->cxSpinEditColumnCount->value();
    typeInto(form->cxSpinEditColumnCount, QString::number(columns + 1));
    next();
    const QString file = dataPath(QStringLiteral("QZK.dat"));
    const QByteArray before = qzl::test::readFile(file);
    {
        qzl::test::FileSizeLimit full(0);
        click(form->cxButtonSave);
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("\"%1\"").arg(file))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QString::fromLocal8Bit(strerror(EFBIG)))) << shown[0].toStdString();
    EXPECT_EQ(qzl::test::readFile(file), before);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->cxSpinEditColumnCount->value(), columns + 1);

    click(form->cxButtonSave);
    EXPECT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(storedReport(id)->findObject("MasterData1")->property("Columns").toInt(), columns + 1);
}

// A paper typed into Width and Height is a custom page of that size: the stored report and its page
// frame carry it, the catalogue prints on it, and the setting opened again shows and keeps it.
TEST_F(Form, ATypedPaperSizeIsStoredAndKept)
{
    auto storedPage = [this](int id) {
        const std::unique_ptr<report::Report> r = storedReport(id);
        const report::ReportPage *p = r->page(0);
        return p ? QStringList{QString::number(p->paperSize()), QString::number(p->paperWidth()),
                               QString::number(p->paperHeight())}
                 : QStringList();
    };
    create();
    form->show();
    clickRow(form->cxGridPageList, 0); // "< New Page Setting >"
    next();
    typeInto(form->cxSpinEditPaperWidth, "300");
    typeInto(form->cxSpinEditPaperHeight, "200");
    next();
    EXPECT_EQ(form->Engine()->FirstPage()->paperWidth(), 300); // the preview is on it
    EXPECT_EQ(form->Engine()->FirstPage()->paperHeight(), 200);
    next();
    const int id = saveAs("Typed paper");
    ASSERT_GT(id, 13);
    const QStringList typed{"256", "300", "200"};
    EXPECT_EQ(storedPage(id), typed);
    EXPECT_EQ(scalar(QStringLiteral("select PAPER_NAME from PAGE_SETTINGS where ID = %1").arg(id)).toString(), "0");
    const std::optional<QSizeF> frame = TemplatePaperSize(
        scalar(QStringLiteral("select PAGE_TEMPLATE_XML from PAGE_SETTINGS where ID = %1").arg(id)).toString());
    ASSERT_TRUE(frame.has_value()); // what an autosizeable catalogue prints on
    EXPECT_EQ(*frame, QSizeF(300, 200));

    // Opened again: the edits show the typed size; saved unchanged, the size stays.
    create();
    form->show();
    const auto *list = form->cxGridPageList->model();
    int row = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->index(r, 0).data().toString() == "Typed paper")
            row = r;
    ASSERT_GE(row, 0);
    clickRow(form->cxGridPageList, row);
    next();
    EXPECT_EQ(form->cxSpinEditPaperWidth->value(), 300);
    EXPECT_EQ(form->cxSpinEditPaperHeight->value(), 200);
    next();
    next();
    click(form->cxButtonSave);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(storedPage(id), typed);
}
