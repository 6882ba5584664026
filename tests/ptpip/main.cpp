// qzl-ptpip-camera: a Canon body on the network for libgphoto2's "ptpip" port.
//
//   build/bin/qzl-ptpip-camera [--port 15740] [--model eos|powershot] [--fault LINE]...
//
// It prints "listening on ptpip:127.0.0.1:<port>" once it accepts clients, then reads control lines
// from its standard input ("card-full on", "busy 2", "unplug", "plug", "status", ...; see
// tests/ptpip/README.md) and answers each with one "ok ..." or "error ..." line.
#include "tests/ptpip/PtpIpCamera.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Printed to stdout for --help, and to stderr after an argument error.
const char kUsage[] =
    "usage: qzl-ptpip-camera [options]\n"
    "  --port N            TCP port to listen on (default 15740; 0 picks a free one)\n"
    "  --host ADDRESS      IPv4 address to listen on (default 127.0.0.1)\n"
    "  --model eos|powershot   the body (default eos)\n"
    "  --release on-off|single EOS release operations: RemoteReleaseOn/Off or RemoteRelease\n"
    "  --owner TEXT        owner name the body reports\n"
    "  --fault LINE        a control line applied at start, '=' may stand for the blank\n"
    "                      (e.g. --fault card-full --fault busy=2 --fault unplug=at-release)\n"
    "  --real-pictures     pictures of a real body's size and weight instead of small ones\n"
    "  --link-rate BYTES   data to the computer at BYTES per second, as over Wi-Fi (0: no limit)\n"
    "  --port-file PATH    also write the port number to PATH\n"
    "  --verbose           each operation on standard error\n"
    "  --exit-with-parent  ends when the process that started it ends (for tests)\n"
    "Control lines on standard input: card-full [on|off], busy [N], fail-transfer [N],\n"
    "unplug [now|at-release|at-transfer], plug, freeze [on|off|at-transfer], session-held [on|off],\n"
    "pictures real|small, link-rate N, status, quit.\n";

} // namespace

// Arguments are read in order, a later option overriding an earlier one; any bad argument ends the
// program with code 2 before the camera starts.
int main(int argc, char **argv)
{
    using namespace qzl::ptpcam;
    CameraOptions options;
    std::string portFile;
    bool exitWithParent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as this option's value and moves i past it; an option at the end
        // of the list exits with 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port") {
            const std::string v = value();
            char *end = nullptr;
            // end must reach the string's end, so "80x" is refused; 0 to 65535 fits uint16_t, and
            // 0 lets the camera pick.
            const long p = std::strtol(v.c_str(), &end, 10);
            if (*end || p < 0 || p > 65535) {
                std::fprintf(stderr, "bad port: %s\n", v.c_str());
                return 2;
            }
            options.port = uint16_t(p);
        } else if (a == "--host") {
            options.host = value();
        } else if (a == "--model") {
            const std::string v = value();
            if (v == "eos")
                options.body = BodyKind::Eos;
            else if (v == "powershot")
                options.body = BodyKind::PowerShot;
            else {
                std::fprintf(stderr, "unknown model: %s\n", v.c_str());
                return 2;
            }
        } else if (a == "--release") {
            const std::string v = value();
            if (v == "on-off")
                options.release = ReleaseStyle::OnOff;
            else if (v == "single")
                options.release = ReleaseStyle::Single;
            else {
                std::fprintf(stderr, "unknown release: %s\n", v.c_str());
                return 2;
            }
        } else if (a == "--owner") {
            options.owner = value();
        } else if (a == "--fault") {
            std::string v = value();
            // Only the first '=' becomes a blank: "busy=2" gives "busy 2", "unplug=at-release"
            // gives "unplug at-release"; the lines are kept in the order given.
            if (auto eq = v.find('='); eq != std::string::npos)
                v[eq] = ' ';
            options.startCommands.push_back(v);
        } else if (a == "--real-pictures") {
            options.realSizePictures = true;
        } else if (a == "--link-rate") {
            const std::string v = value();
            char *end = nullptr;
            // The cap of 1000000000 keeps the value inside uint32_t; an empty or partly numeric
            // value is refused.
            const unsigned long rate = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end || rate > 1000000000ul) {
                std::fprintf(stderr, "bad link rate: %s\n", v.c_str());
                return 2;
            }
            options.linkBytesPerSecond = uint32_t(rate);
        } else if (a == "--port-file") {
            portFile = value();
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--exit-with-parent") {
            exitWithParent = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "unknown option: %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    // Started by a test, the camera goes when the test goes, even when the test crashed.
    if (exitWithParent)
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The stop signals are blocked before the camera starts its serving thread, which inherits the
    // mask, so no thread ends by a signal's default action; they arrive only through the signalfd
    // below, and the loop then stops the camera.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    PtpIpCamera camera(options);
    try {
        camera.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qzl-ptpip-camera: %s\n", e.what());
        return 1;
    }
    // The port file is written before the announcement line, so a reader of that line can already
    // find the file.
    if (!portFile.empty()) {
        std::ofstream(portFile) << camera.port() << "\n";
    }
    std::printf("listening on %s\n", camera.portString().c_str());
    // Flushed at once because stdout to a pipe is fully buffered and the starter waits for this
    // line.
    std::fflush(stdout);

    bool stdinOpen = true;
    std::string pending;
    for (;;) {
        // Once stdin is closed its entry gets fd -1, which poll skips, so only signals are waited
        // for.
        pollfd fds[2] = {{signals, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        // A failed poll, such as an interrupted one, is retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Any event on the signal descriptor ends the loop; the signal itself is not read.
        if (fds[0].revents)
            break;
        if (!(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        char buf[4096];
        // A read of 0, the end of input, or an error closes only the stdin side.
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) {
            stdinOpen = false; // keeps serving until a signal
            continue;
        }
        // Bytes gather until a newline; a partial line waits for the next read.
        pending.append(buf, size_t(n));
        bool quit = false;
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // A trailing carriage return is dropped, and a line of only blanks and tabs gets no
            // answer.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos)
                continue;
            // quit gets no answer, and lines after it in the same read are dropped.
            if (line == "quit") {
                quit = true;
                break;
            }
            // Every other line gets exactly one answer line, flushed at once for a reader waiting
            // on it.
            std::printf("%s\n", camera.command(line).c_str());
            std::fflush(stdout);
        }
        if (quit)
            break;
    }
    // Reached on a signal or quit; the camera is stopped before the program returns.
    camera.stop();
    return 0;
}
