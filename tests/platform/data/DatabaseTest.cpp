#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "platform/data/DataStrings.h"
#include "platform/data/Error.h"
#include "platform/data/Query.h"
#include "platform/data/Script.h"

#include "tests/support/PeWriter.h"
#include "tests/support/TestEnv.h"

#include "base/Folders.h"
#include "base/LcUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace qzl::data;

namespace {

class DataFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerDataStrings();
        path = qzl::test::freshDir(QStringLiteral("db")) + QStringLiteral("/T.fdb");
        db.setFileName(path);
        db.setUser(QStringLiteral("SYSDBA"));
        db.create(4096, false);
    }
    void run(const QString &script)
    {
        Script s(db);
        s.setText(script);
        s.execute();
        db.transaction().commit();
    }
    QVariant one(const QString &sql)
    {
        Sql q(db);
        q.setSql(sql);
        q.execute();
        return q.hasRow() ? q.value(QStringLiteral("V")) : QVariant();
    }
    QString path;
    Database db;
};

}  // namespace

TEST_F(DataFile, CreateSetsPageSizeDialectAndForcedWrites)
{
    EXPECT_EQ(one("select MON$PAGE_SIZE as V from MON$DATABASE").toInt(), 4096);
    EXPECT_EQ(one("select MON$SQL_DIALECT as V from MON$DATABASE").toInt(), 3);
    EXPECT_EQ(one("select MON$FORCED_WRITES as V from MON$DATABASE").toInt(), 0);
    db.drop();
    EXPECT_FALSE(QFile::exists(path));

    Database forced;
    forced.setFileName(path);
    forced.create();
    Sql q(forced);
    q.setSql(QStringLiteral("select MON$FORCED_WRITES as V, CURRENT_USER as U from MON$DATABASE"));
    q.execute();
    EXPECT_EQ(q.value(QStringLiteral("V")).toInt(), 1);
    EXPECT_EQ(q.value(QStringLiteral("U")).toString().trimmed(), QStringLiteral("SYSDBA"));
}

TEST_F(DataFile, TheLockFolderLiesInTheRuntimeFolder)
{
    // The test main sets FIREBIRD_LOCK; the layer never overrides it.
    const QByteArray before = qgetenv("FIREBIRD_LOCK");
    ASSERT_FALSE(before.isEmpty());
    prepareFirebirdEnvironment();
    EXPECT_EQ(qgetenv("FIREBIRD_LOCK"), before);

    // Without one, the lock folder is a private folder inside the runtime folder.
    qunsetenv("FIREBIRD_LOCK");
    prepareFirebirdEnvironment();
    const QString lock = QString::fromLocal8Bit(qgetenv("FIREBIRD_LOCK"));
    qputenv("FIREBIRD_LOCK", before);
    EXPECT_EQ(lock, qzl::runtimeDir().path + QStringLiteral("/firebird"));
    const auto mode = QFile::permissions(lock);
    EXPECT_TRUE(mode.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_FALSE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                         QFile::WriteOther | QFile::ExeOther));
}

TEST_F(DataFile, CloseCommitsPostedWork)
{
    run(QStringLiteral("create table T (A integer);"));
    Sql ins(db);
    ins.setSql(QStringLiteral("insert into T values (:A)"));
    ins.setParam(QStringLiteral("a"), 7);
    EXPECT_EQ(ins.execute(), 1u);
    db.close();
    db.connect();
    EXPECT_EQ(one("select count(*) as V from T").toLongLong(), 1);
}

TEST_F(DataFile, ParametersStayDataAndKeepTheirLength)
{
    run(QStringLiteral("create table T (ID integer, S varchar(10) character set ISO8859_1, B bigint);"));
    Sql ins(db);
    ins.setSql(QStringLiteral("insert into T (ID, S, B) values (:ID, :S, :ID * 1000000000)"));
    const QString hostile = QStringLiteral("x');drop");  // 9 characters: fits
    ins.setParam(QStringLiteral("ID"), 5);
    ins.setParam(QStringLiteral("S"), hostile);
    ins.execute();
    EXPECT_EQ(one("select S as V from T").toString(), hostile);
    EXPECT_EQ(one("select B as V from T").toLongLong(), 5000000000LL);
    EXPECT_EQ(one("select count(*) as V from RDB$RELATIONS where RDB$RELATION_NAME = 'T'").toLongLong(), 1);

    // NULL goes as NULL, not as an empty text
    ins.setParam(QStringLiteral("S"), QVariant());
    ins.execute();
    EXPECT_EQ(one("select count(*) as V from T where S is null").toLongLong(), 1);

    // an over-long text is refused, never cut: one character too many, more than any VARCHAR holds,
    // and more than a 16-bit length can say (65,537 would wrap to 1)
    for (const int length : {11, 32766, 65537}) {
        ins.setParam(QStringLiteral("S"), QString(length, u'1'));
        try {
            ins.execute();
            ADD_FAILURE() << "no error for " << length << " characters";
        } catch (const Error &e) {
            EXPECT_TRUE(e.isTruncation()) << length << ": " << e.message().toStdString();
        }
    }
    EXPECT_EQ(one("select count(*) as V from T").toLongLong(), 2);
}

TEST_F(DataFile, BlobsOfAnySizeRoundTrip)
{
    run(QStringLiteral(
        "create table T (ID integer, TB blob sub_type 1 character set ISO8859_1, BB blob sub_type 0);"));
    // around the 64 KiB segment limit and well beyond it
    for (int size : {0, 1, 65535, 65536, 131072, 300000}) {
        QByteArray bytes(size, '\0');
        QString text;
        for (int i = 0; i < size; ++i) {
            bytes[i] = char(i * 7 % 256);
            text += QChar(u'a' + i % 26);
        }
        Sql ins(db);
        ins.setSql(QStringLiteral("insert into T values (:ID, :TB, :BB)"));
        ins.setParam(QStringLiteral("ID"), size);
        ins.setParam(QStringLiteral("TB"), text);
        ins.setParam(QStringLiteral("BB"), bytes);
        ins.execute();
        Query q(db);
        q.setSql(QStringLiteral("select TB, BB from T where ID = :ID"));
        q.setParam(QStringLiteral("ID"), size);
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("TB")).type(), FieldType::TextBlob);
        EXPECT_EQ(q.value(QStringLiteral("TB")).toString(), text) << size;
        EXPECT_EQ(q.fieldByName(QStringLiteral("BB")).asBytes(), bytes) << size;
    }
}

TEST_F(DataFile, TextGoesThroughTheCodePage)
{
    run(QStringLiteral("create table T (S varchar(10) character set ISO8859_1);"));
    Sql ins(db);
    ins.setSql(QStringLiteral("insert into T values (:S)"));
    ins.setParam(QStringLiteral("S"), QStringLiteral("\u20ac\u0178"));  // euro, Y diaeresis
    ins.execute();
    // 1252 keeps the euro as 0x80 and Y diaeresis as 0x9F
    EXPECT_EQ(one("select ascii_val(S) as V from T").toInt(), 0x80);
    EXPECT_EQ(one("select ascii_val(substring(S from 2 for 1)) as V from T").toInt(), 0x9F);
    EXPECT_EQ(one("select S as V from T").toString(), QStringLiteral("\u20ac\u0178"));
}

// The data keep the system's code page whatever the language of the forms: Latin accents stay what
// they are under a Greek language, and text the code page cannot hold is refused, naming its
// characters, instead of being stored as "?".
TEST_F(DataFile, DataFollowTheSystemCodePageNotTheLanguage)
{
    if (qzl::SystemCodePage() != 1252)
        GTEST_SKIP() << "the desktop locale of this run is Greek";
    run(QStringLiteral("create table T (ID integer, S varchar(20) character set ISO8859_1);"));
    qzl::test::PeWriter pe;
    pe.add("LCHEADER", qzl::test::lcHeader({1040, 1032}));
    const QString lcf = qzl::test::writeFile(qzl::test::freshDir() + "/qzl.lcf", pe.build());
    struct Case
    {
        int lcid;  // 0: no language
        const char16_t *text;
        const char16_t *refused;  // the characters named, empty when stored
    };
    const Case cases[] = {
        {0, u"perché €", u""},
        {1040, u"perché €", u""},
        {1032, u"perché €", u""},
        {1032, u"Κολιέ", u"\"Κ\", \"ο\", \"λ\", \"ι\", \"έ\""},
        {0, u"anello 一 è", u"\"一\""},
        {0, u"what?", u""},
    };
    int id = 0;
    for (const Case &c : cases) {
        ++id;
        if (c.lcid)
            ASSERT_EQ(qzl::LoadLanguage(lcf, c.lcid), 1);
        else
            qzl::LoadLanguage(QString(), 0);
        const QString text = QString::fromUtf16(c.text);
        const QString refused = QString::fromUtf16(c.refused);
        Sql ins(db);
        ins.setSql(QStringLiteral("insert into T values (:ID, :S)"));
        ins.setParam(QStringLiteral("ID"), id);
        ins.setParam(QStringLiteral("S"), text);
        try {
            ins.execute();
            EXPECT_TRUE(refused.isEmpty()) << id;
            EXPECT_EQ(one(QStringLiteral("select S as V from T where ID = %1").arg(id)).toString(), text) << id;
        } catch (const Error &e) {
            EXPECT_FALSE(refused.isEmpty()) << id << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(refused)) << e.message().toStdString();
            EXPECT_EQ(one(QStringLiteral("select count(*) as V from T where ID = %1").arg(id)).toInt(), 0);
        }
    }
    // "é" is byte 0xE9 of 1252, also while the Greek language was active.
    EXPECT_EQ(one("select ascii_val(substring(S from 6 for 1)) as V from T where ID = 3").toInt(), 0xE9);
    qzl::LoadLanguage(QString(), 0);
}

TEST_F(DataFile, ErrorsCarryTheEngineCodes)
{
    run(QStringLiteral("create table P (ID integer not null primary key);"
                       "create table C (ID integer, P_ID integer references P (ID), N integer not null);"));
    // the engine sees a table only after the transaction that created it
    run(QStringLiteral("insert into P values (1);"));
    struct Case
    {
        const char *sql;
        bool (Error::*check)() const;
    };
    const Case cases[] = {
        {"insert into P values (1)", &Error::isUniqueViolation},
        {"insert into C values (1, 2, 0)", &Error::isForeignKeyViolation},
        {"insert into C values (1, 1, null)", &Error::isNotNullViolation},
    };
    for (const Case &c : cases) {
        Sql q(db);
        q.setSql(QString::fromUtf8(c.sql));
        try {
            q.execute();
            ADD_FAILURE() << c.sql;
        } catch (const Error &e) {
            EXPECT_TRUE((e.*c.check)()) << c.sql << ": " << e.message().toStdString();
            EXPECT_LT(e.sqlCode(), 0);
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST_F(DataFile, ScriptRunsTriggersAndStopsAtTheFirstError)
{
    run(QStringLiteral("create table T (ID integer, N integer);\n"
                       "create generator G;\n"
                       "SET TERM ^ ;\n"
                       "create trigger T_BI for T active before insert position 0 as\n"
                       "begin if (new.ID is null) then NEW.ID = gen_id(G, 1); end^\n"
                       "SET TERM ; ^\n"));
    run(QStringLiteral("insert into T (N) values (1); insert into T (N) values (2);"));
    EXPECT_EQ(one("select max(ID) as V from T").toInt(), 2);
    EXPECT_EQ(generatorValue(db, QStringLiteral("G")), 3);
    EXPECT_THROW(generatorValue(db, QStringLiteral("G) from T; --")), Error);

    Script s(db);
    s.setText(QStringLiteral(
        "insert into T (N) values (3); insert into NOWHERE values (1); insert into T (N) values (4);"));
    EXPECT_THROW(s.execute(), Error);
    EXPECT_EQ(one("select count(*) as V from T where N = 3").toLongLong(), 1);  // ran, not yet committed
    EXPECT_EQ(one("select count(*) as V from T where N = 4").toLongLong(), 0);  // never ran
}

TEST_F(DataFile, QueryNavigatesAndSelectsFromProcedures)
{
    run(QStringLiteral("create table T (ID integer);"));
    run(QStringLiteral(
        "insert into T values (1); insert into T values (2); insert into T values (3);"
        "SET TERM ^ ;"
        "create procedure P (N integer) returns (X integer) as begin X = N; suspend; X = N + 1; suspend; end^"
        "SET TERM ; ^"));
    Query q(db);
    q.setSql(QStringLiteral("select ID from T order by ID"));
    q.open();
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_TRUE(q.bof());
    EXPECT_EQ(q.recNo(), 1);
    int seen = 0;
    while (!q.eof()) {
        ++seen;
        EXPECT_EQ(q.fieldByName(QStringLiteral("id")).asInteger(), seen);
        q.next();
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(q.recNo(), 3);
    EXPECT_TRUE(q.prior());
    EXPECT_EQ(q.recNo(), 2);
    EXPECT_THROW(q.fieldByName(QStringLiteral("NOPE")), Error);

    Query p(db);
    p.setSql(QStringLiteral("select X from P(:N)"));
    p.setParam(QStringLiteral("N"), 10);
    p.open();
    ASSERT_EQ(p.recordCount(), 2);
    p.last();
    EXPECT_EQ(p.value(QStringLiteral("X")).toInt(), 11);
}

TEST_F(DataFile, HardCommitClosesQueriesRetainingKeepsThem)
{
    run(QStringLiteral("create table T (ID integer);"));
    run(QStringLiteral("insert into T values (1); insert into T values (2);"));
    Query q(db);
    q.setSql(QStringLiteral("select ID from T"));
    q.open();
    q.next();
    db.transaction().commitRetaining();
    EXPECT_TRUE(q.active());
    EXPECT_EQ(q.recNo(), 2);
    EXPECT_TRUE(db.transaction().active());
    db.transaction().commit();
    EXPECT_FALSE(q.active());
    EXPECT_FALSE(db.transaction().active());

    q.open();
    Sql del(db);
    del.setSql(QStringLiteral("delete from T"));
    del.execute();
    db.transaction().rollback();
    EXPECT_FALSE(q.active());
    EXPECT_EQ(one("select count(*) as V from T").toLongLong(), 2);
}

// A transaction of its own for a unit of work: what the database's own transaction commits meanwhile
// neither commits nor ends it, its rollback takes all of its work and nothing else, and each reads what
// the other committed. A row the other holds fails at once instead of waiting for ever on the program's
// own work. A database closed under an unfinished one rolls it back.
TEST_F(DataFile, ATransactionOfItsOwnIsWholeWhateverElseCommits)
{
    run(QStringLiteral("create table T (ID integer not null primary key, S varchar(10));"));
    run(QStringLiteral("insert into T values (1, 'one');"));
    auto rows = [this] {
        Query q(db);
        q.setSql(QStringLiteral("select list(ID, ',') as V from (select ID from T order by ID)"));
        q.open();
        return q.value(QStringLiteral("V")).toString();
    };
    for (const bool commitUnit : {false, true}) {
        SCOPED_TRACE(commitUnit ? "committed" : "rolled back");
        Transaction unit(db);
        DataSet inUnit(db);
        inUnit.setTransaction(unit);
        inUnit.setSelectSql(QStringLiteral("select ID, S from T order by ID"));
        inUnit.setInsertSql(QStringLiteral("insert into T (ID, S) values (:ID, :S)"));
        inUnit.setModifySql(QStringLiteral("update T set S = :S where ID = :OLD_ID"));
        inUnit.open();
        inUnit.append();
        inUnit.setField(QStringLiteral("ID"), 10);
        ASSERT_TRUE(inUnit.post());

        // Work of the database's own transaction, committed in the middle of the unit.
        Sql elsewhere(db);
        elsewhere.setSql(QStringLiteral("insert into T (ID, S) values (:ID, 'other')"));
        elsewhere.setParam(QStringLiteral("ID"), commitUnit ? 21 : 20);
        elsewhere.execute();
        db.transaction().commitRetaining();
        EXPECT_TRUE(unit.active());
        EXPECT_TRUE(inUnit.active());

        // The unit reads what was committed elsewhere; a row it holds is refused at once elsewhere.
        inUnit.refresh();
        EXPECT_EQ(inUnit.recordCount(), commitUnit ? 5 : 3);
        ASSERT_TRUE(inUnit.locate(QStringLiteral("ID"), {1}));
        inUnit.edit();
        inUnit.setField(QStringLiteral("S"), QStringLiteral("unit"));
        ASSERT_TRUE(inUnit.post());
        Sql conflict(db);
        conflict.setSql(QStringLiteral("update T set S = 'mine' where ID = 1"));
        EXPECT_THROW(conflict.execute(), Error);

        if (commitUnit) {
            unit.commit();
            EXPECT_FALSE(inUnit.active());
            EXPECT_EQ(rows(), QStringLiteral("1,10,11,20,21"));
        } else {
            unit.rollback();
            EXPECT_EQ(rows(), QStringLiteral("1,20"));
        }
        // The next unit adds 11.
        inUnit.close();
        if (!commitUnit) {
            Transaction next(db);
            Sql add(db);
            add.setTransaction(next);
            add.setSql(QStringLiteral("insert into T (ID, S) values (11, 'next')"));
            add.execute();
            next.commit();
        }
    }
    EXPECT_EQ(one("select S as V from T where ID = 1").toString(), QStringLiteral("unit"));

    // Closed under a unit that never finished: its work is gone, the database's own is kept.
    {
        Transaction unfinished(db);
        Sql add(db);
        add.setTransaction(unfinished);
        add.setSql(QStringLiteral("insert into T (ID, S) values (30, 'lost')"));
        add.execute();
        Sql own(db);
        own.setSql(QStringLiteral("insert into T (ID, S) values (31, 'kept')"));
        own.execute();
        db.close();
        EXPECT_FALSE(unfinished.active());
    }
    db.connect();
    EXPECT_EQ(rows(), QStringLiteral("1,10,11,20,21,31"));
}

// A file whose header page is damaged never reaches the engine, which fails on such files in ways it
// does not recover from (with a page size that does not match the file, the attach never returns).
// The file is left as it was, and the layer goes on serving good files.
TEST_F(DataFile, ADamagedHeaderPageIsRefusedBeforeAttaching)
{
    run(QStringLiteral("create table T (ID integer);"));
    run(QStringLiteral("insert into T values (7);"));
    db.close();
    const QByteArray good = qzl::test::readFile(path);
    ASSERT_EQ(good.size() % 4096, 0);
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        int pageSize; // named in the error when the pages do not match it; 0 for a damaged header page
    };
    auto put16 = [](QByteArray &b, int at, quint16 v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    const Case cases[] = {
        {"the type of an SCN inventory page on the header page", [](QByteArray &b) { b[0] = 10; }, 0},
        {"a continuation header", [&](QByteArray &b) { put16(b, 40, 1); }, 0},
        {"a page size that is no power of two", [&](QByteArray &b) { put16(b, 16, 3000); }, 0},
        {"a header page cut short", [](QByteArray &b) { b.truncate(60); }, 0},
        // The engine hangs in the attach on these two.
        {"twice the real page size", [&](QByteArray &b) { put16(b, 16, 8192); }, 8192},
        {"four times the real page size", [&](QByteArray &b) { put16(b, 16, 16384); }, 16384},
        {"a file of two pages", [](QByteArray &b) { b.truncate(2 * 4096); }, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        c.damage(bytes);
        qzl::test::writeFile(path, bytes);
        Database other;
        other.setFileName(path);
        try {
            other.connect();
            ADD_FAILURE() << "attached";
        } catch (const Error &e) {
            const QString expected =
                c.pageSize ? QStringLiteral("file %1 is not a valid database: its pages do not match the page "
                                            "size its header page gives (%2 bytes)")
                                 .arg(path)
                                 .arg(c.pageSize)
                           : QStringLiteral("file %1 is not a valid database: its header page is damaged").arg(path);
            EXPECT_EQ(e.message().toStdString(), expected.toStdString());
            EXPECT_TRUE(e.hasCode(335544323L)) << "the engine's code for a file that is no database";
        }
        EXPECT_FALSE(other.connected());
        EXPECT_THROW(other.setForcedWrites(true), Error);
        EXPECT_EQ(qzl::test::readFile(path), bytes) << "left as it was";
    }
    qzl::test::writeFile(path, good);
    db.connect();
    EXPECT_EQ(one("select ID as V from T").toInt(), 7);
}

// The engine's warm-up attaches beside the program, and the program's own connect to the same file
// as the same user takes its attachment over: one attachment, made before the program asked. Not
// taken, or made as another user, it is detached. A file that is missing or damaged is not touched.
TEST_F(DataFile, TheProgramTakesTheEngineWarmUpsAttachmentOver)
{
    run(QStringLiteral("create table T (ID integer);"));
    run(QStringLiteral("insert into T values (7);"));
    db.close();
    const auto attachments = [](Database &on) {
        Sql q(on);
        q.setSql(QStringLiteral("select count(*) as V from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0"));
        q.execute();
        const int n = q.value(QStringLiteral("V")).toInt();
        on.transaction().commit();
        return n;
    };
    const auto waitAttached = [](const EngineWarmUp &w) {
        for (int i = 0; i < 3000 && !w.attached(); ++i)
            QThread::msleep(10);
        return w.attached();
    };
    {
        EngineWarmUp warm(path, QStringLiteral("SYSDBA"), QString());
        ASSERT_TRUE(waitAttached(warm));
        QThread::msleep(20);  // the probe's attachment is the later one
        // Another name of the file is another file to the warm-up: it stays.
        Database probe;
        probe.setFileName(QFileInfo(path).path() + QStringLiteral("/./T.fdb"));
        probe.connect();
        EXPECT_EQ(attachments(probe), 2);
        db.connect();
        EXPECT_FALSE(warm.attached());
        EXPECT_EQ(attachments(db), 2) << "the probe and the program";
        EXPECT_EQ(one("select count(*) as V from MON$ATTACHMENTS a where a.MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                      "and a.MON$TIMESTAMP < (select b.MON$TIMESTAMP from MON$ATTACHMENTS b "
                      "where b.MON$ATTACHMENT_ID <> CURRENT_CONNECTION and b.MON$SYSTEM_FLAG = 0)")
                      .toInt(),
                  1)
            << "the program's attachment is the warm-up's, older than the probe's";
        probe.close();
        run(QStringLiteral("alter table T add X integer;"));
        EXPECT_EQ(one("select ID as V from T").toInt(), 7);
    }
    db.close();
    {
        // A first statement that fails leaves a working attachment.
        EngineWarmUp warm(path, QStringLiteral("SYSDBA"), QString(), QStringLiteral("select X from NOWHERE"));
        ASSERT_TRUE(waitAttached(warm));
        db.connect();
        EXPECT_FALSE(warm.attached());
        EXPECT_EQ(attachments(db), 1);
        EXPECT_EQ(one("select ID as V from T").toInt(), 7);
        db.close();
    }
    for (const bool asAnotherUser : {false, true}) {
        SCOPED_TRACE(asAnotherUser ? "made as another user" : "ended unused");
        EngineWarmUp warm(path, asAnotherUser ? QStringLiteral("OTHER") : QStringLiteral("SYSDBA"), QString());
        ASSERT_TRUE(waitAttached(warm));
        if (!asAnotherUser) {
            warm.finish();
            EXPECT_FALSE(warm.attached());
            warm.finish();
        }
        db.connect();
        EXPECT_FALSE(warm.attached());
        EXPECT_EQ(attachments(db), 1);
        EXPECT_EQ(one("select CURRENT_USER as V from RDB$DATABASE").toString().trimmed(), QStringLiteral("SYSDBA"));
        db.close();
    }

    const QByteArray good = qzl::test::readFile(path);
    QByteArray damaged = good;
    damaged[16] = char(0);
    damaged[17] = char(0x20); // a page size of 8192 on 4096-byte pages: the engine would never return
    qzl::test::writeFile(path, damaged);
    {
        EngineWarmUp warm(path, QStringLiteral("SYSDBA"), QString());
        warm.finish();
        EXPECT_FALSE(warm.attached());
    }
    EXPECT_EQ(qzl::test::readFile(path), damaged);
    const QString missing = QFileInfo(path).path() + QStringLiteral("/missing.fdb");
    {
        EngineWarmUp warm(missing, QStringLiteral("SYSDBA"), QString());
        EXPECT_FALSE(warm.attached());
    }
    EXPECT_FALSE(QFile::exists(missing));
    qzl::test::writeFile(path, good);
}

// An attachment the engine has declared corrupt is still detached: left attached, it makes the engine
// end the process when it shuts down at exit.
TEST_F(DataFile, AnAttachmentDeclaredCorruptIsStillDetached)
{
    run(QStringLiteral("create table T (ID integer);"));
    run(QStringLiteral("insert into T values (7);"));
    const int pointerPage = one("select p.RDB$PAGE_NUMBER as V from RDB$PAGES p join RDB$RELATIONS r "
                                "on r.RDB$RELATION_ID = p.RDB$RELATION_ID "
                                "where r.RDB$RELATION_NAME = 'T' and p.RDB$PAGE_TYPE = 4")
                                .toInt();
    ASSERT_GT(pointerPage, 2);
    db.close();
    QByteArray bytes = qzl::test::readFile(path);
    bytes[pointerPage * 4096] = 1; // the table's pointer page reads as a header page
    qzl::test::writeFile(path, bytes);
    Database other;
    other.setFileName(path);
    other.connect();
    Sql q(other);
    q.setSql(QStringLiteral("select count(*) as V from T"));
    try {
        q.execute();
        ADD_FAILURE() << "read a damaged file";
    } catch (const Error &e) {
        EXPECT_TRUE(e.hasCode(335544335L)) << e.message().toStdString(); // database file appears corrupt
    }
    EXPECT_NO_THROW(other.close());
    EXPECT_FALSE(other.connected());
}
