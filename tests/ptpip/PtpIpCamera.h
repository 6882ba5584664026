#pragma once
// A camera of our own on the network: a PTP/IP server (the transport libgphoto2's "ptpip" port
// speaks) answering as a Canon EOS body or as a Canon PowerShot body, with faults a test can switch on
// at start or while it runs. The program qzl-ptpip-camera serves one; tests may also run one in
// their own process. See tests/ptpip/README.md for the control lines.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qzl::ptpcam {

enum class BodyKind { Eos, PowerShot };

// How an EOS body releases: RemoteReleaseOn/Off (half and full press), or the single RemoteRelease
// of older bodies. libgphoto2 picks by the operations the body lists.
enum class ReleaseStyle { OnOff, Single };

struct CameraOptions
{
    BodyKind body = BodyKind::Eos;
    ReleaseStyle release = ReleaseStyle::OnOff;
    std::string host = "127.0.0.1";
    uint16_t port = 15740; // 0: any free port (see port())
    std::string owner = "qzl test bench";
    std::vector<std::string> startCommands; // control lines applied before the first client
    bool verbose = false;                   // each operation and its response on stderr
    // Pictures of a real body's size and weight (EOS 5472x3648, some 7.5 MB; PowerShot 4000x3000, some
    // 4 MB, at the largest fine setting, with a sensor's grain) instead of small ones that keep tests
    // quick.
    bool realSizePictures = false;
    // The link's speed for data sent to the client, in bytes per second (0: as fast as the socket
    // goes); a Wi-Fi body sends some 2-3 MB/s.
    uint32_t linkBytesPerSecond = 0;
};

class PtpIpCamera
{
public:
    explicit PtpIpCamera(CameraOptions options = {});
    ~PtpIpCamera();
    PtpIpCamera(const PtpIpCamera &) = delete;
    PtpIpCamera &operator=(const PtpIpCamera &) = delete;

    // Listens and serves on a thread of its own; throws std::runtime_error when it cannot listen or
    // a start command is wrong.
    void start();
    void stop();

    // The port it listens on, and the port string libgphoto2 takes for it
    // ("ptpip:127.0.0.1:<port>:<port>": command and event connection).
    uint16_t port() const;
    std::string portString() const;

    // Applies one control line ("card-full on", "busy 2", "unplug", "status", ...). Returns
    // "ok <what>" or "error <why>"; the change is in effect when it returns. Thread-safe.
    std::string command(const std::string &line);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qzl::ptpcam
