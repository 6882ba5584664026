#pragma once
// The binding of the newer-PowerShot camera library, libPRSDK.so: its companion libPRLIB.so and the
// library itself are checked for the expected versions, the library is loaded from the program
// folder and every entry point is fetched by name. The back end calls it only through PRSDK().
#include "camera/CamLib.h"
#include "platform/sdk/PrSdk.h"

namespace qzl {

struct PRSDKEntryPoints
{
#define X(name) decltype(&::name) name = nullptr;
#define N(name) void *name = nullptr;
#include "platform/sdk/PrSdkExports.inc"
#undef X
#undef N
};

// Binds the library once per process; later calls return at once. A failure leaves nothing bound and
// the next call tries again. Raises EInOutError or EAssertionFailed.
void LoadPRSDK();
bool PRSDKLoaded();
const PRSDKEntryPoints &PRSDK();

// The file list, the library and the export names, in binding order.
const SdkBinding &PRSDKBinding();

} // namespace qzl
