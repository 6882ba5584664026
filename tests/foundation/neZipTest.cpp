// The zip component over the real libUnzDll.so, with real archives and a scripted asker.
#include "base/Folders.h"
#include "base/ResStr.h"
#include "foundation/neZip.h"
#include "foundation/widgets/neZipDialogs.h"
#include "tests/platform/unzip/ZipFixtures.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <system_error>

// Archives are described with designated initializers that leave most fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace qzl::test;

namespace {

// Stands in for the dialogs: every call is recorded, and replies come from the queues the test
// fills beforehand. With nothing queued, a question gets its default button and a password box
// counts as cancelled, so a test that scripts nothing sees the component's default choices.
struct ScriptedAsker : TZipAsker
{
    // One recorded call to Ask, kept whole so tests can check the caption, the cancel option, the
    // default button and the icon, not only the text.
    struct Question
    {
        QString caption;
        QString text;
        bool withCancel;
        TZipButton defaultButton;
        TZipIcon icon;
    };
    // Every question in the order asked; tests compare its size to count how many dialogs a run
    // raised.
    std::vector<Question> questions;
    // Texts passed to Inform, which has no answer; these are the messages that end or refuse a
    // run.
    QStringList informed;
    // Prompts shown by AskPassword, one per request, including requests that got no password back.
    QStringList prompts;
    // Replies handed out one per Ask, front first.
    std::deque<TZipButton> answers;
    std::deque<QString> passwords;  // an empty text: the box is cancelled

    void Inform(const QString &, const QString &text) override { informed << text; }
    TZipButton Ask(const QString &caption, const QString &text, bool withCancel, TZipButton defaultButton,
                   TZipIcon icon) override
    {
        // Recorded before the reply is chosen, so a question is logged even when the queue is
        // empty.
        questions.push_back({caption, text, withCancel, defaultButton, icon});
        // No scripted answer left: the component's own default is taken, as if the user just
        // pressed Enter.
        if (answers.empty())
            return defaultButton;
        const TZipButton b = answers.front();
        answers.pop_front();
        return b;
    }
    bool AskPassword(const QString &, const QString &prompt, QString &password) override
    {
        prompts << prompt;
        // An exhausted queue yields an empty text, which the return value below reports as a
        // cancelled box.
        password = passwords.empty() ? QString() : passwords.front();
        if (!passwords.empty())
            passwords.pop_front();
        // Success is judged only by a non-empty text, so a queued empty string also acts as a
        // cancel.
        return !password.isEmpty();
    }
};

// Fixture shared by every test: one component wired to one scripted asker. The asker is a member,
// so tests that reset it by assignment keep the same address that SetUp handed to the component.
class Zip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The component's message texts must be registered before any error or question is built,
        // since tests compare those texts word for word.
        qzl::registerZipStrings();
        // The application name becomes the caption of the component's questions; the overwrite
        // test expects exactly "qzl".
        QCoreApplication::setApplicationName(QStringLiteral("qzl"));
        zip.SetAsker(&asker);
        // Off by default so runs stay headless; only the progress-form test switches it back on.
        zip.SetShowProgressDialog(false);
    }

    // Sets both the access and modification time to t seconds, with no nanoseconds, so overwrite
    // tests can place a file a known distance before or after a zipped entry's time.
    void setMtime(const QString &path, int64_t t)
    {
        struct timespec times[2] = {{t, 0}, {t, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }

    ScriptedAsker asker;
    TnezpZip zip;
};

// Writes a 16-bit little-endian value into the end-of-central-directory record at the given byte
// offset from its signature. Under the standard layout, offset 4 is this disk's number and offset
// 6 is the disk that holds the central directory.
QByteArray patchEndRecord(QByteArray bytes, int offset, uint16_t value)
{
    // Searches from the end, so a match is the last end record in the bytes, the one a reader
    // finds first.
    const qsizetype at = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    bytes[at + offset] = static_cast<char>(value & 0xff);
    bytes[at + offset + 1] = static_cast<char>(value >> 8);
    return bytes;
}

}  // namespace

// Opening a path that does not exist creates an empty archive there, fires one contents-changed
// event, and clears any password set before the open.
TEST_F(Zip, MissingArchiveBecomesTheEmptyArchiveAndExtractsNothing)
{
    const QString dir = freshDir();
    int changed = 0;
    zip.OnContentsChanged = [&](QObject *sender) {
        EXPECT_EQ(sender, &zip);
        ++changed;
    };
    zip.SetPassword(QStringLiteral("kept?"));
    zip.OpenArchive(dir + "/download.zip");
    // The file written is just the 22-byte end record: its 4-byte signature followed by 18 zero
    // bytes, so the record starts at offset 0.
    EXPECT_EQ(readFile(dir + "/download.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    EXPECT_TRUE(zip.Directory().empty());
    EXPECT_EQ(zip.EndRecordPosition(), 0);
    EXPECT_TRUE(zip.Password().isEmpty());
    // One notification per open, with the component itself as sender.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(zip.GetaBase()->About(), "3.4.2005.398");
    EXPECT_EQ(zip.aBase().Zip(), &zip);

    // As after a failed download: nothing runs and the extract folder is not created.
    zip.SetExtractFolder(dir + "/download.zip.dir");
    // No entries means no library run: the count is 0, no folder is made and nothing is reported.
    EXPECT_EQ(zip.ExtractFiles(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir + "/download.zip.dir"));
    EXPECT_TRUE(asker.informed.isEmpty());

    // A name in a folder that cannot be made gives the creation error.
    writeFile(dir + "/file", "x");
    // The parent "file" is a regular file, so the archive cannot be created below it and the open
    // throws instead of making an empty archive.
    try {
        zip.OpenArchive(dir + "/file/a.zip");
        FAIL() << "no error";
    } catch (const ZipException &e) {
        EXPECT_EQ(e.Message(), "Unable to create \n\"" + dir + "/file/a.zip\"");
    }
}

// Covers listing: folder entries, stored versus deflated entries, the archive comment, OEM names,
// zip64 sizes and the encryption flag.
TEST_F(Zip, ReadsTheCentralDirectory)
{
    const QString dir = freshDir();
    makeZip(dir + "/a.zip",
            {{.name = "folder/", .data = ""},
             {.name = "folder/one.txt", .data = sampleData(5000)},
             {.name = "two.bin", .data = "22", .deflate = false}},
            "the comment");
    // A self-extractor's bytes before the archive do not matter on a single disk.
    writeFile(dir + "/sfx.zip", QByteArray(4096, 'M') + readFile(dir + "/a.zip"));
    // Both files hold the same archive; the second has 4096 bytes in front, and every value
    // checked must come out the same.
    for (const QString name : {"a.zip", "sfx.zip"}) {
        zip.OpenArchive(dir + "/" + name);
        ASSERT_EQ(zip.Directory().size(), 3u) << name.toStdString();
        // Listed names use backslashes as separators, including the trailing one of a folder
        // entry.
        EXPECT_EQ(zip.Directory()[0].FileName, "folder\\");
        EXPECT_EQ(zip.Directory()[1].FileName, "folder\\one.txt");
        EXPECT_EQ(zip.Directory()[1].UncompressedSize(), 5000);
        EXPECT_EQ(zip.Directory()[2].Header.ComprMethod, 0);
        EXPECT_FALSE(zip.Directory()[2].Encrypted);
        EXPECT_EQ(zip.ZipComment(), "the comment");
        EXPECT_FALSE(zip.OemNames());
        EXPECT_EQ(zip.EndRecord().TotalEntries, 3);
        // The end record sits 22 bytes plus the 11-byte comment "the comment" before the end of
        // the file; for sfx.zip the prefix moves it 4096 bytes further in.
        EXPECT_EQ(zip.EndRecordPosition(), QFileInfo(dir + "/" + name).size() - 22 - 11);
    }
    zip.SetExtractFolder(dir + "/out");
    zip.SetExtrOptions(ExtrDirNames);
    // Two, not three: the folder entry is not counted as an extracted file. The loop above left
    // sfx.zip open, so the prefixed archive is the one extracted.
    EXPECT_EQ(zip.ExtractFiles(), 2);
    EXPECT_EQ(readFile(dir + "/out/two.bin"), "22");

    // The first entry decides whether names are in the OEM code page (MS-DOS host).
    makeZip(dir + "/dos.zip", {{.name = "caf\x82.txt", .data = "1", .madeBy = 0x0014}});
    zip.OpenArchive(dir + "/dos.zip");
    EXPECT_TRUE(zip.OemNames());
    EXPECT_EQ(zip.Directory()[0].FileName, QString::fromUtf8("café.txt"));

    // Sizes beyond 32 bits come from the zip64 extra field.
    makeZip(dir + "/big.zip", {{.name = "huge.bin", .data = "x", .declaredSize = 5ull << 30}});
    zip.OpenArchive(dir + "/big.zip");
    ASSERT_EQ(zip.Directory().size(), 1u);
    // The 32-bit header field keeps the zip64 marker 0xFFFFFFFF, while UncompressedSize() reports
    // the real value from the extra field: 5 << 30 = 5368709120.
    EXPECT_EQ(zip.Directory()[0].Header.UnComprSize, 0xFFFFFFFFu);
    EXPECT_EQ(zip.Directory()[0].UncompressedSize(), int64_t(5) << 30);

    makeEncryptedZip(dir + "/e.zip", "pw", {{"s.txt", "secret"}});
    zip.OpenArchive(dir + "/e.zip");
    ASSERT_EQ(zip.Directory().size(), 1u);
    EXPECT_TRUE(zip.Directory()[0].Encrypted);
}

// Builds 66000 empty entries named "f0" to "f65999", more than a 16-bit count can hold.
TEST_F(Zip, ListsMoreThan65535Entries)
{
    // The end record's 16-bit count says 0xFFFF; the zip64 record holds the real one.
    const QString dir = freshDir();
    std::vector<std::string> names(66000);
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = "f" + std::to_string(i);
    // Written as minizip writes it: no zip64 record, the count left at 0xFFFF.
    makeEmptyEntriesZip(dir + "/many.zip", names);
    zip.OpenArchive(dir + "/many.zip");
    // The count read from the end record stays at the 0xFFFF marker, yet the listing below still
    // has all 66000 entries, so the listing does not stop at that count.
    EXPECT_EQ(zip.EndRecord().TotalEntries, 0xFFFF);
    ASSERT_EQ(zip.Directory().size(), 66000u);
    EXPECT_EQ(zip.Directory().back().FileName, "f65999");
}

TEST_F(Zip, ReadsZip64EndRecords)
{
    const QString dir = freshDir();
    // The external tool's option forces zip64 records even for this tiny archive.
    makeZipWithTool(dir + "/z64.zip", {"-fz"}, {{"a.txt", "aaa"}, {"b.txt", "bb"}});
    writeFile(dir + "/sfx64.zip", QByteArray(3000, 'M') + readFile(dir + "/z64.zip"));
    for (const QString name : {"z64.zip", "sfx64.zip"}) {
        zip.OpenArchive(dir + "/" + name);
        // The 32-bit central offset is the zip64 marker, so the real offset must come from the
        // zip64 record; this holds with and without the 3000-byte prefix.
        EXPECT_EQ(zip.EndRecord().CentralOffset, 0xFFFFFFFFu) << name.toStdString();
        ASSERT_EQ(zip.Directory().size(), 2u) << name.toStdString();
        EXPECT_EQ(zip.Directory()[1].FileName, "b.txt");
        EXPECT_EQ(zip.Directory()[1].UncompressedSize(), 2);
    }
    // minizip cannot open a zip64 archive behind prepended bytes; the plain one extracts.
    zip.OpenArchive(dir + "/z64.zip");
    zip.SetExtractFolder(dir + "/out");
    EXPECT_EQ(zip.ExtractFiles(), 2);
    EXPECT_EQ(readFile(dir + "/out/b.txt"), "bb");
}

// Each broken archive must throw its exact message and leave the listing empty, not keep the
// previous one.
TEST_F(Zip, InvalidArchivesGiveTheirErrors)
{
    const QString dir = freshDir();
    makeZip(dir + "/a.zip", {{.name = "a.txt", .data = "a"}});
    const QByteArray good = readFile(dir + "/a.zip");
    QByteArray badCentral = good;
    // The last byte of the first central header's signature is overwritten, so the end record
    // still parses but the header no longer matches its signature.
    badCentral[badCentral.indexOf(QByteArray("PK\x01\x02", 4)) + 3] = '\x09';
    const QString notValid = "\"%1\"\nis not a valid Zip file.";
    struct Case
    {
        const char *why;
        QByteArray bytes;
        QString message;  // %1: the archive's name
    } cases[] = {
        {"not a zip file", "just some text that is long enough", notValid},
        {"end record more than 65535 bytes before the end", good + QByteArray(70000, 'x'), notValid},
        {"disk number above 1000", patchEndRecord(good, 4, 1001), notValid},
        {"central header signature", badCentral, "Error reading CentralFileHeader."},
    };
    for (const Case &c : cases) {
        const QString path = writeFile(dir + "/bad.zip", c.bytes);
        try {
            zip.OpenArchive(path);
            ADD_FAILURE() << c.why;
        } catch (const ZipException &e) {
            // Only messages with a %1 placeholder get the archive path filled in.
            EXPECT_EQ(e.Message(), c.message.contains("%1") ? c.message.arg(path) : c.message) << c.why;
        }
        // A failed open leaves an empty directory rather than what the previous iteration listed.
        EXPECT_TRUE(zip.Directory().empty()) << c.why;
    }

    // The end record is found behind trailing bytes within 65535 by the backward search.
    QBuffer buffer;
    buffer.setData(good + QByteArray(1000, 'x'));
    buffer.open(QIODevice::ReadOnly);
    // The result is an offset from the start: with 1000 trailing bytes the record still begins 22
    // bytes before the end of the original archive.
    EXPECT_EQ(TZip::FindEndOfCentralDirectory(buffer), good.size() - 22);
    QBuffer tiny;
    // Only the 4-byte signature, shorter than the 22-byte record, so no record can be found and -1
    // is returned.
    tiny.setData("PK\x05\x06");
    tiny.open(QIODevice::ReadOnly);
    EXPECT_EQ(TZip::FindEndOfCentralDirectory(tiny), -1);
}

TEST_F(Zip, SpannedArchivesAndMissingFolders)
{
    const QString dir = freshDir();
    makeZip(dir + "/a.zip", {{.name = "a.txt", .data = "a"}});
    const QByteArray good = readFile(dir + "/a.zip");

    // The last disk of a spanned set: listed, but not extracted.
    writeFile(dir + "/last.zip", patchEndRecord(patchEndRecord(good, 4, 1), 6, 1));
    zip.OpenArchive(dir + "/last.zip");
    EXPECT_EQ(zip.Directory().size(), 1u);
    zip.SetExtractFolder(dir + "/out");
    EXPECT_EQ(zip.ExtractFiles(), 0);
    EXPECT_EQ(asker.informed,
              QStringList{"Cannot Add, Delete or Extract from a multiple disk Zip file...\nMerge "
                          "this Zip file onto the hard disk before retrying."});
    // The refusal comes before the extract folder would be made.
    EXPECT_FALSE(QFileInfo::exists(dir + "/out"));

    // The central directory on another disk: as if the disk prompt were cancelled.
    writeFile(dir + "/other.zip", patchEndRecord(good, 4, 1));
    zip.OpenArchive(dir + "/other.zip");
    EXPECT_TRUE(zip.Directory().empty());

    // An extract folder that cannot be made, and one that is a file.
    zip.OpenArchive(dir + "/a.zip");
    writeFile(dir + "/file", "x");
    // The parent is a regular file, so the folder cannot be made; the run is refused with a
    // message instead of throwing.
    zip.SetExtractFolder(dir + "/file/sub");
    EXPECT_EQ(zip.ExtractFiles(), 0);
    EXPECT_EQ(asker.informed.last(),
              "Unable to extract files to:\n\"" + dir + "/file/sub\"\nThis folder does not exist.");
    zip.SetExtractFolder(dir + "/file");
    // An existing file used as the extract folder throws a system error and leaves that file
    // untouched.
    EXPECT_THROW(zip.ExtractFiles(), std::system_error);
    EXPECT_EQ(readFile(dir + "/file"), "x");
    // The library was unloaded and the component is free for the next extraction.
    zip.SetExtractFolder(dir + "/out");
    // A failed run must not leave the component busy: the next extraction succeeds.
    EXPECT_EQ(zip.ExtractFiles(), 1);
}

// The library folder, when set, must name a library the component can use. A missing library and
// one without the entry point give the same load message; a wrong version gives its own.
TEST_F(Zip, LoadsTheLibraryFromTheProgramFolderOnly)
{
    const QString dir = freshDir();
    makeZip(dir + "/a.zip", {{.name = "a.txt", .data = "a"}});
    zip.OpenArchive(dir + "/a.zip");
    zip.SetExtractFolder(dir + "/out");
    struct Case
    {
        const char *why;
        QString folder;
        QString message;
    } cases[] = {
        {"no library", dir, "Unable to load \"" + dir + "/libUnzDll.so\"."},
        {"no UnzDllExec", qzl::programDir() + "/unzdll-noexec",
         "Unable to load \"" + qzl::programDir() + "/unzdll-noexec/libUnzDll.so\"."},
        {"version 159", qzl::programDir() + "/unzdll-159",
         "Error - invalid version of ZipDll.dll or libUnzDll.so"},
        // A relative folder is taken from the program folder, never from the current one.
        {"relative folder", "unzdll-159", "Error - invalid version of ZipDll.dll or libUnzDll.so"},
    };
    // Each case throws from ExtractFiles, so nothing reaches the extract folder (checked after the
    // loop).
    for (const Case &c : cases) {
        zip.SetLibraryFolder(c.folder);
        try {
            zip.ExtractFiles();
            ADD_FAILURE() << c.why;
        } catch (const ZipException &e) {
            EXPECT_EQ(e.Message(), c.message) << c.why;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir + "/out/a.txt"));

    // A wrong library in the current folder is not picked up.
    const QString cwd = QDir::currentPath();
    const QString here = freshDir();
    // A wrong-version copy of the library sits in the new current folder; with an empty library
    // folder the component must still use the program folder's good library and extract the single
    // file.
    QFile::copy(qzl::programDir() + "/unzdll-159/libUnzDll.so", here + "/libUnzDll.so");
    ASSERT_TRUE(QDir::setCurrent(here));
    zip.SetLibraryFolder(QString());
    int extracted = -1;
    EXPECT_NO_THROW(extracted = zip.ExtractFiles());
    // Restored before the checks below so a failed expectation cannot leave the process in the
    // temporary folder.
    QDir::setCurrent(cwd);
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(readFile(dir + "/out/a.txt"), "a");
}

TEST_F(Zip, ExtractsWithEventsIntoNewFolders)
{
    const QString dir = freshDir();
    const std::string big = sampleData(150000);
    makeZip(dir + "/a.zip", {{.name = "d/big.txt", .data = big},
                             {.name = "small.txt", .data = "small"},
                             {.name = "d/e/empty.txt", .data = ""}});
    zip.OpenArchive(dir + "/a.zip");
    // Three nested folders that do not exist yet; the extraction creates them.
    zip.SetExtractFolder(dir + "/x/y/z");
    zip.SetExtrOptions(ExtrUpdate | ExtrDirNames);
    // The specs are cleared by the run (checked below), so they must be set again before each
    // extraction.
    zip.SetFileSpecs({"*"});

    QStringList begun;
    int64_t progressBytes = 0;
    std::vector<int> positions;
    int ends = 0;
    // Called once per entry, before its bytes. The count is all 3 entries and the total is their
    // summed sizes: 150000 + 5 + 0.
    zip.OnZEDBeginFileEvent
        = [&](QObject *, const QString &name, int64_t size, int64_t count, int64_t total) {
              begun << QStringLiteral("%1:%2").arg(name).arg(size);
              positions.push_back(zip.ProgressPosition());
              EXPECT_EQ(count, 3);
              EXPECT_EQ(total, static_cast<int64_t>(big.size() + 5));
          };
    // The done value is a per-call amount, so the sum across calls must equal the batch total.
    zip.OnZEDProgressEvent = [&](QObject *, const QString &, int64_t done, int64_t total) {
        progressBytes += done;
        EXPECT_EQ(total, static_cast<int64_t>(big.size() + 5));
    };
    zip.OnZEDEndBatchEvent = [&](QObject *, int64_t skipped, int64_t count, int64_t) {
        ++ends;
        EXPECT_EQ(skipped, 0);
        EXPECT_EQ(count, 3);
    };
    EXPECT_EQ(zip.ExtractFiles(), 3);
    EXPECT_EQ(begun,
              QStringList({QString("d/big.txt:%1").arg(big.size()), "small.txt:5", "d/e/empty.txt:0"}));
    EXPECT_EQ(progressBytes, static_cast<int64_t>(big.size() + 5));
    EXPECT_EQ(zip.BytesDone(), progressBytes);
    // bytes done x 65535 / total, rounded: 150000 of 150005 bytes is 65532.8.
    EXPECT_EQ(positions, std::vector<int>({0, 65533, 65535}));
    EXPECT_EQ(zip.ProgressPosition(), 65535);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(readFile(dir + "/x/y/z/d/big.txt").toStdString(), big);
    EXPECT_TRUE(QFileInfo(dir + "/x/y/z/d/e/empty.txt").isFile());
    EXPECT_TRUE(zip.FileSpecs().isEmpty());  // cleared after each extraction

    // Without an extract folder the files go beside the archive; a batch of 0 bytes keeps the bar at 0
    // until the end.
    makeZip(dir + "/empty.zip", {{.name = "e1.txt", .data = ""}, {.name = "e2.txt", .data = ""}});
    zip.OpenArchive(dir + "/empty.zip");
    // An empty folder makes the files land beside the archive, in dir itself.
    zip.SetExtractFolder(QString());
    positions.clear();
    zip.OnZEDBeginFileEvent = [&](QObject *, const QString &, int64_t, int64_t, int64_t) {
        positions.push_back(zip.ProgressPosition());
    };
    zip.OnZEDEndBatchEvent = nullptr;
    // With trace on, the library writes its trace texts to a file (the expected file name is
    // checked below).
    zip.SetTrace(true);
    EXPECT_EQ(zip.ExtractFiles(), 2);
    // The library's trace texts, one per line, in a file named after the program.
    EXPECT_EQ(readFile(qzl::dataPath("test_foundation_zip.trace")),
              "Extracting e1.txt\r\nExtracting e2.txt\r\n");
    // With a total of 0 the bar cannot advance per file, so each begin event sees 0 and only the
    // end sets 65535.
    EXPECT_EQ(positions, std::vector<int>({0, 0}));
    EXPECT_EQ(zip.ProgressPosition(), 65535);
    EXPECT_TRUE(QFileInfo(dir + "/e1.txt").isFile());
}

// Runs each option set against an existing f.txt placed two hours older or newer than the zipped
// entry, then checks the content, whether g.txt was extracted, and any question asked.
TEST_F(Zip, OverwriteFollowsTheOptionsAndAnswers)
{
    const QString dir = freshDir();
    const ZipEntry entry{.name = "f.txt", .data = "new"};
    makeZip(dir + "/a.zip", {entry, {.name = "g.txt", .data = "g"}});
    const int64_t zipped = entryTime(entry);
    // The two overwrite questions: an older file gets a Question icon with Yes as default, a newer
    // or equal one an Error icon with No as default.
    const QString older = "\"f.txt\" is older than the zipped file.\nOverwrite this file? ...";
    const QString newer
        = "\"f.txt\" is the same age or newer than the zipped file.\nDo you really want to "
          "overwrite this file? ...";
    struct Case
    {
        const char *why;
        int options;
        bool existingOlder;
        std::deque<TZipButton> answers;
        QString question;  // empty: none asked
        TZipButton defaultButton;
        TZipIcon icon;
        QByteArray expected;
        bool gExtracted;
    } cases[] = {
        {"options 0 overwrite silently", 0, false, {}, {}, {}, {}, "new", true},
        {"update: an older file is replaced", ExtrUpdate, true, {}, {}, {}, {}, "new", true},
        {"update: a newer file is kept", ExtrUpdate, false, {}, {}, {}, {}, "old", true},
        {"freshen: an older file is replaced", ExtrFreshen, true, {}, {}, {}, {}, "new", false},
        {"ask, older, Yes",
         ExtrAskOverwrite,
         true,
         {TZipButton::Yes},
         older,
         TZipButton::Yes,
         TZipIcon::Question,
         "new",
         true},
        {"ask, newer, No",
         ExtrAskOverwrite,
         false,
         {TZipButton::No},
         newer,
         TZipButton::No,
         TZipIcon::Error,
         "old",
         true},
        // Cancel keeps the file and stops the run before the next entry.
        {"ask, newer, Cancel",
         ExtrAskOverwrite,
         false,
         {TZipButton::Cancel},
         newer,
         TZipButton::No,
         TZipIcon::Error,
         "old",
         false},
    };
    for (const Case &c : cases) {
        const QString out = freshDir();
        writeFile(out + "/f.txt", "old");
        // 7200 seconds on either side of the entry's time, far enough that rounding of zip
        // timestamps cannot flip the comparison.
        setMtime(out + "/f.txt", c.existingOlder ? zipped - 7200 : zipped + 7200);
        // A fresh asker per case, so questions and answers from earlier cases do not carry over;
        // the component still holds its address.
        asker = ScriptedAsker();
        asker.answers = c.answers;
        zip.OpenArchive(dir + "/a.zip");
        zip.SetExtractFolder(out);
        zip.SetExtrOptions(c.options);
        zip.ExtractFiles();
        EXPECT_EQ(readFile(out + "/f.txt"), c.expected) << c.why;
        EXPECT_EQ(QFileInfo::exists(out + "/g.txt"), c.gExtracted) << c.why;
        if (c.question.isEmpty()) {
            EXPECT_TRUE(asker.questions.empty()) << c.why;
            continue;
        }
        ASSERT_EQ(asker.questions.size(), 1u) << c.why;
        EXPECT_EQ(asker.questions[0].text, c.question) << c.why;
        // The caption is the application name set in SetUp.
        EXPECT_EQ(asker.questions[0].caption, "qzl") << c.why;
        EXPECT_TRUE(asker.questions[0].withCancel) << c.why;
        EXPECT_EQ(asker.questions[0].defaultButton, c.defaultButton) << c.why;
        EXPECT_EQ(asker.questions[0].icon, c.icon) << c.why;
    }
}

// Maps each option set to the files the run leaves behind. old.txt exists on disk and is an hour
// older than its entry, so update and freshen both replace it.
TEST_F(Zip, ExtractOptionsReachTheLibrary)
{
    const QString dir = freshDir();
    const ZipEntry old{.name = "old.txt", .data = "zipped"};
    makeZip(dir + "/a.zip", {{.name = "d/new.txt", .data = "new"}, old});
    struct Case
    {
        const char *why;
        int options;
        int result;
        QStringList files;
        QByteArray oldContent;
    } cases[] = {
        {"0: overwrite, flat", 0, 2, {"new.txt", "old.txt"}, "zipped"},
        {"update", ExtrUpdate, 2, {"new.txt", "old.txt"}, "zipped"},
        {"freshen: only files already there", ExtrFreshen, 1, {"old.txt"}, "zipped"},
        {"freshen with update is update", ExtrFreshen | ExtrUpdate, 2, {"new.txt", "old.txt"}, "zipped"},
        {"test alone: checked, nothing written", ExtrTest, 2, {"old.txt"}, "on disk"},
        {"test with update is no test", ExtrTest | ExtrUpdate, 2, {"new.txt", "old.txt"}, "zipped"},
        {"folder names", ExtrDirNames | ExtrUpdate, 2, {"d", "d/new.txt", "old.txt"}, "zipped"},
    };
    for (const Case &c : cases) {
        const QString out = freshDir();
        writeFile(out + "/old.txt", "on disk");
        setMtime(out + "/old.txt", entryTime(old) - 3600);
        zip.OpenArchive(dir + "/a.zip");
        zip.SetExtractFolder(out);
        zip.SetExtrOptions(c.options);
        EXPECT_EQ(zip.ExtractFiles(), c.result) << c.why;
        EXPECT_EQ(listTree(out), c.files) << c.why;
        EXPECT_EQ(readFile(out + "/old.txt"), c.oldContent) << c.why;
        // No option combination here raises a question.
        EXPECT_TRUE(asker.questions.empty()) << c.why;
    }
}

// Each case scripts the password box and the follow-up question, then checks the prompts, the
// questions and the count of files extracted.
TEST_F(Zip, PasswordQuestions)
{
    const QString dir = freshDir();
    makeEncryptedZip(dir + "/e.zip", "secret", {{"s.txt", "one"}, {"t.txt", "two"}});
    const QString fresh = "A new password is required for \"s.txt\"";
    const QString retry = "Password is invalid, please retry ...";
    const QString none
        = "No password was entered so the file will not be extracted...\nDo you wish to continue "
          "extracting other files?";
    struct Case
    {
        const char *why;
        std::deque<QString> passwords;
        std::deque<TZipButton> answers;
        QStringList prompts;
        QStringList questions;
        int extracted;
    } cases[] = {
        {"entered", {"secret"}, {}, {fresh}, {}, 2},
        {"wrong, then right", {"x", "secret"}, {}, {fresh, retry}, {}, 2},
        // Declining one file and going on asks again for the next.
        {"none, go on",
         {},
         {TZipButton::Yes, TZipButton::Yes},
         {fresh, "A new password is required for \"t.txt\""},
         {none, none},
         0},
        {"none, stop", {}, {TZipButton::No}, {fresh}, {none}, 0},
    };
    for (const Case &c : cases) {
        const QString out = freshDir();
        asker = ScriptedAsker();
        asker.passwords = c.passwords;
        asker.answers = c.answers;
        zip.OpenArchive(dir + "/e.zip");
        zip.SetExtractFolder(out);
        EXPECT_EQ(zip.ExtractFiles(), c.extracted) << c.why;
        EXPECT_EQ(asker.prompts, c.prompts) << c.why;
        QStringList questions;
        for (const auto &q : asker.questions)
            questions << q.text;
        EXPECT_EQ(questions, c.questions) << c.why;
        // Only full runs leave t.txt to check.
        if (c.extracted == 2) {
            EXPECT_EQ(readFile(out + "/t.txt"), "two") << c.why;
        }
    }

    // A password set beforehand is used without asking; opening an archive clears it.
    asker = ScriptedAsker();
    zip.OpenArchive(dir + "/e.zip");
    // Set after the open, because opening clears the password, as the last check shows.
    zip.SetPassword("secret");
    zip.SetExtractFolder(freshDir());
    EXPECT_EQ(zip.ExtractFiles(), 2);
    EXPECT_TRUE(asker.prompts.isEmpty());
    zip.OpenArchive(dir + "/e.zip");
    EXPECT_TRUE(zip.Password().isEmpty());
}

TEST_F(Zip, CrcErrorQuestion)
{
    const QString dir = freshDir();
    // A stored CRC of 1 that does not match the data, so bad.txt fails its check after extraction.
    makeZip(dir + "/a.zip",
            {{.name = "bad.txt", .data = "payload", .crc = 1u}, {.name = "good.txt", .data = "ok"}});
    struct Case
    {
        TZipButton answer;
        QStringList files;
    } cases[] = {
        {TZipButton::Yes, {"bad.txt", "good.txt"}},
        {TZipButton::No, {"good.txt"}},
        {TZipButton::Cancel, {}},  // the damaged file is removed and the run stops
    };
    for (const Case &c : cases) {
        const QString out = freshDir();
        asker = ScriptedAsker();
        asker.answers = {c.answer};
        zip.OpenArchive(dir + "/a.zip");
        zip.SetExtractFolder(out);
        zip.ExtractFiles();
        EXPECT_EQ(listTree(out), c.files);
        ASSERT_EQ(asker.questions.size(), 1u);
        EXPECT_EQ(asker.questions[0].text,
                  "\"bad.txt\" may be corrupted (CRC error).\nExtract this file anyway? ...");
        // The safe choice, No, is the default.
        EXPECT_EQ(asker.questions[0].defaultButton, TZipButton::No);
        EXPECT_TRUE(asker.questions[0].withCancel);
    }
}

// The first four entries try to leave the extract folder: a parent step, an absolute path, a path
// that climbs out through a folder, and a symbolic link (the Unix mode in the high 16 bits of the
// external attributes). Only sub/good.txt may be written.
TEST_F(Zip, HostileArchiveStaysInsideAndCannotReenter)
{
    const QString root = freshDir();
    makeZip(root + "/h.zip", {{.name = "../up.txt", .data = "x"},
                              {.name = (root + "/abs.txt").toStdString(), .data = "x"},
                              {.name = "a/../../deep.txt", .data = "x"},
                              {.name = "link", .data = "/", .externalAttr = 0120777u << 16},
                              {.name = "sub/good.txt", .data = "good"}});
    zip.OpenArchive(root + "/h.zip");
    zip.SetExtractFolder(root + "/out");
    zip.SetExtrOptions(ExtrUpdate | ExtrDirNames);
    int nested = -1, other = -1;
    // A second, separate component on the same archive, used to show that a run in progress also
    // refuses other components.
    TZip second;
    second.OpenArchive(root + "/h.zip");
    second.SetShowProgressDialog(false);
    zip.OnZEDBeginFileEvent = [&](QObject *, const QString &, int64_t, int64_t, int64_t) {
        // Only the first begin event tries the nested calls; later events leave the counts alone.
        if (nested == -1) {
            nested = zip.ExtractFiles();
            other = second.ExtractFiles();
        }
    };
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(zip.ExtractFiles(), 1);
    // Both nested attempts return 0 at once, without extracting or throwing.
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(other, 0);
    // The run must leave the process's current folder as it found it.
    EXPECT_EQ(QDir::currentPath(), cwd);
    EXPECT_EQ(zip.SkippedCount(), 4);
    // All four hostile entries are skipped and counted as errors.
    EXPECT_EQ(zip.SkippedErrorCount(), 4);
    // Nothing was created outside out, and the link was not made.
    EXPECT_EQ(listTree(root), QStringList({"h.zip", "out", "out/sub", "out/sub/good.txt"}));
}

TEST_F(Zip, HandlerExceptionStopsTheRunAndReachesTheCaller)
{
    const QString dir = freshDir();
    makeZip(dir + "/a.zip",
            {{.name = "one.txt", .data = sampleData(200000)}, {.name = "two.txt", .data = "2"}});
    zip.OpenArchive(dir + "/a.zip");
    zip.SetExtractFolder(dir + "/out");
    // Throws on the first progress report, during one.txt.
    zip.OnZEDProgressEvent
        = [](QObject *, const QString &, int64_t, int64_t) { throw std::runtime_error("handler failed"); };
    try {
        zip.ExtractFiles();
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "handler failed");
    }
    // The run stopped before any file was left in the output.
    EXPECT_TRUE(listTree(dir + "/out").isEmpty());
    zip.OnZEDProgressEvent = nullptr;
    // With the handler removed the component runs again and extracts both files, so the exception
    // did not leave it busy.
    EXPECT_EQ(zip.ExtractFiles(), 2);
}

TEST_F(Zip, ProgressFormCancelStopsTheRun)
{
    const QString dir = freshDir();
    makeZip(dir + "/a.zip",
            {{.name = "one.txt", .data = sampleData(300000)}, {.name = "two.txt", .data = "2"}});
    zip.OpenArchive(dir + "/a.zip");
    zip.SetExtractFolder(dir + "/out");
    zip.SetShowProgressDialog(true);
    TProgressForm *form = nullptr;
    // The factory is called with the component when a run starts; it is used here to check the
    // form's size, texts, default button and stay-on-top flag, and to keep a pointer to it.
    zip.SetProgressFactory([&](TZip &z) {
        auto f = std::make_unique<TProgressForm>(z);
        form = f.get();
        EXPECT_EQ(f->size(), QSize(300, 100));
        EXPECT_EQ(f->Label()->text(), "Processo in corso. Attendere ...");
        EXPECT_EQ(f->CancelButton()->text(), "&Cancel");
        EXPECT_TRUE(f->CancelButton()->isDefault());
        EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
        return f;
    });
    bool visibleDuringRun = false;
    QString label;
    int barMax = 0;
    // The pump stands in for the user: once bytes flow, the button is clicked.
    zip.SetProcessMessages([&] {
        QCoreApplication::processEvents();
        // Cancelled() guards against clicking again on later pumps; BytesDone() > 0 waits until
        // one.txt is being written.
        if (form && zip.BytesDone() > 0 && !zip.Cancelled()) {
            visibleDuringRun = form->isVisible();
            label = form->Label()->text();
            barMax = form->ProgressBar()->maximum();
            // The label is centred across the 300-pixel form.
            EXPECT_EQ(form->Label()->x(), (300 - form->Label()->width()) / 2);
            form->CancelButton()->click();
            // The click hides the form at once.
            EXPECT_FALSE(form->isVisible());
        }
    });
    // Cancelling during the first file leaves a count of 0 and no files, not even the partly
    // written one.
    EXPECT_EQ(zip.ExtractFiles(), 0);
    EXPECT_TRUE(visibleDuringRun);
    // The label shows the name of the file being extracted.
    EXPECT_EQ(label, "one.txt");
    // The bar runs 0 to 65535, the same scale as ProgressPosition().
    EXPECT_EQ(barMax, 65535);
    EXPECT_TRUE(zip.Cancelled());
    EXPECT_TRUE(listTree(dir + "/out").isEmpty());
}
