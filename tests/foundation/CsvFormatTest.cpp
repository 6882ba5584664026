// The CSV table-file format: byte-exact writing, the reader's rules, round trips, errors and the
// safety of saves and loads.
#include "foundation/nbMemTable.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

namespace {

// The settings both of the program's instances use; `withDef` is the print wizard's.
void programSettings(TnbmtMemTableCSVStreamFormat &f, bool withDef)
{
    f.sfDef = withDef ? (sfSaveDef | sfLoadDef) : 0;
}

QString nameOf(const char *file)
{
    return freshDir(QStringLiteral("csv")) + QLatin1Char('/') + QString::fromLatin1(file);
}

// Rows as "a|b" with "<null>" for null fields, in view order.
QStringList rows(TnbmtMemTable &t)
{
    QStringList out;
    t.First();
    while (!t.Eof()) {
        QStringList cols;
        for (int i = 0; i < t.FieldCount(); ++i)
            cols << (t.Fields(i)->IsNull() ? QStringLiteral("<null>") : t.Fields(i)->AsString());
        out << cols.join(QLatin1Char('|'));
        t.Next();
    }
    return out;
}

// A literal's bytes, NUL characters included.
template <size_t N> QByteArray withNul(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N) - 1);
}

}  // namespace

TEST(CsvFormat, ExampleFileIsWrittenByteForByteAndLoadsBackIntoAnEmptyTable)
{
    TnbmtMemTable t;
    TField *name = t.AddField("NAME", ftString, 20);
    name->DisplayWidth = 20;
    t.Open();
    t.Append();
    name->SetAsString("Ring");
    t.Post();
    t.Append();
    t.Post();

    TnbmtMemTableCSVStreamFormat f;
    programSettings(f, true);
    const QString file = nameOf("example.qzt");
    t.SaveToFileWithFormat(file, &f);
    const QByteArray expected = "\"@@FILE VERSION@@\",\"251\"\r\n"
                                "\"@@TABLEDEF START@@\"\r\n"
                                "\"NAME=String,20,\"\"NAME\"\",\"\"\"\",20,Data,\"\"\"\"\"\r\n"
                                "\"@@INDEXDEF START@@\"\r\n"
                                "\"@@INDEXDEF END@@\"\r\n"
                                "\"@@TABLEDEF END@@\"\r\n"
                                "\"NAME\",\r\n"
                                "\"Ring\",\r\n"
                                ",\r\n";
    EXPECT_EQ(readFile(file), expected);

    TnbmtMemTable loaded;
    loaded.LoadFromFileWithFormat(file, &f);
    ASSERT_TRUE(loaded.Active());
    ASSERT_EQ(loaded.FieldCount(), 1);
    EXPECT_EQ(loaded.Fields(0)->FieldName, "NAME");
    EXPECT_EQ(loaded.Fields(0)->DataType, ftString);
    EXPECT_EQ(loaded.Fields(0)->Size, 20);
    EXPECT_EQ(loaded.Fields(0)->DisplayWidth, 20);
    EXPECT_EQ(rows(loaded), QStringList({"Ring", "<null>"}));
}

TEST(CsvFormat, ReaderCases)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        QStringList expected;  // rows of fields A|B
    } cases[] = {
        // a null value is a bare empty column, an empty text a quoted one
        {"null and empty", "\"A\",\"B\",\r\n,\"\",\r\n\"x\",,\r\n", {"<null>|", "x|<null>"}},
        // doubled quotes inside a quoted field; the delimiter inside quotes is data
        {"quoting", "\"A\",\"B\",\r\n\"a\"\"b\",\"c,d\",\r\n", {"a\"b|c,d"}},
        // LF-only and CR-only breaks, blank lines and a last line without a break
        {"LF only", "A,B\nx,y\n\n\nz,w", {"x|y", "z|w"}},
        {"CR only", "A,B\rx,y\r\rz,w\r", {"x|y", "z|w"}},
        // a trailing delimiter adds no column
        {"trailing delimiter", "A,B,\r\n1,2,\r\n", {"1|2"}},
        // an unclosed quoted field keeps its text up to the last doubled quote
        {"unclosed with doubled quote", "A,B\r\n1,\"ab\"\"cd\r\n", {"1|ab\""}},
        {"unclosed without doubled quote", "A,B\r\n1,\"abcd\r\n", {"1|"}},
        // the character after a closing quote is skipped whatever it is
        {"character after closing quote", "A,B\r\n\"x\"y2,z\r\n", {"x|2"}},
        // header names match ignoring case; the column order of the file is followed
        {"header case and order", "\"b\",\"a\"\r\n\"1\",\"2\"\r\n", {"2|1"}},
        // an unknown column is ignored, a missing one stays null
        {"unknown column", "\"Z\",\"A\"\r\n\"1\",\"2\"\r\n", {"2|<null>"}},
        // a UTF-8 byte-order mark: UTF-8 text, and not part of the first column name
        {"BOM", "\xEF\xBB\xBF\"a\",\"b\"\r\n\"\xC3\xA9\",\"x\"\r\n", {"\u00e9|x"}},
        // without a BOM the text is 8-bit in the active code page
        {"8-bit", "A,B\r\n\xE9,x\r\n", {"\u00e9|x"}},
        // ... unless it is valid UTF-8 beyond ASCII, as text editors save it without a BOM
        {"UTF-8 without BOM",
         "A,B\nRing f\xC3\xBCr Gr\xC3\xB6\xC3\x9F"
         "e,x\n",
         {"Ring f\u00fcr Gr\u00f6\u00dfe|x"}},
        // one byte that cannot be UTF-8 anywhere in the file makes it all 8-bit
        {"UTF-8 look-alike then 8-bit", "A,B\r\n\xC3\xA9,x\r\n\xE9,y\r\n", {"\u00c3\u00a9|x", "\u00e9|y"}},
        // a sequence cut at the end of the file is no UTF-8 either
        {"cut UTF-8 sequence", "A,B\r\nx,\xC3", {"x|\u00c3"}},
        // line breaks before the header are skipped; only an empty file loads nothing
        {"leading break", "\r\nA,B\r\n1,2\r\n", {"1|2"}},
        {"leading blank lines", "\n\r\n\nA,B\n1,2\n", {"1|2"}},
        {"breaks only", "\r\n\r\n", {}},
        {"empty file", "", {}},
        // escapes of text values; what the writer never writes ("%x", a "%" at the end) stays as typed
        {"escapes", "A,B\r\n\"1%c%n2\",\"100%%%x%\"\r\n", {"1\r\n2|100%%x%"}},
        {"lone percent at the end", "A,B\r\nRabatt 10%,5%\r\n", {"Rabatt 10%|5%"}},
    };
    for (const Case &c : cases) {
        TnbmtMemTable t;
        t.AddField("A", ftString, 50);
        t.AddField("B", ftMemo);
        t.Open();
        TnbmtMemTableCSVStreamFormat f;
        programSettings(f, false);
        const QString file = writeFile(nameOf("in.csv"), c.file);
        ASSERT_NO_THROW(t.LoadFromFileWithFormat(file, &f)) << c.name;
        EXPECT_EQ(rows(t), c.expected) << c.name;
    }
}

// The line of each record as the file numbers it (blank lines and every kind of line break counted),
// and a quoted value left open refused with its line when the format is told to refuse it.
TEST(CsvFormat, RecordLinesAndUnclosedQuotes)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        QList<int> lines; // of the records; empty when the load fails
        int failsAt;      // line of the unclosed quote, 0 when none
    } cases[] = {
        {"CR LF", "A,B\r\n1,2\r\n3,4\r\n", {2, 3}, 0},
        // a blank line is a line of the file, though it holds no record
        {"LF with a blank line", "A,B\n1,2\n\n3,4\n", {2, 4}, 0},
        {"CR only", "A,B\r1,2\r3,4", {2, 3}, 0},
        {"leading blank lines", "\r\n\r\nA,B\r\n1,2\r\n", {4}, 0},
        // a spreadsheet cell with a line break inside its quotes
        {"open quote", "A,B\r\n1,2\r\n3,\"four\r\nfive\",6\r\n", {}, 3},
        {"open quote in the header", "A,\"B\r\n1,2\r\n", {}, 1},
    };
    for (const Case &c : cases) {
        TnbmtMemTable t;
        t.AddField("A", ftString, 50);
        t.AddField("B", ftString, 50);
        t.Open();
        TnbmtMemTableCSVStreamFormat f;
        programSettings(f, false);
        f.RefuseUnclosedQuotes = true;
        QList<int> lines;
        t.OnLoadRecord = [&](TnbmtMemTable *, bool &) { lines << f.LineNumber(); };
        const QString file = writeFile(nameOf("lines.csv"), c.file);
        try {
            t.LoadFromFileWithFormat(file, &f);
            EXPECT_EQ(c.failsAt, 0) << c.name;
            EXPECT_EQ(lines, c.lines) << c.name;
        } catch (const ECSVUnclosedQuote &e) {
            EXPECT_EQ(e.Line(), c.failsAt) << c.name;
            EXPECT_TRUE(t.IsEmpty()) << c.name;
        }
        EXPECT_EQ(f.LineNumber(), 0) << c.name;
    }
}

// The model import's reading of files spreadsheets and editors write: a file that is UTF-8 on some lines
// and not on others is refused, naming the first line of each (counted as the records' lines are); a
// "sep=" line above the column names is skipped, and the lines after it keep their numbers.
TEST(CsvFormat, MixedEncodingsAreRefusedAndTheSeparatorLineSkipped)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        QStringList rows;      // what loads; empty when the load fails
        QList<int> lines;      // the records' lines
        int badLine, utf8Line; // of the refusal, 0 when none
    } cases[] = {
        {"UTF-8 with one line in 1252",
         "A,B\r\nGr\xC3\xB6\xC3\x9F"
         "e,f\xC3\xBCr alle\r\nGr\xF6\xDF"
         "e,x\r\n",
         {},
         {},
         3,
         2},
        {"the 1252 line first", "A,B\n\xE9t\xE9,x\n\nd\xC3\xA9j\xC3\xA0,y\n", {}, {}, 2, 4},
        // a UTF-8 byte-order mark says UTF-8 as much as an accented letter does
        {"byte-order mark, then 1252",
         "\xEF\xBB\xBF"
         "A,B\r\nx,\xE9\r\n",
         {},
         {},
         2,
         1},
        {"1252 inside a cell of two lines", "A,B\r\n\xC3\xA9,\"one\r\ntw\xF6\"\r\n", {}, {}, 3, 2},
        {"CR-only breaks", "A,B\r\xC3\xA9,x\r\ry,\xE9", {}, {}, 4, 2},
        // all of one kind reads as before
        {"all 1252", "A,B\r\n\xE9,x\r\n\xF6,y\r\n", {"\u00e9|x", "\u00f6|y"}, {2, 3}, 0, 0},
        {"all UTF-8", "A,B\r\n\xC3\xA9,x\r\n", {"\u00e9|x"}, {2}, 0, 0},
        // the line some spreadsheets write to name the delimiter
        {"sep line", "sep=;\r\nA;B\r\n1;2\r\n", {"1|2"}, {3}, 0, 0},
        {"sep line quoted, with empty cells", "\"sep=;\";;\r\nA;B\r\n1;2\r\n", {"1|2"}, {3}, 0, 0},
        // a column name is no sep line, and only the first line can be one
        {"sep only on the first line", "A;B\r\nsep=;\r\n1;2\r\n", {"sep=|<null>", "1|2"}, {2, 3}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TnbmtMemTable t;
        t.AddField("A", ftString, 50);
        t.AddField("B", ftString, 50);
        t.Open();
        TnbmtMemTableCSVStreamFormat f;
        programSettings(f, false);
        f.RefuseUnclosedQuotes = true;
        f.QuotedLineBreaks = true;
        f.RefuseMixedEncodings = true;
        f.SkipSeparatorLine = true;
        f.SetCSVFieldDelimiter(c.file.contains(';') ? QLatin1Char(';') : QLatin1Char(','));
        QList<int> lines;
        t.OnLoadRecord = [&](TnbmtMemTable *, bool &) { lines << f.LineNumber(); };
        const QString file = writeFile(nameOf("mixed.csv"), c.file);
        int badLine = 0, utf8Line = 0;
        try {
            t.LoadFromFileWithFormat(file, &f);
        } catch (const ECSVMixedEncoding &e) {
            badLine = e.Line();
            utf8Line = e.Utf8Line();
        }
        EXPECT_EQ(badLine, c.badLine);
        EXPECT_EQ(utf8Line, c.utf8Line);
        EXPECT_EQ(rows(t), c.rows);
        if (!c.badLine)
            EXPECT_EQ(lines, c.lines);
    }
}

// With line breaks allowed inside quotes (the model import's reading), a quote never closed is
// refused at the line its record starts on, whatever quotes come after it: they would pair up wrongly
// and turn the rest of the file into the values of one record. A quote closed on its line and followed
// by more text is named as such. A NUL is named as a NUL wherever it is: inside a quoted value, not
// taken for a quote left open; outside one, not taken for a line break that splits its record in two.
TEST(CsvFormat, QuotedLineBreaksRefuseAQuoteRunningToTheEndAndNameANul)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        QStringList rows; // what loads; empty when the load fails
        int unclosedAt;   // line of the refused record, 0 when none
        int nulAt;        // line of the NUL, 0 when none
        int afterQuoteAt; // line of a value with text after its closing quote, 0 when none
    } cases[] = {
        {"cell of two lines", "A,B,C\r\n1,2,\"x\r\ny\"\r\n3,4,5\r\n", {"1|2|x\r\ny", "3|4|5"}, 0, 0, 0},
        // no quote after it: the value would end short at the end of its line
        {"open to the end, nothing after", "A,B,C\r\n1,2,3\r\n4,5,\"open\r\n6,7,after\r\n", {}, 3, 0, 0},
        // the next rows' quotes would close it, and their values go into it
        {"open to the end, quoted rows after",
         "A,B,C\r\n1,2,\"open\r\n3,4,\"x\"\r\n5,6,\"y\"\r\n",
         {},
         2,
         0,
         0},
        {"open to the end, every value quoted",
         "\"A\",\"B\",\"C\",\r\n\"1\",\"2\",\"open,\r\n\"3\",\"4\",\"x\",\r\n\"5\",\"6\",\"y\",\r\n",
         {},
         2,
         0,
         0},
        {"open in the middle of a record", "A,B,C\r\n1,\"open,2\r\n3,4,\"x\"\r\n", {}, 2, 0, 0},
        // the next row's opening quote seems to close it, and that row would go into its value
        {"open, then a row's quote seems to close it",
         "A,B,C\r\n1,2,\"open\r\n3,4,\"x\"\r\n5,6,7\r\n",
         {},
         2,
         0,
         0},
        // closed on its own line: a quote of the value that was not doubled
        {"text after the closing quote", "A,B,C\r\n1,2,3\r\n4,\"ab\"cd,6\r\n", {}, 0, 0, 3},
        {"text after a closing quote, a cell of two lines before",
         "A,B,C\r\n1,\"x\r\ny\",\"ab\"cd\r\n",
         {},
         0,
         0,
         3},
        {"NUL in a closed value", withNul("A,B,C\r\n1,2,3\r\n4,5,\"ab\0cd\"\r\n"), {}, 0, 3, 0},
        {"NUL on the second line of a value", withNul("A,B,C\r\n1,2,\"ab\r\nc\0d\"\r\n"), {}, 0, 3, 0},
        {"NUL outside quotes", withNul("A,B,C\r\n1,2,3\0004,5,6\r\n"), {}, 0, 2, 0},
        {"NUL at the start of a line", withNul("A,B,C\r\n1,2,3\r\n\0004,5,6\r\n"), {}, 0, 3, 0},
        // UTF-16 without a byte-order mark: a NUL after each letter
        {"UTF-16 without a byte-order mark", withNul("A\0,\0B\0\r\0\n\0"), {}, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TnbmtMemTable t;
        t.AddField("A", ftString, 50);
        t.AddField("B", ftString, 50);
        t.AddField("C", ftString, 250);
        t.Open();
        TnbmtMemTableCSVStreamFormat f;
        programSettings(f, false);
        f.RefuseUnclosedQuotes = true;
        f.QuotedLineBreaks = true;
        const QString file = writeFile(nameOf("breaks.csv"), c.file);
        int unclosedAt = 0, nulAt = 0, afterQuoteAt = 0;
        try {
            t.LoadFromFileWithFormat(file, &f);
        } catch (const ECSVUnclosedQuote &e) {
            unclosedAt = e.Line();
        } catch (const ECSVTextAfterQuote &e) {
            afterQuoteAt = e.Line();
        } catch (const ECSVNulInQuotedValue &e) {
            nulAt = e.Line();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("NUL")));
        } catch (const ECSVNulOutsideQuotes &e) {
            nulAt = e.Line();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("NUL")));
        }
        EXPECT_EQ(unclosedAt, c.unclosedAt);
        EXPECT_EQ(nulAt, c.nulAt);
        EXPECT_EQ(afterQuoteAt, c.afterQuoteAt);
        if (c.unclosedAt || c.nulAt || c.afterQuoteAt)
            EXPECT_TRUE(t.IsEmpty());
        else
            EXPECT_EQ(rows(t), c.rows);
        EXPECT_EQ(f.LineNumber(), 0);
    }
}

TEST(CsvFormat, WriterQuotingEscapesAndPlaceholders)
{
    TnbmtMemTable t;
    TField *s = t.AddField("S", ftString, 20);
    TField *i = t.AddField("I", ftInteger);
    TField *m = t.AddField("M", ftMemo);
    TField *h = t.AddField("H", ftString, 5);
    h->Visible = false;
    t.Open();
    t.Append();
    s->SetAsString("");
    i->SetAsInteger(-7);
    m->SetAsString(QString("a\r\nb%") + QChar(0) + "c");
    h->SetAsString("hid");
    t.Post();

    struct Case
    {
        const char *name;
        std::function<void(TnbmtMemTableCSVStreamFormat &)> setup;
        QByteArray expected;
    } cases[] = {
        // every value quoted, invisible fields saved
        {"program settings", [](auto &) {},
         "\"S\",\"I\",\"M\",\"H\",\r\n\"\",\"-7\",\"a%c%nb%%%0c\",\"hid\",\r\n"},
        // only text values quoted
        {"quote only strings", [](auto &f) { f.sfQuoteOnlyStrings = sfSaveQuoteOnlyStrings; },
         "\"S\",\"I\",\"M\",\"H\",\r\n\"\",-7,\"a%c%nb%%%0c\",\"hid\",\r\n"},
        // invisible field left out, but with placeholders it keeps an empty column
        {"invisible dropped", [](auto &f) { f.sfNonVisible = 0; },
         "\"S\",\"I\",\"M\",\r\n\"\",\"-7\",\"a%c%nb%%%0c\",\r\n"},
        {"placeholders",
         [](auto &f) {
             f.sfNonVisible = 0;
             f.sfPlaceHolders = sfSavePlaceholders;
         },
         "\"S\",\"I\",\"M\",\"H\",\r\n\"\",\"-7\",\"a%c%nb%%%0c\",,\r\n"},
        // blobs (the memo) left out
        {"no blobs", [](auto &f) { f.sfBlobs = 0; }, "\"S\",\"I\",\"H\",\r\n\"\",\"-7\",\"hid\",\r\n"},
        // no quote character, no record delimiter, another field delimiter, no header
        {"bare",
         [](auto &f) {
             f.CSVQuote = QChar();
             f.CSVRecordDelimiter = QChar();
             f.SetCSVFieldDelimiter(QLatin1Char(';'));
             f.SetCSVFieldDelimiter(QChar());  // ignored
             f.sfNoHeader = sfSaveNoHeader;
         },
         ";-7;a%c%nb%%%0c;hid\r\n"},
    };
    for (const Case &c : cases) {
        TnbmtMemTableCSVStreamFormat f;
        programSettings(f, false);
        c.setup(f);
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        t.SaveToStreamWithFormat(&buf, &f);
        EXPECT_EQ(buf.data(), c.expected) << c.name;
    }
}

TEST(CsvFormat, RoundTripOverTypesFlagsAndIndexes)
{
    TnbmtMemTable t;
    TField *code = t.AddField("CODE", ftString, 10, true);
    code->DisplayLabel = "Code \"x\"";
    code->EditMask = "!>aaa";
    TField *n = t.AddField("N", ftInteger);
    n->ReadOnly = true;
    TField *fl = t.AddField("F", ftFloat);
    TField *b = t.AddField("B", ftBoolean);
    TField *d = t.AddField("D", ftDate);
    TField *dt = t.AddField("DT", ftDateTime);
    TField *memo = t.AddField("MEMO", ftMemo);
    memo->Visible = false;
    TField *blob = t.AddField("BLOB", ftBlob);
    blob->DefaultExpression = "'q'";
    TField *calc = t.AddField("CALC", ftString, 30, false, fkCalculated);
    t.OnCalcFields = [&](TnbmtMemTable *) { calc->SetAsString(code->AsString() + "!"); };
    t.AddIndex("ByCode", "CODE;N", ixDescending | ixCaseInsensitive | ixNonMaintained | ixUnique);
    t.Open();
    t.IgnoreReadOnly = true;
    const QByteArray bytes("\x00\x01\xFF\x80 ,\"\r\n", 9);
    t.Append();
    code->SetAsString("A1");
    n->SetAsInteger(-12345);
    fl->SetAsFloat(1234.5625);
    b->SetAsBoolean(true);
    d->SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    dt->SetAsDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)));
    memo->SetAsString(QString("l1\r\nl2 100% \"q\"") + QChar(0) + "z");
    blob->SetAsBytes(bytes);
    t.Post();
    t.Append();
    code->SetAsString("B2");
    b->SetAsBoolean(false);
    t.Post();
    t.IgnoreReadOnly = false;
    EXPECT_EQ(calc->AsString(), "B2!");

    TnbmtMemTableCSVStreamFormat f;  // definitions written and read
    f.sfCalculated = sfSaveCalculated;
    const QString file = nameOf("round.qzt");
    t.SaveToFileWithFormat(file, &f);
    const QByteArray text = readFile(file);
    EXPECT_TRUE(
        text.contains("\"CODE=String,10,\"\"Code \"\"\"\"x\"\"\"\"\"\",\"\"!>aaa\"\",10,REQ,Data,\"\"\"\"\""))
        << text.constData();
    EXPECT_TRUE(text.contains("\"N=Integer,0,\"\"N\"\",\"\"\"\",10,RO,Data,\"\"\"\"\""));
    EXPECT_TRUE(text.contains("\"MEMO=Memo,0,\"\"MEMO\"\",\"\"\"\",10,INV,Data,\"\"\"\"\""));
    EXPECT_TRUE(text.contains("\"CALC=String,30,\"\"CALC\"\",\"\"\"\",30,Calculated,\"\"\"\"\""));
    EXPECT_TRUE(text.contains("\"ByCode=\"\"CODE;N\"\",\"\"ByCode\"\",DESC,CASE,NONMT,UNIQ\""));
    // fixed formats: "." and dd/mm/yyyy, whatever the table's own settings
    EXPECT_TRUE(text.contains("\"1234.5625\",\"True\",\"29/02/2024\",\"31/12/1999 23:59:58\""));

    TnbmtMemTable back;
    back.LoadFromFileWithFormat(file, &f);
    ASSERT_EQ(back.FieldCount(), t.FieldCount());
    for (int i = 0; i < t.FieldCount(); ++i) {
        const TField *a = t.Fields(i), *z = back.Fields(i);
        EXPECT_EQ(z->FieldName, a->FieldName);
        EXPECT_EQ(z->DataType, a->DataType) << a->FieldName.toStdString();
        EXPECT_EQ(z->Size, a->Size);
        EXPECT_EQ(z->DisplayName(), a->DisplayName());
        EXPECT_EQ(z->EditMask, a->EditMask);
        EXPECT_EQ(z->Required, a->Required);
        EXPECT_EQ(z->ReadOnly, a->ReadOnly);
        EXPECT_EQ(z->Visible, a->Visible);
        EXPECT_EQ(z->FieldKind, a->FieldKind);
        EXPECT_EQ(z->DefaultExpression, a->DefaultExpression);
    }
    ASSERT_EQ(back.IndexDefs().size(), 1u);
    EXPECT_EQ(back.IndexDefs()[0].Name, "ByCode");
    EXPECT_EQ(back.IndexDefs()[0].Fields, "CODE;N");
    EXPECT_EQ(back.IndexDefs()[0].Options, ixDescending | ixCaseInsensitive | ixNonMaintained | ixUnique);
    ASSERT_EQ(back.RecordCount(), 2);
    back.First();
    EXPECT_EQ(back.FieldByName("CODE")->AsString(), "A1");
    EXPECT_EQ(back.FieldByName("N")->AsInteger(), -12345);
    EXPECT_DOUBLE_EQ(back.FieldByName("F")->AsFloat(), 1234.5625);
    EXPECT_TRUE(back.FieldByName("B")->AsBoolean());
    EXPECT_EQ(back.FieldByName("D")->AsDateTime().date(), QDate(2024, 2, 29));
    EXPECT_EQ(back.FieldByName("DT")->AsDateTime(), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)));
    EXPECT_EQ(back.FieldByName("MEMO")->AsString(), QString("l1\r\nl2 100% \"q\"") + QChar(0) + "z");
    EXPECT_EQ(back.FieldByName("BLOB")->AsBytes(), bytes);
    // calculated values are loaded only into fields of every kind with the load flag
    EXPECT_TRUE(back.FieldByName("CALC")->IsNull());
    back.Next();
    EXPECT_FALSE(back.FieldByName("B")->AsBoolean());
    EXPECT_TRUE(back.FieldByName("N")->IsNull());
}

TEST(CsvFormat, SixBitCoding)
{
    // n bytes give (4n + 2) div 3 characters, and decode back exactly
    for (int n = 0; n <= 7; ++n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes += char(0xA5 ^ (i * 37));
        const QString text = TnbmtMemTableCSVStreamFormat::SixBitEncode(bytes);
        EXPECT_EQ(text.size(), (4 * n + 2) / 3) << n;
        for (QChar c : text)
            EXPECT_TRUE(c.unicode() >= 32 && c.unicode() <= 95);
        EXPECT_EQ(TnbmtMemTableCSVStreamFormat::SixBitDecode(text), bytes) << n;
    }
    // least significant bits first: 0xFF = 111111 11 -> 63, 3
    EXPECT_EQ(TnbmtMemTableCSVStreamFormat::SixBitEncode("\xFF"), QString("_#"));
    EXPECT_EQ(TnbmtMemTableCSVStreamFormat::SixBitEncode(QByteArray("\x01\x00", 2)), QString("!  "));
    EXPECT_THROW(TnbmtMemTableCSVStreamFormat::SixBitDecode("a"), EConvertError);
}

TEST(CsvFormat, FixedErrorTexts)
{
    TnbmtMemTable t;
    t.AddField("A", ftString, 5);
    t.Open();
    TnbmtMemTableCSVStreamFormat f;
    auto message = [](auto &&fn) {
        try {
            fn();
        } catch (const ETextError &e) {
            return e.Message();
        }
        return QString("no error");
    };
    const QString out = nameOf("x.csv");
    EXPECT_EQ(message([&] { t.SaveToFileWithFormat(out, nullptr); }), "No format specified.");
    EXPECT_EQ(message([&] { t.LoadFromStreamWithFormat(nullptr, nullptr); }), "No format specified.");
    f.sfDeltas = sfSaveDeltas;
    EXPECT_EQ(message([&] { t.SaveToFileWithFormat(out, &f); }),
              "Saving deltas is supported only in binary format.");
    f.sfDeltas = 0;

    const QString bad =
        writeFile(nameOf("bad.qzt"), "\"@@TABLEDEF START@@\"\r\n\"X=Cursor,0,\"\"X\"\",\"\"\"\",10\"\r\n");
    TnbmtMemTable u;
    EXPECT_EQ(message([&] { u.LoadFromFileWithFormat(bad, &f); }),
              "Unknown field type (Cursor) in CSV file. (X=Cursor,0,\"X\",\"\",10)");
    const QString bad2 = writeFile(nameOf("bad2.qzt"), "\"@@TABLEDEF START@@\"\r\n\"X=Strin,0\"\r\n");
    EXPECT_EQ(message([&] { u.LoadFromFileWithFormat(bad2, &f); }),
              "Unknown field type (Strin) in CSV file. (X=Strin,0)");

    // no columns at all: an empty file into a table without fields
    const QString empty = writeFile(nameOf("empty.csv"), "");
    EXPECT_EQ(message([&] { u.LoadFromFileWithFormat(empty, &f); }),
              "Couldnt determine field count for load.");
    EXPECT_EQ(message([&] { t.FieldByName("NOPE"); }), "Field 'NOPE' not found");
    TnbmtMemTable closed;
    EXPECT_EQ(message([&] { closed.SaveToFileWithFormat(out, &f); }),
              "Cannot perform this operation on a closed dataset");
}

TEST(CsvFormat, FailedSaveLeavesThePreviousFileAndRestoresTheTable)
{
    TnbmtMemTable t;
    TField *a = t.AddField("A", ftString, 10);
    t.Open();
    for (int i = 0; i < 250; ++i) {
        t.Append();
        a->SetAsString(QString::number(i));
        t.Post();
    }
    t.SetFiltered(true);
    t.OnFilterRecord = [&](TnbmtMemTable *, bool &accept) { accept = a->AsString() != "7"; };
    const QString file = writeFile(nameOf("keep.csv"), "old bytes\r\n");
    TnbmtMemTableCSVStreamFormat f;
    f.sfDef = 0;
    int seen = 0;
    t.OnSaveRecord = [&](TnbmtMemTable *, bool &) {
        if (++seen == 200)
            throw ETextError("disk full");
    };
    EXPECT_THROW(t.SaveToFileWithFormat(file, &f), ETextError);
    EXPECT_EQ(readFile(file), "old bytes\r\n");
    EXPECT_FALSE(t.Saving());
    EXPECT_FALSE(t.ControlsDisabled());
    EXPECT_TRUE(t.Filtered());
    EXPECT_EQ(t.RecordCount(), 249);

    // with the filter lifted while saving (the default) every record is written; appending keeps
    // the old bytes first
    t.OnSaveRecord = nullptr;
    f.sfAppend = sfSaveAppend;
    t.SaveToFileWithFormat(file, &f);
    const QByteArray text = readFile(file);
    EXPECT_TRUE(text.startsWith("old bytes\r\n\"A\",\r\n\"0\",\r\n"));
    EXPECT_TRUE(text.contains("\"7\",\r\n"));
    EXPECT_TRUE(text.endsWith("\"249\",\r\n"));
    // keeping the filter leaves record 7 out
    f.sfAppend = 0;
    f.sfFiltered = 0;
    t.SaveToFileWithFormat(file, &f);
    EXPECT_FALSE(readFile(file).contains("\"7\","));
}

// The disk refuses the bytes (here the file-size limit, which binds root too): the save fails and
// the previous file stays, whether the bytes go out in one final write or in chunks on the way.
TEST(CsvFormat, SaveTheDiskCutsShortLeavesThePreviousFile)
{
    for (const int rows : {3, 5000}) {
        TnbmtMemTable t;
        TField *a = t.AddField("A", ftString, 40);
        t.Open();
        for (int i = 0; i < rows; ++i) {
            t.Append();
            a->SetAsString(QStringLiteral("row %1 of the table").arg(i));
            t.Post();
        }
        const QString file = writeFile(nameOf("limit.csv"), "old bytes\r\n");
        TnbmtMemTableCSVStreamFormat f;
        programSettings(f, false);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = old;
        tight.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        bool failed = false;
        try {
            t.SaveToFileWithFormat(file, &f);
        } catch (const std::exception &) {
            failed = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_TRUE(failed) << rows;
        EXPECT_EQ(readFile(file), "old bytes\r\n") << rows;
        EXPECT_FALSE(t.Saving());
    }
}

TEST(CsvFormat, FailedLoadLeavesTheTableAsItWas)
{
    TnbmtMemTable t;
    TField *a = t.AddField("A", ftString, 10);
    t.AddField("N", ftInteger);
    t.Open();
    t.Append();
    a->SetAsString("mine");
    t.Post();
    TnbmtMemTableCSVStreamFormat f;
    f.sfDef = 0;
    const QString file = writeFile(nameOf("bad.csv"), "A,N\r\nx,1\r\ny,2\r\nz,notanumber\r\n");
    EXPECT_THROW(t.LoadFromFileWithFormat(file, &f), EConvertError);
    EXPECT_EQ(rows(t), QStringList({"mine|<null>"}));
    EXPECT_FALSE(t.Loading());
    EXPECT_FALSE(t.ControlsDisabled());

    // a definition section that fails halfway keeps the old structure and the old field objects
    f.sfDef = sfLoadDef | sfSaveDef;
    const QString defs =
        writeFile(nameOf("bad.qzt"),
                  "\"@@TABLEDEF START@@\"\r\n\"Q=String,5,\"\"Q\"\",\"\"\"\",5\"\r\n\"W=Nope,1\"\r\n");
    EXPECT_THROW(t.LoadFromFileWithFormat(defs, &f), EMemTableError);
    ASSERT_EQ(t.FieldCount(), 2);
    EXPECT_EQ(t.Fields(0), a);
    EXPECT_EQ(rows(t), QStringList({"mine|<null>"}));
}

TEST(CsvFormat, LoadLimitRefusedRecordsRequiredFieldsAndEvents)
{
    QByteArray file = "\"A\",\"N\",\r\n";
    for (int i = 0; i < 11; ++i)
        file += "\"r" + QByteArray::number(i) + "\",\"" + QByteArray::number(i) + "\",\r\n";
    const QString path = writeFile(nameOf("eleven.csv"), file);
    TnbmtMemTableCSVStreamFormat f;
    f.sfDef = 0;
    {
        TnbmtMemTable t;
        t.AddField("A", ftString, 10);
        t.AddField("N", ftInteger);
        t.Open();
        t.LoadLimit = 10;
        t.LoadFromFileWithFormat(path, &f);
        EXPECT_EQ(t.RecordCount(), 10);
        EXPECT_FALSE(t.LoadedCompletely);
    }
    {
        // a refused record is cancelled and not counted; a required field may stay empty while loading
        TnbmtMemTable t;
        TField *a = t.AddField("A", ftString, 10);
        TField *n = t.AddField("N", ftInteger, 0, true);
        TField *m = t.AddField("M", ftString, 10, true);
        t.Open();
        t.LoadLimit = 3;
        QStringList loadedFields;
        int progressEnd = 0;
        t.OnLoadRecord = [&](TnbmtMemTable *, bool &accept) { accept = n->AsInteger() % 2 == 1; };
        t.OnLoadField = [&](TnbmtMemTable *, int, TField *fld) { loadedFields << fld->FieldName; };
        t.OnProgress = [&](TnbmtMemTable *, int pct, TnbmtProgressCode code) {
            if (code == mtpcLoad && pct == 100)
                ++progressEnd;
        };
        f.OnFormatLoadField = [](TnbmtMemTableCSVStreamFormat *, TField *fld, bool &, QString &data) {
            if (fld->FieldName == "A")
                data = data.toUpper();
        };
        t.LoadFromFileWithFormat(path, &f);
        EXPECT_EQ(rows(t), QStringList({"R1|1|<null>", "R3|3|<null>", "R5|5|<null>"}));
        EXPECT_FALSE(t.LoadedCompletely);
        EXPECT_EQ(loadedFields.mid(0, 2), QStringList({"A", "N"}));
        EXPECT_EQ(progressEnd, 1);
        // outside a load, the required field is checked
        t.Append();
        a->SetAsString("x");
        n->SetAsInteger(1);
        EXPECT_THROW(t.Post(), EDatabaseError);
        t.Cancel();
        EXPECT_EQ(m->Required, true);
    }
}

TEST(CsvFormat, CodePageAndTextConversionsOnSave)
{
    TnbmtMemTable t;
    TField *a = t.AddField("A", ftString, 10);
    TField *x = t.AddField("X", ftFloat);
    t.FormatSettings.DecimalSeparator = QLatin1Char(',');
    t.Open();
    t.Append();
    a->SetAsString("caf\u00e9");
    x->SetAsFloat(0.5);
    t.Post();
    EXPECT_EQ(x->AsString(), "0,5");  // the table's own settings
    TnbmtMemTableCSVStreamFormat f;
    f.sfDef = 0;
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    t.SaveToStreamWithFormat(&buf, &f);
    EXPECT_EQ(buf.data(), QByteArray("\"A\",\"X\",\r\n\"caf\xE9\",\"0.5\",\r\n"));
    EXPECT_EQ(t.FormatSettings.DecimalSeparator, QLatin1Char(','));  // put back
    f.sfLocalFormat = sfSaveLocalFormat;
    t.SaveToStreamWithFormat(&buf, &f);
    EXPECT_TRUE(buf.data().contains("\"0,5\""));
}

TEST(CsvFormat, TextConversionsOfNumbers)
{
    const TFormatSettings fs = TFormatSettings::Fixed();
    struct Case
    {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {123456.789, "123456.789"},
        {1.0 / 3, "0.333333333333333"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToStr(c.value, fs), QString(c.text)) << c.text;
    EXPECT_DOUBLE_EQ(StrToFloat(" 2.75 ", fs), 2.75);
    EXPECT_THROW(StrToFloat("2,75", fs), EConvertError);
}

TEST(CsvFormat, HeaderlessUnquotedLimitedAndCompressed)
{
    TnbmtMemTable t;
    TField *a = t.AddField("A", ftString, 10);
    TField *n = t.AddField("N", ftInteger);
    t.Open();
    for (int i = 1; i <= 3; ++i) {
        t.Append();
        a->SetAsString(QString("r%1").arg(i));
        if (i != 2)
            n->SetAsInteger(i);
        t.Post();
    }
    auto roundTrip = [&](TnbmtMemTableCSVStreamFormat &f) {
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        t.SaveToStreamWithFormat(&buf, &f);
        TnbmtMemTable back;
        back.AddField("A", ftString, 10);
        back.AddField("N", ftInteger);
        back.Open();
        back.LoadFromStreamWithFormat(&buf, &f);
        return std::make_pair(buf.data(), rows(back));
    };
    {
        // no header: the columns are the table's fields in order; the first line is a record
        TnbmtMemTableCSVStreamFormat f;
        f.sfDef = 0;
        f.sfNoHeader = sfSaveNoHeader | sfLoadNoHeader;
        const auto [bytes, back] = roundTrip(f);
        EXPECT_EQ(bytes, "\"r1\",\"1\",\r\n\"r2\",,\r\n\"r3\",\"3\",\r\n");
        EXPECT_EQ(back, QStringList({"r1|1", "r2|<null>", "r3|3"}));
    }
    {
        // no quote character: an empty field is null, the record delimiter separates too
        TnbmtMemTableCSVStreamFormat f;
        f.sfDef = 0;
        f.CSVQuote = QChar();
        f.CSVRecordDelimiter = QLatin1Char(';');
        const auto [bytes, back] = roundTrip(f);
        EXPECT_EQ(bytes, "A,N;\r\nr1,1;\r\nr2,;\r\nr3,3;\r\n");
        EXPECT_EQ(back, QStringList({"r1|1", "r2|<null>", "r3|3"}));
    }
    {
        // a save limit stops early and says so; the definition section and the compression hook
        TnbmtMemTableCSVStreamFormat f;
        t.SaveLimit = 2;
        int compressed = 0, decompressed = 0;
        f.OnCompress = [&](TnbmtMemTable *, QIODevice *from, QIODevice *to) {
            ++compressed;
            to->write(qCompress(from->readAll()));
        };
        f.OnDeCompress = [&](TnbmtMemTable *, QIODevice *from, QIODevice *to) {
            ++decompressed;
            to->write(qUncompress(from->readAll()));
        };
        const auto [bytes, back] = roundTrip(f);
        EXPECT_FALSE(t.SavedCompletely);
        EXPECT_TRUE(qUncompress(bytes).startsWith("\"@@FILE VERSION@@\",\"251\"\r\n"));
        EXPECT_EQ(back, QStringList({"r1|1", "r2|<null>"}));
        EXPECT_EQ(compressed, 1);
        EXPECT_EQ(decompressed, 1);
        t.SaveLimit = 0;
    }
}
