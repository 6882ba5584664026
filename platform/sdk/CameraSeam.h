#pragma once
// What a camera library sees of the camera cores: the cameras of the chosen core (CoreChoice.h), a
// camera opened on the core that listed it, and the call journal with its injected faults. Every
// camera library is written once over gphoto::Camera; libgphoto2's core serves real cameras, the
// simulated core (sim/SimDevice.h) the cameras of a test scenario.
#include "platform/sdk/CoreChoice.h"
#include "platform/sdk/gphoto/GpCore.h"
#include "platform/sdk/sim/SimDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace qzl::sdk::seam {

inline std::vector<gphoto::CameraEntry> listCameras(gphoto::Protocol protocol)
{
    return onRealCore() ? gphoto::listCameras(protocol) : sim::listDevices(protocol);
}

inline gphoto::Status openCamera(const gphoto::CameraEntry &entry, std::shared_ptr<gphoto::Camera> &out)
{
    return sim::isSimulatedPort(entry.port) ? sim::openDevice(entry, out) : gphoto::Camera::open(entry, out);
}

// The number of bytes a test scenario cuts one of the camera's datasets to (0: whole; always 0 for a
// real camera): a camera that answers a dataset cut short.
inline uint32_t datasetCut(const gphoto::CameraEntry &entry, const char *dataset)
{
    return sim::isSimulatedPort(entry.port) ? sim::datasetCut(entry, dataset) : 0;
}

// Objects a library handed out and has not released yet (the simulated camera's SimCam_LiveObjects).
inline void countObject(int delta)
{
    sim::Core::instance().liveObjects += delta;
}

} // namespace qzl::sdk::seam

// The first line of an entry point: on the simulated core the call goes to the journal, and a fault a
// test injected for the function is its result. `arguments` (a std::string) is only made there.
#define QZL_SEAM_ENTER(function, arguments)                                                                  \
    do {                                                                                                     \
        if (!::qzl::sdk::onRealCore())                                                                       \
            if (const uint32_t injected_ = ::qzl::sdk::sim::Core::instance().enter(function, arguments))     \
                return injected_;                                                                            \
    } while (0)
