#pragma once
// The EOS library's entry points over libgphoto2's core (platform/sdk/gphoto/GpCore.h): EOS bodies,
// their properties as libgphoto2's configuration widgets, released pictures as directory items.
// The library's exported entry points hand their calls here when that core is chosen.
#include "platform/sdk/EdSdk.h"

namespace qzl::sdk::gpeds {

EdsError EdsInitializeSDK();
EdsError EdsTerminateSDK();
EdsError EdsRelease(EdsBaseRef inRef);
EdsError EdsGetChildCount(EdsBaseRef inRef, uint32_t *outCount);
EdsError EdsGetChildAtIndex(EdsBaseRef inRef, int32_t inIndex, EdsBaseRef *outRef);
EdsError EdsGetPropertySize(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam, EdsDataType *outDataType, uint32_t *outSize);
EdsError EdsGetPropertyData(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam, uint32_t inPropertySize, void *outPropertyData);
EdsError EdsSetPropertyData(EdsBaseRef inRef, EdsPropertyID inPropertyID, int32_t inParam, uint32_t inPropertySize, const void *inPropertyData);
EdsError EdsGetPropertyDesc(EdsBaseRef inRef, EdsPropertyID inPropertyID, EdsPropertyDesc *outPropertyDesc);
EdsError EdsGetCameraList(EdsCameraListRef *outCameraListRef);
EdsError EdsGetDeviceInfo(EdsCameraRef inCameraRef, EdsDeviceInfo *outDeviceInfo);
EdsError EdsOpenSession(EdsCameraRef inCameraRef);
EdsError EdsCloseSession(EdsCameraRef inCameraRef);
EdsError EdsSendCommand(EdsCameraRef inCameraRef, uint32_t inCommand, int32_t inParam);
EdsError EdsSetCapacity(EdsCameraRef inCameraRef, EdsCapacity inCapacity);
EdsError EdsGetDirectoryItemInfo(EdsDirectoryItemRef inDirItemRef, EdsDirectoryItemInfo *outDirItemInfo);
EdsError EdsDownload(EdsDirectoryItemRef inDirItemRef, uint64_t inReadSize, EdsStreamRef outStream);
EdsError EdsDownloadComplete(EdsDirectoryItemRef inDirItemRef);
EdsError EdsDownloadThumbnail(EdsDirectoryItemRef inDirItemRef, EdsStreamRef outStream);
EdsError EdsCreateFileStream(const char *inFileName, uint32_t inCreateDisposition, uint32_t inDesiredAccess, EdsStreamRef *outStream);
EdsError EdsCreateMemoryStream(uint64_t inBufferSize, EdsStreamRef *outStream);
EdsError EdsGetPointer(EdsStreamRef inStream, void **outPointer);
EdsError EdsGetLength(EdsStreamRef inStream, uint64_t *outLength);
EdsError EdsSetProgressCallback(EdsBaseRef inRef, EdsProgressCallback inProgressCallback, uint32_t inProgressOption, EdsContext inContext);
EdsError EdsCreateEvfImageRef(EdsStreamRef inStreamRef, EdsEvfImageRef *outEvfImageRef);
EdsError EdsDownloadEvfImage(EdsCameraRef inCameraRef, EdsEvfImageRef inEvfImageRef);
EdsError EdsSetPropertyEventHandler(EdsCameraRef inCameraRef, EdsPropertyEvent inEvent, EdsPropertyEventHandler inPropertyEventHandler, EdsContext inContext);
EdsError EdsSetObjectEventHandler(EdsCameraRef inCameraRef, EdsObjectEvent inEvent, EdsObjectEventHandler inObjectEventHandler, EdsContext inContext);
EdsError EdsSetCameraStateEventHandler(EdsCameraRef inCameraRef, EdsStateEvent inEvent, EdsStateEventHandler inStateEventHandler, EdsContext inContext);
// True when the reference is one this part handed out (so that its release reaches it whichever core
// is chosen now).
bool Owns(EdsBaseRef ref);

} // namespace qzl::sdk::gpeds
