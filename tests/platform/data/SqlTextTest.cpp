/*
 * Tests the two SQL text routines with tables of cases: parseParams replaces each named parameter
 * with a positional ? marker and lists the names in order of appearance, and splitScript cuts a
 * script into statements at whatever terminator is current. Each input goes through
 * QString::fromUtf8 first. Each failure message carries the input or the case name, so a failing
 * row can be told apart in the loop.
 */
#include "platform/data/SqlText.h"

#include <gtest/gtest.h>

using namespace qzl::data;

TEST(SqlText, ParamsBecomeMarkersOutsideLiteralsAndComments)
{
    struct Case
    {
        const char *sql;
        const char *expected;
        // One name per marker, in the order the markers appear; the first case expects {"ID",
        // "ID"} for ":id" and ":ID", so names come back upper-cased.
        QStringList names;
    };
    const Case cases[] = {
        // names repeat and are matched ignoring case
        {"select * from T where A = :id or B = :ID", "select * from T where A = ? or B = ?", {"ID", "ID"}},
        // OLD_ names are plain parameters here; the dataset resolves them
        {"update T set A = :A where ID = :OLD_ID", "update T set A = ? where ID = ?", {"A", "OLD_ID"}},
        // a colon inside a literal, a quoted identifier or a comment is text
        {"select ':X', \"a:B\" from T -- :C\n where /* :D */ E = :E",
         "select ':X', \"a:B\" from T -- :C\n where /* :D */ E = ?",
         {"E"}},
        // doubled quotes stay inside their literal
        {"select 'it''s :X' from T where A=:A", "select 'it''s :X' from T where A=?", {"A"}},
        // names may hold digits, _ and $
        {"insert into T values (:P_1, :Q$2)", "insert into T values (?, ?)", {"P_1", "Q$2"}},
        // no parameters at all
        {"select 1 from RDB$DATABASE", "select 1 from RDB$DATABASE", {}},
    };
    for (const Case &c : cases) {
        const ParsedSql p = parseParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.expected)) << c.sql;
        // Compared as whole lists, so order and repeats both count.
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

TEST(SqlText, ScriptSplitsOnTheCurrentTerminator)
{
    struct Case
    {
        const char *name;
        const char *script;
        // Statements come back trimmed and without their terminator, and pieces holding only
        // whitespace are dropped: "A;  ;B ;\n;" gives "A" and "B".
        QStringList expected;
    };
    const Case cases[] = {
        {"plain statements, empty ones skipped", "A;  ;B ;\n;", {"A", "B"}},
        {"last statement without terminator", "A; B", {"A", "B"}},
        {"terminator inside literal and identifier",
         "insert into T values ('a;b');select \"x;y\" from T;",
         {"insert into T values ('a;b')", "select \"x;y\" from T"}},
        {"terminator inside comments", "A -- c;d\n;/* e;f */ B;", {"A -- c;d", "/* e;f */ B"}},
        {"a comment alone is no statement", "A; /* only; a comment */ ;", {"A"}},
        {"SET TERM switches and switches back",
         "SET TERM ^ ;\nCREATE TRIGGER X FOR T BEFORE INSERT AS BEGIN NEW.ID = 1; END^\nSET TERM ; ^\nB;",
         {"CREATE TRIGGER X FOR T BEFORE INSERT AS BEGIN NEW.ID = 1; END", "B"}},
        {"set term in lower case, two-character terminator",
         "set term !! ;A;B!!set term ; !!C;",
         {"A;B", "C"}},
        {"a comment before SET TERM still switches",
         "/* triggers */\nSET TERM ^ ;\n-- body\nA; B^\n-- back\nSET TERM ; ^\nC;",
         {"-- body\nA; B", "C"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitScript(QString::fromUtf8(c.script)), c.expected) << c.name;
}
