#pragma once
// The newer-PowerShot library's entry points over libgphoto2's core (platform/sdk/gphoto/GpCore.h):
// PowerShot bodies with the PTP Canon extension, their properties as libgphoto2's configuration
// widgets (listed in a DeviceInfo of the properties the body has), released pictures as PTP events.
// The library's exported entry points hand their calls here when that core is chosen.
#include "platform/sdk/PrSdk.h"

namespace qzl::sdk::gppr {

prResponse PR_StartSDK();
prResponse PR_FinishSDK();
prResponse PR_GetDeviceList(uint32_t *pBufferSize, void *pDeviceList);
prResponse PR_CreateCameraObject(const prDeviceInfoTable *pDeviceInfo, prHandle *phCamera);
prResponse PR_ConnectCamera(prHandle hCamera);
prResponse PR_DisconnectCamera(prHandle hCamera);
prResponse PR_SetEventCallBack(prHandle hCamera, prContext Context, prEventCallback pFunc);
prResponse PR_ClearEventCallBack(prHandle hCamera);
prResponse PR_GetDeviceInfo(prHandle hCamera, uint32_t *pBufferSize, void *pDeviceInfo);
prResponse PR_InitiateReleaseControl(prHandle hCamera);
prResponse PR_TerminateReleaseControl(prHandle hCamera);
prResponse PR_RC_Release(prHandle hCamera);
prResponse PR_RC_GetReleasedData(prHandle hCamera, uint32_t ObjectHandle, uint32_t EventCode, uint32_t TransSize, prContext Context, prGetFileDataCallback pFunc);
prResponse PR_RC_StartViewFinder(prHandle hCamera, prContext Context, prViewFinderCallback pFunc);
prResponse PR_RC_TermViewFinder(prHandle hCamera);
prResponse PR_RC_DoAeAfAwb(prHandle hCamera, uint32_t ResetFlag);
prResponse PR_RC_FocusLock(prHandle hCamera);
prResponse PR_RC_FocusUnlock(prHandle hCamera);
prResponse PR_GetDevicePropDesc(prHandle hCamera, uint16_t DevicePropCode, uint32_t *pBufferSize, void *pDevicePropDesc);
prResponse PR_GetDevicePropValue(prHandle hCamera, uint16_t DevicePropCode, uint32_t *pBufferSize, void *pDeviceProperty);
prResponse PR_SetDevicePropValue(prHandle hCamera, uint16_t DevicePropCode, uint32_t DataSize, const void *pDeviceProperty);
} // namespace qzl::sdk::gppr
