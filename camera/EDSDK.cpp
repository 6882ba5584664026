/*
 * Binds libEDSDK.so once per process. A single export list expands into both the name list of
 * EDSDKBinding and the assignments in fill, so the addresses the loader returns are matched to the
 * EDSDKEntryPoints fields by position. LoadEDSDK, EDSDKLoaded and EDSDK all pass through to one
 * SdkEntryPoints object, which is built on first use.
 */
#include "camera/EDSDK.h"

namespace qzl {

namespace {

void fill(EDSDKEntryPoints &e, const std::vector<void *> &addresses)
{
    std::size_t i = 0;
#define X(name) e.name = reinterpret_cast<decltype(e.name)>(addresses.at(i++));
#define N(name) e.name = addresses.at(i++);
#include "platform/sdk/EdSdkExports.inc"
#undef X
#undef N
}

SdkEntryPoints<EDSDKEntryPoints> &entryPoints()
{
    static SdkEntryPoints<EDSDKEntryPoints> points(EDSDKBinding, fill);
    return points;
}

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
    entryPoints().Load();
}

bool EDSDKLoaded()
{
    return entryPoints().Loaded();
}

const EDSDKEntryPoints &EDSDK()
{
    return entryPoints().Get();
}

} // namespace qzl
