#include "base/ChildProcess.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qzl {

namespace {

long descriptorLimit()
{
    const long limit = ::sysconf(_SC_OPEN_MAX);
    return limit > 0 ? limit : 65536;
}

// The system call itself: the C library's wrapper is not there on every system we build on.
int closeRangeCall(unsigned from, unsigned to, unsigned flags)
{
#ifdef SYS_close_range
    return int(::syscall(SYS_close_range, from, to, flags));
#else
    (void)from;
    (void)to;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// Closes the descriptors from..to; `limit` bounds the walk when the system call is missing.
void closeRange(unsigned from, unsigned to, long limit)
{
    if (from > to)
        return;
    if (closeRangeCall(from, to, 0) == 0)
        return;
    for (long fd = from; fd <= limit && fd <= long(to); ++fd)
        ::close(int(fd));
}

} // namespace

void closeDescriptorsOnExec()
{
    if (closeRangeCall(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: one descriptor at a time. sysconf() reads the limit with a system call.
    const long limit = descriptorLimit();
    for (long fd = 3; fd < limit; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

void closeDescriptorsAboveStderr()
{
    closeRange(3, ~0U, descriptorLimit());
}

void startWithoutOurDescriptors(QProcess &process)
{
    process.setChildProcessModifier(&closeDescriptorsOnExec);
}

namespace {

// What the children report through the pipe: the grandchild's id, or why it could not be made or
// could not run the program.
struct Report
{
    enum Kind : int { Started, Failed } kind;
    int value; // a process id or an errno value
};

void report(int fd, Report::Kind kind, int value)
{
    const Report r{kind, value};
    [[maybe_unused]] const ssize_t n = ::write(fd, &r, sizeof r);
}

} // namespace

bool startDetachedClean(const QString &program, const QStringList &arguments, QString *error, qint64 *pid)
{
    // Everything the children need is prepared here: after fork only system calls are made.
    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        texts.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    const long limit = descriptorLimit();

    // The children report through this pipe; a successful exec closes the grandchild's end.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0)
                report(pipe[1], Report::Failed, errno);
            else
                report(pipe[1], Report::Started, int(grandchild));
            ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        closeRange(3, unsigned(pipe[1]) - 1, limit);
        closeRange(unsigned(pipe[1]) + 1, ~0U, limit);
        ::execv(argv[0], argv.data());
        report(pipe[1], Report::Failed, errno);
        ::_exit(127);
    }
    ::close(pipe[1]);
    if (child < 0) {
        const int e = errno;
        ::close(pipe[0]);
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(e));
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Until both children's ends are closed: the grandchild's id, then a failure when there is one.
    int failure = 0;
    qint64 started = 0;
    for (;;) {
        Report r{};
        ssize_t n;
        do
            n = ::read(pipe[0], &r, sizeof r);
        while (n < 0 && errno == EINTR);
        if (n != ssize_t(sizeof r))
            break;
        if (r.kind == Report::Started)
            started = r.value;
        else
            failure = r.value;
    }
    ::close(pipe[0]);
    if (failure != 0 || started == 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure != 0 ? failure : ECHILD));
        return false;
    }
    if (pid)
        *pid = started;
    return true;
}

} // namespace qzl
