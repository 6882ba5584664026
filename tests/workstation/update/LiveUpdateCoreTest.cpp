// The live update's run against real HTTP servers on 127.0.0.1, with real signatures and zip archives;
// the window's hooks record what the user would see.
#include "tests/support/TestEnv.h"
#include "tests/workstation/update/UpdateSite.h"
#include "workstation/LiveUpdateCore.h"
#include "workstation/ULiveUpdateStrings.h"

#include "base/Folders.h"
#include "base/ResStr.h"
#include "foundation/neZip_Zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

namespace {

class LiveUpdateCoreTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ws::registerLiveUpdateStrings();
        qzl::registerZipStrings();
        core.LocalVersion = "2.0.9.0";
        core.WindowsDir = "/usr/";
        core.SystemDir = "/usr/lib/";
        core.TempDir = qzl::tempDir();
        // ProgramDir ends in a slash because %APPDIR% is replaced by it directly, so
        // "%APPDIR%\Plugins" in a published list becomes program + "/Plugins", as the rewritten
        // list at the end of the accepted-update test expects.
        core.ProgramDir = program + "/";
        core.InstallationId = "2.0.9.0";
        core.AutoUpdate = true;
        // Runs verify against this publisher's key, and Publish and Resign sign with the same
        // publisher, so a fixture update passes until a case spoils it.
        core.PublicKey = publisher.PublicKey();
        core.hooks.addLogLine = [this](const QString &line) { log << line; };
        core.hooks.setProgressMaximum = [this](qint64 m) { maxima << m; };
        // Records the dialog text, inverts the flag passed in and answers with `answer`; with
        // AutoUpdate starting true, a shown dialog leaves it false, which the accepted and refused
        // runs both check.
        core.hooks.askRequest = [this](const QString &text, bool &flag) {
            asked << text;
            flag = !flag;
            return answer;
        };
        core.hooks.showWindow = [this] { ++shown; };
        // A clock that runs fast: the two-second wait after each visit passes without sleeping.
        core.hooks.clock = [this] { return now += 500; };
        // Pausing does nothing, so together with the fast clock no run really sleeps.
        core.hooks.pause = [](int) {};
    }

    // Fills all four mirror slots in order; slots beyond the given list get kDeadRoot, so only the
    // listed servers can answer and Roots({}) leaves every slot at kDeadRoot.
    void Roots(const QStringList &roots)
    {
        for (int i = 0; i < 4; ++i)
            core.MirrorRoots[i] = roots.value(i, kDeadRoot);
    }

    // A complete, signed update under `folder`'s QZL/ (file list under the given name).
    void Publish(const QString &folder, const QString &version = "2.0.10.0",
                 const QString &listName = "FileList.txt", const QString &product = "QZL")
    {
        // The archive holds two entries whose contents the tests read back after unpacking; `zip`
        // is kept so later signatures can hash the same bytes.
        zip = MakeZip({{"tool.bin", "new tool"}, {"qzl.png", "new icon"}});
        // The first line names the archive and its exact byte size, ending in ';' because the
        // parser drops the last character; each further line is name, number and destination,
        // separated by CRLF as published.
        fileList = "upd.zip," + QByteArray::number(zip.size()) +
                   ";\r\n"
                   "tool.bin,1,%APPDIR%\\Plugins\r\n"
                   "qzl.png,0,%APPDIR%\r\n";
        writeFile(folder + "/" + product + "/" + listName, fileList);
        // The signature covers the version, the archive's SHA-256 and the exact list bytes, so
        // changing any one of them after this point is expected to be rejected.
        writeFile(folder + "/" + product + "/" + listName + ".sig",
                  publisher.Sign(version, Sha256(zip), fileList));
        writeFile(folder + "/" + product + "/upd.zip", zip);
    }

    // Checks the temporary folder holds neither the archive nor its unpack folder.
    void ExpectNothingLeft(const char *when)
    {
        EXPECT_FALSE(QFileInfo::exists(core.TempDir + "upd.zip")) << when;
        EXPECT_FALSE(QFileInfo::exists(core.TempDir + "upd.zip.dir")) << when;
    }

    // Signs the published list again with its first line replaced (when `archiveLine` is given) and
    // `extra` appended.
    void Resign(const QString &site, const QByteArray &archiveLine, const QByteArray &extra = {})
    {
        if (!archiveLine.isEmpty())
            fileList = archiveLine + fileList.mid(fileList.indexOf('\r'));
        fileList += extra;
        writeFile(site + "/QZL/FileList.txt", fileList);
        writeFile(site + "/QZL/FileList.txt.sig", publisher.Sign("2.1.0.0", Sha256(zip), fileList));
    }

    // Resolved with canonicalPath; this exact text is what the expected install lines contain
    // after %APPDIR% is replaced.
    QString program = QDir(freshDir("program")).canonicalPath();
    Publisher publisher;
    LiveUpdateCore core;
    QStringList log, asked;
    QList<qint64> maxima;
    int shown = 0;
    // What askRequest returns; a test sets mrNo to refuse the update.
    int answer = LiveUpdateCore::mrYes;
    // Milliseconds on the fake clock, advanced by 500 on each call.
    qint64 now = 0;
    // The last published archive and list, which Resign and the spoiling lambdas read and rewrite.
    QByteArray zip, fileList;
};

} // namespace

// Expected results are 1 when a is newer, 0 when equal, -1 when older and -2 when either side is
// not a version.
TEST(LiveUpdateRules, VersionsCompareAsNumbers)
{
    struct Case
    {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"2.0.10.0", "2.0.9.0", 1},   // as text "2.0.10.0" < "2.0.9.0": the numbers decide
        {" 2.1.0.0 ", "2.0.0.69", 1}, // blanks around a version do not count
        {"2.1", "2.1.0.0", 0},        // missing parts are 0
        {"2.0.0.69", "2.0.0.70", -1}, {"2.0.x.0", "2.0.0.0", -2}, // not a version: never newer
        {"2..0", "2.0.0", -2},        {"", "1.0", -2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// The archive line splits at the comma: the name comes before it, and the size is read from the
// text between the comma and the last character. So "upd.zip,2048" reads "204", and a size that
// does not parse is 0.
TEST(LiveUpdateRules, ArchiveLineAndInstallLines)
{
    ws::registerLiveUpdateStrings();
    struct ArchiveCase
    {
        const char *line, *name;
        qint64 size;
    } archives[] = {
        {"upd.zip,2048;", "upd.zip", 2048},
        {"upd.zip,2048", "upd.zip", 204}, // the last character is never part of the size
        {"upd.zip,20x8;", "upd.zip", 0},  // not an integer: 0
        {"upd.zip", "", 0},               // no comma: no name
    };
    for (const ArchiveCase &c : archives) {
        QString name;
        qint64 size = -1;
        LiveUpdateCore::ParseArchiveLine(c.line, name, size);
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(size, c.size) << c.line;
    }

    // Each placeholder maps to one of these folders; the trailing slashes matter because the
    // replacement absorbs the backslash that follows, so "%APPDIR%\Plugins" becomes
    // "/opt/qzl/Plugins".
    LiveUpdateCore core;
    core.WindowsDir = "/usr/";
    core.SystemDir = "/usr/lib/";
    core.TempDir = "/tmp/qzl/";
    core.ProgramDir = "/opt/qzl/";
    struct LineCase
    {
        const char *line, *expected;
    } lines[] = {
        {"tool.exe,1,%APPDIR%\\Plugins", "tool.exe,1,/opt/qzl/Plugins"}, // the doubled separator goes
        {"data.db,2,%ROOTDIR%\\Data\\", "data.db,2,/Data/"},             // no drive letters here
        {"a,007,%USERTEMP%x", "a,7,/tmp/qzl/x"},                         // the number as written back
        {"b,3,%SYSTEMDIR%%WINDIR%", "b,3,/usr/lib/usr/"},
        {"c,4,%APPDIR%%APPDIR%", "c,4,/opt/qzl/%APPDIR%"}, // first occurrence only
        {"d,5,%appdir%", "d,5,%appdir%"},                  // case counts
    };
    for (const LineCase &c : lines)
        EXPECT_EQ(core.InstallLine(c.line), c.expected) << c.line;
    // A middle field that is not an integer throws ELiveUpdateError quoting the field; the
    // expected text shows the registered strings are used.
    try {
        core.InstallLine("e,one,%APPDIR%");
        ADD_FAILURE() << "a number that is not an integer must fail";
    } catch (const ELiveUpdateError &e) {
        EXPECT_STREQ(e.what(), "'one' is not a valid integer value");
    }
}

// A parsed signature verifies only against the same list bytes, version, archive hash and public
// key; each assertion below alters exactly one of them.
TEST(LiveUpdateRules, SignaturesBindListVersionAndKey)
{
    Publisher publisher, stranger;
    const QByteArray list = "upd.zip,10;\ntool.bin,1,%APPDIR%\n";
    const QByteArray sha = Sha256("archive");
    UpdateSignature s;
    ASSERT_TRUE(ParseUpdateSignature(publisher.Sign("2.1.0.0", sha, list), s, nullptr));
    EXPECT_TRUE(VerifyUpdateSignature(s, list, publisher.PublicKey()));
    EXPECT_FALSE(VerifyUpdateSignature(s, list + "x,1,/\n", publisher.PublicKey()));
    EXPECT_FALSE(VerifyUpdateSignature(s, list, stranger.PublicKey()));
    UpdateSignature other = s;
    other.Version = "2.2.0.0";
    EXPECT_FALSE(VerifyUpdateSignature(other, list, publisher.PublicKey()));
    other = s;
    // Flipping the lowest bit of the first hash byte is enough to fail verification.
    other.Sha256[0] = char(other.Sha256[0] ^ 1);
    EXPECT_FALSE(VerifyUpdateSignature(other, list, publisher.PublicKey()));

    // Three malformed signature texts: empty, fields with too-short hex values, and only a sha256
    // field. Each must fail to parse and must set a non-empty error.
    for (const char *bad : {"", "version=1\nsha256=00\nsignature=00\n",
                            "sha256="
                            "0000000000000000000000000000000000000000000000000000000000000000\n"}) {
        QString error;
        EXPECT_FALSE(ParseUpdateSignature(bad, s, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}

// With every slot dead, the run ends quietly with 0 after the first log line, and no dialog is
// asked or shown.
TEST_F(LiveUpdateCoreTest, NoSiteAnswersQuietly)
{
    Roots({});
    EXPECT_EQ(core.RunLiveUpdate(), 0);
    EXPECT_EQ(log, QStringList{"Checking version ..."});
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(shown, 0);
}

TEST_F(LiveUpdateCoreTest, FirstRootWithAVersionFileIsTheSiteAndAnOlderOneIsNotOffered)
{
    const QString empty = freshDir("empty"), second = freshDir("second"), third = freshDir("third");
    writeFile(second + "/QZL/FileVersion", "2.0.9.0\n"); // only the fallback name
    writeFile(third + "/QZL/FileVersion.txt", "9.0.0.0\n");
    LocalHttpServer a(empty), b(second), c(third);
    Roots({a.Root(), b.Root(), c.Root()});

    EXPECT_EQ(core.RunLiveUpdate(), 0);
    // SiteRoot is set to the root that answered even when the version it gives is not newer.
    EXPECT_EQ(core.SiteRoot, b.Root());
    EXPECT_EQ(log, (QStringList{"Checking version ...", "Site: " + b.Root(), "Software is up-to-date!"}));
    EXPECT_TRUE(asked.isEmpty());
    // Each root is visited with this order of requests: the update page carrying the local
    // version, then FileVersion.txt, then the fallback name FileVersion.
    EXPECT_EQ(b.Requests(), (QStringList{"/QZL/qzlupdate.aspx?fileversion=2.0.9.0", "/QZL/FileVersion.txt",
                                         "/QZL/FileVersion"}));
    EXPECT_TRUE(c.Requests().isEmpty());
    EXPECT_GE(now, 2000 * 2); // each visited root waited its two seconds
}

TEST_F(LiveUpdateCoreTest, AcceptedUpdateIsCheckedUnpackedAndListedFromTheRootsThatHaveIt)
{
    // The site has only the version; another root has the file list (fallback name) and the archive.
    const QString site = freshDir("site"), mirror = freshDir("mirror");
    // The blanks and the note line are kept in the dialog text, with the CRLF shown as a single
    // newline.
    writeFile(site + "/QZL/FileVersion.txt", "  2.0.10.0  \r\nFaster start-up\r\n");
    // The mirror carries the list under the fallback name "FileList" (and so "FileList.sig"); the
    // site has no list or archive at all.
    Publish(mirror, "2.0.10.0", "FileList");
    LocalHttpServer s(site), m(mirror);
    Roots({s.Root(), m.Root()});
    // A leftover file in the unpack folder must be gone after the run, so the folder is made
    // afresh rather than reused.
    writeFile(core.TempDir + "upd.zip.dir/stale.bin", "from an earlier run");

    EXPECT_EQ(core.RunLiveUpdate(), LiveUpdateCore::mrYes);
    EXPECT_EQ(asked, QStringList{"  2.0.10.0  \nFaster start-up"});
    EXPECT_FALSE(core.AutoUpdate); // the dialog's choice comes back
    EXPECT_EQ(shown, 1);
    const QString folder = core.TempDir + "upd.zip.dir";
    EXPECT_EQ(core.UnpackFolder, folder);
    EXPECT_EQ(readFile(folder + "/tool.bin"), "new tool");
    EXPECT_EQ(readFile(folder + "/qzl.png"), "new icon");
    EXPECT_FALSE(QFileInfo::exists(folder + "/stale.bin"));
    // The list copied beside the unpacked files has LF line ends and placeholders replaced with
    // the program folder, while the archive line stays as published.
    EXPECT_EQ(readFile(folder + "/FileList"), "upd.zip," + QByteArray::number(zip.size()) + ";\ntool.bin,1," +
                                                  program.toUtf8() + "/Plugins\nqzl.png,0," +
                                                  program.toUtf8() + "/\n");
    EXPECT_EQ(log, (QStringList{"Checking version ...", "Site: " + s.Root(), "Download filelist ...",
                                "Download \"upd.zip\" ...", "Process 1 of 2 \"tool.bin\" ...",
                                "Process 2 of 2 \"qzl.png\" ...", "Download Complete!"}));
    // Three progress maxima are set: two of 1 before the archive's download, then the archive's
    // byte size.
    EXPECT_EQ(maxima, (QList<qint64>{1, 1, zip.size()}));
    const QStringList fromMirror = m.Requests();
    EXPECT_TRUE(fromMirror.contains("/QZL/FileList.sig"));
    EXPECT_TRUE(fromMirror.contains("/QZL/upd.zip"));
    // The archive is first requested from the site, which lacks it, before the mirror provides it.
    EXPECT_TRUE(s.Requests().contains("/QZL/upd.zip")); // the site was asked first
    // The text downloads leave nothing behind in the temporary folder, and the unpacked archive goes.
    EXPECT_EQ(QDir(core.TempDir).entryList(QDir::Files), QStringList{});
}

// Symbolic links are planted at the archive's download name and at the unpack folder's name,
// pointing outside. A successful run must replace them as plain entries and leave the targets
// untouched.
TEST_F(LiveUpdateCoreTest, LinksLeftAtTheArchiveAndUnpackNamesAreReplacedNotFollowed)
{
    const QString site = freshDir("site"), outside = freshDir("outside");
    writeFile(site + "/QZL/FileVersion.txt", "2.0.10.0\n");
    Publish(site);
    writeFile(outside + "/kept.txt", "kept");
    writeFile(outside + "/folder/inner.txt", "inner");
    QDir(core.TempDir).removeRecursively();
    QDir().mkpath(core.TempDir);
    ASSERT_TRUE(QFile::link(outside + "/kept.txt", core.TempDir + "upd.zip"));
    ASSERT_TRUE(QFile::link(outside + "/folder", core.TempDir + "upd.zip.dir"));
    LocalHttpServer s(site);
    Roots({s.Root()});

    EXPECT_EQ(core.RunLiveUpdate(), LiveUpdateCore::mrYes);
    EXPECT_EQ(readFile(outside + "/kept.txt"), "kept");
    EXPECT_EQ(QDir(outside + "/folder").entryList(QDir::Files), QStringList{"inner.txt"});
    EXPECT_FALSE(QFileInfo(core.TempDir + "upd.zip").isSymLink());
    // The downloaded archive is removed after unpacking, so nothing remains at its name.
    EXPECT_FALSE(QFileInfo::exists(core.TempDir + "upd.zip"));
    EXPECT_FALSE(QFileInfo(core.UnpackFolder).isSymLink());
    EXPECT_EQ(readFile(core.UnpackFolder + "/tool.bin"), "new tool");
}

// Refusing still shows the window and still returns the dialog's flag, but no file list or archive
// may be requested and no unpack folder is set.
TEST_F(LiveUpdateCoreTest, AnsweringNoDownloadsNothing)
{
    const QString site = freshDir("site");
    writeFile(site + "/QZL/FileVersion.txt", "2.1.0.0\n");
    Publish(site, "2.1.0.0");
    LocalHttpServer s(site);
    Roots({s.Root()});
    answer = LiveUpdateCore::mrNo;
    EXPECT_EQ(core.RunLiveUpdate(), LiveUpdateCore::mrNo);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(core.AutoUpdate);
    EXPECT_TRUE(core.UnpackFolder.isEmpty());
    for (const QString &path : s.Requests())
        EXPECT_FALSE(path.contains("FileList") || path.contains("upd.zip")) << path.toStdString();
}

TEST_F(LiveUpdateCoreTest, UpdatesThatFailTheirChecksAreNeitherUnpackedNorListed)
{
    struct Case
    {
        const char *name;
        // The spoiler gets the fixture so it can reuse the published list, archive, publisher and
        // Resign.
        std::function<void(const QString &site, LiveUpdateCoreTest &t)> spoil;
        const char *message;
    } cases[] = {
        {"no signature", [](const QString &site, auto &) { QFile::remove(site + "/QZL/FileList.txt.sig"); },
         "does not carry a valid signature (no signature file)"},
        {"list changed after signing",
         [](const QString &site, auto &t) {
             writeFile(site + "/QZL/FileList.txt", t.fileList + "evil.so,1,%APPDIR%\r\n");
         },
         "(the signature does not match)"},
        {"signed by someone else",
         [](const QString &site, auto &t) {
             writeFile(site + "/QZL/FileList.txt.sig",
                       Publisher().Sign("2.1.0.0", Sha256(t.zip), t.fileList));
         },
         "(the signature does not match)"},
        {"an older signed update offered as newer",
         [](const QString &site, auto &t) {
             writeFile(site + "/QZL/FileList.txt.sig",
                       t.publisher.Sign("2.0.5.0", Sha256(t.zip), t.fileList));
         },
         "offers version 2.1.0.0, but its signed file list is for version 2.0.5.0"},
        {"archive replaced",
         [](const QString &site, auto &) {
             writeFile(site + "/QZL/upd.zip", MakeZip({{"tool.bin", "evil"}}));
         },
         "\"upd.zip\" does not match its signed checksum"},
        {"archive missing", [](const QString &site, auto &) { QFile::remove(site + "/QZL/upd.zip"); },
         "\"upd.zip\" could not be downloaded"},
        {"archive name leaves the folder",
         [](const QString &site, auto &t) {
             t.fileList.replace("upd.zip,", "../upd.zip,");
             writeFile(site + "/QZL/FileList.txt", t.fileList);
             writeFile(site + "/QZL/FileList.txt.sig",
                       t.publisher.Sign("2.1.0.0", Sha256(t.zip), t.fileList));
         },
         "names no valid archive (\"../upd.zip\")"},
        {"no file list", [](const QString &site, auto &) { QFile::remove(site + "/QZL/FileList.txt"); },
         "file list of the update could not be downloaded"},
        {"archive larger than its signed size",
         [](const QString &site, auto &t) { t.Resign(site, "upd.zip,100;"); },
         "\"upd.zip\" could not be downloaded"},
        {"no archive size", [](const QString &site, auto &t) { t.Resign(site, "upd.zip,;"); },
         "gives no valid size for the archive \"upd.zip\""},
        {"file name leaves the unpack folder",
         [](const QString &site, auto &t) { t.Resign(site, "", "../../evil.txt,1,%APPDIR%\r\n"); },
         "(\"../../evil.txt,1,"},
        {"destination outside the program folder",
         [](const QString &site, auto &t) { t.Resign(site, "", "tool.bin,1,%WINDIR%\r\n"); },
         "(\"tool.bin,1,/usr/\") cannot be installed: the destination is outside the program folder"},
        {"destination climbs out of the program folder",
         [](const QString &site, auto &t) { t.Resign(site, "", "tool.bin,1,%APPDIR%..\\..\r\n"); },
         "the destination is outside the program folder"},
        {"file not in the archive",
         [](const QString &site, auto &t) { t.Resign(site, "", "absent.bin,1,%APPDIR%\r\n"); },
         "the unpacked file is missing"},
        // The line is quoted whole and the reason still lands after it.
        {"file name holding a place holder",
         [](const QString &site, auto &t) { t.Resign(site, "", "a%sb.bin,1,%APPDIR%\r\n"); },
         "cannot be installed: the unpacked file is missing"},
    };
    // One server; the site is published afresh for every case.
    const QString site = freshDir("site");
    // The server keeps serving the same folder, so republishing under it between cases is enough.
    LocalHttpServer s(site);
    Roots({s.Root()});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary folder and the product folder are wiped first, so one case's leftovers
        // cannot satisfy the next case's checks.
        QDir(core.TempDir).removeRecursively();
        QDir().mkpath(core.TempDir);
        QDir(site + "/QZL").removeRecursively();
        writeFile(site + "/QZL/FileVersion.txt", "2.1.0.0\n");
        Publish(site, "2.1.0.0");
        c.spoil(site, *this);
        try {
            core.RunLiveUpdate();
            ADD_FAILURE() << "the run must fail";
        } catch (const ELiveUpdateError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.message)) << e.what();
        }
        EXPECT_TRUE(core.UnpackFolder.isEmpty());
        ExpectNothingLeft(c.name);
        // A name such as "../upd.zip" or "../../evil.txt" must not have written anything above the
        // temporary folder.
        EXPECT_FALSE(QFileInfo::exists(core.TempDir + "../upd.zip"));
        EXPECT_FALSE(QFileInfo::exists(core.TempDir + "../../evil.txt"));
    }
}

// A download replaces the target only on a complete successful HTTP answer: a 404, a body over the
// byte limit and a file: URL all leave "old" in place.
TEST(LiveUpdateDownload, OnlyACompleteSuccessfulAnswerReplacesTheFile)
{
    const QString site = freshDir("site");
    const QByteArray body(300000, 'b');
    writeFile(site + "/big.bin", body);
    LocalHttpServer s(site);
    const QString target = freshDir("out") + "/file";
    writeFile(target, "old");
    TBindStatusCallback callback;
    qint64 last = -1;
    callback.SetCurrent([&last](qint64 bytes) { last = bytes; });

    EXPECT_FALSE(ws::URLDownloadToFile(s.Root() + "missing.bin", target, &callback)); // 404
    EXPECT_EQ(readFile(target), "old");
    EXPECT_FALSE(ws::URLDownloadToFile(s.Root() + "big.bin", target, &callback, 1000)); // over the limit
    EXPECT_EQ(readFile(target), "old");
    EXPECT_FALSE(ws::URLDownloadToFile(QUrl::fromLocalFile(site + "/big.bin").toString(), target, &callback));
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(ws::URLDownloadToFile(s.Root() + "big.bin", target, &callback));
    EXPECT_EQ(readFile(target), body);
    // The progress callback's last report equals the full body size.
    EXPECT_EQ(last, body.size());
    // No partial or temporary file is left beside the target after the three failures and the
    // success.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files), QStringList{"file"});
}

// Each case makes one product's path slow: a slow version check counts as no answer (result 0),
// while a slow list or archive fails the run.
TEST_F(LiveUpdateCoreTest, SlowSitesRunOutOfTimeInsteadOfHoldingTheRun)
{
    // A site that sends 2 bytes a second: the version check gives up within its limit and tries no
    // further; the file list and the archive each have their own limit.
    // One server with a product folder per case.
    struct Case
    {
        const char *product, *slowPath;
        int expected;        // the run's result, or -1 when it fails
        const char *message; // the failure's text
    } cases[] = {
        {"A", "/A/FileVersion.txt", 0, ""},
        {"B", "/B/FileList.txt", -1, "file list of the update could not be downloaded"},
        {"C", "/C/upd.zip", -1, "\"upd.zip\" could not be downloaded"},
    };
    const QString site = freshDir("site");
    QStringList slow;
    for (const Case &c : cases) {
        // Every product folder gets a complete update, so only the path marked slow can hold a run
        // up.
        writeFile(site + "/" + c.product + "/FileVersion.txt", "2.1.0.0\n");
        Publish(site, "2.1.0.0", "FileList.txt", c.product);
        slow << c.slowPath;
    }
    // The slow paths go in the first field of the server's options; the other three fields stay
    // empty.
    LocalHttpServer s(site, {slow, {}, {}, {}});
    Roots({s.Root()});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slowPath);
        QDir(core.TempDir).removeRecursively();
        QDir().mkpath(core.TempDir);
        // The product folder chooses which published copy and which slow path this run meets.
        core.ProductFolder = c.product;
        // Short limits: what is tested is that each runs out, not how long it is. The check's limit
        // leaves room for the answers of the site that is not slow (a local server, even under load).
        core.CheckTimeLimit = 1000;
        core.TextTimeLimit = 500;
        core.ArchiveTimeLimit = 500;
        QElapsedTimer timer;
        timer.start();
        // Stays -1 when the run throws, which is what the failing cases expect.
        int result = -1;
        QString message;
        try {
            result = core.RunLiveUpdate();
        } catch (const ELiveUpdateError &e) {
            message = QString::fromUtf8(e.what());
        }
        // Each limit is a few seconds; without them the run would wait for the whole body (days).
        EXPECT_LT(timer.elapsed(), 30000);
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
        ExpectNothingLeft(c.slowPath);
    }
}

namespace {

// The code stays -1 when the tool does not finish within 30 seconds.
struct ToolRun
{
    int code = -1;
    QString out, errors;
};

// Runs qzl-sign-update from the test binary's folder; standard output is trimmed and standard
// error kept whole for messages.
ToolRun SignTool(const QStringList &args)
{
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/qzl-sign-update", args);
    ToolRun r;
    if (!p.waitForFinished(30000))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// The tool makes a key and prints "PublicKey=" plus hex. The key file must not be readable by
// group or others, and a second --new-key on the same path must exit with 1.
TEST_F(LiveUpdateCoreTest, AnUpdateSignedWithTheToolIsAcceptedWithTheKeyItPrints)
{
    const QString keys = freshDir("keys"), site = freshDir("site");
    const QString key = keys + "/update.key";
    const ToolRun made = SignTool({"--new-key", key});
    ASSERT_EQ(made.code, 0) << made.errors.toStdString();
    ASSERT_TRUE(made.out.startsWith("PublicKey=")) << made.out.toStdString();
    EXPECT_EQ(QFileInfo(key).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // A key is never overwritten.
    EXPECT_EQ(SignTool({"--new-key", key}).code, 1);

    Publish(site, "2.1.0.0");
    // The fixture's own signature is removed, so only the tool's signature is present when the run
    // verifies.
    QFile::remove(site + "/QZL/FileList.txt.sig");
    writeFile(site + "/QZL/FileVersion.txt", "2.1.0.0\r\nNew tools\r\n");
    // Called without a version argument, the tool signs the list and prints the same public key
    // line as when it made the key.
    const ToolRun signedRun = SignTool({key, site + "/QZL/FileList.txt"});
    ASSERT_EQ(signedRun.code, 0) << signedRun.errors.toStdString();
    EXPECT_EQ(signedRun.out, made.out);

    // A list whose first line gives another size than the archive's is not signed.
    const QString other = freshDir("other");
    writeFile(other + "/upd.zip", zip);
    writeFile(other + "/FileList.txt", "upd.zip,12;\r\n");
    // The first line claims 12 bytes, but the archive beside the list has its real size, so
    // signing must fail, naming that size, and write no signature.
    const ToolRun wrongSize = SignTool({key, other + "/FileList.txt", "2.1.0.0"});
    EXPECT_EQ(wrongSize.code, 1);
    EXPECT_TRUE(wrongSize.errors.contains("must give the archive's size, " + QString::number(zip.size())))
        << wrongSize.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(other + "/FileList.txt.sig"));

    LocalHttpServer s(site);
    Roots({s.Root()});
    // The key is the hex after the "PublicKey=" prefix, decoded to bytes, replacing the fixture
    // publisher's key.
    core.PublicKey = QByteArray::fromHex(made.out.mid(int(qstrlen("PublicKey="))).toLatin1());
    EXPECT_EQ(core.RunLiveUpdate(), LiveUpdateCore::mrYes);
    EXPECT_EQ(readFile(core.UnpackFolder + "/tool.bin"), "new tool");
    // Removes the unpacked files the accepted run left in the temporary folder.
    QDir(core.UnpackFolder).removeRecursively();
}
