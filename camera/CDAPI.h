#pragma once
// The binding of the older-PowerShot camera library, libCDSDK.so: its file is checked for the
// expected version, loaded from the program folder and every entry point is fetched by name. The
// back end calls the library only through CDSDK().
#include "camera/CamLib.h"
#include "platform/sdk/CdSdk.h"

namespace qzl {

struct CDSDKEntryPoints
{
#define X(name) decltype(&::name) name = nullptr;
#define N(name) void *name = nullptr;
#include "platform/sdk/CdSdkExports.inc"
#undef X
#undef N
};

// Binds the library once per process; later calls return at once. A failure leaves nothing bound and
// the next call tries again. Raises EInOutError or EAssertionFailed.
void LoadCDSDK();
bool CDSDKLoaded();
const CDSDKEntryPoints &CDSDK();

// The file list, the library and the export names, in binding order.
const SdkBinding &CDSDKBinding();

} // namespace qzl
