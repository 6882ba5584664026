// Stand-ins for a wrong unzip library: one that reports an older version, and (with
// UNZ_WITHOUT_EXEC) one that lacks the extraction function.
#include "platform/unzip/UnzDll.h"

#define UNZ_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef UNZ_WITHOUT_EXEC
UNZ_EXPORT int UnzDllExec(const UnzParams *)
{
    return 0;
}
#endif

UNZ_EXPORT int GetUnzDllVersion(void)
{
    return 159;
}
