#pragma once
// The debug-log hook: every component writes its log lines here; the workstation connects its
// debug log as the sink. Until then lines go to stderr.
#include <QString>

#include <functional>

namespace qzl {

using DebugLogSink = std::function<void(const QString &line)>;

// Replaces the sink; an empty function restores stderr. Returns the previous sink.
DebugLogSink setDebugLogSink(DebugLogSink sink);

// Thread-safe.
void debugLog(const QString &line);

}  // namespace qzl
