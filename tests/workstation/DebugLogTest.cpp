/*
 * Tests DebugLogFile, which appends time-stamped lines ending in CRLF to a log file, and the
 * memoryStatusLine and osVersionLines helpers. Each log test builds a DebugLogFile, sets a fixed
 * clock and a time format before open, writes lines, then reads the file's raw bytes back. The
 * failure tests use /dev/full, a named pipe and a file-size limit to check that a failed write
 * closes the log, warns once with the system's reason and leaves only whole lines.
 */
#include "workstation/DebugLogFile.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <cerrno>
#include <cstring>

using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

TEST(DebugLog, LargerThanTheLimitStartsAfreshExactlyTheLimitIsAppended)
{
    // keptBefore counts the existing bytes that survive open. For example, a 65001-byte file keeps
    // 0, so the file ends up exactly one line long.
    struct Case { qint64 size; qint64 keptBefore; } cases[] = {
        {65001, 0},      // above 65000 bytes: emptied before the first line
        {65000, 65000},  // exactly 65000: appended to
        {0, 0},
    };
    for (const Case &c : cases) {
        const QString path = writeFile(freshDir() + QStringLiteral("/log.txt"), QByteArray(c.size, 'x'));
        DebugLogFile log;
        log.setClock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); });
        log.setTimeFormat(QStringLiteral("HH:mm:ss"));
        log.open(path);
        log.writeLine(QStringLiteral("hello"));
        const QByteArray data = readFile(path);
        // The expected line is the default locale's short date, a space, the time, a colon, the
        // text and CRLF. The test uses QLocale() so the check follows whatever locale the run
        // uses.
        const QByteArray line = (QLocale().toString(QDate(2026, 1, 2), QLocale::ShortFormat) + " 03:04:05:hello\r\n").toUtf8();
        EXPECT_EQ(data.size(), c.keptBefore + line.size()) << c.size;
        EXPECT_TRUE(data.endsWith(line));
    }
}

TEST(DebugLog, LinesAreWholeWithoutNulsAndMidnightKeepsTheTime)
{
    const QString path = freshDir() + QStringLiteral("/log.txt");
    DebugLogFile log;
    log.setClock([] { return QDateTime(QDate(2026, 5, 6), QTime(0, 0, 0)); });
    log.setTimeFormat(QStringLiteral("HH:mm:ss"));
    log.open(path);
    const QString longText = QString(2000, QLatin1Char('a')) + QChar(0) + QStringLiteral("b");
    log.writeLine(longText);
    log.writeLine(QString());
    // Two CRLF lines split on '\n' give three pieces, the last being the empty tail after the
    // final newline.
    const QList<QByteArray> lines = readFile(path).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" 00:00:00:" + QByteArray(2000, 'a') + "b\r"));
    EXPECT_TRUE(lines[1].endsWith(" 00:00:00:\r"));
}

TEST(DebugLog, FailingWriteClosesTheLogAndWarnsOnce)
{
    // On Linux, /dev/full fails every write with "no space left".
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP();
    DebugLogFile log;
    int warnings = 0;
    log.setWriteFailureWarning([&](const QString &) { ++warnings; });
    log.open(QStringLiteral("/dev/full"));
    log.writeLine(QStringLiteral("one"));
    // The log is already closed by this second write, so the warning count stays at 1.
    log.writeLine(QStringLiteral("two"));
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(warnings, 1);
}

TEST(DebugLog, UnopenableLogThrowsWithTheReason)
{
    DebugLogFile log;
    EXPECT_THROW(log.open(freshDir() + QStringLiteral("/missing/log.txt")), std::runtime_error);
    // A pipe in the log's place is refused at once instead of blocking the writes.
    const QString pipe = freshDir() + QStringLiteral("/log.txt");
    // A FIFO in the log's place.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_THROW(log.open(pipe), std::runtime_error);
    EXPECT_FALSE(log.isOpen());
}

TEST(DebugLog, MemoryLineAndOsBlock)
{
    const QString meminfo = QStringLiteral("MemTotal:        2000000 kB\nMemFree: 1 kB\nMemAvailable:     464000 kB\n");
    QLocale::setDefault(QLocale::c());
    // The figure is MemTotal minus MemAvailable, 2,000,000 - 464,000 = 1,536,000; MemFree plays no
    // part. The C locale groups the digits with commas.
    EXPECT_EQ(memoryStatusLine(meminfo), QStringLiteral("Allocated System Memory: 1,536,000 Kb"));
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(memoryStatusLine(meminfo), QStringLiteral("Allocated System Memory: 1.536.000 Kb"));
    QLocale::setDefault(QLocale::system());
    // Text without the expected fields gives an empty line; the call with no argument reads the
    // running system.
    EXPECT_EQ(memoryStatusLine(QStringLiteral("nothing")), QString());
    EXPECT_FALSE(memoryStatusLine().isEmpty());

    const QStringList os = osVersionLines();
    ASSERT_EQ(os.size(), 5);
    EXPECT_EQ(os[0], "Size of OS-version text:148");
    EXPECT_TRUE(os[1].startsWith("Major OS-version:"));
    EXPECT_TRUE(os[4].startsWith("Additional OS data:Linux "));
}

// A disk that takes only part of a line: the warning names the system's reason (not "short write")
// and the log ends with its last whole line.
TEST(DebugLog, ADiskThatFillsMidLineNamesTheCauseAndKeepsWholeLines)
{
    const QString path = writeFile(freshDir() + QStringLiteral("/log.txt"), QByteArray(100, 'x'));
    DebugLogFile log;
    QStringList warnings;
    log.setWriteFailureWarning([&](const QString &reason) { warnings << reason; });
    log.setClock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); });
    log.setTimeFormat(QStringLiteral("HH:mm:ss"));
    log.open(path);
    {
        // The file already holds 100 bytes, so a 120-byte cap lets 20 more through, and writes
        // past it fail with EFBIG. The cap lasts until this block ends.
        qzl::test::FileSizeLimit full(120); // 20 bytes of the next line fit
        log.writeLine(QStringLiteral("a line longer than the twenty bytes left on the disk"));
    }
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(warnings, QStringList{QString::fromLocal8Bit(std::strerror(EFBIG))});
    // The 20 bytes that fit are not left behind: the file is back to its original 100 bytes.
    EXPECT_EQ(readFile(path), QByteArray(100, 'x'));
}
