#pragma once
// The camera kit's library: conversions between kit values and the codes of the three SDKs, the
// capabilities cache, the EOS image-quality code, the SDK file-version check and the loader that binds
// an SDK library from the program folder, plus the kit's injectable sleeper and time zone.
#include "camera/CamDefines.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qzl {

// --- Conversions: SDK code -> kit value (unknown codes give 0), kit value -> SDK code (0 and values
// without a code give the conversion's no-code value). ---------------------------------------------
uint8_t CDQualityToRemote(uint32_t code);
uint32_t RemoteQualityToCD(uint8_t value);
uint8_t PRQualityToRemote(uint32_t code);
uint32_t RemoteQualityToPR(uint8_t value);
uint8_t EDSQualityToRemote(uint32_t code);
uint32_t RemoteQualityToEDS(uint8_t value);

uint8_t CDSizeToRemote(uint32_t code);
uint32_t RemoteSizeToCD(uint8_t value);
uint8_t PRSizeToRemote(uint32_t code);
uint32_t RemoteSizeToPR(uint8_t value);
uint8_t EDSSizeToRemote(uint32_t code);
uint32_t RemoteSizeToEDS(uint8_t value);

uint8_t CDShootingModeToRemote(uint32_t code);
uint32_t RemoteShootingModeToCD(uint8_t value);
uint8_t PRShootingModeToRemote(uint32_t code);
uint32_t RemoteShootingModeToPR(uint8_t value);
uint8_t EDSAEModeToRemote(uint32_t code);
uint32_t RemoteShootingModeToEDS(uint8_t value);

uint8_t PRDriveModeToRemote(uint32_t code);
uint32_t RemoteDriveModeToPR(uint8_t value);
uint8_t PRSelfTimerToRemote(uint32_t code);
uint32_t RemoteSelfTimerToPR(uint8_t value);
uint8_t EDSDriveModeToRemote(uint32_t code);
uint32_t RemoteDriveModeToEDS(uint8_t value);

uint8_t AvToRemote(uint32_t code);
uint32_t RemoteAvToSDK(uint8_t value);
uint8_t TvToRemote(uint32_t code);
uint32_t RemoteTvToSDK(uint8_t value);

uint8_t CDExposureCompToRemote(uint32_t code);
uint32_t RemoteExposureCompToCD(uint8_t value);
uint8_t PRExposureCompToRemote(uint32_t code);
uint32_t RemoteExposureCompToPR(uint8_t value);
uint8_t EDSExposureCompToRemote(uint32_t code);
uint32_t RemoteExposureCompToEDS(uint8_t value);

uint8_t CDWBToRemote(uint32_t code);
uint32_t RemoteWBToCD(uint8_t value);
uint8_t PRWBToRemote(uint32_t code);
uint32_t RemoteWBToPR(uint8_t value);
uint8_t EDSWBToRemote(uint32_t code);
uint32_t RemoteWBToEDS(uint8_t value);

uint8_t EDSAFModeToRemote(uint32_t code);
uint32_t RemoteAFModeToEDS(uint8_t value);

uint8_t CDAFDistanceToRemote(uint32_t code);
uint32_t RemoteAFDistanceToCD(uint8_t value);
uint8_t PRAFDistanceToRemote(uint32_t code);
uint32_t RemoteAFDistanceToPR(uint8_t value);

uint8_t PRFocusingPointToRemote(uint32_t code);
uint32_t RemoteFocusingPointToPR(uint8_t value);

uint8_t CDFlashToRemote(uint32_t code);
uint32_t RemoteFlashToCD(uint8_t value);
uint8_t PRFlashToRemote(uint32_t code);
uint32_t RemoteFlashToPR(uint8_t value);

uint8_t CDFlashCompToRemote(uint32_t code);
uint32_t RemoteFlashCompToCD(uint8_t value);
uint8_t PRFlashCompToRemote(uint32_t code);
uint32_t RemoteFlashCompToPR(uint8_t value);

uint8_t EDSColorSpaceToRemote(uint32_t code);
uint32_t RemoteColorSpaceToEDS(uint8_t value);

uint8_t CDMeteringToRemote(uint32_t code);
uint32_t RemoteMeteringToCD(uint8_t value);
uint8_t PRMeteringToRemote(uint32_t code);
uint32_t RemoteMeteringToPR(uint8_t value);
uint8_t EDSMeteringToRemote(uint32_t code);
uint32_t RemoteMeteringToEDS(uint8_t value);

// ISO of the CD-SDK and of EDSDK.
uint8_t ISOToRemote(uint32_t code);
uint32_t RemoteISOToSDK(uint8_t value);
uint8_t PRISOToRemote(uint32_t code);
uint32_t RemoteISOToPR(uint8_t value);

// Contrast and colour gain (CD-SDK); contrast, colour gain and sharpness (PowerShot SDK).
uint8_t CDLevelToRemote(uint32_t code);
uint32_t RemoteLevelToCD(uint8_t value);
uint8_t CDSharpnessToRemote(uint32_t code);
uint32_t RemoteSharpnessToCD(uint8_t value);
uint8_t PRLevelToRemote(uint32_t code);
uint32_t RemoteLevelToPR(uint8_t value);

uint8_t CDPhotoEffectToRemote(uint32_t code);
uint32_t RemotePhotoEffectToCD(uint8_t value);
uint8_t PRPhotoEffectToRemote(uint32_t code);
uint32_t RemotePhotoEffectToPR(uint8_t value);
uint8_t EDSPhotoEffectToRemote(uint32_t code);
uint32_t RemotePhotoEffectToEDS(uint8_t value);

uint8_t CDBeepToRemote(uint32_t code);
uint32_t RemoteBeepToCD(uint8_t value);
uint8_t PRBeepToRemote(uint32_t code);
uint32_t RemoteBeepToPR(uint8_t value);

uint8_t PRAssistLightToRemote(uint32_t code);
uint32_t RemoteAssistLightToPR(uint8_t value);

// --- Capabilities cache -------------------------------------------------------------------------
int32_t CapabilitiesCacheVersion();
// False, with the buffer untouched, for a missing file, another version or a file under 313 bytes.
bool ReadCapabilitiesCache(const QString &fileName, uint8_t *groups /* 309 bytes */);
// Creates the folder as needed; raises EInOutError when the file cannot be written.
void WriteCapabilitiesCache(const QString &fileName, const uint8_t *groups /* 309 bytes */);

// A camera model name as one safe file-name component: no separator, no control character, never
// "." or "..".
QString SafeModelFileName(const QString &modelName);
// folder + "/" + safe model name + " Mode" + shooting-mode value.
QString CapabilitiesCacheFileName(const QString &folder, const QString &modelName, int modeIndex);

// --- EOS image-quality code ---------------------------------------------------------------------
// The first four bytes of RemoteParamsType: CompQuality, SecondCompQuality, ImageSize, SecondImageSize.
using ImageFormatBytes = std::array<uint8_t, 4>;
uint32_t PackEOSImageQuality(const ImageFormatBytes &format, bool NewCoding);
ImageFormatBytes UnpackEOSImageQuality(uint32_t code, bool NewCoding);

// --- SDK files ----------------------------------------------------------------------------------
// The folder the SDK files are looked up in: the program folder unless a test injected another.
QString SdkFolder();
void SetSdkFolder(const QString &folder); // empty: the program folder again

// The version note of an ELF file (ELF64 or ELF32, either byte order), read from its program headers
// without loading it; nullopt when the file is missing, not ELF, or has no note.
std::optional<std::array<uint16_t, 4>> ReadSdkFileVersion(const QString &path);

// Raises EInOutError "<name> could not be found" or "<name> is of incorrect file version. ...".
void CheckFileVersion(const QString &fileName, int major, int minor, int release, int build);

struct SdkFileVersion
{
    const char *file;
    int major, minor, release, build;
};

struct SdkBinding
{
    const char *unit;                  // named by a missing entry point's assertion
    std::vector<SdkFileVersion> files; // checked in order before loading
    const char *library;               // the file loaded
    std::vector<const char *> exports; // fetched in order
};

// Checks the files, loads the library from SdkFolder() (RTLD_NOW | RTLD_LOCAL, never unloaded) and
// fetches every export. Raises EInOutError for a file or the library, EAssertionFailed for a missing
// export.
std::vector<void *> BindSdkLibrary(const SdkBinding &binding);

// One camera library's entry points, bound once per process on first Load(); a failure leaves nothing
// bound and the next Load() tries again. `fill` copies the fetched addresses, in binding order, into
// the library's table of typed entry points.
template <class Entries>
class SdkEntryPoints
{
public:
    using Fill = void (*)(Entries &entries, const std::vector<void *> &addresses);
    SdkEntryPoints(const SdkBinding &(*binding)(), Fill fill) : m_binding(binding), m_fill(fill) {}

    void Load()
    {
        std::lock_guard lock(m_mutex);
        if (m_loaded)
            return;
        Entries entries;
        m_fill(entries, BindSdkLibrary(m_binding()));
        m_entries = entries;
        m_loaded = true;
    }
    bool Loaded() const
    {
        std::lock_guard lock(m_mutex);
        return m_loaded;
    }
    const Entries &Get() const { return m_entries; }

private:
    const SdkBinding &(*m_binding)();
    Fill m_fill;
    mutable std::mutex m_mutex;
    bool m_loaded = false;
    Entries m_entries;
};

// --- Injected sleeper and time zone -------------------------------------------------------------
void CamSleep(int milliseconds);
// Returns the previous sleeper; an empty function restores the real one.
std::function<void(int)> SetCamSleeper(std::function<void(int)> sleeper);

// The local time zone's standard bias in minutes (UTC = local + bias), without daylight saving;
// nullopt when the zone cannot be told.
std::optional<int> StandardBiasMinutes();
std::function<std::optional<int>()> SetStandardBiasProvider(std::function<std::optional<int>()> provider);

// "errorcode 0x" + eight upper-case hexadecimal digits.
QString CamErrorCodeText(const char *label, uint32_t result, const QString &text);

} // namespace qzl
