// What a user confirmed in an editor survives the program being killed right afterwards: a model
// deleted with the navigator, a family added or renamed and the families editor closed with OK.
#include "tests/catalogue/models/ModelsFixture.h"

#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/DataSetTableModel.h"
#include "catalogue/FamiliesEditorCore.h"
#include "catalogue/widgets/DataGrid.h"
#include "catalogue/widgets/UFamilies.h"
#include "catalogue/widgets/UModels.h"

#include "tests/catalogue/GridDriver.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>

#include <csignal>

namespace qzl::catalogue::test {
namespace {

// Fixture whose killedAfter runs the EditorsKillChild test in a child copy of this test binary on
// the same data folder, then reopens the catalogue so that the checks read only what reached the
// database.
struct EditorsKill : ModelsFixture
{
    // Runs `scenario` of the child test below in another process, on this data folder; true when the
    // process got to its kill.
    bool killedAfter(const QString &scenario)
    {
        // The parent's catalogue is closed before the child opens the same folder, and it is
        // reopened only after the child has ended.
        main.reset();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // EditorsKillChild::Run copies this value into QZL_HOME before it opens the catalogue, and
        // it reads the scenario name from the next variable.
        env.insert(QStringLiteral("QZL_EDITORS_KILL_HOME"), dataDir());
        env.insert(QStringLiteral("QZL_EDITORS_KILL_SCENARIO"), scenario);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The filter keeps the child from running the parent test again, which would start
        // children without end.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=EditorsKillChild.*")});
        // After two minutes the child is killed and reaped, and the call returns false because
        // finished is false.
        const bool finished = child.waitForFinished(120000);
        if (!finished)
            child.kill();
        child.waitForFinished();
        main = openCatalogue();
        // QProcess reports death by a signal as CrashExit. A child whose ASSERT failed returns
        // before its raise and exits normally, so that case gives false.
        return finished && child.exitStatus() == QProcess::CrashExit;
    }
};

// Each change is made and confirmed in a process that is killed right after the confirmation.
TEST_F(EditorsKill, ConfirmedChangesSurviveAKill)
{
    data::Sql s(main->IBDatabase);
    s.setSql(QStringLiteral("insert into MODELS (ID, MODEL) values (0, 'DEL1') returning ID"));
    s.execute();
    // The stored ID is read back from RETURNING rather than taken as the 0 given in the insert.
    const int id = s.value(QStringLiteral("ID")).toInt();
    s.setSql(
        QStringLiteral("insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) values (0, %1, "
                       "1033, 'gone')")
            .arg(id));
    s.execute();
    s.setSql(QStringLiteral("insert into FAMILIES (ID, DESCRIPTION) values (0, 'Old name')"));
    s.execute();
    // Committing here makes the seeded rows visible to the child's separate connection.
    main->CommitRetaining();

    ASSERT_TRUE(killedAfter(QStringLiteral("delete-model")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS where MODEL = 'DEL1'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_DESCRIPTIONS where ID_MODEL = %1").arg(id)),
              0);

    ASSERT_TRUE(killedAfter(QStringLiteral("add-family")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from FAMILIES where DESCRIPTION = 'Bangles'")), 1);

    // This scenario edits the 'Old name' family seeded above; the scenarios share one data folder
    // and run in this order.
    ASSERT_TRUE(killedAfter(QStringLiteral("rename-family")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from FAMILIES where DESCRIPTION = 'Old name'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FAMILIES where DESCRIPTION = 'New name'")), 1);
}

// The killed editor of the test above; it does nothing in a normal run.
TEST(EditorsKillChild, Run)
{
    // In an ordinary test run the variable is unset, so this test skips instead of killing the
    // runner.
    if (qEnvironmentVariableIsEmpty("QZL_EDITORS_KILL_HOME"))
        GTEST_SKIP() << "runs only as the killed process of another test";
    qputenv("QZL_HOME", qgetenv("QZL_EDITORS_KILL_HOME"));
    const QString scenario = qEnvironmentVariable("QZL_EDITORS_KILL_SCENARIO");
    registerModelsStrings();
    registerCatalogueEditorStrings();
    auto main = openCatalogue();
    // Questions: "Delete record?" is answered Yes, the close check's No.
    QTimer answer;
    // Every 20 ms the timer looks for a modal message box. If a box lacks the chosen button, its
    // first button is clicked, so no question can block the child until the parent's two-minute
    // limit.
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            QAbstractButton *b = box->button(
                box->text().contains(QLatin1String("Delete record")) ? QMessageBox::Yes : QMessageBox::No);
            QTest::mouseClick(b ? b : box->buttons().value(0), Qt::LeftButton);
        }
    });
    answer.start();

    if (scenario == QLatin1String("delete-model")) {
        TFModels form(*main);
        ASSERT_TRUE(showActive(form));
        // locate makes DEL1 the current record, which the navigator's Delete then removes.
        ASSERT_TRUE(form.Core().IBDataSetModels.locate(QStringLiteral("MODEL"), {QStringLiteral("DEL1")}));
        QTest::mouseClick(form.DBNavigatorModels->button(DataSetNavigator::Delete), Qt::LeftButton);
        // The row leaves the dataset only after the timer has answered the delete question.
        ASSERT_TRUE(waitUntil([&] {
            return !form.Core().IBDataSetModels.locate(QStringLiteral("MODEL"), {QStringLiteral("DEL1")});
        }));
        QTest::mouseClick(form.cxButtonOK, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !form.isVisible(); }));
    } else {
        TFFamilies form(*main);
        ASSERT_TRUE(showActive(form));
        DataGridView *families = form.cxGridFamiliesDBTableView;
        if (scenario == QLatin1String("add-family")) {
            // Clicking column 0 of the grid's new-item row starts a new family, which takes the
            // typed text.
            clickCell(families, families->gridModel()->newItemRowIndex(), 0);
            typeText(form, QStringLiteral("Bangles"));
        } else {
            ASSERT_TRUE(form.Core().IBDataSetFamilies.locate(QStringLiteral("DESCRIPTION"),
                                                             {QStringLiteral("Old name")}));
            // recNo counts from 1 and grid rows from 0, so record 3 is row 2.
            const int row = form.Core().IBDataSetFamilies.recNo() - 1;
            doubleClickCell(families, row, 0);
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            ASSERT_TRUE(editor);
            // Selecting all first makes the typed text replace "Old name" rather than add to it.
            editor->selectAll();
            typeText(form, QStringLiteral("New name"));
        }
        QTest::mouseClick(form.cxButtonOK, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !form.isVisible(); }));
    }
    // SIGKILL skips every destructor and exit handler, so stdio buffers are flushed by hand first.
    // Only what the editors had already written to the database can survive.
    std::fflush(nullptr);
    ::raise(SIGKILL);
}

} // namespace
} // namespace qzl::catalogue::test
