/*
 * Declares the C interface of the camera library with C linkage, so C and C++ code see one binary
 * layout: opaque handle aliases, numeric codes for results, data types, properties, events,
 * commands and options, four fixed-layout records, three handler types, a progress callback, and
 * the entry points. In C++ two static asserts pin the layout of the time and device records, so a
 * change in field order or padding stops the build instead of silently misreading what the library
 * writes. C builds pull in stdbool.h because the progress callback's cancel flag is a bool
 * pointer.
 */
#pragma once
// The C interface of the EOS camera library, libEDSDK.so: references, records, handler types and the
// entry points. The camera kit and the library share it.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

typedef uint32_t EdsError;
// Every reference type below is another name for void pointer. The compiler therefore accepts a
// camera reference where a stream is expected; the distinct names only document which kind each
// call wants.
typedef void *EdsBaseRef;
typedef EdsBaseRef EdsCameraListRef;
typedef EdsBaseRef EdsCameraRef;
typedef EdsBaseRef EdsDirectoryItemRef;
typedef EdsBaseRef EdsStreamRef;
typedef EdsBaseRef EdsEvfImageRef;
// A pointer-sized integer, so a caller can pass an object's address through handler registration
// as a plain number and cast it back.
typedef uintptr_t EdsContext;
typedef uint32_t EdsObjectEvent;
typedef uint32_t EdsPropertyEvent;
typedef uint32_t EdsStateEvent;
typedef uint32_t EdsPropertyID;
typedef uint32_t EdsDataType;

// Results: 0 is success; an error carries its code in the low 16 bits.
enum
{
    // Compare results against these only after reducing them to the low 16 bits, as the header
    // comment says; the high part may carry more than the code.
    EDS_ERR_OK = 0x0000,
    EDS_ERR_INTERNAL_ERROR = 0x0002,
    EDS_ERR_NOT_SUPPORTED = 0x0007,
    EDS_ERR_FILE_OPEN_ERROR = 0x0023,
    EDS_ERR_FILE_WRITE_ERROR = 0x0028,
    EDS_ERR_PROPERTIES_UNAVAILABLE = 0x0050,
    EDS_ERR_INVALID_PARAMETER = 0x0060,
    EDS_ERR_INVALID_HANDLE = 0x0061,
    EDS_ERR_INVALID_POINTER = 0x0062,
    EDS_ERR_INVALID_INDEX = 0x0063,
    EDS_ERR_DEVICE_NOT_FOUND = 0x0080,
    EDS_ERR_DEVICE_BUSY = 0x0081,
    EDS_ERR_DEVICE_INVALID_PARAMETER = 0x0086,
    EDS_ERR_COMM_DISCONNECTED = 0x00C1,
    EDS_ERR_INVALID_FN_CALL = 0x00F1,
    EDS_ERR_SESSION_NOT_OPEN = 0x2003,
    EDS_ERR_SESSION_ALREADY_OPEN = 0x201E,
    EDS_ERR_OBJECT_NOTREADY = 0xA102,
};

// Data types of EdsGetPropertySize: 2 a string, 23 a date and time; the others are ours.
enum
{
    // kEdsDataType_Time goes with kEdsPropID_DateTime, whose data is the 28-byte EdsTime record
    // below.
    kEdsDataType_String = 2,
    kEdsDataType_Int32 = 8,
    kEdsDataType_UInt32 = 9,
    kEdsDataType_Time = 23,
    kEdsDataType_Int32_Array = 32,
};

// Properties.
enum
{
    // Grouped by their high byte: 0x0xx for the body (owner, clock, battery, save target), 0x1xx
    // for image settings, 0x4xx for shooting settings and 0x5xx for live view.
    kEdsPropID_BodyIDEx = 0x003,
    kEdsPropID_OwnerName = 0x004,
    kEdsPropID_DateTime = 0x006,
    kEdsPropID_BatteryLevel = 0x008,
    kEdsPropID_SaveTo = 0x00B,
    kEdsPropID_ImageQuality = 0x100,
    kEdsPropID_WhiteBalance = 0x106,
    kEdsPropID_ColorTemperature = 0x107,
    kEdsPropID_WhiteBalanceShift = 0x108,
    kEdsPropID_ColorSpace = 0x10D,
    kEdsPropID_PhotoEffect = 0x10F,
    kEdsPropID_PictureStyleDesc = 0x115,
    kEdsPropID_AEMode = 0x400,
    kEdsPropID_DriveMode = 0x401,
    kEdsPropID_ISOSpeed = 0x402,
    kEdsPropID_MeteringMode = 0x403,
    kEdsPropID_AFMode = 0x404,
    kEdsPropID_Av = 0x405,
    kEdsPropID_Tv = 0x406,
    kEdsPropID_ExposureCompensation = 0x407,
    kEdsPropID_Evf_OutputDevice = 0x500,
    kEdsPropID_Evf_Mode = 0x501,
};

// Events.
enum
{
    // Each group's codes share a high byte with its _All value: 0x1xx for properties, 0x2xx for
    // objects, 0x3xx for state. The _All value stands for the whole group when a handler is
    // registered.
    kEdsPropertyEvent_All = 0x100,
    kEdsPropertyEvent_PropertyChanged = 0x101,
    kEdsPropertyEvent_PropertyDescChanged = 0x102,
    kEdsObjectEvent_All = 0x200,
    kEdsObjectEvent_DirItemRequestTransfer = 0x208,
    kEdsStateEvent_All = 0x300,
    kEdsStateEvent_Shutdown = 0x301,
    kEdsStateEvent_WillSoonShutDown = 0x303,
    kEdsStateEvent_CaptureError = 0x305,
    kEdsStateEvent_InternalError = 0x306,
};

// Commands, file creation, access and progress options.
enum
{
    // These values share one enum but go to different parameters, so overlapping numbers do not
    // clash, such as CreateAlways and Write both being 1.
    kEdsCameraCommand_TakePicture = 0,
    kEdsCameraCommand_ExtendShutDownTimer = 1,
    kEdsFileCreateDisposition_CreateAlways = 1,
    kEdsAccess_Write = 1,
    kEdsProgressOption_Periodically = 2,
};

// The description is a fixed 256-byte array, which is why deviceSubType must sit at byte 256; the
// static assert below checks that offset.
typedef struct EdsDeviceInfo
{
    char szDeviceDescription[256];
    uint32_t deviceSubType; // 0: the older image-quality coding
    uint32_t reserved;
} EdsDeviceInfo;

// propDesc is fixed at 128 entries, so the record always has one size: 3 × 4 + 128 × 4 = 524
// bytes, filled in place by EdsGetPropertyDesc.
typedef struct EdsPropertyDesc
{
    int32_t form;
    int32_t access;
    int32_t numElements;
    int32_t propDesc[128];
} EdsPropertyDesc;

// EdsSetCapacity takes this by value, so its three 32-bit fields, 12 bytes, are part of that
// call's binary interface.
typedef struct EdsCapacity
{
    int32_t numberOfFreeClusters;
    int32_t bytesPerSector;
    int32_t reset; // a bool
} EdsCapacity;

typedef struct EdsDirectoryItemInfo
{
    // 64-bit like EdsDownload's read size, so the size of any item can be passed straight to the
    // download.
    uint64_t size;
    int32_t isFolder;
    uint32_t groupID;
    uint32_t option;
    char szFileName[256];
    uint32_t format;
    uint32_t dateTime;
} EdsDirectoryItemInfo;

// The date and time of property 0x006 (28 bytes).
typedef struct EdsTime
{
    // Seven 32-bit fields, 7 × 4 = 28 bytes with no padding; this is the size the static assert
    // below requires.
    uint32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
    uint32_t milliseconds;
} EdsTime;

#ifdef __cplusplus
// Only C++ builds run these checks; a C build uses the same layout without them.
static_assert(sizeof(EdsTime) == 28, "time record");
static_assert(offsetof(EdsDeviceInfo, deviceSubType) == 256, "device subtype");
#endif

// Handlers return an EdsError to the library. The last argument of each has the same type as the
// context given to the matching EdsSet…Handler call.
typedef EdsError (*EdsObjectEventHandler)(EdsObjectEvent Event, EdsBaseRef Ref, EdsContext Context);
typedef EdsError (*EdsPropertyEventHandler)(EdsPropertyEvent Event, EdsPropertyID Property, uint32_t Param,
                                            EdsContext Context);
typedef EdsError (*EdsStateEventHandler)(EdsStateEvent Event, uint32_t Param, EdsContext Context);
// The callback receives a percentage and a pointer to a bool cancel flag.
typedef EdsError (*EdsProgressCallback)(uint32_t Percent, EdsContext Context, bool *pCancel);

// The entry points the kit calls; those it binds but never calls are declared as taking nothing.
EdsError EdsInitializeSDK(void);
EdsError EdsTerminateSDK(void);
EdsError EdsRetain(void);
EdsError EdsRelease(EdsBaseRef inRef);
// With EdsGetChildAtIndex this walks a reference's children: read the count, then fetch indices 0
// to count − 1. The index is signed and the count unsigned, so a caller converts between them.
EdsError EdsGetChildCount(EdsBaseRef inRef, uint32_t *outCount);
EdsError EdsGetChildAtIndex(EdsBaseRef inRef, int32_t inIndex, EdsBaseRef *outRef);
EdsError EdsGetParent(void);
// Called before EdsGetPropertyData to learn the type and byte size, so the caller can size the
// buffer, such as 28 bytes for kEdsPropID_DateTime.
EdsError EdsGetPropertySize(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam,
                            EdsDataType *outDataType, uint32_t *outSize);
EdsError EdsGetPropertyData(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam,
                            uint32_t inPropertySize, void *outPropertyData);
EdsError EdsSetPropertyData(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam,
                            uint32_t inPropertySize, const void *inPropertyData);
EdsError EdsGetPropertyDesc(EdsBaseRef inRef, EdsPropertyID inPropertyID, EdsPropertyDesc *outPropertyDesc);
// The list reference's children are cameras, read with EdsGetChildCount and EdsGetChildAtIndex.
EdsError EdsGetCameraList(EdsCameraListRef *outCameraListRef);
EdsError EdsGetDeviceInfo(EdsCameraRef inCameraRef, EdsDeviceInfo *outDeviceInfo);
EdsError EdsOpenSession(EdsCameraRef inCameraRef);
EdsError EdsCloseSession(EdsCameraRef inCameraRef);
EdsError EdsSendCommand(EdsCameraRef inCameraRef, uint32_t inCommand, int32_t inParam);
EdsError EdsSendStatusCommand(void);
EdsError EdsSetCapacity(EdsCameraRef inCameraRef, EdsCapacity inCapacity);
EdsError EdsGetVolumeInfo(void);
EdsError EdsFormatVolume(void);
EdsError EdsGetDirectoryItemInfo(EdsDirectoryItemRef inDirItemRef, EdsDirectoryItemInfo *outDirItemInfo);
EdsError EdsDeleteDirectoryItem(void);
// A download is paired with EdsDownloadComplete on the same item after the stream has received the
// data.
EdsError EdsDownload(EdsDirectoryItemRef inDirItemRef, uint64_t inReadSize, EdsStreamRef outStream);
EdsError EdsDownloadCancel(void);
EdsError EdsDownloadComplete(EdsDirectoryItemRef inDirItemRef);
EdsError EdsDownloadThumbnail(EdsDirectoryItemRef inDirItemRef, EdsStreamRef outStream);
EdsError EdsGetAttribute(void);
EdsError EdsSetAttribute(void);
EdsError EdsCreateFileStream(const char *inFileName, uint32_t inCreateDisposition, uint32_t inDesiredAccess,
                             EdsStreamRef *outStream);
// A memory stream holds data in the library; EdsGetPointer and EdsGetLength give its start and
// length without a copy.
EdsError EdsCreateMemoryStream(uint64_t inBufferSize, EdsStreamRef *outStream);
EdsError EdsCreateFileStreamEx(void);
EdsError EdsCreateMemoryStreamFromPointer(void);
EdsError EdsGetPointer(EdsStreamRef inStream, void **outPointer);
EdsError EdsRead(void);
EdsError EdsWrite(void);
EdsError EdsSeek(void);
EdsError EdsGetPosition(void);
EdsError EdsGetLength(EdsStreamRef inStream, uint64_t *outLength);
EdsError EdsCopyData(void);
EdsError EdsSetProgressCallback(EdsBaseRef inRef, EdsProgressCallback inProgressCallback,
                                uint32_t inProgressOption, EdsContext inContext);
EdsError EdsCreateImageRef(void);
EdsError EdsGetImageInfo(void);
EdsError EdsGetImage(void);
EdsError EdsSaveImage(void);
EdsError EdsCacheImage(void);
EdsError EdsReflectImageProperty(void);
// The live-view image reference wraps a stream; EdsDownloadEvfImage then fills that stream with
// one frame from the camera.
EdsError EdsCreateEvfImageRef(EdsStreamRef inStreamRef, EdsEvfImageRef *outEvfImageRef);
EdsError EdsDownloadEvfImage(EdsCameraRef inCameraRef, EdsEvfImageRef inEvfImageRef);
EdsError EdsSetCameraAddedHandler(void);
// Each registration takes an event code, or a group's _All value, together with a handler and a
// context.
EdsError EdsSetPropertyEventHandler(EdsCameraRef inCameraRef, EdsPropertyEvent inEvent,
                                    EdsPropertyEventHandler inPropertyEventHandler, EdsContext inContext);
EdsError EdsSetObjectEventHandler(EdsCameraRef inCameraRef, EdsObjectEvent inEvent,
                                  EdsObjectEventHandler inObjectEventHandler, EdsContext inContext);
EdsError EdsSetCameraStateEventHandler(EdsCameraRef inCameraRef, EdsStateEvent inEvent,
                                       EdsStateEventHandler inStateEventHandler, EdsContext inContext);
EdsError EdsCreateStream(void);

#ifdef __cplusplus
}
#endif
