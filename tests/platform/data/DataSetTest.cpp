/*
 * Tests DataSet, a cached row set driven by separate select, insert, modify, delete and refresh
 * statements against a fresh database file made per test. The fixture creates a master table M
 * with a unique CODE, a detail table D that cascades on delete, and triggers that draw an ID from
 * generator G whenever an insert passes null or 0. The models data set edits M through these
 * statements. The tests cover event order, rereading engine defaults, posts that are refused or
 * fail, rows deleted behind the cache, locate and calculated fields, master and detail following,
 * and text outside the code page.
 */
#include "platform/data/DataSet.h"
#include "platform/data/DataStrings.h"
#include "platform/data/Database.h"
#include "platform/data/Error.h"
#include "platform/data/Script.h"

#include "base/LcUnit.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using namespace qzl::data;

namespace {

class Models : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerDataStrings();
        db.setFileName(qzl::test::freshDir(QStringLiteral("db")) + QStringLiteral("/T.fdb"));
        db.create(4096, false);
        Script s(db);
        // SET TERM switches the statement end to ^ so each trigger body, which holds semicolons,
        // runs as one statement, and then switches it back.
        s.setText(QStringLiteral("create table M (ID integer not null primary key, CODE varchar(5) character "
                                 "set ISO8859_1 not null unique);"
                                 "create table D (ID integer not null primary key, ID_M integer references M "
                                 "(ID) on delete cascade,"
                                 " TXT varchar(20) character set ISO8859_1);"
                                 "create generator G;"
                                 "SET TERM ^ ;"
                                 "create trigger M_BI for M before insert as begin if (NEW.ID is null or "
                                 "NEW.ID = 0) then NEW.ID = gen_id(G, 1); end^"
                                 "create trigger D_BI for D before insert as begin if (NEW.ID is null or "
                                 "NEW.ID = 0) then NEW.ID = gen_id(G, 1); end^"
                                 "SET TERM ; ^"));
        s.execute();
        // The tables, generator and triggers are committed before any data set selects from them.
        db.transaction().commit();
        models.setSelectSql(QStringLiteral("select ID, CODE from M order by ID"));
        // returning ID puts the trigger's key into the buffer: with G new, the first row posted
        // with ID 0 reads back 1.
        models.setInsertSql(QStringLiteral("insert into M (ID, CODE) values (:ID, :CODE) returning ID"));
        // OLD_ID is the key the row was read with, so an update or delete that finds no such row
        // is an error, as ModifyOrDeleteOfAVanishedRowRaises shows.
        models.setModifySql(QStringLiteral("update M set CODE = :CODE where ID = :OLD_ID"));
        models.setDeleteSql(QStringLiteral("delete from M where ID = :OLD_ID"));
        models.open();
    }
    void add(const QString &code)
    {
        models.append();
        // 0 lets the M_BI trigger choose the key; ASSERT_TRUE inside this helper ends only the
        // helper, not the calling test.
        models.setField(QStringLiteral("ID"), 0);
        models.setField(QStringLiteral("CODE"), code);
        ASSERT_TRUE(models.post());
    }
    Database db;
    DataSet models{db};
};

}  // namespace

TEST_F(Models, InsertTakesTheTriggerKeyAndTheRowCanBeEditedAgain)
{
    QStringList events;
    models.beforeInsert = [&] { events << "BeforeInsert"; };
    models.onNewRecord = [&] { events << "OnNewRecord"; };
    models.afterPost = [&] { events << "AfterPost"; };
    add(QStringLiteral("A1"));
    // BeforeInsert fires before OnNewRecord, so a handler that posts the master in beforeInsert
    // gives OnNewRecord a keyed master row, as DetailFollowsItsMasterIntoANewRow relies on.
    EXPECT_EQ(events, QStringList({"BeforeInsert", "OnNewRecord", "AfterPost"}));
    EXPECT_EQ(models.value(QStringLiteral("ID")).toInt(), 1);  // posted with 0, keyed by the trigger
    models.edit();
    models.setField(QStringLiteral("CODE"), QStringLiteral("A2"));
    EXPECT_TRUE(models.post());
    // After refresh there is still one row, so the second post was an update through the modify
    // statement and not a new insert.
    models.refresh();
    EXPECT_EQ(models.recordCount(), 1);
    EXPECT_EQ(models.value(QStringLiteral("CODE")).toString(), QStringLiteral("A2"));
}

TEST_F(Models, RefreshAfterPostReadsWhatTheEngineFilledIn)
{
    Script s(db);
    // N has no trigger, and NOTE gets its default only in the engine, so only a reread can show
    // "fresh".
    s.setText(QStringLiteral(
        "create table N (ID integer not null primary key, NOTE varchar(10) default 'fresh');"));
    s.execute();
    db.transaction().commit();
    DataSet notes(db);
    notes.setSelectSql(QStringLiteral("select ID, NOTE from N"));
    notes.setInsertSql(QStringLiteral("insert into N (ID) values (:ID)"));
    notes.setRefreshSql(QStringLiteral("select ID, NOTE from N where ID = :ID"));
    notes.open();
    notes.append();
    notes.setField(QStringLiteral("ID"), 1);
    ASSERT_TRUE(notes.post());
    EXPECT_TRUE(notes.fieldByName(QStringLiteral("NOTE")).isNull());  // not asked for: the buffer as posted
    notes.setRefreshAfterPost(true);
    notes.append();
    notes.setField(QStringLiteral("ID"), 2);
    // With refresh after post on, the refresh statement runs with :ID = 2 and the buffer takes the
    // engine's NOTE.
    ASSERT_TRUE(notes.post());
    EXPECT_EQ(notes.value(QStringLiteral("NOTE")).toString(), QStringLiteral("fresh"));
}

TEST_F(Models, RefusedAndFailingPostsKeepStateAndBuffer)
{
    add(QStringLiteral("A1"));
    // A beforePost that returns false makes post return false and leaves the row in Insert with
    // its fields.
    models.beforePost = [] { return false; };
    models.append();
    models.setField(QStringLiteral("CODE"), QStringLiteral("B1"));
    EXPECT_FALSE(models.post());
    EXPECT_EQ(models.state(), DataSetState::Insert);
    models.beforePost = nullptr;

    models.setField(QStringLiteral("CODE"), QStringLiteral("A1"));  // duplicate
    try {
        // The duplicate reaches the engine and comes back as an Error; the data set keeps the
        // state and the buffer, so the code can be corrected and posted again.
        models.post();
        FAIL() << "duplicate accepted";
    } catch (const Error &e) {
        EXPECT_TRUE(e.isUniqueViolation());
    }
    EXPECT_EQ(models.state(), DataSetState::Insert);
    EXPECT_EQ(models.value(QStringLiteral("CODE")).toString(), QStringLiteral("A1"));
    models.setField(QStringLiteral("CODE"), QStringLiteral("B1"));
    EXPECT_TRUE(models.post());
    EXPECT_EQ(models.recordCount(), 2);

    models.cancel();  // nothing to cancel in browse mode
    models.append();
    // Cancelling an appended row drops it from the cache, so the count stays 2.
    models.cancel();
    EXPECT_EQ(models.recordCount(), 2);
}

TEST_F(Models, ModifyOrDeleteOfAVanishedRowRaises)
{
    add(QStringLiteral("A1"));
    Sql del(db);
    del.setSql(QStringLiteral("delete from M"));
    // The row is deleted behind the data set's back; the cache still holds it.
    del.execute();
    models.edit();
    models.setField(QStringLiteral("CODE"), QStringLiteral("A9"));
    // The update matches no row, which raises, and the row stays in Edit with its change.
    EXPECT_THROW(models.post(), Error);
    EXPECT_EQ(models.state(), DataSetState::Edit);
    models.cancel();
    EXPECT_THROW(models.deleteRow(), Error);
    // The failing delete leaves the cached row in place.
    EXPECT_EQ(models.recordCount(), 1);
}

TEST_F(Models, LocateCalculatedFieldsAndDelete)
{
    // Calculated fields are added while the set is closed; onCalcFields fills LABEL for each
    // record as it is read.
    models.close();
    models.addCalculatedField(QStringLiteral("LABEL"), FieldType::VarChar, 20);
    models.onCalcFields = [this] {
        models.fieldByName(QStringLiteral("LABEL"))
            .setValue(QStringLiteral("#") + models.value(QStringLiteral("CODE")).toString());
    };
    models.open();
    for (const char *c : {"A", "B", "C"})
        add(QString::fromLatin1(c));
    // Field names are joined by semicolons and values come in the same order; G is new, so A, B
    // and C get IDs 1, 2 and 3, and row 2 is B.
    EXPECT_TRUE(models.locate(QStringLiteral("ID;CODE"), {2, QStringLiteral("B")}));
    EXPECT_EQ(models.recNo(), 2);
    EXPECT_EQ(models.value(QStringLiteral("LABEL")).toString(), QStringLiteral("#B"));
    EXPECT_FALSE(models.locate(QStringLiteral("CODE"), {QStringLiteral("b")}));  // exact match only
    models.deleteRow();
    EXPECT_EQ(models.recordCount(), 2);
    // After B is deleted, the current row moves to the next one, C.
    EXPECT_EQ(models.value(QStringLiteral("CODE")).toString(), QStringLiteral("C"));
}

TEST_F(Models, DetailFollowsTheMasterUnlessItsControlsAreDisabled)
{
    add(QStringLiteral("A"));
    add(QStringLiteral("B"));
    DataSet details(db);
    // :ID takes the master's current ID, so each master move reselects the detail rows.
    details.setSelectSql(QStringLiteral("select ID, ID_M, TXT from D where ID_M = :ID"));
    details.setInsertSql(QStringLiteral("insert into D (ID, ID_M, TXT) values (:ID, :ID_M, :TXT)"));
    Sql ins(db);
    ins.setSql(QStringLiteral("insert into D (ID_M, TXT) values (:M, :T)"));
    // Sql runs the inserts directly with the trigger keying them: master 1 (A) gets two detail
    // rows, master 2 (B) one.
    for (auto [m, t] : {std::pair{1, "a1"}, {1, "a2"}, {2, "b1"}}) {
        ins.setParam(QStringLiteral("M"), m);
        ins.setParam(QStringLiteral("T"), QString::fromLatin1(t));
        ins.execute();
    }
    details.setMaster(&models);
    EXPECT_EQ(details.recordCount(), 1);  // master on its last posted row, B
    models.first();
    EXPECT_EQ(details.recordCount(), 2);

    models.disableControls();
    // Disabling is counted: two calls need two enableControls before the detail follows again,
    // which is what the checks from here on show.
    models.disableControls();
    EXPECT_TRUE(models.controlsDisabled());
    int scrolls = 0;
    models.afterScroll = [&] { ++scrolls; };
    models.last();
    EXPECT_EQ(scrolls, 1);                // AfterScroll still fires
    EXPECT_EQ(details.recordCount(), 2);  // the detail stays
    models.enableControls();
    EXPECT_EQ(details.recordCount(), 2);
    models.enableControls();
    EXPECT_EQ(details.recordCount(), 1);  // catches up once enabled

    add(QStringLiteral("C"));  // a just-posted master row
    EXPECT_TRUE(details.active());
    // A new master key has no detail rows yet, but the detail stays open; closing the master
    // closes it.
    EXPECT_EQ(details.recordCount(), 0);
    models.close();
    EXPECT_FALSE(details.active());
}

// A new master row, appended or inserted, shows no detail rows; the detail rows typed for it belong
// to it (the detail posts its master first, as the models editor does), and the rows of the master it
// was started from stay as they were. A cancelled new row gives the detail back its master's rows.
TEST_F(Models, DetailFollowsItsMasterIntoANewRow)
{
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "append" : "insert");
        // Deleting M cascades to D, so each round starts with no rows, but G is not reset, so the
        // keys keep rising from round to round.
        Sql clear(db);
        clear.setSql(QStringLiteral("delete from M"));
        clear.execute();
        models.close();
        models.open();
        add(QStringLiteral("A"));
        add(QStringLiteral("B"));
        // A and B are keyed one after the other by the trigger, so A's ID is B's minus one.
        const int a = models.value(QStringLiteral("ID")).toInt() - 1;
        Sql ins(db);
        ins.setSql(QStringLiteral("insert into D (ID_M, TXT) values (:M, :T)"));
        for (auto [m, t] : {std::pair{a, "a1"}, {a, "a2"}, {a + 1, "b1"}}) {
            ins.setParam(QStringLiteral("M"), m);
            ins.setParam(QStringLiteral("T"), QString::fromLatin1(t));
            ins.execute();
        }
        DataSet details(db);
        details.setSelectSql(QStringLiteral("select ID, ID_M, TXT from D where ID_M = :ID order by TXT"));
        details.setInsertSql(QStringLiteral("insert into D (ID, ID_M, TXT) values (:ID, :ID_M, :TXT)"));
        details.setModifySql(QStringLiteral("update D set TXT = :TXT where ID = :OLD_ID"));
        // Posting the master before the first detail row gives the new master its trigger key, and
        // onNewRecord then copies that key into ID_M.
        details.beforeInsert = [this] {
            if (models.state() != DataSetState::Browse)
                models.post();
        };
        details.onNewRecord = [&] {
            details.setField(QStringLiteral("ID"), 0);
            details.setField(QStringLiteral("ID_M"), models.value(QStringLiteral("ID")));
        };
        details.setMaster(&models);
        models.first();
        ASSERT_EQ(details.recordCount(), 2);

        // Cancelled: the detail shows the rows of the master's current row again.
        append ? models.append() : models.insert();
        EXPECT_EQ(details.recordCount(), 0);
        models.cancel();
        // Append and insert leave the master on different rows once cancelled, so the expected
        // count follows that row's CODE: A has two detail rows, B one.
        EXPECT_EQ(details.recordCount(), models.value(QStringLiteral("CODE")).toString() == "A" ? 2 : 1);
        models.first();

        append ? models.append() : models.insert();
        EXPECT_EQ(details.recordCount(), 0);
        models.setField(QStringLiteral("ID"), 0);
        models.setField(QStringLiteral("CODE"), QStringLiteral("N"));
        details.append();
        details.setField(QStringLiteral("TXT"), QStringLiteral("n1"));
        ASSERT_TRUE(details.post());
        // details.post first posted the master through beforeInsert, so the master now holds its
        // new key.
        const int n = models.value(QStringLiteral("ID")).toInt();
        EXPECT_NE(n, a);
        db.transaction().commit();
        Query rows(db);
        rows.setSql(QStringLiteral("select M.CODE || ':' || D.TXT as R from D join M on M.ID = D.ID_M "
                                   "order by 1"));
        rows.open();
        QStringList stored;
        for (rows.first(); !rows.eof(); rows.next())
            stored << rows.value(QStringLiteral("R")).toString();
        // Only the new master gains n1; A and B keep their own rows.
        EXPECT_EQ(stored, (QStringList{"A:a1", "A:a2", "B:b1", "N:n1"}));
        models.open();
    }
}

// Text the data's code page cannot hold is refused where it is entered, naming its characters; the
// row keeps what it had and can still be posted.
TEST_F(Models, TextOutsideTheCodePageIsRefusedWhenEntered)
{
    // The expected refusal depends on the system code page, so the test runs only where it is
    // 1252.
    if (qzl::SystemCodePage() != 1252)
        GTEST_SKIP() << "the desktop locale of this run is Greek";
    add(QStringLiteral("A1"));
    models.edit();
    try {
        models.setField(QStringLiteral("CODE"), QString::fromUtf8("Ωμέγα"));
        ADD_FAILURE() << "a Greek text was taken";
    } catch (const Error &e) {
        // The message lists each character the code page cannot hold, quoted and separated by
        // commas.
        EXPECT_TRUE(e.message().endsWith(QString::fromUtf8("\"Ω\", \"μ\", \"έ\", \"γ\", \"α\""))) << e.message().toStdString();
    }
    EXPECT_EQ(models.value(QStringLiteral("CODE")).toString(), QStringLiteral("A1"));
    // These characters fit both code page 1252 and the column's ISO8859_1, so the same row, still
    // in Edit, posts and reads back unchanged.
    models.setField(QStringLiteral("CODE"), QString::fromUtf8("Café"));
    EXPECT_TRUE(models.post());
    models.refresh();
    EXPECT_EQ(models.value(QStringLiteral("CODE")).toString(), QString::fromUtf8("Café"));
}
