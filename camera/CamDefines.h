/*
 * Defines the vocabulary that the camera component and its back ends share. Each shooting setting
 * is a one-byte enumeration whose value 0 means unset, and each Supported array of the capability
 * record holds one flag per value of its enumeration, 0 included, so a setting's value indexes its
 * array directly. Both records are byte-packed, and static assertions pin their sizes and key
 * offsets, so a record can be copied byte for byte to and from a file; RemoteParamsFromBytes is
 * the way back from stored bytes. Camera events travel as one 16-bit number that three small
 * functions build and split.
 */
#pragma once
// The camera kit's shared definitions: the exception classes, the byte enumerations of release
// settings, release events and shooting parameters, the connection record, the 44-byte shooting
// parameter record (stored in .cam files), the 314-byte capability record (stored in capabilities
// cache files), the event records and the types of the camera component's events.
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

// Only declared: the viewfinder event type takes a QBuffer by reference, which needs no complete
// type in this header.
class QBuffer;

namespace qzl {

// Every failure of the camera component and its back ends.
class ECamException : public std::runtime_error
{
public:
    // toStdString stores the text as UTF-8 and message() decodes it again, so non-ASCII text comes
    // back unchanged.
    explicit ECamException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A file or library of the system that is missing, unreadable or of the wrong version.
class EInOutError : public std::runtime_error
{
public:
    // The same UTF-8 round trip as ECamException. The three classes each derive from
    // std::runtime_error and not from one another, so a handler written for one of them does not
    // catch the other two.
    explicit EInOutError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A library that lacks an entry point the kit binds.
class EAssertionFailed : public std::runtime_error
{
public:
    explicit EAssertionFailed(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// What became of a picture whose transfer failed.
enum class TransferLeftType : uint8_t
{
    Nothing,     // no picture was waiting
    Kept,        // still waiting: the next transfer over the same connection tries it again
    OnCameraOnly // given up after its last attempt: it stays on the camera and is never transferred
};

// What becomes of released pictures still waiting for transfer when the connection ends.
enum class WaitingPicturesType : uint8_t
{
    Lost,     // nothing keeps them for a later connection: they stay on the camera
    Kept,     // the library keeps them and hands them out in order at the camera's next connection
    Announced // the camera's next connection announces them again, as pictures just released
};

enum CameraFamilyType : uint8_t
{
    CameraFamilyNone = 0,
    CameraFamilyPowerShot = 1,
    CameraFamilyEOS = 2,
};

// Handed with ReleaseDataKindType to a back end's EnterRemoteMode. Unlike the shooting-parameter
// enumerations, value 0 here is a real choice, not the unset value.
enum ReleaseModeType : uint8_t
{
    ReleaseModeOnlyToPC = 0,
    ReleaseModeBothPCAndCamera = 1,
    ReleaseModeOnlyToCamera = 2,
};

enum ReleaseDataKindType : uint8_t
{
    ReleaseDataKindTakeOnlyThumbnail = 0,
    ReleaseDataKindTakeOnlyPicture = 1,
    ReleaseDataKingTakeBothThumbAndPic = 2,
};

// Reported through TNotifyRemoteEvent together with an AdditionNotifyRemoteEventType; value 0 is
// not an event.
enum RemoteEventCallbackType : uint8_t
{
    RemoteEventCallbackNotUsed = 0,
    RemoteEventCallbackReleaseStart = 1,
    RemoteEventCallbackReleaseComplete = 2,
    RemoteEventCallbackResetHWError = 3,
    RemoteEventCallbackChangedByUI = 4,
    RemoteEventCallbackCamReleaseOn = 5,
    RemoteEventCallbackViewfinderOn = 6,
    RemoteEventCallbackViewfinderOff = 7,
    RemoteEventCallbackReleaseImageReady = 8,
};

// In this and each following shooting-parameter enumeration, 0 (NotUsed) is what CamLib.cpp's
// conversions give for a code they do not know. The highest value plus one is the length of the
// matching Supported array: 5 here, for the six flags of SupportedCompQuality.
enum RemoteFormatQualityType : uint8_t
{
    RemoteFormatQualityNotUsed = 0,
    RemoteFormatQualityEconomy = 1,
    RemoteFormatQualityNormal = 2,
    RemoteFormatQualityFine = 3,
    RemoteFormatQualitySuperfine = 4,
    RemoteFormatQualityRAW = 5,
};

enum RemoteFormatSizeType : uint8_t
{
    RemoteFormatSizeNotUsed = 0,
    RemoteFormatSizeLarge = 1,
    RemoteFormatSizeMedium = 2,
    RemoteFormatSizeSmall = 3,
    RemoteFormatSizeMedium1 = 4,
    RemoteFormatSizeMedium2 = 5,
    RemoteFormatSizeMedium3 = 6,
};

enum RemoteFormatShootingModeType : uint8_t
{
    RemoteFormatShootingModeNotUsed = 0,
    RemoteFormatShootingModeAuto = 1,
    RemoteFormatShootingModeManual = 2,
    RemoteFormatShootingModeFarScene = 3,
    RemoteFormatShootingModeFastShutter = 4,
    RemoteFormatShootingModeSlowShutter = 5,
    RemoteFormatShootingModeNightScene = 6,
    RemoteFormatShootingModeGrayScene = 7,
    RemoteFormatShootingModeSepia = 8,
    RemoteFormatShootingModePortrait = 9,
    RemoteFormatShootingModeSport = 10,
    RemoteFormatShootingModeMacro = 11,
    RemoteFormatShootingModeBW = 12,
    RemoteFormatShootingModePanFocus = 13,
    RemoteFormatShootingModeVivid = 14,
    RemoteFormatShootingModeNeutral = 15,
    RemoteFormatShootingModeProgram = 16,
    RemoteFormatShootingModeTV = 17,
    RemoteFormatShootingModeAV = 18,
    RemoteFormatShootingModeADep = 19,
    RemoteFormatShootingModeMDep = 20,
    RemoteFormatShootingModeBulb = 21,
    RemoteFormatShootingModeManual2 = 22,
    RemoteFormatShootingModeFlashOff = 23,
    RemoteFormatShootingModeLongShutter = 24,
    RemoteFormatShootingModeSuperMacro = 25,
    RemoteFormatShootingModeFoliage = 26,
    RemoteFormatShootingModeIndoor = 27,
    RemoteFormatShootingModeFireworks = 28,
    RemoteFormatShootingModeBeach = 29,
    RemoteFormatShootingModeUnderwater = 30,
    RemoteFormatShootingModeSnow = 31,
    RemoteFormatShootingModeKidsAndPets = 32,
    RemoteFormatShootingModeNightSnapshot = 33,
    RemoteFormatShootingModeDigitalMacro = 34,
    RemoteFormatShootingModeMyColors = 35,
    RemoteFormatShootingModePhotoInMovie = 36,
};

// Steps run from the largest plus value at 1 to the largest minus value at 13, with 7 as the zero
// step. RemoteFormatFlashCompType numbers its steps the same way.
enum RemoteFormatExposureCompType : uint8_t
{
    RemoteFormatExposureCompNotUsed = 0,
    RemoteFormatExposureComp200Plus = 1,
    RemoteFormatExposureComp166Plus = 2,
    RemoteFormatExposureComp133Plus = 3,
    RemoteFormatExposureComp100Plus = 4,
    RemoteFormatExposureComp066Plus = 5,
    RemoteFormatExposureComp033Plus = 6,
    RemoteFormatExposureComp0 = 7,
    RemoteFormatExposureComp033Minus = 8,
    RemoteFormatExposureComp066Minus = 9,
    RemoteFormatExposureComp100Minus = 10,
    RemoteFormatExposureComp133Minus = 11,
    RemoteFormatExposureComp166Minus = 12,
    RemoteFormatExposureComp200Minus = 13,
};

enum RemoteFormatWBType : uint8_t
{
    RemoteFormatWBNotUsed = 0,
    RemoteFormatWBAuto = 1,
    RemoteFormatWBDaylight = 2,
    RemoteFormatWBCloudy = 3,
    RemoteFormatWBTungsten = 4,
    RemoteFormatWBFluorscent = 5,
    RemoteFormatWBFlash = 6,
    RemoteFormatWBFluorescentLight = 7,
    RemoteFormatWBCustom = 8,
    RemoteFormatWBCustom1 = 9,
    RemoteFormatWBCustom2 = 10,
    RemoteFormatWBBW = 11,
    RemoteFormatWBShade = 12,
    RemoteFormatWBKelvin = 13,
    RemoteFormatWBPCSet1 = 14,
    RemoteFormatWBPCSet2 = 15,
    RemoteFormatWBPCSet3 = 16,
};

enum RemoteFormatAFDistType : uint8_t
{
    RemoteFormatAFDistNotUsed = 0,
    RemoteFormatAFDistManual = 1,
    RemoteFormatAFDistAuto = 2,
    RemoteFormatAFDistUnknown = 3,
    RemoteFormatAFDistZFCloseUp = 4,
    RemoteFormatAFDistZFShortestDistance = 5,
    RemoteFormatAFDistZFShortDistance = 6,
    RemoteFormatAFDistZFMediumDistance = 7,
    RemoteFormatAFDistZFFarDistance = 8,
    RemoteFormatAFDistPanFocus = 9,
    RemoteFormatAFDistSuperMacro = 10,
    RemoteFormatAFDistInfinity = 11,
    RemoteFormatAFDistSuperMacroOCM = 12,
};

enum RemoteFormatFlashType : uint8_t
{
    RemoteFormatFlashNotUsed = 0,
    RemoteFormatFlashOff = 1,
    RemoteFormatFlashAuto = 2,
    RemoteFormatFlashOn = 3,
    RemoteFormatFlashRedEye = 4,
    RemoteFormatFlashSlowSync = 5,
    RemoteFormatFlashAutoRedEye = 6,
    RemoteFormatFlashOnRedEye = 7,
};

enum RemoteFormatFlashCompType : uint8_t
{
    RemoteFormatFlashCompNotUsed = 0,
    RemoteFormatFlashComp200Plus = 1,
    RemoteFormatFlashComp166Plus = 2,
    RemoteFormatFlashComp133Plus = 3,
    RemoteFormatFlashComp100Plus = 4,
    RemoteFormatFlashComp066Plus = 5,
    RemoteFormatFlashComp033Plus = 6,
    RemoteFormatFlashComp0 = 7,
    RemoteFormatFlashComp033Minus = 8,
    RemoteFormatFlashComp066Minus = 9,
    RemoteFormatFlashComp100Minus = 10,
    RemoteFormatFlashComp133Minus = 11,
    RemoteFormatFlashComp166Minus = 12,
    RemoteFormatFlashComp200Minus = 13,
};

enum RemoteFormatMLWeiType : uint8_t
{
    RemoteFormatMLWeiNotUsed = 0,
    RemoteFormatMLWeiCenterWeighted = 1,
    RemoteFormatMLWeiSpot = 2,
    RemoteFormatMLWeiAveraging = 3,
    RemoteFormatMLWeiEvaluative = 4,
    RemoteFormatMLWeiPartial = 5,
    RemoteFormatMLWeiCenterwWeightedAveraging = 6,
};

// Shared by Contrast, ColorGain and Sharpness in RemoteParamsType, and by their three Supported
// arrays of four flags each.
enum RemoteFormatLevelType : uint8_t
{
    RemoteFormatLevelNotUsed = 0,
    RemoteFormatLevelLow = 1,
    RemoteFormatLevelDefault = 2,
    RemoteFormatLevelHigh = 3,
};

enum RemoteFormatISOType : uint8_t
{
    RemoteFormatISONotUsed = 0,
    RemoteFormatISOAuto = 1,
    RemoteFormatISO50 = 2,
    RemoteFormatISO64 = 3,
    RemoteFormatISO80 = 4,
    RemoteFormatISO100 = 5,
    RemoteFormatISO125 = 6,
    RemoteFormatISO160 = 7,
    RemoteFormatISO200 = 8,
    RemoteFormatISO250 = 9,
    RemoteFormatISO320 = 10,
    RemoteFormatISO400 = 11,
    RemoteFormatISO500 = 12,
    RemoteFormatISO640 = 13,
    RemoteFormatISO800 = 14,
    RemoteFormatISO1000 = 15,
    RemoteFormatISO1250 = 16,
    RemoteFormatISO1600 = 17,
    RemoteFormatISO2000 = 18,
    RemoteFormatISO2500 = 19,
    RemoteFormatISO3200 = 20,
};

// Value 1 stands apart. From value 2 on, tvCode in CamLib.cpp turns each value into a code by
// counting thirds from 2, so this order must not change.
enum RemoteFormatTVType : uint8_t
{
    RemoteFormatTVNotUsed = 0,
    RemoteFormatTVBulb = 1,
    RemoteFormatTV30sec = 2,
    RemoteFormatTV25sec = 3,
    RemoteFormatTV20sec = 4,
    RemoteFormatTV15sec = 5,
    RemoteFormatTV13sec = 6,
    RemoteFormatTV10sec = 7,
    RemoteFormatTV8sec = 8,
    RemoteFormatTV6sec = 9,
    RemoteFormatTV5sec = 10,
    RemoteFormatTV4sec = 11,
    RemoteFormatTV3sec2 = 12,
    RemoteFormatTV2sec5 = 13,
    RemoteFormatTV2sec = 14,
    RemoteFormatTV1sec6 = 15,
    RemoteFormatTV1sec3 = 16,
    RemoteFormatTV1sec = 17,
    RemoteFormatTV0sec8 = 18,
    RemoteFormatTV0sec6 = 19,
    RemoteFormatTV0sec5 = 20,
    RemoteFormatTV0sec4 = 21,
    RemoteFormatTV0sec3 = 22,
    RemoteFormatTV1_4 = 23,
    RemoteFormatTV1_5 = 24,
    RemoteFormatTV1_6 = 25,
    RemoteFormatTV1_8 = 26,
    RemoteFormatTV1_10 = 27,
    RemoteFormatTV1_13 = 28,
    RemoteFormatTV1_15 = 29,
    RemoteFormatTV1_20 = 30,
    RemoteFormatTV1_25 = 31,
    RemoteFormatTV1_30 = 32,
    RemoteFormatTV1_40 = 33,
    RemoteFormatTV1_50 = 34,
    RemoteFormatTV1_60 = 35,
    RemoteFormatTV1_80 = 36,
    RemoteFormatTV1_100 = 37,
    RemoteFormatTV1_125 = 38,
    RemoteFormatTV1_160 = 39,
    RemoteFormatTV1_200 = 40,
    RemoteFormatTV1_250 = 41,
    RemoteFormatTV1_320 = 42,
    RemoteFormatTV1_400 = 43,
    RemoteFormatTV1_500 = 44,
    RemoteFormatTV1_640 = 45,
    RemoteFormatTV1_800 = 46,
    RemoteFormatTV1_1000 = 47,
    RemoteFormatTV1_1250 = 48,
    RemoteFormatTV1_1600 = 49,
    RemoteFormatTV1_2000 = 50,
    RemoteFormatTV1_2500 = 51,
    RemoteFormatTV1_3200 = 52,
    RemoteFormatTV1_4000 = 53,
    RemoteFormatTV1_5000 = 54,
    RemoteFormatTV1_6400 = 55,
    RemoteFormatTV1_8000 = 56,
    RemoteFormatTV1_10000 = 57,
    RemoteFormatTV1_12800 = 58,
    RemoteFormatTV1_16000 = 59,
};

// avCode in CamLib.cpp counts thirds of a stop from value 1, so inserting or reordering values
// here would shift every code.
enum RemoteFormatAVType : uint8_t
{
    RemoteFormatAVNotUsed = 0,
    RemoteFormatAV1_0 = 1,
    RemoteFormatAV1_1 = 2,
    RemoteFormatAV1_2 = 3,
    RemoteFormatAV1_4 = 4,
    RemoteFormatAV1_6 = 5,
    RemoteFormatAV1_8 = 6,
    RemoteFormatAV2_0 = 7,
    RemoteFormatAV2_2 = 8,
    RemoteFormatAV2_5 = 9,
    RemoteFormatAV2_8 = 10,
    RemoteFormatAV3_2 = 11,
    RemoteFormatAV3_5 = 12,
    RemoteFormatAV4_0 = 13,
    RemoteFormatAV4_5 = 14,
    RemoteFormatAV5_0 = 15,
    RemoteFormatAV5_6 = 16,
    RemoteFormatAV6_3 = 17,
    RemoteFormatAV7_1 = 18,
    RemoteFormatAV8_0 = 19,
    RemoteFormatAV9_0 = 20,
    RemoteFormatAV10_0 = 21,
    RemoteFormatAV11_0 = 22,
    RemoteFormatAV13_0 = 23,
    RemoteFormatAV14_0 = 24,
    RemoteFormatAV16_0 = 25,
    RemoteFormatAV18_0 = 26,
    RemoteFormatAV20_0 = 27,
    RemoteFormatAV22_0 = 28,
    RemoteFormatAV25_0 = 29,
    RemoteFormatAV29_0 = 30,
    RemoteFormatAV32_0 = 31,
    RemoteFormatAV36_0 = 32,
    RemoteFormatAV40_0 = 33,
    RemoteFormatAV45_0 = 34,
    RemoteFormatAV51_0 = 35,
    RemoteFormatAV57_0 = 36,
    RemoteFormatAV64_0 = 37,
    RemoteFormatAV72_0 = 38,
    RemoteFormatAV81_0 = 39,
    RemoteFormatAV91_0 = 40,
};

enum RemoteFormatPhotoEffectType : uint8_t
{
    RemoteFormatPhotoEffectNotUsed = 0,
    RemoteFormatPhotoEffectOff = 1,
    RemoteFormatPhotoEffectVivid = 2,
    RemoteFormatPhotoEffectNeutral = 3,
    RemoteFormatPhotoEffectLowSharpening = 4,
    RemoteFormatPhotoEffectSepia = 5,
    RemoteFormatPhotoEffectBW = 6,
};

enum RemoteFormatBeepType : uint8_t
{
    RemoteFormatBeepNotUsed = 0,
    RemoteFormatBeepOn = 1,
    RemoteFormatBeepOff = 2,
};

enum RemoteFormatDriveModeType : uint8_t
{
    RemoteFormatDriveModeNotUsed = 0,
    RemoteFormatDriveMode1 = 1,
    RemoteFormatDriveMode2 = 2,
    RemoteFormatDriveMode3 = 3,
    RemoteFormatDriveMode4 = 4,
    RemoteFormatDriveMode5 = 5,
    RemoteFormatDriveMode6 = 6,
    RemoteFormatDriveMode7 = 7,
};

enum RemoteFormatAFModeType : uint8_t
{
    RemoteFormatAFModeNotUsed = 0,
    RemoteFormatAFMode1 = 1,
    RemoteFormatAFMode2 = 2,
    RemoteFormatAFMode3 = 3,
    RemoteFormatAFMode4 = 4,
};

enum RemoteFormatFocusingPointType : uint8_t
{
    RemoteFormatFocusingPointNotUsed = 0,
    RemoteFormatFocusingPoint1 = 1,
    RemoteFormatFocusingPoint2 = 2,
    RemoteFormatFocusingPoint3 = 3,
    RemoteFormatFocusingPoint4 = 4,
    RemoteFormatFocusingPoint5 = 5,
    RemoteFormatFocusingPoint6 = 6,
    RemoteFormatFocusingPoint7 = 7,
};

enum RemoteFormatAssistLightType : uint8_t
{
    RemoteFormatAssistLightNotUsed = 0,
    RemoteFormatAssistLightOn = 1,
    RemoteFormatAssistLightOff = 2,
};

enum RemoteFormatColorSpaceType : uint8_t
{
    RemoteFormatColorSpaceNotUsed = 0,
    RemoteFormatColorSpace1 = 1,
    RemoteFormatColorSpace2 = 2,
};

// What a back end's Connect returns and keeps in its ConnectInfo field. Every field starts empty
// or 0, which the two battery fields read as nothing reported.
struct ConnectInfoType
{
    CameraFamilyType CameraFamily = CameraFamilyNone;
    QString ModelName;
    QString OwnerName;
    uint8_t BatterySource = 0; // 0 none reported, 1 mains adapter, 2 lithium, 3 NiMH, 4 NiCd, 5 alkaline
    uint8_t BatteryStatus = 0; // 0 none reported, 1 full, 2 half, 3 low
};

struct CameraListsType
{
    QStringList PowerShotNames;
    QStringList EOSNames;
};

// What TCDSDK::GetZoom returns; every field starts at 0.
struct ZoomInfoType
{
    int32_t Position = 0;
    int32_t Maximum = 0;
    int32_t FirstMaximum = 0;
};

// Low byte: severity; high byte: event number.
using EventCallbackType = uint16_t;

enum : uint8_t
{
    EventSeverityNormal = 1,
    EventSeverityWarning = 2,
    EventSeverityShutdown = 3,
};

enum : uint8_t
{
    CameraEventBatteryNormal = 1,
    CameraEventBatteryWeak = 2,
    CameraEventBatterySafetyLow = 3,
    CameraEventBatteryLB = 4,
    CameraEventDialChanged = 5,
    CameraEventCFGateOpened = 6,
    CameraEventBatteryCoverOpened = 7,
    CameraEventConnectionDisappeared = 8,
    CameraEventUnrecoverableError = 9,
    CameraEventUnknownCommand = 10,
    CameraEventRemoteParameterChanged = 11,
    CameraEventCaptureError = 12,
    CameraEventShutdownReasonUnknown = 13,
    CameraEventPropertyDescChanged = 14,
};

// The shift is done in int before the cast, so no bit of the event byte is lost. Example:
// MakeCameraEvent(EventSeverityShutdown, CameraEventConnectionDisappeared) is 3 | 8 << 8 = 0x0803.
constexpr EventCallbackType MakeCameraEvent(uint8_t severity, uint8_t event)
{
    return EventCallbackType(severity | (event << 8));
}
// Takes the low byte back: EventSeverity(0x0803) is 3.
constexpr uint8_t EventSeverity(EventCallbackType e)
{
    return uint8_t(e & 0xFF);
}
// EventNumber(0x0803) is 8. The event comes back even when it was built with a severity of 0.
constexpr uint8_t EventNumber(EventCallbackType e)
{
    return uint8_t(e >> 8);
}

// Lies outside the packed region, so it keeps natural alignment. The two kind bytes and two
// reserved bytes put ImageCount at offset 4, for 8 bytes in all.
struct AdditionNotifyRemoteEventType
{
    uint8_t ReportKind = 0;
    uint8_t ImageKind = 0;
    uint8_t Reserved[2] = {0, 0};
    int32_t ImageCount = 0;
};
static_assert(sizeof(AdditionNotifyRemoteEventType) == 8);

#pragma pack(push, 1)
// Under pack(1), the fourteen one-byte setting fields take bytes 0 to 13 and two reserved bytes
// follow. Kelvin takes bytes 16 to 19, fourteen signed or flag bytes take 20 to 33, and the ten
// level, colour-space, exposure and beep bytes take 34 to 43. Kelvin is copied in host byte order
// whenever a record moves to or from bytes.
struct RemoteParamsType
{
    RemoteFormatQualityType CompQuality;
    RemoteFormatQualityType SecondCompQuality;
    RemoteFormatSizeType ImageSize;
    RemoteFormatSizeType SecondImageSize;
    RemoteFormatFlashType StrobeSetting;
    RemoteFormatFlashCompType StrobeCompSetting;
    RemoteFormatShootingModeType ImageMode;
    RemoteFormatDriveModeType DriveMode;
    RemoteFormatMLWeiType MLWeiMode;
    RemoteFormatAFModeType AFMode;
    RemoteFormatAFDistType AFDistance;
    RemoteFormatFocusingPointType FocusingPoint;
    RemoteFormatAssistLightType AssistLight;
    RemoteFormatWBType WhiteBalanceSetting;
    // Keeps Kelvin at offset 16, which a static assertion below checks.
    uint8_t Reserved[2];
    int32_t Kelvin;
    // The six ...Valid fields are the record's only bools. RemoteParamsFromBytes turns each of
    // their stored bytes into 0 or 1 before the record is built.
    bool WBShiftValid;
    int8_t WBShiftAB;
    int8_t WBShiftGM;
    bool PictureStyleValid;
    int8_t PictureStyleContrast;
    int8_t PictureStyleSharpness;
    int8_t PictureStyleSaturation;
    bool PictureStyleSaturationValid;
    int8_t PictureStyleColorTone;
    bool PictureStyleColorToneValid;
    int8_t PictureStyleFilterEffect;
    bool PictureStyleFilterEffectValid;
    int8_t PictureStyleToningEffect;
    bool PictureStyleToningEffectValid;
    RemoteFormatLevelType Contrast;
    RemoteFormatLevelType ColorGain;
    RemoteFormatLevelType Sharpness;
    RemoteFormatColorSpaceType ColorSpace;
    RemoteFormatISOType ISO;
    RemoteFormatAVType Av;
    RemoteFormatTVType Tv;
    RemoteFormatExposureCompType ExposureCompensation;
    RemoteFormatPhotoEffectType PhotoEffect;
    RemoteFormatBeepType Beep;
};

// The five feature flags take bytes 0 to 4. The per-value arrays and the two single picture flags
// take bytes 5 to 313, and only that second span goes into a capabilities cache file.
struct RemoteCapabilitiesType
{
    bool DoSupportZoom;
    bool DoSupportShootingPara;
    bool DoSupportViewfinder;
    bool ReqViewfinderOffWhenShooting;
    bool DoSupportAfLockUnlock;
    // SupportedCompQuality[v] tells whether RemoteFormatQualityType value v is offered. Index 0,
    // the unset value, has its own slot, as in every array below.
    bool SupportedCompQuality[6];
    bool SupportedSecondCompQuality[6];
    bool SupportedImageSize[7];
    bool SupportedSecondImageSize[7];
    bool SupportedStrobeSetting[8];
    bool SupportedStrobeCompSetting[14];
    bool SupportedDriveMode[8];
    bool SupportedImageMode[37];
    bool SupportedMLWeiMode[7];
    bool SupportedAFMode[5];
    bool SupportedAFDistance[13];
    bool SupportedFocusingPoint[8];
    bool SupportedAssistLight[3];
    bool SupportedWhiteBalanceSetting[17];
    bool SupportsWBShift;
    bool SupportsPictureStyle;
    bool SupportedContrast[4];
    bool SupportedColorGain[4];
    bool SupportedSharpness[4];
    bool SupportedColorSpace[3];
    bool SupportedISO[21];
    bool SupportedAv[41];
    bool SupportedTv[60];
    bool SupportedExposureCompensation[14];
    bool SupportedPhotoEffect[7];
    bool SupportedBeep[3];
};
#pragma pack(pop)

// These layouts are shared with files, so changing a field's type, order or array length fails the
// build here instead of silently misreading stored bytes.
static_assert(sizeof(bool) == 1);
static_assert(sizeof(RemoteParamsType) == 44);
static_assert(offsetof(RemoteParamsType, Kelvin) == 16);
static_assert(offsetof(RemoteParamsType, Contrast) == 34);
static_assert(offsetof(RemoteParamsType, Beep) == 43);
// 314 is the 5 feature flags plus the 309 group bytes, as given by kCapabilityGroupsOffset and
// kCapabilityGroupsSize below.
static_assert(sizeof(RemoteCapabilitiesType) == 314);
static_assert(offsetof(RemoteCapabilitiesType, SupportedDriveMode) == 53);
static_assert(offsetof(RemoteCapabilitiesType, SupportedImageMode) == 61);
static_assert(offsetof(RemoteCapabilitiesType, SupportedWhiteBalanceSetting) == 134);
static_assert(offsetof(RemoteCapabilitiesType, SupportedISO) == 168);
static_assert(offsetof(RemoteCapabilitiesType, SupportedTv) == 230);
static_assert(offsetof(RemoteCapabilitiesType, SupportedBeep) == 311);

// The capability groups that the capabilities cache keeps: bytes 5 to 313.
constexpr std::size_t kCapabilityGroupsOffset = 5;
// 5 + 309 = 314, so the groups run to the record's last byte, which includes SupportedBeep at
// bytes 311 to 313.
constexpr std::size_t kCapabilityGroupsSize = 309;

// The remote-parameters file: the 32-bit size 44, then the record.
constexpr int32_t kRemoteParamsFileTag = 44;

// The record from its 44 stored bytes. A flag byte is a byte in the file: any value other than 0 reads
// as set, so no byte of a file ever becomes a bool that is neither true nor false.
inline RemoteParamsType RemoteParamsFromBytes(const uint8_t *bytes)
{
    // The flags are cleaned up in a plain byte copy, before any byte is read as a bool, because
    // loading a bool object that holds a byte other than 0 or 1 is undefined in C++. bytes must
    // point to at least 44 readable bytes.
    uint8_t b[sizeof(RemoteParamsType)];
    std::memcpy(b, bytes, sizeof b);
    // Only the six ...Valid offsets are rewritten. Enumeration and int8 bytes pass through
    // unchanged, so a stored 0x05 in WBShiftValid becomes 1 while the same byte in Tv stays 5.
    for (std::size_t flag :
         {offsetof(RemoteParamsType, WBShiftValid), offsetof(RemoteParamsType, PictureStyleValid),
          offsetof(RemoteParamsType, PictureStyleSaturationValid),
          offsetof(RemoteParamsType, PictureStyleColorToneValid),
          offsetof(RemoteParamsType, PictureStyleFilterEffectValid),
          offsetof(RemoteParamsType, PictureStyleToningEffectValid)})
        b[flag] = b[flag] != 0;
    // The second copy builds the record from the cleaned bytes. Because the layout is packed, the
    // stored byte order is exactly the record's field order.
    RemoteParamsType p;
    std::memcpy(&p, b, sizeof p);
    return p;
}

// The component's events.
using TNotifyCameraEvent = std::function<void(EventCallbackType Event)>;
using TNotifyViewfinderEvent = std::function<void(QBuffer &Jpegdata)>;
using TNotifyRemoteEvent =
    std::function<void(RemoteEventCallbackType Event, AdditionNotifyRemoteEventType EventData)>;
using TNotifyRemoteTakePictureEvent = std::function<void(int32_t PercentageDone)>;
using TNotifyRemoteGetPictureEvent = std::function<void(int32_t PercentageDone)>;
using TNotifyRemoteProbeParamEvent = std::function<void(int32_t PercentageDone)>;

} // namespace qzl
