// The SDK file-version check, the binder and the older-PowerShot library's error texts.
#include "camera/CDAPI.h"
#include "camera/CDERRORCODES.h"
#include "camera/CamLib.h"
#include "camera/EDSDK.h"
#include "camera/EDSDKERRORS.h"
#include "camera/PRAPI.h"
#include "camera/PRERROR.h"
#include "base/Folders.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

using namespace qzl;

namespace {

// A minimal ELF file whose only program header is a note segment holding the version note (or
// another note), in either class and byte order.
QByteArray elfWithNote(bool is64, bool bigEndian, std::optional<std::array<uint16_t, 4>> version,
                       const char *owner = "CAMSDK", uint32_t type = 1)
{
    // Bytes are appended in file order, so the ELF header, the single program header and the note
    // follow each other with no gaps; the offsets written below assume exactly that layout.
    QByteArray b;
    // Writes the low n bytes of v in the file's byte order: with n = 2 and v = 3, little-endian
    // gives 03 00 and big-endian gives 00 03.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.append(char(bigEndian ? (v >> (8 * (n - 1 - i))) : (v >> (8 * i))));
    };
    // These are the standard ELF file-header and program-header-entry sizes for each class; the
    // header table starts right after the file header.
    const int ehsize = is64 ? 64 : 52, phentsize = is64 ? 56 : 32;
    // The note starts right after the one program header: 64 + 56 = 120 in a 64-bit file, 52 + 32
    // = 84 in a 32-bit one.
    const uint64_t noteAt = uint64_t(ehsize + phentsize);
    QByteArray note;
    {
        QByteArray name(owner);
        // The name size counts the terminating NUL, so the default owner gives a name size of 7.
        name.append('\0');
        // The note's three header words follow the file's byte order, unlike the version
        // descriptor written below.
        const bool own = bigEndian;
        auto n32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                note.append(char(own ? (v >> (8 * (3 - i))) : (v >> (8 * i))));
        };
        n32(uint32_t(name.size()));
        // The descriptor is four 16-bit values, 8 bytes; a size of 0 gives a note with no version,
        // which the reader reports as not found.
        n32(version ? 8 : 0);
        n32(type);
        note.append(name);
        // Pads the name so the descriptor starts on a 4-byte boundary: 12 header bytes plus 7 name
        // bytes is 19, padded to 20.
        while (note.size() % 4)
            note.append('\0');
        if (version)
            for (uint16_t v : *version) { // always little-endian
                // Low byte first, so a build of 13 is written as 0D 00 whatever byte order the
                // file declares.
                note.append(char(v & 0xFF));
                note.append(char(v >> 8));
            }
    }
    // Start of the 16-byte identification block: magic, then class, data encoding and version
    // bytes.
    b.append("\x7F"
             "ELF",
             4);
    // Class 2 is 64-bit and 1 is 32-bit; the next byte, 2 for big-endian and 1 for little-endian,
    // decides how every multi-byte header field is read.
    b.append(char(is64 ? 2 : 1));
    b.append(char(bigEndian ? 2 : 1));
    b.append(char(1));
    // Nine zero bytes complete the identification block: 4 magic bytes + 3 + 9 = 16.
    b.append(QByteArray(9, '\0'));
    put(3, 2);             // ET_DYN
    put(is64 ? 62 : 3, 2); // machine
    put(1, 4);             // version
    // Entry point 0, program headers at ehsize and no section headers; each of these fields is 8
    // bytes wide in a 64-bit file and 4 in a 32-bit one.
    if (is64) {
        put(0, 8);                // entry
        put(uint64_t(ehsize), 8); // phoff
        put(0, 8);                // shoff
    } else {
        put(0, 4);
        put(uint64_t(ehsize), 4);
        put(0, 4);
    }
    put(0, 4); // flags
    // The header size, entry size and entry count come first; the three zero fields after them
    // leave the file without a section-header table.
    put(uint64_t(ehsize), 2);
    put(uint64_t(phentsize), 2);
    put(1, 2); // phnum
    put(0, 2);
    put(0, 2);
    put(0, 2);
    // The 64-bit program header puts the flags right after the type, while the 32-bit one below
    // puts them after the memory size; offset, file size and memory size all describe the note
    // appended last.
    if (is64) {
        put(4, 4); // PT_NOTE
        put(4, 4); // flags
        put(noteAt, 8);
        put(0, 8);
        put(0, 8);
        put(uint64_t(note.size()), 8);
        put(uint64_t(note.size()), 8);
        put(4, 8);
    } else {
        // 32-bit field order: type, offset, vaddr, paddr, file size, memory size, flags,
        // alignment.
        put(4, 4);
        put(noteAt, 4);
        put(0, 4);
        put(0, 4);
        put(uint64_t(note.size()), 4);
        put(uint64_t(note.size()), 4);
        put(4, 4);
        put(4, 4);
    }
    // Worked size: a 64-bit file with a version has 120 header bytes and a 28-byte note (12 + 8 +
    // 8), 148 bytes in total.
    b.append(note);
    return b;
}

// Runs f and returns the what() text of any std::exception it throws, or an empty string when f
// returns normally, which the case tables below read as success; exceptions of other types pass
// through.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// The libraries are bound once per process, so a test of the first binding runs in a new process of
// this program where nothing is bound yet: the test starts itself again there and passes when that
// run passes. True in the new process, where the test's body runs.
bool inNewProcess()
{
    // Set only in the child started below, where the test body must run.
    if (qEnvironmentVariableIsSet("QZL_CAMBINDER_NEW_PROCESS"))
        return true;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QZL_CAMBINDER_NEW_PROCESS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Merged channels put the child's stdout and stderr into one stream, so the gtest summary and
    // any failure text end up in the output attached to each expectation.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same executable again, filtered to the current suite and test, so the child runs
    // one test with fresh per-process state.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    // Waits up to 60 seconds, so a child that hangs makes the checks below fail instead of
    // blocking the suite.
    EXPECT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The summary must report one passed test, so a child run in which the filter selected no test
    // does not count as a pass.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    // The parent returns false so the calling test returns at once; its result is just the
    // expectations on the child above.
    return false;
}

// The redistributable files of the original twelve-file list.
const std::vector<SdkFileVersion> kTwelveFiles = {
    {"cdDcd.dll", 7, 3, 0, 2},    {"cdDvlp.dll", 7, 3, 0, 13},  {"cdParse.dll", 7, 3, 0, 6},
    {"CDPROC.exe", 7, 3, 0, 4},   {"CDPROCMN.exe", 7, 3, 0, 4}, {"CDPTPCLS.dll", 7, 3, 0, 3},
    {"CDPTPCLT.dll", 7, 3, 0, 4}, {"CDRAPCLS.dll", 7, 3, 0, 6}, {"CDSDK.dll", 7, 3, 0, 6},
    {"EWatch.exe", 1, 1, 0, 1},   {"IWrap.dll", 1, 3, 0, 3},    {"psCamDat.dll", 7, 0, 0, 4},
};

class SdkFolderTest : public ::testing::Test
{
protected:
    // The missing-file cases below rely on this folder starting without any SDK files.
    void SetUp() override { folder = test::freshDir(QStringLiteral("sdk")); }
    // Resets the SDK folder to empty, under which the libraries are taken from the program folder,
    // as the reload steps in the tests below rely on.
    void TearDown() override { SetSdkFolder(QString()); }
    QString folder;
};

} // namespace

TEST_F(SdkFolderTest, CheckFileVersionReadsTheNoteWithoutLoading)
{
    // CheckFileVersion is given bare file names, which it looks up in the folder set here.
    SetSdkFolder(folder);
    const std::array<uint16_t, 4> v7302{7, 3, 0, 2};
    test::writeFile(folder + "/elf64.so", elfWithNote(true, false, v7302));
    test::writeFile(folder + "/elf32be.so", elfWithNote(false, true, v7302));
    test::writeFile(folder + "/elf32.so", elfWithNote(false, false, std::array<uint16_t, 4>{7, 3, 0, 13}));
    // Right version, but the note's owner is not the expected one.
    test::writeFile(folder + "/othernote.so", elfWithNote(true, false, v7302, "GNU", 1));
    // A note with the right owner but no descriptor.
    test::writeFile(folder + "/nodesc.so", elfWithNote(true, false, std::nullopt));
    test::writeFile(folder + "/text.so", "not an ELF file at all, just some text");
    QByteArray truncated = elfWithNote(true, false, v7302);
    // Dropping the last 10 bytes cuts off the 8-byte version and 2 bytes of the owner name, so the
    // note runs past the end of the file.
    truncated.chop(10);
    test::writeFile(folder + "/truncated.so", truncated);

    const QString notFound = QStringLiteral("%1 could not be found");
    const QString wrong = QStringLiteral(
        "%1 is of incorrect file version. Please update the redist files from TCamRemote zip-file");
    struct Case
    {
        const char *file;
        std::array<int, 4> expected;
        QString error; // empty: passes
    };
    const Case cases[] = {
        {"elf64.so", {7, 3, 0, 2}, {}},
        {"elf32be.so", {7, 3, 0, 2}, {}},
        {"elf32.so", {7, 3, 0, 2}, wrong.arg("elf32.so")}, // 7.3.0.13 against 7.3.0.2
        {"elf64.so", {7, 3, 0, 13}, wrong.arg("elf64.so")},
        {"elf64.so", {8, 3, 0, 2}, wrong.arg("elf64.so")},
        {"othernote.so", {7, 3, 0, 2}, notFound.arg("othernote.so")},
        {"nodesc.so", {7, 3, 0, 2}, notFound.arg("nodesc.so")},
        {"text.so", {7, 3, 0, 2}, notFound.arg("text.so")},
        {"truncated.so", {7, 3, 0, 2}, notFound.arg("truncated.so")},
        {"missing.so", {7, 3, 0, 2}, notFound.arg("missing.so")},
    };
    for (const Case &c : cases) {
        const QString error = errorOf([&] {
            CheckFileVersion(QString::fromLatin1(c.file), c.expected[0], c.expected[1], c.expected[2],
                             c.expected[3]);
        });
        EXPECT_EQ(error, c.error) << c.file;
    }
    // The error is raised as EInOutError, not only as some std::exception.
    EXPECT_THROW(CheckFileVersion("missing.so", 1, 0, 0, 0), EInOutError);
}

TEST_F(SdkFolderTest, TheBinderStopsAtTheFirstWrongFileBeforeLoading)
{
    SetSdkFolder(folder);
    // Every file gets its listed version except IWrap.dll, whose build becomes 4 instead of 3.
    for (const auto &f : kTwelveFiles) {
        const bool iwrap = QByteArray(f.file) == "IWrap.dll";
        const std::array<uint16_t, 4> v{uint16_t(f.major), uint16_t(f.minor), uint16_t(f.release),
                                        uint16_t(iwrap ? 4 : f.build)};
        test::writeFile(folder + QLatin1Char('/') + QString::fromLatin1(f.file), elfWithNote(true, false, v));
    }
    // Binding name, the file list to check, the library to load and one export.
    const SdkBinding twelve{"CDAPI", kTwelveFiles, "CDSDK.DLL", {"CDStartSDK"}};
    // IWrap.dll is the eleventh of the twelve files, so the ten before it pass and the check stops
    // there with no load attempted.
    EXPECT_EQ(errorOf([&] { BindSdkLibrary(twelve); }),
              QStringLiteral(
                  "IWrap.dll is of incorrect file version. Please update the redist files from TCamRemote "
                  "zip-file"));

    // With every file right, the library itself is next: it is a note-only file that cannot be loaded.
    test::writeFile(folder + "/IWrap.dll", elfWithNote(true, false, std::array<uint16_t, 4>{1, 3, 0, 3}));
    // The load error uses the library name as the binding spells it.
    EXPECT_EQ(errorOf([&] { BindSdkLibrary(twelve); }), QStringLiteral("CDSDK.DLL could not be loaded"));
}

TEST_F(SdkFolderTest, ALibraryMissingOutsideTheProgramFolderIsNotFound)
{
    // The body runs only in the child process; the parent returns after checking the child's
    // result.
    if (!inNewProcess())
        return;
    // Guards the premise that a fresh process has not bound the library yet.
    ASSERT_FALSE(CDSDKLoaded());
    // The current directory holds a good library, but only the program folder counts.
    QDir::setCurrent(programDir());
    SetSdkFolder(folder);
    // The new SDK folder holds no library, so the search fails even though a good copy sits in the
    // current directory.
    EXPECT_EQ(errorOf([] { LoadCDSDK(); }), QStringLiteral("libCDSDK.so could not be found"));
    EXPECT_FALSE(CDSDKLoaded());
    // The next call tries again.
    SetSdkFolder(QString());
    // With the folder reset, the library is found in the program folder and bound, so the earlier
    // failure did not stick.
    LoadCDSDK();
    EXPECT_TRUE(CDSDKLoaded());
    EXPECT_NE(CDSDK().CDStartSDK, nullptr);
}

TEST_F(SdkFolderTest, AMissingExportBindsNothing)
{
    if (!inNewProcess())
        return;
    ASSERT_FALSE(CDSDKLoaded());
    // This folder holds a library variant in which the export CDAFLock cannot be bound.
    SetSdkFolder(programPath(QStringLiteral("variants/without-export")));
    const QString text = errorOf([] { BindSdkLibrary(CDSDKBinding()); });
    // A missing export is reported as an assertion failure naming the binding and the export, not
    // as a load or version error.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Assertion failure"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CDAPI"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CDAFLock"))) << text.toStdString();
    EXPECT_THROW(BindSdkLibrary(CDSDKBinding()), EAssertionFailed);
    // LoadCDSDK passes the same exception on to its caller.
    EXPECT_THROW(LoadCDSDK(), EAssertionFailed);
    EXPECT_FALSE(CDSDKLoaded());
    EXPECT_EQ(CDSDK().CDStartSDK, nullptr) << "nothing is bound after a failure";
    SetSdkFolder(QString());
    // Reloading from the program folder then succeeds and fills in the entry point the variant
    // lacked.
    LoadCDSDK();
    EXPECT_TRUE(CDSDKLoaded());
    EXPECT_NE(CDSDK().CDAFLock, nullptr);
}

TEST(CamBinder, TheRealLibraryCarriesItsNoteAndAllExports)
{
    const auto v = ReadSdkFileVersion(programPath(QStringLiteral("libCDSDK.so")));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, (std::array<uint16_t, 4>{7, 3, 0, 6}));
    // Addresses come back in the order of the binding's export list, one per export: 153 here,
    // none of them null.
    const std::vector<void *> addresses = BindSdkLibrary(CDSDKBinding());
    EXPECT_EQ(addresses.size(), 153u);
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), nullptr), 0);
    EXPECT_EQ(CDSDKBinding().exports[74], std::string("CDGetReleaseControlFaculty"))
        << "plain, no decoration";
    // An export the kit binds but never calls answers "Not supported".
    auto getVersion = reinterpret_cast<cdResult (*)()>(addresses[2]);
    // Entry 2 is called through a plain no-argument pointer; 7 is the result this test expects
    // from such exports.
    EXPECT_EQ(getVersion(), 7u);
}

TEST(CamErrorTexts, LowWordPicksTheText)
{
    struct Case
    {
        uint32_t result;
        const char *text;
    };
    const Case cases[] = {
        {0x00000001, "Unimplemented"},
        {0x0000000B, "Selection unavailable"},
        {0x00000022, "File not found"},
        {0xFFFF0022, "File not found"}, // high bits play no part
        {0x04000022, "File not found"},
        {0x00000053, "Properties not loaded"},
        {0x00000066, "Invalid sort function"},
        {0x00000089, "Device CompactFlash gate changed"},
        {0x000000AC, "Stream end of stream"},
        {0x000000C1, "Communication disconnected"},
        {0x000000D1, "USB device unlock error"},
        {0x000000E4, "STI device not launched"},
        {0x000000F4, "Wait timeout error"},
        {0x00000000, "Unkown error"},
        {0x0000000C, "Unkown error"},
        {0x00000052, "Unkown error"},
        {0x00010000, "Unkown error"},
    };
    // Only the low 16 bits select the text: 0xFFFF0022 and 0x04000022 both reduce to 0x0022, and
    // 0x00010000 reduces to 0, which has no text; codes between entries, such as 0x0C and 0x52,
    // also get the fallback text.
    for (const Case &c : cases)
        EXPECT_EQ(CDErrorText(c.result), QString::fromLatin1(c.text)) << std::hex << c.result;
    // The prefix prints the full 32-bit code in eight uppercase hex digits, while the text comes
    // from its low word, 0x008D.
    EXPECT_EQ(CamErrorCodeText("CDRelease", 0x0400008D, CDErrorText(0x0400008D)),
              QStringLiteral("CDRelease errorcode 0x0400008D, Device not released"));
}

TEST(CamBinderFixtures, FilesBuiltAsLibrariesAreCheckedByTheirNote)
{
    // This plain test has no fixture teardown, so it resets the folder itself at the end to let
    // later tests find the libraries in the program folder.
    SetSdkFolder(programPath(QStringLiteral("fixtures/sdk")));
    struct Case
    {
        const char *file;
        std::array<int, 4> expected;
        const char *error; // empty: passes
    };
    const Case cases[] = {
        {"cdDvlp.dll", {7, 3, 0, 13}, ""},
        {"cdDvlp.dll",
         {7, 3, 0, 2},
         "cdDvlp.dll is of incorrect file version. Please update the redist files from "
         "TCamRemote zip-file"},
        {"IWrap.dll",
         {1, 3, 0, 3},
         "IWrap.dll is of incorrect file version. Please update the redist files from "
         "TCamRemote zip-file"},
        {"cdDcd.dll", {7, 3, 0, 2}, "cdDcd.dll could not be found"},       // no note
        {"psCamDat.dll", {7, 0, 0, 4}, "psCamDat.dll could not be found"}, // not ELF
    };
    // The failure message adds the build number because cdDvlp.dll appears twice with different
    // expectations.
    for (const Case &c : cases)
        EXPECT_EQ(errorOf([&] {
                      CheckFileVersion(QString::fromLatin1(c.file), c.expected[0], c.expected[1],
                                       c.expected[2], c.expected[3]);
                  }),
                  QString::fromLatin1(c.error))
            << c.file << " " << c.expected[3];
    SetSdkFolder(QString());
}

TEST(CamBinder, TheNewerLibrariesCarryTheirNotesAndAllExports)
{
    struct Case
    {
        const char *file;
        std::array<uint16_t, 4> version;
    };
    const Case notes[] = {
        {"libPRLIB.so", {1, 1, 0, 12}},
        {"libPRSDK.so", {1, 1, 0, 20}},
        {"libEDSDK.so", {2, 1, 0, 11}},
    };
    for (const Case &c : notes) {
        // ReadSdkFileVersion takes a full path and returns an optional; the ASSERT stops the test
        // before the dereference if no version was read.
        const auto v = ReadSdkFileVersion(programPath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(v.has_value()) << c.file;
        EXPECT_EQ(*v, c.version) << c.file;
    }

    // The PR binding has 25 exports, and its file list starts with the companion library
    // libPRLIB.so.
    const std::vector<void *> pr = BindSdkLibrary(PRSDKBinding());
    EXPECT_EQ(pr.size(), 25u);
    EXPECT_EQ(std::count(pr.begin(), pr.end(), nullptr), 0);
    EXPECT_EQ(PRSDKBinding().files.front().file, std::string("libPRLIB.so"))
        << "the companion is checked first";
    EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(pr[2])(), 7u) << "PR_GetDllsVersion: Not supported";

    // There are 53 exports, so index 52 is the last one, and that last entry still resolves to a
    // callable function returning 7.
    const std::vector<void *> eds = BindSdkLibrary(EDSDKBinding());
    EXPECT_EQ(eds.size(), 53u);
    EXPECT_EQ(std::count(eds.begin(), eds.end(), nullptr), 0);
    EXPECT_EQ(EDSDKBinding().exports[52], std::string("EdsCreateStream")) << "plain, no decoration";
    EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(eds[52])(), 7u);
    EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(eds[2])(), 7u) << "EdsRetain: Not supported";
}

TEST_F(SdkFolderTest, TheNewerLibrariesAreCheckedInTheirOrder)
{
    SetSdkFolder(folder);
    const QString wrong = QStringLiteral(
        "%1 is of incorrect file version. Please update the redist files from TCamRemote zip-file");
    auto note = [&](const char *file, std::array<uint16_t, 4> v) {
        test::writeFile(folder + QLatin1Char('/') + QString::fromLatin1(file), elfWithNote(true, false, v));
    };
    // The companion goes first: the library's own file is right, the companion is not.
    note("libPRSDK.so", {1, 1, 0, 20});
    // The error names the companion, so the check gives up at libPRLIB.so before libPRSDK.so is
    // looked at.
    EXPECT_EQ(errorOf([] { BindSdkLibrary(PRSDKBinding()); }),
              QStringLiteral("libPRLIB.so could not be found"));
    // Build 11 against the expected 12 turns the not-found text into the wrong-version text.
    note("libPRLIB.so", {1, 1, 0, 11});
    EXPECT_EQ(errorOf([] { BindSdkLibrary(PRSDKBinding()); }), wrong.arg(QStringLiteral("libPRLIB.so")));
    note("libPRLIB.so", {1, 1, 0, 12});
    // Right notes on files that are no libraries: the load fails and names the file.
    EXPECT_EQ(errorOf([] { BindSdkLibrary(PRSDKBinding()); }),
              QStringLiteral("libPRSDK.so could not be loaded"));
    // With its note right, EDSDK gets as far as the load.
    note("libEDSDK.so", {2, 1, 0, 11});
    EXPECT_EQ(errorOf([] { BindSdkLibrary(EDSDKBinding()); }),
              QStringLiteral("libEDSDK.so could not be loaded"));

    // The original fifteen-file list stops at its first wrong file.
    const std::vector<SdkFileVersion> fifteen = {
        {"EDSDK.DLL", 2, 1, 0, 11},    {"EdsImage.dll", 2, 1, 1, 11}, {"deImgJ10.dll", 8, 9, 1, 6},
        {"deImgJ11.dll", 8, 9, 1, 11}, {"deImgT2X.dll", 8, 8, 5, 77}, {"deImgT10.dll", 8, 8, 5, 77},
        {"DeImgT31.dll", 8, 8, 5, 76}, {"deImgT32.dll", 8, 8, 5, 76}, {"deImgT40.dll", 8, 8, 5, 76},
        {"deImgT41.dll", 8, 8, 5, 80}, {"deImgT50.dll", 8, 8, 5, 76}, {"deImgT60.dll", 8, 8, 5, 76},
        {"deImgT70.dll", 8, 8, 6, 87}, {"deImgT71.dll", 8, 8, 6, 87}, {"deImgT72.dll", 8, 8, 6, 87},
    };
    for (const auto &f : fifteen) {
        // deImgT41.dll gets build 76 against the listed 80, the one wrong version among the
        // fifteen.
        const bool t41 = QByteArray(f.file) == "deImgT41.dll";
        note(f.file,
             {uint16_t(f.major), uint16_t(f.minor), uint16_t(f.release), uint16_t(t41 ? 76 : f.build)});
    }
    // deImgT70.dll comes after deImgT41.dll in the list, so replacing it with text only shows once
    // the earlier file has its right version.
    test::writeFile(folder + "/deImgT70.dll", "not an ELF file");
    const SdkBinding original{"EDSDK", fifteen, "EDSDK.DLL", {"EdsInitializeSDK"}};
    EXPECT_EQ(errorOf([&] { BindSdkLibrary(original); }), wrong.arg(QStringLiteral("deImgT41.dll")));
    note("deImgT41.dll", {8, 8, 5, 80});
    EXPECT_EQ(errorOf([&] { BindSdkLibrary(original); }), QStringLiteral("deImgT70.dll could not be found"));
    note("deImgT70.dll", {8, 8, 6, 87});
    // With all fifteen files passing, the binder reaches the load of EDSDK.DLL, which the list
    // also names as its first file.
    EXPECT_EQ(errorOf([&] { BindSdkLibrary(original); }), QStringLiteral("EDSDK.DLL could not be loaded"));
}

TEST(CamErrorTexts, NewerPowerShotAndEOSTexts)
{
    struct Case
    {
        uint32_t result;
        const char *pr;  // PRErrorText
        const char *eds; // EDSDKErrorText
    };
    const Case cases[] = {
        {0x00000001, "Unimplemented", "Unimplemented"},
        {0x00000021, "Invalid parameter", "File too many open"},
        {0x00000063, "Insufficient buffer", "Invalid index"},
        {0x00000064, "Event callback exists", "Invalid length"},
        {0x000000C1, "Unkown error", "Communication disconnected"},
        {0x00002001, "Unkown error", "Unkown error"}, // PTP success has no text
        {0x00002003, "Session not ppen", "PTP session not open"},
        {0x00002008, "Invalid storage ID", "PTP invalid strage id"},
        {0x00002017, "Unknown vendor code", "PTP unknown vender code"},
        {0x0000201C, "Invalid device property value", "PTP invalid device prop value"},
        {0x00002020, "Destination unsupported",
         "PTP destination unsupported"},
        {0x00008D04, "Unkown error", "Take picture error, scurrently cleaning sensor"},
        {0x0000A002, "Extension memoey allocation failed", "Unkown error"},
        {0x0000A006, "Extension cover closed", "PTP vendor lenc cover close"},
        {0x0000A00A, "Extension already exit", "Unkown error"},
        {0x0000A102, "Unkown error", "PTP vendor object not ready"},
        {0xABCD2019, "Device busy", "Unkown error"}, // only the low 16 bits count
        {0x00000000, "Unkown error", "Unkown error"},
    };
    // The two functions use separate tables, so one code can have a text in one and the fallback
    // in the other, as 0x21, 0xC1 and 0xA002 show; both look only at the low 16 bits, so
    // 0xABCD2019 reads as 0x2019.
    for (const Case &c : cases) {
        EXPECT_EQ(PRErrorText(c.result), QString::fromLatin1(c.pr)) << std::hex << c.result;
        EXPECT_EQ(EDSDKErrorText(c.result), QString::fromLatin1(c.eds)) << std::hex << c.result;
    }
    // The hex prefix is zero-padded to eight digits: 0x2019 prints as 0x00002019.
    EXPECT_EQ(CamErrorCodeText("PR_RC_TermViewfinder", 0x2019, PRErrorText(0x2019)),
              QStringLiteral("PR_RC_TermViewfinder errorcode 0x00002019, Device busy"));
}

TEST_F(SdkFolderTest, AFailedNewerBindingBindsNothingAndIsTriedAgain)
{
    // The body runs only in the child process.
    if (!inNewProcess())
        return;
    ASSERT_FALSE(PRSDKLoaded());
    ASSERT_FALSE(EDSDKLoaded());
    SetSdkFolder(folder);
    // In the new, empty folder PR fails at its companion, which is checked first, and EDSDK fails
    // at its own file.
    EXPECT_EQ(errorOf([] { LoadPRSDK(); }), QStringLiteral("libPRLIB.so could not be found"));
    EXPECT_EQ(errorOf([] { LoadEDSDK(); }), QStringLiteral("libEDSDK.so could not be found"));
    EXPECT_FALSE(PRSDKLoaded());
    EXPECT_FALSE(EDSDKLoaded());
    // A failed bind leaves PR's entry points unset.
    EXPECT_EQ(PRSDK().PR_StartSDK, nullptr);
    SetSdkFolder(QString());
    // Once the folder is reset, both libraries load from the program folder in the same process,
    // so a failed attempt does not block a later one.
    LoadPRSDK();
    LoadEDSDK();
    EXPECT_TRUE(PRSDKLoaded());
    EXPECT_TRUE(EDSDKLoaded());
    EXPECT_NE(PRSDK().PR_RC_TermViewFinder, nullptr);
    EXPECT_NE(EDSDK().EdsDownloadEvfImage, nullptr);
}
