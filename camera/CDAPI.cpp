#include "camera/CDAPI.h"

#include <mutex>

namespace qzl {

namespace {

std::mutex gLoadMutex;
bool gLoaded = false;
CDSDKEntryPoints gEntries;

} // namespace

const SdkBinding &CDSDKBinding()
{
    static const SdkBinding binding{
        "CDAPI",
        {{"libCDSDK.so", 7, 3, 0, 6}},
        "libCDSDK.so",
        {
#define X(name) #name,
#define N(name) #name,
#include "platform/sdk/CdSdkExports.inc"
#undef X
#undef N
        },
    };
    return binding;
}

void LoadCDSDK()
{
    std::lock_guard lock(gLoadMutex);
    if (gLoaded)
        return;
    const std::vector<void *> addresses = BindSdkLibrary(CDSDKBinding());
    CDSDKEntryPoints e;
    std::size_t i = 0;
#define X(name) e.name = reinterpret_cast<decltype(e.name)>(addresses.at(i++));
#define N(name) e.name = addresses.at(i++);
#include "platform/sdk/CdSdkExports.inc"
#undef X
#undef N
    gEntries = e;
    gLoaded = true;
}

bool CDSDKLoaded()
{
    std::lock_guard lock(gLoadMutex);
    return gLoaded;
}

const CDSDKEntryPoints &CDSDK()
{
    return gEntries;
}

} // namespace qzl
