/*
 * Keeps one replaceable log sink behind a mutex; debugLog copies the sink under the lock and calls
 * it after releasing it, so a sink may itself log or replace the sink without deadlocking.
 */
#include "base/DebugLog.h"

#include <cstdio>
#include <mutex>

namespace qzl {
namespace {

std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}

DebugLogSink &sink()
{
    static DebugLogSink s;
    return s;
}

}  // namespace

DebugLogSink setDebugLogSink(DebugLogSink s)
{
    std::lock_guard lock(sinkMutex());
    DebugLogSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

void debugLog(const QString &line)
{
    DebugLogSink current;
    {
        std::lock_guard lock(sinkMutex());
        current = sink();
    }
    if (current)
        current(line);
    else
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

}  // namespace qzl
