#include "camera/PRAPI.h"

#include <mutex>

namespace qzl {

namespace {

std::mutex gLoadMutex;
bool gLoaded = false;
PRSDKEntryPoints gEntries;

} // namespace

const SdkBinding &PRSDKBinding()
{
    static const SdkBinding binding{
        "PRAPI",
        {{"libPRLIB.so", 1, 1, 0, 12}, {"libPRSDK.so", 1, 1, 0, 20}},
        "libPRSDK.so",
        {
#define X(name) #name,
#define N(name) #name,
#include "platform/sdk/PrSdkExports.inc"
#undef X
#undef N
        },
    };
    return binding;
}

void LoadPRSDK()
{
    std::lock_guard lock(gLoadMutex);
    if (gLoaded)
        return;
    const std::vector<void *> addresses = BindSdkLibrary(PRSDKBinding());
    PRSDKEntryPoints e;
    std::size_t i = 0;
#define X(name) e.name = reinterpret_cast<decltype(e.name)>(addresses.at(i++));
#define N(name) e.name = addresses.at(i++);
#include "platform/sdk/PrSdkExports.inc"
#undef X
#undef N
    gEntries = e;
    gLoaded = true;
}

bool PRSDKLoaded()
{
    std::lock_guard lock(gLoadMutex);
    return gLoaded;
}

const PRSDKEntryPoints &PRSDK()
{
    return gEntries;
}

} // namespace qzl
