/*
 * Tests the catalogue module's schema upgrade and its first-start creation, each against a fresh
 * home directory. A test first builds a starting state. It opens a TFMainQZK whose update program
 * is cut at a label (upTo) or altered through configureUpdate, sometimes adding committed changes
 * with run. Braces end that module before a second one opens the same home with the full program.
 * The outcome is then checked through Recorded (errors, terminate requests, busy depth) and
 * through direct queries. The kill and full-disk tests use the separate qzl_golden_catalogue
 * executable as the first start.
 */
#include "CatalogueFixture.h"
#include "SchemaCheck.h"

#include "platform/data/Database.h"
#include "platform/data/Script.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

using namespace qzl;
using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

namespace {

// Executes a multi-statement script on the module's connection and commits it with Commit(true),
// so the changes are committed data when a later module opens the same catalogue; tests use it to
// stage what an older or interrupted run left behind.
void run(TFMainQZK &m, const QString &script)
{
    data::Script s(m.IBDatabase);
    s.setText(script);
    s.execute();
    m.Commit(true);
}

// Starts the module with the program's blocks up to `lastLabel` only.
TFMainQZK::Options upTo(Recorded &r, const QString &lastLabel)
{
    auto o = recordingOptions(r);
    // The lambda copies lastLabel because it runs later, when the module applies its update, after
    // this function's reference parameter may no longer exist.
    o.configureUpdate = [lastLabel](TFUpdate &u) { u.blocks = blocksUpTo(lastLabel); };
    return o;
}

}  // namespace

TEST(Upgrade, AFailingStepStopsTheRunAndIsRetriedNextStart)
{
    freshHome();
    {
        // An existing catalogue: a new one whose creation fails is dropped instead.
        Recorded r0;
        TFMainQZK m0(upTo(r0, "2.0.0.1"));
        ASSERT_TRUE(m0.Ready());
    }
    {
        Recorded r;
        auto o = recordingOptions(r);
        // Only step 100 is swapped for a script naming a table that does not exist; every other
        // step of the full program stays, so the steps before it run and commit.
        o.configureUpdate = [](TFUpdate &u) {
            for (UpdateBlock &b : u.blocks)
                for (UpdateStep &s : b.steps)
                    if (s.number == 100)
                        s.run = scriptStep("INSERT INTO NOWHERE VALUES (1);");
        };
        TFMainQZK m(o);
        // The failed step ends the start: no settings are loaded, exactly one terminate request is
        // made, and the busy depth is back to 0.
        EXPECT_FALSE(m.Ready());
        EXPECT_EQ(m.CatalogueSettings, nullptr);
        EXPECT_EQ(r.terminateRequests, 1);
        EXPECT_EQ(r.busyDepth, 0);
        ASSERT_EQ(r.errors.size(), 1);
        // The message is the fixed heading and two CR-LF breaks, then the engine's text, which
        // names the missing table.
        EXPECT_TRUE(r.errors[0].startsWith("Update Error: \r\n\r\n")) << r.errors[0].toStdString();
        EXPECT_TRUE(r.errors[0].contains("NOWHERE"));
        // the version read at the start of the failing block
        EXPECT_TRUE(r.errors[0].endsWith("\r\n\r\nError Code: 000002.000000.000000.000003"));
        // The steps before 100 stay committed, so the subversion records the last step that
        // succeeded, not the one that failed.
        EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 99);
    }
    // A start with the unaltered program resumes at step 100 and runs it and the rest without
    // error, up to subversion 189.
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
    EXPECT_EQ(sv(m, "select count(*) from CAMERAS where CAMERA_NAME = 'Canon PowerShot S2 IS' "
                    "and CAMERA_ZOOM_POS = 47")
                  .toInt(),
              1);  // step 100's row
}

TEST(Upgrade, AnErrorRaisedAtCommitLeavesTheStepUnrecorded)
{
    freshHome();
    {
        // An existing catalogue: a new one whose creation fails is dropped instead.
        Recorded r0;
        TFMainQZK m0(upTo(r0, "2.0.0.1"));
        ASSERT_TRUE(m0.Ready());
    }
    Recorded r;
    auto o = recordingOptions(r);
    o.configureUpdate = [](TFUpdate &u) {
        u.blocks = blocksUpTo("2.0.0.1");
        // A unique index over duplicates is built, and refused, only when the transaction commits.
        u.blocks.push_back({"2.0.0.2",
                            {{66, scriptStep("INSERT INTO MASKS (ID, DESCR) VALUES (0, 'A');"
                                             "INSERT INTO MASKS (ID, DESCR) VALUES (0, 'A');")},
                             {67, scriptStep("CREATE UNIQUE INDEX MASKS_DESCR ON MASKS (DESCR);")}},
                            {},
                            0});
    };
    TFMainQZK m(o);
    // Step 66's two equal rows are accepted and its number recorded (subversion 66); step 67 fails
    // at commit, so neither its index nor its number is kept.
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 66);
    EXPECT_EQ(sv(m, "select count(*) from RDB$INDICES where RDB$INDEX_NAME = 'MASKS_DESCR'").toInt(), 0);
}

TEST(Upgrade, PageNameChangeResumesFromEachState)
{
    struct State
    {
        const char *name;
        const char *done;  // what an interrupted run left committed
    };
    // Each state is what the page-name change, stopped at a different point, leaves committed; '|'
    // separates parts that are committed one after another.
    const State states[] = {
        {"nothing done", ""},
        {"new column added", "ALTER TABLE PAGE_SETTINGS ADD PAGE_NAME_NEW DM_STRING_050 COLLATE ISO8859_1;"},
        {"column replaced", "ALTER TABLE PAGE_SETTINGS ADD PAGE_NAME_NEW DM_STRING_050 COLLATE ISO8859_1;|"
                            "UPDATE PAGE_SETTINGS SET PAGE_NAME_NEW = PAGE_NAME;"
                            "ALTER TABLE PAGE_SETTINGS DROP PAGE_NAME;"
                            "ALTER TABLE PAGE_SETTINGS ALTER COLUMN PAGE_NAME_NEW TO PAGE_NAME;"
                            "ALTER TABLE PAGE_SETTINGS ALTER COLUMN PAGE_NAME POSITION 14;"},
    };
    for (const State &st : states) {
        SCOPED_TRACE(st.name);
        // Each state starts from an empty home, so no state sees another's catalogue.
        freshHome();
        {
            Recorded r;
            TFMainQZK m(upTo(r, "2.0.0.9"));
            ASSERT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 127);
            run(m, "INSERT INTO PAGE_SETTINGS (ID_MASK, PAPER_NAME, PAPER_ORIENTATION, FONT_NAME, FONT_SIZE, "
                   "FONT_ALIGNMENT, DATA_POSITION, DATA_WIDTH_TYPE, DATA_WIDTH, ID, PAGE_NAME) VALUES "
                   "(1, 'A4', 0, 'Arial', 12, 0, 1, 0, 70, 100, 'Mine');"
                   "INSERT INTO PAGE_SETTINGS (ID_MASK, PAPER_NAME, PAPER_ORIENTATION, FONT_NAME, FONT_SIZE, "
                   "FONT_ALIGNMENT, DATA_POSITION, DATA_WIDTH_TYPE, DATA_WIDTH, ID, PAGE_NAME) VALUES "
                   "(1, 'A4', 0, 'Arial', 12, 0, 1, 0, 70, 101, 'Yours');");
            // SkipEmptyParts gives the empty "nothing done" state no phase to run, while "column
            // replaced" runs its two phases as two separate commits.
            for (const QString &phase : QString::fromLatin1(st.done).split('|', Qt::SkipEmptyParts))
                run(m, phase);
        }
        Recorded r;
        TFMainQZK m(recordingOptions(r));
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
        EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
        EXPECT_TRUE(describeSchema(m.IBDatabase)
                        .contains("COLUMN PAGE_SETTINGS 14 PAGE_NAME DM_STRING_050 NOT NULL COLLATE"));
        // The key generator is past the user's rows, never below a key in use.
        QStringList expected = expectedSchema();
        // Anchored, so only the whole entry for this generator changes: the expected 13 becomes
        // 101, the highest key the user rows hold.
        expected.replaceInStrings(QRegularExpression("^GENERATOR GEN_PAGE_SETTINGS_ID 13$"),
                                  "GENERATOR GEN_PAGE_SETTINGS_ID 101");
        EXPECT_EQ(describeSchema(m.IBDatabase), expected);
        EXPECT_EQ(sv(m, "select PAGE_NAME from PAGE_SETTINGS where ID = 100").toString(), "Mine");
        // Fourteen rows: given the next test's 13 with one user row, these are the seed rows plus
        // the two rows added here.
        EXPECT_EQ(sv(m, "select count(*) from PAGE_SETTINGS").toInt(), 14);
    }
}

// A page setting (with its field list) stored before the seed rows existed took its keys from the
// triggers, which are keys the seed rows use: the upgrade moves the user's rows out of the way,
// keeps them, and leaves both generators past every key.
TEST(Upgrade, UserPageSettingOnASeedKeyIsMovedAndKept)
{
    freshHome();
    {
        Recorded r;
        // Subversion 136 is before the seed rows exist; the insert gives no ID, and the assertion
        // pins the trigger's key at 2.
        TFMainQZK m(upTo(r, "2.0.0.15"));
        ASSERT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 136);
        run(m, "INSERT INTO PAGE_SETTINGS (ID_MASK, PAPER_NAME, PAPER_ORIENTATION, FONT_NAME, FONT_SIZE, "
               "FONT_ALIGNMENT, DATA_POSITION, DATA_WIDTH_TYPE, DATA_WIDTH, PAGE_NAME) VALUES "
               "(1, 'A4', 0, 'Arial', 12, 0, 1, 0, 70, 'Mine');");
        ASSERT_EQ(sv(m, "select ID from PAGE_SETTINGS where PAGE_NAME = 'Mine'").toInt(), 2);
        // The field-list row refers to key 2, so the upgrade has to move it together with its page
        // setting.
        run(m, "INSERT INTO PAGE_SETTINGS_FIELD_LIST (PAGE_SETTINGS_ID, FIELDPOSITION, FIELDNAME) VALUES "
               "(2, 1, 'My field');");
    }
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
    EXPECT_EQ(r.terminateRequests, 0);
    EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
    const int mine = sv(m, "select ID from PAGE_SETTINGS where PAGE_NAME = 'Mine'").toInt();
    // Above 13, the key GEN_PAGE_SETTINGS_ID reaches in the expected schema, so the user's row is
    // clear of the seed keys.
    EXPECT_GT(mine, 13);
    EXPECT_EQ(sv(m, "select count(*) from PAGE_SETTINGS").toInt(), 13); // the seed rows and the user's
    EXPECT_EQ(sv(m, "select PAGE_SETTINGS_ID from PAGE_SETTINGS_FIELD_LIST where FIELDNAME = 'My field'").toInt(),
              mine);
    // Both generators are checked at or past the largest key in use, so the next key either
    // generator makes is a new one.
    EXPECT_GE(sv(m, "select gen_id(GEN_PAGE_SETTINGS_ID, 0) from RDB$DATABASE").toInt(), mine);
    EXPECT_GE(sv(m, "select gen_id(GEN_PAGE_SETTINGS_FIELD_LIST_ID, 0) from RDB$DATABASE").toInt(),
              sv(m, "select max(ID) from PAGE_SETTINGS_FIELD_LIST").toInt());
}

TEST(Upgrade, AnOlderFileWalksEveryBlockAndSkipsItsSteps)
{
    freshHome();
    {
        Recorded r;
        TFMainQZK m(upTo(r, "2.0.0.20"));
        EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 140);
        EXPECT_EQ(sv(m, "select VERSION from AA_CONFIGURATION").toString(), "000002.000000.000000.000020");
    }
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_TRUE(m.ResetMenuLayout);
    EXPECT_EQ(sv(m, "select count(*) from CAMERAS where CAMERA_NAME = 'Canon PowerShot G7'").toInt(), 11);
    EXPECT_EQ(sv(m, "select count(*) from MASKS").toInt(), 10);  // steps up to 140 were skipped
    EXPECT_EQ(sv(m, "select VERSION from AA_CONFIGURATION").toString(), "000003.000000.000000.000010");
}

TEST(Upgrade, APresentCameraSkipsItsRowsAndAnEmptyVersionRunsEveryBlock)
{
    freshHome();
    {
        Recorded r;
        TFMainQZK m(upTo(r, "2.0.0.42"));
        ASSERT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 162);
        // The camera is inserted by hand before the blocks that bring it, so those blocks find it
        // already present.
        run(m, "INSERT INTO CAMERAS (CAMERA_NAME, CAMERA_ZOOM_POS) VALUES ('Canon EOS 400D DIGITAL', 1);");
    }
    {
        Recorded r;
        TFMainQZK m(upTo(r, "2.0.0.47"));
        EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 162);
        EXPECT_EQ(sv(m, "select VERSION from AA_CONFIGURATION").toString(), "000002.000000.000000.000047");
        EXPECT_EQ(sv(m, "select count(*) from CAMERAS where CAMERA_NAME = 'Canon EOS 400D DIGITAL'").toInt(),
                  1);
        // With a NULL version the next start runs every block from the first, while the stored
        // subversion still keeps the finished steps from running again.
        run(m, "UPDATE AA_CONFIGURATION SET VERSION = NULL;");
    }
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
    EXPECT_EQ(sv(m, "select VERSION from AA_CONFIGURATION").toString(), "000003.000000.000000.000010");
    // Running every block again still leaves a single row for the camera that was present.
    EXPECT_EQ(sv(m, "select count(*) from CAMERAS where CAMERA_NAME = 'Canon EOS 400D DIGITAL'").toInt(), 1);
}

TEST(Upgrade, AFailedCreationLeavesADatedCopyAndNoFile)
{
    const QString home = freshHome();
    auto failing = [](Recorded &r) {
        auto o = recordingOptions(r);
        o.configureUpdate = [](TFUpdate &u) {
            // Replacing a bootstrap statement with a domain of an unknown type makes the creation
            // of a new catalogue fail.
            u.bootstrap[2] = "CREATE DOMAIN DM_BROKEN AS NOSUCHTYPE;";
            // A fixed clock and locale make the copy's name predictable: 14:30:15 gives 143015,
            // and the English locale gives the day as Tue.
            u.clock = [] { return QDateTime(QDate(2006, 12, 12), QTime(14, 30, 15)); };  // a Tuesday
            u.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        };
        return o;
    };
    const QString bad = home + "/QZK.0612Tue.143015.bad";
    {
        Recorded r;
        TFMainQZK m(failing(r));
        EXPECT_FALSE(m.Ready());
        EXPECT_EQ(r.terminateRequests, 1);
        ASSERT_EQ(r.errors.size(), 1);
        EXPECT_TRUE(r.errors[0].endsWith("Error Code: -1"));
        // BadFileName reports where the failed file was kept.
        EXPECT_EQ(m.SchemaUpdate->BadFileName(), bad);
    }
    // The failed file no longer has the catalogue's name, and its copy holds more than 4096 bytes.
    EXPECT_FALSE(QFile::exists(home + "/QZK.dat"));
    ASSERT_TRUE(QFile::exists(bad));
    const QByteArray first = qzl::test::readFile(bad);
    EXPECT_GT(first.size(), 4096);

    // The next start creates the file again; a second failure never overwrites the first copy.
    Recorded r;
    // The same clock gives the same copy name again, so the byte comparison shows that the second
    // failure left the first copy alone.
    TFMainQZK m(failing(r));
    EXPECT_FALSE(QFile::exists(home + "/QZK.dat"));
    EXPECT_EQ(qzl::test::readFile(bad), first);
}

// A first start killed at any moment leaves no catalogue behind, only its unfinished file under the
// temporary name: the next start makes the catalogue again.
TEST(Upgrade, AKilledFirstStartIsMadeAgainNextStart)
{
    // The first start runs as a separate program, so it can be killed mid-creation without
    // stopping the test process.
    const QString maker = QCoreApplication::applicationDirPath() + "/qzl_golden_catalogue";
    ASSERT_TRUE(QFileInfo(maker).isExecutable()) << maker.toStdString();
    // Delays from 150 ms to 2 s stop the maker at different points of creation; if it ends sooner,
    // the loop stops early and the kill has nothing to stop.
    for (int afterMs : {150, 500, 1000, 2000}) {
        SCOPED_TRACE(afterMs);
        const QString home = freshHome();
        QProcess first;
        first.start(maker, {home});
        ASSERT_TRUE(first.waitForStarted(30000));
        QElapsedTimer t;
        t.start();
        // Waits in 10 ms slices, so the kill comes about afterMs after the start, or as soon as
        // the maker ends.
        while (first.state() != QProcess::NotRunning && t.elapsed() < afterMs)
            first.waitForFinished(10);
        first.kill();
        first.waitForFinished(30000);
        Recorded r;
        TFMainQZK m(recordingOptions(r));
        EXPECT_TRUE(m.Ready()) << r.errors.join("\n").toStdString();
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
        EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
        // The temporary name is gone after the new start, so what the killed run left was dealt
        // with rather than kept beside the catalogue.
        EXPECT_FALSE(QFile::exists(home + "/QZK.dat.creating"));
    }
}

// A first start that runs out of room (a file-size limit stands in for a full disk) says so and
// leaves no catalogue under its name; the next start, with room, makes a whole one.
TEST(Upgrade, AFirstStartOnAFullDiskLeavesNoCatalogue)
{
    const QString maker = QCoreApplication::applicationDirPath() + "/qzl_golden_catalogue";
    ASSERT_TRUE(QFileInfo(maker).isExecutable()) << maker.toStdString();
    const QString home = freshHome();
    QProcess first;
    // The modifier runs in the child before it starts the maker, so only the child gets the limit.
    first.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        // Soft and hard limits are both 1280 KiB (1,310,720 bytes), so the child cannot raise
        // them, and a write that would grow a file past that size fails.
        const rlimit limit{1280 * 1024, 1280 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    first.start(maker, {home});
    ASSERT_TRUE(first.waitForStarted(30000));
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 1: the maker reports the failure and ends by itself rather than
    // dying of a signal.
    EXPECT_EQ(first.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(first.readAllStandardError());
    // The engine's own words: the write that failed, the file it was writing and the system's reason.
    EXPECT_TRUE(said.contains(
        QStringLiteral("I/O error during \"write\" operation for file \"%1/QZK.dat.creating\"").arg(home)))
        << said.toStdString();
    // "File too large" is the system's text for EFBIG.
    EXPECT_TRUE(said.contains("-File too large")) << said.toStdString();
    EXPECT_FALSE(QFile::exists(home + "/QZK.dat"));
    EXPECT_FALSE(QFile::exists(home + "/QZK.dat.creating"));

    Recorded r;
    // This process has no limit, so the next start builds the whole catalogue, as subversion 189
    // and the 10 masks show.
    TFMainQZK m(recordingOptions(r));
    EXPECT_TRUE(m.Ready()) << r.errors.join("\n").toStdString();
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
    EXPECT_EQ(sv(m, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
    EXPECT_EQ(sv(m, "select count(*) from MASKS").toInt(), 10);
}

// A catalogue name that is a link to nothing is refused, and nothing is made where it points.
TEST(Upgrade, ALinkToNothingIsRefused)
{
    const QString home = freshHome();
    const QString target = home + "/elsewhere/QZK.dat";
    QDir().mkpath(home + "/elsewhere");
    // The link exists and the target's folder exists, but the target file does not.
    ASSERT_TRUE(QFile::link(target, home + "/QZK.dat"));
    Recorded r;
    {
        TFMainQZK m(recordingOptions(r));
        EXPECT_FALSE(m.Ready());
    }
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].contains("QZK.dat")) << r.errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(target));
    // The link itself is left in place.
    EXPECT_TRUE(QFileInfo(home + "/QZK.dat").isSymLink());
}
