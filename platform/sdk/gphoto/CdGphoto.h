/*
 * Declares the older-PowerShot entry points, each returning a cdResult and passing anything it
 * produces back through pointer arguments. An opened camera is addressed by the cdHSource that
 * CDOpenSource fills. Lists come through cdHEnum handles: a Reset call makes one, Next reads one
 * item from it, a Count call asks how many items it holds, and Release ends it. Callbacks are
 * registered together with a cdContext value. Apart from the device list, every Reset takes a
 * cdHSource, so those lists belong to an opened camera.
 */
#pragma once
// The older-PowerShot library's entry points over libgphoto2's core (platform/sdk/gphoto/GpCore.h):
// bodies of the older protocol, driven by libgphoto2's canon driver; their settings are its
// configuration widgets; a release is its capture. The library's exported entry points hand their
// calls here when that core is chosen.
#include "platform/sdk/CdSdk.h"

namespace qzl::sdk::gpcd {

cdResult CDStartSDK(const cdVersionInfo *pVersion, uint32_t Option);
cdResult CDFinishSDK();
// The device list is the one list not made from an opened source: it is chosen by Kind, and each
// item CDEnumDeviceNext fills is a cdSourceInfo.
cdResult CDEnumDeviceReset(uint32_t Kind, cdHEnum *phEnum);
cdResult CDEnumDeviceNext(cdHEnum hEnum, cdSourceInfo *pSourceInfo);
cdResult CDGetDeviceCount(cdHEnum hEnum, uint32_t *pCount);
cdResult CDEnumDeviceRelease(cdHEnum hEnum);
// Takes a cdSourceInfo, the same type CDEnumDeviceNext fills, and hands back the cdHSource that
// every per-camera call below takes.
cdResult CDOpenSource(const cdSourceInfo *pSourceInfo, cdHSource *phSource);
cdResult CDCloseSource(cdHSource hSource);
// The cdHandle put in phFunc identifies this registration, and CDUnregisterEventCallbackFunction
// takes it back together with the same source.
cdResult CDRegisterEventCallbackFunction(cdHSource hSource, cdEventCallbackFunction pFunc, cdContext Context, cdHandle *phFunc);
cdResult CDUnregisterEventCallbackFunction(cdHSource hSource, cdHandle hFunc);
// Unlike the other Reset calls, this one also takes an Option; its Next yields property IDs as
// uint32_t values, which the Get and Set calls below take as PropId.
cdResult CDEnumDevicePropertyReset(cdHSource hSource, uint32_t Option, cdHEnum *phEnum);
cdResult CDEnumDevicePropertyNext(cdHEnum hEnum, uint32_t *pPropId);
cdResult CDEnumDevicePropertyRelease(cdHEnum hEnum);
// pSize and pBuf together describe the caller's buffer for the property's raw data, while the
// setter takes its size by value.
cdResult CDGetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t *pSize, void *pBuf);
cdResult CDSetDevicePropertyData(cdHSource hSource, uint32_t PropId, uint32_t Size, const void *pBuf);
cdResult CDEnterReleaseControl(cdHSource hSource, cdReleaseEventCallbackFunction pFunc, cdContext Context);
cdResult CDExitReleaseControl(cdHSource hSource);
cdResult CDGetReleaseControlFaculty(cdHSource hSource, uint32_t *pFaculty);
cdResult CDSelectReleaseDataKind(cdHSource hSource, uint32_t Kind);
// Takes both a progress callback with its own cdContext and a ProgressOption; pNumData receives a
// count after the release.
cdResult CDRelease(cdHSource hSource, uint32_t SyncWithViewfinder, cdProgressCallbackFunction pFunc, cdContext Context, uint32_t ProgressOption, uint32_t *pNumData);
// The picture's details are written to pInfo, and pStg describes where the data goes.
cdResult CDGetReleasedData(cdHSource hSource, cdProgressCallbackFunction pFunc, cdContext Context, uint32_t ProgressOption, cdReleaseImageInfo *pInfo, const cdStgMedium *pStg);
cdResult CDStartViewfinder(cdHSource hSource, uint32_t Format, cdViewfinderCallbackFunction pFunc, cdContext Context);
cdResult CDTermViewfinder(cdHSource hSource);
cdResult CDSelectViewFinderCameraOutput(cdHSource hSource, uint32_t Output);
cdResult CDActViewfinderAutoFunctions(cdHSource hSource, uint32_t Functions);
// Gives two upper bounds through separate outputs: the overall maximum zoom position and the
// optical one.
cdResult CDGetMaximumZoomPos(cdHSource hSource, uint32_t *pMaxZoomPos, uint32_t *pMaxOpticalZoomPos);
cdResult CDGetZoomPos(cdHSource hSource, uint32_t *pZoomPos);
cdResult CDSetZoomPos(cdHSource hSource, uint32_t ZoomPos);
cdResult CDAFLock(cdHSource hSource, uint32_t Lock);
// Image format is a pair of 16-bit values, quality and size, set and read together; its
// enumeration yields the same pairs.
cdResult CDSetImageFormatAttribute(cdHSource hSource, uint16_t Quality, uint16_t Size);
cdResult CDGetImageFormatAttribute(cdHSource hSource, uint16_t *pQuality, uint16_t *pSize);
cdResult CDEnumImageFormatAttributeReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumImageFormatAttributeNext(cdHEnum hEnum, uint16_t *pQuality, uint16_t *pSize);
cdResult CDEnumImageFormatAttributeRelease(cdHEnum hEnum);
cdResult CDGetImageFormatAttributeCount(cdHEnum hEnum, uint32_t *pCount);
cdResult CDSetShootingMode(cdHSource hSource, uint16_t Value);
cdResult CDGetShootingMode(cdHSource hSource, uint16_t *pValue);
cdResult CDEnumShootingModeReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumShootingModeNext(cdHEnum hEnum, uint16_t *pValue);
cdResult CDEnumShootingModeRelease(cdHEnum hEnum);
cdResult CDGetShootingModeCount(cdHEnum hEnum, uint32_t *pCount);
cdResult CDSetAvValue(cdHSource hSource, uint16_t Value);
cdResult CDGetAvValue(cdHSource hSource, uint16_t *pValue);
cdResult CDSetTvValue(cdHSource hSource, uint16_t Value);
cdResult CDGetTvValue(cdHSource hSource, uint16_t *pValue);
cdResult CDEnumAvValueReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumAvValueNext(cdHEnum hEnum, uint16_t *pValue);
cdResult CDEnumAvValueRelease(cdHEnum hEnum);
cdResult CDGetAvValueCount(cdHEnum hEnum, uint32_t *pCount);
cdResult CDEnumTvValueReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumTvValueNext(cdHEnum hEnum, uint16_t *pValue);
cdResult CDEnumTvValueRelease(cdHEnum hEnum);
cdResult CDGetTvValueCount(cdHEnum hEnum, uint32_t *pCount);
cdResult CDSetExposureComp(cdHSource hSource, uint16_t Value);
cdResult CDGetExposureComp(cdHSource hSource, uint16_t *pValue);
cdResult CDEnumExposureCompReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumExposureCompNext(cdHEnum hEnum, uint16_t *pValue);
cdResult CDEnumExposureCompRelease(cdHEnum hEnum);
cdResult CDGetExposureCompCount(cdHEnum hEnum, uint32_t *pCount);
cdResult CDSetWBSetting(cdHSource hSource, uint16_t Value);
cdResult CDGetWBSetting(cdHSource hSource, uint16_t *pValue);
cdResult CDEnumWBSettingReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumWBSettingNext(cdHEnum hEnum, uint16_t *pValue);
cdResult CDEnumWBSettingRelease(cdHEnum hEnum);
cdResult CDGetWBSettingCount(cdHEnum hEnum, uint32_t *pCount);
cdResult CDSetAFDistanceSetting(cdHSource hSource, uint16_t Value);
cdResult CDGetAFDistanceSetting(cdHSource hSource, uint16_t *pValue);
cdResult CDEnumAFDistanceSettingReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumAFDistanceSettingNext(cdHEnum hEnum, uint16_t *pValue);
cdResult CDEnumAFDistanceSettingRelease(cdHEnum hEnum);
cdResult CDGetAFDistanceSettingCount(cdHEnum hEnum, uint32_t *pCount);
// Setting takes a mode and a compensation, but CDEnumFlashSettingNext yields only a mode per item.
cdResult CDSetFlashSetting(cdHSource hSource, uint16_t Mode, uint16_t Compensation);
cdResult CDGetFlashSetting(cdHSource hSource, uint16_t *pMode, uint16_t *pCompensation);
cdResult CDEnumFlashSettingReset(cdHSource hSource, cdHEnum *phEnum);
cdResult CDEnumFlashSettingNext(cdHEnum hEnum, uint16_t *pMode);
cdResult CDEnumFlashSettingRelease(cdHEnum hEnum);
cdResult CDGetFlashSettingCount(cdHEnum hEnum, uint32_t *pCount);
// Settings are picked by a uint32_t SettingId and carried as untyped bytes with an explicit size,
// as with the device property calls above.
cdResult CDGetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t *pSize, void *pBuf);
cdResult CDSetRelCamSettingData(cdHSource hSource, uint32_t SettingId, uint32_t Size, const void *pBuf);
// Besides the handle, Reset reports a data size through pDataSize; CDEnumRelCamSettingDataNext
// takes a Size with its untyped buffer for each item.
cdResult CDEnumRelCamSettingDataReset(cdHSource hSource, uint32_t SettingId, cdHEnum *phEnum, uint32_t *pDataSize);
cdResult CDEnumRelCamSettingDataNext(cdHEnum hEnum, uint32_t Size, void *pValue);
cdResult CDEnumRelCamSettingDataRelease(cdHEnum hEnum);
cdResult CDGetRelCamSettingDataCount(cdHEnum hEnum, uint32_t *pCount);
} // namespace qzl::sdk::gpcd
