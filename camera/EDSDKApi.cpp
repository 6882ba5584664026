#include "camera/EDSDKApi.h"

#include "camera/CamRemote.h"

namespace qzl {

namespace {

// Every operation but the start, the enumeration and the stop waits for the library.
const QString kNotAvailable = QStringLiteral("The EDSDK back end is not available");

} // namespace

void TEDSDK::StartSDK() {}

void TEDSDK::EnumerateCameras(QStringList &names, std::vector<EdsCameraRef> &cameraList)
{
    names.clear();
    cameraList.clear();
}

ConnectInfoType TEDSDK::Connect(EdsStateEventHandler /*stateHandler*/, int32_t /*ConnectToCamera*/,
                                EdsContext /*context*/, const std::vector<EdsCameraRef> & /*cameraList*/)
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::Disconnect()
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::FinishSDK() {}

void TEDSDK::SetTimeInCamera(const QDateTime & /*localTime*/)
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::SetOwnerName(const QString & /*ownerName*/)
{
    throw ECamException(kNotAvailable);
}

uint32_t TEDSDK::GetBodyID()
{
    throw ECamException(kNotAvailable);
}

bool TEDSDK::SupportsRemoteMode()
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::EnterRemoteMode(ReleaseModeType /*releaseMode*/, ReleaseDataKindType /*releaseDataKind*/,
                             bool /*probe*/, const QString & /*cacheDir*/, EdsContext /*context*/,
                             RemoteCapabilitiesType & /*capabilities*/)
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::StartViewfinder()
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::StopViewfinder()
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::SetViewfinderOutput(int /*output*/)
{
    throw ECamException(kNotAvailable);
}

RemoteParamsType TEDSDK::GetRemoteParams()
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::SetRemoteParams(RemoteParamsType /*params*/)
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::RemoteAFLock(bool /*lock*/)
{
    throw ECamException(QStringLiteral("RemoteAFLock is not supported for your EOS camera."));
}

void TEDSDK::RemoteTakePicture(EdsContext /*context*/)
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::RemoteGetPicture(const QString & /*fileName*/, uint8_t /*pictureKind*/, EdsContext /*context*/)
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::KeepAlive()
{
    throw ECamException(kNotAvailable);
}

void TEDSDK::NotifyProbeProgress(int32_t percent)
{
    RaiseProbeProgress(InstanceIndex, percent);
}

void TEDSDK::ReleaseObject(EdsBaseRef /*ref*/) {}

bool TEDSDK::DownloadViewfinderFrame(QByteArray & /*jpeg*/)
{
    throw ECamException(kNotAvailable);
}

} // namespace qzl
