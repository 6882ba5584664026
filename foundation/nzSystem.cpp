#include "foundation/nzSystem.h"

#include "base/ChildProcess.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qzl {

namespace {

constexpr int kWaitSliceMs = 100;

// The busy cursor, from the first slice that ends with the program still running until the wait ends,
// on every path out.
class BusyCursor
{
public:
    ~BusyCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    void set()
    {
        if (!m_set && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_set = true;
        }
    }

private:
    bool m_set = false;
};

// A descriptor that becomes readable when the process ends (-1 when the kernel offers none).
int openPidFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool isRunning(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Waits for the started program in slices of 100 ms, processing events meanwhile. The program was
// started detached, so leaving the wait early (the application quits) leaves it running.
void waitFor(qint64 pid)
{
    const int pidFd = openPidFd(pid);
    if (pidFd < 0 && errno == ESRCH)
        return;  // already gone
    BusyCursor cursor;
    if (!QCoreApplication::instance()) {
        // No event loop to serve: wait in plain slices.
        for (;;) {
            if (pidFd >= 0) {
                pollfd p{pidFd, POLLIN, 0};
                if (::poll(&p, 1, kWaitSliceMs) != 0)
                    break;
            } else {
                if (!isRunning(pid))
                    break;
                ::usleep(kWaitSliceMs * 1000);
            }
        }
    } else {
        // The nested loop ends when the program ends, and also when the application is told to quit,
        // which ends every running event loop (at once when that was asked before).
        QEventLoop loop;
        QSocketNotifier *ended = nullptr;
        if (pidFd >= 0) {
            ended = new QSocketNotifier(pidFd, QSocketNotifier::Read, &loop);
            QObject::connect(ended, &QSocketNotifier::activated, &loop, [&loop] { loop.quit(); });
        }
        QTimer slice;
        slice.setInterval(kWaitSliceMs);
        QObject::connect(&slice, &QTimer::timeout, &loop, [&] {
            if (pidFd < 0 && !isRunning(pid)) {
                loop.quit();
                return;
            }
            cursor.set();
        });
        slice.start();
        loop.exec();
    }
    if (pidFd >= 0)
        ::close(pidFd);
}

// Splits a parameter text into arguments: blanks separate, double quotes group, three double quotes
// in a row stand for one. Unlike QProcess::splitCommand, a quoted empty text ("") is an argument of its
// own, so that an empty value does not shift the ones after it.
QStringList splitParameters(QStringView text)
{
    QStringList args;
    QString arg;
    bool inArg = false;
    bool inQuote = false;
    int quotes = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            inArg = true;
            if (++quotes == 3) {
                quotes = 0;
                arg += c;
            }
            continue;
        }
        if (quotes == 1)
            inQuote = !inQuote;
        quotes = 0;
        if (!inQuote && c.isSpace()) {
            if (inArg)
                args += arg;
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg)
        args += arg;
    return args;
}

// The program FileName names: a path to an executable file, or a name found on the search path.
QString programPath(const QString &fileName)
{
    if (fileName.contains(QLatin1Char('/'))) {
        const QFileInfo fi(fileName);
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    if (QFileInfo(fileName).isFile() && !QFileInfo(fileName).isExecutable())
        return QString();  // a document in the current folder
    return QStandardPaths::findExecutable(fileName);
}

}  // namespace

bool ExecuteFile(const QString &FileName, const QString &Parameters, bool Wait, bool Show)
{
    (void)Show;
    if (FileName.trimmed().isEmpty())
        return false;

    const QString program = programPath(FileName);
    if (program.isEmpty()) {
        // A document or an address: the desktop's opener takes it.
        QString target;
        if (QFileInfo::exists(FileName)) {
            target = QFileInfo(FileName).absoluteFilePath();
        } else {
            const QUrl url(FileName, QUrl::StrictMode);
            if (!url.isValid() || url.scheme().size() < 2)
                return false;
            target = FileName;
        }
        return OpenWithDesktop(target);
    }

    qint64 pid = 0;
    if (!startDetachedClean(program, splitParameters(Parameters), nullptr, &pid))
        return false;
    if (Wait && pid > 0)
        waitFor(pid);
    return true;
}

bool OpenWithDesktop(const QString &target)
{
    if (target.isEmpty())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return !opener.isEmpty() && startDetachedClean(opener, {target});
}

}  // namespace qzl
