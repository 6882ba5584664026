#include "camera/PRSDKApi.h"

#include "camera/CamRemote.h"

namespace qzl {

namespace {

// Every operation but the start, the enumeration and the stop waits for the library.
const QString kNotAvailable = QStringLiteral("The PowerShot SDK back end is not available");

} // namespace

void TPRSDK::StartSDK() {}

void TPRSDK::EnumerateCameras(QStringList &names, std::vector<PRDeviceRecord> &deviceList,
                              std::vector<cdSourceInfo> & /*cdDeviceList*/)
{
    (void)names;
    deviceList.clear();
}

ConnectInfoType TPRSDK::Connect(prEventCallback /*eventCallback*/, int32_t /*ConnectToCamera*/,
                                prContext /*context*/, const std::vector<PRDeviceRecord> & /*deviceList*/,
                                int /*cdCount*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::Disconnect()
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::FinishSDK() {}

void TPRSDK::SetTimeInCamera(const QDateTime & /*localTime*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::SetOwnerName(const QString & /*ownerName*/)
{
    throw ECamException(kNotAvailable);
}

uint32_t TPRSDK::GetBodyID()
{
    throw ECamException(kNotAvailable);
}

bool TPRSDK::SupportsRemoteMode()
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::EnterRemoteMode(ReleaseModeType /*releaseMode*/, ReleaseDataKindType /*releaseDataKind*/,
                             bool /*probe*/, const QString & /*cacheDir*/,
                             cdReleaseEventCallbackFunction /*releaseCallback*/, cdContext /*context*/,
                             RemoteCapabilitiesType & /*capabilities*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::ExitRemoteMode()
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::StartViewfinder(prViewFinderCallback /*frameCallback*/, prContext /*context*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::StopViewfinder()
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::SetViewfinderOutput(int /*output*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::DoAeAfAwb()
{
    throw ECamException(kNotAvailable);
}

RemoteParamsType TPRSDK::GetRemoteParams()
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::SetRemoteParams(RemoteParamsType /*params*/)
{
    throw ECamException(kNotAvailable);
}

ZoomInfoType TPRSDK::GetZoom()
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::SetZoomPos(int32_t /*position*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::RemoteAFLock(bool /*lock*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::RemoteTakePicture(cdProgressCallbackFunction /*progress*/, cdContext /*context*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::RemoteGetPicture(const prPtpEvent & /*record*/, prGetFileDataCallback /*chunkCallback*/,
                              prContext /*context*/)
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::KeepAlive()
{
    throw ECamException(kNotAvailable);
}

void TPRSDK::NotifyProbeProgress(int32_t percent)
{
    RaiseProbeProgress(InstanceIndex, percent);
}

} // namespace qzl
