#pragma once
// The C interface of the newer-PowerShot camera library, libPRSDK.so: the records and callback
// types the camera kit's callbacks receive. The entry points are added with that library.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t prResponse;
typedef uintptr_t prContext;
typedef void *prHandle;

// A PTP event container as the library reports it (412 bytes).
typedef struct prPtpEvent
{
    uint32_t Length;       // byte 0
    uint16_t Type;         // byte 4
    uint16_t Code;         // byte 6
    uint32_t Transaction;  // byte 8
    uint32_t Parameter[3]; // byte 12: object handle, byte 16: second parameter (e.g. the battery level)
    uint8_t Reserved[388];
} prPtpEvent;

// One chunk of a transfer (our own layout; the data pointer is valid during the callback only).
typedef struct prProgress
{
    uint32_t Message;
    uint32_t Status;
    uint32_t PercentComplete;
    uint32_t Length;
    const void *Data;
} prProgress;

#ifdef __cplusplus
static_assert(sizeof(prPtpEvent) == 412, "event record");
static_assert(offsetof(prPtpEvent, Code) == 6, "event code");
static_assert(offsetof(prPtpEvent, Parameter) + 4 == 16, "second parameter");
#endif

typedef prResponse (*prEventCallback)(prHandle hCamera, prContext Context, const prPtpEvent *pEvent);
typedef prResponse (*prViewFinderCallback)(prHandle hCamera, prContext Context, uint32_t Size,
                                           const void *pData);
typedef prResponse (*prGetFileDataCallback)(prHandle hCamera, uint32_t ObjectHandle, prContext Context,
                                            const prProgress *pProgress);

#ifdef __cplusplus
}
#endif
