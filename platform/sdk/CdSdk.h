#pragma once
// The C interface of the older-PowerShot camera library, libCDSDK.so, as the camera kit uses it.
// Shared by the kit's binding (which fetches the entry points with dlsym) and by the library itself.
//
// Results are 32-bit: 0 is success; an error carries its code in the low 16 bits, the high bits are
// the library's component and severity bits. Handles and contexts are pointer-sized.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t cdResult;
typedef void *cdHSource;
typedef void *cdHEnum;
typedef void *cdHandle;
typedef uintptr_t cdContext;

enum
{
    cdOK = 0,
    cdNOT_SUPPORTED = 0x07,
    cdINVALID_PARAMETER = 0x60,
    cdINVALID_HANDLE = 0x61,
    cdDEVICE_NOT_FOUND = 0x80,
    cdDEVICE_INVALID_PARAMETER = 0x86,
    cdCOMM_DISCONNECTED = 0xC1,
    cdENUM_NA = 0xF0,
};

// The version record handed to CDStartSDK: the first three fields are the interface level and the
// library's major and minor version.
typedef struct cdVersionInfo
{
    uint16_t Size;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint16_t Reserved[29];
} cdVersionInfo;

// One camera as enumerated (400 bytes). The model name is listed at byte 72 and, once the source is
// open, reported at byte 8; both are 64 bytes, NUL-padded.
typedef struct cdSourceInfo
{
    uint32_t DeviceId; // the library's own number for the camera
    uint32_t Reserved0;
    char ReportedName[64]; // byte 8
    char ListedName[64];   // byte 72
    uint8_t Reserved1[264];
} cdSourceInfo;

// Description of one released item written by CDGetReleasedData (20 bytes).
typedef struct cdReleaseImageInfo
{
    uint32_t DataType; // 1 thumbnail, 2 picture
    uint32_t Size;
    uint32_t Number;
    uint32_t Width;
    uint32_t Height;
} cdReleaseImageInfo;

// Where CDGetReleasedData writes: kind 0 is a file whose name follows.
typedef struct cdStgMedium
{
    uint32_t Kind;
    const char *FileName;
} cdStgMedium;

#ifdef __cplusplus
static_assert(sizeof(cdSourceInfo) == 400, "device record");
static_assert(offsetof(cdSourceInfo, ReportedName) == 8, "reported name");
static_assert(offsetof(cdSourceInfo, ListedName) == 72, "listed name");
static_assert(sizeof(cdReleaseImageInfo) == 20, "release info");
#endif

// Identifiers of device properties.
enum
{
    cdDEVICE_PROP_BATTERY_STATUS = 0x0000000F, // 32-bit: top 4 bits source, low 4 bits level
    cdDEVICE_PROP_OWNER_NAME = 0x0800000C,     // text of up to 32 bytes
    cdDEVICE_PROP_TIME = 0x0800000D,           // 32-bit seconds
};

// Identifiers of release-camera settings (a separate namespace).
enum
{
    cdREL_SET_BEEP = 0x08000002,
    cdREL_SET_ML_WEI_MODE = 0x08000004,
    cdREL_SET_CONTRAST = 0x08000008,
    cdREL_SET_COLOR_GAIN = 0x08000009,
    cdREL_SET_SHARPNESS = 0x0800000A,
    cdREL_SET_ISO_SPEED_RATINGS = 0x0800000C,
    cdREL_SET_PHOTO_EFFECT = 0x08000B00,
    cdREL_SET_COLOR_TEMPERATURE = 0x00001100,
};

// Camera events (code) and release events (code): see the kit's callbacks.
typedef cdResult (*cdEventCallbackFunction)(uint32_t EventCode, const uint32_t *pData, uint32_t DataSize,
                                            cdContext Context);
typedef cdResult (*cdReleaseEventCallbackFunction)(uint32_t EventCode, const uint32_t *pData,
                                                   uint32_t DataSize, cdContext Context);
typedef cdResult (*cdViewfinderCallbackFunction)(const void *pBuf, uint32_t Size, uint32_t Format,
                                                 cdContext Context);
typedef cdResult (*cdProgressCallbackFunction)(uint32_t Progress, uint32_t Status, cdContext Context);

// --- Entry points the camera kit calls -----------------------------------------------------------
cdResult CDStartSDK(const cdVersionInfo *pVersion, uint32_t Option);
cdResult CDFinishSDK(void);

cdResult CDEnumDeviceReset(uint32_t Kind, cdHEnum *phEnum);
cdResult CDGetDeviceCount(cdHEnum hEnum, uint32_t *pCount);
cdResult CDEnumDeviceNext(cdHEnum hEnum, cdSourceInfo *pSourceInfo);
cdResult CDEnumDeviceRelease(cdHEnum hEnum);
cdResult CDOpenSource(const cdSourceInfo *pSourceInfo, cdHSource *phSource);
cdResult CDCloseSource(cdHSource hSource);

cdResult CDRegisterEventCallbackFunction(cdHSource hSource, cdEventCallbackFunction pFunc, cdContext Context,
                                         cdHandle *phFunc);
cdResult CDUnregisterEventCallbackFunction(cdHSource hSource, cdHandle hFunc);

cdResult CDEnumDevicePropertyReset(cdHSource hSource, uint32_t Option, cdHEnum *phEnum);
cdResult CDEnumDevicePropertyNext(cdHEnum hEnum, uint32_t *pPropId);
cdResult CDEnumDevicePropertyRelease(cdHEnum hEnum);
cdResult CDGetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t *pSize, void *pBuf);
cdResult CDSetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t Size, const void *pBuf);

cdResult CDEnterReleaseControl(cdHSource hSource, cdReleaseEventCallbackFunction pFunc, cdContext Context);
cdResult CDExitReleaseControl(cdHSource hSource);
cdResult CDSelectReleaseDataKind(cdHSource hSource, uint32_t Kind);
cdResult CDGetReleaseControlFaculty(cdHSource hSource, uint32_t *pFaculty);
cdResult CDRelease(cdHSource hSource, uint32_t SyncWithViewfinder, cdProgressCallbackFunction pFunc,
                   cdContext Context, uint32_t ProgressOption, uint32_t *pNumData);
cdResult CDGetReleasedData(cdHSource hSource, cdProgressCallbackFunction pFunc, cdContext Context,
                           uint32_t ProgressOption, cdReleaseImageInfo *pInfo, const cdStgMedium *pStg);

cdResult CDStartViewfinder(cdHSource hSource, uint32_t Format, cdViewfinderCallbackFunction pFunc,
                           cdContext Context);
cdResult CDTermViewfinder(cdHSource hSource);
cdResult CDSelectViewFinderCameraOutput(cdHSource hSource, uint32_t Output);
cdResult CDActViewfinderAutoFunctions(cdHSource hSource, uint32_t Functions);

cdResult CDGetMaximumZoomPos(cdHSource hSource, uint32_t *pMaxZoomPos, uint32_t *pMaxOpticalZoomPos);
cdResult CDGetZoomPos(cdHSource hSource, uint32_t *pZoomPos);
cdResult CDSetZoomPos(cdHSource hSource, uint32_t ZoomPos);
cdResult CDAFLock(cdHSource hSource, uint32_t Lock);

cdResult CDSetImageFormatAttribute(cdHSource hSource, uint16_t Quality, uint16_t Size);
cdResult CDGetImageFormatAttribute(cdHSource hSource, uint16_t *pQuality, uint16_t *pSize);
cdResult CDEnumImageFormatAttributeReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumImageFormatAttributeNext(cdHEnum hEnum, uint16_t *pQuality, uint16_t *pSize);
cdResult CDEnumImageFormatAttributeRelease(cdHEnum hEnum);
cdResult CDGetImageFormatAttributeCount(cdHEnum hEnum, uint32_t *pCount);

// The six parameter families share one shape: Set, Get, Reset, Next, Release, Count on 16-bit codes.
#define QZL_CDSDK_FAMILY(F)                                                                                  \
    cdResult CDSet##F(cdHSource hSource, uint16_t Value);                                                    \
    cdResult CDGet##F(cdHSource hSource, uint16_t *pValue);                                                  \
    cdResult CDEnum##F##Reset(cdHSource hSource, cdHEnum *phEnum);                                           \
    cdResult CDEnum##F##Next(cdHEnum hEnum, uint16_t *pValue);                                               \
    cdResult CDEnum##F##Release(cdHEnum hEnum);                                                              \
    cdResult CDGet##F##Count(cdHEnum hEnum, uint32_t *pCount);
QZL_CDSDK_FAMILY(ShootingMode)
QZL_CDSDK_FAMILY(AvValue)
QZL_CDSDK_FAMILY(TvValue)
QZL_CDSDK_FAMILY(ExposureComp)
QZL_CDSDK_FAMILY(WBSetting)
QZL_CDSDK_FAMILY(AFDistanceSetting)
#undef QZL_CDSDK_FAMILY

// Flash: mode and compensation together; the value 0xFF leaves that half unchanged.
cdResult CDSetFlashSetting(cdHSource hSource, uint16_t Mode, uint16_t Compensation);
cdResult CDGetFlashSetting(cdHSource hSource, uint16_t *pMode, uint16_t *pCompensation);
cdResult CDEnumFlashSettingReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumFlashSettingNext(cdHEnum hEnum, uint16_t *pMode);
cdResult CDEnumFlashSettingRelease(cdHEnum hEnum);
cdResult CDGetFlashSettingCount(cdHEnum hEnum, uint32_t *pCount);

cdResult CDGetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t *pSize, void *pBuf);
cdResult CDSetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t Size, const void *pBuf);
cdResult CDEnumRelCamSettingDataReset(cdHSource hSource, uint32_t SettingId, cdHEnum *phEnum,
                                      uint32_t *pDataSize);
cdResult CDEnumRelCamSettingDataNext(cdHEnum hEnum, uint32_t Size, void *pValue);
cdResult CDEnumRelCamSettingDataRelease(cdHEnum hEnum);
cdResult CDGetRelCamSettingDataCount(cdHEnum hEnum, uint32_t *pCount);

// --- Entry points the kit binds but never calls (each answers "Not supported") --------------------
#define N(name) cdResult name(void);
#define X(name)
#include "platform/sdk/CdSdkExports.inc"
#undef N
#undef X

#ifdef __cplusplus
}
#endif
