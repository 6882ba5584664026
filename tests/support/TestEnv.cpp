/*
 * Gives each test process scratch folders and small helpers for files, the screen and waiting.
 * Each base folder is made once, on first use, by a function-local static initialiser, and every
 * later call returns that same path. freshDir and trustedDir then hand out numbered subfolders
 * beneath it. scratchDir sits under the system temp folder. trustedScratchDir sits in the first
 * candidate place that passes the folder check.
 */
#include "tests/support/TestEnv.h"

#include "base/Folders.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace qzl::test {

QString scratchDir()
{
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700; a failure
    // throws out of the first call.
    static const QString dir = [] {
        QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/qzl-test-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        return QString::fromLocal8Bit(tmpl);
    }();
    return dir;
}

QString freshDir(const QString &hint)
{
    static std::atomic<int> counter{0};
    // The counter is atomic and shared by all hints, so names never repeat in the process:
    // "dir-1", then "x-2".
    const QString dir = scratchDir() + QStringLiteral("/%1-%2").arg(hint).arg(++counter);
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

namespace {

QString trustedScratchDir()
{
    static const QString dir = [] {
        const QStringList places = {QCoreApplication::applicationDirPath() + QStringLiteral("/.."),
                                    QDir::homePath()};
        for (const QString &place : places) {
            const QString clean = QDir::cleanPath(place);
            // A candidate is skipped when it is not a folder or when checkFoldersAbove reports
            // anything for it.
            if (!QFileInfo(clean).isDir() ||
                !qzl::checkFoldersAbove(clean, qzl::StickyFolders::Refused).isEmpty())
                continue;
            QByteArray tmpl = QFile::encodeName(clean) + "/qzl-test-trusted-XXXXXX";
            if (!::mkdtemp(tmpl.data()))
                continue;
            // Kept apart from the static, which may be gone when the exit handlers run.
            static const QByteArray *made = new QByteArray(tmpl);
            std::atexit([] { QDir(QFile::decodeName(*made)).removeRecursively(); });
            return QFile::decodeName(tmpl);
        }
        // When no place qualifies, the cached result is empty, so every trustedDir call returns
        // empty.
        return QString();
    }();
    return dir;
}

} // namespace

QString trustedDir(const QString &hint)
{
    static std::atomic<int> counter{0};
    if (trustedScratchDir().isEmpty())
        return QString();
    const QString dir = trustedScratchDir() + QStringLiteral("/%1-%2").arg(hint).arg(++counter);
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

QString writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure, just like a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

bool useScreen(int width, int height, double scale)
{
    ::setenv("QZL_TEST_SCREEN", QByteArray::number(width).append('x').append(QByteArray::number(height)).constData(),
             1);
    // A scale of 1.0 leaves any existing QT_SCALE_FACTOR untouched; the true return value lets the
    // call initialise a namespace-scope constant.
    if (scale != 1.0)
        ::setenv("QT_SCALE_FACTOR", QByteArray::number(scale).constData(), 1);
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool spinUntil(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that already holds returns true even
    // when ms is 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each turn handles events for at most 10 ms and then sleeps 1 ms, so a condition set by
        // another thread is seen without busy spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace qzl::test
