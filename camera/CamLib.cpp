/*
 * Converts the kit's one-byte setting values to and from the codes of three camera SDKs through
 * the CD, PR and EDS tables, and computes aperture and shutter codes arithmetically. It also keeps
 * the capabilities cache files (a 4-byte version, then the 309 group bytes), packs and unpacks the
 * EOS image-quality word, and loads an SDK library after checking each listed file's version from
 * an ELF note. One mutex guards three injected settings: the SDK folder, the sleeper and the
 * time-zone bias provider. A callback is copied out under that lock and called only after the lock
 * is released.
 */
#include "camera/CamLib.h"

#include "camera/CameraStrings.h"
#include "base/AtomicFile.h"
#include "base/DebugLog.h"
#include "base/Folders.h"
#include "base/ResStr.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace qzl {

namespace {

// toSdk and fromSdk both test an entry for NA before using it, so −1 is never cast to a code.
constexpr int64_t NA = -1; // a kit value without a code in this SDK

// One conversion: the code of every kit value from 1 up (NA: none), the no-code value, codes that are
// read as a value besides the one written for it, and the bits of a code that are compared.
struct Table
{
    // codes[v] is the code written for kit value v. The vector's length is one past the highest
    // value the table knows, so larger values, like 0, get noCode.
    std::vector<int64_t> codes; // index 0 unused
    // What toSdk writes for 0, for an out-of-range value or for an NA entry. fromSdk maps it back
    // only if the same code also appears in codes.
    uint32_t noCode;
    // Checked before codes, so an entry here wins over the same code in codes. In kPRWB, code 0x0E
    // reads as RemoteFormatWBFluorescentLight (7), even though writing 7 gives 0x07, which also
    // reads back as 7.
    std::vector<std::pair<uint32_t, uint8_t>> alsoRead = {};
    // Applied only to incoming codes; toSdk returns codes unmasked.
    uint32_t mask = 0xFFFFFFFF;

    // Example: kCDQuality.toSdk(4) is 0x05, while toSdk(0) and toSdk(6) are both 0xFFFF.
    uint32_t toSdk(uint8_t v) const
    {
        return v >= 1 && v < codes.size() && codes[v] != NA ? uint32_t(codes[v]) : noCode;
    }
    // A linear search where the first match wins, so if two values shared a code the lower value
    // would be read. An unknown code gives 0, the unset value: kCDQuality.fromSdk(0x05) is 4, and
    // fromSdk(0x09) is 0.
    uint8_t fromSdk(uint32_t code) const
    {
        // With kEDSExposureComp's mask of 0xFF, a sign-extended 0xFFFFFFFD becomes 0xFD and reads
        // as value 8.
        code &= mask;
        for (const auto &[c, v] : alsoRead)
            if (c == code)
                return v;
        for (std::size_t v = 1; v < codes.size(); ++v)
            if (codes[v] != NA && uint32_t(codes[v]) == code)
                return uint8_t(v);
        return 0;
    }
};

// Indexes follow RemoteFormatQualityType, so entry 4 is the code written for Superfine and entry 5
// the one written for RAW.
const Table kCDQuality{{0, 0x01, 0x02, 0x03, 0x05, 0x04}, 0xFFFF};
const Table kPRQuality{{0, 0x01, 0x02, 0x03, 0x05, 0x04}, 0xFF};
const Table kEDSQuality{{0, NA, 0x02, 0x03, 0x05, 0x04}, 0xFFFFFFFF};

const Table kCDSize{{0, 0x00, 0x01, 0x02, 0x05, 0x06, 0x07}, 0x0FFF};
const Table kPRSize{{0, 0x00, NA, 0x02, 0x01, 0x03, 0x07}, 0xFF};
const Table kEDSSize{{0, 0x00, 0x01, 0x02, 0x05, 0x06, NA}, 0xFFFFFFFF};

// Has 37 entries, one for each RemoteFormatShootingModeType value from 0 to 36. A shorter vector
// would not fail; its last modes would silently become noCode.
const Table kCDShootingMode{{0,    0x00, 0x04, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
                             0x70, 0x71, 0x72, 0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x65, 0x73, 0x74, 0x75,
                             0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80},
                            0x0FFF};
const Table kPRShootingMode{{0,    0x00, 0x04, NA,   0x93, 0x94, 0x84, 0x98, 0x99, 0x82, 0x9B, 0x9C, 0x9F,
                             0x9E, 0x9A, 0x97, 0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x80, 0xA0, 0x90, 0x9D,
                             0x85, NA,   0x88, 0x87, 0x91, 0x86, 0x92, 0x8A, 0x8F, 0x81, 0x8C},
                            0xFF};
const Table kEDSShootingMode{{0,  0x09, 0x03, 0x0D, 0x0B, NA,   0x0A, NA,   NA,   0x0C, NA,   0x0E, NA,
                              NA, NA,   NA,   0x00, 0x01, 0x02, 0x05, 0x06, 0x04, NA,   0x0F, NA,   NA,
                              NA, NA,   NA,   NA,   NA,   NA,   NA,   NA,   NA,   NA,   NA},
                             0xFFFFFFFF};

const Table kPRDriveMode{{0, 0x00, 0x01, NA, 0x05, 0x04, NA, NA}, 0xFF};
// Only drive values 6 and 7 have codes here, and kPRDriveMode leaves those two NA. Between them
// the two tables cover values 1, 2, 4, 5, 6 and 7.
const Table kPRSelfTimer{{0, NA, NA, NA, NA, NA, 0x64, 0x14}, 0xFFFF};
const Table kEDSDriveMode{{0, 0x00, 0x01, 0x02, 0x04, 0x05, 0x10, 0x11}, 0x00};

const Table kCDExposureComp{{0, 0x08, 0x0B, 0x0D, 0x10, 0x13, 0x15, 0x18, 0x1B, 0x1D, 0x20, 0x23, 0x25, 0x28},
                            0xFF};
// EDSDK codes are signed 8-bit values: only the low byte is compared.
const Table kEDSExposureComp{
    {0, 0x10, 0x0D, 0x0B, 0x08, 0x05, 0x03, 0x00, 0xFD, 0xFB, 0xF8, 0xF5, 0xF3, 0xF0}, 0xFF, {}, 0xFF};

const Table kCDWB{
    {0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0E, 0x06, 0x0F, 0x10, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C},
    0x7FFF};
const Table kPRWB{{0, 0x00, 0x01, 0x02, 0x03, 0x04, NA, 0x07, 0x0A, 0x0B, 0x0C, NA, NA, NA, NA, NA, NA},
                  0xFF,
                  {{0x0E, RemoteFormatWBFluorescentLight}}};
const Table kEDSWB{
    {0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, NA, NA, NA, NA, 0x08, 0x09, 0x0A, 0x0B, 0x0C}, 0xF6};

const Table kEDSAFMode{{0, 0x00, 0x01, 0x02, 0x03}, 0xFFFFFFFF};

const Table kCDAFDistance{{0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}, 0xFF};
const Table kPRAFDistance{{0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, NA, NA, NA, NA}, 0xFF};

const Table kPRFocusingPoint{{0, 0x1000, 0x1001, 0x3000, 0x3001, 0x3002, 0x3003, 0x3004}, 0x00};

const Table kFlash{{0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0xFF};
const Table kFlashComp{{0, 0x08, 0x0B, 0x0D, 0x10, 0x13, 0x15, 0x18, 0x1B, 0x1D, 0x20, 0x23, 0x25, 0x28},
                       0xFF};

const Table kEDSColorSpace{{0, 0x01, 0x02}, 0xFFFFFFFF};

const Table kMetering{{0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, 0xFF};
const Table kEDSMetering{{0, NA, 0x01, NA, 0x03, 0x04, 0x05}, 0xFFFFFFFF};

const Table kISO{{0,    0x00, 0x40, 0x43, 0x45, 0x48, 0x4B, 0x4D, 0x50, 0x53, 0x55,
                  0x58, 0x5B, 0x5D, 0x60, 0x63, 0x65, 0x68, 0x6B, 0x6D, 0x70},
                 0xFF};

const Table kCDLevel{{0, 0xFF, 0x00, 0x01}, 0x7F};
// The reverse of kCDLevel: Low is written as 0x01 here but as 0xFF there.
const Table kCDSharpness{{0, 0x01, 0x00, 0xFF}, 0x7F};
const Table kPRLevel{{0, 0xFF, 0x00, 0x01}, 0x7F};

const Table kCDPhotoEffect{{0, 0x00, NA, 0x01, 0x02, 0x03, 0x04}, 0xFFFF};
const Table kPRPhotoEffect{{0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, 0xFF};
const Table kEDSPhotoEffect{{0, 0x00, NA, NA, NA, NA, 0x05}, 0x63};

const Table kBeep{{0, 0x01, 0x00}, 0xFF};
const Table kPRAssistLight{{0, 0x01, 0x00}, 0x00};

// Aperture and shutter time: thirds of a stop at eight code units per stop.
constexpr uint32_t kThirds[3] = {0, 3, 5};

// Value 1 is 0x08, and every three values add eight: avCode(2) is 0x0B, avCode(3) is 0x0D,
// avCode(4) is 0x10 and avCode(40) is 0x70. Callers pass only values from 1 to 40.
uint32_t avCode(int v)
{
    return 0x08 + 8 * uint32_t((v - 1) / 3) + kThirds[(v - 1) % 3];
}

// Value 1 stands apart at 0x04. From value 2 the steps start at 0x10, so tvCode(3) is 0x13,
// tvCode(4) is 0x15 and tvCode(59) is 0xA8.
uint32_t tvCode(int v)
{
    return v == 1 ? 0x04 : 0x10 + 8 * uint32_t((v - 2) / 3) + kThirds[(v - 2) % 3];
}

// Guards the three injected settings below. It is held only while they are copied or swapped,
// never while a callback runs.
std::mutex gInjectMutex;
// Empty means the program's own folder; see SdkFolder.
QString gSdkFolder;
// Empty means CamSleep puts the thread to sleep itself.
std::function<void(int)> gSleeper;
// Empty means StandardBiasMinutes asks the system time zone.
std::function<std::optional<int>()> gBiasProvider;

} // namespace

// Each use defines a pair of free functions over one table: the first reads an SDK code as a kit
// value, and the second writes a kit value as a code.
#define QZL_CONVERSION(FROM, TO, TABLE)                                                                      \
    uint8_t FROM(uint32_t code)                                                                              \
    {                                                                                                        \
        return TABLE.fromSdk(code);                                                                          \
    }                                                                                                        \
    uint32_t TO(uint8_t value)                                                                               \
    {                                                                                                        \
        return TABLE.toSdk(value);                                                                           \
    }

// Some pairs share a table: PR exposure compensation uses the CD table, and both flash, flash
// compensation, metering, ISO and beep pairs share theirs. Editing one of those tables changes
// both SDKs.
QZL_CONVERSION(CDQualityToRemote, RemoteQualityToCD, kCDQuality)
QZL_CONVERSION(PRQualityToRemote, RemoteQualityToPR, kPRQuality)
QZL_CONVERSION(EDSQualityToRemote, RemoteQualityToEDS, kEDSQuality)
QZL_CONVERSION(CDSizeToRemote, RemoteSizeToCD, kCDSize)
QZL_CONVERSION(PRSizeToRemote, RemoteSizeToPR, kPRSize)
QZL_CONVERSION(EDSSizeToRemote, RemoteSizeToEDS, kEDSSize)
QZL_CONVERSION(CDShootingModeToRemote, RemoteShootingModeToCD, kCDShootingMode)
QZL_CONVERSION(PRShootingModeToRemote, RemoteShootingModeToPR, kPRShootingMode)
QZL_CONVERSION(EDSAEModeToRemote, RemoteShootingModeToEDS, kEDSShootingMode)
QZL_CONVERSION(PRDriveModeToRemote, RemoteDriveModeToPR, kPRDriveMode)
QZL_CONVERSION(PRSelfTimerToRemote, RemoteSelfTimerToPR, kPRSelfTimer)
QZL_CONVERSION(EDSDriveModeToRemote, RemoteDriveModeToEDS, kEDSDriveMode)
QZL_CONVERSION(CDExposureCompToRemote, RemoteExposureCompToCD, kCDExposureComp)
QZL_CONVERSION(PRExposureCompToRemote, RemoteExposureCompToPR, kCDExposureComp)
QZL_CONVERSION(EDSExposureCompToRemote, RemoteExposureCompToEDS, kEDSExposureComp)
QZL_CONVERSION(CDWBToRemote, RemoteWBToCD, kCDWB)
QZL_CONVERSION(PRWBToRemote, RemoteWBToPR, kPRWB)
QZL_CONVERSION(EDSWBToRemote, RemoteWBToEDS, kEDSWB)
QZL_CONVERSION(EDSAFModeToRemote, RemoteAFModeToEDS, kEDSAFMode)
QZL_CONVERSION(CDAFDistanceToRemote, RemoteAFDistanceToCD, kCDAFDistance)
QZL_CONVERSION(PRAFDistanceToRemote, RemoteAFDistanceToPR, kPRAFDistance)
QZL_CONVERSION(PRFocusingPointToRemote, RemoteFocusingPointToPR, kPRFocusingPoint)
QZL_CONVERSION(CDFlashToRemote, RemoteFlashToCD, kFlash)
QZL_CONVERSION(PRFlashToRemote, RemoteFlashToPR, kFlash)
QZL_CONVERSION(CDFlashCompToRemote, RemoteFlashCompToCD, kFlashComp)
QZL_CONVERSION(PRFlashCompToRemote, RemoteFlashCompToPR, kFlashComp)
QZL_CONVERSION(EDSColorSpaceToRemote, RemoteColorSpaceToEDS, kEDSColorSpace)
QZL_CONVERSION(CDMeteringToRemote, RemoteMeteringToCD, kMetering)
QZL_CONVERSION(PRMeteringToRemote, RemoteMeteringToPR, kMetering)
QZL_CONVERSION(EDSMeteringToRemote, RemoteMeteringToEDS, kEDSMetering)
QZL_CONVERSION(ISOToRemote, RemoteISOToSDK, kISO)
QZL_CONVERSION(PRISOToRemote, RemoteISOToPR, kISO)
QZL_CONVERSION(CDLevelToRemote, RemoteLevelToCD, kCDLevel)
QZL_CONVERSION(CDSharpnessToRemote, RemoteSharpnessToCD, kCDSharpness)
QZL_CONVERSION(PRLevelToRemote, RemoteLevelToPR, kPRLevel)
QZL_CONVERSION(CDPhotoEffectToRemote, RemotePhotoEffectToCD, kCDPhotoEffect)
QZL_CONVERSION(PRPhotoEffectToRemote, RemotePhotoEffectToPR, kPRPhotoEffect)
QZL_CONVERSION(EDSPhotoEffectToRemote, RemotePhotoEffectToEDS, kEDSPhotoEffect)
QZL_CONVERSION(CDBeepToRemote, RemoteBeepToCD, kBeep)
QZL_CONVERSION(PRBeepToRemote, RemoteBeepToPR, kBeep)
QZL_CONVERSION(PRAssistLightToRemote, RemoteAssistLightToPR, kPRAssistLight)
#undef QZL_CONVERSION

uint8_t AvToRemote(uint32_t code)
{
    // Rounds down to the nearest step: 0x0C lies between avCode(2) 0x0B and avCode(3) 0x0D, so it
    // reads as 2. Codes below 0x08 read as unset, and codes above 0x70 read as 40. The loop relies
    // on avCode rising with v.
    if (code < 0x08)
        return 0;
    uint8_t best = 1;
    for (int v = 1; v <= 40; ++v)
        if (avCode(v) <= code)
            best = uint8_t(v);
    return best;
}

// Values outside 1 to 40, including the unset value, are written as 0xFFFF.
uint32_t RemoteAvToSDK(uint8_t value)
{
    return value >= 1 && value <= 40 ? avCode(value) : 0xFFFF;
}

// Codes 0x04 to 0x0F all read as 1. Above that the result rounds down as in AvToRemote: 0x14 lies
// between tvCode(3) 0x13 and tvCode(4) 0x15, so it reads as 3.
uint8_t TvToRemote(uint32_t code)
{
    if (code < 0x04)
        return 0;
    if (code < 0x10)
        return 1;
    uint8_t best = 2;
    for (int v = 2; v <= 59; ++v)
        if (tvCode(v) <= code)
            best = uint8_t(v);
    return best;
}

uint32_t RemoteTvToSDK(uint8_t value)
{
    return value >= 1 && value <= 59 ? tvCode(value) : 0xFFFF;
}

// --- Capabilities cache -------------------------------------------------------------------------

int32_t CapabilitiesCacheVersion()
{
    // ReadCapabilitiesCache treats a file as out of date unless its first four bytes hold this
    // number, so changing the number discards every cache written before.
    return 286;
}

// groups must hold kCapabilityGroupsSize bytes and is written only when true is returned. A
// missing, short or other-version file gives false, but a file that exists and cannot be opened
// throws EInOutError.
bool ReadCapabilitiesCache(const QString &fileName, uint8_t *groups)
{
    QFile f(fileName);
    if (!f.exists())
        return false;
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(f.errorString());
    // Reads at most the 313 bytes needed; any bytes after them are ignored.
    const QByteArray data = f.read(4 + qint64(kCapabilityGroupsSize));
    if (data.size() < 4 + int(kCapabilityGroupsSize))
        return false;
    int32_t version;
    // Taken in host byte order, the same order WriteCapabilitiesCache stores it in.
    std::memcpy(&version, data.constData(), 4);
    if (version != CapabilitiesCacheVersion())
        return false;
    // Every group byte is a flag: read as a byte, stored as 0 or 1.
    for (std::size_t i = 0; i < kCapabilityGroupsSize; ++i)
        groups[i] = data.at(int(4 + i)) != 0;
    return true;
}

// groups must hold kCapabilityGroupsSize bytes, which are written as given. A flag byte other than
// 0 or 1 is stored unchanged and reads back as 1.
void WriteCapabilitiesCache(const QString &fileName, const uint8_t *groups)
{
    const QFileInfo info(fileName);
    // mkpath also succeeds when the folder already exists, so this throws only for a folder that
    // cannot be made.
    if (!QDir().mkpath(info.absolutePath()))
        throw EInOutError(QStringLiteral("Cannot create folder ") + info.absolutePath());
    const int32_t version = CapabilitiesCacheVersion();
    QByteArray data(reinterpret_cast<const char *>(&version), 4);
    data.append(reinterpret_cast<const char *>(groups), qsizetype(kCapabilityGroupsSize));
    // writeFileAtomically answers with an error text, and empty means the file was written.
    const QString error = qzl::writeFileAtomically(fileName, data);
    if (!error.isEmpty())
        throw EInOutError(error);
}

// Replaces control characters, DEL, '/' and '\' with '_' one for one, so 'A/B' becomes 'A_B'.
// Because fill keeps the length, a name of just '.' or '..' becomes '_' or '__'. Spaces and every
// other character are kept.
QString SafeModelFileName(const QString &modelName)
{
    QString out;
    out.reserve(modelName.size());
    for (const QChar c : modelName) {
        const char16_t u = c.unicode();
        out.append(u < 0x20 || u == 0x7F || u == '/' || u == '\\' ? QChar('_') : c);
    }
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out.fill(QChar('_'));
    return out;
}

// Example: folder /c, model A/B and mode 1 give '/c/A_B Mode1'. The name has no extension, and an
// empty model gives '/c/ Mode1'.
QString CapabilitiesCacheFileName(const QString &folder, const QString &modelName, int modeIndex)
{
    return folder + QLatin1Char('/') + SafeModelFileName(modelName) + QStringLiteral(" Mode") +
           QString::number(modeIndex);
}

// --- EOS image-quality code ---------------------------------------------------------------------

uint32_t PackEOSImageQuality(const ImageFormatBytes &format, bool NewCoding)
{
    // The format bytes are quality, second quality, size and second size, in that order.
    const uint8_t q = format[0], q2 = format[1], s = format[2], s2 = format[3];
    uint32_t code = 0;
    // Not RAW: the size nibble goes in bits 24 to 27, a 1 in bits 20 to 23 and the quality nibble
    // in bits 16 to 19. Fine (3) at Large (1) with NewCoding gives 0x00130F0F. A value the EDS
    // tables lack, such as Economy, is written as noCode, of which the mask keeps 0xF.
    if (q != RemoteFormatQualityRAW) {
        code |= (RemoteSizeToEDS(s) & 0xF) << 24;
        code |= 1u << 20;
        code |= (RemoteQualityToEDS(q) & 0xF) << 16;
        // 0x0F0F leaves bits 4 to 7 at zero, so UnpackEOSImageQuality still finds no second image.
        if (NewCoding)
            code |= 0x0F0F;
        return code;
    }
    // RAW: format[2] is not packed at all. Bits 20 to 23 hold 6 or 2, and bits 16 to 19 hold 4.
    code |= (NewCoding ? 6u : 2u) << 20;
    code |= 4u << 16;
    // Both second bytes at 0 means a RAW picture alone.
    if (q2 == 0 && s2 == 0) {
        if (NewCoding)
            code |= 0x0F0F;
        return code;
    }
    // Example, RAW with a second image and NewCoding false: a second quality of Fine (3) at Small
    // (3) gives 0x00240213, or 0x00640213 with NewCoding.
    code |= (RemoteSizeToEDS(s2) & 0xF) << 8;
    code |= 1u << 4;
    code |= RemoteQualityToEDS(q2) & 0xF;
    return code;
}

// The result bytes are in the same order as PackEOSImageQuality's input. 0x00240213 gives RAW (5),
// second quality 3, size 1 and second size 3. The size nibble of a RAW code is 0, and 0 reads as
// Large.
ImageFormatBytes UnpackEOSImageQuality(uint32_t code, bool NewCoding)
{
    ImageFormatBytes r{0, 0, 0, 0};
    r[2] = EDSSizeToRemote((code >> 24) & 0xF);
    const uint32_t format = (code >> 20) & 0xF;
    const uint32_t compression = (code >> 16) & 0xF;
    // Format 6 or 2 means RAW, whatever the compression nibble holds, and EDSQualityToRemote(4) is
    // 5, RAW. Under NewCoding a compression of 0 is read as code 5, which gives 4, Superfine.
    if (format == 6 || format == 2)
        r[0] = EDSQualityToRemote(4);
    else if (NewCoding && compression == 0)
        r[0] = EDSQualityToRemote(5);
    else
        r[0] = EDSQualityToRemote(compression);
    // A nonzero value in bits 4 to 7 means a second image; otherwise r[1] and r[3] stay 0.
    if ((code >> 4) & 0xF) {
        r[3] = EDSSizeToRemote((code >> 8) & 0xF);
        r[1] = NewCoding && (code & 0xF) == 0 ? EDSQualityToRemote(5) : EDSQualityToRemote(code & 0xF);
    }
    return r;
}

// --- SDK files ----------------------------------------------------------------------------------

QString SdkFolder()
{
    // An empty setting, whether the start state or left by SetSdkFolder(""), falls back to
    // programDir().
    std::lock_guard lock(gInjectMutex);
    return gSdkFolder.isEmpty() ? programDir() : gSdkFolder;
}

void SetSdkFolder(const QString &folder)
{
    std::lock_guard lock(gInjectMutex);
    gSdkFolder = folder;
}

// Returns the four 16-bit numbers from the first note in a PT_NOTE segment that is named CAMSDK
// and has type 1. Returns nullopt for a file that cannot be opened, is not a 32- or 64-bit ELF
// file in either byte order, or has no such note.
std::optional<std::array<uint16_t, 4>> ReadSdkFileVersion(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray ident = f.read(64);
    if (ident.size() < 52 || !ident.startsWith("\x7F"
                                               "ELF"))
        return std::nullopt;
    // Byte 4 is the ELF class (1 for 32-bit, 2 for 64-bit), and byte 5 is the data encoding (1 for
    // little-endian, 2 for big-endian).
    const bool is64 = ident[4] == 2;
    const bool big = ident[5] == 2;
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return std::nullopt;
    // Reads an n-byte unsigned field in the file's own byte order, so header fields of big-endian
    // files are read correctly as well.
    auto get = [big](const char *p, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t b = uint8_t(p[big ? i : n - 1 - i]);
            v = (v << 8) | b;
        }
        return v;
    };
    const char *h = ident.constData();
    // e_phoff, e_phentsize and e_phnum sit at different offsets in the two ELF classes.
    const uint64_t phoff = is64 ? get(h + 32, 8) : get(h + 28, 4);
    const uint64_t phentsize = is64 ? get(h + 54, 2) : get(h + 42, 2);
    const uint64_t phnum = is64 ? get(h + 56, 2) : get(h + 44, 2);
    // An entry size smaller than the standard program header of its class, no entries, or more
    // than 4096 entries ends the search.
    if (phentsize < (is64 ? 56u : 32u) || phnum == 0 || phnum > 4096)
        return std::nullopt;
    if (!f.seek(qint64(phoff)))
        return std::nullopt;
    const QByteArray table = f.read(qint64(phentsize * phnum));
    if (uint64_t(table.size()) < phentsize * phnum)
        return std::nullopt;
    for (uint64_t i = 0; i < phnum; ++i) {
        const char *ph = table.constData() + i * phentsize;
        if (get(ph, 4) != 4) // PT_NOTE
            continue;
        // These are p_offset and p_filesz. A segment over 1 MiB, or one whose offset cannot be
        // sought, is skipped rather than ending the search.
        const uint64_t offset = is64 ? get(ph + 8, 8) : get(ph + 4, 4);
        const uint64_t size = is64 ? get(ph + 32, 8) : get(ph + 16, 4);
        if (size > (1u << 20) || !f.seek(qint64(offset)))
            continue;
        const QByteArray notes = f.read(qint64(size));
        uint64_t pos = 0;
        const uint64_t n = uint64_t(notes.size());
        // Each note is a 12-byte head (name size, description size, type) followed by the name and
        // then the description, each padded to a multiple of 4. A 7-byte name with an 8-byte
        // description puts the next note 12 + 8 + 8 = 28 bytes on.
        while (pos + 12 <= n) {
            const char *p = notes.constData() + pos;
            const uint64_t namesz = get(p, 4), descsz = get(p + 4, 4), type = get(p + 8, 4);
            const uint64_t nameAt = pos + 12;
            const uint64_t descAt = nameAt + ((namesz + 3) & ~uint64_t(3));
            const uint64_t next = descAt + ((descsz + 3) & ~uint64_t(3));
            // A size that overruns the segment ends the walk of this segment; the outer loop then
            // goes on to the next PT_NOTE segment.
            if (namesz > n || descsz > n || next > n)
                break;
            // The 7 bytes compared include the name's terminating NUL.
            if (namesz == 7 && type == 1 && descsz >= 8 &&
                std::memcmp(notes.constData() + nameAt, "CAMSDK", 7) == 0) {
                std::array<uint16_t, 4> v;
                const auto *d = reinterpret_cast<const uint8_t *>(notes.constData() + descAt);
                // The four numbers are always read little-endian, whatever the file's byte order:
                // bytes 01 00 02 00 give 1 and then 2.
                for (int k = 0; k < 4; ++k)
                    v[k] = uint16_t(d[2 * k] | (d[2 * k + 1] << 8));
                return v;
            }
            pos = next;
        }
    }
    return std::nullopt;
}

// A file without a readable CAMSDK note is reported as not found, even when it exists. All four
// numbers must match exactly, so a newer build is rejected as well.
void CheckFileVersion(const QString &fileName, int major, int minor, int release, int build)
{
    const auto v = ReadSdkFileVersion(SdkFolder() + QLatin1Char('/') + fileName);
    if (!v)
        throw EInOutError(fileName + QStringLiteral(" could not be found"));
    if ((*v)[0] != major || (*v)[1] != minor || (*v)[2] != release || (*v)[3] != build)
        throw EInOutError(fileName + QStringLiteral(" is of incorrect file version. ") +
                          QStringLiteral("Please update the redist files from TCamRemote ") +
                          QStringLiteral("zip-file"));
}

// Checks every listed file before loading, so a wrong version fails before dlopen. The entry
// points come back in the order of binding.exports, so callers find each one by position; the
// first missing one throws EAssertionFailed.
std::vector<void *> BindSdkLibrary(const SdkBinding &binding)
{
    for (const auto &f : binding.files)
        CheckFileVersion(QString::fromLatin1(f.file), f.major, f.minor, f.release, f.build);
    const QString library = QString::fromLatin1(binding.library);
    const QString path = SdkFolder() + QLatin1Char('/') + library;
    // RTLD_NOW resolves all of the library's own references at load time, so an unresolvable one
    // fails here rather than at a later call. RTLD_LOCAL keeps its symbols out of the lookup for
    // libraries loaded afterwards.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        debugLog(QStringLiteral("Warning: ") + QString::fromLocal8Bit(why ? why : "dlopen failed"));
        throw EInOutError(library + QStringLiteral(" could not be loaded"));
    }
    // The library stays loaded to the end of the process, also when an entry point is missing.
    std::vector<void *> addresses;
    addresses.reserve(binding.exports.size());
    for (const char *name : binding.exports) {
        ::dlerror();
        // The dlerror call just before clears any earlier error text, and a null address counts as
        // a missing entry point.
        void *p = ::dlsym(handle, name);
        if (!p)
            throw EAssertionFailed(
                QStringLiteral("Assertion failure (%1: %2 not found in %3)")
                    .arg(QString::fromLatin1(binding.unit), QString::fromLatin1(name), library));
        addresses.push_back(p);
    }
    return addresses;
}

// --- Injected sleeper and time zone -------------------------------------------------------------

void CamSleep(int milliseconds)
{
    // The sleeper is copied under the lock and called after the lock is released, so a sleeper may
    // itself call SetCamSleeper without deadlocking on the non-recursive mutex. Without a sleeper,
    // a time of zero or less returns at once.
    std::function<void(int)> sleeper;
    {
        std::lock_guard lock(gInjectMutex);
        sleeper = gSleeper;
    }
    if (sleeper)
        sleeper(milliseconds);
    else if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Returns the sleeper it replaces; passing an empty function brings back the plain thread sleep.
std::function<void(int)> SetCamSleeper(std::function<void(int)> sleeper)
{
    std::lock_guard lock(gInjectMutex);
    std::swap(gSleeper, sleeper);
    return sleeper;
}

// Minutes to add to local standard time to get UTC: a zone at UTC+1 gives −60 and one at UTC−5
// gives 300. Daylight saving is left out, and nullopt means the zone is unknown.
std::optional<int> StandardBiasMinutes()
{
    std::function<std::optional<int>()> provider;
    {
        std::lock_guard lock(gInjectMutex);
        provider = gBiasProvider;
    }
    // An injected provider replaces the system zone completely, including when it returns nullopt.
    if (provider)
        return provider();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid())
        return std::nullopt;
    return -zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) / 60;
}

// Returns the provider it replaces, the same way SetCamSleeper does.
std::function<std::optional<int>()> SetStandardBiasProvider(std::function<std::optional<int>()> provider)
{
    std::lock_guard lock(gInjectMutex);
    std::swap(gBiasProvider, provider);
    return provider;
}

// Example: label 'Connect', result 0xabc and text 'Busy' give 'Connect errorcode 0x00000ABC,
// Busy'. Only the hex digits are upper-cased.
QString CamErrorCodeText(const char *label, uint32_t result, const QString &text)
{
    QString message = QString::fromLatin1(label) + QStringLiteral(" errorcode 0x") +
                      QStringLiteral("%1").arg(result, 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral(", ") +
                      text;
    // The libraries answer so for a camera another program holds (a desktop's photo import claims a
    // camera as soon as it is plugged in): the message says what to do about it.
    if (text == QLatin1String("Communication port in use") ||
        text == QLatin1String("Extension refused by other process"))
        message += QStringLiteral(". ") + resStr(IdsCameraInUse);
    return message;
}

} // namespace qzl
