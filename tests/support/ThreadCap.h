#pragma once
// Takes from this process the means to start any further thread, as a system whose thread or memory
// limits ran out does: a user's process through RLIMIT_NPROC (counted per user, so a limit of one
// binds at once), root's through a pids cgroup of its own that allows no further task. Lifted when it
// goes. Threads started before stay.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/resource.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace qzl::test {

class ThreadCap
{
public:
    ThreadCap()
    {
        if (::geteuid() != 0) {
            ::getrlimit(RLIMIT_NPROC, &old_);
            rlimit one = old_;
            one.rlim_cur = 1;
            if (::setrlimit(RLIMIT_NPROC, &one) == 0)
                limited_ = true;
        } else {
            joinCgroup();
        }
        if (!limited_ && why_.isEmpty())
            why_ = QStringLiteral("the thread limit could not be set");
        if (limited_) {
            // It must bind: a thread that still starts means the limit is not the system's.
            try {
                std::thread([] {}).join();
                why_ = QStringLiteral("a thread still starts under the limit");
            } catch (const std::system_error &) {
            }
        }
    }
    ~ThreadCap()
    {
        if (!cgroup_.isEmpty()) {
            writeTo(home_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
            QDir().rmdir(cgroup_);
        } else if (limited_) {
            ::setrlimit(RLIMIT_NPROC, &old_);
        }
    }
    ThreadCap(const ThreadCap &) = delete;
    ThreadCap &operator=(const ThreadCap &) = delete;

    // Empty when no further thread can start; else why the cap does not hold here.
    QString whyNot() const { return why_; }

    // The cgroup a process of this program that was killed under its cap left behind.
    static void removeLeftOf(qint64 pid)
    {
        const QString home = pidsHome();
        if (!home.isEmpty())
            QDir().rmdir(home + QStringLiteral("/qzl-threads-%1").arg(pid));
    }

private:
    static bool writeTo(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
    }

    // This process's cgroup under the pids controller: cgroup v1's own hierarchy, else v2's (where the
    // cgroup must delegate the controller for a cgroup of ours to take it).
    static QString pidsHome()
    {
        QFile self(QStringLiteral("/proc/self/cgroup"));
        if (!self.open(QIODevice::ReadOnly))
            return QString();
        QString v1, v2;
        for (const QByteArray &line : self.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(':');
            if (f.size() < 3)
                continue;
            if (f[1].split(',').contains("pids"))
                v1 = QString::fromLocal8Bit(f[2]);
            else if (f[0] == "0" && f[1].isEmpty())
                v2 = QString::fromLocal8Bit(f[2]);
        }
        if (QFileInfo::exists(QStringLiteral("/sys/fs/cgroup/pids/cgroup.procs")) && !v1.isNull())
            return QDir::cleanPath(QStringLiteral("/sys/fs/cgroup/pids") + v1);
        if (QFileInfo::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers")) && !v2.isNull())
            return QDir::cleanPath(QStringLiteral("/sys/fs/cgroup") + v2);
        return QString();
    }

    void joinCgroup()
    {
        home_ = pidsHome();
        if (home_.isEmpty()) {
            why_ = QStringLiteral("no pids cgroup controller");
            return;
        }
        const QString mine = home_ + QStringLiteral("/qzl-threads-%1").arg(::getpid());
        if (!QDir().mkdir(mine)) {
            why_ = QStringLiteral("cannot make the cgroup ") + mine;
            return;
        }
        cgroup_ = mine;
        // Moving in is allowed past the maximum; only new tasks are refused.
        if (!writeTo(cgroup_ + QStringLiteral("/pids.max"), "1") ||
            !writeTo(cgroup_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()))) {
            why_ = QStringLiteral("the cgroup ") + cgroup_ + QStringLiteral(" does not take this process");
            QDir().rmdir(cgroup_);
            cgroup_.clear();
            return;
        }
        limited_ = true;
    }

    rlimit old_{};
    bool limited_ = false;
    QString home_, cgroup_, why_;
};

} // namespace qzl::test
