#pragma once
// The single-instance guard: the first process takes the lock "QZL20"; a later one posts the
// registered message "QZL20" to it and ends.
#include <QString>

#include <memory>

namespace qzl::ipc {
class Listener;
}

struct SingleInstanceResult
{
    bool First = false;  // this process goes on
    int ExitCode = 0;    // otherwise: 0 when the running instance took the message, else 1
    QString Reason;      // why it could not go on (stderr), empty for a quiet exit
};

inline constexpr const char *kInstanceName = "QZL20";

// Needs no application object and no display.
SingleInstanceResult CheckSingleInstance();

// The first instance's endpoint for the registered message; posts wait in its queue until a handler
// is set. Null when the runtime folder is refused or the name is taken.
std::unique_ptr<qzl::ipc::Listener> ListenForInstanceMessage(QString *error = nullptr);
