#pragma once
// Opens an address (the online manual, the forum, a mail link) with the desktop's opener and says when it
// could not be opened, so that the operator sees the address instead of nothing at all.
#include <QString>

#include <functional>

class QObject;
class QUrl;

namespace ws {

// Starts `program` (the desktop's xdg-open) with `address`. `failed` runs later on this thread when the
// opener cannot be started or answers with an error (no browser or mail program for the address). An
// opener that keeps running (it ran a browser itself, outside a desktop session) has opened the address.
// The opener's process belongs to `owner` while it lives; it keeps running when `owner` goes.
void OpenAddress(const QUrl &address, QObject *owner, std::function<void()> failed,
                 const QString &program = QStringLiteral("xdg-open"));

} // namespace ws
