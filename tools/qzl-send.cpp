// qzl-send: talks to the workstation (or any endpoint) the way a calling program does.
//
//   qzl-send --class C TEXT [--sender N]      send TEXT to window class C
//   qzl-send --handle N TEXT [--sender N]     send TEXT to window handle N
//   qzl-send --post M [--sender N]            post the registered message M
//   qzl-send --listen-class C [--count k]     print each text received by class C on a line, answer 0
//   qzl-send --listen-handle N [--count k]    the same for window handle N
//
// Exit codes: 0 delivered (a send prints the answer), 2 no endpoint, 3 timed out, 1 refused or misused.
// TEXT goes out byte for byte as given. The runtime folder is the workstation's.
#include "base/Folders.h"
#include "base/Guard.h"
#include "platform/ipc/Ipc.h"
#include "platform/ipc/Listener.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace qzl;

namespace {

// Prints the problem and the usage on stderr and returns 1, the code for misuse.
int usage(const char *problem)
{
    std::fprintf(stderr,
                 "qzl-send: %s\n"
                 "usage: qzl-send --class C TEXT [--sender N]\n"
                 "       qzl-send --handle N TEXT [--sender N]\n"
                 "       qzl-send --post M [--sender N]\n"
                 "       qzl-send --listen-class C [--count k]\n"
                 "       qzl-send --listen-handle N [--count k]\n",
                 problem);
    return 1;
}

// Accepts a whole decimal number in 0..max only: empty text, trailing characters ("12x"), a
// negative value or an overflow (errno set by strtoll) give nullopt.
std::optional<qint64> number(const char *text, qint64 max)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < 0 || v > max)
        return std::nullopt;
    return v;
}

// The return after the switch covers a value outside the enum.
int exitCode(ipc::Status status)
{
    switch (status) {
    case ipc::Status::Delivered:
        return 0;
    case ipc::Status::NoEndpoint:
        return 2;
    case ipc::Status::TimedOut:
        return 3;
    case ipc::Status::Refused:
        return 1;
    }
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    enum class Mode
    {
        None,
        SendClass,
        SendHandle,
        Post,
        ListenClass,
        ListenHandle,
    };
    Mode mode = Mode::None;
    QByteArray target;
    std::optional<QByteArray> text;
    quint32 sender = 0;
    qint64 count = 0;  // 0: until stopped

    // Options may come in any order: one mode option with its value, an optional --sender and
    // --count, and at most one plain argument, the text.
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // Consumes the next argument by advancing i, or gives nullptr at the end of argv.
        const auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        Mode m = Mode::None;
        if (!std::strcmp(a, "--class"))
            m = Mode::SendClass;
        else if (!std::strcmp(a, "--handle"))
            m = Mode::SendHandle;
        else if (!std::strcmp(a, "--post"))
            m = Mode::Post;
        else if (!std::strcmp(a, "--listen-class"))
            m = Mode::ListenClass;
        else if (!std::strcmp(a, "--listen-handle"))
            m = Mode::ListenHandle;
        if (m != Mode::None) {
            // A second mode option is misuse even when it repeats the first.
            if (mode != Mode::None)
                return usage("give one of --class, --handle, --post, --listen-class, --listen-handle");
            const char *v = value();
            if (!v)
                return usage("an option lacks its value");
            mode = m;
            target = v;
        } else if (!std::strcmp(a, "--sender")) {
            const char *v = value();
            const auto n = v ? number(v, 0xffffffffLL) : std::nullopt;
            if (!n)
                return usage("--sender takes a number from 0 to 4294967295");
            sender = quint32(*n);
        } else if (!std::strcmp(a, "--count")) {
            const char *v = value();
            const auto n = v ? number(v, 0x7fffffffLL) : std::nullopt;
            if (!n || *n == 0)
                return usage("--count takes a positive number");
            count = *n;
        } else if (!text && (a[0] != '-' || a[1] != '-')) {
            text = QByteArray(a);
        } else {
            return usage("unexpected argument");
        }
    }
    const bool sends = mode == Mode::SendClass || mode == Mode::SendHandle;
    if (mode == Mode::None)
        return usage("nothing to do");
    // A text is required for --class and --handle and refused otherwise, so "--post M TEXT" stops
    // here.
    if (sends != text.has_value())
        return usage(sends ? "the text to send is missing" : "unexpected argument");

    const RuntimeDir runtime = runtimeDir();
    if (!runtime.ok()) {
        std::fprintf(stderr, "qzl-send: %s\n", runtime.error.toLocal8Bit().constData());
        return 1;
    }

    ipc::Endpoint endpoint;
    const QString name = QString::fromLocal8Bit(target);
    if (mode == Mode::SendHandle || mode == Mode::ListenHandle) {
        // A handle is checked only once the mode is known; 0 passes number() but must also pass
        // isValidHandle.
        const auto n = number(target.constData(), ipc::kMaxHandle);
        if (!n || !ipc::isValidHandle(*n))
            return usage("a window handle is a number from 1 to 2147483647");
        endpoint = ipc::Endpoint::window(*n);
    } else if (mode == Mode::Post) {
        endpoint = ipc::Endpoint::message(name);
    } else {
        endpoint = ipc::Endpoint::windowClass(name);
    }

    if (mode == Mode::SendClass || mode == Mode::SendHandle || mode == Mode::Post) {
        // A post carries no payload; only a send prints the answer.
        const ipc::Result r = mode == Mode::Post ? ipc::post(runtime.path, endpoint, QByteArray(), sender)
                                                 : ipc::send(runtime.path, endpoint, *text, sender);
        if (r.delivered()) {
            if (mode != Mode::Post)
                std::printf("%d\n", int(r.answer));
            return 0;
        }
        std::fprintf(stderr, "qzl-send: %s: %s\n", ipc::statusText(r.status).toLocal8Bit().constData(),
                     r.error.toLocal8Bit().constData());
        return exitCode(r.status);
    }

    // The application object and event loop are needed only for listening; the send and post paths
    // have returned by this point.
    QCoreApplication app(argc, argv);
    ipc::Listener listener;
    if (!listener.listen(runtime.path, endpoint)) {
        std::fprintf(stderr, "qzl-send: %s\n", listener.errorString().toLocal8Bit().constData());
        return 1;
    }
    qint64 received = 0;
    listener.setHandler(guarded([&](ipc::Message &m) {
        // Writes the bytes unchanged plus a newline and flushes, so each text appears at once
        // through a pipe.
        std::fwrite(m.data.constData(), 1, size_t(m.data.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        m.result = 0;
        // With --count k the loop quits after the k-th text; count 0 keeps it running until
        // stopped from outside.
        if (count && ++received >= count)
            QCoreApplication::quit();
    }));
    return app.exec();
}
