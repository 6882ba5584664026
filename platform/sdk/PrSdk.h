#pragma once
// The C interface of the newer-PowerShot camera library, libPRSDK.so (with its companion libPRLIB.so):
// the records, the callback types and the entry points. The camera kit and the library share it.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t prResponse;
typedef uintptr_t prContext;
typedef void *prHandle;

// Results: 0 is success; an error carries its code in the low 16 bits.
enum
{
    prOK = 0x0000,
    prINTERNAL_ERROR = 0x0002,
    prMEM_ALLOC_FAILED = 0x0003,
    prOPERATION_CANCELLED = 0x0005,
    prNOT_SUPPORTED = 0x0007,
    prINVALID_PARAMETER = 0x0021,
    prINVALID_HANDLE = 0x0022,
    prINVALID_FN_CALL = 0x0061,
    prINSUFFICIENT_BUFFER = 0x0063,
    prEVENT_CALLBACK_EXIST = 0x0064,
    prRESPONSE_GENERAL_ERROR = 0x2002,
    prRESPONSE_SESSION_NOT_OPEN = 0x2003,
    prRESPONSE_OPERATION_NOT_SUPPORTED = 0x2005,
    prRESPONSE_INVALID_OBJECT_HANDLE = 0x2009,
    prRESPONSE_DEVICE_PROP_NOT_SUPPORTED = 0x200A,
    prRESPONSE_DEVICE_BUSY = 0x2019,
    prRESPONSE_ACCESS_DENIED_OR_READ_ONLY = 0x200E,
    prRESPONSE_INVALID_DEVICE_PROP_VALUE = 0x201C,
    prRESPONSE_SESSION_ALREADY_OPEN = 0x201E,
    prRESPONSE_EX_UNDEFINED = 0xA000,
};

// PTP operations the kit looks for in DeviceInfo.
enum
{
    prPTP_INITIATE_RELEASE_CONTROL = 0x9008,
    prPTP_RC_INITIATE_VIEW_FINDER = 0x900B,
    prPTP_RC_FOCUS_LOCK = 0x9014,
};

// Events the library reports (PTP event codes).
enum
{
    prPTP_EVENT_STORE_FULL_OR_GATE = 0xC001,
    prPTP_EVENT_CAPTURE_COMPLETE = 0xC008,
    prPTP_EVENT_CAPTURE_COMPLETE_THUMB = 0xC009,
    prPTP_EVENT_BATTERY = 0xC00A,
    prPTP_EVENT_CAMERA_RELEASE = 0xC00B,
    prPTP_EVENT_SETTING_CHANGED = 0xC00C,
    prPTP_EVENT_DISCONNECTED = 0xD001,
};

#pragma pack(push, 1)
// One camera as the device list holds it (1,106 bytes); the model name is UTF-16LE at byte 1024, at
// most 32 units with its NUL.
typedef struct prDeviceInfoTable
{
    uint32_t DeviceId;
    uint8_t Reserved[1020];
    uint16_t ModelName[32];
    uint8_t Reserved2[18];
} prDeviceInfoTable;
#pragma pack(pop)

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

// The owner name property 0xD033 (260 bytes): the text's length with its NUL, the text, the NUL.
typedef struct prOwnerBlock
{
    uint32_t Count;
    char Text[256];
} prOwnerBlock;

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
static_assert(sizeof(prDeviceInfoTable) == 1106, "device record");
static_assert(offsetof(prDeviceInfoTable, ModelName) == 1024, "model name");
static_assert(sizeof(prPtpEvent) == 412, "event record");
static_assert(sizeof(prOwnerBlock) == 260 && offsetof(prOwnerBlock, Text) == 4, "owner block");
static_assert(offsetof(prPtpEvent, Code) == 6, "event code");
static_assert(offsetof(prPtpEvent, Parameter) == 12, "object handle");
static_assert(offsetof(prPtpEvent, Parameter) + 4 == 16, "second parameter");
#endif

typedef prResponse (*prEventCallback)(prHandle hCamera, prContext Context, const prPtpEvent *pEvent);
typedef prResponse (*prViewFinderCallback)(prHandle hCamera, prContext Context, uint32_t Size,
                                           const void *pData);
typedef prResponse (*prGetFileDataCallback)(prHandle hCamera, uint32_t ObjectHandle, prContext Context,
                                            const prProgress *pProgress);

// The entry points, in binding order (see PrSdkExports.inc).
prResponse PR_StartSDK(void);
prResponse PR_FinishSDK(void);
prResponse PR_GetDllsVersion(void);
// *pBufferSize: in, the buffer's size; out, the bytes written. The buffer gets a u32 count, then that
// many 1,106-byte records (the count is capped to what fits).
prResponse PR_GetDeviceList(uint32_t *pBufferSize, void *pDeviceList);
prResponse PR_CreateCameraObject(const prDeviceInfoTable *pDeviceInfo, prHandle *phCamera);
prResponse PR_DestroyCameraObject(void);
prResponse PR_ConnectCamera(prHandle hCamera);
prResponse PR_DisconnectCamera(prHandle hCamera);
prResponse PR_SetEventCallBack(prHandle hCamera, prContext Context, prEventCallback pFunc);
prResponse PR_ClearEventCallBack(prHandle hCamera);
prResponse PR_GetDeviceInfo(prHandle hCamera, uint32_t *pBufferSize, void *pDeviceInfo);
prResponse PR_InitiateReleaseControl(prHandle hCamera);
prResponse PR_TerminateReleaseControl(prHandle hCamera);
prResponse PR_RC_Release(prHandle hCamera);
prResponse PR_RC_GetReleasedData(prHandle hCamera, uint32_t ObjectHandle, uint32_t EventCode,
                                 uint32_t TransSize, prContext Context, prGetFileDataCallback pFunc);
prResponse PR_RC_GetNumAvailableShot(void);
prResponse PR_RC_StartViewFinder(prHandle hCamera, prContext Context, prViewFinderCallback pFunc);
prResponse PR_RC_TermViewFinder(prHandle hCamera);
prResponse PR_RC_DoAeAfAwb(prHandle hCamera, uint32_t ResetFlag);
prResponse PR_RC_FocusLock(prHandle hCamera);
prResponse PR_RC_FocusUnlock(prHandle hCamera);
prResponse PR_GetDevicePropDesc(prHandle hCamera, uint16_t DevicePropCode, uint32_t *pBufferSize,
                                void *pDevicePropDesc);
prResponse PR_GetDevicePropValue(prHandle hCamera, uint16_t DevicePropCode, uint32_t *pBufferSize,
                                 void *pDeviceProperty);
prResponse PR_SetDevicePropValue(prHandle hCamera, uint16_t DevicePropCode, uint32_t DataSize,
                                 const void *pDeviceProperty);
prResponse PR_RC_GetChangedReleaseParamesList(void);

#ifdef __cplusplus
}
#endif
