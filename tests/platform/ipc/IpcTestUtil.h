#pragma once
// Helpers of the ipc tests: a folder for endpoints, an event loop spun until a condition holds, raw
// sockets that play a misbehaving peer.
#include "platform/ipc/Ipc.h"
#include "tests/support/TestEnv.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace qzl::ipc::test {

// A fresh private folder for endpoints.
QString endpointFolder();

using qzl::test::spinUntil;

// A raw listening socket at folder/name (backlog `backlog`) that never accepts by itself.
int rawListen(const QString &folder, const QString &name, int backlog = 16);

// A raw connection to folder/name, or -1 (also when a non-blocking connect finds the queue full).
int rawConnect(const QString &folder, const QString &name, bool nonBlocking = false);

// Short timeouts for the duration of a test.
struct ShortTimeouts
{
    explicit ShortTimeouts(int connectMs = 300, int replyMs = 400, int idleMs = 300);
    ~ShortTimeouts();
    Timeouts old;
};

// Milliseconds since `start`.
long long msSince(std::chrono::steady_clock::time_point start);

}  // namespace qzl::ipc::test
