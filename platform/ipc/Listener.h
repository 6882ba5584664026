#pragma once
// The receiving side of an endpoint. A listener lives on the thread that creates it (the main thread
// in the program) and runs its handler there, from that thread's event loop.
//
// Peers whose SO_PEERCRED uid is not ours are closed unread; a frame announcing more than kMaxPayload
// bytes, or one with a bad header, is dropped; a peer that has not sent its whole frame within the idle
// timeout is dropped. At most kMaxPeers peers are held: one more drops the peer that has been quiet
// longest, and so does running out of descriptors; with none to drop, accepting pauses for the back-off
// time. A sent frame is answered with Message::result once the handler returned (0 when
// the handler threw). Pass a handler already wrapped in guarded(): the catch here is only a backstop.
#include "platform/ipc/Ipc.h"

#include <functional>
#include <memory>

namespace qzl::ipc {

inline constexpr int kMaxPeers = 32;

struct Message
{
    Kind kind = Kind::CopyData;
    quint32 sender = 0;
    quint32 tag = 0;
    QByteArray data;
    qint32 result = 0;  // the answer to a sent frame; set by the handler
};

class Listener
{
public:
    using Handler = std::function<void(Message &message)>;

    Listener();
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Binds the endpoint in `folder`. A stale socket left by a dead listener is replaced; an endpoint
    // with a live listener, or a name that is not a socket, makes it fail (see errorString()).
    bool listen(const QString &folder, const Endpoint &endpoint);

    // Takes a window handle that no live listener holds, trying `preferred` first (0: this process's
    // id), then the following numbers. The handle is kept until close().
    bool listenWindow(const QString &folder, quint32 preferred = 0);

    // Stops listening and removes the socket file.
    void close();

    bool isListening() const;
    Endpoint endpoint() const;
    // The window handle of a window endpoint, else 0.
    quint32 handle() const;
    QString errorString() const;

    // Connections wait in the socket's queue while no handler is set.
    void setHandler(Handler handler);

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace qzl::ipc
