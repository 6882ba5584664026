#pragma once
// The C interface of the EOS camera library, libEDSDK.so: the handler types the camera kit's
// callbacks receive. The entry points are added with that library.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t EdsError;
typedef void *EdsBaseRef;
typedef EdsBaseRef EdsCameraRef;
typedef EdsBaseRef EdsDirectoryItemRef;
typedef uintptr_t EdsContext;
typedef uint32_t EdsObjectEvent;
typedef uint32_t EdsPropertyEvent;
typedef uint32_t EdsStateEvent;
typedef uint32_t EdsPropertyID;

typedef EdsError (*EdsObjectEventHandler)(EdsObjectEvent Event, EdsBaseRef Ref, EdsContext Context);
typedef EdsError (*EdsPropertyEventHandler)(EdsPropertyEvent Event, EdsPropertyID Property, uint32_t Param,
                                            EdsContext Context);
typedef EdsError (*EdsStateEventHandler)(EdsStateEvent Event, uint32_t Param, EdsContext Context);
typedef EdsError (*EdsProgressCallback)(uint32_t Percent, EdsContext Context, bool *pCancel);

#ifdef __cplusplus
}
#endif
