// The PTP/IP transport: a command connection and an event connection per client, both on the same
// port, each packet a 32-bit length and a 32-bit type. One thread serves every socket; control lines
// from other threads are queued to it and applied between two packets.
#include "tests/ptpip/PtpIpCamera.h"

#include "tests/ptpip/CameraBody.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qzl::ptpcam {
namespace {

// A declared packet length above this 64 MiB limit, or below the 8-byte header, marks the
// connection dead in readFrom.
constexpr uint32_t kMaxPacket = 64u << 20;
// An outgoing data phase is cut into Data packets of at most 256 KiB. Each packet carries a
// 12-byte header of length, type and transaction.
constexpr size_t kDataChunk = 256 * 1024;

// Keeps sending until every byte is out and retries after EINTR. Returns false on an error or when
// send reports zero bytes. MSG_NOSIGNAL makes a write to a closed peer fail with an error instead
// of raising SIGPIPE.
bool sendAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Splits on any run of whitespace, so "  busy   3 " gives {"busy", "3"}. An empty or blank line
// gives no words.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

} // namespace

// Once start has launched the serving thread, only that thread touches this state. The exceptions
// are running, stopping and queue, which are read and written under mutex.
struct PtpIpCamera::Impl
{
    // One accepted socket. Its kind is Unknown until an InitCommandRequest or InitEventRequest
    // classifies it. in holds bytes of a packet not yet complete, and pending holds a request
    // until its data phase ends.
    struct Conn
    {
        enum Kind { Unknown, Command, Event } kind = Unknown;
        int fd = -1;
        // The number sent in InitCommandAck. An event connection must echo it in its
        // InitEventRequest to join this client.
        uint32_t number = 0;
        Bytes in;
        bool dead = false;
        bool awaitingData = false; // a request whose data phase is still coming
        Request pending;
    };

    CameraOptions options;
    std::unique_ptr<Body> body;
    // wake is an eventfd that other threads write to so that the blocking poll returns and drains
    // the queue.
    int listener = -1, wake = -1;
    // Zero until the first listen. After that the same port is requested again, so plugging back
    // in keeps the port even when options.port asked for an ephemeral one.
    uint16_t boundPort = 0;
    bool unplugged = false;
    // The link went silent (out of range, battery gone): nothing is read, answered or accepted, and
    // nothing is closed, so the client learns of it only by waiting.
    bool frozen = false;
    uint32_t connections = 0;
    std::vector<Conn> conns;

    std::thread thread;
    bool running = false, stopping = false;
    std::mutex mutex;
    // Control lines sent from other threads, each paired with the promise its caller's future
    // waits on.
    std::deque<std::pair<std::string, std::promise<std::string>>> queue;

    void log(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!options.verbose)
            return;
        va_list args;
        va_start(args, fmt);
        std::fprintf(stderr, "qzl-ptpip-camera: ");
        std::vfprintf(stderr, fmt, args);
        std::fprintf(stderr, "\n");
        va_end(args);
    }

    void listen()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0)
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        const int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(boundPort ? boundPort : options.port);
        if (::inet_pton(AF_INET, options.host.c_str(), &a.sin_addr) != 1)
            throw std::runtime_error("not an IPv4 address: " + options.host);
        // A backlog of 4 is enough, since a client opens only a command connection and an event
        // connection.
        if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || ::listen(listener, 4) < 0) {
            const std::string why = std::strerror(errno);
            ::close(listener);
            listener = -1;
            throw std::runtime_error("cannot listen on " + options.host + ":" +
                                     std::to_string(ntohs(a.sin_port)) + ": " + why);
        }
        // Reads back the port the kernel chose, which matters when the requested port was 0.
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        boundPort = ntohs(a.sin_port);
    }

    // Skips dead connections, so a command connection that failed but is not yet reaped does not
    // block a new client.
    Conn *find(Conn::Kind kind)
    {
        for (Conn &c : conns)
            if (c.kind == kind && !c.dead)
                return &c;
        return nullptr;
    }

    // The length field counts the 8-byte header: a 4-byte payload is sent with length 12. A failed
    // send marks the connection dead, and the result says whether it is still alive.
    bool send(Conn &c, uint32_t type, const Bytes &payload)
    {
        Writer w;
        w.u32(uint32_t(8 + payload.size())).u32(type).bytes(payload);
        if (!sendAll(c.fd, w.b.data(), w.size()))
            c.dead = true;
        return !c.dead;
    }

    // Closing either connection of a client ends its session: a camera knows no half clients.
    void closeAll()
    {
        // Only a command connection means a session existed, so closing connections that never
        // sent Init does not end a session.
        bool hadSession = false;
        for (Conn &c : conns) {
            hadSession = hadSession || c.kind == Conn::Command;
            ::close(c.fd);
        }
        conns.clear();
        if (hadSession)
            body->sessionEnded();
    }

    // Closes both the client's connections and the listener. No one can connect again until a
    // "plug" control line listens again.
    void pullCable()
    {
        log("cable pulled");
        closeAll();
        if (listener >= 0)
            ::close(listener);
        listener = -1;
        unplugged = true;
    }

    // If either the command or the event connection died, the other is marked dead too, and
    // sessionEnded is called once. Unclassified connections that died are dropped without ending a
    // session. Every dead socket is then closed and erased.
    void reap()
    {
        bool sessionGone = false;
        for (const Conn &c : conns)
            sessionGone = sessionGone || (c.dead && c.kind != Conn::Unknown);
        if (sessionGone) {
            for (Conn &c : conns)
                if (c.kind != Conn::Unknown)
                    c.dead = true;
            body->sessionEnded();
            log("client gone");
        }
        for (auto it = conns.begin(); it != conns.end();) {
            if (it->dead) {
                ::close(it->fd);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }

    void answer(Conn &c, const Request &request)
    {
        Response res;
        try {
            // An exception from the body becomes a GeneralError response instead of ending the
            // serving thread.
            res = body->handle(request);
        } catch (const std::exception &e) {
            log("operation 0x%04x failed: %s", request.code, e.what());
            res = Response::error(rc::GeneralError);
        }
        log("operation 0x%04x (%zu parameters%s) -> 0x%04x%s", request.code, request.params.size(),
            request.hasData ? ", data" : "", res.code, res.hasData ? " with data" : "");
        // A pulled cable sends nothing at all, not even the response.
        if (res.pullCable) {
            pullCable();
            return;
        }
        if (res.hasData) {
            Writer start;
            // The StartData payload is the transaction and the full data length as 64 bits.
            start.u32(request.transaction).u64(res.data.size());
            if (!send(c, pkt::StartData, start.b))
                return;
            // A slow link: each chunk leaves no earlier than the rate allows (control lines wait).
            const auto began = std::chrono::steady_clock::now();
            const uint32_t rate = options.linkBytesPerSecond;
            size_t at = 0;
            do {
                // Chunk k leaves no earlier than at/rate seconds after the start. At 1,000,000
                // bytes/s the second chunk (at = 262144) waits until 262144 µs have passed. The
                // first chunk never waits.
                if (rate > 0)
                    std::this_thread::sleep_until(began + std::chrono::microseconds(at * 1000000 / rate));
                // Chunks are shortened (see below) so that at lands exactly on cutAt. With cutAt =
                // 100000, a first chunk of 100000 bytes is sent, then the cut happens. With cutAt
                // = 0, only StartData goes out.
                if (res.cut != Response::NoCut && at == res.cutAt) {
                    // The link breaks with the data half sent.
                    if (res.cut == Response::CutPull) {
                        pullCable();
                    } else {
                        log("link frozen in the middle of a transfer");
                        frozen = true;
                    }
                    return;
                }
                size_t n = std::min(kDataChunk, res.data.size() - at);
                if (res.cut != Response::NoCut && at < res.cutAt)
                    n = std::min(n, res.cutAt - at);
                // Empty data still runs the loop once and sends a single EndData with no bytes.
                const bool last = at + n == res.data.size();
                Writer chunk;
                chunk.u32(uint32_t(12 + n)).u32(last ? pkt::EndData : pkt::Data).u32(request.transaction);
                chunk.bytes(res.data.data() + at, n);
                // A failed write leaves the connection dead, and no response is attempted.
                if (!sendAll(c.fd, chunk.b.data(), chunk.size())) {
                    c.dead = true;
                    return;
                }
                at += n;
            } while (at < res.data.size());
        }
        // The CmdResponse payload is the 16-bit code, the transaction, then each parameter as 32
        // bits.
        Writer w;
        w.u16(res.code).u32(request.transaction);
        for (uint32_t p : res.params)
            w.u32(p);
        send(c, pkt::CmdResponse, w.b);
    }

    void packet(Conn &c, uint32_t type, const Bytes &payload)
    {
        Reader in(payload);
        switch (type) {
        case pkt::InitCommandRequest: {
            // A second Init on a connection that is already classified drops that connection.
            if (c.kind != Conn::Unknown) {
                c.dead = true;
                return;
            }
            // A body serves one computer: another one's connection is refused as busy.
            if (body->faults.sessionHeld || find(Conn::Command)) {
                log("connection refused: the camera is in use");
                send(c, pkt::InitFail, Writer().u32(initfail::Busy).b);
                c.dead = true;
                return;
            }
            c.kind = Conn::Command;
            // Numbers increase with each accepted command connection: the first client gets 1, the
            // next gets 2.
            c.number = ++connections;
            Writer ack;
            ack.u32(c.number);
            for (int i = 0; i < 16; ++i)
                ack.u8(uint32_t(0x51 + i)); // the camera's GUID
            // The model name as UCS-2 units, each char zero-extended. A terminating zero unit and
            // the version 0x00010000 follow.
            for (char ch : body->model())
                ack.u16(uint8_t(ch));
            ack.u16(0).u32(0x00010000);
            send(c, pkt::InitCommandAck, ack.b);
            log("client %u connected", c.number);
            return;
        }
        case pkt::InitEventRequest: {
            const uint32_t number = in.u32();
            Conn *command = find(Conn::Command);
            // Refused unless the echoed number matches a live command connection and no event
            // connection exists yet.
            if (c.kind != Conn::Unknown || !command || command->number != number || find(Conn::Event)) {
                send(c, pkt::InitFail, Writer().u32(initfail::Unspecified).b);
                c.dead = true;
                return;
            }
            c.kind = Conn::Event;
            send(c, pkt::InitEventAck, {});
            return;
        }
        case pkt::CmdRequest: {
            // A request on a non-command connection, or one arriving while an earlier request
            // still waits for its data, kills the connection.
            if (c.kind != Conn::Command || c.awaitingData) {
                c.dead = true;
                return;
            }
            Request r;
            // Phase 2 means a data phase follows, so the request is held until EndData. Every
            // remaining whole 32-bit word becomes a parameter.
            const uint32_t phase = in.u32();
            r.code = uint16_t(in.u16());
            r.transaction = in.u32();
            while (in.has(4))
                r.params.push_back(in.u32());
            if (phase == 2) {
                c.awaitingData = true;
                c.pending = r;
                return;
            }
            answer(c, r);
            return;
        }
        case pkt::StartData:
            // Only the transaction is checked. The announced length is not used, and the data is
            // simply appended until EndData.
            if (!c.awaitingData || in.u32() != c.pending.transaction)
                c.dead = true;
            return;
        case pkt::Data:
        case pkt::EndData: {
            if (!c.awaitingData || in.u32() != c.pending.transaction) {
                c.dead = true;
                return;
            }
            // Skips the 4-byte transaction at the start of each data payload.
            c.pending.data.insert(c.pending.data.end(), payload.begin() + 4, payload.end());
            if (type == pkt::EndData) {
                c.awaitingData = false;
                c.pending.hasData = true;
                // pending is moved out and reset before answering, so the connection is back in
                // its idle state while the body handles the request.
                const Request r = std::move(c.pending);
                c.pending = Request{};
                answer(c, r);
            }
            return;
        }
        // Discards any partly received data phase without sending a response.
        case pkt::Cancel:
            c.awaitingData = false;
            c.pending = Request{};
            return;
        case pkt::Ping:
            // Answers a Ping on whichever connection it arrived.
            send(c, pkt::Pong, {});
            return;
        default:
            log("packet type %u ignored", type);
            return;
        }
    }

    void readFrom(Conn &c)
    {
        uint8_t buf[65536];
        // A non-blocking read of at most 64 KiB. A zero result means the peer closed, and that
        // makes the connection dead.
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            c.dead = true;
            return;
        }
        c.in.insert(c.in.end(), buf, buf + n);
        // Handles every complete packet in the buffer and leaves a partial one for the next read.
        // It stops once a packet has killed the connection.
        while (!c.dead && c.in.size() >= 8) {
            const uint32_t len = get32(&c.in[0]), type = get32(&c.in[4]);
            if (len < 8 || len > kMaxPacket) {
                c.dead = true;
                return;
            }
            if (c.in.size() < len)
                return;
            const Bytes payload(c.in.begin() + 8, c.in.begin() + len);
            c.in.erase(c.in.begin(), c.in.begin() + len);
            packet(c, type, payload);
        }
    }

    // Applies one control line. It returns "ok <line>", "ok status …", or "error …"; start and
    // command pass the result back to the caller.
    std::string apply(const std::string &line)
    {
        const auto w = words(line);
        if (w.empty())
            return "error empty line";
        const std::string &what = w[0];
        const std::string arg = w.size() > 1 ? w[1] : "";
        auto onOff = [&](bool &flag) {
            // A missing argument counts as "on", so "freeze" alone freezes the link.
            if (arg.empty() || arg == "on")
                flag = true;
            else if (arg == "off")
                flag = false;
            else
                return false;
            return true;
        };
        auto count = [&](int &n) {
            // A missing argument means 1, and an argument must be a whole decimal from 0 to
            // 1000000. "busy 3" sets three operations; "busy x" is a bad argument.
            if (arg.empty()) {
                n = 1;
                return true;
            }
            char *end = nullptr;
            const long v = std::strtol(arg.c_str(), &end, 10);
            if (*end || v < 0 || v > 1000000)
                return false;
            n = int(v);
            return true;
        };
        bool ok = true;
        if (what == "card-full") {
            ok = onOff(body->faults.cardFull);
            body->faultsChanged();
        } else if (what == "session-held") {
            ok = onOff(body->faults.sessionHeld);
        } else if (what == "busy") {
            ok = count(body->faults.busyOperations);
        } else if (what == "fail-transfer") {
            ok = count(body->faults.failedTransfers);
        } else if (what == "unplug") {
            if (arg.empty() || arg == "now")
                pullCable();
            else if (arg == "at-release")
                body->faults.pullCableAtRelease = true;
            else if (arg == "at-transfer")
                body->faults.cutTransfer = Response::CutPull;
            else
                ok = false;
        } else if (what == "link-rate") {
            char *end = nullptr;
            const unsigned long v = std::strtoul(arg.c_str(), &end, 10);
            // A rate of 0 turns pacing off, because answer sleeps only when the rate is positive.
            ok = !arg.empty() && !*end && v <= 1000000000ul;
            if (ok)
                options.linkBytesPerSecond = uint32_t(v);
        } else if (what == "pictures") {
            ok = arg == "real" || arg == "small";
            if (ok) {
                options.realSizePictures = arg == "real";
                body->setRealSizePictures(options.realSizePictures);
                // warmUp runs after the size change, so whatever it prepares matches the new
                // picture size.
                body->warmUp();
            }
        } else if (what == "freeze" && arg == "at-transfer") {
            body->faults.cutTransfer = Response::CutFreeze;
        } else if (what == "freeze") {
            ok = onOff(frozen);
            log(frozen ? "link frozen" : "link back");
        } else if (what == "plug") {
            // Listens only when unplugged, on boundPort, so "plug" while already plugged is a
            // no-op that still answers ok.
            if (unplugged) {
                try {
                    listen();
                } catch (const std::exception &e) {
                    return std::string("error ") + e.what();
                }
                unplugged = false;
            }
        } else if (what == "status") {
            return "ok status " + body->status() + " clients=" + std::to_string(find(Conn::Command) ? 1 : 0) +
                   " plugged=" + (unplugged ? "no" : "yes") + " frozen=" + (frozen ? "yes" : "no") +
                   " port=" + std::to_string(boundPort);
        } else {
            return "error unknown command: " + what;
        }
        if (!ok)
            return "error bad argument: " + line;
        return "ok " + line;
    }

    void accept()
    {
        // A new connection stays Unknown until its first Init packet. TCP_NODELAY sends the small
        // packets without delay.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Conn c;
        c.fd = fd;
        conns.push_back(std::move(c));
    }

    void drainQueue()
    {
        uint64_t v;
        // Reads until the non-blocking eventfd is empty, resetting its counter so poll does not
        // wake again for writes already handled.
        while (::read(wake, &v, sizeof v) > 0) {
        }
        std::deque<std::pair<std::string, std::promise<std::string>>> todo;
        {
            std::lock_guard lock(mutex);
            // Swapping under the lock lets apply run without holding the mutex, so command callers
            // can queue more lines meanwhile.
            todo.swap(queue);
        }
        for (auto &[line, promise] : todo)
            promise.set_value(apply(line));
    }

    void loop()
    {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (!running)
                    break;
            }
            std::vector<pollfd> fds;
            fds.push_back({wake, POLLIN, 0});
            // While frozen, only the eventfd is polled. Client bytes and new connections stay in
            // kernel buffers, unread and unaccepted.
            const int listening = frozen ? -1 : listener;
            if (!frozen)
                for (const Conn &c : conns)
                    fds.push_back({c.fd, POLLIN, 0});
            if (listening >= 0)
                fds.push_back({listening, POLLIN, 0});
            // Blocks with no timeout. Any poll error other than EINTR ends the serving thread.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents)
                drainQueue();
            if (frozen)
                continue;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // A queued "unplug" handled in this same round may have closed the listener, so a
                // stale poll entry for it is not accepted from.
                if (fds[i].fd == listening && listener == listening) {
                    accept();
                    continue;
                }
                // A pulled cable may have closed it meanwhile.
                for (Conn &c : conns)
                    if (c.fd == fds[i].fd && !c.dead)
                        readFrom(c);
            }
            // Runs once per round, after all reads, so a session ends at most once per round.
            reap();
        }
    }
};

// Only builds the body. Sockets and the thread come with start.
PtpIpCamera::PtpIpCamera(CameraOptions options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    d->body = makeBody(d->options);
}

PtpIpCamera::~PtpIpCamera()
{
    stop();
}

void PtpIpCamera::start()
{
    // Calling start again while the thread runs does nothing.
    if (d->thread.joinable())
        return;
    d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0)
        throw std::runtime_error("eventfd failed");
    d->listen();
    // Start commands run on the caller's thread before the serving thread exists. The first result
    // that is not ok is thrown.
    for (const std::string &line : d->options.startCommands) {
        const std::string result = d->apply(line);
        if (result.rfind("ok", 0) != 0)
            throw std::runtime_error(result);
    }
    d->body->warmUp();
    {
        std::lock_guard lock(d->mutex);
        d->running = true;
    }
    d->thread = std::thread([this] { d->loop(); });
}

void PtpIpCamera::stop()
{
    if (!d->thread.joinable())
        return;
    {
        std::lock_guard lock(d->mutex);
        d->running = false;
        // stopping makes command refuse new lines while the thread winds down. The eventfd write
        // wakes poll so the loop sees running is false.
        d->stopping = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(d->wake, &one, sizeof one);
    d->thread.join();
    // After the join, this thread is the only one left, so it closes sockets itself.
    d->closeAll();
    if (d->listener >= 0)
        ::close(d->listener);
    d->listener = -1;
    ::close(d->wake);
    d->wake = -1;
    std::lock_guard lock(d->mutex);
    // Lines queued after the last drain still get an answer, so no caller of command waits
    // forever.
    for (auto &[line, promise] : d->queue)
        promise.set_value("error camera stopped");
    d->queue.clear();
    d->stopping = false;
}

uint16_t PtpIpCamera::port() const
{
    return d->boundPort;
}

std::string PtpIpCamera::portString() const
{
    // libgphoto2 takes the event connection's port after a second colon (15740 when missing).
    const std::string port = std::to_string(d->boundPort);
    // The same port is given twice, so the event connection goes to this listener too.
    return "ptpip:" + d->options.host + ":" + port + ":" + port;
}

std::string PtpIpCamera::command(const std::string &line)
{
    // Before start the line is applied directly. While running it is queued for the serving
    // thread, and this call blocks until that thread sets the result.
    std::future<std::string> result;
    {
        std::lock_guard lock(d->mutex);
        // Before start and after stop the caller's thread is the only one; while the serving thread
        // winds down it still owns the camera.
        if (d->stopping)
            return "error camera stopping";
        if (!d->running)
            return d->apply(line);
        std::promise<std::string> promise;
        result = promise.get_future();
        d->queue.emplace_back(line, std::move(promise));
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(d->wake, &one, sizeof one);
    return result.get();
}

} // namespace qzl::ptpcam
