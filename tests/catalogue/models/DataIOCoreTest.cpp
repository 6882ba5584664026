#include "tests/catalogue/models/ModelsFixture.h"

#include "base/LcUnit.h"
#include "base/Folders.h"

#include <QFile>

namespace qzl::catalogue::test {
namespace {

struct DataIO : ModelsFixture
{
    QStringList opened;
    QStringList summaries, details;
    QList<std::tuple<bool, int, int>> progress;
    std::unique_ptr<DataIOCore> io;

    DataIO() { makeIo(); }

    void makeIo()
    {
        DataIOCore::Environment env;
        env.warningOk = [this](const QString &m) { warnings << m; };
        env.openFile = [this](const QString &p) { opened << p; };
        env.progress = [this](bool v, int pos, int max) { progress.append({v, pos, max}); };
        env.summary = [this](const QString &text, const QString &more) {
            summaries << text;
            details << more;
        };
        io = std::make_unique<DataIOCore>(*main, env);
    }

    void exec(const QString &sql)
    {
        data::Sql s(main->IBDatabase);
        s.setSql(sql);
        s.execute();
    }

    // One row of the data table; empty texts are left NULL. A row without a code is taken as a file load
    // takes it.
    void row(const QStringList &values)
    {
        TnbmtMemTable &t = io->nbmtMemTableIO;
        t.IgnoreRequired = true;
        t.Append();
        for (int i = 0; i < values.size(); ++i) {
            if (!values[i].isEmpty())
                t.Fields(i)->SetAsString(values[i]);
        }
        t.Post();
    }

    int specId(const QString &description)
    {
        return scalar(QStringLiteral("select ID from SPECS where DESCRIPTION = '%1'").arg(description))
            .toInt();
    }

    // Model X1 with two descriptions and three details, in family Rings / Gold / Plain and mask Small.
    void seedModel()
    {
        exec(QStringLiteral("insert into FAMILIES (ID, DESCRIPTION) values (7, 'Rings')"));
        exec(QStringLiteral("insert into GROUPS (ID, ID_FAMILY, DESCRIPTION) values (8, 7, 'Gold')"));
        exec(QStringLiteral("insert into SUBGROUPS (ID, ID_GROUP, DESCRIPTION) values (9, 8, 'Plain')"));
        const int mask = insertMask(QStringLiteral("Small"), 30, 30);
        exec(QStringLiteral(
                 "insert into MODELS (ID, MODEL, BARCODE, ID_MASK, FILE_PATH_IMAGE, ID_FAMILY, ID_GROUP, "
                 "ID_SUBGROUP) values (0, 'X1', '123', %1, 'X1.jpg', 7, 8, 9)")
                 .arg(mask));
        const int model = scalar(QStringLiteral("select ID from MODELS where MODEL = 'X1'")).toInt();
        for (int lcid : {1033, 1040})
            exec(QStringLiteral(
                     "insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) values (0, %1, %2, "
                     "'Ring %2')")
                     .arg(model)
                     .arg(lcid));
        const QList<int> specs = {count(QStringLiteral("select min(ID) from SPECS")),
                                  count(QStringLiteral("select max(ID) from SPECS")),
                                  count(QStringLiteral("select min(ID) + 1 from SPECS"))};
        for (int spec : specs)
            exec(QStringLiteral(
                     "insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01) values (0, %1, %2, 'v%2')")
                     .arg(model)
                     .arg(spec));
        main->CommitRetaining();
    }

    int total()
    {
        return count(
            QStringLiteral("select (select count(*) from MODELS) + (select count(*) from MODELS_DESCRIPTIONS)"
                           " + (select count(*) from MODELS_SPECS) + (select count(*) from SPECS) + "
                           "(select count(*) from MASKS) + (select count(*) from FAMILIES) + "
                           "(select count(*) from GROUPS) + (select count(*) from SUBGROUPS) from "
                           "RDB$DATABASE"));
    }
};

// Two descriptions and three details give six rows, written to IO/models-export.csv and opened.
TEST_F(DataIO, ExportWritesOneRowPerDescriptionAndDetail)
{
    seedModel();
    io->ExportModels();
    const QString file = dataPath(QStringLiteral("IO/models-export.csv"));
    EXPECT_EQ(io->DataFile, file);
    EXPECT_EQ(opened, QStringList{file});
    EXPECT_EQ(io->nbmtMemTableIO.RecordCount(), 6);
    const QByteArray text = qzl::test::readFile(file);
    EXPECT_TRUE(text.startsWith("\"MODEL\",\"BARCODE\",\"LCID\",\"DESCRIPTION\",\"DESCRIPTION_SPEC\","))
        << text.left(200).toStdString();
    EXPECT_EQ(text.count("\"X1\""), 6);
    EXPECT_EQ(text.count("\"Rings\""), 6);
    EXPECT_EQ(text.count("\"Small\""), 6);
}

// Importing the exported file into the same catalogue adds nothing: models by code, descriptions by
// language, details by kind.
TEST_F(DataIO, ExportedFileImportsWithoutDuplicates)
{
    seedModel();
    io->ExportModels();
    QFile::copy(dataPath(QStringLiteral("IO/models-export.csv")),
                dataPath(QStringLiteral("IO/models-import.csv")));
    const int before = total();
    makeIo();
    EXPECT_FALSE(io->ImportEnabled());
    ASSERT_TRUE(io->ReadFile());
    EXPECT_TRUE(io->ImportEnabled());
    EXPECT_EQ(io->nbmtMemTableIO.RecordCount(), 6);
    // Reading showed its own progress, in per cent, and hid the bar at its end.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), std::make_tuple(true, 0, 100));
    EXPECT_EQ(progress.last(), std::make_tuple(false, 0, 100));
    progress.clear();
    io->ImportModels();
    EXPECT_EQ(total(), before);
    EXPECT_EQ(scalar(QStringLiteral("select ID_SUBGROUP from MODELS where MODEL = 'X1'")).toInt(), 9);
    EXPECT_EQ(scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = 'X1'")).toString(),
              QStringLiteral("X1.jpg"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), std::make_tuple(true, 0, 6));
    EXPECT_EQ(progress.last(), std::make_tuple(false, 0, 6));
}

// A file saved by a spreadsheet: UTF-8 with a BOM, lower-case names, some columns in another order,
// no delimiter at the end of a record. Reading it twice keeps one copy of its rows.
TEST_F(DataIO, SpreadsheetFileImports)
{
    qzl::test::writeFile(dataPath(QStringLiteral("IO/models-import.csv")),
                         "\xEF\xBB\xBFlcid,model,description,description_spec,spec_01\r\n"
                         "1040,R9,\"Anello \xC3\xA8\",Hand made,18\r\n"
                         "1033,R9,Ring,Hand made,19\r\n");
    ASSERT_TRUE(io->ReadFile());
    ASSERT_TRUE(io->ReadFile());
    EXPECT_EQ(io->nbmtMemTableIO.RecordCount(), 2);
    io->ImportModels();
    EXPECT_EQ(
        scalar(QStringLiteral("select DESCRIPTION from MODELS_DESCRIPTIONS where LCID = 1040")).toString(),
        QString::fromUtf8("Anello \xC3\xA8"));
    EXPECT_EQ(scalar(QStringLiteral("select SPEC_01 from MODELS_SPECS s join SPECS k on k.ID = s.ID_SPEC "
                                    "where k.DESCRIPTION = 'Hand made'"))
                  .toString(),
              QStringLiteral("19"));
}

// A UTF-8 file may carry text the data's code page cannot hold: the import stops with a message
// naming the characters and stores nothing, rather than "?" in their place.
TEST_F(DataIO, TextOutsideTheCodePageIsRefusedOnImport)
{
    if (qzl::SystemCodePage() != 1252)
        GTEST_SKIP() << "the desktop locale of this run is Greek";
    const int before = total();
    qzl::test::writeFile(dataPath(QStringLiteral("IO/models-import.csv")),
                         "\xEF\xBB\xBFlcid,model,description,description_spec,spec_01\r\n"
                         "1040,R10,Anello,Hand made,18\r\n"
                         "1032,R10,\xCE\x94\xCE\xB1\xCF\x87\xCF\x84\xCF\x85\xCE\xBB\xCE\xAF\xCE\xB4\xCE\xB9,Hand made,18\r\n");
    ASSERT_TRUE(io->ReadFile());
    try {
        io->ImportModels();
        ADD_FAILURE() << "the Greek description was taken";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8("\"Δ\", \"α\", \"χ\""))) << e.what();
    }
    EXPECT_EQ(total(), before);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS where MODEL = 'R10'")), 0);
}

TEST_F(DataIO, MissingImportFileWarnsAndKeepsTable)
{
    row({QStringLiteral("KEEP")});
    EXPECT_FALSE(io->ReadFile());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("File not found")});
    EXPECT_EQ(io->nbmtMemTableIO.RecordCount(), 1);
    EXPECT_TRUE(QFileInfo(dataPath(QStringLiteral("IO"))).isDir());
}

// New classification, masks that differ only in size, later rows overwriting earlier ones of the same
// model, language and kind, and a row without a code that still creates its family.
TEST_F(DataIO, ImportCreatesAndMerges)
{
    insertMask(QStringLiteral("Small"), 30, 30);
    main->CommitRetaining();
    const QString gold18 = scalar(QStringLiteral("select min(DESCRIPTION) from SPECS")).toString();
    //    MODEL BARCODE LCID DESCRIPTION DESCRIPTION_SPEC SPEC_01..05 MASK W H PICTURE FAMILY GROUP SUBGROUP
    row({"R1", "1", "1033", "first", gold18, "a", "", "", "", "", "Small", "30", "40", "", "Rings", "Gold",
         "Plain"});
    row({"R1", "2", "1033", "second", gold18, "b", "", "", "", "", "Small", "30", "40", "", "Rings", "Gold",
         "Plain"});
    row({"R1", "2", "1040", "terzo", "Brand new", "c", "", "", "", "", "Small", "30", "40", "", "Rings",
         "Gold", "Plain"});
    row({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "Chains", "", ""});
    io->ImportModels();

    EXPECT_EQ(count(QStringLiteral("select count(*) from MASKS where DESCR = 'Small'")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select BARCODE from MODELS where MODEL = 'R1'")).toString(),
              QStringLiteral("2"));
    EXPECT_EQ(
        scalar(QStringLiteral("select DESCRIPTION from MODELS_DESCRIPTIONS where LCID = 1033")).toString(),
        QStringLiteral("second"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_DESCRIPTIONS")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_SPECS")), 2);
    EXPECT_EQ(
        scalar(QStringLiteral("select SPEC_01 from MODELS_SPECS where ID_SPEC = %1").arg(specId(gold18)))
            .toString(),
        QStringLiteral("b"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from SPECS where DESCRIPTION = 'Brand new'")), 1);
    // Rings > Gold > Plain, each under the one before; the model points at all three and the 30 x 40 mask.
    EXPECT_EQ(count(QStringLiteral(
                  "select count(*) from MODELS m join FAMILIES f on f.ID = m.ID_FAMILY and "
                  "f.DESCRIPTION = 'Rings' join GROUPS g on g.ID = m.ID_GROUP and g.ID_FAMILY = f.ID "
                  "and g.DESCRIPTION = 'Gold' join SUBGROUPS s on s.ID = m.ID_SUBGROUP and "
                  "s.ID_GROUP = g.ID and s.DESCRIPTION = 'Plain' join MASKS k on k.ID = m.ID_MASK "
                  "and k.MM_HEIGHT = 40")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FAMILIES where DESCRIPTION = 'Chains'")), 1);
    EXPECT_GT(count(QStringLiteral("select min(ID) from FAMILIES")), 0);
}

// Rows of two models taking turns: each row's description and detail land on its own model, and a
// model met again has the rows stored for it earlier in the run updated, not doubled.
TEST_F(DataIO, ImportOfInterleavedModelsKeepsEachModelsDetails)
{
    const QString spec = scalar(QStringLiteral("select min(DESCRIPTION) from SPECS")).toString();
    //    MODEL BARCODE LCID DESCRIPTION DESCRIPTION_SPEC SPEC_01 .. FAMILY GROUP
    row({"A1", "", "1033", "a first", spec, "a", "", "", "", "", "", "", "", "", "Rings", "Gold"});
    row({"B1", "", "1033", "b first", spec, "b", "", "", "", "", "", "", "", "", "Chains", "Silver"});
    row({"A1", "", "1033", "a second", spec, "a2", "", "", "", "", "", "", "", "", "Rings", "Silver"});
    row({"B1", "", "1040", "b terzo", spec, "b2", "", "", "", "", "", "", "", "", "Chains", "Silver"});
    io->ImportModels();

    auto text = [this](const char *sql) { return scalar(QString::fromLatin1(sql)).toString(); };
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_DESCRIPTIONS")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_SPECS")), 2);
    EXPECT_EQ(text("select d.DESCRIPTION from MODELS_DESCRIPTIONS d join MODELS m on m.ID = d.ID_MODEL "
                   "where m.MODEL = 'A1'"),
              QStringLiteral("a second"));
    EXPECT_EQ(text("select d.DESCRIPTION from MODELS_DESCRIPTIONS d join MODELS m on m.ID = d.ID_MODEL "
                   "where m.MODEL = 'B1' and d.LCID = 1033"),
              QStringLiteral("b first"));
    EXPECT_EQ(text("select d.DESCRIPTION from MODELS_DESCRIPTIONS d join MODELS m on m.ID = d.ID_MODEL "
                   "where m.MODEL = 'B1' and d.LCID = 1040"),
              QStringLiteral("b terzo"));
    EXPECT_EQ(text("select s.SPEC_01 from MODELS_SPECS s join MODELS m on m.ID = s.ID_MODEL where "
                   "m.MODEL = 'A1'"),
              QStringLiteral("a2"));
    EXPECT_EQ(text("select s.SPEC_01 from MODELS_SPECS s join MODELS m on m.ID = s.ID_MODEL where "
                   "m.MODEL = 'B1'"),
              QStringLiteral("b2"));
    // A group is looked up under its row's family: two families, a "Silver" under each, one "Gold".
    EXPECT_EQ(count(QStringLiteral("select count(*) from GROUPS where DESCRIPTION = 'Silver'")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GROUPS where DESCRIPTION = 'Gold'")), 1);
    EXPECT_EQ(text("select f.DESCRIPTION from MODELS m join GROUPS g on g.ID = m.ID_GROUP join FAMILIES f "
                   "on f.ID = g.ID_FAMILY where m.MODEL = 'A1'"),
              QStringLiteral("Rings"));
}

// A row that cannot be stored ends the import with the engine's error; the catalogue and the pictures
// are as they were before the run.
TEST_F(DataIO, FailedImportLeavesCatalogueAsItWas)
{
    seedModel();
    jpeg(image(QStringLiteral("old.jpg")));
    const int before = total();
    const QString spec = scalar(QStringLiteral("select min(DESCRIPTION) from SPECS")).toString();
    row({"NEW1", "", "1033", "d", spec, "", "", "", "", "", "", "", "", "old.jpg", "Fresh", "", ""});
    row({"NEW2", "", "", "no language", spec}); // LCID is required
    EXPECT_THROW(io->ImportModels(), std::exception);
    EXPECT_EQ(total(), before);
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("old.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(image(QStringLiteral("NEW1.jpg"))));
    EXPECT_EQ(std::get<0>(progress.last()), false);
    // The transaction still works: a later import succeeds.
    io->nbmtMemTableIO.Last();
    io->nbmtMemTableIO.Delete();
    io->ImportModels();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS where MODEL = 'NEW1'")), 1);
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("NEW1.jpg"))));
}

// An import is all or nothing whatever is committed elsewhere while it runs: a calling program's new
// mask, posted and committed between two rows (as the workstation does while the import lets the
// window's events through), neither commits the rows merged so far nor keeps the run from being taken
// back. Afterwards the mask is stored either way, every stored picture name names a file of the image
// folder, and Firebird's validation finds the file sound.
TEST_F(DataIO, AnImportIsWholeWhateverIsCommittedMeanwhile)
{
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failing import" : "import");
        const QString mask = fails ? QStringLiteral("Shop 91 x 47") : QStringLiteral("Shop 92 x 48");
        const QString prefix = fails ? QStringLiteral("WF") : QStringLiteral("WS");
        for (int i = 1; i <= 3; ++i)
            jpeg(image(QStringLiteral("%1-p%2.jpg").arg(prefix).arg(i)));
        for (int i = 1; i <= 3; ++i)
            row({QStringLiteral("%1%2").arg(prefix).arg(i), "", i == 3 && fails ? "" : "1033", "d", "", "",
                 "", "", "", "", "", "", "", QStringLiteral("%1-p%2.jpg").arg(prefix).arg(i)});

        // The workstation's masks, on the shared transaction, posted and committed between rows 1 and 2.
        data::DataSet masks(main->IBDatabase);
        masks.setSelectSql(QStringLiteral("select * from MASKS order by ID"));
        masks.setInsertSql(QStringLiteral("insert into MASKS (ID, DESCR, MM_WIDTH, MM_HEIGHT) values (0, "
                                          ":DESCR, :MM_WIDTH, :MM_HEIGHT)"));
        masks.open();
        int between = 0;
        DataIOCore::Environment env;
        env.cancelled = [&] {
            if (++between == 2) {
                masks.append();
                masks.setField(QStringLiteral("DESCR"), mask);
                masks.setField(QStringLiteral("MM_WIDTH"), 91);
                masks.setField(QStringLiteral("MM_HEIGHT"), 47);
                masks.post();
                main->CommitRetaining();
            }
            return false;
        };
        TnbmtMemTable rows;
        rows.CreateTableAs(io->nbmtMemTableIO);
        rows.Open();
        rows.AppendFrom(io->nbmtMemTableIO);
        io = std::make_unique<DataIOCore>(*main, env);
        io->nbmtMemTableIO.AppendFrom(rows);
        if (fails) {
            try {
                io->ImportModels();
                ADD_FAILURE() << "the import did not fail";
            } catch (const DataIOError &e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Line 4, model WF3:")))
                    << e.message().toStdString();
            }
        } else {
            EXPECT_NO_THROW(io->ImportModels());
        }
        EXPECT_GE(between, 2);
        const int stored =
            count(QStringLiteral("select count(*) from MODELS where MODEL starting with '%1'").arg(prefix));
        EXPECT_EQ(stored, fails ? 0 : 3);
        for (int i = 1; i <= 3; ++i) {
            const QString code = QStringLiteral("%1%2").arg(prefix).arg(i);
            EXPECT_EQ(QFileInfo::exists(image(code + QStringLiteral(".jpg"))), !fails) << code.toStdString();
            EXPECT_EQ(QFileInfo::exists(image(QStringLiteral("%1-p%2.jpg").arg(prefix).arg(i))), fails);
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from MASKS where DESCR = '%1'").arg(mask)), 1);

        // Every picture a model names is in the image folder; the file is sound.
        data::Query named(main->IBDatabase);
        named.setSql(QStringLiteral("select FILE_PATH_IMAGE from MODELS where FILE_PATH_IMAGE is not null"));
        named.open();
        for (named.first(); !named.eof(); named.next()) {
            const QString picture = named.value(QStringLiteral("FILE_PATH_IMAGE")).toString();
            EXPECT_TRUE(QFileInfo::exists(image(picture))) << picture.toStdString();
        }
        named.close();
        masks.close();
        io.reset();
        core.reset();
        main.reset();
        EXPECT_EQ(validationErrors(dataPath(QStringLiteral("QZK.dat"))), QString());
        main = openCatalogue();
        makeIo();
    }
}

// An import row whose picture is missing or outside the image folder leaves the model's picture as
// it was; the refusals are said once, in the summary at the end (its list behind the details).
TEST_F(DataIO, ImportKeepsValidPictureAgainstBadPaths)
{
    jpeg(image(QStringLiteral("K1.jpg")));
    exec(QStringLiteral("insert into MODELS (ID, MODEL, FILE_PATH_IMAGE) values (0, 'K1', 'K1.jpg')"));
    main->CommitRetaining();
    jpeg(QFileInfo(images).absolutePath() + QStringLiteral("/x.jpg"));
    for (const char *path : {"../x.jpg", "/etc/hostname", "missing.jpg"})
        row({"K1", "", "", "", "", "", "", "", "", "", "", "", "", path});
    io->ImportModels();
    EXPECT_EQ(scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = 'K1'")).toString(),
              QStringLiteral("K1.jpg"));
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("K1.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(images).absolutePath() + QStringLiteral("/x.jpg")));
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_TRUE(summaries[0].contains(QStringLiteral("Pictures not taken: 3"))) << summaries[0].toStdString();
    for (const char *path : {"../x.jpg", "/etc/hostname", "missing.jpg"})
        EXPECT_TRUE(details[0].contains(QStringLiteral("K1: ") + QString::fromLatin1(path))) << path;
}

TEST_F(DataIO, DataFileStaysInsideIoFolder)
{
    for (const char *name : {"../../evil.csv", "..\\x\\evil.csv", "evil.csv"}) {
        io->SetDataFile(QString::fromLatin1(name));
        EXPECT_EQ(io->DataFile, dataPath(QStringLiteral("IO/evil.csv"))) << name;
    }
}

} // namespace
} // namespace qzl::catalogue::test

namespace qzl::catalogue::test {
namespace {

// Every model with what it refers to, by names and values (no keys), one line a row, sorted.
QStringList catalogueRows(data::Database &db)
{
    const char *const queries[] = {
        "select 'M|' || M.MODEL || '|' || coalesce(M.BARCODE, '') || '|' || coalesce(K.DESCR, '') || '|' || "
        "coalesce(K.MM_WIDTH, '') || 'x' || coalesce(K.MM_HEIGHT, '') || '|' || coalesce(M.FILE_PATH_IMAGE, "
        "'') "
        "|| '|' || coalesce(F.DESCRIPTION, '') || '|' || coalesce(G.DESCRIPTION, '') || '|' || "
        "coalesce(S.DESCRIPTION, '') as R from MODELS M left join MASKS K on K.ID = M.ID_MASK "
        "left join FAMILIES F on F.ID = M.ID_FAMILY left join GROUPS G on G.ID = M.ID_GROUP "
        "left join SUBGROUPS S on S.ID = M.ID_SUBGROUP",
        "select 'D|' || M.MODEL || '|' || D.LCID || '|' || coalesce(D.DESCRIPTION, '') as R "
        "from MODELS_DESCRIPTIONS D join MODELS M on M.ID = D.ID_MODEL",
        "select 'S|' || M.MODEL || '|' || K.DESCRIPTION || '|' || coalesce(S.SPEC_01, '') || '|' || "
        "coalesce(S.SPEC_02, '') || '|' || coalesce(S.SPEC_03, '') || '|' || coalesce(S.SPEC_04, '') || '|' "
        "|| coalesce(S.SPEC_05, '') as R from MODELS_SPECS S join MODELS M on M.ID = S.ID_MODEL "
        "join SPECS K on K.ID = S.ID_SPEC",
    };
    QStringList rows;
    for (const char *sql : queries) {
        data::Query q(db);
        q.setSql(QString::fromLatin1(sql));
        q.open();
        for (q.first(); !q.eof(); q.next())
            rows << q.value(QStringLiteral("R")).toString();
    }
    rows.sort();
    return rows;
}

// Every catalogue, complete models and incomplete ones alike, exports into a file that imports into a
// fresh catalogue as the same models; importing the file again changes nothing.
TEST_F(DataIO, ExportImportRoundTrip)
{
    exec(QStringLiteral("insert into FAMILIES (ID, DESCRIPTION) values (7, 'Rings')"));
    exec(QStringLiteral("insert into GROUPS (ID, ID_FAMILY, DESCRIPTION) values (8, 7, 'Gold')"));
    exec(QStringLiteral("insert into SUBGROUPS (ID, ID_GROUP, DESCRIPTION) values (9, 8, 'Plain')"));
    const int mask = insertMask(QStringLiteral("Small"), 30, 40);
    struct Model
    {
        const char *code;
        QList<int> languages;
        int details;
        bool picture;
    };
    const Model models[] = {
        {"FULL", {1033, 1040}, 5, true}, {"NODESC", {}, 2, false},      {"NODET", {1040}, 0, true},
        {"BARE", {}, 0, false},          {"ONEEACH", {1033}, 1, false},
    };
    QList<int> specs;
    {
        data::Query q(main->IBDatabase);
        q.setSql(QStringLiteral("select ID from SPECS order by ID"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            specs << q.value(QStringLiteral("ID")).toInt();
    }
    ASSERT_GE(specs.size(), 5);
    for (const Model &m : models) {
        const QString code = QString::fromLatin1(m.code);
        exec(QStringLiteral("insert into MODELS (ID, MODEL, BARCODE, ID_MASK, FILE_PATH_IMAGE, ID_FAMILY, "
                            "ID_GROUP, ID_SUBGROUP) values (0, '%1', '42', %2, %3, 7, 8, 9)")
                 .arg(code)
                 .arg(mask)
                 .arg(m.picture ? QStringLiteral("'%1.jpg'").arg(code) : QStringLiteral("null")));
        if (m.picture)
            jpeg(image(code + QStringLiteral(".jpg")));
        const int id = count(QStringLiteral("select ID from MODELS where MODEL = '%1'").arg(code));
        for (int lcid : m.languages)
            exec(QStringLiteral("insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) values "
                                "(0, %1, %2, '%3 in %2')")
                     .arg(id)
                     .arg(lcid)
                     .arg(code));
        for (int n = 0; n < m.details; ++n)
            exec(QStringLiteral("insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01, SPEC_05) values "
                                "(0, %1, %2, 'a%3', 'e%3')")
                     .arg(id)
                     .arg(specs[n])
                     .arg(n));
    }
    main->CommitRetaining();
    const QStringList before = catalogueRows(main->IBDatabase);
    io->ExportModels();
    const QByteArray file = qzl::test::readFile(dataPath(QStringLiteral("IO/models-export.csv")));

    // A fresh catalogue in another data folder, with the pictures in its image folder.
    io.reset();
    main.reset();
    freshHome();
    ASSERT_TRUE(copyGoldenCatalogue());
    TFMainQZK::Options o;
    o.notifier.showError = [](const QString &m) { ADD_FAILURE() << m.toStdString(); };
    o.forcedWrites = false;
    main = std::make_unique<TFMainQZK>(o);
    images = dataPath(QStringLiteral("Images"));
    QDir().mkpath(images);
    data::DataSet &settings = main->CatalogueSettings->IBDataSetSettings();
    settings.edit();
    settings.setField(QStringLiteral("DEFAULT_IMAGE_PATH"), images);
    ASSERT_TRUE(settings.post());
    for (const Model &m : models)
        if (m.picture)
            jpeg(image(QString::fromLatin1(m.code) + QStringLiteral(".jpg")));
    QDir().mkpath(dataPath(QStringLiteral("IO")));
    QFile out(dataPath(QStringLiteral("IO/models-import.csv")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        makeIo();
        ASSERT_TRUE(io->ReadFile());
        ASSERT_NO_THROW(io->ImportModels());
        EXPECT_EQ(catalogueRows(main->IBDatabase), before);
    }
}

} // namespace
} // namespace qzl::catalogue::test
