#pragma once
// The capture's fault tables: each camera family under a fault of its own. The window tests and the
// window-free tests of the capture sequence walk the same rows.
#include <cstdint>

struct FaultCase
{
    const char *label;
    const char *scenario;
    const char *model;
    const char *error;  // the one error shown during live view
    const char *notice; // the notice of the pulled cable
};

inline const FaultCase kBrokenFrames[] = {
    {"older PowerShot, undecodable frames", "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\nBrokenFrames=3\n"
     "FrameInterval=10\n",
     "PowerShot SIM100", "JPEG error #53", nullptr},
    {"EOS, undecodable frames", "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\nBrokenFrames=3\n", "EOS SIM40D",
     "JPEG error #53", nullptr},
    {"EOS, a card error from the 25th frame on",
     "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\n[Faults]\nf=EdsDownloadEvfImage returns 0x8D06 from call 25\n",
     "EOS SIM40D", "EdsDownloadEvfImage errorcode 0x00008D06", nullptr},
};

inline const FaultCase kUnplugged[] = {
    {"older PowerShot", "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\n", "PowerShot SIM100", nullptr,
     "Camera connection disappeared"},
    {"newer PowerShot", "[Camera1]\nSDK=PR\nModel=PowerShot G9\n", "PowerShot G9", nullptr,
     "Camera connection disappeared"},
    {"EOS", "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\n", "EOS SIM40D", nullptr, "Shutdown reason not known"},
};

struct TransferFaultCase
{
    const char *label;
    const char *scenario;
    const char *function; // the transfer call that fails once
    uint32_t code;
};

inline const TransferFaultCase kTransferFaults[] = {
    {"older PowerShot, a file write error", "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\n",
     "CDGetReleasedData", 0x28},
    {"newer PowerShot, device busy", "[Camera1]\nSDK=PR\nModel=PowerShot G9\n", "PR_RC_GetReleasedData",
     0x2019},
    {"EOS, device busy", "[Camera1]\nSDK=EDS\nModel=EOS SIM40D\n", "EdsDownload", 0x81},
};

// A download fails, and the camera then refuses once to leave release control (General error).
struct ExitFaultCase
{
    const char *label;
    const char *scenario;
    const char *download; // the transfer call that fails once
    uint32_t downloadCode;
    const char *exit; // the call that leaves release control, which fails once
};

inline const ExitFaultCase kExitFaults[] = {
    {"older PowerShot, device busy", "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\n", "CDGetReleasedData",
     0x04000081, "CDExitReleaseControl"},
    {"older PowerShot, link cut", "[Camera1]\nSDK=CD\nModel=PowerShot SIM100\n", "CDGetReleasedData", 0xC1,
     "CDExitReleaseControl"},
    {"newer PowerShot, device busy", "[Camera1]\nSDK=PR\nModel=PowerShot G9\n", "PR_RC_GetReleasedData", 0x2019,
     "PR_TerminateReleaseControl"},
    // The newer library answers a broken link with General error.
    {"newer PowerShot, link cut", "[Camera1]\nSDK=PR\nModel=PowerShot G9\n", "PR_RC_GetReleasedData", 0x2002,
     "PR_TerminateReleaseControl"},
};
