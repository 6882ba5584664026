/*
 * Sets up each test on a fresh home, registered strings, a fixed two-paper service (A4 and Letter)
 * and an opened copy of the golden catalogue. environment() routes the wizard core's message boxes
 * into lists the tests inspect and answers Yes/No questions from the answers queue. open() must
 * run before any helper that touches core. startEditing, toLastPage and useNewMask drive core
 * through its pages, while scalar, count, storedFields and idOf read the catalogue database
 * directly. Teardown releases core before main and clears the paper service.
 */
#pragma once
// A page-settings wizard core on a copy of the golden catalogue, with recorded boxes and scripted
// answers, and a fixed paper list.
#include "catalogue/printing/PageWizardCore.h"

#include "base/ResStr.h"
#include "platform/report/Papers.h"

#include "tests/catalogue/CatalogueFixture.h"
#include "tests/catalogue/GoldenCatalogue.h"

#include <gtest/gtest.h>

#include <deque>

namespace qzl::catalogue::test {

struct WizardFixture : ::testing::Test
{
    QStringList questions, confirmations, warnings, errors;
    std::deque<bool> answers; // scripted Yes (true) and No; an unscripted question fails the test
    std::unique_ptr<TFMainQZK> main;
    std::unique_ptr<PageWizardCore> core;

    WizardFixture()
    {
        freshHome();
        registerCataloguePrintingStrings();
        registerPageWizardStrings();
        report::setPaperService(std::make_unique<report::FixedPaperService>(
            std::vector<report::Paper>{{"A4", 9, {210, 297}}, {"Letter", 1, {215.9, 279.4}}}));
        // A failed copy is recorded as a failure, but construction goes on, so openCatalogue still
        // runs.
        EXPECT_TRUE(copyGoldenCatalogue());
        main = openCatalogue();
    }
    ~WizardFixture() override
    {
        // core was built on *main, so it is released first.
        core.reset();
        main.reset();
        // Clears the paper service installed by the constructor, so no later test sees it.
        report::setPaperService(nullptr);
    }

    PageWizardCore::Environment environment()
    {
        PageWizardCore::Environment env;
        env.askYesNo = [this](const QString &q) {
            questions << q;
            // An empty queue means the question was not scripted: the failure is recorded and the
            // question is answered No.
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected question: " << q.toStdString();
                return false;
            }
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        env.confirmOk = [this](const QString &m) { confirmations << m; };
        env.warningOk = [this](const QString &m) { warnings << m; };
        env.errorOk = [this](const QString &m) { errors << m; };
        // Engine errors fail the test at once instead of being collected like the other boxes.
        env.engine.errorBox = [](const QString &m) { ADD_FAILURE() << m.toStdString(); };
        // Every random pick the engine makes takes index 0, so the built layouts repeat from run
        // to run.
        env.engine.randomIndex = [](int) { return 0; };
        return env;
    }

    // Creates the wizard and enters its first page.
    void open()
    {
        core = std::make_unique<PageWizardCore>(*main, environment());
        ASSERT_TRUE(core->Create());
        core->EnteringPage(0, true);
    }

    QVariant scalar(const QString &sql) { return test::scalar(main->IBDatabase, sql); }
    int count(const QString &sql) { return scalar(sql).toInt(); }

    // Chooses the type and the page-list row of a setting (-1: "< New Page Setting >"), then enters the
    // second page.
    void startEditing(int type, int id)
    {
        core->SetPageSetupType(type);
        TnbmtMemTable &list = core->nbmtMemTablePageList;
        // Locate makes the row with that ID current, for example -1 for the new-setting row. If
        // there is no such row, the assertion returns before page 1 is entered.
        ASSERT_TRUE(list.Locate(QStringLiteral("ID"), {id})) << id;
        core->EnteringPage(1, true);
    }
    void toLastPage()
    {
        // Pages 2 and 3 are entered in turn, as two Next clicks would.
        core->EnteringPage(2, true);
        core->EnteringPage(3, true);
    }
    QStringList storedFields(int settingId)
    {
        data::Query q(main->IBDatabase);
        q.setSql(QStringLiteral("select FIELDNAME from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = :ID "
                                "order by FIELDPOSITION"));
        q.setParam(QStringLiteral("ID"), settingId);
        q.open();
        QStringList names;
        // Rows come in FIELDPOSITION order, so index 0 holds the field with the lowest position.
        for (q.first(); !q.eof(); q.next())
            names << q.value(QStringLiteral("FIELDNAME")).toString();
        return names;
    }
    QList<int> positions()
    {
        QList<int> out;
        TnbmtMemTable &t = core->nbmtMemTableAssignedFields;
        const TField *f = t.FieldByName(QStringLiteral("FIELDPOSITION"));
        // Rows are mapped through ViewRecordIndex, so positions come out in the order the table
        // shows them.
        for (int row = 0; row < t.RecordCount(); ++row)
            out << t.RecordValue(t.ViewRecordIndex(row), f->Index()).toInt();
        return out;
    }
    int idOf(const QString &pageName)
    {
        data::Sql q(main->IBDatabase);
        q.setSql(QStringLiteral("select ID from PAGE_SETTINGS where PAGE_NAME = :N"));
        q.setParam(QStringLiteral("N"), pageName);
        q.execute();
        // 0 stands for no setting with that name.
        return q.hasRow() ? q.value(QStringLiteral("ID")).toInt() : 0;
    }
    // A mask of the given width, made the current row of the masks list and of the edited row.
    void useNewMask(int width, int height = 30)
    {
        data::Sql ins(main->IBDatabase);
        ins.setSql(QStringLiteral("insert into MASKS (ID, DESCR, MM_WIDTH, MM_HEIGHT) values (0, :D, :W, :H) "
                                  "returning ID"));
        ins.setParam(QStringLiteral("D"), QStringLiteral("Test %1").arg(width));
        ins.setParam(QStringLiteral("W"), width);
        ins.setParam(QStringLiteral("H"), height);
        ins.execute();
        // The new mask's id is read back from the returning clause rather than taken from the 0
        // inserted.
        const int id = ins.value(QStringLiteral("ID")).toInt();
        // Reopening the masks query lets it hold the new row before SetMask selects it.
        core->IBQueryMasks.close();
        core->IBQueryMasks.open();
        core->SetMask(id);
    }
};

} // namespace qzl::catalogue::test
