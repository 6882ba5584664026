/*
 * Tests the catalogue module against a fresh data folder per case. A first start must build the
 * whole schema with its seed rows, and a second start must change nothing. A new file's mode must
 * follow the umask, and constraints, cascades, the generator and two selectable procedures must
 * act as declared. Commits must follow the transaction state, and a garbage or damaged file must
 * be reported once and left byte-for-byte as it was. Further cases cover the ini user, the
 * language list built from the system locales, and a query driven by a memory table acting as its
 * master.
 */
#include "CatalogueFixture.h"
#include "SchemaCheck.h"

#include "platform/data/Database.h"
#include "platform/data/DataSet.h"
#include "platform/data/Error.h"

#include "catalogue/MemTableMaster.h"

#include "foundation/IniFile.h"
#include "foundation/nbMemTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

using namespace qzl;
using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

namespace {

// Every row count and the settings row, to see that a start changed nothing.
QStringList snapshot(TFMainQZK &m)
{
    // The ten row counts come first, then each AA_CONFIGURATION column as name=value, so a changed
    // count, an added or dropped column or a changed setting makes two snapshots unequal.
    QStringList out;
    for (const char *t : {"AA_CONFIGURATION", "MASKS", "CAMERAS", "MODELS", "SPECS", "PAGE_SETTINGS",
                          "PAGE_SETTINGS_FIELD_LIST", "CAMERA_PROFILES", "FAMILIES", "WEB_FORMATS"})
        out << QString::fromLatin1(t) + ' ' +
                   sv(m, QStringLiteral("select count(*) from %1").arg(QLatin1String(t))).toString();
    data::Query q(m.IBDatabase);
    q.setSql("select * from AA_CONFIGURATION");
    q.open();
    for (int i = 0; i < q.fieldCount(); ++i)
        out << q.field(i).name() + '=' + q.field(i).asString();
    return out;
}

}  // namespace

TEST(Catalogue, NewFileEndsAtTheProgramsSchemaWithSeedRows)
{
    const QString home = freshHome();
    Recorded r;
    // before is declared outside the block so it outlives the first module, which is destroyed at
    // the block's end, before the second TFMainQZK is built on the same folder.
    QStringList before;
    {
        TFMainQZK m(recordingOptions(r));
        ASSERT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
        EXPECT_TRUE(m.Ready());
        EXPECT_TRUE(m.NewDatabase());
        EXPECT_EQ(FMainQZK, &m);
        // freshHome pointed QZL_HOME at home, and the catalogue file is expected directly inside
        // it.
        EXPECT_EQ(m.DatabaseFileName, home + "/QZK.dat");
        EXPECT_TRUE(m.ResetMenuLayout);  // blocks 2.0.0.44 and 2.0.0.45 find steps 163 and 164 due
        EXPECT_EQ(r.busyDepth, 0);       // the hourglass is restored
        EXPECT_TRUE(m.IBTransaction.active());
        EXPECT_EQ(sv(m, "select VERSION from AA_CONFIGURATION").toString(), "000003.000000.000000.000010");
        EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
        EXPECT_EQ(sv(m, "select MON$PAGE_SIZE from MON$DATABASE").toInt(), 4096);
        EXPECT_EQ(sv(m, "select MON$SQL_DIALECT from MON$DATABASE").toInt(), 3);
        EXPECT_EQ(describeSchema(m.IBDatabase), expectedSchema());

        struct Count
        {
            const char *sql;
            qlonglong expected;
        };
        // The min(ID) * 100 + max(ID) rows pack two IDs into one number: 213 is IDs 2 to 13, and
        // 558 is IDs 5 to 58.
        const Count counts[] = {
            {"select count(*) from MASKS where ID between 1 and 10", 10},
            {"select count(*) from SPECS", 16},
            {"select count(*) from CAMERAS", 75},
            // the S2 IS starts at zoom 71: steps 90 and 91 were never due
            {"select count(*) from CAMERAS where CAMERA_NAME = 'Canon PowerShot S2 IS'", 10},
            {"select max(CAMERA_ZOOM_POS) from CAMERAS where CAMERA_NAME = 'Canon PowerShot S2 IS'", 71},
            {"select count(*) from CAMERAS where CAMERA_NAME = 'Canon PowerShot S5 IS'", 12},
            {"select count(*) from CAMERAS where CAMERA_NAME = 'Canon PowerShot G7'", 11},
            {"select count(*) from CAMERAS where CAMERA_NAME = 'Canon EOS 400D DIGITAL'", 30},
            {"select count(*) from CAMERA_PROFILES", 4},
            {"select WHITE_BALANCE_SETTING from CAMERA_PROFILES where PROFILE_NAME = 'Default'", 1},
            {"select min(ID) * 100 + max(ID) from PAGE_SETTINGS", 213},
            {"select count(*) from PAGE_SETTINGS", 12},
            {"select ID_MASK from PAGE_SETTINGS where ID = 13", -1},
            {"select count(*) from PAGE_SETTINGS where ID = 13 and PAGE_XML is null and CATALOGUE_TYPE = 2",
             1},
            {"select count(*) from PAGE_SETTINGS_FIELD_LIST", 50},
            {"select min(ID) * 100 + max(ID) from PAGE_SETTINGS_FIELD_LIST", 558},
            {"select count(*) from PAGE_SETTINGS_FIELD_LIST where FONT_BOLD = -1", 11},
            {"select count(*) from PAGE_SETTINGS_FIELD_LIST where INT_FIELDNAME = 'SPEC_02'", 2},
        };
        // Every query is streamed with a failure, so a wrong count names its SQL.
        for (const Count &c : counts) {
            EXPECT_EQ(sv(m, QString::fromLatin1(c.sql)).toLongLong(), c.expected) << c.sql;
        }
        EXPECT_EQ(sv(m, "select DESCR from MASKS where ID = 6").toString(), "Necklaces");
        EXPECT_EQ(sv(m, "select PAGE_NAME from PAGE_SETTINGS where ID = 12").toString(),
                  "Page setting for Chains with summary");
        EXPECT_EQ(sv(m, "select PAGE_NAME from PAGE_SETTINGS where ID = 5").toString(),
                  "Page setting for Earrings Small Size");
        EXPECT_EQ(sv(m, "select count(*) from PAGE_SETTINGS where PAGE_XML containing 'rs_' "
                        "or PAGE_XML containing ':REPORT_'")
                      .toLongLong(),
                  0);

        // the settings got their defaults
        ASSERT_NE(m.CatalogueSettings, nullptr);
        EXPECT_EQ(m.CatalogueSettings->GetFontName(), "Arial");
        // A4 is chosen although recordingOptions offers Letter first, so the default is not simply
        // the first paper the environment lists.
        EXPECT_EQ(m.CatalogueSettings->GetPaperName(), "A4");
        EXPECT_EQ(m.CatalogueSettings->GetDefaultImagePath(), home + "/Images");
        EXPECT_TRUE(QFileInfo(home + "/Images").isDir());
        ASSERT_GT(m.nbmtLanguages->RecordCount(), 50);
        // read in alphabetical order of the names
        QString previous;
        // Each DESCRIPTION must sort at or after the one before; previous starts empty, so the
        // first row always passes.
        for (m.nbmtLanguages->First(); !m.nbmtLanguages->Eof(); m.nbmtLanguages->Next()) {
            const QString name = m.nbmtLanguages->FieldByName("DESCRIPTION")->AsString();
            EXPECT_LE(previous, name);
            EXPECT_NE(m.nbmtLanguages->FieldByName("LCID")->AsInteger(), 0);
            previous = name;
        }
        before = snapshot(m);
    }
    // The next start: every block is skipped, nothing changes.
    Recorded again;
    TFMainQZK m(recordingOptions(again));
    EXPECT_TRUE(again.errors.isEmpty());
    // The file already exists, so this start is not a new database and does not ask for a menu
    // reset.
    EXPECT_FALSE(m.NewDatabase());
    EXPECT_FALSE(m.ResetMenuLayout);
    EXPECT_EQ(snapshot(m), before);
}

// A new catalogue is the user's file like every other the program writes: its mode follows the umask
// (the engine itself makes its files 0660 whatever the umask).
TEST(Catalogue, ANewFileFollowsTheUmask)
{
    struct Case
    {
        mode_t umask, mode;
    } cases[] = {{077, 0600}, {022, 0644}, {002, 0664}};
    // Each case pairs a umask with the expected bits, 0666 with the umask's bits cleared: 0666
    // with 022 cleared gives 0644, and 077 gives 0600.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.umask);
        const QString home = freshHome();
        // The umask is process-wide; the old mask is put back only after the module is destroyed,
        // so the file is created under the case's mask and later cases start from the original.
        const mode_t before = ::umask(c.umask);
        Recorded r;
        {
            TFMainQZK m(recordingOptions(r));
            EXPECT_TRUE(m.Ready()) << r.errors.join("\n").toStdString();
        }
        ::umask(before);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(home + "/QZK.dat").constData(), &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

TEST(Catalogue, SchemaBehavesAsDeclared)
{
    freshHome();
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    ASSERT_TRUE(m.Ready());
    // The cases below expect this model as ID 1 and this spec as ID 17, one past the 16 seeded
    // specs, so an ID given as 0 is not the key stored.
    data::Script s(m.IBDatabase);
    s.setText("insert into MODELS (ID, MODEL) values (0, 'M1');"
              "insert into SPECS (ID, DESCRIPTION) values (0, 'Extra');");
    s.execute();
    m.Commit(true);
    enum Outcome { Ok, Unique, NotNull, Truncation, ForeignKey };
    struct Case
    {
        const char *sql;
        Outcome outcome;
    };
    // Order matters: each Unique case repeats the Ok insert just before it, the 999 spec does not
    // exist, and the last delete fails because the MODELS_SPECS row above uses spec 17.
    const Case cases[] = {
        {"insert into MODELS (ID, MODEL) values (0, 'M1')", Unique},  // MODELS_IDX1
        {"insert into MODELS (ID, MODEL) values (0, null)", NotNull},
        {"insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID) values (0, 1, 1040)", Ok},
        {"insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID) values (0, 1, 1040)", Unique},
        {"insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC) values (0, 1, 17)", Ok},
        {"insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC) values (0, 1, 17)", Unique},
        {"insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC) values (0, 1, 999)", ForeignKey},
        {"update PAGE_SETTINGS set PAGE_NAME = '123456789012345678901234567890123456789012345678901' where "
         "ID = 2",
         Truncation},
        {"update PAGE_SETTINGS set PAGE_NAME = (select PAGE_NAME from PAGE_SETTINGS where ID = 3) where ID = "
         "2",
         Unique},
        {"insert into FAMILIES (ID, DESCRIPTION) values (0, 'F')", Ok},
        {"delete from SPECS where ID = 17", ForeignKey},  // a detail kind in use
    };
    for (const Case &c : cases) {
        data::Sql q(m.IBDatabase);
        q.setSql(QString::fromLatin1(c.sql));
        // A statement that runs must be marked Ok; one that throws must throw the kind its outcome
        // names, and an Ok case that throws fails, since none of the four checks matches Ok.
        try {
            q.execute();
            EXPECT_EQ(c.outcome, Ok) << c.sql;
        } catch (const data::Error &e) {
            const bool expected = (c.outcome == Unique && e.isUniqueViolation()) ||
                                  (c.outcome == NotNull && e.isNotNullViolation()) ||
                                  (c.outcome == Truncation && e.isTruncation()) ||
                                  (c.outcome == ForeignKey && e.isForeignKeyViolation());
            EXPECT_TRUE(expected) << c.sql << ": " << e.message().toStdString();
        }
    }
    // FAMILIES keys an ID of 0 as 0; MASKS takes the next generator value
    EXPECT_EQ(sv(m, "select count(*) from FAMILIES where ID = 0").toLongLong(), 1);
    data::Sql mask(m.IBDatabase);
    mask.setSql("insert into MASKS (ID, DESCR) values (0, 'X') returning ID");
    mask.execute();
    // 11 follows the ten masks seeded with IDs 1 to 10.
    EXPECT_EQ(mask.value("ID").toInt(), 11);
    // deleting the model deletes its descriptions and details
    data::Sql del(m.IBDatabase);
    del.setSql("delete from MODELS where MODEL = 'M1'");
    del.execute();
    EXPECT_EQ(sv(m, "select count(*) from MODELS_DESCRIPTIONS").toLongLong() +
                  sv(m, "select count(*) from MODELS_SPECS").toLongLong(),
              0);

    // the two selectable procedures
    data::DataSet ps(m.IBDatabase);
    // With FIRST = -1 the procedure adds one caption row to the 12 page settings: CATALOGUE_TYPE
    // -1, PAGE_NAME taken from CAPTION and a null ID. That row is current straight after the open;
    // with 0 it is left out.
    ps.setSql("select * from PAGE_SETTINGS_SQR(:FIRST, :CAPTION)");
    ps.setParam("FIRST", -1);
    ps.setParam("CAPTION", "(none)");
    ps.open();
    EXPECT_EQ(ps.recordCount(), 13);
    EXPECT_EQ(ps.value("CATALOGUE_TYPE").toInt(), -1);
    EXPECT_EQ(ps.value("PAGE_NAME").toString(), "(none)");
    EXPECT_TRUE(ps.fieldByName("ID").isNull());
    EXPECT_EQ(ps.fieldByName("PAGE_XML").type(), data::FieldType::Blob);
    ASSERT_TRUE(ps.locate("ID", {10}));
    EXPECT_EQ(ps.value("MASK_DESCR_EXT").toString(), "Rings (30x30 mm)");
    // Page setting 13 has ID_MASK -1, as the seed checks show, so no mask text comes with it.
    ASSERT_TRUE(ps.locate("ID", {13}));
    EXPECT_TRUE(ps.fieldByName("MASK_DESCR").isNull());
    ps.close();
    ps.setParam("FIRST", 0);
    ps.open();
    EXPECT_EQ(ps.recordCount(), 12);
    // with no page settings at all, -1 still gives the caption row
    ps.close();
    data::Sql clear(m.IBDatabase);
    clear.setSql("delete from PAGE_SETTINGS");
    clear.execute();
    EXPECT_EQ(sv(m, "select count(*) from PAGE_SETTINGS_FIELD_LIST").toInt(), 0);  // cascaded
    // The caption row does not depend on any page setting existing, so an empty table still yields
    // it.
    ps.setParam("FIRST", -1);
    ps.open();
    EXPECT_EQ(ps.recordCount(), 1);
    ps.close();

    // By now model 1 and its details have been deleted, so these results hold with no MODELS_SPECS
    // rows stored.
    data::Query sum(m.IBDatabase);
    sum.setSql("select * from MODEL_SPECS_SUMMARY_SQR(:LIST, :PID_MODEL)");
    sum.setParam("LIST", "");
    sum.setParam("PID_MODEL", 1);
    sum.open();
    EXPECT_EQ(sum.recordCount(), 0);
    sum.close();
    // With the list ';1;' one row comes back, carrying spec 1's description and a null ID_MODEL;
    // an empty list gives none.
    sum.setParam("LIST", ";1;");
    sum.open();
    ASSERT_EQ(sum.recordCount(), 1);
    EXPECT_EQ(sum.value("DESCRIPTION").toString(), "Gold 8kt");
    EXPECT_TRUE(sum.fieldByName("ID_MODEL").isNull());
}

TEST(Catalogue, CommitsFollowTheTransactionState)
{
    freshHome();
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    // Commit(false) ends the transaction and Rollback(true) leaves one active. CommitRetaining
    // does nothing when none is active and keeps an active one active.
    m.Commit(false);
    EXPECT_FALSE(m.IBTransaction.active());
    m.CommitRetaining();  // nothing to do
    EXPECT_FALSE(m.IBTransaction.active());
    m.Rollback(true);
    EXPECT_TRUE(m.IBTransaction.active());
    m.CommitRetaining();
    EXPECT_TRUE(m.IBTransaction.active());
}

TEST(Catalogue, AGarbageFileIsReportedAndLeftAlone)
{
    const QString home = freshHome();
    // 8192 bytes of 'x' carry no database header. Exactly one error is shown, neither the settings
    // nor the update object is made, and the file is neither rewritten nor replaced.
    qzl::test::writeFile(home + "/QZK.dat", QByteArray(8192, 'x'));
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    EXPECT_EQ(r.errors.size(), 1);
    EXPECT_FALSE(m.Ready());
    EXPECT_EQ(m.CatalogueSettings, nullptr);
    EXPECT_EQ(m.SchemaUpdate, nullptr);
    EXPECT_EQ(qzl::test::readFile(home + "/QZK.dat"), QByteArray(8192, 'x'));
}

// A catalogue whose header page gives another page size is refused before the engine attaches it (it
// would wait in the attach for ever); the file stays as it is for whoever can mend it.
TEST(Catalogue, ACatalogueWithADamagedHeaderPageIsReportedAndLeftAlone)
{
    const QString home = freshHome();
    {
        Recorded r;
        TFMainQZK m(recordingOptions(r));
        ASSERT_TRUE(m.Ready());
    }
    QByteArray bytes = qzl::test::readFile(home + "/QZK.dat");
    ASSERT_EQ(bytes.mid(16, 2), QByteArray("\x00\x10", 2)) << "4096-byte pages";
    // Only this byte changes, so every page stays 4096 bytes long while the header now claims
    // 8192; the expected message names the claimed size.
    bytes[17] = 0x20; // 8192
    qzl::test::writeFile(home + "/QZK.dat", bytes);
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    EXPECT_FALSE(m.Ready());
    EXPECT_EQ(r.errors, QStringList{QStringLiteral("file %1/QZK.dat is not a valid database: its pages do not "
                                                   "match the page size its header page gives (8192 bytes)")
                                        .arg(home)});
    // The refused file must be byte-identical to what was written, so the open did not try to mend
    // it.
    EXPECT_EQ(qzl::test::readFile(home + "/QZK.dat"), bytes);
}

TEST(Catalogue, TheIniUserOwnsTheConnectionOfAFileWithForcedWrites)
{
    const QString home = freshHome();
    IniFile ini(home + "/qzl.ini");
    // The user is written to the ini before the module starts, so the connection picks it up on
    // its first open.
    ini.writeString("Catalogue", "DatabaseUser", "CATALOGUER");
    Recorded r;
    auto options = recordingOptions(r);
    // With no blocks, no schema step runs, and only the connection and the file's creation
    // settings are under test.
    options.configureUpdate = [](TFUpdate &u) { u.blocks.clear(); };
    options.forcedWrites = true;  // the module's default
    TFMainQZK m(options);
    // sv wraps the expression in a select from RDB$DATABASE, so a bare CURRENT_USER works here;
    // the result is trimmed before comparing.
    EXPECT_EQ(sv(m, "CURRENT_USER").toString().trimmed(), "CATALOGUER");
    EXPECT_EQ(sv(m, "select MON$FORCED_WRITES from MON$DATABASE").toInt(), 1);
    EXPECT_EQ(sv(m, "select MON$PAGE_SIZE from MON$DATABASE").toInt(), 4096);
    // the passwords never reach a message
    for (const QString &e : r.errors)
        EXPECT_FALSE(e.contains("vorplank") || e.contains("quindorab"));
}

TEST(Catalogue, LanguagesComeFromTheLocalesWithACountry)
{
    const auto rows = SystemLanguages("en");
    ASSERT_GT(rows.size(), 50u);
    std::set<int> lcids;
    // Every row needs a nonzero LCID not seen before, a description of at most 127 characters, and
    // descriptions in nondecreasing order.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].LCID, 0);
        EXPECT_TRUE(lcids.insert(rows[i].LCID).second) << rows[i].LCID;
        EXPECT_LE(rows[i].DESCRIPTION.size(), 127);
        if (i > 0) {
            EXPECT_LE(rows[i - 1].DESCRIPTION, rows[i].DESCRIPTION);
        }
    }
    EXPECT_EQ(LocaleLcid("it_IT"), 1040);
    EXPECT_EQ(LocaleLcid("el_GR"), 1032);
    // DefaultLcid is the system locale put through the same mapping the cases below test.
    EXPECT_EQ(DefaultLcid(), DefaultLcidFor(QLocale::system()));
    // Every default names a language of the list: an unknown, C or country-less locale is English.
    const std::pair<const char *, int> defaults[] = {{"C", 1033},     {"POSIX", 1033},  {"", 1033},
                                                     {"xx_YY", 1033}, {"en_US", 1033}, {"it_IT", 1040},
                                                     {"de_DE", 1031}, {"en_GB", 2057}};
    // Each default must also be an LCID in the list, so no locale defaults to a language the list
    // lacks.
    for (const auto &[name, lcid] : defaults) {
        EXPECT_EQ(DefaultLcidFor(QString::fromLatin1(name)), lcid) << name;
        EXPECT_TRUE(lcids.count(DefaultLcidFor(QString::fromLatin1(name)))) << name;
    }
    // Where several locales share an LCID, the row carries the name of the locale the LCID stands for:
    // 1033 is American English, not the first English locale in alphabetical order.
    std::map<int, QString> names;
    // LCIDs were checked unique above, so each map entry holds the single row with that LCID.
    for (const LanguageRow &row : rows)
        names[row.LCID] = row.DESCRIPTION;
    const std::pair<int, const char *> expected[] = {
        {1033, "English (United States)"}, {2057, "English (United Kingdom)"}, {1040, "Italian (Italy)"},
        {1031, "German (Germany)"},        {3082, "Spanish (Spain)"},          {1036, "French (France)"}};
    for (const auto &[lcid, name] : expected)
        EXPECT_EQ(names[lcid], QString::fromLatin1(name)) << lcid;
}

TEST(Catalogue, ADatasetFollowsAMemoryTableMaster)
{
    freshHome();
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    TnbmtMemTable rows;
    rows.AddField("ID_MASK", ftInteger);
    rows.Open();
    // After the loop the table stands on its last appended record, mask 6, which the query follows
    // as soon as the master is attached.
    for (int id : {1, 6}) {
        rows.Append();
        rows.FieldByName("ID_MASK")->SetAsInteger(id);
        rows.Post();
    }
    data::Query pages(m.IBDatabase);
    pages.setSql("select ID from PAGE_SETTINGS where ID_MASK = :ID_MASK order by ID");
    {
        // The adapter exists only inside this block; when it is destroyed the query loses its
        // master, as the last check shows.
        MemTableMaster master(&rows);
        pages.setMaster(&master);
        EXPECT_EQ(pages.recordCount(), 1);  // the table's current record: mask 6
        rows.First();
        EXPECT_EQ(pages.recordCount(), 2);  // mask 1: page settings 2 and 12
        rows.DisableControls();
        // The move to Last is held back while controls are disabled; EnableControls passes it on,
        // and the query then shows mask 6.
        rows.Last();
        EXPECT_EQ(pages.recordCount(), 2);  // stands still while the table's controls are disabled
        rows.EnableControls();
        EXPECT_EQ(pages.recordCount(), 1);
        // Closing the master table closes the detail query with it.
        rows.Close();
        EXPECT_FALSE(pages.active());
    }
    EXPECT_EQ(pages.master(), nullptr);  // the adapter is gone
}
