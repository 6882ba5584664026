#pragma once
// Takes from this process the means to start any further thread, as a system whose thread or memory
// limits ran out does: a user's process through RLIMIT_NPROC (counted per user, so a limit of one
// binds at once), root's through a pids cgroup of its own that allows no further task. Lifted when it
// goes. Threads started before stay.
#include "tests/support/CgroupLimit.h"

#include <QString>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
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
            limited_ = ::setrlimit(RLIMIT_NPROC, &one) == 0;
            if (!limited_)
                why_ = QStringLiteral("the thread limit could not be set");
        } else {
            cgroup_ = std::make_unique<CgroupLimit>(
                "pids", QStringLiteral("threads"),
                std::vector<CgroupLimit::Setting>{{"pids.max", "pids.max", "1"}});
            why_ = cgroup_->whyNot();
            limited_ = why_.isEmpty();
        }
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
        if (limited_ && !cgroup_)
            ::setrlimit(RLIMIT_NPROC, &old_);
    }
    ThreadCap(const ThreadCap &) = delete;
    ThreadCap &operator=(const ThreadCap &) = delete;

    // Empty when no further thread can start; else why the cap does not hold here.
    QString whyNot() const { return why_; }

    // The cgroup a process of this program that was killed under its cap left behind.
    static void removeLeftOf(qint64 pid)
    {
        CgroupLimit::removeLeftOf("pids", QStringLiteral("threads"), pid);
    }

private:
    rlimit old_{};
    bool limited_ = false;
    std::unique_ptr<CgroupLimit> cgroup_;
    QString why_;
};

} // namespace qzl::test
