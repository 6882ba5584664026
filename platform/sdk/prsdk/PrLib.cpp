// libPRLIB.so: the companion file of the newer-PowerShot library. The kit checks its version before
// it loads libPRSDK.so; nothing in it is called.
#include "platform/sdk/SdkNote.h"

QZL_SDK_VERSION_NOTE(1, 1, 0, 12);

extern "C" __attribute__((visibility("default"))) int PRLIB_Companion(void)
{
    return 0;
}
