#pragma once
// Which camera core serves a camera library's calls: the simulated one when $QZL_CAMERA_SCENARIO
// names a scenario or $QZL_CAMERA_SIMULATED is 1 (tests, demos, trying the program without a camera),
// else libgphoto2's. The program sets both before it starts the libraries; a library decides when
// it is started and keeps the choice until it is started again, so that one session never mixes the
// two.
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qzl::sdk {

inline std::atomic<int> &coreChoice()
{
    static std::atomic<int> choice{-1}; // -1 not decided yet, 0 simulated, 1 libgphoto2
    return choice;
}

inline bool chooseCore()
{
    const char *scenario = std::getenv("QZL_CAMERA_SCENARIO");
    const char *simulated = std::getenv("QZL_CAMERA_SIMULATED");
    const bool real = !(scenario && *scenario) && !(simulated && std::strcmp(simulated, "1") == 0);
    coreChoice() = real ? 1 : 0;
    return real;
}

inline bool onRealCore()
{
    const int choice = coreChoice();
    return choice < 0 ? chooseCore() : choice == 1;
}

} // namespace qzl::sdk
