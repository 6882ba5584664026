/*
 * Binds libCDSDK.so on demand: fill copies the resolved export addresses into a struct of typed
 * pointers, which CDSDK() returns once LoadCDSDK has run.
 */
#include "camera/CDAPI.h"

namespace qzl {

namespace {

void fill(CDSDKEntryPoints &e, const std::vector<void *> &addresses)
{
    std::size_t i = 0;
// This uses the same .inc order as the name list in CDSDKBinding, so index i matches each name;
// too few addresses make at() throw std::out_of_range.
#define X(name) e.name = reinterpret_cast<decltype(e.name)>(addresses.at(i++));
#define N(name) e.name = addresses.at(i++);
#include "platform/sdk/CdSdkExports.inc"
#undef X
#undef N
}

SdkEntryPoints<CDSDKEntryPoints> &entryPoints()
{
    static SdkEntryPoints<CDSDKEntryPoints> points(CDSDKBinding, fill);
    return points;
}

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
    entryPoints().Load();
}

bool CDSDKLoaded()
{
    return entryPoints().Loaded();
}

const CDSDKEntryPoints &CDSDK()
{
    return entryPoints().Get();
}

} // namespace qzl
