#include "tests/catalogue/printwizard/PrintWizardFixture.h"

#include "catalogue/printing/widgets/UPrint.h"
#include "catalogue/printing/widgets/UReportGenerationProcess.h"
#include "base/Guard.h"
#include "foundation/widgets/veWizards.h"
#include "platform/report/widgets/ReportPreview.h"

#include "tests/support/AnswerModals.h"
#include "tests/support/CupsScheduler.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PictureTools.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

using namespace qzl;
using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

namespace {

const auto *const kClose = ::testing::AddGlobalTestEnvironment(new CloseWizardCatalogue);

struct PrintForm : ::testing::Test
{
    QStringList questions, warnings;
    int previews = 0;
    std::unique_ptr<TFPrint> form;
    bool realProgress = false; // the build shows the program's own progress dialog
    bool realPreview = false;  // the report is shown in the program's own preview window

    PrintForm() { create(); }
    void create()
    {
        report::setPaperService(
            std::make_unique<report::FixedPaperService>(std::vector<report::Paper>{{"A4", 9, {210, 297}}}));
        form =
            std::make_unique<TFPrint>(nullptr, wizardCatalogue(), [this](PrintWizardCore::Environment &env) {
                env.confirm = [this](const QString &q) {
                    questions << q;
                    return true;
                };
                env.warning = [this](const QString &w) { warnings << w; };
                if (!realPreview)
                    env.showReport = [this](report::Report &r) {
                        ++previews;
                        report::prepareReport(r);
                    };
                env.systemLcid = kLcid;
                if (!realProgress)
                    env.engine.makeProgress = nullptr;
            });
    }
    ~PrintForm() override
    {
        form.reset();
        report::setPaperService(nullptr);
    }
    void choose(int pageSetting)
    {
        data::Query &q = form->Core().IBQueryPageSettings;
        for (int r = 1; r <= q.recordCount(); ++r) {
            q.moveTo(r);
            if (q.value("ID").toInt() == pageSetting) {
                form->cxDBLookupComboBoxPageSettings->setCurrentIndex(r - 1);
                return;
            }
        }
        ADD_FAILURE() << "no page setting " << pageSetting;
    }
};

} // namespace

TEST_F(PrintForm, OpensOnTheFilterPage)
{
    EXPECT_EQ(form->windowTitle(), "Catalogue Print Wizard");
    EXPECT_EQ(form->cxDBLookupComboBoxPageSettings->itemText(0), "< Select one >");
    EXPECT_EQ(form->cxComboBoxOrderBy->currentText(), "Model, Spec");
    EXPECT_EQ(form->cxDBCheckComboBoxSpecs->text(), "< Everyone >");
    EXPECT_EQ(form->lbTitolo->text(), "Filter settings");
    EXPECT_EQ(form->cxDBLookupComboBoxLanguages->currentData().toInt(), kLcid);
    // The model edits keep upper case.
    form->cxDBButtonEditModelFrom->setFocus();
    form->cxDBButtonEditModelFrom->textEdited("a1");
    EXPECT_EQ(form->Core().ModelFrom(), "A1");
}

// By keyboard: the wizard opens on the page-setting box, and Return is Next throughout, also after the
// warning about the caption row; the arrows choose the setting rather than a button.
TEST_F(PrintForm, ReturnIsNextFromTheFirstFocus)
{
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->cxDBLookupComboBoxPageSettings);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(warnings, QStringList{"Please select a valid page setting"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->vewzWizards->currentIndex(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // still Next after the warning
    EXPECT_EQ(warnings.size(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->cxDBLookupComboBoxPageSettings->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(form->vewzWizards->currentIndex(), 1);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(PrintForm, NextAssignPrint)
{
    // Shown, so that the wizard is also freed while visible.
    form->show();
    form->btAvanti->click(); // the caption row
    EXPECT_EQ(warnings, QStringList{"Please select a valid page setting"});
    EXPECT_EQ(form->vewzWizards->currentIndex(), 0);

    choose(kFixed);
    form->btAvanti->click();
    ASSERT_EQ(form->vewzWizards->currentIndex(), 1);
    EXPECT_EQ(form->lbTitolo->text(), "Data selection");
    EXPECT_EQ(form->cxGridAvailableData->model()->rowCount(), 4);
    EXPECT_FALSE(form->Print->isEnabled());
    EXPECT_TRUE(form->AddAll->isEnabled());

    form->AddAll->trigger();
    EXPECT_EQ(form->cxGridAssignedData->model()->rowCount(), 4);
    EXPECT_EQ(form->LabelAssignedDataCount->text(), "Assigned data : 4");
    EXPECT_TRUE(form->Print->isEnabled());
    EXPECT_TRUE(form->EditPage->isEnabled());
    EXPECT_FALSE(form->SortByMask->isEnabled());
    // Print order "Model, Spec": no new page, the group-by box shows "No Field".
    EXPECT_FALSE(form->cxComboBoxGroupByFamily->isEnabled());
    EXPECT_EQ(form->cxComboBoxGroupByFamily->currentText(), "No Field");

    form->Print->trigger();
    EXPECT_EQ(previews, 1);

    // Back with rows asks first; Next again empties the assigned rows.
    form->btIndietro->click();
    EXPECT_EQ(questions, QStringList{"Clear current selection?"});
    EXPECT_EQ(form->vewzWizards->currentIndex(), 0);
    form->cxComboBoxOrderBy->setCurrentIndex(1);
    form->btAvanti->click();
    EXPECT_EQ(form->cxGridAssignedData->model()->rowCount(), 0);
    form->AddOne->trigger();
    EXPECT_EQ(form->cxGridAssignedData->model()->rowCount(), 1);
    EXPECT_TRUE(form->NewPage->isEnabled());
    EXPECT_TRUE(form->cxComboBoxGroupByFamily->isEnabled());
}

// The autosizeable build disables the wizard, but not its progress dialog: a click on "Cancel" stops
// the build at its next step, and no preview opens.
TEST_F(PrintForm, CancelOfTheBuildProgressStopsTheBuild)
{
    data::Database &db = wizardCatalogue().IBDatabase;
    constexpr int kModels = 300;
    for (int i = 0; i < kModels; ++i) {
        exec(db, "INSERT INTO MODELS (ID, MODEL, ID_MASK, FILE_PATH_IMAGE) VALUES (:ID, :M, 102, 'none.jpg')",
             {{"ID", 70000 + i}, {"M", QString("Z%1").arg(i, 4, 10, QChar('0'))}});
        exec(db, "INSERT INTO MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) VALUES (:ID, :ID, :L, 'x')",
             {{"ID", 70000 + i}, {"L", kLcid}});
    }
    struct Cleanup
    {
        data::Database &db;
        ~Cleanup()
        {
            exec(db, "DELETE FROM MODELS_DESCRIPTIONS WHERE ID_MODEL >= 70000");
            exec(db, "DELETE FROM MODELS WHERE ID >= 70000");
            wizardCatalogue().CommitRetaining();
        }
    } cleanup{db};
    form.reset();
    realProgress = true;
    create();
    form->show();
    choose(kAutosize);
    form->btAvanti->click();
    ASSERT_EQ(form->vewzWizards->currentIndex(), 1);
    form->AddAll->trigger();
    ASSERT_GT(form->cxGridAssignedData->model()->rowCount(), kModels);

    // Watches for the dialog while the build lets events through, and clicks its "Cancel".
    bool clicked = false, wizardDisabled = false, cancelEnabled = false;
    QString stepAtClick, lastStep;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = form->findChild<TFReportGenerationProcess *>();
        if (!dialog || !dialog->isVisible())
            return;
        lastStep = dialog->cxLabelGeneralStatus->text();
        if (clicked)
            return;
        wizardDisabled = !form->isEnabled();
        cancelEnabled = dialog->cxButtonOperationCancelled->isEnabled();
        stepAtClick = lastStep;
        clicked = true;
        QTest::mouseClick(dialog->cxButtonOperationCancelled, Qt::LeftButton);
    });
    watch.start();
    form->Print->trigger();
    watch.stop();
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(wizardDisabled);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_EQ(previews, 0);
    // Stopped within the step where the click came: the data of the rows was never placed.
    EXPECT_FALSE(stepAtClick.contains("Disposing data")) << stepAtClick.toStdString();
    EXPECT_NE(lastStep, "Operation 5 of 6: Disposing data");
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(form->findChild<TFReportGenerationProcess *>(), nullptr);
}

// Printed as the user prints: Print in the wizard, Print in the preview, Print in the print dialog. The
// job reaches the queue named after the page setting, and while it is made the build's progress dialog
// shows the pages painted and then the job being sent, without a Cancel that could not call it back.
TEST_F(PrintForm, APrintFromThePreviewIsNamedAfterThePageSettingAndShowsItsProgress)
{
    report::registerReportStrings();
    qzl::test::CupsScheduler &cups = qzl::test::CupsScheduler::shared();
    cups.addQueue("catalogue", qzl::test::CupsScheduler::genericPdfPpd());
    cups.run("lpadmin", {"-d", "catalogue"});
    QStringList errors;
    const auto oldPresenter = qzl::setErrorPresenter([&](const QString &m) { errors << m; });
    form.reset();
    realPreview = true;
    create();
    form->show();
    choose(kFixed);
    const QString pageName = form->Core().PageSettingValue("PAGE_NAME").toString();
    ASSERT_EQ(pageName, "PW Fixed");
    form->btAvanti->click();
    ASSERT_EQ(form->vewzWizards->currentIndex(), 1);
    form->AddAll->trigger();

    bool printed = false, closed = false;
    QTimer inPreview, inDialog;
    for (QTimer *t : {&inPreview, &inDialog})
        t->setInterval(10);
    QObject::connect(&inPreview, &QTimer::timeout, [&] {
        auto *preview = qobject_cast<report::ReportPreviewWindow *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        if (!printed) {
            printed = true;
            QTest::mouseClick(preview->findChild<QPushButton *>("PrintButton"), Qt::LeftButton);
        } else if (!closed) {
            closed = true;
            preview->reject();
        }
    });
    QObject::connect(&inDialog, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget()))
            QTest::keyClick(dialog, Qt::Key_Return);
    });
    // What the progress dialog shows: the texts its labels are painted with, step by step.
    struct Progress : QObject
    {
        QSet<QString> steps;
        bool cancelEnabled = false;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                if (auto *label = qobject_cast<QLabel *>(o))
                    if (auto *dialog = qobject_cast<TFReportGenerationProcess *>(label->window())) {
                        steps << label->text();
                        cancelEnabled = cancelEnabled || dialog->cxButtonOperationCancelled->isEnabled();
                    }
            return false;
        }
    } progress;
    qApp->installEventFilter(&progress);
    const QSet<QString> &steps = progress.steps;
    for (QTimer *t : {&inPreview, &inDialog})
        t->start();
    form->Print->trigger();
    for (QTimer *t : {&inPreview, &inDialog})
        t->stop();
    qApp->removeEventFilter(&progress);
    qzl::setErrorPresenter(oldPresenter);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(printed);
    ASSERT_TRUE(cups.waitIdle("catalogue"));
    EXPECT_EQ(cups.jobCount("catalogue"), 1);
    EXPECT_EQ(cups.lastJobAttributes("catalogue").value("job-name"), pageName);
    EXPECT_TRUE(steps.contains("Operation 1 of 2: Printing pages"))
        << QStringList(steps.values()).join('|').toStdString();
    EXPECT_TRUE(steps.contains("Page 1 of 1")) << QStringList(steps.values()).join('|').toStdString();
    EXPECT_TRUE(steps.contains("Operation 2 of 2: Sending the job to the printer"))
        << QStringList(steps.values()).join('|').toStdString();
    EXPECT_FALSE(progress.cancelEnabled);
    EXPECT_EQ(form->findChild<TFReportGenerationProcess *>(), nullptr);
}

// The assigned rows saved onto a disk that runs full: the selection file saved before stays as it was,
// and the user reads which file could not be saved and why.
TEST_F(PrintForm, SelectionSavedOntoAFullDiskKeepsTheOldFile)
{
    report::registerReportStrings();
    QStringList errors;
    const auto oldPresenter = qzl::setErrorPresenter([&](const QString &m) { errors << m; });
    form->show();
    choose(kFixed);
    form->btAvanti->click();
    form->AddAll->trigger();
    const QString dir = qzl::test::freshDir("sel"), file = dir + "/mine.qzt";
    qzl::test::answeringModals(file, [&] { form->SaveSelection->trigger(); });
    const QByteArray saved = qzl::test::readFile(file);
    ASSERT_GT(saved.size(), 100);

    form->RemoveOne->trigger();
    {
        qzl::test::FileSizeLimit full(rlim_t(saved.size() / 2));
        qzl::test::answeringModals(file, [&] { form->SaveSelection->trigger(); });
    }
    qzl::setErrorPresenter(oldPresenter);
    EXPECT_EQ(qzl::test::readFile(file), saved);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"mine.qzt"});
    EXPECT_EQ(errors, QStringList{QStringLiteral("The file \"%1\" could not be saved.\nThe file is larger than this "
                                                 "disk allows. Save to another disk.\nA file of that name that was "
                                                 "there before is unchanged.")
                                      .arg(file)});
}

// The assigned model's picture, a camera's upright shot stored turned with "Rotate 90 CW" in its EXIF,
// shows upright in the wizard's thumbnail, as in the image window and every other program.
TEST_F(PrintForm, AssignedModelsPictureShowsUpright)
{
    const QString folder = wizardCatalogue().CatalogueSettings->GetDefaultImagePath();
    QDir().mkpath(folder);
    const QString picture =
        qzl::test::writeTurnedJpeg(folder + QStringLiteral("/A100.jpg"), QSize(60, 120), 300);
    ASSERT_FALSE(picture.isEmpty());
    form->show();
    choose(kFixed);
    QTest::mouseClick(form->btAvanti, Qt::LeftButton);
    ASSERT_EQ(form->vewzWizards->currentIndex(), 1);
    form->cxGridAvailableData->setFocus();
    form->AddOne->trigger(); // the first model by code: A100
    ASSERT_EQ(form->cxGridAssignedData->model()->rowCount(), 1);
    const QImage shown = form->cxDBImageAssigned->pixmap().toImage();
    QFile::remove(picture);
    EXPECT_GT(shown.height(), shown.width());
    EXPECT_TRUE(qzl::test::showsUpright(shown));
}
