/*
 * Tests IniFile against files built with the test-support helpers. It covers reading with profile
 * rules, in-place writing that keeps comments and other lines, a UTF-8 round trip, and the refusal
 * of names and values that would break a line. Each test makes its file in a fresh folder with
 * writeFile. It checks both the reader's answers and the exact bytes with readFile, so any change
 * to the writer's spacing or line order shows here. Two tests force a write to fail, once through
 * folder permissions and once through the file-size limit, and expect the old bytes on disk and
 * the same object still reading the old value.
 */
#include "foundation/IniFile.h"

#include "tests/support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

using namespace qzl;
using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

TEST(IniFile, ReadsWithProfileSemantics)
{
    const QString path = writeFile(freshDir() + QStringLiteral("/a.ini"),
                                   "; comment\n"
                                   "[Main]\n"
                                   "  Language = 2 \n"
                                   "Title=\"  quoted  \"\n"
                                   "Single='x'\n"
                                   "Half=\"open\n"
                                   "Hex=$1F\n"
                                   "Hex2=0x10\n"
                                   "Bad=12abc\n"
                                   "Dup=first\n"
                                   "Dup=second\n"
                                   "[ camera ]\n"
                                   "Mode=1\n");
    IniFile ini(path);
    // Each case gives the section and key as asked, which may differ in case from the file, and
    // the expected text; the default "def" comes back when either the section or the key is
    // absent.
    struct Case { const char *section, *key, *expected; } cases[] = {
        {"MAIN", "language", "2"},            // names ignore case, blanks trimmed
        {"Main", "Title", "  quoted  "},      // one pair of quotes stripped, inner blanks kept
        {"Main", "Single", "x"},
        {"Main", "Half", "\"open"},           // unmatched quote stays
        {"Main", "Dup", "first"},             // first occurrence wins
        {"Camera", "Mode", "1"},              // section name trimmed
        {"Main", "Missing", "def"},
        {"Nowhere", "Mode", "def"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("def")),
                  QString::fromLatin1(c.expected)) << c.section << "/" << c.key;
    // "$1F" and "0x10" both read as hex, giving 31 and 16; "12abc" is not a whole number, so the
    // given default 7 comes back.
    EXPECT_EQ(ini.readInteger("Main", "Hex", 0), 31);
    EXPECT_EQ(ini.readInteger("Main", "Hex2", 0), 16);
    EXPECT_EQ(ini.readInteger("Main", "Bad", 7), 7);
    // "1" reads as true; for a missing key the given default, here true, is returned unchanged.
    EXPECT_TRUE(ini.readBool("Camera", "Mode", false));
    EXPECT_TRUE(ini.readBool("Camera", "Missing", true));
    // Section names come in file order with the file's own spelling, blanks trimmed, so "[ camera
    // ]" lists as "camera".
    EXPECT_EQ(ini.readSections(), (QStringList{"Main", "camera"}));
    EXPECT_EQ(ini.readSection("camera"), QStringList{"Mode"});
}

TEST(IniFile, WritesInPlaceAndKeepsOtherLines)
{
    const QString path = writeFile(freshDir() + QStringLiteral("/b.ini"),
                                   "; keep me\n[Main]\nA=1\n; a comment in the section\n\n[Image]\nB=2\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString("main", "a", "10"));       // replaced in place, key spelling of the caller
    ASSERT_TRUE(ini.writeString("MAIN", "New", "x"));      // appended after the section's last line
    ASSERT_TRUE(ini.writeInteger("Camera", "Mode", 3));    // new section at the end
    ASSERT_TRUE(ini.writeBool("Image", "On", true));
    // The expected bytes show where each write lands: "a=10" stays on A's old line; "New=x" goes
    // after the section's comment but before the blank line; "On=1" follows B=2 at the end of the
    // file; the new [Camera] section is preceded by a blank line.
    EXPECT_EQ(readFile(path), QByteArray("; keep me\n[Main]\na=10\n; a comment in the section\nNew=x\n\n[Image]\nB=2\nOn=1\n"
                                         "\n[Camera]\nMode=3\n"));
    // A second object reads the file anew, so this checks what reached the disk rather than the
    // first object's view.
    IniFile again(path);
    EXPECT_EQ(again.readInteger("camera", "mode", 0), 3);
    ASSERT_TRUE(again.deleteKey("Main", "New"));
    ASSERT_TRUE(again.eraseSection("Image"));
    // Each IniFile(path) rereads the file, so these confirm that the delete and the erase were
    // written out.
    EXPECT_FALSE(IniFile(path).valueExists("Main", "New"));
    EXPECT_FALSE(IniFile(path).sectionExists("Image"));
    EXPECT_TRUE(IniFile(path).valueExists("Main", "A"));
}

TEST(IniFile, Utf8RoundTripAndNoFileIsEmpty)
{
    const QString path = freshDir() + QStringLiteral("/c.ini");
    // No file exists yet: reads return the default, and the first write creates the file.
    IniFile ini(path);
    EXPECT_EQ(ini.readString("Main", "X", "d"), "d");
    ASSERT_TRUE(ini.writeString("Main", "Name", QString::fromUtf8("Καλημέρα €")));
    EXPECT_EQ(IniFile(path).readString("Main", "Name"), QString::fromUtf8("Καλημέρα €"));
}

TEST(IniFile, FailedWriteLeavesTheOldFile)
{
    const QString dir = freshDir();
    const QString path = writeFile(dir + QStringLiteral("/d.ini"), "[Main]\nA=1\n");
    IniFile ini(path);
    // With the folder read-only, no new file can be made in it; the probe file tells whether the
    // process rights bypass that, in which case the test cannot show a failure.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    if (QFile(dir + QStringLiteral("/probe")).open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    // The file itself is still writable, so the write fails only because it needs a new file in
    // the folder.
    EXPECT_FALSE(ini.writeString("Main", "A", "2"));
    EXPECT_EQ(ini.readString("Main", "A"), "1");
    // Rights are restored before the final check so the folder is usable again.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFile(path), QByteArray("[Main]\nA=1\n"));
}

// Root ignores folder permissions, so a write is made to fail by the file-size limit: the new file
// cannot be completed, and the old one must survive it.
TEST(IniFile, WriteCutShortLeavesTheOldFile)
{
    const QString path = writeFile(freshDir() + QStringLiteral("/e.ini"), "[Main]\nA=1\n");
    IniFile ini(path);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process; with it
    // ignored, the oversized write returns an error instead.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    // Four bytes is less than the 11 bytes of the current content, so no full rewrite can
    // complete.
    tight.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool written = ini.writeString("Main", "A", "a value longer than the limit");
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit is restored before the signal, so no later write meets the tight limit with the
    // signal at its default.
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(written);
    EXPECT_EQ(ini.readString("Main", "A"), "1");
    EXPECT_EQ(readFile(path), QByteArray("[Main]\nA=1\n"));
}

TEST(IniFile, NamesAndValuesThatWouldBreakTheirLineAreRefused)
{
    const QString path = writeFile(freshDir() + QStringLiteral("/f.ini"), "[Main]\nA=1\n");
    IniFile ini(path);
    struct Case
    {
        const char *why;
        QString section, key, value;
    } cases[] = {
        {"a value would add a section", "Main", "A", "x\n[Catalogue]\nDatabasePassword=y"},
        {"a CR ends a line too", "Main", "A", "x\rB=2"},
        {"a NUL in a value", "Main", "A", QString(QChar(0))},
        {"a key with a break", "Main", "B\nC", "1"},
        {"a key with \"=\" reads back as another key", "Main", "B=C", "1"},
        {"a blank key", "Main", " ", "1"},
        {"a section with a break", "Main]\n[Other", "A", "1"},
    };
    // Each case must be refused, and the file must be left byte for byte as it was, even though
    // the refusal happens before anything is written.
    for (const Case &c : cases) {
        EXPECT_FALSE(ini.writeString(c.section, c.key, c.value)) << c.why;
        EXPECT_EQ(readFile(path), QByteArray("[Main]\nA=1\n")) << c.why;
    }
    // Besides the disk, the object's own view must show no extra section or changed value.
    EXPECT_EQ(ini.readSections(), QStringList({"Main"}));
    EXPECT_EQ(ini.readString("Main", "A"), "1");
}
