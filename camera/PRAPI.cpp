/*
 * PRSDKBinding's export names and fill's field assignments both expand PrSdkExports.inc, so the
 * i-th address is stored in the i-th field in the same order as the names. The bound table lives
 * in one function-local static that LoadPRSDK, PRSDKLoaded and PRSDK all share.
 */
#include "camera/PRAPI.h"

namespace qzl {

namespace {

void fill(PRSDKEntryPoints &e, const std::vector<void *> &addresses)
{
    std::size_t i = 0;
// addresses.at throws std::out_of_range rather than reading past the end if fewer addresses arrive
// than there are entries.
#define X(name) e.name = reinterpret_cast<decltype(e.name)>(addresses.at(i++));
#define N(name) e.name = addresses.at(i++);
#include "platform/sdk/PrSdkExports.inc"
#undef X
#undef N
}

SdkEntryPoints<PRSDKEntryPoints> &entryPoints()
{
    static SdkEntryPoints<PRSDKEntryPoints> points(PRSDKBinding, fill);
    return points;
}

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
    entryPoints().Load();
}

bool PRSDKLoaded()
{
    return entryPoints().Loaded();
}

const PRSDKEntryPoints &PRSDK()
{
    return entryPoints().Get();
}

} // namespace qzl
