// The utility routines: version, folders, temporary-picture purge, unit conversion, file size and the
// copy-data text sender (over real sockets in the test's runtime folder).
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "platform/ipc/Listener.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qzl;

// The build's version macro and the literal must both match, so changing the version means
// changing both.
TEST(Globals, VersionIsTheBuildsFileVersion)
{
    EXPECT_EQ(GetAppVersion(), "2.0.0.69");
    EXPECT_EQ(GetAppVersion(), QZL_VERSION_TEXT);
}

TEST(Globals, FoldersEndWithSlashAndTempIsPrivate)
{
    // Each folder must end with a slash and exist, so callers can append a file name directly, as
    // the purge test does with temp + n.
    for (const QString &dir : {GetTempDir(), GetSystemDir(), GetWindowsDir()}) {
        EXPECT_TRUE(dir.endsWith('/')) << dir.toStdString();
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
    }
    // The temporary folder is the program's own, not the shared system one.
    const QString temp = GetTempDir();
    // The prefix includes the trailing slash, so a sibling folder whose name merely begins with
    // the same text would not pass.
    EXPECT_TRUE(temp.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME")) + '/'))
        << temp.toStdString();
    EXPECT_NE(QDir(temp), QDir(QDir::tempPath()));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(temp).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so the file-type bits do not matter; 0700
    // means only the owner can read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Globals, PurgeDeletesOnlyTempPicturesOfThePrivateFolder)
{
    const QString temp = GetTempDir();
    const QString outside = test::freshDir("outside");
    // Purged names show that matching ignores case (img2.TMP, qzf3.JPG) and allows an empty middle
    // (IMG.tmp, QZF.jpg); the kept names fail by a trailing suffix, a leading character, a
    // different extension, a missing dot or a leading dot.
    const QStringList purged = {"IMG1.tmp", "IMG.tmp",  "img2.TMP",        "QZF20240101120000.jpg",
                                "QZF.jpg",  "qzf3.JPG", "QZF_readonly.jpg"};
    const QStringList kept = {"IMG1.tmp.bak", "xIMG1.tmp", "QZF1.jpeg", "photo.jpg", "IMG1tmp", ".IMG1.tmp"};
    for (const QString &n : purged + kept)
        test::writeFile(temp + n, "x");
    // The read-only file must still go: deleting a file depends on the folder's permissions, not
    // the file's own.
    QFile::setPermissions(temp + "QZF_readonly.jpg", QFile::ReadOwner);
    // A link is removed as a link: its target elsewhere stays.
    test::writeFile(outside + "/QZF9.jpg", "other program's file");
    ASSERT_TRUE(QFile::link(outside + "/QZF9.jpg", temp + "QZF_link.jpg"));
    // Not files, or not at the top of the folder.
    QDir().mkpath(temp + "IMG9.tmp");
    // A matching name in a subfolder survives, so the purge only looks at the top level of the
    // folder.
    test::writeFile(temp + "sub/IMG3.tmp", "x");

    // No folder is passed; the checks below show that the purge works on GetTempDir().
    PurgeTempImages();

    for (const QString &n : purged + QStringList{"QZF_link.jpg"})
        EXPECT_FALSE(QFileInfo(temp + n).exists() || QFileInfo(temp + n).isSymLink()) << n.toStdString();
    for (const QString &n : kept)
        EXPECT_TRUE(QFileInfo::exists(temp + n)) << n.toStdString();
    EXPECT_TRUE(QFileInfo(temp + "IMG9.tmp").isDir());
    EXPECT_TRUE(QFileInfo::exists(temp + "sub/IMG3.tmp"));
    EXPECT_EQ(test::readFile(outside + "/QZF9.jpg"), "other program's file");
}

// The results fit pixels = mm / 25.4 * dpi rounded to the nearest integer, e.g. 72 dpi and 10 mm
// give 28.35, so 28; 300 dpi and 0.05 mm give 0.59, so 1. Results are clamped to the qint64 range,
// NaN gives 0, and a negative dpi is used as is.
TEST(Globals, MillimetresToPixels)
{
    struct Case
    {
        qint32 dpi;
        double mm;
        qint64 px;
    } cases[] = {
        {300, 25.4, 300},  // one inch
        {300, 0, 0},
        {72, 10, 28},      // 28.35
        {72, 11, 31},      // 31.18
        {600, 127, 3000},  // five inches
        {300, 0.05, 1},    // 0.59 rounds up
        {300, -25.4, -300},
        {-300, 25.4, -300},
        {0, 1e300, 0},
        {2147483647, 1e300, std::numeric_limits<qint64>::max()},  // saturates, no overflow
        {2147483647, -1e300, std::numeric_limits<qint64>::min()},
        {300, std::nan(""), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MmToPixels(c.dpi, c.mm), c.px) << c.dpi << " dpi, " << c.mm << " mm";
}

// The results fit px * 25.4 / dpi rounded to two decimals, e.g. 118 px at 300 dpi gives 9.9907, so
// 9.99; a zero dpi gives 0 rather than a division by zero.
TEST(Globals, PixelsToMillimetres)
{
    struct Case
    {
        qint32 px;
        qint32 dpi;
        double mm;
    } cases[] = {
        {0, 300, 0},        {100, 0, 0},         // no resolution
        {118, 300, 9.99},                        // 9.9907
        {3000, 600, 127},   {2000, 600, 84.67},  // 84.667
        {1, 300, 0.08},                          // 0.0847
        {1, 10000, 0},                           // 0.00254 rounds to 0
        {-118, 300, -9.99}, {2147483647, 1, 54546084633.8},
    };
    for (const Case &c : cases) {
        const double got = PixelsToMm(c.px, c.dpi);
        EXPECT_DOUBLE_EQ(got, c.mm) << c.px << " px, " << c.dpi << " dpi";
        // EXPECT_DOUBLE_EQ treats -0 and 0 as equal, so a separate check is needed to reject a
        // negative zero, as a tiny negative value rounding to zero would produce.
        EXPECT_FALSE(std::signbit(got) && got == 0) << "negative zero";
    }
}

// Every failure case (missing file, empty name, folder, wildcard name) reads as size 0, the same
// as an empty file.
TEST(Globals, FileSizeOfExactlyThatName)
{
    const QString dir = test::freshDir("sizes");
    test::writeFile(dir + "/f1.txt", "12345");
    test::writeFile(dir + "/empty.txt", "");
    EXPECT_EQ(QueryFileSize(dir + "/f1.txt"), 5);
    EXPECT_EQ(QueryFileSize(dir + "/empty.txt"), 0);
    EXPECT_EQ(QueryFileSize(dir + "/missing.txt"), 0);
    EXPECT_EQ(QueryFileSize(QString()), 0);
    EXPECT_EQ(QueryFileSize(dir), 0);  // a folder
    // Wildcards are characters of a name, not patterns.
    EXPECT_EQ(QueryFileSize(dir + "/f*.txt"), 0);
    EXPECT_EQ(QueryFileSize(dir + "/f?.txt"), 0);
    // Above 4 GiB the high part counts (a sparse file takes no room).
    QFile big(dir + "/big.bin");
    // 5LL << 30 is 5368709120 bytes, above 2^32, so a size kept in 32 bits would come back wrong.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(5LL << 30));
    big.close();
    EXPECT_EQ(QueryFileSize(dir + "/big.bin"), 5LL << 30);
}

namespace {

// A calling program's window in this process, by class or by handle.
struct Caller
{
    // One listener is reached by window class, the other by window handle; both feed the same
    // list, so a test sees every message whatever the route.
    ipc::Listener byClass, byHandle;
    QList<ipc::Message> got;
    Caller()
    {
        const QString folder = runtimeDir().path;
        EXPECT_TRUE(byClass.listen(folder, ipc::Endpoint::windowClass("CallerApp")));
        EXPECT_TRUE(byHandle.listenWindow(folder));
        // Each message is recorded and answered with result 0.
        const auto record = [this](ipc::Message &m) {
            got << m;
            m.result = 0;
        };
        byClass.setHandler(record);
        byHandle.setHandler(record);
    }
};

}  // namespace

// 254 UTF-8 bytes pass and 255 fail, whether they come from 254 one-byte or 127 two-byte
// characters. The length is counted on the whole text before cutting at the first NUL, so "ab",
// NUL, then 300 characters fails even though only "ab" would be sent.
TEST(Globals, CopyDataTextLimitCountsUtf8BytesAndCutsAtNul)
{
    Caller caller;
    struct Case
    {
        const char *why;
        QString text;
        bool result;
        // A null array means nothing may arrive; the empty case uses "" (empty but not null), so
        // an empty message is expected.
        QByteArray sent;  // what arrives; null when nothing is sent
    } cases[] = {
        {"254 characters", QString(254, 'a'), true, QByteArray(254, 'a')},
        {"255 characters", QString(255, 'a'), false, QByteArray()},
        {"127 two-byte characters", QString(127, QChar(0xe8)), true, QString(127, QChar(0xe8)).toUtf8()},
        {"128 two-byte characters: 256 bytes", QString(128, QChar(0xe8)), false, QByteArray()},
        {"NUL ends the text", QString("ab") + QChar(0) + "cd", true, "ab"},
        {"limit counts before the cut", QString("ab") + QChar(0) + QString(300, 'x'), false, QByteArray()},
        {"empty", QString(), true, ""},
    };
    for (const Case &c : cases) {
        caller.got.clear();
        ipc::Result r;
        // The third argument arrives as the message's sender, and the tag is always 0 here.
        EXPECT_EQ(SendCopyDataTextToClass("CallerApp", c.text, 7, &r), c.result) << c.why;
        if (c.sent.isNull()) {
            EXPECT_TRUE(caller.got.isEmpty()) << c.why;
            EXPECT_FALSE(r.delivered()) << c.why;
            continue;
        }
        EXPECT_TRUE(r.delivered()) << c.why;
        ASSERT_EQ(caller.got.size(), 1) << c.why;
        EXPECT_EQ(caller.got[0].data, c.sent) << c.why;
        EXPECT_EQ(caller.got[0].sender, 7u) << c.why;
        EXPECT_EQ(caller.got[0].tag, 0u) << c.why;
    }

    caller.got.clear();
    ipc::Result r;
    // The largest positive 32-bit sender value arrives unchanged through the handle route.
    EXPECT_TRUE(SendCopyDataTextToHandle(caller.byHandle.handle(), "IMAGE_PATH=/tmp/a.jpg", 0x7fffffff, &r));
    EXPECT_TRUE(r.delivered());
    ASSERT_EQ(caller.got.size(), 1);
    EXPECT_EQ(caller.got[0].data, "IMAGE_PATH=/tmp/a.jpg");
    EXPECT_EQ(caller.got[0].sender, 0x7fffffffu);
}

// Sending returns true even when no one answers; only the Result's status tells no endpoint,
// refused or timed out apart.
TEST(Globals, CopyDataTextToNobodyOrTooSlowStillGivesTrue)
{
    const ipc::Timeouts old = ipc::timeouts();
    // Short timeouts keep the silent case from stalling the test; the old values are restored at
    // the end.
    ipc::setTimeouts(
        {std::chrono::milliseconds(200), std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    const QString folder = runtimeDir().path;

    // A caller that takes the text but never answers.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The socket is bound where the class name "Silent" is looked up, so the sender finds a
    // listener.
    const QByteArray path = QFile::encodeName(folder + "/class.Silent");
    // Copying at most size - 1 bytes into the zero-filled address keeps sun_path NUL-terminated.
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // The socket listens but never accepts or reads, so a connection can be made but no answer
    // ever comes, giving TimedOut.
    ASSERT_EQ(::listen(silent, 4), 0);

    struct Case
    {
        const char *why;
        std::function<bool(ipc::Result *)> call;
        ipc::Status status;
    } cases[] = {
        {"no such class", [](ipc::Result *r) { return SendCopyDataTextToClass("Nobody", "x", 0, r); },
         ipc::Status::NoEndpoint},
        {"no such handle", [](ipc::Result *r) { return SendCopyDataTextToHandle(123456, "x", 0, r); },
         ipc::Status::NoEndpoint},
        {"class name no window can have",
         [](ipc::Result *r) { return SendCopyDataTextToClass("a b", "x", 0, r); }, ipc::Status::Refused},
        {"no answer in time", [](ipc::Result *r) { return SendCopyDataTextToClass("Silent", "x", 0, r); },
         ipc::Status::TimedOut},
    };
    // A class name with a space ("a b") is Refused rather than NoEndpoint, so names are checked
    // before any lookup.
    for (const Case &c : cases) {
        ipc::Result r;
        EXPECT_TRUE(c.call(&r)) << c.why;
        EXPECT_EQ(r.status, c.status) << c.why << ": " << r.error.toStdString();
    }
    // The outcome is optional.
    EXPECT_TRUE(SendCopyDataText(ipc::Endpoint::windowClass("Nobody"), "x", 0));
    ::close(silent);
    // Restoring the timeouts keeps the shortened values from affecting later tests.
    ipc::setTimeouts(old);
}
