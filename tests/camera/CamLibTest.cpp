// The kit's conversion tables, the EOS image-quality code and the capabilities cache.
#include "camera/CamLib.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

using namespace qzl;

namespace {

// NA is an int64_t -1 so that it can never equal a real code, which all fit in a uint32_t; the
// round-trip test checks an NA slot only in the write direction.
constexpr int64_t NA = -1;

// One column of a conversion table: the read and write functions of one SDK setting, and the code
// each kit value is expected to map to.
struct ConversionCase
{
    const char *name;
    // Reads an SDK code back into the kit's one-byte value; a code it does not know gives 0 (see
    // the quirk test).
    uint8_t (*toRemote)(uint32_t);
    // Writes a kit value as the SDK's code; value 0, values past the list and NA slots all give
    // noCode.
    uint32_t (*toSdk)(uint8_t);
    // Index i holds the code of kit value i + 1, so kit values start at 1 and 0 is kept for "not
    // set".
    std::vector<int64_t> codes; // the code of kit value 1, 2, ... (NA: none)
    // Differs from table to table (0xFF, 0xFFFF, 0x0FFF, 0xFFFFFFFF, and even 0x00 or 0xF6), so
    // each case states its own.
    uint32_t noCode;
};

// The tables as the camera documentation lists them, column by column.
const std::vector<ConversionCase> kConversions = {
    {"CD quality", CDQualityToRemote, RemoteQualityToCD, {0x01, 0x02, 0x03, 0x05, 0x04}, 0xFFFF},
    {"PR quality", PRQualityToRemote, RemoteQualityToPR, {0x01, 0x02, 0x03, 0x05, 0x04}, 0xFF},
    {"EDS quality", EDSQualityToRemote, RemoteQualityToEDS, {NA, 0x02, 0x03, 0x05, 0x04}, 0xFFFFFFFF},
    {"CD size", CDSizeToRemote, RemoteSizeToCD, {0x00, 0x01, 0x02, 0x05, 0x06, 0x07}, 0x0FFF},
    {"PR size", PRSizeToRemote, RemoteSizeToPR, {0x00, NA, 0x02, 0x01, 0x03, 0x07}, 0xFF},
    {"EDS size", EDSSizeToRemote, RemoteSizeToEDS, {0x00, 0x01, 0x02, 0x05, 0x06, NA}, 0xFFFFFFFF},
    {"CD shooting mode",
     CDShootingModeToRemote,
     RemoteShootingModeToCD,
     {0x00, 0x04, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
      0x70, 0x71, 0x72, 0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x65, 0x73, 0x74,
      0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80},
     0x0FFF},
    {"PR shooting mode",
     PRShootingModeToRemote,
     RemoteShootingModeToPR,
     {0x00, 0x04, NA,   0x93, 0x94, 0x84, 0x98, 0x99, 0x82, 0x9B, 0x9C, 0x9F,
      0x9E, 0x9A, 0x97, 0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x80, 0xA0, 0x90,
      0x9D, 0x85, NA,   0x88, 0x87, 0x91, 0x86, 0x92, 0x8A, 0x8F, 0x81, 0x8C},
     0xFF},
    {"EDS shooting mode",
     EDSAEModeToRemote,
     RemoteShootingModeToEDS,
     {0x09, 0x03, 0x0D, 0x0B, NA,   0x0A, NA, NA, 0x0C, NA, 0x0E, NA, NA, NA, NA, 0x00, 0x01, 0x02,
      0x05, 0x06, 0x04, NA,   0x0F, NA,   NA, NA, NA,   NA, NA,   NA, NA, NA, NA, NA,   NA,   NA},
     0xFFFFFFFF},
    {"PR drive mode", PRDriveModeToRemote, RemoteDriveModeToPR, {0x00, 0x01, NA, 0x05, 0x04, NA, NA}, 0xFF},
    {"PR self-timer", PRSelfTimerToRemote, RemoteSelfTimerToPR, {NA, NA, NA, NA, NA, 0x64, 0x14}, 0xFFFF},
    {"EDS drive mode",
     EDSDriveModeToRemote,
     RemoteDriveModeToEDS,
     {0x00, 0x01, 0x02, 0x04, 0x05, 0x10, 0x11},
     0x00},
    {"CD exposure compensation",
     CDExposureCompToRemote,
     RemoteExposureCompToCD,
     {0x08, 0x0B, 0x0D, 0x10, 0x13, 0x15, 0x18, 0x1B, 0x1D, 0x20, 0x23, 0x25, 0x28},
     0xFF},
    {"PR exposure compensation",
     PRExposureCompToRemote,
     RemoteExposureCompToPR,
     {0x08, 0x0B, 0x0D, 0x10, 0x13, 0x15, 0x18, 0x1B, 0x1D, 0x20, 0x23, 0x25, 0x28},
     0xFF},
    {"EDS exposure compensation",
     EDSExposureCompToRemote,
     RemoteExposureCompToEDS,
     {0x10, 0x0D, 0x0B, 0x08, 0x05, 0x03, 0x00, 0xFD, 0xFB, 0xF8, 0xF5, 0xF3, 0xF0},
     0xFF},
    {"CD white balance",
     CDWBToRemote,
     RemoteWBToCD,
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0E, 0x06, 0x0F, 0x10, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C},
     0x7FFF},
    {"PR white balance",
     PRWBToRemote,
     RemoteWBToPR,
     {0x00, 0x01, 0x02, 0x03, 0x04, NA, 0x07, 0x0A, 0x0B, 0x0C, NA, NA, NA, NA, NA, NA},
     0xFF},
    {"EDS white balance",
     EDSWBToRemote,
     RemoteWBToEDS,
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, NA, NA, NA, NA, 0x08, 0x09, 0x0A, 0x0B, 0x0C},
     0xF6},
    {"EDS AF mode", EDSAFModeToRemote, RemoteAFModeToEDS, {0x00, 0x01, 0x02, 0x03}, 0xFFFFFFFF},
    {"CD focus distance",
     CDAFDistanceToRemote,
     RemoteAFDistanceToCD,
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B},
     0xFF},
    {"PR focus distance",
     PRAFDistanceToRemote,
     RemoteAFDistanceToPR,
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, NA, NA, NA, NA},
     0xFF},
    {"PR focusing point",
     PRFocusingPointToRemote,
     RemoteFocusingPointToPR,
     {0x1000, 0x1001, 0x3000, 0x3001, 0x3002, 0x3003, 0x3004},
     0x00},
    {"CD flash", CDFlashToRemote, RemoteFlashToCD, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0xFF},
    {"PR flash", PRFlashToRemote, RemoteFlashToPR, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0xFF},
    {"CD flash compensation",
     CDFlashCompToRemote,
     RemoteFlashCompToCD,
     {0x08, 0x0B, 0x0D, 0x10, 0x13, 0x15, 0x18, 0x1B, 0x1D, 0x20, 0x23, 0x25, 0x28},
     0xFF},
    {"PR flash compensation",
     PRFlashCompToRemote,
     RemoteFlashCompToPR,
     {0x08, 0x0B, 0x0D, 0x10, 0x13, 0x15, 0x18, 0x1B, 0x1D, 0x20, 0x23, 0x25, 0x28},
     0xFF},
    {"EDS colour space", EDSColorSpaceToRemote, RemoteColorSpaceToEDS, {0x01, 0x02}, 0xFFFFFFFF},
    {"CD metering", CDMeteringToRemote, RemoteMeteringToCD, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, 0xFF},
    {"PR metering", PRMeteringToRemote, RemoteMeteringToPR, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, 0xFF},
    {"EDS metering", EDSMeteringToRemote, RemoteMeteringToEDS, {NA, 0x01, NA, 0x03, 0x04, 0x05}, 0xFFFFFFFF},
    {"CD and EDS ISO",
     ISOToRemote,
     RemoteISOToSDK,
     {0x00, 0x40, 0x43, 0x45, 0x48, 0x4B, 0x4D, 0x50, 0x53, 0x55,
      0x58, 0x5B, 0x5D, 0x60, 0x63, 0x65, 0x68, 0x6B, 0x6D, 0x70},
     0xFF},
    {"PR ISO",
     PRISOToRemote,
     RemoteISOToPR,
     {0x00, 0x40, 0x43, 0x45, 0x48, 0x4B, 0x4D, 0x50, 0x53, 0x55,
      0x58, 0x5B, 0x5D, 0x60, 0x63, 0x65, 0x68, 0x6B, 0x6D, 0x70},
     0xFF},
    // Sharpness runs the other way round from contrast and colour gain on the CD-SDK.
    {"CD contrast and colour gain", CDLevelToRemote, RemoteLevelToCD, {0xFF, 0x00, 0x01}, 0x7F},
    {"CD sharpness", CDSharpnessToRemote, RemoteSharpnessToCD, {0x01, 0x00, 0xFF}, 0x7F},
    {"PR levels", PRLevelToRemote, RemoteLevelToPR, {0xFF, 0x00, 0x01}, 0x7F},
    {"CD photo effect",
     CDPhotoEffectToRemote,
     RemotePhotoEffectToCD,
     {0x00, NA, 0x01, 0x02, 0x03, 0x04},
     0xFFFF},
    {"PR photo effect",
     PRPhotoEffectToRemote,
     RemotePhotoEffectToPR,
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05},
     0xFF},
    {"EDS photo effect", EDSPhotoEffectToRemote, RemotePhotoEffectToEDS, {0x00, NA, NA, NA, NA, 0x05}, 0x63},
    {"CD beep", CDBeepToRemote, RemoteBeepToCD, {0x01, 0x00}, 0xFF},
    {"PR beep", PRBeepToRemote, RemoteBeepToPR, {0x01, 0x00}, 0xFF},
    {"PR assist light", PRAssistLightToRemote, RemoteAssistLightToPR, {0x01, 0x00}, 0x00},
};

} // namespace

// For every table, kit values 0 and one past the end both write noCode. Each listed value writes
// its code and reads back as itself. For CD quality, value 4 writes 0x05, 0x05 reads back as 4,
// and value 6 writes 0xFFFF.
TEST(CamLibConversions, EveryTableRoundTripsAndUsesItsNoCodeValue)
{
    for (const ConversionCase &c : kConversions) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.toSdk(0), c.noCode) << "value 0 writes the no-code value";
        // For the CD shooting-mode column with its 36 codes this writes value 37; the uint8_t cast
        // is enough because no column reaches 255 entries.
        EXPECT_EQ(c.toSdk(uint8_t(c.codes.size() + 1)), c.noCode) << "a value past the enumeration";
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            const uint8_t value = uint8_t(i + 1);
            // A kit value with no code can only be checked on the way out; reading noCode back is
            // not tested here because some tables share noCode with a real code.
            if (c.codes[i] == NA) {
                EXPECT_EQ(c.toSdk(value), c.noCode) << "value " << int(value) << " has no code";
                continue;
            }
            EXPECT_EQ(c.toSdk(value), uint32_t(c.codes[i])) << "value " << int(value);
            // Checks the read direction only for listed codes, so distinct codes must read as
            // distinct values; codes outside the column are covered by the quirk cases.
            EXPECT_EQ(c.toRemote(uint32_t(c.codes[i])), value) << "code read back for value " << int(value);
        }
    }
}

// Single cases the column test cannot express. Several codes read as one value, a kit value with
// no code at all, sign extension, and a noCode that is also a valid code.
TEST(CamLibConversions, QuirksOfSingleTables)
{
    // Each result is computed when the array is built, so a failure reports the why text instead
    // of a location.
    struct Case
    {
        const char *why;
        uint32_t got;
        uint32_t expected;
    };
    // 0x0D lies between CD white-balance codes the column lists (0x0C, then 0x0E, 0x0F, 0x10), yet
    // has no entry, so it reads as 0.
    const Case cases[] = {
        {"an unlisted CD white-balance code reads as not used", CDWBToRemote(0x0D), 0},
        {"the PowerShot SDK reads 0x0E as fluorescent light too", PRWBToRemote(0x0E),
         RemoteFormatWBFluorescentLight},
        {"... and writes 0x07", RemoteWBToPR(RemoteFormatWBFluorescentLight), 0x07},
        {"EDSDK has no economy quality", RemoteQualityToEDS(RemoteFormatQualityEconomy), 0xFFFFFFFF},
        {"PR has no far-scene mode", RemoteShootingModeToPR(RemoteFormatShootingModeFarScene), 0xFF},
        {"PR has no indoor mode", RemoteShootingModeToPR(RemoteFormatShootingModeIndoor), 0xFF},
        {"EDS exposure -1/3 read from a sign-extended code", EDSExposureCompToRemote(0xFFFFFFFD),
         RemoteFormatExposureComp033Minus},
        {"EDS drive mode 0 is the code of drive mode 1", RemoteDriveModeToEDS(0), 0x00},
        {"PR self-timer has no code for drive mode 5", RemoteSelfTimerToPR(5), 0xFFFF},
        {"PR drive mode has no code for the self-timers", RemoteDriveModeToPR(6), 0xFF},
        {"assist light off is also the no-code value", PRAssistLightToRemote(0x00),
         RemoteFormatAssistLightOff},
        {"an unknown code reads as 0", CDQualityToRemote(0x77), 0},
    };
    // A plain loop instead of SCOPED_TRACE, because each expectation carries its own why.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.why;
}

// Aperture and shutter codes follow a rule rather than a table. Codes between two thirds round
// down to the lower third, codes below the first give 0, and codes above the last clamp. Av 0x30
// is 0x28 = 40 units past 0x08: five stops make 15 thirds, so the value is 1 + 15 = 16. Tv 0xA8 is
// 0x98 = 152 units past 0x10: 19 stops make 57 thirds, so 2 + 57 = 59.
TEST(CamLibConversions, ApertureAndShutterTimeByRule)
{
    struct Case
    {
        uint32_t code;
        uint8_t av;
        uint8_t tv;
    };
    // Av: thirds at eight units a stop from 0x08; Tv: bulb 0x04..0x0F, then thirds from 0x10.
    const Case reads[] = {
        {0x03, 0, 0},   {0x04, 0, 1},   {0x07, 0, 1},   {0x08, 1, 1},   {0x09, 1, 1},   {0x0C, 2, 1},
        {0x0F, 3, 1},   {0x10, 4, 2},   {0x12, 4, 2},   {0x13, 5, 3},   {0x15, 6, 4},   {0x30, 16, 14},
        {0x32, 16, 14}, {0x38, 19, 17}, {0x3A, 19, 17}, {0x6D, 39, 37}, {0x70, 40, 38}, {0x78, 40, 41},
        {0xA8, 40, 59}, {0xC0, 40, 59}, {0xFF, 40, 59},
    };
    // 0x78 shows the two rules apart: Av clamps at 40, while Tv counts on to 41, since its thirds
    // start at 0x10.
    for (const Case &c : reads) {
        EXPECT_EQ(AvToRemote(c.code), c.av) << "Av of 0x" << std::hex << c.code;
        EXPECT_EQ(TvToRemote(c.code), c.tv) << "Tv of 0x" << std::hex << c.code;
    }
    // Every Av value from 1 to 40 must write a code that reads back as itself, so the write side
    // lands on exact thirds.
    for (int v = 1; v <= 40; ++v)
        EXPECT_EQ(AvToRemote(RemoteAvToSDK(uint8_t(v))), v);
    // The same for every Tv value from 1 to 59, including value 1, bulb, which writes 0x04, the
    // start of its range.
    for (int v = 1; v <= 59; ++v)
        EXPECT_EQ(TvToRemote(RemoteTvToSDK(uint8_t(v))), v);
    EXPECT_EQ(RemoteAvToSDK(RemoteFormatAV5_6), 0x30u);
    EXPECT_EQ(RemoteAvToSDK(RemoteFormatAV91_0), 0x70u);
    EXPECT_EQ(RemoteTvToSDK(RemoteFormatTVBulb), 0x04u);
    EXPECT_EQ(RemoteTvToSDK(RemoteFormatTV20sec), 0x15u);
    EXPECT_EQ(RemoteTvToSDK(RemoteFormatTV1_250), 0x78u);
    EXPECT_EQ(RemoteTvToSDK(RemoteFormatTV1_16000), 0xA8u);
    // Value 0 and value 60, one past the last Tv, are outside the ranges; they write 0xFFFF
    // instead of clamping.
    EXPECT_EQ(RemoteAvToSDK(0), 0xFFFFu);
    EXPECT_EQ(RemoteTvToSDK(60), 0xFFFFu);
}

// Packs the kit's four picture-format bytes into the EOS image-quality code, in the older and the
// newer coding. The newer coding marks "no second picture" by 0x0F0F in the low half, where the
// older one leaves 0x0000. Unpacking is not a strict inverse: 0x00640013 packed from a first size
// of 0 unpacks with both sizes large.
TEST(CamLibEOSImageQuality, PackAndUnpackVectors)
{
    struct Case
    {
        const char *why;
        ImageFormatBytes format; // quality, second quality, size, second size
        // Selects the newer coding; the same format gives 0x00240000 for raw in the older coding
        // and 0x00640F0F in the newer.
        bool newCoding;
        uint32_t code;
    };
    const Case packs[] = {
        {"large fine JPEG", {RemoteFormatQualityFine, 0, RemoteFormatSizeLarge, 0}, false, 0x00130000},
        {"large fine JPEG, newer coding marks no second picture",
         {RemoteFormatQualityFine, 0, RemoteFormatSizeLarge, 0},
         true,
         0x00130F0F},
        {"raw alone", {RemoteFormatQualityRAW, 0, 0, 0}, false, 0x00240000},
        {"raw alone, newer coding", {RemoteFormatQualityRAW, 0, 0, 0}, true, 0x00640F0F},
        {"raw with a large fine JPEG",
         {RemoteFormatQualityRAW, RemoteFormatQualityFine, 0, RemoteFormatSizeLarge},
         true,
         0x00640013},
        {"a quality without code fills its nibble",
         {RemoteFormatQualityEconomy, 0, RemoteFormatSizeMedium3, 0},
         false,
         0x0F1F0000},
    };
    // Economy has no EOS quality code, so its nibble is filled with 0xF, which gives 0x0F1F0000 in
    // the older coding.
    for (const Case &c : packs)
        EXPECT_EQ(PackEOSImageQuality(c.format, c.newCoding), c.code) << c.why;

    const Case unpacks[] = {
        {"raw with a JPEG",
         {RemoteFormatQualityRAW, RemoteFormatQualityFine, RemoteFormatSizeLarge, RemoteFormatSizeLarge},
         true,
         0x00640013},
        {"compression 0 in the newer coding is superfine",
         {RemoteFormatQualitySuperfine, 0, RemoteFormatSizeLarge, 0},
         true,
         0x00100F0F},
        {"older raw coding", {RemoteFormatQualityRAW, 0, RemoteFormatSizeLarge, 0}, false, 0x00240000},
        {"small normal JPEG", {RemoteFormatQualityNormal, 0, RemoteFormatSizeSmall, 0}, false, 0x02120000},
    };
    // Compares whole ImageFormatBytes, so every unpack case states both qualities and both sizes,
    // including sizes the pack case left at 0.
    for (const Case &c : unpacks)
        EXPECT_EQ(UnpackEOSImageQuality(c.code, c.newCoding), c.format) << c.why;
}

// The cache file is a 4-byte version, here 286, followed by the 309 group bytes: 313 bytes in all.
// A file of another version or length is refused, and the caller's buffer is left unchanged.
TEST(CamLibCapabilitiesCache, ReadsOnlyItsOwnVersionAndLength)
{
    const QString dir = test::freshDir(QStringLiteral("cache"));
    uint8_t groups[309];
    // Alternating 0 and 1 makes a shifted or partly copied read show up in the memcmp.
    for (int i = 0; i < 309; ++i)
        groups[i] = uint8_t(i % 2);
    // Written into a folder that does not exist yet.
    const QString file = dir + QStringLiteral("/deeper/still/PowerShot Mode16");
    // The file lies two folders below a fresh directory, so the write must create the missing
    // folders itself.
    WriteCapabilitiesCache(file, groups);
    const QByteArray bytes = test::readFile(file);
    ASSERT_EQ(bytes.size(), 313);
    int32_t version;
    // memcpy in host order; the check expects 286 as the host reads it.
    std::memcpy(&version, bytes.constData(), 4);
    EXPECT_EQ(version, 286);

    uint8_t read[309];
    // Filled with 0xAA first so that a read which copied only part of the groups fails the memcmp.
    std::memset(read, 0xAA, sizeof read);
    EXPECT_TRUE(ReadCapabilitiesCache(file, read));
    EXPECT_EQ(std::memcmp(read, groups, 309), 0);

    struct Case
    {
        const char *why;
        QByteArray content;
    };
    QByteArray foreign = bytes;
    // char(285) wraps to 29, one below the low byte of 286, so on a little-endian host the stored
    // version reads 285.
    foreign[0] = char(285);
    const Case rejected[] = {
        {"version 285", foreign},
        {"one byte short", bytes.left(312)},
        {"empty", QByteArray()},
    };
    // Each bad file is written to the same path in turn; the output starts as 0x5A, and a refused
    // read must not change its first or last byte.
    for (const Case &c : rejected) {
        const QString path = test::writeFile(dir + QStringLiteral("/bad"), c.content);
        uint8_t untouched[309];
        std::memset(untouched, 0x5A, sizeof untouched);
        EXPECT_FALSE(ReadCapabilitiesCache(path, untouched)) << c.why;
        EXPECT_EQ(untouched[0], 0x5A) << c.why;
        EXPECT_EQ(untouched[308], 0x5A) << c.why;
    }
    // A file that does not exist is refused like a bad one.
    EXPECT_FALSE(ReadCapabilitiesCache(dir + QStringLiteral("/missing"), read));
}

// The model name becomes a single file name. Slashes, backslashes and control characters turn into
// '_', and so do the dots of a name that is only "." or "..". Dots elsewhere stay, as in
// ".._.._etc_passwd".
TEST(CamLibCapabilitiesCache, ModelNamesBecomeOneSafeFileNameComponent)
{
    struct Case
    {
        QString model;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("PowerShot G3"), QStringLiteral("PowerShot G3")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral("a\\b"), QStringLiteral("a_b")},
        {QStringLiteral("tab\there\n"), QStringLiteral("tab_here_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("__")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SafeModelFileName(c.model), c.expected) << c.model.toStdString();
    // The cache path is the folder, '/', the cleaned model name, then " Mode" and the mode number:
    // "a/b" in mode 16 gives "/cache/a_b Mode16".
    EXPECT_EQ(CapabilitiesCacheFileName(QStringLiteral("/cache"), QStringLiteral("a/b"), 16),
              QStringLiteral("/cache/a_b Mode16"));
}
