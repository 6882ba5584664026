/*
 * Tests qzl::writeFileAtomically, which returns an empty string on success and error text on
 * failure. One test replaces a file and fails on a missing folder. The other lowers the file-size
 * limit so the write fails, then checks the old contents and folder listing are unchanged.
 */
#include "base/AtomicFile.h"

#include "tests/support/TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

TEST(AtomicFile, WritesAndReplaces)
{
    const QString path = writeFile(freshDir() + "/a.txt", "old");
    EXPECT_EQ(qzl::writeFileAtomically(path, "new content"), QString());
    EXPECT_EQ(readFile(path), QByteArray("new content"));
    // The parent folder does not exist, so the call must report an error.
    EXPECT_FALSE(qzl::writeFileAtomically(freshDir() + "/missing/a.txt", "x").isEmpty());
}

// The file-size limit cuts the write short (root ignores folder permissions): the old file survives
// and no temporary file is left behind.
TEST(AtomicFile, WriteCutShortLeavesTheOldFile)
{
    const QString dir = freshDir();
    const QString path = writeFile(dir + "/b.txt", "old");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, an over-limit write fails with an error instead of the signal killing
    // the test process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    // Four bytes hold the 3-byte "old", but not the 28-character new text.
    tight.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const QString error = qzl::writeFileAtomically(path, "a text longer than the limit");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"b.txt"});
}
