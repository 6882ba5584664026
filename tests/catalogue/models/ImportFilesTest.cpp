// The model import fed with files as people make them: a text editor's (UTF-8 without a byte-order
// mark, LF), a spreadsheet's (UTF-8 with one, CR LF), typed by hand with their slips; checked against
// what the catalogue holds afterwards and what the user is told.
#include "tests/catalogue/models/ModelsFixture.h"

#include "base/LcUnit.h"
#include "tests/support/Locales.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>
#include <QRegularExpression>

namespace qzl::catalogue::test {
namespace {

struct ImportFiles : ModelsFixture
{
    std::unique_ptr<DataIOCore> io;
    QStringList summaries, details;

    ImportFiles() { makeIo(); }
    void makeIo()
    {
        DataIOCore::Environment env;
        env.warningOk = [this](const QString &m) { warnings << m; };
        env.summary = [this](const QString &text, const QString &more) {
            summaries << text;
            details << more;
        };
        io = std::make_unique<DataIOCore>(*main, env);
    }

    // Reads `bytes` as the import file and imports it; the error the user reads, empty when none.
    QString import(const QByteArray &bytes)
    {
        qzl::test::writeFile(dataPath(QStringLiteral("IO/models-import.csv")), bytes);
        try {
            if (!io->ReadFile())
                return QStringLiteral("not read");
            io->ImportModels();
        } catch (const DataIOError &e) {
            return e.message();
        }
        return QString();
    }

    // "CODE|LCID|DESCRIPTION" of every description of the models whose code starts with `prefix`.
    QStringList stored(const QString &prefix)
    {
        data::Query q(main->IBDatabase);
        q.setSql(
            QStringLiteral("select M.MODEL || '|' || coalesce(D.LCID, '') || '|' || "
                           "coalesce(D.DESCRIPTION, '') as R from MODELS M left join MODELS_DESCRIPTIONS D "
                           "on D.ID_MODEL = M.ID where M.MODEL starting with :P order by 1"));
        q.setParam(QStringLiteral("P"), prefix);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.value(QStringLiteral("R")).toString();
        return out;
    }
};

// How the rows of a file reach the catalogue: its encoding read right, the code found by its stored
// form, and every refusal naming the file's line and the model, with nothing of the file stored.
TEST_F(ImportFiles, FilesAsPeopleWriteThem)
{
    const QByteArray longText(5 * 1024 * 1024, 'a');
    // A text saved as "Unicode" (UTF-16) with its byte-order mark, in either byte order.
    auto utf16 = [](const char *utf8, bool littleEndian) {
        QByteArray out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        for (const QChar c : QString::fromUtf8(utf8)) {
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            out += littleEndian ? low : high;
            out += littleEndian ? high : low;
        }
        return out;
    };
    struct Case
    {
        const char *name;
        QByteArray file;
        const char *prefix; // the models of the case
        QStringList stored; // what the catalogue holds of them afterwards
        QStringList said;   // parts of the error, or of the summary when the file imports
    };
    const Case cases[] = {
        // Most Linux editors save UTF-8 without a byte-order mark: read as UTF-8, not as 1252.
        {"text editor, German",
         "model,lcid,description\nDE1,1031,Ring f\xC3\xBCr Gr\xC3\xB6\xC3\x9F"
         "e\n",
         "DE",
         {QString::fromUtf8("DE1|1031|Ring f\xC3\xBCr Gr\xC3\xB6\xC3\x9F"
                            "e")},
         {"Models added: 1"}},
        {"text editor, Italian",
         "MODEL,LCID,DESCRIPTION\nIT1,1040,Anello per\xC3\xB2 \xC3\xA8 cos\xC3\xAC\n",
         "IT",
         {QString::fromUtf8("IT1|1040|Anello per\xC3\xB2 \xC3\xA8 cos\xC3\xAC")},
         {"Models added: 1"}},
        // One model in lower case on two rows, one per language: the second row finds the first.
        {"spreadsheet, lower-case code",
         "\xEF\xBB\xBFmodel,lcid,description\r\nlow01,1033,Ring\r\nlow01,1040,Anello\r\n",
         "LOW",
         {"LOW01|1033|Ring", "LOW01|1040|Anello"},
         {"Models added: 1", "Models updated: 0"}},
        // A spreadsheet of a region with decimal commas separates its fields with semicolons.
        {"spreadsheet, semicolons",
         "\xEF\xBB\xBFMODEL;LCID;DESCRIPTION\r\nSC1;1040;\"Anello; oro\"\r\n",
         "SC",
         {"SC1|1040|Anello; oro"},
         {"Models added: 1"}},
        // Column names typed by hand with a blank after each separator: the columns are still read,
        // not left out with the model stored without its description.
        {"header typed with blanks",
         "MODEL; LCID; DESCRIPTION\r\nWB1;1033;Ring\r\n",
         "WB",
         {"WB1|1033|Ring"},
         {"Models added: 1"}},
        // A quote left open in a long file: refused naming the line where it opened, not read on to the
        // end of the file as one value.
        {"unclosed quote in a long file",
         "MODEL,LCID,DESCRIPTION\r\nQL1,1033,\"open\r\n" + QByteArray(1500000, 'x') +
             "\r\nQL2,1033,after\r\n",
         "QL",
         {},
         {"Line 2:", "not closed"}},
        // A quote left open would cut its row short: the file is refused, naming the line.
        {"unclosed quote",
         "MODEL,LCID,DESCRIPTION\r\nQU1,1033,fine\r\nQU2,1033,\"broken\r\nQU3,1033,after\r\n",
         "QU",
         {},
         {"Line 3:", "not closed"}},
        // The same with the rows after it quoted, as spreadsheets write them: their quotes would pair up
        // with the open one and the rest of the file become that row's description.
        {"unclosed quote, quoted rows after",
         "MODEL,LCID,DESCRIPTION\r\nQV1,1033,fine\r\nQV2,1033,\"broken\r\nQV3,1033,\"after\"\r\n"
         "QV4,1033,\"last\"\r\n",
         "QV",
         {},
         {"Line 3:", "not closed"}},
        // A NUL byte inside a quoted value is named as such.
        {"NUL in a quoted value",
         QByteArray("MODEL,LCID,DESCRIPTION\r\nNU1,1033,\"a\0b\"\r\nNU2,1033,x\r\n", 52),
         "NU",
         {},
         {"Line 2:", "NUL character"}},
        // A NUL outside quotes is no line break: read as one, the rest of its line became a model.
        {"NUL outside quotes",
         QByteArray("MODEL,LCID,DESCRIPTION\r\nNO1,1033,ab\0cd\r\nNO2,1033,x\r\n", 52),
         "NO",
         {},
         {"Line 2:", "NUL character"}},
        // Saved as UTF-16 without a byte-order mark: a NUL after each letter, said as such.
        {"UTF-16 without a byte-order mark",
         QByteArray::fromRawData(reinterpret_cast<const char *>(u"MODEL,LCID,DESCRIPTION\r\nUN1,1031,x\r\n"),
                                 36 * 2),
         "UN",
         {},
         {"Line 1:", "NUL character", "UTF-16"}},
        // A quote inside a quoted value that was not doubled: named as such, not as a quote left open.
        {"text after a closing quote",
         "MODEL,LCID,DESCRIPTION\r\nQA1,1033,\"ab\"cd\r\nQA2,1033,x\r\n",
         "QA",
         {},
         {"Line 2:", "goes on after its closing quote"}},
        // A description needs a language, and a language number that is one.
        {"no language",
         "MODEL,LCID,DESCRIPTION\nNL1,1033,x\n\nNL2,,no language\n",
         "NL",
         {},
         {"Line 4, model NL2:", "no language"}},
        {"language that is no number",
         "MODEL,LCID,DESCRIPTION\nBL1,abc,x\n",
         "BL",
         {},
         {"Line 2, model BL1:", "\"abc\" is not a number (column LCID)"}},
        {"language number of no language",
         "MODEL,LCID,DESCRIPTION\nUL1,1033,x\nUL2,99999,x\n",
         "UL",
         {},
         {"Line 3, model UL2:", "99999 is not the number of a language"}},
        {"UTF-16 little-endian",
         utf16("MODEL,LCID,DESCRIPTION\r\nUA1,1031,Gr\xC3\xB6\xC3\x9F"
               "e\r\n",
               true),
         "UA",
         {QString::fromUtf8("UA1|1031|Gr\xC3\xB6\xC3\x9F"
                            "e")},
         {"Models added: 1"}},
        {"UTF-16 big-endian",
         utf16("MODEL,LCID,DESCRIPTION\r\nUB1,1040,per\xC3\xB2\r\nUB2,,x\r\n", false),
         "UB",
         {},
         {"Line 3, model UB2:", "no language"}},
        // A spreadsheet's cell of two lines is one value, and the lines after it keep their numbers.
        {"cell of two lines",
         "MODEL,LCID,DESCRIPTION\r\nML1,1033,\"two\nlines\"\r\nML2,1033,\"x\"\"y\"\r\n",
         "ML",
         {"ML1|1033|two\nlines", "ML2|1033|x\"y"},
         {"Models added: 2"}},
        {"error after a cell of two lines",
         "MODEL,LCID,DESCRIPTION\r\nMN1,1033,\"two\r\nlines\"\r\nMN2,,x\r\n",
         "MN",
         {},
         {"Line 4, model MN2:", "no language"}},
        // The database ignores trailing blanks when it compares codes: "TB1 " is the model TB1.
        {"code with a trailing blank",
         "MODEL,LCID,DESCRIPTION\nTB1,1033,a\nTB1 ,1040,b\n",
         "TB",
         {"TB1|1033|a", "TB1|1040|b"},
         {"Models added: 1", "Models updated: 0"}},
        // A spreadsheet's "Text (Tab delimited)".
        {"tab-separated",
         "MODEL\tLCID\tDESCRIPTION\r\nTS1\t1031\t\"Ring, Gold; 18\"\r\n",
         "TS",
         {"TS1|1031|Ring, Gold; 18"},
         {"Models added: 1"}},
        // The line that names the delimiter above the column names is skipped; the lines after it keep
        // their numbers.
        {"sep line",
         "sep=;\r\nMODEL;LCID;DESCRIPTION\r\nSP1;1033;a\r\n;1033;b\r\n",
         "SP",
         {"SP1|1033|a"},
         {"Models added: 1", "skipped: 1 (lines 4)"}},
        // A file whose first line names no MODEL column is not read: without a header the first model
        // would be taken for the column names, and a title row or another separator leaves every row
        // without a code. The message names the line read as the column names, and why it may be so.
        {"no header",
         "NH1,1033,Ring\r\nNH2,1033,Band\r\n",
         "NH",
         {},
         {"Line 1:", "MODEL", "\"NH1,1033,Ring\"", "title row", "separated by another character"}},
        {"title row",
         "Price list 2024\r\nMODEL,LCID,DESCRIPTION\r\nTR1,1033,a\r\n",
         "TR",
         {},
         {"Line 1:", "\"Price list 2024\""}},
        {"other separator", "MODEL|LCID|DESCRIPTION\r\nOS1|1033|a\r\n", "OS", {}, {"Line 1:", "MODEL|LCID"}},
        {"column names after blank lines", "\r\n\r\nModell,Sprache\r\nHB1,1033\r\n", "HB", {}, {"Line 3:"}},
        // A row whose cells end before its model column is named by its own line.
        {"row short of its model column",
         "NOTE,MODEL,LCID,DESCRIPTION\r\nx,SR1,1033,a\r\nonly a note\r\n",
         "SR",
         {"SR1|1033|a"},
         {"skipped: 1 (lines 3)"}},
        // A UTF-8 file with one line saved in the code page: neither reading is right for every line.
        {"UTF-8 with one line in 1252",
         "MODEL,LCID,DESCRIPTION\nMX1,1031,Gr\xC3\xB6\xC3\x9F"
         "e f\xC3\xBCr alle\nMX2,1031,Gr\xF6\xDF"
         "e\n",
         "MX",
         {},
         {"Line 3:", "not UTF-8", "line 2"}},
        // A "%" the export never writes stays as typed; the export's own sequences are read as such,
        // and the summary says where.
        {"percent signs as typed",
         "MODEL,LCID,DESCRIPTION\nPC1,1031,Rabatt 10%\nPC2,1031,92.5% Silber\n",
         "PC",
         {"PC1|1031|Rabatt 10%", "PC2|1031|92.5% Silber"},
         {"Models added: 2"}},
        // "%0" stays as typed: read as a sequence it put a NUL into the catalogue.
        {"escapes in a file from elsewhere",
         "MODEL,LCID,DESCRIPTION\nPE1,1031,\"92,5%nichel\"\nPE2,1031,plain\nPE3,1031,5%c\n"
         "PE4,1031,Code %0815\n",
         "PE",
         {"PE1|1031|92,5\nichel", "PE2|1031|plain", "PE3|1031|5\r", "PE4|1031|Code %0815"},
         {"Models added: 4", "%n, %c, %%", "(lines 2, 4)"}},
        // In a file of another layout than the export's, a later row of a model overwrites an earlier one.
        {"later row of a file not exported here",
         "MODEL,LCID,DESCRIPTION\nLW1,1033,first\nLW1,1033,second\n",
         "LW",
         {"LW1|1033|second"},
         {"Models added: 1"}},
        // A row without a code and a text too long for its column import, and the summary says so.
        {"skipped row and long text",
         "MODEL,LCID,DESCRIPTION\n,1033,orphan\nLT1,1033," + longText + "\n",
         "LT",
         {"LT1|1033|" + QString(255, QLatin1Char('a'))},
         {"Models added: 1", "without a model code, skipped: 1 (lines 2)", "cut: 1 (lines 3)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        summaries.clear();
        makeIo();
        const QString error = import(c.file);
        const QString said = error.isEmpty() ? summaries.value(0) : error;
        for (const QString &part : c.said)
            EXPECT_TRUE(said.contains(part))
                << said.left(300).toStdString() << " lacks " << part.toStdString();
        EXPECT_EQ(stored(QString::fromLatin1(c.prefix)), c.stored);
    }
}

// Greek in a file read as UTF-8 cannot go into a 1252 catalogue: the row and the letters are named.
TEST_F(ImportFiles, TextTheCodePageCannotHoldNamesRowAndLetters)
{
    if (qzl::SystemCodePage() != 1252)
        GTEST_SKIP() << "the desktop locale of this run is Greek";
    const QString error =
        import("MODEL,LCID,DESCRIPTION\nGR1,1033,Ring\nGR1,1032,\xCE\x94\xCE\xB1\xCF\x87\n");
    EXPECT_TRUE(error.startsWith(QStringLiteral("Line 3, model GR1:"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8("\"\xCE\x94\", \"\xCE\xB1\", \"\xCF\x87\"")))
        << error.toStdString();
    EXPECT_EQ(stored(QStringLiteral("GR")), QStringList());
}

// Codes are upper-cased within the catalogue's character set: the micro sign and the sharp s stay as
// typed; a letter the character set lacks is named as the user typed it, not as its capital.
TEST_F(ImportFiles, CodesUpperCasedWithinTheCodePage)
{
    if (qzl::SystemCodePage() != 1252)
        GTEST_SKIP() << "the desktop locale of this run is Greek";
    ASSERT_EQ(import("MODEL,LCID,DESCRIPTION\nmu10\xC2\xB5,1033,x\nstra\xC3\x9F"
                     "e,1033,y\n"),
              QString());
    EXPECT_EQ(stored(QStringLiteral("MU")), QStringList{QString::fromUtf8("MU10\xC2\xB5|1033|x")});
    EXPECT_EQ(stored(QStringLiteral("STRA")), QStringList{QString::fromUtf8("STRA\xC3\x9F"
                                                                            "E|1033|y")});
    // A second run finds the same models.
    makeIo();
    ASSERT_EQ(import("MODEL,LCID,DESCRIPTION\nMU10\xC2\xB5,1040,z\n"), QString());
    EXPECT_TRUE(summaries.last().contains(QStringLiteral("Models updated: 1")))
        << summaries.last().toStdString();

    const QString error = import("MODEL,LCID,DESCRIPTION\nzh\xD0\xB6,1033,x\n");
    EXPECT_TRUE(error.contains(QString::fromUtf8("\"\xD0\xB6\""))) << error.toStdString();
    EXPECT_EQ(stored(QStringLiteral("ZH")), QStringList());
}

// A model on two rows (two languages), each naming the picture as the export writes it: the model
// takes the picture once and nothing is reported as refused; a missing picture still is.
TEST_F(ImportFiles, PictureOfAModelOnTwoRowsIsTakenNotRefused)
{
    const QByteArray picture = qzl::test::readFile(jpeg(image(QStringLiteral("photo1.jpg"))));
    ASSERT_EQ(import("MODEL,LCID,DESCRIPTION,FILE_PATH_IMAGE\n"
                     "TP1,1033,ring,photo1.jpg\nTP1,1040,anello,photo1.jpg\n"
                     "TP2,1033,ring,missing.jpg\nTP2,1040,anello,missing.jpg\n"),
              QString());
    EXPECT_EQ(scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = 'TP1'")).toString(),
              QStringLiteral("TP1.jpg"));
    EXPECT_EQ(qzl::test::readFile(image(QStringLiteral("TP1.jpg"))), picture);
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_TRUE(summaries[0].contains(QStringLiteral("Pictures not taken: 1"))) << summaries[0].toStdString();
    EXPECT_FALSE(details.value(0).contains(QStringLiteral("TP1"))) << details.value(0).toStdString();
}

// A long file is not held whole: the table keeps its first rows (what the grid shows), and the import
// reads the rest again, merging every row and naming the line of a faulty one; a file changed since
// it was read is refused.
TEST_F(ImportFiles, LongFileIsReadAgainAtTheImport)
{
    QByteArray file = "MODEL,LCID,DESCRIPTION\r\n";
    for (int i = 1; i <= 8; ++i)
        file += "LF" + QByteArray::number(i) + ",1033,\"row\n" + QByteArray::number(i) + "\"\r\n";
    io->KeptRows = 3;
    ASSERT_EQ(import(file), QString());
    EXPECT_EQ(io->nbmtMemTableIO.RecordCount(), 3);
    const QStringList all = stored(QStringLiteral("LF"));
    ASSERT_EQ(all.size(), 8);
    EXPECT_EQ(all.last(), QStringLiteral("LF8|1033|row\n8"));
    EXPECT_TRUE(summaries.value(0).contains(QStringLiteral("Models added: 8")))
        << summaries.value(0).toStdString();

    // Line 2 is the header's next; each row takes two lines: LG7 starts on line 14.
    makeIo();
    io->KeptRows = 3;
    QByteArray faulty = "MODEL,LCID,DESCRIPTION\r\n";
    for (int i = 1; i <= 8; ++i)
        faulty += "LG" + QByteArray::number(i) + (i == 7 ? ",," : ",1033,") + "\"row\n" +
                  QByteArray::number(i) + "\"\r\n";
    const QString error = import(faulty);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Line 14, model LG7:"))) << error.toStdString();
    EXPECT_EQ(stored(QStringLiteral("LG")), QStringList());

    makeIo();
    io->KeptRows = 3;
    const QString path = dataPath(QStringLiteral("IO/models-import.csv"));
    qzl::test::writeFile(path, file);
    ASSERT_TRUE(io->ReadFile());
    qzl::test::writeFile(path, file + "LF9,1033,late\r\n");
    try {
        io->ImportModels();
        ADD_FAILURE() << "imported a changed file";
    } catch (const DataIOError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("changed since it was read")))
            << e.message().toStdString();
    }
    EXPECT_EQ(stored(QStringLiteral("LF9")), QStringList());

    // So is a short one, saved again from the spreadsheet after it was read: its old rows are not
    // imported.
    makeIo();
    qzl::test::writeFile(path, "MODEL,LCID,DESCRIPTION\r\nSH1,1033,old\r\n");
    ASSERT_TRUE(io->ReadFile());
    qzl::test::writeFile(path, "MODEL,LCID,DESCRIPTION\r\nSH1,1033,new, edited\r\n");
    try {
        io->ImportModels();
        ADD_FAILURE() << "imported the rows of a file changed since";
    } catch (const DataIOError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("changed since it was read")))
            << e.message().toStdString();
    }
    EXPECT_EQ(stored(QStringLiteral("SH")), QStringList());
}

// Reading a file shows how far it has come and can be cancelled; a cancelled reading leaves the table
// with the file read before.
TEST_F(ImportFiles, ReadingShowsProgressAndCanBeCancelled)
{
    QByteArray big = "MODEL,LCID,DESCRIPTION\n";
    while (big.size() < 3 * 1024 * 1024)
        big += "BG" + QByteArray::number(big.size()) + ",1033,a description of some length\n";
    const QString path = dataPath(QStringLiteral("IO/models-import.csv"));
    struct Case
    {
        const char *name;
        bool cancel;
    };
    for (const Case c : {Case{"read through", false}, Case{"cancelled", true}}) {
        SCOPED_TRACE(c.name);
        DataIOCore::Environment env;
        QList<int> shown;
        bool visible = false;
        env.progress = [&](bool v, int position, int maximum) {
            visible = v;
            if (v && maximum == 100)
                shown << position;
        };
        int pumped = 0;
        env.processEvents = [&] { ++pumped; };
        env.cancelled = [&] { return c.cancel; };
        io = std::make_unique<DataIOCore>(*main, env);
        qzl::test::writeFile(path, "MODEL,LCID,DESCRIPTION\nSM1,1033,x\nSM2,1033,y\n");
        ASSERT_TRUE(io->ReadFile());
        shown.clear();
        qzl::test::writeFile(path, big);
        EXPECT_EQ(io->ReadFile(), !c.cancel);
        EXPECT_FALSE(visible) << "the bar is hidden at the end";
        EXPECT_GT(pumped, 0);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int p) { return p > 0 && p < 100; }));
        if (c.cancel) {
            EXPECT_EQ(io->nbmtMemTableIO.RecordCount(), 2);
            EXPECT_EQ(io->nbmtMemTableIO.FieldByName(QStringLiteral("MODEL"))->AsString(),
                      QStringLiteral("SM1"));
        } else {
            EXPECT_EQ(io->nbmtMemTableIO.RecordCount(), io->KeptRows);
        }
    }
}

// A file the program wrote stays in its code page: an export read back gives the same letters.
TEST_F(ImportFiles, ExportedAccentsReadBackAsWritten)
{
    ASSERT_EQ(import("MODEL,LCID,DESCRIPTION\nAC1,1031,Gr\xC3\xB6\xC3\x9F"
                     "e\n"),
              QString());
    io->ExportModels();
    const QByteArray exported = qzl::test::readFile(dataPath(QStringLiteral("IO/models-export.csv")));
    EXPECT_TRUE(exported.contains("\"Gr\xF6\xDF"
                                  "e\""))
        << "written in the code page";
    data::Sql wipe(main->IBDatabase);
    wipe.setSql(QStringLiteral("delete from MODELS"));
    wipe.execute();
    makeIo();
    ASSERT_EQ(import(exported), QString());
    EXPECT_EQ(stored(QStringLiteral("AC")), QStringList{QString::fromUtf8("AC1|1031|Gr\xC3\xB6\xC3\x9F"
                                                                          "e")});
}

// The summary at the end counts the models added and the ones updated; a second run of the same file
// adds none.
TEST_F(ImportFiles, SummaryCountsAddedAndUpdatedModels)
{
    const QByteArray file = "MODEL,LCID,DESCRIPTION\r\nSU1,1033,a\r\nSU2,1033,b\r\nSU1,1040,c\r\n";
    ASSERT_EQ(import(file), QString());
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_TRUE(summaries[0].contains(QStringLiteral("Models added: 2"))) << summaries[0].toStdString();
    EXPECT_TRUE(summaries[0].contains(QStringLiteral("Models updated: 0")));
    makeIo();
    ASSERT_EQ(import(file), QString());
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_TRUE(summaries[1].contains(QStringLiteral("Models added: 0"))) << summaries[1].toStdString();
    EXPECT_TRUE(summaries[1].contains(QStringLiteral("Models updated: 2")));
}

// A picture that another model uses is copied for the new model, never taken away from the first.
TEST_F(ImportFiles, PictureOfAnotherModelIsCopied)
{
    const QByteArray picture = qzl::test::readFile(jpeg(image(QStringLiteral("X1.jpg")), 50, 40));
    data::Sql s(main->IBDatabase);
    s.setSql(QStringLiteral("insert into MODELS (ID, MODEL, FILE_PATH_IMAGE) values (0, 'X1', 'X1.jpg')"));
    s.execute();
    main->CommitRetaining();
    ASSERT_EQ(import("MODEL,FILE_PATH_IMAGE\nNEW1,X1.jpg\n"), QString());
    auto named = [this](const char *code) {
        return scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = '%1'")
                          .arg(QString::fromLatin1(code)))
            .toString();
    };
    EXPECT_EQ(named("X1"), QStringLiteral("X1.jpg"));
    EXPECT_EQ(named("NEW1"), QStringLiteral("NEW1.jpg"));
    EXPECT_EQ(qzl::test::readFile(image(QStringLiteral("X1.jpg"))), picture);
    EXPECT_EQ(qzl::test::readFile(image(QStringLiteral("NEW1.jpg"))), picture);
}

// A cancelled import stores nothing and moves no picture, as a failed one: Cancel pressed part-way,
// and pressed while the last row went in (the run is not committed yet).
TEST_F(ImportFiles, CancelledImportLeavesCatalogueAndPictures)
{
    jpeg(image(QStringLiteral("c1.jpg")));
    QByteArray file = "MODEL,LCID,DESCRIPTION,FILE_PATH_IMAGE\n";
    file += "CA1,1033,a,c1.jpg\n";
    for (int i = 2; i <= 9; ++i)
        file += "CA" + QByteArray::number(i) + ",1033,a,\n";
    struct Moment
    {
        const char *name;
        // Whether Cancel has been pressed, after `rows` rows and the `asked`-th look at that row.
        bool (*pressed)(int rows, int asked);
    };
    const Moment moments[] = {
        {"part-way", [](int rows, int) { return rows >= 3; }},
        {"during the last row", [](int rows, int asked) { return rows == 9 && asked > 1; }},
    };
    const int before = count(QStringLiteral("select count(*) from MODELS"));
    for (const Moment &moment : moments) {
        SCOPED_TRACE(moment.name);
        summaries.clear();
        DataIOCore::Environment env;
        int rows = 0, asked = 0;
        env.progress = [&](bool, int position, int) {
            if (position != rows)
                asked = 0;
            rows = position;
        };
        env.processEvents = [] {};
        env.cancelled = [&] { return moment.pressed(rows, ++asked); };
        env.summary = [this](const QString &text, const QString &) { summaries << text; };
        io = std::make_unique<DataIOCore>(*main, env);
        ASSERT_EQ(import(file), QString());
        EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), before);
        EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("c1.jpg"))));
        EXPECT_FALSE(QFileInfo::exists(image(QStringLiteral("CA1.jpg"))));
        ASSERT_EQ(summaries.size(), 1);
        EXPECT_TRUE(summaries[0].contains(QStringLiteral("cancelled"))) << summaries[0].toStdString();
    }
}

// Every field of the models whose code starts with `prefix`, of their descriptions and of their
// details, one text per row.
QStringList everyField(data::Database &db, const QString &prefix)
{
    const char *const queries[] = {
        "select M.MODEL || '|' || coalesce(M.BARCODE, '-') || '|' || coalesce(M.ID_MASK, '-') || '|' || "
        "coalesce(M.ID_FAMILY, '-') || '|' || coalesce(M.ID_GROUP, '-') || '|' || coalesce(M.ID_SUBGROUP, "
        "'-') "
        "|| '|' || coalesce(M.FILE_PATH_IMAGE, '-') as R from MODELS M where M.MODEL starting with :P",
        "select M.MODEL || '|' || D.LCID || '|' || coalesce(D.DESCRIPTION, '-') as R from MODELS M "
        "join MODELS_DESCRIPTIONS D on D.ID_MODEL = M.ID where M.MODEL starting with :P",
        "select M.MODEL || '|' || S.ID_SPEC || '|' || coalesce(S.SPEC_01, '-') || '|' || coalesce(S.SPEC_02, "
        "'-') "
        "|| '|' || coalesce(S.SPEC_03, '-') || '|' || coalesce(S.SPEC_04, '-') || '|' || "
        "coalesce(S.SPEC_05, '-') as R from MODELS M join MODELS_SPECS S on S.ID_MODEL = M.ID "
        "where M.MODEL starting with :P",
    };
    QStringList out;
    for (const char *sql : queries) {
        data::Query q(db);
        q.setSql(QString::fromLatin1(sql) + QStringLiteral(" order by 1"));
        q.setParam(QStringLiteral("P"), prefix);
        q.open();
        for (q.first(); !q.eof(); q.next())
            out << q.value(QStringLiteral("R")).toString();
    }
    return out;
}

// Models PT0001..PT<n> with every field filled: barcode, mask, family, group, subgroup, picture, an
// English and an Italian description and one detail of the first detail kind.
void seedFullModels(data::Database &db, int n)
{
    data::Sql s(db);
    auto id = [&s](const QString &sql) {
        s.setSql(sql + QStringLiteral(" returning ID"));
        s.execute();
        return s.value(QStringLiteral("ID")).toInt();
    };
    const int family =
        id(QStringLiteral("insert into FAMILIES (ID, DESCRIPTION) values (null, 'PT family')"));
    const int group =
        id(QStringLiteral("insert into GROUPS (ID, ID_FAMILY, DESCRIPTION) values (null, %1, 'PT group')")
               .arg(family));
    const int subgroup =
        id(QStringLiteral("insert into SUBGROUPS (ID, ID_GROUP, DESCRIPTION) values (null, %1, 'PT sub')")
               .arg(group));
    const int mask = id(
        QStringLiteral("insert into MASKS (ID, DESCR, MM_WIDTH, MM_HEIGHT) values (0, 'PT mask', 30, 40)"));
    data::Sql model(db), description(db), detail(db);
    model.setSql(
        QStringLiteral("insert into MODELS (ID, MODEL, BARCODE, ID_MASK, ID_FAMILY, ID_GROUP, ID_SUBGROUP, "
                       "FILE_PATH_IMAGE) values (0, :C, :B, %1, %2, %3, %4, :P) returning ID")
            .arg(mask)
            .arg(family)
            .arg(group)
            .arg(subgroup));
    description.setSql(QStringLiteral(
        "insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) values (0, :M, :L, :D)"));
    detail.setSql(
        QStringLiteral("insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01, SPEC_02, SPEC_03, SPEC_04, "
                       "SPEC_05) values (0, :M, (select min(ID) from SPECS), :A, :B, :C, :D, :E)"));
    for (int i = 1; i <= n; ++i) {
        const QString code = QStringLiteral("PT%1").arg(i, 4, 10, QLatin1Char('0'));
        model.setParam(QStringLiteral("C"), code);
        model.setParam(QStringLiteral("B"), QStringLiteral("800%1").arg(i));
        model.setParam(QStringLiteral("P"), code + QStringLiteral(".jpg"));
        model.execute();
        const int m = model.value(QStringLiteral("ID")).toInt();
        const std::pair<int, const char *> texts[] = {{1033, "ring %1"}, {1040, "anello %1"}};
        for (const auto &[lcid, text] : texts) {
            description.setParam(QStringLiteral("M"), m);
            description.setParam(QStringLiteral("L"), lcid);
            description.setParam(QStringLiteral("D"), QString::fromLatin1(text).arg(i));
            description.execute();
        }
        detail.setParam(QStringLiteral("M"), m);
        const char *letters[] = {"A", "B", "C", "D", "E"};
        const char *prefixes[] = {"w", "s", "p", "q", "v"};
        for (int k = 0; k < 5; ++k)
            detail.setParam(QString::fromLatin1(letters[k]),
                            QStringLiteral("%1%2").arg(QLatin1String(prefixes[k])).arg(i));
        detail.execute();
    }
}

// A file of some columns (a translation, a price update) changes those columns and leaves every other
// field of its models as it was, checked field by field over 1,000 models.
TEST_F(ImportFiles, FileOfSomeColumnsLeavesTheOtherFields)
{
    const int n = 1000;
    seedFullModels(main->IBDatabase, n);
    main->CommitRetaining();
    const QString spec =
        scalar(QStringLiteral("select DESCRIPTION from SPECS where ID = (select min(ID) from SPECS)"))
            .toString();
    const QStringList before = everyField(main->IBDatabase, QStringLiteral("PT"));
    ASSERT_EQ(before.size(), 4 * n);

    QByteArray translation = "MODEL,LCID,DESCRIPTION\r\n";
    QByteArray prices = "MODEL,DESCRIPTION_SPEC,SPEC_01,SPEC_02,SPEC_03,SPEC_04,SPEC_05\r\n";
    QStringList expected = before;
    for (int i = 1; i <= n; ++i) {
        const QByteArray code = "PT" + QByteArray::number(i).rightJustified(4, '0');
        const QByteArray number = QByteArray::number(i);
        translation += code + ",1040,nuovo " + number + "\r\n";
        prices += code + ",\"" + spec.toUtf8() + "\",W" + number + ",S" + number + ",P" + number + ",Q" +
                  number + ",V" + number + "\r\n";
        const QString c = QString::fromLatin1(code);
        expected.replace(expected.indexOf(c + QStringLiteral("|1040|anello %1").arg(i)),
                         c + QStringLiteral("|1040|nuovo %1").arg(i));
        const QString detail =
            expected.filter(QRegularExpression(QStringLiteral("^%1\\|\\d+\\|w").arg(c))).value(0);
        ASSERT_FALSE(detail.isEmpty());
        const QString id = detail.section(QLatin1Char('|'), 1, 1);
        expected.replace(expected.indexOf(detail),
                         QStringLiteral("%1|%2|W%3|S%3|P%3|Q%3|V%3").arg(c, id).arg(i));
    }
    ASSERT_EQ(import(translation), QString());
    EXPECT_TRUE(summaries.value(0).contains(QStringLiteral("Models updated: %1").arg(n)))
        << summaries.value(0).toStdString();
    makeIo();
    ASSERT_EQ(import(prices), QString());
    const QStringList after = everyField(main->IBDatabase, QStringLiteral("PT"));
    ASSERT_EQ(after.size(), expected.size());
    int differing = 0;
    for (qsizetype i = 0; i < after.size(); ++i)
        if (after[i] != expected[i] && ++differing <= 5)
            ADD_FAILURE() << "stored " << after[i].toStdString() << ", expected "
                          << expected[i].toStdString();
    EXPECT_EQ(differing, 0);
}

// The columns a file has decide what changes: one present and empty clears its field, the model's
// classification stands in for the columns that are missing, a group kept belongs to the family.
TEST_F(ImportFiles, ColumnsPresentAndMissing)
{
    struct Case
    {
        const char *name;
        QByteArray file;   // for model PT0001
        const char *model; // its MODELS fields afterwards: barcode|mask|family|group|subgroup, by name
    };
    const Case cases[] = {
        // An empty barcode in a barcode column clears it; nothing else moves.
        {"empty barcode", "MODEL,BARCODE\nPT0001,\n", "-|PT mask|PT family|PT group|PT sub"},
        // A new group of the model's own family: the family stays, the subgroup of the old group goes.
        {"group only", "MODEL,DESCRIPTION_GROUP\nPT0001,Gold\n", "8001|PT mask|PT family|Gold|-"},
        // Another family: the group and subgroup of the old one cannot stay.
        {"family only", "MODEL,DESCRIPTION_FAMILY\nPT0001,Rings\n", "8001|PT mask|Rings|-|-"},
        // An empty mask column clears the mask, as the full layout's empty mask does.
        {"empty mask", "MODEL,DESCRIPTION_MASK,MM_WIDTH,MM_HEIGHT\nPT0001,,,\n",
         "8001|-|PT family|PT group|PT sub"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        data::Sql wipe(main->IBDatabase);
        wipe.setSql(QStringLiteral("delete from MODELS where MODEL starting with 'PT'"));
        wipe.execute();
        seedFullModels(main->IBDatabase, 1);
        main->CommitRetaining();
        makeIo();
        ASSERT_EQ(import(c.file), QString());
        EXPECT_EQ(
            scalar(QStringLiteral(
                       "select coalesce(M.BARCODE, '-') || '|' || coalesce(K.DESCR, '-') || '|' || "
                       "coalesce(F.DESCRIPTION, '-') || '|' || coalesce(G.DESCRIPTION, '-') || '|' || "
                       "coalesce(S.DESCRIPTION, '-') from MODELS M left join MASKS K on K.ID = M.ID_MASK "
                       "left join FAMILIES F on F.ID = M.ID_FAMILY left join GROUPS G on G.ID = M.ID_GROUP "
                       "left join SUBGROUPS S on S.ID = M.ID_SUBGROUP where M.MODEL = 'PT0001'"))
                .toString(),
            QString::fromUtf8(c.model));
        EXPECT_EQ(count(QStringLiteral(
                      "select count(*) from MODELS_DESCRIPTIONS D join MODELS M on M.ID = D.ID_MODEL "
                      "where M.MODEL = 'PT0001' and D.DESCRIPTION is not null")),
                  2);
    }
}

// ---- Spreadsheets. Gnumeric's converter (ssconvert) writes the files its users save, with their
// locale's numbers and separators, and opens the export as a double-click opens it: without an import
// dialog, its cells typed as the program guesses.

// Runs ssconvert with `args`; `locales` is a folder of made locales (LOCPATH). False, after a failure
// that says why, when it did not convert.
bool ssconvert(const QStringList &args, const QString &locales = QString())
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (program.isEmpty()) {
        ADD_FAILURE() << "ssconvert is missing: tools/setup.sh installs it (Debian's gnumeric)";
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its settings in memory and a home of its own: nothing of the machine's user is read or written.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("HOME"), qzl::test::freshDir(QStringLiteral("gnumeric-home")));
    if (!locales.isEmpty())
        env.insert(QStringLiteral("LOCPATH"), locales);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ssconvert " << args.join(QLatin1Char(' ')).toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// A cell of a sheet: a text, or a number shown in a number format.
struct Cell
{
    QString text;
    const char *format = nullptr; // a number cell's format; none: a text cell
};

// A workbook of one sheet in Gnumeric's own XML.
QByteArray gnumericSheet(const QList<QList<Cell>> &rows)
{
    QString cells;
    int columns = 0;
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const Cell &cell = rows[r][c];
            if (cell.text.isEmpty())
                continue;
            columns = std::max(columns, c + 1);
            cells += QStringLiteral("<gnm:Cell Row=\"%1\" Col=\"%2\" ValueType=\"%3\"%4>%5</gnm:Cell>\n")
                         .arg(QString::number(r), QString::number(c),
                              cell.format ? QStringLiteral("40") : QStringLiteral("60"),
                              cell.format ? QStringLiteral(" ValueFormat=\"%1\"")
                                                .arg(QString::fromLatin1(cell.format).toHtmlEscaped())
                                          : QString(),
                              cell.text.toHtmlEscaped());
        }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<gnm:Workbook xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\">\n"
                          "<gnm:SheetNameIndex><gnm:SheetName>Models</gnm:SheetName></gnm:SheetNameIndex>\n"
                          "<gnm:Sheets><gnm:Sheet><gnm:Name>Models</gnm:Name><gnm:MaxCol>%1</gnm:MaxCol>"
                          "<gnm:MaxRow>%2</gnm:MaxRow><gnm:Cells>\n%3</gnm:Cells></gnm:Sheet></gnm:Sheets>\n"
                          "</gnm:Workbook>\n")
        .arg(QString::number(columns - 1), QString::number(rows.size() - 1), cells)
        .toUtf8();
}

// A cell of a sheet Gnumeric wrote: its type ("60" text, "40" number, none for a formula) and what
// it holds.
struct SheetCell
{
    int row = 0, column = 0;
    QString type, text;
};

QList<SheetCell> sheetCells(const QByteArray &xml)
{
    QList<SheetCell> cells;
    QXmlStreamReader x(xml);
    while (!x.atEnd())
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Cell")) {
            SheetCell c;
            c.row = x.attributes().value(QLatin1String("Row")).toInt();
            c.column = x.attributes().value(QLatin1String("Col")).toInt();
            c.type = x.attributes().value(QLatin1String("ValueType")).toString();
            c.text = x.readElementText();
            cells << c;
        }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return cells;
}

// The text of a cell; empty when the cell is empty.
QString cellText(const QList<SheetCell> &cells, int row, int column)
{
    for (const SheetCell &c : cells)
        if (c.row == row && c.column == column)
            return c.text;
    return QString();
}

// The sheet row of an export's row: its model, language and detail kind (columns 0, 2 and 4).
int exportRow(const QList<SheetCell> &cells, const QString &model, int lcid, const QString &kind)
{
    for (const SheetCell &c : cells)
        if (c.column == 0 && c.text == model && cellText(cells, c.row, 2) == QString::number(lcid) &&
            cellText(cells, c.row, 4) == kind)
            return c.row;
    ADD_FAILURE() << "no row of " << model.toStdString() << " " << lcid << " " << kind.toStdString();
    return -1;
}

// Types a new text into a cell of a sheet Gnumeric wrote, as its user does.
QByteArray typeInto(const QByteArray &xml, int row, int column, const QString &text)
{
    const QRegularExpression cell(
        QStringLiteral("(<gnm:Cell Row=\"%1\" Col=\"%2\"[^>]*>)[^<]*(</gnm:Cell>)").arg(row).arg(column));
    QString s = QString::fromUtf8(xml);
    EXPECT_TRUE(s.contains(cell)) << "no cell " << row << ", " << column;
    s.replace(cell, QStringLiteral("\\1") + text.toHtmlEscaped() + QStringLiteral("\\2"));
    return s.toUtf8();
}

// Swaps two columns of a sheet Gnumeric wrote, as its user drags one column before another.
QByteArray swapColumns(const QByteArray &xml, int a, int b)
{
    static const QRegularExpression column(QStringLiteral("(<gnm:Cell Row=\"\\d+\" Col=\")(\\d+)\""));
    QString s = QString::fromUtf8(xml), out;
    qsizetype from = 0;
    for (auto it = column.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int c = m.captured(2).toInt();
        out += s.mid(from, m.capturedStart(2) - from) + QString::number(c == a ? b : c == b ? a : c);
        from = m.capturedEnd(2);
    }
    return (out + s.mid(from)).toUtf8();
}

// The models whose code starts with one of `prefixes`, their descriptions and their details, with
// their mask, family, group and subgroup by name (a group only under its family, a subgroup only under
// its group) and their details by kind; sorted.
QStringList namedFields(data::Database &db, const QStringList &prefixes)
{
    const char *const queries[] = {
        "select M.MODEL || '|' || coalesce(M.BARCODE, '-') || '|' || coalesce(K.DESCR || ' ' || K.MM_WIDTH "
        "|| 'x' || K.MM_HEIGHT, '-') || '|' || coalesce(F.DESCRIPTION, '-') || '|' || "
        "coalesce(G.DESCRIPTION, "
        "'-') || '|' || coalesce(S.DESCRIPTION, '-') || '|' || coalesce(M.FILE_PATH_IMAGE, '-') as R "
        "from MODELS M left join MASKS K on K.ID = M.ID_MASK left join FAMILIES F on F.ID = M.ID_FAMILY "
        "left join GROUPS G on G.ID = M.ID_GROUP and G.ID_FAMILY = M.ID_FAMILY "
        "left join SUBGROUPS S on S.ID = M.ID_SUBGROUP and S.ID_GROUP = M.ID_GROUP "
        "where M.MODEL starting with :P",
        "select M.MODEL || '|' || D.LCID || '|' || coalesce(D.DESCRIPTION, '-') as R from MODELS M "
        "join MODELS_DESCRIPTIONS D on D.ID_MODEL = M.ID where M.MODEL starting with :P",
        "select M.MODEL || '|' || coalesce(K.DESCRIPTION, '-') || '|' || coalesce(S.SPEC_01, '-') || '|' || "
        "coalesce(S.SPEC_02, '-') || '|' || coalesce(S.SPEC_03, '-') || '|' || coalesce(S.SPEC_04, '-') || "
        "'|' || coalesce(S.SPEC_05, '-') as R from MODELS M join MODELS_SPECS S on S.ID_MODEL = M.ID "
        "left join SPECS K on K.ID = S.ID_SPEC where M.MODEL starting with :P",
    };
    QStringList out;
    for (const QString &prefix : prefixes)
        for (const char *sql : queries) {
            data::Query q(db);
            q.setSql(QString::fromLatin1(sql));
            q.setParam(QStringLiteral("P"), prefix);
            q.open();
            for (q.first(); !q.eof(); q.next())
                out << q.value(QStringLiteral("R")).toString();
        }
    out.sort();
    return out;
}

// Model lists saved from a spreadsheet as German, Italian, US and Greek users save them, as "Text (Tab
// delimited)" and with a "sep=" line: every cell is stored as the sheet shows it (leading zeros,
// date-like codes, quotes, both separators, a cell of two lines, accents, "%", a text starting like a
// formula, numbers in the user's format), checked with SQL; the same file imported again adds nothing.
// (Greek letters themselves need a catalogue of code page 1253, which this run's is not.)
TEST_F(ImportFiles, SheetsSavedByASpreadsheetProgram)
{
    if (qzl::SystemCodePage() != 1252)
        GTEST_SKIP() << "the desktop locale of this run is Greek";
    // One model on two rows (two languages); numbers are number cells shown in a format, which the
    // file's locale writes with its own separators.
    const QList<QList<Cell>> rows = {
        {{"MODEL"},
         {"BARCODE"},
         {"LCID"},
         {"DESCRIPTION"},
         {"DESCRIPTION_SPEC"},
         {"SPEC_01"},
         {"SPEC_02"},
         {"DESCRIPTION_MASK"},
         {"MM_WIDTH"},
         {"MM_HEIGHT"},
         {"DESCRIPTION_FAMILY"}},
        {{"0012"},
         {"0008001234"},
         {"1031", "0"},
         {"Ring \"Luna\"; Gold, 18 kt"},
         {"Gewicht"},
         {"2.5", "0.00"},
         {"03-04"},
         {"Klein"},
         {"30", "0"},
         {"40", "0"},
         {"Ringe"}},
        {{"0012"},
         {"0008001234"},
         {"1040", "0"},
         {"Anello\nper dito"},
         {"Gewicht"},
         {"2.5", "0.00"},
         {"03-04"},
         {"Klein"},
         {"30", "0"},
         {"40", "0"},
         {"Ringe"}},
        {{"1-2"},
         {},
         {"1031", "0"},
         {QString::fromUtf8("Gr\xC3\xB6\xC3\x9F"
                            "e f\xC3\xBCr alle: \xC3\x84\xC3\x96\xC3\x9C \xC3\xA4\xC3\xB6\xC3\xBC")},
         {"Legierung"},
         {"Rabatt 10%"},
         {QString::fromUtf8("5% Gold, \xC2\xB5 2\xC2\xB0")},
         {QString::fromUtf8("Gro\xC3\x9F")},
         {"25", "0"},
         {"25", "0"},
         {QString::fromUtf8("Anh\xC3\xA4nger")}},
        {{"A/3"},
         {},
         {"1033", "0"},
         {"=2+3"},
         {"Size"},
         {"-5 mm"},
         {"1234.5", "#,##0.00"},
         {},
         {},
         {},
         {"Ringe"}},
    };
    const QString folder = qzl::test::freshDir(QStringLiteral("sheets"));
    const QString sheet =
        qzl::test::writeFile(folder + QStringLiteral("/models.gnumeric"), gnumericSheet(rows));
    auto expected = [](const char *decimal, const char *thousands) {
        QStringList e{
            "0012|0008001234|Klein 30x40|Ringe|-|-|-",
            "0012|1031|Ring \"Luna\"; Gold, 18 kt",
            "0012|1040|Anello\nper dito",
            QStringLiteral("0012|Gewicht|2") + QLatin1String(decimal) + QStringLiteral("50|03-04|-|-|-"),
            QString::fromUtf8("1-2|-|Gro\xC3\x9F 25x25|Anh\xC3\xA4nger|-|-|-"),
            QString::fromUtf8("1-2|1031|Gr\xC3\xB6\xC3\x9F"
                              "e f\xC3\xBCr alle: \xC3\x84\xC3\x96\xC3\x9C \xC3\xA4\xC3\xB6\xC3\xBC"),
            QString::fromUtf8("1-2|Legierung|Rabatt 10%|5% Gold, \xC2\xB5 2\xC2\xB0|-|-|-"),
            "A/3|-|-|Ringe|-|-|-",
            "A/3|1033|=2+3",
            QStringLiteral("A/3|Size|-5 mm|1") + QLatin1String(thousands) + QStringLiteral("234") +
                QLatin1String(decimal) + QStringLiteral("50|-|-|-"),
        };
        e.sort();
        return e;
    };
    struct Case
    {
        const char *name;
        const char *locale;  // of the user who saved the file
        const char *options; // what the user chose when saving
        QByteArray before;   // a line above the file
        const char *decimal, *thousands;
    };
    const Case cases[] = {
        {"German: semicolons, decimal comma", "de_DE", "separator=; eol=windows", "", ",", "."},
        {"Italian: semicolons, Windows-1252", "it_IT", "separator=; charset=windows-1252 eol=windows", "",
         ",", "."},
        {"US: commas", "en_US", "separator=, eol=unix", "", ".", ","},
        {"Greek: semicolons, decimal comma", "el_GR", "separator=; eol=windows", "", ",", "."},
        {"Text (Tab delimited)", "en_US", "separator=\"\t\"", "", ".", ","},
        {"a sep= line above the names", "de_DE", "separator=; eol=windows", "sep=;\r\n", ",", "."},
    };
    QHash<QString, QString> locales;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString locale = QString::fromLatin1(c.locale);
        if (!locales.contains(locale))
            locales.insert(locale, qzl::test::makeLocale(locale + QStringLiteral(".UTF-8"), locale,
                                                         QStringLiteral("UTF-8")));
        ASSERT_FALSE(locales[locale].isEmpty()) << "localedef could not make " << c.locale;
        const QString csv = folder + QStringLiteral("/models.csv");
        ASSERT_TRUE(ssconvert(
            {QStringLiteral("-T"), QStringLiteral("Gnumeric_stf:stf_assistant"), QStringLiteral("-O"),
             QStringLiteral("locale=%1.UTF-8 format=preserve %2").arg(locale, QString::fromLatin1(c.options)),
             sheet, csv},
            locales[locale]));
        const QByteArray file = c.before + qzl::test::readFile(csv);
        data::Sql wipe(main->IBDatabase);
        wipe.setSql(QStringLiteral("delete from MODELS where MODEL in ('0012', '1-2', 'A/3')"));
        wipe.execute();
        main->CommitRetaining();
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass);
            summaries.clear();
            makeIo();
            ASSERT_EQ(import(file), QString()) << file.toStdString();
            EXPECT_EQ(namedFields(main->IBDatabase, {"0012", "1-2", "A/3"}), expected(c.decimal, c.thousands))
                << file.toStdString();
            ASSERT_EQ(summaries.size(), 1);
            EXPECT_TRUE(summaries[0].startsWith(pass == 1
                                                    ? QStringLiteral("Models added: 3\nModels updated: 0")
                                                    : QStringLiteral("Models added: 0\nModels updated: 3")))
                << summaries[0].toStdString();
            EXPECT_FALSE(summaries[0].contains(QStringLiteral("%n"))) << "no %-sequence was read";
        }
    }
}

// The export opened in a spreadsheet (Gnumeric, without an import dialog), edited and saved again: the
// import changes exactly the edited cells, and importing the same sheet again changes nothing. A value
// the export repeats on each row of a model (a description on each detail's row, a detail on each
// language's row, the barcode) edited on one row only cannot say which value is meant: the file is
// refused naming the lines of both, and nothing is stored.
TEST_F(ImportFiles, EditedExportChangesExactlyTheEditedCells)
{
    // PT0001: two descriptions and two details (four rows); PT0002: two descriptions and one detail.
    seedFullModels(main->IBDatabase, 2);
    data::Sql s(main->IBDatabase);
    s.setSql(QStringLiteral(
        "insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01, SPEC_02, SPEC_03, SPEC_04, SPEC_05) "
        "values (0, (select ID from MODELS where MODEL = 'PT0001'), (select max(ID) from SPECS), 'x1', 'y1', "
        "'z1', null, 'v1')"));
    s.execute();
    main->CommitRetaining();
    const QString first =
        scalar(QStringLiteral("select DESCRIPTION from SPECS where ID = (select min(ID) from SPECS)"))
            .toString();
    const QString second =
        scalar(QStringLiteral("select DESCRIPTION from SPECS where ID = (select max(ID) from SPECS)"))
            .toString();
    const QStringList before = namedFields(main->IBDatabase, {"PT"});

    const QString folder = qzl::test::freshDir(QStringLiteral("edit"));
    const QString sheetFile = folder + QStringLiteral("/models-export.xml");
    const QString saved = folder + QStringLiteral("/models-export.csv");
    // Exports, opens the export in the spreadsheet, lets `edit` type into it and saves it as CSV again.
    auto roundTrip = [&](const std::function<QByteArray(QByteArray, const QList<SheetCell> &)> &edit) {
        makeIo();
        io->ExportModels();
        if (!ssconvert(
                {QStringLiteral("-T"), QStringLiteral("Gnumeric_XmlIO:sax:0"), io->DataFile, sheetFile}))
            return QByteArray();
        const QByteArray sheet = qzl::test::readFile(sheetFile);
        qzl::test::writeFile(sheetFile, edit(sheet, sheetCells(sheet)));
        if (!ssconvert({QStringLiteral("-T"), QStringLiteral("Gnumeric_stf:stf_csv"), sheetFile, saved}))
            return QByteArray();
        return qzl::test::readFile(saved);
    };

    // A description of PT0002 (one row) and one of PT0001 (on both of its rows), a detail of PT0001 on
    // both language rows, and the barcode of PT0001 on all four rows.
    const QByteArray edited = roundTrip([&](QByteArray sheet, const QList<SheetCell> &cells) {
        sheet = typeInto(sheet, exportRow(cells, "PT0002", 1033, first), 3, "ring 2, polished");
        for (const QString &kind : {first, second}) {
            sheet = typeInto(sheet, exportRow(cells, "PT0001", 1033, kind), 3, "ring 1, polished");
            for (int lcid : {1033, 1040})
                sheet = typeInto(sheet, exportRow(cells, "PT0001", lcid, kind), 1, "80019");
        }
        for (int lcid : {1033, 1040})
            sheet = typeInto(sheet, exportRow(cells, "PT0001", lcid, second), 5, "X1 new");
        return sheet;
    });
    ASSERT_FALSE(edited.isEmpty());
    QStringList expected = before;
    auto change = [&expected](const QString &from, const QString &to) {
        const qsizetype at = expected.indexOf(from);
        ASSERT_GE(at, 0) << from.toStdString();
        expected[at] = to;
    };
    change("PT0002|1033|ring 2", "PT0002|1033|ring 2, polished");
    change("PT0001|1033|ring 1", "PT0001|1033|ring 1, polished");
    change("PT0001|8001|PT mask 30x40|PT family|PT group|PT sub|PT0001.jpg",
           "PT0001|80019|PT mask 30x40|PT family|PT group|PT sub|PT0001.jpg");
    change("PT0001|" + second + "|x1|y1|z1|-|v1", "PT0001|" + second + "|X1 new|y1|z1|-|v1");
    expected.sort();
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        summaries.clear();
        makeIo();
        ASSERT_EQ(import(edited), QString());
        EXPECT_EQ(namedFields(main->IBDatabase, {"PT"}), expected);
        ASSERT_EQ(summaries.size(), 1);
        EXPECT_EQ(summaries[0], QStringLiteral("Models added: 0\nModels updated: 2"));
    }

    // One description of PT0001 edited on one of its two rows.
    int edit = 0, twin = 0;
    const QByteArray once = roundTrip([&](QByteArray sheet, const QList<SheetCell> &cells) {
        edit = exportRow(cells, "PT0001", 1040, second) + 1;
        twin = exportRow(cells, "PT0001", 1040, first) + 1;
        return typeInto(sheet, edit - 1, 3, "anello 1, polished");
    });
    ASSERT_FALSE(once.isEmpty());
    makeIo();
    const QString error = import(once);
    const QString lines =
        twin < edit
            ? QStringLiteral("line %1 \"anello 1\", line %2 \"anello 1, polished\"").arg(twin).arg(edit)
            : QStringLiteral("line %1 \"anello 1, polished\", line %2 \"anello 1\"").arg(edit).arg(twin);
    EXPECT_TRUE(error.contains(QStringLiteral("Model PT0001, column DESCRIPTION (1040): ") + lines))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("The file was not read"))) << error.toStdString();
    EXPECT_FALSE(io->ImportEnabled());
    EXPECT_EQ(namedFields(main->IBDatabase, {"PT"}), expected);

    // The same edit in an export whose user moved the description before the model code: still an
    // export, still refused, instead of the twin row written after it taking the edit back.
    const QByteArray moved = roundTrip([&](QByteArray sheet, const QList<SheetCell> &cells) {
        sheet = typeInto(sheet, exportRow(cells, "PT0001", 1040, second), 3, "anello 1, polished");
        return swapColumns(sheet, 0, 3);
    });
    ASSERT_TRUE(moved.startsWith("DESCRIPTION,BARCODE,LCID,MODEL,")) << moved.left(80).toStdString();
    makeIo();
    const QString movedError = import(moved);
    EXPECT_TRUE(movedError.contains(QStringLiteral("Model PT0001, column DESCRIPTION (1040): ")))
        << movedError.toStdString();
    EXPECT_EQ(namedFields(main->IBDatabase, {"PT"}), expected);
}

// Texts a spreadsheet would take for formulas (=, +, -, @, a tab first) are exported so that it shows
// them as text: opened in Gnumeric without an import dialog, no cell of the export is a formula, the
// numbers (a negative one too) are numbers and every text shows as stored. The export read as written,
// and the file the spreadsheet saves again, import as the values they were.
TEST_F(ImportFiles, ExportOpensInASpreadsheetAsText)
{
    seedFullModels(main->IBDatabase, 1);
    const char *const updates[] = {
        "update MODELS set BARCODE = '=HYPERLINK(\"http://example.invalid\",\"x\")' where MODEL = 'PT0001'",
        "update MODELS_DESCRIPTIONS set DESCRIPTION = '=2+3' where LCID = 1033",
        "update MODELS_DESCRIPTIONS set DESCRIPTION = '@SUM(1,2)' where LCID = 1040",
        "update MODELS_SPECS set SPEC_01 = '=A1', SPEC_02 = '-20% Rabatt', SPEC_03 = '+A1', SPEC_04 = "
        "'''quoted', SPEC_05 = '\tTab'",
        "update MASKS set DESCR = '-PT mask', MM_HEIGHT = -1 where DESCR = 'PT mask'",
        "update FAMILIES set DESCRIPTION = '@family' where DESCRIPTION = 'PT family'",
        "insert into MODELS (ID, MODEL) values (0, '-PT2')",
        "insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) values (0, (select ID from MODELS "
        "where MODEL = '-PT2'), 1033, '-5')",
    };
    for (const char *sql : updates) {
        data::Sql u(main->IBDatabase);
        u.setSql(QString::fromUtf8(sql));
        u.execute();
    }
    main->CommitRetaining();
    const QStringList before = namedFields(main->IBDatabase, {"PT", "-PT"});
    ASSERT_TRUE(before.contains("PT0001|1033|=2+3"));

    io->ExportModels();
    const QByteArray exported = qzl::test::readFile(io->DataFile);
    for (const char *marked :
         {"\"'=2+3\"", "\"'@SUM(1,2)\"", "\"'-20%% Rabatt\"", "\"''quoted\"", "\"'-PT2\"", "\"'\tTab\""})
        EXPECT_TRUE(exported.contains(marked)) << marked;
    EXPECT_TRUE(exported.contains(",\"-1\",")) << "a number stays a number";

    // Read as written.
    summaries.clear();
    makeIo();
    ASSERT_EQ(import(exported), QString());
    EXPECT_EQ(namedFields(main->IBDatabase, {"PT", "-PT"}), before);
    EXPECT_TRUE(summaries.value(0).startsWith(QStringLiteral("Models added: 0\nModels updated: 2")))
        << summaries.value(0).toStdString();

    // Opened in the spreadsheet.
    const QString folder = qzl::test::freshDir(QStringLiteral("opened"));
    const QString sheetFile = folder + QStringLiteral("/models-export.xml");
    ASSERT_TRUE(
        ssconvert({QStringLiteral("-T"), QStringLiteral("Gnumeric_XmlIO:sax:0"), io->DataFile, sheetFile}));
    const QList<SheetCell> cells = sheetCells(qzl::test::readFile(sheetFile));
    ASSERT_FALSE(cells.isEmpty());
    const QList<int> numbers = {2, 11, 12}; // LCID, MM_WIDTH, MM_HEIGHT
    for (const SheetCell &c : cells) {
        if (c.row == 0)
            continue;
        SCOPED_TRACE(
            QStringLiteral("row %1, column %2: %3").arg(c.row).arg(c.column).arg(c.text).toStdString());
        EXPECT_EQ(c.type, numbers.contains(c.column) ? QStringLiteral("40") : QStringLiteral("60"));
    }
    const QString kind =
        scalar(QStringLiteral("select DESCRIPTION from SPECS where ID = (select min(ID) from SPECS)"))
            .toString();
    const int english = exportRow(cells, "PT0001", 1033, kind);
    EXPECT_EQ(cellText(cells, english, 3), QStringLiteral("=2+3")) << "shown as stored";
    EXPECT_EQ(cellText(cells, english, 1), QStringLiteral("=HYPERLINK(\"http://example.invalid\",\"x\")"));
    EXPECT_EQ(cellText(cells, english, 8), QStringLiteral("'quoted"));
    EXPECT_EQ(cellText(cells, english, 9), QStringLiteral("\tTab"));
    EXPECT_EQ(cellText(cells, english, 12), QStringLiteral("-1"));

    // Saved again from the spreadsheet.
    const QString saved = folder + QStringLiteral("/saved.csv");
    ASSERT_TRUE(ssconvert({QStringLiteral("-T"), QStringLiteral("Gnumeric_stf:stf_csv"), sheetFile, saved}));
    makeIo();
    ASSERT_EQ(import(qzl::test::readFile(saved)), QString());
    EXPECT_EQ(namedFields(main->IBDatabase, {"PT", "-PT"}), before);
}

} // namespace
} // namespace qzl::catalogue::test
