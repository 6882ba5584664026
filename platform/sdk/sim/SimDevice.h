#pragma once
// The simulated cameras at the level of libgphoto2's core: each camera of the scenario as a
// gphoto::Camera (platform/sdk/gphoto/GpCore.h) with libgphoto2's configuration widgets and labels,
// files announced by events, live-view frames and a pulled cable as a lost connection. The camera
// libraries run over it exactly as over a real camera.
//
// The scenario keeps its settings in the codes of the camera's library (SimCam.h); this core shows them
// as libgphoto2 would and takes them back the same way.
#include "platform/sdk/gphoto/GpCore.h"
#include "platform/sdk/sim/SimCore.h"

#include <memory>
#include <string>
#include <vector>

namespace qzl::sdk::sim {

// The scenario's cameras speaking `protocol` (ports "sim:LOAD:INDEX"), leaving out unplugged ones.
QZL_SIM_API std::vector<gphoto::CameraEntry> listDevices(gphoto::Protocol protocol);
// Opens one: NotFound for a camera of an earlier scenario or an unplugged one, Busy when another
// library holds it.
QZL_SIM_API gphoto::Status openDevice(const gphoto::CameraEntry &entry, std::shared_ptr<gphoto::Camera> &out);
QZL_SIM_API bool isSimulatedPort(const std::string &port);
// The number of bytes a scenario cuts a camera's dataset to ("DeviceInfo", "PropDesc"; 0: whole).
QZL_SIM_API uint32_t datasetCut(const gphoto::CameraEntry &entry, const std::string &dataset);

} // namespace qzl::sdk::sim
