#pragma once
// What a camera library sees of the camera cores: the cameras of the chosen core (CoreChoice.h), a
// camera opened on the core that listed it, and the call journal with its injected faults. Every
// camera library is written once over gphoto::Camera; libgphoto2's core serves real cameras, the
// simulated core (sim/SimDevice.h) the cameras of a test scenario.
#include "platform/sdk/CoreChoice.h"
#include "platform/sdk/gphoto/GpCore.h"
#include "platform/sdk/sim/SimDevice.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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

// The object a handle names, if the library's registry holds it; anything else is no handle of its.
template <typename T> T *registered(std::mutex &registryMutex, const std::set<T *> &registry, void *handle)
{
    std::lock_guard lock(registryMutex);
    auto *o = static_cast<T *>(handle);
    return registry.count(o) ? o : nullptr;
}

// A picture a release left on the camera, handed out whole or as its thumbnail. A picture meant for the
// computer leaves the camera once its last record is fetched.
struct Released
{
    std::string folder, name;
    bool thumbnail = false;

    bool samePicture(const Released &other) const { return folder == other.folder && name == other.name; }
};

// A code as the journal and the libraries' messages write it.
inline std::string hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Writes a picture the camera handed over to its file; false when it is not all there.
inline bool writeFile(const std::string &path, const std::vector<uint8_t> &data)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// Live view on a thread of its own: the camera's frames, each handed to `show`, until the thread is
// stopped or the camera is gone (with `untilUnsupported`, also once the camera stops offering them).
// Internal to each library that includes it: none of it joins the library's C interface.
namespace {

class FrameThread
{
public:
    using Show = std::function<void(const std::vector<uint8_t> &frame)>;

    void start(std::shared_ptr<gphoto::Camera> device, Show show, bool untilUnsupported)
    {
        // A thread that ended by itself (the camera went) is still to be joined.
        if (thread_.joinable())
            thread_.join();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        stop_ = stop;
        thread_ = std::thread([stop, device = std::move(device), show = std::move(show), untilUnsupported] {
            while (!*stop) {
                std::vector<uint8_t> frame;
                const gphoto::Status st = device->preview(frame);
                if (st.failure == gphoto::Failure::Lost ||
                    (untilUnsupported && st.failure == gphoto::Failure::NotSupported))
                    return;
                if (st && !frame.empty())
                    show(frame);
                // Room for the other calls on the camera between two frames; a camera with no new frame
                // yet is asked again soon.
                if (st)
                    std::this_thread::yield();
                else
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(st.failure == gphoto::Failure::Busy ? 1 : 100));
            }
        });
    }

    // Stops the thread and waits for it; from inside a frame (on the thread itself) it is let go, and
    // ends once that frame is handed over.
    void stop()
    {
        *stop_ = true;
        if (!thread_.joinable())
            return;
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }

    // Lets a thread still running go (its camera's owner is going away).
    void release()
    {
        if (thread_.joinable())
            thread_.detach();
    }

private:
    std::thread thread_;
    // The thread's own stop flag: a thread stopped from inside a frame outlives its owner.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

} // namespace qzl::sdk::seam

// The first line of an entry point: on the simulated core the call goes to the journal, and a fault a
// test injected for the function is its result. `arguments` (a std::string) is only made there.
#define QZL_SEAM_ENTER(function, arguments)                                                                  \
    do {                                                                                                     \
        if (!::qzl::sdk::onRealCore())                                                                       \
            if (const uint32_t injected_ = ::qzl::sdk::sim::Core::instance().enter(function, arguments))     \
                return injected_;                                                                            \
    } while (0)
