/*
 * Drives one camera through the library entry points returned by CDSDK(): it lists cameras, opens
 * one source, reads and writes device properties, and runs remote shooting, viewfinder, zoom and
 * picture download. Most methods use the Source handle that Connect opens and Disconnect closes,
 * and the remote settings calls sit between EnterRemoteMode and ExitRemoteMode. Nonzero library
 * results become ECamException through CheckError, except where a result is ignored, as in
 * SetRemoteParams and the trial calls of Probe. Probe finds which setting values the camera
 * accepts, by enumeration or by trying each value, then writes back the settings read before the
 * trials.
 */
#include "camera/CDSDKApi.h"

#include "camera/CDAPI.h"
#include "camera/CDERRORCODES.h"
#include "camera/CamLib.h"
#include "camera/CamRemote.h"
#include "base/DebugLog.h"
#include "base/LcUnit.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace qzl {

namespace {

// Text of a fixed-size camera field: it ends at its first NUL, never past the field.
QString cameraText(const char *field, std::size_t size)
{
    // strnlen caps the scan at size, so a field with no NUL yields exactly size bytes; those bytes
    // are decoded with the system code page, not as UTF-8.
    const std::size_t n = strnlen(field, size);
    return CodePageToWide(QByteArray(field, int(n)), SystemCodePage());
}

// Maps a probe step to a percentage of 17 steps, rounded to nearest: step 1 gives 5.88, reported
// as 6, and step 17, where Probe ends, gives 100.
int32_t probeReport(int step)
{
    return int32_t(std::nearbyint(step * 100.0 / 17.0));
}

// Assembles up to four little-endian bytes and ignores any size beyond 4: {0x34, 0x12} with size 2
// gives 0x1234, and size 0 gives 0.
uint32_t readLE(const uint8_t *p, uint32_t size)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < size && i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

} // namespace

// 0 means success; any other value throws with the call's label and the table text of its low 16
// bits.
void TCDSDK::CheckError(cdResult result, const char *label)
{
    if (result != 0)
        throw ECamException(CamErrorCodeText(label, result, CDErrorText(result)));
}

// Loads the library first so CDSDK() is usable, then starts it with a version block of size 40 and
// version 7.3, the first two numbers listed for libCDSDK.so in CDSDKBinding.
void TCDSDK::StartSDK()
{
    LoadCDSDK();
    cdVersionInfo version{};
    version.Size = 40;
    version.MajorVersion = 7;
    version.MinorVersion = 3;
    CheckError(CDSDK().CDStartSDK(&version, 0), "CDStartSDK");
}

// names is cleared before anything can fail, deviceList only after the count succeeds. Each entry
// is read into the member Device, so afterwards Device holds the last camera listed.
void TCDSDK::EnumerateCameras(QStringList &names, std::vector<cdSourceInfo> &deviceList)
{
    names.clear();
    LoadCDSDK();
    const auto &sdk = CDSDK();
    cdHEnum hEnum = nullptr;
    CheckError(sdk.CDEnumDeviceReset(1, &hEnum), "CDEnumDeviceReset");
    uint32_t count = 0;
    CheckError(sdk.CDGetDeviceCount(hEnum, &count), "CDGetDeviceCount");
    deviceList.clear();
    for (uint32_t i = 0; i < count; ++i) {
        CheckError(sdk.CDEnumDeviceNext(hEnum, &Device), "CDEnumDeviceNext");
        names.append(cameraText(Device.ListedName, sizeof Device.ListedName));
        deviceList.push_back(Device);
    }
    CheckError(sdk.CDEnumDeviceRelease(hEnum), "CDEnumDeviceRelease");
}

// Opens the device property enumeration, walks it until propertyId comes up, runs fn, and releases
// the handle on every path. A property the camera lacks ends when Next reports an error, which
// CheckError throws. openFailed, when given, stays true only if the Reset call itself failed, so
// callers can tell a failed open from a missing or refused property.
template <typename F> void TCDSDK::WithDeviceProperty(uint32_t propertyId, F &&fn, bool *openFailed)
{
    const auto &sdk = CDSDK();
    cdHEnum hEnum = nullptr;
    if (openFailed)
        *openFailed = true;
    CheckError(sdk.CDEnumDevicePropertyReset(Source, 0, &hEnum), "CDEnumDevicePropertyReset");
    if (openFailed)
        *openFailed = false;
    try {
        // Starting at 0x0FFFFFFF makes Next run at least once for any propertyId other than that
        // value.
        uint32_t id = 0x0FFFFFFF;
        while (id != propertyId)
            CheckError(sdk.CDEnumDevicePropertyNext(hEnum, &id), "CDEnumDevicePropertyNext");
        fn();
    } catch (...) {
        sdk.CDEnumDevicePropertyRelease(hEnum);
        throw;
    }
    sdk.CDEnumDevicePropertyRelease(hEnum);
}

// Checks the index against the list from EnumerateCameras, opens that camera as Source, reads its
// model, owner name and battery into ConnectInfo, and registers the event callback. Every step
// after CDOpenSource sits in the try, so a failure in any of them closes the source and resets the
// family before rethrowing.
ConnectInfoType TCDSDK::Connect(cdEventCallbackFunction eventCallback, int32_t ConnectToCamera,
                                cdContext context, const std::vector<cdSourceInfo> &deviceList)
{
    LoadCDSDK();
    if (ConnectToCamera < 0)
        throw ECamException(
            QStringLiteral("Not valid value in parameter ConnectToCamera when calling Connect. "
                           "Value must be at least zero. Currently ConnectToCamera = ") +
            QString::number(ConnectToCamera));
    if (deviceList.empty())
        throw ECamException(
            QStringLiteral("There seems to be no connected PowerShot cameras connected. Have you "
                           "called the EnumerateCameras function before calling Connect?"));
    if (std::size_t(ConnectToCamera) >= deviceList.size())
        throw ECamException(
            QStringLiteral("Not valid value in parameter ConnectToCamera when calling Connect. "
                           "There are only ") +
            QString::number(deviceList.size()) +
            QStringLiteral(" PowerShot cameras connected. Currently is parameter ConnectToCamera = ") +
            QString::number(ConnectToCamera));
    const auto &sdk = CDSDK();
    // Reset first, so a failing CDOpenSource leaves ConnectInfo reporting no camera.
    ConnectInfo.CameraFamily = CameraFamilyNone;
    Device = deviceList[std::size_t(ConnectToCamera)];
    CheckError(sdk.CDOpenSource(&Device, &Source), "CDOpenSource");
    try {
        ConnectInfo.CameraFamily = CameraFamilyPowerShot;
        ConnectInfo.ModelName = cameraText(Device.ReportedName, sizeof Device.ReportedName);

        WithDeviceProperty(cdDEVICE_PROP_OWNER_NAME, [&] {
            char owner[32] = {};
            uint32_t size = sizeof owner;
            CheckError(sdk.CDGetDevicePropertyData(Source, cdDEVICE_PROP_OWNER_NAME, &size, owner),
                       "CDGetDevicePropertyData");
            ConnectInfo.OwnerName = cameraText(owner, sizeof owner);
        });

        WithDeviceProperty(cdDEVICE_PROP_BATTERY_STATUS, [&] {
            uint32_t battery = 0;
            uint32_t size = sizeof battery;
            CheckError(sdk.CDGetDevicePropertyData(Source, cdDEVICE_PROP_BATTERY_STATUS, &size, &battery),
                       "CDGetDevicePropertyData");
            // The top four bits give the power source, kept only for 1 to 5. The low four bits map
            // 6, 4 and 3 to statuses 1, 2 and 3, and all else to 0; for example, 0x20000004 gives
            // source 2 and status 2.
            const uint32_t source = battery >> 28;
            ConnectInfo.BatterySource = uint8_t(source >= 1 && source <= 5 ? source : 0);
            switch (battery & 0xF) {
            case 6: ConnectInfo.BatteryStatus = 1; break;
            case 4: ConnectInfo.BatteryStatus = 2; break;
            case 3: ConnectInfo.BatteryStatus = 3; break;
            default: ConnectInfo.BatteryStatus = 0; break;
            }
        });

        // Registered last, so no earlier failure can leave a callback registered on a source the
        // catch closes.
        CheckError(sdk.CDRegisterEventCallbackFunction(Source, eventCallback, context, &EventHandle),
                   "CDRegisterEventCallbackFunction");
    } catch (...) {
        // Leave no open source behind a failed connection.
        ConnectInfo.CameraFamily = CameraFamilyNone;
        sdk.CDCloseSource(Source);
        Source = nullptr;
        throw;
    }
    return ConnectInfo;
}

// Unregisters the event callback, then closes Source. If unregistering throws, nothing changes; if
// closing throws, ConnectInfo already reports no camera while Source keeps its handle.
void TCDSDK::Disconnect()
{
    const auto &sdk = CDSDK();
    CheckError(sdk.CDUnregisterEventCallbackFunction(Source, EventHandle),
               "CDUnregisterEventCallbackFunction");
    ConnectInfo.CameraFamily = CameraFamilyNone;
    CheckError(sdk.CDCloseSource(Source), "CDCloseSource");
    Source = nullptr;
}

// Calls CDFinishSDK only when the library is bound, so it never triggers a load; its result is not
// checked.
void TCDSDK::FinishSDK()
{
    if (CDSDKLoaded())
        CDSDK().CDFinishSDK();
}

// Turns the standard bias in minutes into a fraction of a day with the opposite sign: a bias of
// -60 gives 60 / 1440 = 0.041667. With no bias known, the offset is 0.
double TCDSDK::TimeZoneOffset()
{
    const std::optional<int> bias = StandardBiasMinutes();
    return bias ? -double(*bias) / 1440.0 : 0.0;
}

// Reads the local wall-clock fields as if they were UTC, then subtracts the offset in seconds.
// With an offset of 0.041667 days, 12:00 becomes the epoch value of 12:00 UTC minus 3600 seconds.
int64_t TCDSDK::SecondsSince1970(const QDateTime &localTime)
{
    const QDateTime asUtc(localTime.date(), localTime.time(), Qt::UTC);
    const double seconds = double(asUtc.toMSecsSinceEpoch()) / 1000.0 - TimeZoneOffset() * 86400.0;
    return int64_t(std::nearbyint(seconds));
}

// Writes the time property as 4 bytes of seconds. Only a failure to open the property enumeration
// is rethrown as is; a missing time property or a refused write becomes one generic message.
void TCDSDK::SetTimeInCamera(const QDateTime &localTime)
{
    const auto &sdk = CDSDK();
    bool openFailed = true;
    try {
        WithDeviceProperty(
            cdDEVICE_PROP_TIME,
            [&] {
                // Narrowed to 32 bits, so the camera gets the low 32 bits of the 64-bit count.
                const uint32_t seconds = uint32_t(SecondsSince1970(localTime));
                CheckError(sdk.CDSetDevicePropertyData(Source, cdDEVICE_PROP_TIME, 4, &seconds),
                           "CDSetDevicePropertyData");
            },
            &openFailed);
    } catch (const ECamException &) {
        if (openFailed)
            throw;
        throw ECamException(QStringLiteral("It is not possible to set time in the current connected camera"));
    }
}

// Rejects 32 or more characters before touching the camera, then writes the name in the system
// code page; errors are translated as in SetTimeInCamera.
void TCDSDK::SetOwnerName(const QString &ownerName)
{
    if (ownerName.size() >= 32)
        throw ECamException(QStringLiteral("The owner name to set is too long"));
    const auto &sdk = CDSDK();
    QByteArray bytes = WideToCodePage(ownerName, SystemCodePage());
    // The size counts the terminating NUL that QByteArray keeps after its data, so a name "ABC"
    // sends 4 bytes.
    const uint32_t size = uint32_t(bytes.size() + 1);
    bool openFailed = true;
    try {
        WithDeviceProperty(
            cdDEVICE_PROP_OWNER_NAME,
            [&] {
                CheckError(
                    sdk.CDSetDevicePropertyData(Source, cdDEVICE_PROP_OWNER_NAME, size, bytes.constData()),
                    "CDSetDevicePropertyData");
            },
            &openFailed);
    } catch (const ECamException &) {
        if (openFailed)
            throw;
        throw ECamException(
            QStringLiteral("It is not possible to set owner name in the current connected camera"));
    }
}

// Reports remote support from bit 0x40000000 of the release-control faculty; when the faculty call
// itself fails, the answer is true.
bool TCDSDK::SupportsRemoteMode()
{
    uint32_t faculty = 0;
    if (CDSDK().CDGetReleaseControlFaculty(Source, &faculty) != 0)
        return true;
    return (faculty & 0x40000000) != 0;
}

// Zeroes capabilities, enters release control, selects what the camera delivers, and records the
// faculty bits as capability flags. Probing runs only if probe is set and the shooting-parameter
// bit is present; otherwise every Supported array stays all false.
void TCDSDK::EnterRemoteMode(ReleaseModeType releaseMode, ReleaseDataKindType releaseDataKind, bool probe,
                             const QString &cacheDir, cdReleaseEventCallbackFunction releaseCallback,
                             cdContext context, RemoteCapabilitiesType &capabilities)
{
    const auto &sdk = CDSDK();
    std::memset(&capabilities, 0, sizeof capabilities);
    CheckError(sdk.CDEnterReleaseControl(Source, releaseCallback, context), "CDEnterReleaseControl");
    // Indexed [releaseMode][releaseDataKind]: mode 1 with kind 2 selects 15, and either index
    // above 2 selects 0.
    static const uint32_t kKinds[3][3] = {{1, 2, 3}, {5, 10, 15}, {4, 8, 12}};
    const uint32_t kind = releaseMode <= 2 && releaseDataKind <= 2 ? kKinds[releaseMode][releaseDataKind] : 0;
    CheckError(sdk.CDSelectReleaseDataKind(Source, kind), "CDSelectReleaseDataKind");
    uint32_t faculty = 0;
    CheckError(sdk.CDGetReleaseControlFaculty(Source, &faculty), "CDGetReleaseControlFaculty");
    // The low five faculty bits map one to one onto the flags, from bit 0x1 for zoom to 0x10 for
    // AF lock.
    capabilities.DoSupportZoom = faculty & 0x1;
    capabilities.DoSupportShootingPara = faculty & 0x2;
    capabilities.DoSupportViewfinder = faculty & 0x4;
    capabilities.ReqViewfinderOffWhenShooting = faculty & 0x8;
    capabilities.DoSupportAfLockUnlock = faculty & 0x10;
    if (capabilities.DoSupportShootingPara && probe)
        Probe(cacheDir, capabilities);
}

// Fills the Supported arrays of caps either from a cache file keyed by model and shooting mode, or
// by querying each setting family in turn. A family is enumerated when the library offers an
// enumeration; otherwise each remote value is tried with the matching Set call. Those trials
// change camera settings, so the settings read beforehand are written back at the end. Slot 0 of a
// group is set when no value was found.
void TCDSDK::Probe(const QString &cacheDir, RemoteCapabilitiesType &caps)
{
    const auto &sdk = CDSDK();
    // The probe starts in shooting mode 1, and the cache lookup reads the mode only after this
    // switch.
    sdk.CDSetShootingMode(Source, 1);
    int modeIndex = 0;
    QString cacheFile;
    auto *groups = reinterpret_cast<uint8_t *>(&caps) + kCapabilityGroupsOffset;
    if (!cacheDir.isEmpty()) {
        uint16_t mode = 0;
        sdk.CDGetShootingMode(Source, &mode);
        modeIndex = CDShootingModeToRemote(mode);
        cacheFile = CapabilitiesCacheFileName(cacheDir, ConnectInfo.ModelName, modeIndex);
        // A cache hit fills the groups directly and skips every trial, so only the shooting mode
        // needs putting back.
        if (ReadCapabilitiesCache(cacheFile, groups)) {
            sdk.CDSetShootingMode(Source, 1);
            return;
        }
    }
    // Read before any trial; SetRemoteParams writes these back once probing is done.
    const RemoteParamsType saved = GetRemoteParams();

    int step = 1;
    NotifyProbeProgress(probeReport(step));
    auto advance = [&](int increment) {
        step += increment;
        NotifyProbeProgress(probeReport(step));
    };
    // A failing Count, Next or Release ends probing here, leaving the camera as the trials left it.
    auto checked = [&](cdResult r, const char *label) {
        // Logged before CheckError throws, so the debug log names the call even when the caller
        // shows only the exception; no cache file is written on this path.
        if (r != 0)
            debugLog(QStringLiteral("Probing ended by ") + QString::fromLatin1(label) +
                     QStringLiteral(" result 0x") + QString::number(r, 16).toUpper());
        CheckError(r, label);
    };
    // Drops the top bit and ignores values past the group: 0x85 marks index 5 of a group of 6 or
    // more, while 9 in a group of 7 is discarded.
    auto mark = [](bool *group, std::size_t size, uint8_t value) {
        value &= 0x7F;
        if (value < size)
            group[value] = true;
    };

    // A family of the six with the same calls: enumerate, or try every kit value with Set.
    using Reset = std::function<cdResult(cdHEnum *)>;
    using Count = std::function<cdResult(cdHEnum, uint32_t *)>;
    using Next16 = std::function<cdResult(cdHEnum, uint16_t *)>;
    using Release = std::function<cdResult(cdHEnum)>;
    // One setting family. If Reset succeeds, each enumerated code is converted with toRemote and
    // marked; if it fails, values 1 to last are tried and those that trial accepts are marked. At
    // every call site last is size - 1, so trial indexes stay inside the group.
    auto family = [&](bool *group, std::size_t size, Reset reset, Count count, Next16 next, Release release,
                      const char *countLabel, const char *nextLabel, const char *releaseLabel,
                      uint8_t (*toRemote)(uint32_t), int last, const std::function<bool(uint8_t)> &trial) {
        bool found = false;
        cdHEnum hEnum = nullptr;
        if (reset(&hEnum) == 0) {
            uint32_t n = 0;
            checked(count(hEnum, &n), countLabel);
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t code = 0;
                checked(next(hEnum, &code), nextLabel);
                mark(group, size, toRemote(code));
                found = true;
            }
            checked(release(hEnum), releaseLabel);
        } else {
            for (int v = 1; v <= last; ++v)
                if (trial(uint8_t(v))) {
                    group[v] = true;
                    found = true;
                }
        }
        // Slot 0 records that nothing was found, whether the enumeration was empty or every trial
        // failed.
        group[0] = !found;
    };
// Expands to the seven arguments between size and toRemote: a Reset bound to Source, the Count,
// Next and Release pointers, and their three labels.
#define QZL_FAMILY(F)                                                                                        \
    [&](cdHEnum *e) { return sdk.CDEnum##F##Reset(Source, e); }, sdk.CDGet##F##Count, sdk.CDEnum##F##Next,   \
        sdk.CDEnum##F##Release, "CDGet" #F "Count", "CDEnum" #F "Next", "CDEnum" #F "Release"

    // 1. Quality and size together.
    {
        bool found = false;
        cdHEnum hEnum = nullptr;
        // Quality and size come as pairs, so this family cannot use family(). One enumeration
        // marks both groups, and the fallback tries all 5 by 6 combinations, marking both halves
        // of any accepted pair.
        if (sdk.CDEnumImageFormatAttributeReset(Source, &hEnum) == 0) {
            uint32_t n = 0;
            checked(sdk.CDGetImageFormatAttributeCount(hEnum, &n), "CDGetImageFormatAttributeCount");
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t q = 0, s = 0;
                checked(sdk.CDEnumImageFormatAttributeNext(hEnum, &q, &s), "CDEnumImageFormatAttributeNext");
                mark(caps.SupportedCompQuality, 6, CDQualityToRemote(q));
                mark(caps.SupportedImageSize, 7, CDSizeToRemote(s));
                found = true;
            }
            checked(sdk.CDEnumImageFormatAttributeRelease(hEnum), "CDEnumImageFormatAttributeRelease");
        } else {
            for (int q = 1; q <= 5; ++q)
                for (int s = 1; s <= 6; ++s)
                    if (sdk.CDSetImageFormatAttribute(Source, uint16_t(RemoteQualityToCD(uint8_t(q))),
                                                      uint16_t(RemoteSizeToCD(uint8_t(s)))) == 0) {
                        caps.SupportedCompQuality[q] = true;
                        caps.SupportedImageSize[s] = true;
                        found = true;
                    }
        }
        caps.SupportedCompQuality[0] = !found;
        caps.SupportedImageSize[0] = !found;
        advance(2);
    }
    // 2. Shooting mode.
    family(caps.SupportedImageMode, 37, QZL_FAMILY(ShootingMode), CDShootingModeToRemote, 36, [&](uint8_t v) {
        return sdk.CDSetShootingMode(Source, uint16_t(RemoteShootingModeToCD(v))) == 0;
    });
    // The shooting-mode trials may leave any mode set, so mode 4 is selected before the aperture
    // and shutter groups.
    sdk.CDSetShootingMode(Source, 4);
    advance(1);
    // 3. and 4. Aperture and shutter time, tried in the manual mode.
    {
        bool manual = false, asked = false;
        // Switches to mode 4 at most once per family and remembers whether that worked. If the
        // switch is refused, every trial of the family fails without calling the setter.
        auto inManual = [&] {
            if (!asked) {
                asked = true;
                manual = sdk.CDSetShootingMode(Source, 4) == 0;
            }
            return manual;
        };
        family(caps.SupportedAv, 41, QZL_FAMILY(AvValue), AvToRemote, 40, [&](uint8_t v) {
            return inManual() && sdk.CDSetAvValue(Source, uint16_t(RemoteAvToSDK(v))) == 0;
        });
        advance(1);
        // Cleared so the shutter family asks for mode 4 again instead of reusing the aperture
        // family's answer.
        asked = false;
        family(caps.SupportedTv, 60, QZL_FAMILY(TvValue), TvToRemote, 59, [&](uint8_t v) {
            return inManual() && sdk.CDSetTvValue(Source, uint16_t(RemoteTvToSDK(v))) == 0;
        });
        // Back to mode 1 before the remaining families, whose trials run outside mode 4.
        sdk.CDSetShootingMode(Source, 1);
        advance(1);
    }
    // 5. to 7.
    family(
        caps.SupportedExposureCompensation, 14, QZL_FAMILY(ExposureComp), CDExposureCompToRemote, 13,
        [&](uint8_t v) { return sdk.CDSetExposureComp(Source, uint16_t(RemoteExposureCompToCD(v))) == 0; });
    advance(1);
    family(caps.SupportedWhiteBalanceSetting, 17, QZL_FAMILY(WBSetting), CDWBToRemote, 16,
           [&](uint8_t v) { return sdk.CDSetWBSetting(Source, uint16_t(RemoteWBToCD(v))) == 0; });
    advance(1);
    family(caps.SupportedAFDistance, 13, QZL_FAMILY(AFDistanceSetting), CDAFDistanceToRemote, 12,
           [&](uint8_t v) {
               return sdk.CDSetAFDistanceSetting(Source, uint16_t(RemoteAFDistanceToCD(v))) == 0;
           });
    advance(1);
    // 8. Flash modes, then the compensations, always by trial.
    {
        // Flash mode and flash compensation share one setter; 0xFF is passed for whichever half is
        // not being tried.
        family(caps.SupportedStrobeSetting, 8, QZL_FAMILY(FlashSetting), CDFlashToRemote, 7, [&](uint8_t v) {
            return sdk.CDSetFlashSetting(Source, uint16_t(RemoteFlashToCD(v)), 0xFF) == 0;
        });
        bool found = false;
        for (int v = 1; v <= 13; ++v)
            if (sdk.CDSetFlashSetting(Source, 0xFF, uint16_t(RemoteFlashCompToCD(uint8_t(v)))) == 0) {
                caps.SupportedStrobeCompSetting[v] = true;
                found = true;
            }
        caps.SupportedStrobeCompSetting[0] = !found;
        advance(2);
    }
#undef QZL_FAMILY
    // 9. to 15. Release-camera settings.
    struct RelGroup
    {
        bool *group;
        std::size_t size;
        uint32_t id;
        uint32_t bytes;
        uint8_t (*toRemote)(uint32_t);
        uint32_t (*toCode)(uint8_t);
        int last;
        int increment;
    };
    // Each row gives the group and its size, the setting id, the byte count of its value, the two
    // conversions, the highest remote value to try, and the progress steps it is worth. The beep
    // row adds none, so the step count still ends at 17.
    const RelGroup relGroups[] = {
        {caps.SupportedMLWeiMode, 7, cdREL_SET_ML_WEI_MODE, 1, CDMeteringToRemote, RemoteMeteringToCD, 6, 1},
        {caps.SupportedISO, 21, cdREL_SET_ISO_SPEED_RATINGS, 2, ISOToRemote, RemoteISOToSDK, 20, 1},
        {caps.SupportedContrast, 4, cdREL_SET_CONTRAST, 1, CDLevelToRemote, RemoteLevelToCD, 3, 1},
        {caps.SupportedColorGain, 4, cdREL_SET_COLOR_GAIN, 1, CDLevelToRemote, RemoteLevelToCD, 3, 1},
        {caps.SupportedSharpness, 4, cdREL_SET_SHARPNESS, 1, CDSharpnessToRemote, RemoteSharpnessToCD, 3, 1},
        {caps.SupportedPhotoEffect, 7, cdREL_SET_PHOTO_EFFECT, 2, CDPhotoEffectToRemote,
         RemotePhotoEffectToCD, 6, 1},
        {caps.SupportedBeep, 3, cdREL_SET_BEEP, 1, CDBeepToRemote, RemoteBeepToCD, 2, 0},
    };
    for (const RelGroup &g : relGroups) {
        bool found = false;
        cdHEnum hEnum = nullptr;
        uint32_t dataSize = 0;
        // Reset also reports the size of one value; 0 falls back to the row's byte count, and
        // anything over the 64-byte buffer is capped.
        if (sdk.CDEnumRelCamSettingDataReset(Source, g.id, &hEnum, &dataSize) == 0) {
            uint32_t n = 0;
            checked(sdk.CDGetRelCamSettingDataCount(hEnum, &n), "CDGetRelCamSettingDataCount");
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t value[64] = {};
                const uint32_t size = std::min<uint32_t>(dataSize ? dataSize : g.bytes, sizeof value);
                checked(sdk.CDEnumRelCamSettingDataNext(hEnum, size, value), "CDEnumRelCamSettingDataNext");
                // ISO carries its code in the low byte.
                const uint32_t code = g.id == cdREL_SET_ISO_SPEED_RATINGS ? value[0] : readLE(value, g.bytes);
                mark(g.group, g.size, g.toRemote(code));
                found = true;
            }
            checked(sdk.CDEnumRelCamSettingDataRelease(hEnum), "CDEnumRelCamSettingDataRelease");
        } else {
            // Trials put the code little-endian in the first two bytes of data and pass g.bytes of
            // them. ISO's code is cut to its low byte, matching the enumeration side.
            for (int v = 1; v <= g.last; ++v) {
                uint32_t code = g.toCode(uint8_t(v));
                if (g.id == cdREL_SET_ISO_SPEED_RATINGS)
                    code &= 0xFF;
                uint8_t data[4] = {uint8_t(code), uint8_t(code >> 8), 0, 0};
                if (sdk.CDSetRelCamSettingData(Source, g.id, g.bytes, data) == 0) {
                    g.group[v] = true;
                    found = true;
                }
            }
        }
        g.group[0] = !found;
        if (g.increment > 0)
            advance(g.increment);
    }
    // What the library has no notion of.
    caps.SupportedSecondCompQuality[0] = true;
    caps.SupportedSecondImageSize[0] = true;
    caps.SupportedDriveMode[0] = true;
    caps.SupportedAFMode[0] = true;
    caps.SupportedFocusingPoint[0] = true;
    caps.SupportedAssistLight[0] = true;
    caps.SupportedColorSpace[0] = true;
    caps.SupportsWBShift = false;
    caps.SupportsPictureStyle = false;
    // Reports 100 once more, since step is 17 by now; the beep row added no step of its own.
    NotifyProbeProgress(probeReport(step));

    // The restore and the cache write happen only on a complete probe; an exception from an
    // enumeration skips both.
    SetRemoteParams(saved);
    if (!cacheDir.isEmpty())
        WriteCapabilitiesCache(cacheFile, groups);
    // Leaves the camera in shooting mode 1 after the restore, as the cache-hit path does.
    sdk.CDSetShootingMode(Source, 1);
}

void TCDSDK::ExitRemoteMode()
{
    CheckError(CDSDK().CDExitReleaseControl(Source), "CDExitReleaseControl");
}

void TCDSDK::StartViewfinder(cdViewfinderCallbackFunction frameCallback, cdContext context)
{
    CheckError(CDSDK().CDStartViewfinder(Source, 0, frameCallback, context), "CDStartViewfinder");
}

void TCDSDK::StopViewfinder()
{
    CheckError(CDSDK().CDTermViewfinder(Source), "CDTermViewfinder");
}

// Outputs 0 to 2 become library values 1 to 3; anything else returns without a call or an error.
void TCDSDK::SetViewfinderOutput(int output)
{
    if (output < 0 || output > 2)
        return;
    CheckError(CDSDK().CDSelectViewFinderCameraOutput(Source, uint32_t(output + 1)),
               "CDSelectViewFinderCameraOutput");
}

void TCDSDK::DoAeAfAwb()
{
    CheckError(CDSDK().CDActViewfinderAutoFunctions(Source, 7), "CDActViewfinderAutoFunctions");
}

// Reads each setting and converts it to its remote value, never throwing on a read error.
// readFailure, if given, must start empty to receive anything.
RemoteParamsType TCDSDK::GetRemoteParams(QString *readFailure)
{
    const auto &sdk = CDSDK();
    RemoteParamsType p;
    std::memset(&p, 0, sizeof p);
    // A read that fails leaves its field 0 ("not set"): the library's untouched 0 is no setting of the
    // camera, and converting it would invent one. The first failure is handed back.
    auto read = [&](cdResult result, const char *label) {
        if (result == 0)
            return true;
        if (readFailure && readFailure->isEmpty())
            *readFailure = CamErrorCodeText(label, result, CDErrorText(result));
        return false;
    };
    uint16_t a = 0, b = 0;
    if (read(sdk.CDGetImageFormatAttribute(Source, &a, &b), "CDGetImageFormatAttribute")) {
        p.CompQuality = RemoteFormatQualityType(CDQualityToRemote(a));
        p.ImageSize = RemoteFormatSizeType(CDSizeToRemote(b));
    }
    a = 0;
    if (read(sdk.CDGetShootingMode(Source, &a), "CDGetShootingMode"))
        p.ImageMode = RemoteFormatShootingModeType(CDShootingModeToRemote(a));
    a = 0;
    if (read(sdk.CDGetAvValue(Source, &a), "CDGetAvValue"))
        p.Av = RemoteFormatAVType(AvToRemote(a));
    a = 0;
    if (read(sdk.CDGetTvValue(Source, &a), "CDGetTvValue"))
        p.Tv = RemoteFormatTVType(TvToRemote(a));
    a = 0;
    if (read(sdk.CDGetExposureComp(Source, &a), "CDGetExposureComp"))
        p.ExposureCompensation = RemoteFormatExposureCompType(CDExposureCompToRemote(a));
    a = 0;
    if (read(sdk.CDGetWBSetting(Source, &a), "CDGetWBSetting"))
        p.WhiteBalanceSetting = RemoteFormatWBType(CDWBToRemote(a));
    p.Kelvin = 0;
    // The colour temperature is read only when white balance is the Kelvin setting; it is two
    // little-endian bytes, so {0x88, 0x13} gives 5000.
    if (p.WhiteBalanceSetting == RemoteFormatWBKelvin) {
        uint8_t k[2] = {};
        uint32_t size = sizeof k;
        if (read(sdk.CDGetRelCamSettingData(Source, cdREL_SET_COLOR_TEMPERATURE, &size, k),
                 "CDGetRelCamSettingData"))
            p.Kelvin = int32_t(readLE(k, 2));
    }
    a = 0;
    if (read(sdk.CDGetAFDistanceSetting(Source, &a), "CDGetAFDistanceSetting"))
        p.AFDistance = RemoteFormatAFDistType(CDAFDistanceToRemote(a));
    a = b = 0;
    if (read(sdk.CDGetFlashSetting(Source, &a, &b), "CDGetFlashSetting")) {
        p.StrobeSetting = RemoteFormatFlashType(CDFlashToRemote(a));
        p.StrobeCompSetting = RemoteFormatFlashCompType(CDFlashCompToRemote(b));
    }
    // Reads up to four bytes of a release-camera setting and decodes the first bytes
    // little-endian; std::nullopt marks a failed read, so the field keeps 0.
    auto rel = [&](uint32_t id, uint32_t bytes) -> std::optional<uint32_t> {
        uint8_t v[4] = {};
        uint32_t size = bytes;
        if (!read(sdk.CDGetRelCamSettingData(Source, id, &size, v), "CDGetRelCamSettingData"))
            return std::nullopt;
        return readLE(v, bytes);
    };
    if (const auto v = rel(cdREL_SET_ML_WEI_MODE, 1))
        p.MLWeiMode = RemoteFormatMLWeiType(CDMeteringToRemote(*v));
    // ISO keeps only the low byte of its two, as Probe does.
    if (const auto v = rel(cdREL_SET_ISO_SPEED_RATINGS, 2))
        p.ISO = RemoteFormatISOType(ISOToRemote(*v & 0xFF));
    if (const auto v = rel(cdREL_SET_CONTRAST, 1))
        p.Contrast = RemoteFormatLevelType(CDLevelToRemote(*v));
    if (const auto v = rel(cdREL_SET_COLOR_GAIN, 1))
        p.ColorGain = RemoteFormatLevelType(CDLevelToRemote(*v));
    if (const auto v = rel(cdREL_SET_SHARPNESS, 1))
        p.Sharpness = RemoteFormatLevelType(CDSharpnessToRemote(*v));
    if (const auto v = rel(cdREL_SET_PHOTO_EFFECT, 2))
        p.PhotoEffect = RemoteFormatPhotoEffectType(CDPhotoEffectToRemote(*v));
    if (const auto v = rel(cdREL_SET_BEEP, 1))
        p.Beep = RemoteFormatBeepType(CDBeepToRemote(*v));
    return p;
}

// Writes back every nonzero field of p and skips fields left 0. Library results are ignored, so a
// refused value leaves that setting as it was while the rest are still written.
void TCDSDK::SetRemoteParams(RemoteParamsType p)
{
    const auto &sdk = CDSDK();
    // Quality and size share one call, so both must be set for either to be written.
    if (p.CompQuality && p.ImageSize)
        sdk.CDSetImageFormatAttribute(Source, uint16_t(RemoteQualityToCD(p.CompQuality)),
                                      uint16_t(RemoteSizeToCD(p.ImageSize)));
    if (p.ImageMode)
        sdk.CDSetShootingMode(Source, uint16_t(RemoteShootingModeToCD(p.ImageMode)));
    if (p.Av)
        sdk.CDSetAvValue(Source, uint16_t(RemoteAvToSDK(p.Av)));
    if (p.Tv)
        sdk.CDSetTvValue(Source, uint16_t(RemoteTvToSDK(p.Tv)));
    if (p.ExposureCompensation)
        sdk.CDSetExposureComp(Source, uint16_t(RemoteExposureCompToCD(p.ExposureCompensation)));
    if (p.WhiteBalanceSetting) {
        sdk.CDSetWBSetting(Source, uint16_t(RemoteWBToCD(p.WhiteBalanceSetting)));
        // The temperature follows the white-balance write and goes out as two little-endian bytes,
        // so 5000 is sent as {0x88, 0x13}.
        if (p.WhiteBalanceSetting == RemoteFormatWBKelvin) {
            const uint8_t k[2] = {uint8_t(p.Kelvin), uint8_t(p.Kelvin >> 8)};
            sdk.CDSetRelCamSettingData(Source, cdREL_SET_COLOR_TEMPERATURE, 2, k);
        }
    }
    if (p.AFDistance)
        sdk.CDSetAFDistanceSetting(Source, uint16_t(RemoteAFDistanceToCD(p.AFDistance)));
    if (p.StrobeSetting)
        sdk.CDSetFlashSetting(Source, uint16_t(RemoteFlashToCD(p.StrobeSetting)), 0xFF);
    if (p.StrobeCompSetting)
        sdk.CDSetFlashSetting(Source, 0xFF, uint16_t(RemoteFlashCompToCD(p.StrobeCompSetting)));
    // Sends the low two bytes of code little-endian and passes bytes of them; a zero field is
    // skipped.
    auto rel = [&](uint8_t field, uint32_t id, uint32_t bytes, uint32_t code) {
        if (!field)
            return;
        const uint8_t data[2] = {uint8_t(code), uint8_t(code >> 8)};
        sdk.CDSetRelCamSettingData(Source, id, bytes, data);
    };
    rel(p.MLWeiMode, cdREL_SET_ML_WEI_MODE, 1, RemoteMeteringToCD(p.MLWeiMode));
    rel(p.ISO, cdREL_SET_ISO_SPEED_RATINGS, 2, RemoteISOToSDK(p.ISO) & 0xFF);
    rel(p.Contrast, cdREL_SET_CONTRAST, 1, RemoteLevelToCD(p.Contrast));
    rel(p.ColorGain, cdREL_SET_COLOR_GAIN, 1, RemoteLevelToCD(p.ColorGain));
    rel(p.Sharpness, cdREL_SET_SHARPNESS, 1, RemoteSharpnessToCD(p.Sharpness));
    rel(p.PhotoEffect, cdREL_SET_PHOTO_EFFECT, 2, RemotePhotoEffectToCD(p.PhotoEffect));
    rel(p.Beep, cdREL_SET_BEEP, 1, RemoteBeepToCD(p.Beep));
}

// Reads the two maxima and the current position; the second maximum becomes Maximum and the first
// becomes FirstMaximum.
ZoomInfoType TCDSDK::GetZoom()
{
    const auto &sdk = CDSDK();
    uint32_t max1 = 0, max2 = 0, pos = 0;
    CheckError(sdk.CDGetMaximumZoomPos(Source, &max1, &max2), "CDGetMaximumZoomPos");
    CheckError(sdk.CDGetZoomPos(Source, &pos), "CDGetZoomPos");
    ZoomInfoType z;
    z.Position = int32_t(pos);
    z.Maximum = int32_t(max2);
    z.FirstMaximum = int32_t(max1);
    return z;
}

void TCDSDK::SetZoomPos(int32_t position)
{
    CheckError(CDSDK().CDSetZoomPos(Source, uint32_t(position)), "CDSetZoomPos");
}

void TCDSDK::RemoteAFLock(bool lock)
{
    CheckError(CDSDK().CDAFLock(Source, lock ? 1 : 0), "CDAFLock");
}

// Releases the shutter; the count the library reports back is not used.
void TCDSDK::RemoteTakePicture(cdProgressCallbackFunction progress, cdContext context)
{
    uint32_t count = 0;
    CheckError(CDSDK().CDRelease(Source, 0, progress, context, 3, &count), "CDRelease");
}

// Downloads the released picture to fileName. pictureKept says whether the camera may still hold a
// picture after this call: false on success, and true on any failure except the
// device-not-released code.
void TCDSDK::RemoteGetPicture(const QString &fileName, cdProgressCallbackFunction progress, cdContext context,
                              bool &pictureKept)
{
    const QByteArray path = QFile::encodeName(fileName);
    cdReleaseImageInfo info{};
    const cdStgMedium medium{0, path.constData()};
    const cdResult result = CDSDK().CDGetReleasedData(Source, progress, context, 3, &info, &medium);
    if (result == 0) {
        pictureKept = false;
        return;
    }
    // "Device not released": the camera holds no picture, anything else leaves it first in its queue.
    constexpr uint16_t kDeviceNotReleased = 0x8D;
    // Only the low 16 bits are compared, so 0x8000008D also counts as not released.
    pictureKept = uint16_t(result & 0xFFFF) != kDeviceNotReleased;
    // What the library wrote before it failed is no picture (a device such as /dev/full stays).
    if (QFileInfo(fileName).isFile())
        QFile::remove(fileName);
    // Thrown after the cleanup, so the caller gets both the exception and pictureKept.
    CheckError(result, "CDGetReleasedData");
}

// Only the round trip to the camera matters here: the name is discarded, and a failure on the way
// throws as in Connect.
void TCDSDK::KeepAlive()
{
    const auto &sdk = CDSDK();
    WithDeviceProperty(cdDEVICE_PROP_OWNER_NAME, [&] {
        char owner[32] = {};
        uint32_t size = sizeof owner;
        CheckError(sdk.CDGetDevicePropertyData(Source, cdDEVICE_PROP_OWNER_NAME, &size, owner),
                   "CDGetDevicePropertyData");
    });
}

// Forwards the percentage with InstanceIndex, which identifies this instance to
// RaiseProbeProgress.
void TCDSDK::NotifyProbeProgress(int32_t percent)
{
    RaiseProbeProgress(InstanceIndex, percent);
}

} // namespace qzl
