#include "camera/EDSDK.h"

#include <mutex>

namespace qzl {

namespace {

std::mutex gLoadMutex;
bool gLoaded = false;
EDSDKEntryPoints gEntries;

} // namespace

const SdkBinding &EDSDKBinding()
{
    static const SdkBinding binding{
        "EDSDK",
        {{"libEDSDK.so", 2, 1, 0, 11}},
        "libEDSDK.so",
        {
#define X(name) #name,
#define N(name) #name,
#include "platform/sdk/EdSdkExports.inc"
#undef X
#undef N
        },
    };
    return binding;
}

void LoadEDSDK()
{
    std::lock_guard lock(gLoadMutex);
    if (gLoaded)
        return;
    const std::vector<void *> addresses = BindSdkLibrary(EDSDKBinding());
    EDSDKEntryPoints e;
    std::size_t i = 0;
#define X(name) e.name = reinterpret_cast<decltype(e.name)>(addresses.at(i++));
#define N(name) e.name = addresses.at(i++);
#include "platform/sdk/EdSdkExports.inc"
#undef X
#undef N
    gEntries = e;
    gLoaded = true;
}

bool EDSDKLoaded()
{
    std::lock_guard lock(gLoadMutex);
    return gLoaded;
}

const EDSDKEntryPoints &EDSDK()
{
    return gEntries;
}

} // namespace qzl
