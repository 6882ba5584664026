/*
 * Carries out TEDSDK's EOS operations on one camera through the EDSDK entry points: listing and
 * opening a camera, reading and writing its properties, remote shooting, picture transfer and
 * live-view frames. Every library result goes through CheckError, which records it and raises
 * ECamException, so callers see one error path. The clean-up paths keep the first exception and
 * rethrow it only after every release has run. Connect must come before the property calls, since
 * they all act on Camera. Released pictures reach DownloadQueue through QueueDirectoryItem and
 * leave it in RemoteGetPicture or Disconnect, under CamQueueLock.
 */
#include "camera/EDSDKApi.h"

#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "camera/EDSDK.h"
#include "camera/EDSDKERRORS.h"
#include "base/DebugLog.h"
#include "base/LcUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>

namespace qzl {

namespace {

// The largest int32 value. The white-balance-shift and picture-style arrays use it to mark an
// entry as absent, both when reading and when writing.
constexpr int32_t kNotAvailable = 2147483647;

// Guards gDaylightBias, which SetDaylightBiasProvider swaps and DaylightOffset copies, so the
// provider can be replaced from any thread.
std::mutex gProviderMutex;
std::function<std::optional<int>()> gDaylightBias;

// Gives the system zone's daylight shift in minutes, negated, or nullopt outside daylight time;
// e.g. a shift of 3600 s gives -60.
std::optional<int> systemDaylightBias()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::currentDateTime();
    if (!zone.isDaylightTime(now))
        return std::nullopt;
    return -zone.daylightTimeOffset(now) / 60;
}

// Maps probe step 1..17 to a rounded percent: step 1 gives 6 (100/17 = 5.88), and step 17 gives
// 100.
int32_t probeReport(int step)
{
    return int32_t(std::nearbyint(step * 100.0 / 17.0));
}

// strnlen stops at the field size, so a field filled without a terminating zero still converts
// only its own bytes, from the system code page.
QString cameraText(const char *field, std::size_t size)
{
    return CodePageToWide(QByteArray(field, int(strnlen(field, size))), SystemCodePage());
}

} // namespace

// Swaps in the new provider under the lock and returns the old one; an empty function makes
// DaylightOffset fall back to the system zone.
std::function<std::optional<int>()> TEDSDK::SetDaylightBiasProvider(std::function<std::optional<int>()> p)
{
    std::lock_guard lock(gProviderMutex);
    std::swap(gDaylightBias, p);
    return p;
}

// Zero passes. Any other result is kept in LastError and raised with the label and the library's
// text for that code.
void TEDSDK::CheckError(EdsError result, const char *label)
{
    if (result == 0)
        return;
    LastError = result;
    throw ECamException(CamErrorCodeText(label, result, EDSDKErrorText(result)));
}

// The library is bound before EdsInitializeSDK is called, so a load failure raises before any
// initialisation.
void TEDSDK::StartSDK()
{
    LoadEDSDK();
    CheckError(EDSDK().EdsInitializeSDK(), "EdsInitializeSDK");
}

// Both outputs are cleared first and then filled in step, so names[i] describes cameraList[i]. The
// camera references stay in cameraList; only the list object is released.
void TEDSDK::EnumerateCameras(QStringList &names, std::vector<EdsCameraRef> &cameraList)
{
    names.clear();
    cameraList.clear();
    LoadEDSDK();
    const auto &sdk = EDSDK();
    EdsCameraListRef list = nullptr;
    try {
        CheckError(sdk.EdsGetCameraList(&list), "EdsGetCameraList");
        uint32_t count = 0;
        CheckError(sdk.EdsGetChildCount(list, &count), "EdsGetChildCount");
        for (uint32_t i = 0; i < count; ++i) {
            EdsCameraRef camera = nullptr;
            CheckError(sdk.EdsGetChildAtIndex(list, int32_t(i), &camera), "EdsGetChildAtIndex");
            EdsDeviceInfo info{};
            CheckError(sdk.EdsGetDeviceInfo(camera, &info), "EdsGetDeviceInfo");
            names.append(cameraText(info.szDeviceDescription, sizeof info.szDeviceDescription));
            cameraList.push_back(camera);
        }
    } catch (...) {
        // The list is released also after an error; the first error is the one reported.
        if (list)
            sdk.EdsRelease(list);
        throw;
    }
    if (list)
        CheckError(sdk.EdsRelease(list), "EdsRelease");
}

// Checks the index against the list from EnumerateCameras before touching the library; e.g. index
// 2 with two cameras raises the "only 2" message.
ConnectInfoType TEDSDK::Connect(EdsStateEventHandler stateHandler, int32_t ConnectToCamera,
                                EdsContext context, const std::vector<EdsCameraRef> &cameraList)
{
    LoadEDSDK();
    if (ConnectToCamera < 0)
        throw ECamException(
            QStringLiteral("Not valid value in parameter ConnectToCamera when calling Connect. "
                           "Value must be at least zero. Currently ConnectToCamera = ") +
            QString::number(ConnectToCamera));
    if (cameraList.empty())
        throw ECamException(QStringLiteral("There seems to be no connected EOS cameras connected. Have you "
                                           "called the EnumerateCameras function before calling Connect?"));
    if (std::size_t(ConnectToCamera) >= cameraList.size())
        throw ECamException(
            QStringLiteral(
                "Not valid value in parameter ConnectToCamera when calling Connect. There are only ") +
            QString::number(cameraList.size()) +
            QStringLiteral(" EOS cameras connected. Currently is parameter ConnectToCamera = ") +
            QString::number(ConnectToCamera));
    const auto &sdk = EDSDK();
    // The family stays none until the session is open, so a failure before then leaves no
    // connection reported.
    ConnectInfo.CameraFamily = CameraFamilyNone;
    Camera = cameraList[std::size_t(ConnectToCamera)];
    // A failure after the handlers or the session are in place undoes them, so that a retry finds the
    // camera free; the first error is the one reported.
    bool opened = false;
    try {
        // The context is the slot index itself: a handler that runs after the component is gone finds an
        // empty slot, never a freed back end.
        CheckError(sdk.EdsSetObjectEventHandler(Camera, kEdsObjectEvent_All, EOSObjectEventHandler, context),
                   "EdsSetObjectEventHandler");
        CheckError(
            sdk.EdsSetPropertyEventHandler(Camera, kEdsPropertyEvent_All, EOSPropertyEventHandler, context),
            "EdsSetPropertyEventHandler");
        CheckError(sdk.EdsSetCameraStateEventHandler(Camera, kEdsStateEvent_All, stateHandler, context),
                   "EdsSetCameraStateEventHandler");
        // The three handlers are set before the session opens, so the catch below clears them
        // whatever step failed.
        CheckError(sdk.EdsOpenSession(Camera), "EdsOpenSession");
        opened = true;
        ConnectInfo.CameraFamily = CameraFamilyEOS;
        EdsDeviceInfo info{};
        CheckError(sdk.EdsGetDeviceInfo(Camera, &info), "EdsGetDeviceInfo");
        ConnectInfo.ModelName = cameraText(info.szDeviceDescription, sizeof info.szDeviceDescription);
        char owner[256] = {};
        CheckError(sdk.EdsGetPropertyData(Camera, kEdsPropID_OwnerName, 0, sizeof owner, owner),
                   "EdsGetPropertyData");
        ConnectInfo.OwnerName = cameraText(owner, sizeof owner);
        uint32_t battery = 0;
        CheckError(sdk.EdsGetPropertyData(Camera, kEdsPropID_BatteryLevel, 0, 4, &battery),
                   "EdsGetPropertyData");
        // Only the low byte selects the battery report. 255 gives source 1 and status 1; 80, 50
        // and 30 give source 2 with status 1, 2 and 3; any other value gives 0 and 0.
        switch (battery & 0xFF) {
        case 255:
            ConnectInfo.BatterySource = 1, ConnectInfo.BatteryStatus = 1;
            break;
        case 80:
            ConnectInfo.BatterySource = 2, ConnectInfo.BatteryStatus = 1;
            break;
        case 50:
            ConnectInfo.BatterySource = 2, ConnectInfo.BatteryStatus = 2;
            break;
        case 30:
            ConnectInfo.BatterySource = 2, ConnectInfo.BatteryStatus = 3;
            break;
        default:
            ConnectInfo.BatterySource = 0, ConnectInfo.BatteryStatus = 0;
            break;
        }
    } catch (...) {
        ConnectInfo.CameraFamily = CameraFamilyNone;
        if (opened)
            sdk.EdsCloseSession(Camera);
        // The handlers are cleared whether or not the session opened, because they were all set
        // before EdsOpenSession.
        sdk.EdsSetObjectEventHandler(Camera, kEdsObjectEvent_All, nullptr, 0);
        sdk.EdsSetPropertyEventHandler(Camera, kEdsPropertyEvent_All, nullptr, 0);
        sdk.EdsSetCameraStateEventHandler(Camera, kEdsStateEvent_All, nullptr, 0);
        throw;
    }
    return ConnectInfo;
}

// A failing EdsCloseSession raises before anything else changes, so the family, the handlers and
// the queue stay as they were.
void TEDSDK::Disconnect()
{
    const auto &sdk = EDSDK();
    CheckError(sdk.EdsCloseSession(Camera), "EdsCloseSession");
    ConnectInfo.CameraFamily = CameraFamilyNone;
    // The library keeps a camera's handlers past its session: clear them, so nothing calls back.
    const EdsError r1 = sdk.EdsSetObjectEventHandler(Camera, kEdsObjectEvent_All, nullptr, 0);
    const EdsError r2 = sdk.EdsSetPropertyEventHandler(Camera, kEdsPropertyEvent_All, nullptr, 0);
    const EdsError r3 = sdk.EdsSetCameraStateEventHandler(Camera, kEdsStateEvent_All, nullptr, 0);
    // Failures to clear the handlers are only logged, so a closed session still ends up
    // disconnected.
    if (r1 || r2 || r3)
        debugLog(QStringLiteral("Warning: the EOS handlers could not all be cleared after the session"));
    // Pictures still waiting belong to the closed session: their references are released.
    std::deque<EdsDirectoryItemRef> left;
    {
        // The queue is taken out whole under the lock and its references are released after it, so
        // the lock is not held during the EdsRelease calls.
        std::lock_guard lock(CamQueueLock());
        left.swap(DownloadQueue);
    }
    for (EdsDirectoryItemRef item : left)
        if (item)
            sdk.EdsRelease(item);
    // Resets the failure count of the first item, which belonged to the discarded queue.
    FirstItemFailures = 0;
}

// EdsTerminateSDK runs only if the library was bound. Its result is ignored, so finishing never
// raises.
void TEDSDK::FinishSDK()
{
    if (EDSDKLoaded())
        EDSDK().EdsTerminateSDK();
}

// Returns the daylight bias as a negated fraction of a day: a bias of -60 minutes gives 60/1440 =
// 0.0417, and no bias gives 0. The provider is copied under the lock and called outside it.
double TEDSDK::DaylightOffset()
{
    std::function<std::optional<int>()> provider;
    {
        std::lock_guard lock(gProviderMutex);
        provider = gDaylightBias;
    }
    const std::optional<int> bias = provider ? provider() : systemDaylightBias();
    return bias ? -double(*bias) / 1440.0 : 0.0;
}

void TEDSDK::SetTimeInCamera(const QDateTime &localTime)
{
    const auto &sdk = EDSDK();
    EdsDataType type = 0;
    uint32_t size = 0;
    CheckError(sdk.EdsGetPropertySize(Camera, kEdsPropID_DateTime, 0, &type, &size), "EdsGetPropertySize");
    // The property type is checked first, so a camera whose date field is not an EdsTime is
    // refused before anything is written.
    if (type != kEdsDataType_Time)
        throw ECamException(QStringLiteral("SetTimeInCamera : Date/Time is of incorrect type"));
    // The wall-clock fields are read as UTC so that addMSecs is plain arithmetic with no zone
    // transition. For example, 12:00 shifted by 0.0417 days becomes 13:00 before it is split into
    // EdsTime fields.
    const QDateTime asIs(localTime.date(), localTime.time(), Qt::UTC);
    const QDateTime t = asIs.addMSecs(qint64(std::llround(DaylightOffset() * 86400000.0)));
    EdsTime value{uint32_t(t.date().year()), uint32_t(t.date().month()),  uint32_t(t.date().day()),
                  uint32_t(t.time().hour()), uint32_t(t.time().minute()), uint32_t(t.time().second()),
                  uint32_t(t.time().msec())};
    CheckError(sdk.EdsSetPropertyData(Camera, kEdsPropID_DateTime, 0, sizeof value, &value),
               "EdsSetPropertyData");
}

void TEDSDK::SetOwnerName(const QString &ownerName)
{
    // Two limits apply: 254 characters before encoding, then the camera's reported size against
    // the encoded bytes.
    if (ownerName.size() > 254)
        throw ECamException(QStringLiteral("The owner name to set is too long"));
    const auto &sdk = EDSDK();
    EdsDataType type = 0;
    uint32_t size = 0;
    CheckError(sdk.EdsGetPropertySize(Camera, kEdsPropID_OwnerName, 0, &type, &size), "EdsGetPropertySize");
    if (type != kEdsDataType_String)
        throw ECamException(QStringLiteral("SetOwnerName : Owner name is of incorrect type"));
    const QByteArray text = WideToCodePage(ownerName, SystemCodePage());
    if (size < uint32_t(text.size()))
        throw ECamException(QStringLiteral("The owner name to set is too long"));
    // The size + 1 covers the zero terminator that QByteArray keeps after its data.
    CheckError(
        sdk.EdsSetPropertyData(Camera, kEdsPropID_OwnerName, 0, uint32_t(text.size() + 1), text.constData()),
        "EdsSetPropertyData");
}

uint32_t TEDSDK::GetBodyID()
{
    uint32_t v = 0;
    CheckError(EDSDK().EdsGetPropertyData(Camera, kEdsPropID_BodyIDEx, 0, 4, &v), "EdsGetPropertyData");
    return v;
}

// A nonzero device subtype selects the newer quality coding that is passed to PackEOSImageQuality
// and UnpackEOSImageQuality.
bool TEDSDK::NewCoding()
{
    EdsDeviceInfo info{};
    CheckError(EDSDK().EdsGetDeviceInfo(Camera, &info), "EdsGetDeviceInfo");
    return info.deviceSubType != 0;
}

// Reads a 4-byte property and gives nullopt on any error instead of raising, so optional
// properties can be tested.
std::optional<uint32_t> TEDSDK::ReadUInt(EdsPropertyID property)
{
    uint32_t v = 0;
    if (EDSDK().EdsGetPropertyData(Camera, property, 0, 4, &v) != 0)
        return std::nullopt;
    return v;
}

// Retries a failing write every 100 ms. The two limits meet at 51 attempts after 5000 ms of
// waiting, and the function then returns without raising, whatever the last result was.
void TEDSDK::SetWithRetry(EdsPropertyID property, uint32_t size, const void *data)
{
    const auto &sdk = EDSDK();
    int waited = 0, attempts = 1;
    EdsError r = sdk.EdsSetPropertyData(Camera, property, 0, size, data);
    while (r != 0 && waited < 5000 && attempts < 51) {
        CamSleep(100);
        waited += 100;
        ++attempts;
        r = sdk.EdsSetPropertyData(Camera, property, 0, size, data);
    }
}

void TEDSDK::EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType /*releaseDataKind*/, bool probe,
                             const QString &cacheDir, EdsContext /*context*/,
                             RemoteCapabilitiesType &capabilities)
{
    const auto &sdk = EDSDK();
    // The capabilities start zeroed, so every flag not set below reads false.
    std::memset(&capabilities, 0, sizeof capabilities);
    // The save target comes from the release mode: only to PC gives 2, both PC and camera gives 3,
    // and anything else gives 1.
    const uint32_t saveTo = releaseMode == ReleaseModeOnlyToPC          ? 2
                            : releaseMode == ReleaseModeBothPCAndCamera ? 3
                                                                        : 1;
    CheckError(sdk.EdsSetPropertyData(Camera, kEdsPropID_SaveTo, 0, 4, &saveTo), "EdsSetPropertyData");
    capabilities.DoSupportShootingPara = true;
    // Only cameras with the newer coding get the live-view check and the capacity setting; for the
    // others DoSupportViewfinder stays false.
    if (NewCoding()) {
        capabilities.DoSupportViewfinder = ReadUInt(kEdsPropID_Evf_OutputDevice).has_value();
        CheckError(sdk.EdsSetCapacity(Camera, EdsCapacity{2147483647, 4096, 1}), "EdsSetCapacity");
    }
    if (probe)
        Probe(cacheDir, capabilities);
}

// Treats caps as bytes. Each capability group is a run of flags indexed by kit value, and element
// 0 of a group is set when no value is supported; groups points at the part that is read from and
// written to the cache.
void TEDSDK::Probe(const QString &cacheDir, RemoteCapabilitiesType &caps)
{
    const auto &sdk = EDSDK();
    auto *bytes = reinterpret_cast<uint8_t *>(&caps);
    auto *groups = bytes + kCapabilityGroupsOffset;
    int mode = 0;
    QString cacheFile;
    // With a cache folder, the file is keyed by model name and current AE mode. A hit fills the
    // groups and returns without touching the camera.
    if (!cacheDir.isEmpty()) {
        if (const std::optional<uint32_t> ae = ReadUInt(kEdsPropID_AEMode))
            mode = EDSAEModeToRemote(*ae);
        cacheFile = CapabilitiesCacheFileName(cacheDir, ConnectInfo.ModelName, mode);
        if (ReadCapabilitiesCache(cacheFile, groups))
            return;
    }
    // The parameters are saved first because the trial writes change the camera; SetRemoteParams
    // restores them at the end.
    const RemoteParamsType saved = GetRemoteParams();
    const bool newCoding = NewCoding();
    // Progress starts at step 1, and the advances below add 16 more to reach step 17, which is 100
    // percent.
    int step = 1;
    NotifyProbeProgress(probeReport(step));
    auto advance = [&](int n) {
        step += n;
        NotifyProbeProgress(probeReport(step));
    };
    auto mark = [&](std::size_t group, uint8_t value) {
        // A value that would fall past the end of caps is ignored.
        if (group + value < sizeof caps)
            bytes[group + value] = 1;
    };
    auto writeOnce = [&](EdsPropertyID property, uint32_t value) {
        return sdk.EdsSetPropertyData(Camera, property, 0, 4, &value) == 0;
    };
    // A written quality counts only when the camera reads it back as written.
    auto qualityTaken = [&](uint32_t code) {
        if (!writeOnce(kEdsPropID_ImageQuality, code))
            return false;
        CamSleep(50);
        const std::optional<uint32_t> back = ReadUInt(kEdsPropID_ImageQuality);
        return back && *back == code;
    };
    {
        bool any = false;
        // Tries 30 combinations of compression 1..5 with size 1..6. A RAW compression marks only
        // its compression, not the size.
        for (uint8_t q = 1; q <= 5; ++q)
            for (uint8_t s = 1; s <= 6; ++s)
                if (qualityTaken(PackEOSImageQuality({q, 0, s, 0}, newCoding))) {
                    caps.SupportedCompQuality[q] = true;
                    if (q != RemoteFormatQualityRAW)
                        caps.SupportedImageSize[s] = true;
                    any = true;
                }
        // Element 0 is set only when no combination was taken.
        caps.SupportedCompQuality[0] = !any;
        caps.SupportedImageSize[0] = !any;
        advance(2);
    }
    {
        bool any = false;
        // For the second image, RAW is written first with size 1, together with each second
        // compression 1..4 and second size 1..6.
        for (uint8_t q2 = 1; q2 <= 4; ++q2)
            for (uint8_t s2 = 1; s2 <= 6; ++s2)
                if (qualityTaken(PackEOSImageQuality({RemoteFormatQualityRAW, q2, 1, s2}, newCoding))) {
                    caps.SupportedSecondCompQuality[q2] = true;
                    caps.SupportedSecondImageSize[s2] = true;
                    any = true;
                }
        caps.SupportedSecondCompQuality[0] = !any;
        caps.SupportedSecondImageSize[0] = !any;
        advance(1);
    }
    auto fromDesc = [&](EdsPropertyID property, std::size_t group, uint8_t (*toRemote)(uint32_t)) {
        // Marks each value the camera lists in its property description, at most 128 of them; an
        // empty list sets element 0.
        EdsPropertyDesc desc{};
        CheckError(sdk.EdsGetPropertyDesc(Camera, property, &desc), "EdsGetPropertyDesc");
        const int32_t n = std::clamp<int32_t>(desc.numElements, 0, 128);
        for (int32_t i = 0; i < n; ++i)
            mark(group, toRemote(uint32_t(desc.propDesc[i])));
        bytes[group] = n == 0;
        advance(1);
    };
    // Tries kit values 1..last; those without a code ("none" given) are skipped.
    auto byTrial = [&](EdsPropertyID property, std::size_t group, int last, uint32_t (*toSdk)(uint8_t),
                       bool skipNone) {
        bool any = false;
        // A value is marked when the camera accepts the write. Nothing is read back here, unlike
        // for image quality.
        for (int v = 1; v <= last; ++v) {
            const uint32_t code = toSdk(uint8_t(v));
            if (skipNone && code == toSdk(0))
                continue;
            if (writeOnce(property, code)) {
                bytes[group + std::size_t(v)] = 1;
                any = true;
            }
        }
        return any;
    };
// A group offset is the byte position of a capability array inside RemoteCapabilitiesType,
// matching the byte view in bytes.
#define QZL_GROUP(field) offsetof(RemoteCapabilitiesType, field)
    fromDesc(kEdsPropID_AEMode, QZL_GROUP(SupportedImageMode), EDSAEModeToRemote);
    fromDesc(kEdsPropID_Av, QZL_GROUP(SupportedAv), AvToRemote);
    fromDesc(kEdsPropID_Tv, QZL_GROUP(SupportedTv), TvToRemote);
    fromDesc(kEdsPropID_ExposureCompensation, QZL_GROUP(SupportedExposureCompensation),
             EDSExposureCompToRemote);
    // White balance tries kit values 1..16, and its element 0 is set when none was accepted.
    caps.SupportedWhiteBalanceSetting[0] =
        !byTrial(kEdsPropID_WhiteBalance, QZL_GROUP(SupportedWhiteBalanceSetting), 16, RemoteWBToEDS, true);
    advance(1);
    {
        int32_t shift[2] = {};
        // The white-balance shift counts as supported only when both entries read differ from
        // kNotAvailable.
        caps.SupportsWBShift =
            sdk.EdsGetPropertyData(Camera, kEdsPropID_WhiteBalanceShift, 0, 8, shift) == 0 &&
            shift[0] != kNotAvailable && shift[1] != kNotAvailable;
        advance(1);
    }
    byTrial(kEdsPropID_AFMode, QZL_GROUP(SupportedAFMode), 4, RemoteAFModeToEDS, false);
    advance(1);
    byTrial(kEdsPropID_DriveMode, QZL_GROUP(SupportedDriveMode), 7, RemoteDriveModeToEDS, false);
    // Drive mode is set back to kit value 1 right after its trial, which had left the last
    // accepted mode on the camera.
    writeOnce(kEdsPropID_DriveMode, RemoteDriveModeToEDS(1));
    advance(1);
    fromDesc(kEdsPropID_MeteringMode, QZL_GROUP(SupportedMLWeiMode), EDSMeteringToRemote);
    byTrial(kEdsPropID_ColorSpace, QZL_GROUP(SupportedColorSpace), 2, RemoteColorSpaceToEDS, true);
    advance(1);
    fromDesc(kEdsPropID_ISOSpeed, QZL_GROUP(SupportedISO), ISOToRemote);
    {
        int32_t style[6] = {};
        caps.SupportsPictureStyle =
            sdk.EdsGetPropertyData(Camera, kEdsPropID_PictureStyleDesc, 0, sizeof style, style) == 0;
        // Contrast, colour gain and sharpness are not probed, so only their element 0 is set.
        caps.SupportedContrast[0] = caps.SupportedColorGain[0] = caps.SupportedSharpness[0] = true;
        advance(1);
    }
    byTrial(kEdsPropID_PhotoEffect, QZL_GROUP(SupportedPhotoEffect), 6, RemotePhotoEffectToEDS, true);
    advance(1);
#undef QZL_GROUP
    // These groups are not probed for EOS; only element 0 of each is set.
    caps.SupportedAFDistance[0] = true;
    caps.SupportedFocusingPoint[0] = true;
    caps.SupportedAssistLight[0] = true;
    caps.SupportedStrobeSetting[0] = true;
    caps.SupportedStrobeCompSetting[0] = true;
    caps.SupportedBeep[0] = true;
    // Restoring the saved parameters undoes the trial writes, and the cache is written only after
    // a full probe.
    SetRemoteParams(saved);
    if (!cacheDir.isEmpty())
        WriteCapabilitiesCache(cacheFile, groups);
}

RemoteParamsType TEDSDK::GetRemoteParams()
{
    const auto &sdk = EDSDK();
    RemoteParamsType p;
    // The result is zero-filled, so an unreadable property leaves its field at 0.
    std::memset(&p, 0, sizeof p);
    const bool newCoding = NewCoding();
    if (const std::optional<uint32_t> q = ReadUInt(kEdsPropID_ImageQuality)) {
        // The four unpacked bytes are, in order, compression, second compression, size and second
        // size.
        const ImageFormatBytes f = UnpackEOSImageQuality(*q, newCoding);
        p.CompQuality = RemoteFormatQualityType(f[0]);
        p.SecondCompQuality = RemoteFormatQualityType(f[1]);
        p.ImageSize = RemoteFormatSizeType(f[2]);
        p.SecondImageSize = RemoteFormatSizeType(f[3]);
    }
    auto get = [&](EdsPropertyID property, uint8_t (*toRemote)(uint32_t)) -> uint8_t {
        const std::optional<uint32_t> v = ReadUInt(property);
        return v ? toRemote(*v) : 0;
    };
    p.ImageMode = RemoteFormatShootingModeType(get(kEdsPropID_AEMode, EDSAEModeToRemote));
    p.Av = RemoteFormatAVType(get(kEdsPropID_Av, AvToRemote));
    p.Tv = RemoteFormatTVType(get(kEdsPropID_Tv, TvToRemote));
    p.ExposureCompensation =
        RemoteFormatExposureCompType(get(kEdsPropID_ExposureCompensation, EDSExposureCompToRemote));
    p.WhiteBalanceSetting = RemoteFormatWBType(get(kEdsPropID_WhiteBalance, EDSWBToRemote));
    // The colour temperature is read only for the Kelvin setting.
    if (p.WhiteBalanceSetting == RemoteFormatWBKelvin)
        if (const std::optional<uint32_t> k = ReadUInt(kEdsPropID_ColorTemperature))
            p.Kelvin = int32_t(*k);
    {
        int32_t shift[2] = {};
        if (sdk.EdsGetPropertyData(Camera, kEdsPropID_WhiteBalanceShift, 0, 8, shift) == 0 &&
            shift[0] != kNotAvailable && shift[1] != kNotAvailable) {
            p.WBShiftValid = true;
            p.WBShiftAB = int8_t(shift[0]);
            p.WBShiftGM = int8_t(shift[1]);
        }
    }
    p.AFMode = RemoteFormatAFModeType(get(kEdsPropID_AFMode, EDSAFModeToRemote));
    p.DriveMode = RemoteFormatDriveModeType(get(kEdsPropID_DriveMode, EDSDriveModeToRemote));
    p.MLWeiMode = RemoteFormatMLWeiType(get(kEdsPropID_MeteringMode, EDSMeteringToRemote));
    p.ColorSpace = RemoteFormatColorSpaceType(get(kEdsPropID_ColorSpace, EDSColorSpaceToRemote));
    p.ISO = RemoteFormatISOType(get(kEdsPropID_ISOSpeed, ISOToRemote));
    {
        int32_t style[6] = {};
        // Entries 0..5 are contrast, sharpness, saturation, colour tone, filter effect and toning
        // effect. Saturation and tone use kNotAvailable for absent, and the two effects use all
        // ones.
        if (sdk.EdsGetPropertyData(Camera, kEdsPropID_PictureStyleDesc, 0, sizeof style, style) == 0) {
            p.PictureStyleValid = true;
            p.PictureStyleContrast = int8_t(style[0]);
            p.PictureStyleSharpness = int8_t(style[1]);
            p.PictureStyleSaturationValid = style[2] != kNotAvailable;
            p.PictureStyleSaturation = p.PictureStyleSaturationValid ? int8_t(style[2]) : 0;
            p.PictureStyleColorToneValid = style[3] != kNotAvailable;
            p.PictureStyleColorTone = p.PictureStyleColorToneValid ? int8_t(style[3]) : 0;
            p.PictureStyleFilterEffectValid = uint32_t(style[4]) != 0xFFFFFFFFu;
            p.PictureStyleFilterEffect = p.PictureStyleFilterEffectValid ? int8_t(style[4]) : 0;
            p.PictureStyleToningEffectValid = uint32_t(style[5]) != 0xFFFFFFFFu;
            p.PictureStyleToningEffect = p.PictureStyleToningEffectValid ? int8_t(style[5]) : 0;
        }
    }
    p.PhotoEffect = RemoteFormatPhotoEffectType(get(kEdsPropID_PhotoEffect, EDSPhotoEffectToRemote));
    return p;
}

void TEDSDK::SetRemoteParams(RemoteParamsType p)
{
    // Quality is written when both compression and size are set, or when the compression is RAW
    // alone, e.g. RAW with size 0.
    if ((p.CompQuality && p.ImageSize) || p.CompQuality == RemoteFormatQualityRAW) {
        const bool newCoding = NewCoding();
        SetWithRetry(kEdsPropID_ImageQuality,
                     PackEOSImageQuality({p.CompQuality, p.SecondCompQuality, p.ImageSize, p.SecondImageSize},
                                         newCoding));
    }
    // A field that is 0, or has no code where the property knows "none", is not written.
    auto set = [&](uint8_t field, EdsPropertyID property, uint32_t (*toSdk)(uint8_t), bool hasNone) {
        if (!field)
            return;
        const uint32_t code = toSdk(field);
        if (hasNone && code == toSdk(0))
            return;
        SetWithRetry(property, code);
    };
    set(p.ImageMode, kEdsPropID_AEMode, RemoteShootingModeToEDS, true);
    set(p.Av, kEdsPropID_Av, RemoteAvToSDK, true);
    set(p.Tv, kEdsPropID_Tv, RemoteTvToSDK, true);
    set(p.ExposureCompensation, kEdsPropID_ExposureCompensation, RemoteExposureCompToEDS, true);
    set(p.WhiteBalanceSetting, kEdsPropID_WhiteBalance, RemoteWBToEDS, true);
    // The temperature is rounded down to a multiple of 100: 5650 gives 5600.
    if (p.WhiteBalanceSetting == RemoteFormatWBKelvin && p.Kelvin > 0)
        SetWithRetry(kEdsPropID_ColorTemperature, uint32_t(p.Kelvin / 100 * 100));
    if (p.WBShiftValid) {
        const int32_t shift[2] = {p.WBShiftAB, p.WBShiftGM};
        SetWithRetry(kEdsPropID_WhiteBalanceShift, sizeof shift, shift);
    }
    set(p.AFMode, kEdsPropID_AFMode, RemoteAFModeToEDS, false);
    set(p.DriveMode, kEdsPropID_DriveMode, RemoteDriveModeToEDS, false);
    set(p.MLWeiMode, kEdsPropID_MeteringMode, RemoteMeteringToEDS, true);
    set(p.ColorSpace, kEdsPropID_ColorSpace, RemoteColorSpaceToEDS, true);
    set(p.ISO, kEdsPropID_ISOSpeed, RemoteISOToSDK, true);
    if (p.PictureStyleValid) {
        // Mirrors the read in GetRemoteParams. An absent saturation or tone is sent as
        // kNotAvailable, and an absent effect as -1, the all-ones value that the read tests for.
        const int32_t style[6] = {
            p.PictureStyleContrast,
            int32_t(uint8_t(p.PictureStyleSharpness)),
            p.PictureStyleSaturationValid ? int32_t(p.PictureStyleSaturation) : kNotAvailable,
            p.PictureStyleColorToneValid ? int32_t(p.PictureStyleColorTone) : kNotAvailable,
            p.PictureStyleFilterEffectValid ? int32_t(uint8_t(p.PictureStyleFilterEffect)) : int32_t(-1),
            p.PictureStyleToningEffectValid ? int32_t(uint8_t(p.PictureStyleToningEffect)) : int32_t(-1),
        };
        SetWithRetry(kEdsPropID_PictureStyleDesc, sizeof style, style);
    }
    set(p.PhotoEffect, kEdsPropID_PhotoEffect, RemotePhotoEffectToEDS, true);
}

// Turns live view on before routing it to the computer; StopViewfinder undoes the two steps in
// reverse order.
void TEDSDK::StartViewfinder()
{
    const auto &sdk = EDSDK();
    const uint32_t on = 1, computer = 2;
    CheckError(sdk.EdsSetPropertyData(Camera, kEdsPropID_Evf_Mode, 0, 4, &on), "EdsSetPropertyData");
    CheckError(sdk.EdsSetPropertyData(Camera, kEdsPropID_Evf_OutputDevice, 0, 4, &computer),
               "EdsSetPropertyData");
}

void TEDSDK::StopViewfinder()
{
    const auto &sdk = EDSDK();
    const uint32_t off = 0;
    CheckError(sdk.EdsSetPropertyData(Camera, kEdsPropID_Evf_OutputDevice, 0, 4, &off), "EdsSetPropertyData");
    CheckError(sdk.EdsSetPropertyData(Camera, kEdsPropID_Evf_Mode, 0, 4, &off), "EdsSetPropertyData");
}

// Only output 1 is handled. It adds bit 0 to the output device when that bit is missing (e.g. 2
// becomes 3) and leaves the value alone when it is present; any other output does nothing.
void TEDSDK::SetViewfinderOutput(int output)
{
    if (output != 1)
        return;
    const auto &sdk = EDSDK();
    uint32_t device = 0;
    CheckError(sdk.EdsGetPropertyData(Camera, kEdsPropID_Evf_OutputDevice, 0, 4, &device),
               "EdsGetPropertyData");
    if (!(device & 1)) {
        device += 1;
        CheckError(sdk.EdsSetPropertyData(Camera, kEdsPropID_Evf_OutputDevice, 0, 4, &device),
                   "EdsSetPropertyData");
    }
}

void TEDSDK::RemoteAFLock(bool /*lock*/)
{
    throw ECamException(QStringLiteral("RemoteAFLock is not supported for your EOS camera."));
}

void TEDSDK::RemoteTakePicture(EdsContext /*context*/)
{
    CheckError(EDSDK().EdsSendCommand(Camera, kEdsCameraCommand_TakePicture, 0), "EdsSendCommand");
}

// Transfers the first queued item without removing it. The item leaves the queue only after a full
// download, or once failed() has counted kTransferAttempts failures.
void TEDSDK::RemoteGetPicture(const QString &fileName, uint8_t pictureKind, EdsContext context,
                              TransferLeftType &left)
{
    left = TransferLeftType::Nothing;
    EdsDirectoryItemRef item = nullptr;
    {
        std::lock_guard lock(CamQueueLock());
        if (DownloadQueue.empty())
            throw ECamException(QStringLiteral("There are no pictures to download"));
        item = DownloadQueue.front();
    }
    // A failure before the transfer began counts as an attempt too: a picture that can never be
    // written blocks the later ones only until its last attempt.
    auto failed = [&] {
        {
            std::lock_guard lock(CamQueueLock());
            // A failure counts only while this item is still first; if the queue changed in the
            // meantime, left stays Nothing.
            if (DownloadQueue.empty() || DownloadQueue.front() != item)
                return;
            // Below the limit, the item stays first and left says Kept. At the limit it is popped
            // and its count reset, then it is released outside the lock with left set to
            // OnCameraOnly.
            if (++FirstItemFailures < kTransferAttempts) {
                left = TransferLeftType::Kept;
                return;
            }
            DownloadQueue.pop_front();
            FirstItemFailures = 0;
        }
        left = TransferLeftType::OnCameraOnly;
        EDSDK().EdsRelease(item);
        debugLog(QStringLiteral("Picture given up after %1 failed transfers; it stays on the camera")
                     .arg(kTransferAttempts));
    };
    // A name that is too long counts as a failed attempt before any file is made.
    if (fileName.size() > 254) {
        failed();
        throw ECamException(QStringLiteral("Filename ") + fileName + QStringLiteral(" too long"));
    }
    const auto &sdk = EDSDK();
    EdsStreamRef stream = nullptr;
    try {
        CheckError(sdk.EdsCreateFileStream(QFile::encodeName(fileName).constData(),
                                           kEdsFileCreateDisposition_CreateAlways, kEdsAccess_Write, &stream),
                   "EdsCreateFileStream");
    } catch (...) {
        failed();
        throw;
    }
    // first keeps the earliest exception from the steps below. Each later step still runs, and
    // that earliest exception is rethrown at the end.
    std::exception_ptr first;
    auto step = [&](auto &&f) {
        try {
            f();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    };
    bool downloaded = false;
    step([&] {
        // Kind 0 writes the thumbnail, and kind 1 writes the whole item with progress reported
        // against the context. Any other kind writes nothing but still counts as downloaded.
        if (pictureKind == 0) {
            CheckError(sdk.EdsDownloadThumbnail(item, stream), "EdsDownloadThumbnail");
        } else if (pictureKind == 1) {
            EdsDirectoryItemInfo info{};
            CheckError(sdk.EdsGetDirectoryItemInfo(item, &info), "EdsGetDirectoryItemInfo");
            CheckError(sdk.EdsSetProgressCallback(stream, EOSProgressCallback,
                                                  kEdsProgressOption_Periodically, context),
                       "EdsSetProgressCallback");
            // DownloadState is 1 only while EdsDownload runs and is reset to 0 right after,
            // whether or not the download succeeded.
            DownloadState = 1;
            CheckError(sdk.EdsDownload(item, info.size, stream), "EdsDownload");
        }
        downloaded = true;
    });
    // Every clean-up step runs whatever failed before it, so the queue never sticks on an item.
    DownloadState = 0;
    // The stream is released before the partial file is removed or the item is completed.
    step([&] { CheckError(sdk.EdsRelease(stream), "EdsRelease"); });
    if (!downloaded) {
        // The picture stays on the camera and first in the queue, so that the transfer can be retried;
        // the partial file goes.
        if (QFileInfo(fileName).isFile())
            QFile::remove(fileName);
        failed();
    } else if (pictureKind == 1) {
        step([&] { CheckError(sdk.EdsDownloadComplete(item), "EdsDownloadComplete"); });
        step([&] { CheckError(sdk.EdsRelease(item), "EdsRelease"); });
        std::lock_guard lock(CamQueueLock());
        // The item is popped only if it is still first, even when completing or releasing it
        // failed.
        if (!DownloadQueue.empty() && DownloadQueue.front() == item) {
            DownloadQueue.pop_front();
            FirstItemFailures = 0;
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void TEDSDK::KeepAlive()
{
    // Sends the command that extends the camera's shutdown timer.
    CheckError(EDSDK().EdsSendCommand(Camera, kEdsCameraCommand_ExtendShutDownTimer, 0), "EdsSendCommand");
}

// Reports progress through InstanceIndex, the component's slot, rather than through a pointer to
// the component.
void TEDSDK::NotifyProbeProgress(int32_t percent)
{
    RaiseProbeProgress(InstanceIndex, percent);
}

// Adds the item at the back, so RemoteGetPicture hands items out in the order they were queued.
void TEDSDK::QueueDirectoryItem(EdsDirectoryItemRef item)
{
    DownloadQueue.push_back(item);
}

// Ignores a null reference and does nothing while the library is not bound.
void TEDSDK::ReleaseObject(EdsBaseRef ref)
{
    if (ref && EDSDKLoaded())
        EDSDK().EdsRelease(ref);
}

// Returns true with jpeg filled when a frame came, and false when the camera reported that no
// frame was ready yet.
bool TEDSDK::DownloadViewfinderFrame(QByteArray &jpeg)
{
    const auto &sdk = EDSDK();
    EdsStreamRef stream = nullptr;
    EdsEvfImageRef image = nullptr;
    std::exception_ptr first;
    bool framed = false;
    try {
        CheckError(sdk.EdsCreateMemoryStream(0, &stream), "EdsCreateMemoryStream");
        CheckError(sdk.EdsCreateEvfImageRef(stream, &image), "EdsCreateEvfImageRef");
        // Only the low 16 bits of the result are compared with EDS_ERR_OBJECT_NOTREADY.
        const EdsError r = sdk.EdsDownloadEvfImage(Camera, image);
        // No new frame yet: the tick ends quietly.
        if (r != 0 && (r & 0xFFFF) != EDS_ERR_OBJECT_NOTREADY)
            CheckError(r, "EdsDownloadEvfImage");
        if (r == 0) {
            void *data = nullptr;
            uint64_t length = 0;
            CheckError(sdk.EdsGetPointer(stream, &data), "EdsGetPointer");
            CheckError(sdk.EdsGetLength(stream, &length), "EdsGetLength");
            // The bytes are copied out of the stream's memory, which goes away with the stream
            // release below.
            jpeg = QByteArray(static_cast<const char *>(data), int(length));
            framed = true;
        }
    } catch (...) {
        first = std::current_exception();
    }
    // Both objects go at the end of every tick that made them.
    try {
        // The image reference is released before the stream it was made on, and each release still
        // runs after an earlier error.
        if (image)
            CheckError(sdk.EdsRelease(image), "EdsRelease(evfImage)");
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    try {
        if (stream)
            CheckError(sdk.EdsRelease(stream), "EdsRelease(stream)");
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    if (first)
        std::rethrow_exception(first);
    return framed;
}

} // namespace qzl
