#pragma once
// Messages between programs of the same user, in place of window messages: copy-data texts sent to a
// window class or a window handle, registered messages posted by name.
//
// Each endpoint is an AF_UNIX stream socket in a folder the caller passes in (the runtime folder):
//   class.<C>   the window class C
//   win.<N>     the window handle N (1 .. 2^31-1)
//   msg.<M>     the registered message M
// C and M match [A-Za-z0-9_.-]{1,64}; any other name is refused before anything is tried.
//
// One frame per connection, little-endian: "QZCD", u32 kind, u32 sender handle (0 = none),
// u32 tag, u32 count N, then N bytes (no terminator; a NUL is data). A sent frame (kind 2) is answered
// with an int32 written by the receiver after its handler ran; a posted one (kind 1) is not answered.
//
// Sending and posting are plain POSIX calls: they work before any QCoreApplication exists, never follow
// a symbolic link, leave no descriptor to child processes and never wait past the timeouts.
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>

namespace qzl::ipc {

inline constexpr quint32 kMaxPayload = 65536;
inline constexpr quint32 kMaxHandle = 0x7fffffff;
inline constexpr int kMaxNameLength = 64;
inline constexpr int kHeaderSize = 20;

enum class Kind : quint32
{
    Message = 1,   // a registered message, posted
    CopyData = 2,  // a copy-data text, sent and answered
};

struct Timeouts
{
    std::chrono::milliseconds connect{2000};  // a sender waits this long for the connection
    std::chrono::milliseconds reply{5000};    // and this long for writing its frame and reading the answer
    std::chrono::milliseconds idle{3000};     // a receiver drops a peer whose frame is not complete by then
    std::chrono::milliseconds backOff{100};   // a receiver out of descriptors waits this long to accept again
};

// The process-wide timeouts (thread-safe).
Timeouts timeouts();
void setTimeouts(const Timeouts &value);

// [A-Za-z0-9_.-]{1,64}
bool isValidName(QStringView name);
// 1 .. 2^31-1
bool isValidHandle(qint64 handle);

class Endpoint
{
public:
    enum class Type
    {
        Class,
        Window,
        Message,
    };

    Endpoint() = default;
    static Endpoint windowClass(const QString &name);
    static Endpoint window(qint64 handle);
    static Endpoint message(const QString &name);

    Type type() const { return m_type; }
    // The class or message name; the handle in decimal for a window.
    QString name() const { return m_name; }
    quint32 handle() const { return m_handle; }
    bool isValid() const;
    // "class.C", "win.N" or "msg.M"; empty when the endpoint is not valid.
    QString fileName() const;

private:
    Type m_type = Type::Class;
    QString m_name;
    quint32 m_handle = 0;
};

enum class Status
{
    Delivered,   // the receiver took the frame (and, for a send, answered)
    NoEndpoint,  // nobody listens there
    TimedOut,    // the connection or the answer did not come in time
    Refused,     // bad name or handle, too large, a peer of another user, or closed without an answer
};

struct Result
{
    Status status = Status::NoEndpoint;
    qint32 answer = 0;  // the receiver's result of a delivered send
    QString error;      // why it was not delivered
    bool delivered() const { return status == Status::Delivered; }
};

// Sends a copy-data frame (kind 2) and waits for the answer. A send to an endpoint that a listener of
// the calling thread holds is delivered to it directly.
Result send(const QString &folder, const Endpoint &to, const QByteArray &data, quint32 sender = 0,
            quint32 tag = 0);

// Posts a registered-message frame (kind 1): connect, write, close; nothing is awaited.
Result post(const QString &folder, const Endpoint &to, const QByteArray &data = QByteArray(),
            quint32 sender = 0);

// One frame as it goes over the wire.
QByteArray encodeFrame(Kind kind, quint32 sender, quint32 tag, const QByteArray &data);

// The received bytes as text: UTF-8, or Latin-1 when they are not valid UTF-8.
QString decodeText(const QByteArray &bytes);

// The status as a short English phrase, for messages.
QString statusText(Status status);

}  // namespace qzl::ipc
