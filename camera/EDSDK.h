#pragma once
// The binding of the EOS camera library, libEDSDK.so: its file is checked for the expected version, the
// library is loaded from the program folder and every entry point is fetched by name. The back
// end and the component call it only through EDSDK().
#include "camera/CamLib.h"
#include "platform/sdk/EdSdk.h"

namespace qzl {

struct EDSDKEntryPoints
{
#define X(name) decltype(&::name) name = nullptr;
#define N(name) void *name = nullptr;
#include "platform/sdk/EdSdkExports.inc"
#undef X
#undef N
};

// Binds the library once per process; later calls return at once. A failure leaves nothing bound and
// the next call tries again. Raises EInOutError or EAssertionFailed.
void LoadEDSDK();
bool EDSDKLoaded();
const EDSDKEntryPoints &EDSDK();

// The file list, the library and the export names, in binding order.
const SdkBinding &EDSDKBinding();

} // namespace qzl
