// The model import fed with files as people make them: a text editor's (UTF-8 without a byte-order
// mark, LF), a spreadsheet's (UTF-8 with one, CR LF), typed by hand with their slips; checked against
// what the catalogue holds afterwards and what the user is told.
#include "tests/catalogue/models/ModelsFixture.h"

#include "base/LcUnit.h"

#include <QFile>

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
        // A quote left open would cut its row short: the file is refused, naming the line.
        {"unclosed quote",
         "MODEL,LCID,DESCRIPTION\r\nQU1,1033,fine\r\nQU2,1033,\"broken\r\nQU3,1033,after\r\n",
         "QU",
         {},
         {"Line 3:", "not closed"}},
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

} // namespace
} // namespace qzl::catalogue::test
