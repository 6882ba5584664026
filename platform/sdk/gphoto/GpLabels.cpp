/*
 * Holds, as constant tables keyed by name, the labels libgphoto2 shows for Canon property codes,
 * and converts between a code and its label. A caller looks a table up once with labelTable and
 * passes the pointer to labelOf and codeOf, which scan its rows in order. A null table is accepted
 * and leaves only the "Unknown value" hex form, which both directions share so that an unlisted
 * code survives a round trip. EOS image quality uses no table: eosQualityLabel and eosQualityCode
 * pack and unpack size, format and compression fields, adjusting for the older coding when legacy
 * is set. Nothing here changes after static initialisation.
 */
#include "platform/sdk/gphoto/GpCore.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace qzl::sdk::gphoto {

// The labels libgphoto2's PTP driver shows for the codes of Canon's properties, table by table as it
// holds them (its config.c), then those of its canon driver (its library.c). The codes are those our camera libraries carry, so a code travels to the
// camera as the label libgphoto2 turns back into it. Where two codes share a label, the first row
// with that label is the one a label reads as: the third-stop code the kit's tables use.
struct LabelTable
{
    // The key labelTable compares against, exactly and case-sensitively.
    const char *name;
    // Rows are scanned in order and the first match wins in both directions, so order decides
    // duplicates: in canon_expcompensation2 code 0x8 reads as "1", not "1.0", while both "1" and
    // "1.0" read back as 0x8.
    std::vector<std::pair<uint32_t, const char *>> rows;
};

namespace {

// Static constant storage, so the pointers labelTable hands out stay valid for the whole program;
// a second table with an existing name would never be found, as the earlier one is returned first.
const LabelTable kTables[] = {
    {"canon_aperture",
     {
      {0x0, "implicit auto"}, {0xFFFF, "auto"}, {0x8, "1"}, {0xB, "1.1"}, {0xD, "1.2"}, {0xC, "1.2"},
      {0x10, "1.4"}, {0x13, "1.6"}, {0x15, "1.8"}, {0x14, "1.8"}, {0x18, "2"}, {0x1B, "2.2"},
      {0x1D, "2.5"}, {0x1C, "2.5"}, {0x20, "2.8"}, {0x23, "3.2"}, {0x25, "3.5"}, {0x24, "3.5"},
      {0x28, "4"}, {0x2B, "4.5"}, {0x2C, "4.5"}, {0x2D, "5"}, {0x30, "5.6"}, {0x33, "6.3"}, {0x34, "6.7"},
      {0x35, "7.1"}, {0x38, "8"}, {0x3B, "9"}, {0x3C, "9.5"}, {0x3D, "10"}, {0x40, "11"}, {0x43, "13"},
      {0x44, "13"}, {0x45, "14"}, {0x48, "16"}, {0x4B, "18"}, {0x4C, "19"}, {0x4D, "20"}, {0x50, "22"},
      {0x53, "25"}, {0x54, "27"}, {0x55, "29"}, {0x58, "32"}, {0x5B, "36"}, {0x5C, "38"}, {0x5D, "40"},
      {0x60, "45"}, {0x63, "51"}, {0x64, "54"}, {0x65, "57"}, {0x68, "64"}, {0x6B, "72"}, {0x6C, "76"},
      {0x6D, "81"}, {0x70, "91"}}},
    {"canon_shutterspeed",
     {
      {0x0, "auto"}, {0x4, "bulb"}, {0xC, "bulb"}, {0x10, "30"}, {0x13, "25"}, {0x14, "20.3"},
      {0x15, "20"}, {0x18, "15"}, {0x1B, "13"}, {0x1C, "10"}, {0x1D, "10.3"}, {0x20, "8"}, {0x23, "6.3"},
      {0x24, "6"}, {0x25, "5"}, {0x28, "4"}, {0x2B, "3.2"}, {0x2C, "3"}, {0x2D, "2.5"}, {0x30, "2"},
      {0x33, "1.6"}, {0x34, "1.5"}, {0x35, "1.3"}, {0x38, "1"}, {0x3B, "0.8"}, {0x3C, "0.7"},
      {0x3D, "0.6"}, {0x40, "0.5"}, {0x43, "0.4"}, {0x45, "0.3"}, {0x44, "0.3"}, {0x48, "1/4"},
      {0x4B, "1/5"}, {0x4D, "1/6"}, {0x4C, "1/6"}, {0x50, "1/8"}, {0x53, "1/10"}, {0x54, "1/10"},
      {0x55, "1/13"}, {0x58, "1/15"}, {0x5B, "1/20"}, {0x5C, "1/20"}, {0x5D, "1/25"}, {0x60, "1/30"},
      {0x63, "1/40"}, {0x64, "1/45"}, {0x65, "1/50"}, {0x68, "1/60"}, {0x6B, "1/80"}, {0x6C, "1/90"},
      {0x6D, "1/100"}, {0x70, "1/125"}, {0x73, "1/160"}, {0x74, "1/180"}, {0x75, "1/200"}, {0x78, "1/250"},
      {0x7B, "1/320"}, {0x7C, "1/350"}, {0x7D, "1/400"}, {0x80, "1/500"}, {0x83, "1/640"}, {0x84, "1/750"},
      {0x85, "1/800"}, {0x88, "1/1000"}, {0x8B, "1/1250"}, {0x8C, "1/1500"}, {0x8D, "1/1600"},
      {0x90, "1/2000"}, {0x93, "1/2500"}, {0x94, "1/3000"}, {0x95, "1/3200"}, {0x98, "1/4000"},
      {0x9B, "1/5000"}, {0x9C, "1/6000"}, {0x9D, "1/6400"}, {0xA0, "1/8000"}}},
    {"canon_isospeed",
     {
      {0xFFFF, "Factory Default"}, {0x28, "6"}, {0x30, "12"}, {0x38, "25"}, {0x40, "50"}, {0x43, "64"},
      {0x45, "80"}, {0x48, "100"}, {0x4B, "125"}, {0x4D, "160"}, {0x50, "200"}, {0x53, "250"},
      {0x55, "320"}, {0x58, "400"}, {0x5B, "500"}, {0x5D, "640"}, {0x60, "800"}, {0x63, "1000"},
      {0x65, "1250"}, {0x68, "1600"}, {0x6B, "2000"}, {0x6D, "2500"}, {0x70, "3200"}, {0x73, "4000"},
      {0x75, "5000"}, {0x78, "6400"}, {0x7B, "8000"}, {0x7D, "10000"}, {0x80, "12800"}, {0x83, "16000"},
      {0x85, "20000"}, {0x88, "25600"}, {0x8B, "32000"}, {0x8D, "40000"}, {0x90, "51200"}, {0x93, "64000"},
      {0x95, "80000"}, {0x98, "102400"}, {0xA0, "204800"}, {0xA8, "409600"}, {0xB0, "819200"},
      {0x0, "Auto"}}},
    {"canon_expcompensation2",
     {
      {0x28, "5"}, {0x25, "4.6"}, {0x24, "4.5"}, {0x23, "4.3"}, {0x20, "4"}, {0x1D, "3.6"}, {0x1C, "3.5"},
      {0x1B, "3.3"}, {0x18, "3"}, {0x15, "2.6"}, {0x14, "2.5"}, {0x13, "2.3"}, {0x10, "2"}, {0xD, "1.6"},
      {0xC, "1.5"}, {0xB, "1.3"}, {0x8, "1"}, {0x8, "1.0"}, {0x5, "0.6"}, {0x4, "0.5"}, {0x3, "0.3"},
      {0x0, "0"}, {0xFD, "-0.3"}, {0xFC, "-0.5"}, {0xFB, "-0.6"}, {0xF8, "-1"}, {0xF8, "-1.0"},
      {0xF5, "-1.3"}, {0xF4, "-1.5"}, {0xF3, "-1.6"}, {0xF0, "-2"}, {0xED, "-2.3"}, {0xEC, "-2.5"},
      {0xEB, "-2.6"}, {0xE8, "-3"}, {0xE5, "-3.3"}, {0xE4, "-3.5"}, {0xE3, "-3.6"}, {0xE0, "-4"},
      {0xDD, "-4.3"}, {0xDC, "-4.5"}, {0xDB, "-4.6"}, {0xD8, "-5"}}},
    {"canon_expcompensation",
     {
      {0xFF, "Factory Default"}, {0x0, "+3"}, {0x3, "+2 2/3"}, {0x4, "+2 1/2"}, {0x5, "+2 1/3"},
      {0x8, "+2"}, {0xB, "+1 2/3"}, {0xC, "+1 1/2"}, {0xD, "+1 1/3"}, {0x10, "+1"}, {0x13, "+2/3"},
      {0x14, "+1/2"}, {0x15, "+1/3"}, {0x18, "0"}, {0x1B, "-1/3"}, {0x1C, "-1/2"}, {0x1D, "-2/3"},
      {0x20, "-1"}, {0x23, "-1 1/3"}, {0x24, "-1 1/2"}, {0x25, "-1 2/3"}, {0x28, "-2"}, {0x2B, "-2 1/3"},
      {0x2C, "-2 1/2"}, {0x2D, "-2 2/3"}, {0x30, "-3"}}},
    {"canon_eos_whitebalance",
     {
      {0x0, "Auto"}, {0x1, "Daylight"}, {0x2, "Cloudy"}, {0x3, "Tungsten"}, {0x4, "Fluorescent"},
      {0x5, "Flash"}, {0x6, "Manual"}, {0x7, "Unknown 7"}, {0x8, "Shadow"}, {0x9, "Color Temperature"},
      {0xA, "Custom Whitebalance: PC-1"}, {0xB, "Custom Whitebalance: PC-2"},
      {0xC, "Custom Whitebalance: PC-3"}, {0xF, "Manual 2"}, {0x10, "Manual 3"}, {0x12, "Manual 4"},
      {0x13, "Manual 5"}, {0x14, "Custom Whitebalance: PC-4"}, {0x15, "Custom Whitebalance: PC-5"},
      {0x17, "AWB White"}}},
    {"canon_whitebalance",
     {
      {0x0, "Auto"}, {0x1, "Daylight"}, {0x2, "Cloudy"}, {0x3, "Tungsten"}, {0x4, "Fluorescent"},
      {0x6, "Custom"}, {0x7, "Fluorescent H"}, {0x9, "Color Temperature"},
      {0xA, "Custom Whitebalance PC-1"}, {0xB, "Custom Whitebalance PC-2"},
      {0xC, "Custom Whitebalance PC-3"}, {0xD, "Missing Number"}, {0xE, "Fluorescent H"}}},
    {"canon_eos_autoexposuremode",
     {
      {0x0, "P"}, {0x1, "TV"}, {0x2, "AV"}, {0x3, "Manual"}, {0x4, "Bulb"}, {0x5, "A_DEP"}, {0x6, "DEP"},
      {0x7, "Custom"}, {0x8, "Lock"}, {0x9, "Green"}, {0xA, "Night Portrait"}, {0xB, "Sports"},
      {0xC, "Portrait"}, {0xD, "Landscape"}, {0xE, "Closeup"}, {0xF, "Flash Off"}, {0x10, "C2"},
      {0x11, "C3"}, {0x13, "Creative Auto"}, {0x14, "Movie"}, {0x16, "Auto"},
      {0x17, "Handheld Night Scene"}, {0x18, "HDR Backlight Control"}, {0x19, "SCN"}, {0x1B, "Food"},
      {0x1E, "Grainy B/W"}, {0x1F, "Soft focus"}, {0x20, "Toy camera effect"}, {0x21, "Fish-eye effect"},
      {0x22, "Water painting effect"}, {0x23, "Miniature effect"}, {0x24, "HDR art standard"},
      {0x25, "HDR art vivid"}, {0x26, "HDR art bold"}, {0x27, "HDR art embossed"}, {0x2D, "Panning"},
      {0x31, "HDR"}, {0x32, "Self Portrait"}, {0x33, "Hybrid Auto"}, {0x34, "Smooth skin"}, {0x37, "Fv"}}},
    {"canon_shootmode",
     {
      {0x1, "Auto"}, {0x2, "TV"}, {0x3, "AV"}, {0x4, "Manual"}, {0x5, "A_DEP"}, {0x6, "M_DEP"},
      {0x7, "Bulb"}}},
    {"canon_eos_drive_mode",
     {
      {0x0, "Single"}, {0x1, "Continuous"}, {0x2, "Video"}, {0x4, "Continuous high speed"},
      {0x5, "Continuous low speed"}, {0x6, "Single: Silent shooting"}, {0x7, "Continuous timer"},
      {0x10, "Timer 10 sec"}, {0x11, "Timer 2 sec"}, {0x12, "Super high speed continuous shooting"},
      {0x13, "Single silent"}, {0x14, "Continuous silent"}, {0x15, "Silent HS continuous"},
      {0x16, "Silent LS continuous"}}},
    {"eos_focusmodes",
     {
      {0x0, "One Shot"}, {0x1, "AI Servo"}, {0x2, "AI Focus"}, {0x3, "Manual"}}},
    {"canon_meteringmode",
     {
      {0x0, "Center-weighted"}, {0x1, "Spot"}, {0x2, "Average"}, {0x3, "Evaluative"}, {0x4, "Partial"},
      {0x5, "Center-weighted average"}, {0x6, "Spot metering interlocked with AF frame"},
      {0x7, "Multi spot"}}},
    {"canon_eos_colorspace",
     {
      {0x1, "sRGB"}, {0x2, "AdobeRGB"}}},
    {"canon_eos_cameraoutput",
     {
      {0x0, "Off"}, {0x1, "TFT"}, {0x2, "PC"}, {0x3, "TFT + PC"}, {0x4, "MOBILE"}, {0x5, "TFT + MOBILE"},
      {0x6, "PC + MOBILE"}, {0x7, "TFT + PC + MOBILE"}, {0x8, "MOBILE2"}, {0x9, "TFT + MOBILE2"},
      {0xA, "PC + MOBILE2"}, {0xB, "TFT + PC + MOBILE2"}}},
    {"canon_cameraoutput",
     {
      {0x0, "Undefined"}, {0x1, "LCD"}, {0x2, "Video OUT"}, {0x3, "Off"}}},
    {"canon_quality",
     {
      {0x0, "undefined"}, {0x1, "economy"}, {0x2, "normal"}, {0x3, "fine"}, {0x4, "lossless"},
      {0x5, "superfine"}}},
    {"canon_size",
     {
      {0x0, "Large"}, {0x1, "Medium 1"}, {0x3, "Medium 2"}, {0x7, "Medium 3"}, {0x2, "Small"}}},
    {"canon_flash",
     {
      {0x0, "off"}, {0x1, "auto"}, {0x2, "on"}, {0x3, "red eye suppression"}, {0x4, "fill in"},
      {0x5, "auto + red eye suppression"}, {0x6, "on + red eye suppression"}}},
    {"canon_afdistance",
     {
      {0x0, "Manual"}, {0x1, "Auto"}, {0x2, "Unknown"}, {0x3, "Zone Focus (Close-up)"},
      {0x4, "Zone Focus (Very Close)"}, {0x5, "Zone Focus (Close)"}, {0x6, "Zone Focus (Medium)"},
      {0x7, "Zone Focus (Far)"}, {0x8, "Zone Focus (Reserved 1)"}, {0x9, "Zone Focus (Reserved 2)"},
      {0xA, "Zone Focus (Reserved 3)"}, {0xB, "Zone Focus (Reserved 4)"}}},
    {"canon_focuspoints",
     {
      {0x1000, "Focusing Point on Center Only, Manual"}, {0x1001, "Focusing Point on Center Only, Auto"},
      {0x3000, "Multiple Focusing Points (No Specification), Manual"},
      {0x3001, "Multiple Focusing Points, Auto"}, {0x3002, "Multiple Focusing Points (Right)"},
      {0x3003, "Multiple Focusing Points (Center)"}, {0x3004, "Multiple Focusing Points (Left)"}}},
    {"canon_photoeffect",
     {
      {0x0, "Off"}, {0x1, "Vivid"}, {0x2, "Neutral"}, {0x3, "Low sharpening"}, {0x4, "Sepia"},
      {0x5, "Black & white"}}},
    {"canon_assistlight",
     {
      {0x0, "On"}, {0x1, "Off"}}},
    {"canon_beepmode",
     {
      {0x0, "Off"}, {0x1, "On"}}},
    {"canon_selftimer",
     {
      {0x0, "Not used"}, {0x64, "10 seconds"}, {0x14, "2 seconds"}}},
    {"canon_fullview_fileformat",
     {
      {0x0, "Undefined"}, {0x1, "JPEG"}, {0x2, "CRW"}}},
    // The tables of libgphoto2's canon driver (the older protocol), in the codes of the older-PowerShot
    // library; its image format holds the picture quality in the high byte and the size in the low one.
    {"cd_iso",
     {
      {0x40, "50"}, {0x48, "100"}, {0x4B, "125"}, {0x4D, "160"}, {0x50, "200"}, {0x53, "250"},
      {0x55, "320"}, {0x58, "400"}, {0x5B, "500"}, {0x5D, "640"}, {0x60, "800"}, {0x63, "1000"},
      {0x65, "1250"}, {0x68, "1600"}, {0x70, "3200"}}},
    {"cd_shutterspeed",
     {
      {0x4, "Bulb"}, {0x10, "30"}, {0x13, "25"}, {0x15, "20"}, {0x18, "15"}, {0x1B, "13"}, {0x1D, "10"},
      {0x20, "8"}, {0x23, "6"}, {0x25, "5"}, {0x28, "4"}, {0x2B, "3.2"}, {0x2D, "2.5"}, {0x30, "2"},
      {0x32, "1.6"}, {0x35, "1.3"}, {0x38, "1"}, {0x3B, "0.8"}, {0x3D, "0.6"}, {0x40, "0.5"},
      {0x43, "0.4"}, {0x45, "0.3"}, {0x48, "1/4"}, {0x4B, "1/5"}, {0x4D, "1/6"}, {0x50, "1/8"},
      {0x53, "1/10"}, {0x55, "1/13"}, {0x58, "1/15"}, {0x5B, "1/20"}, {0x5D, "1/25"}, {0x60, "1/30"},
      {0x63, "1/40"}, {0x65, "1/50"}, {0x68, "1/60"}, {0x6B, "1/80"}, {0x6D, "1/100"}, {0x70, "1/125"},
      {0x73, "1/160"}, {0x75, "1/200"}, {0x78, "1/250"}, {0x7B, "1/320"}, {0x7D, "1/400"}, {0x80, "1/500"},
      {0x83, "1/640"}, {0x85, "1/800"}, {0x88, "1/1000"}, {0x8B, "1/1250"}, {0x8D, "1/1600"},
      {0x90, "1/2000"}, {0x93, "1/2500"}, {0x95, "1/3200"}, {0x98, "1/4000"}, {0x9A, "1/5000"},
      {0x9D, "1/6400"}, {0xA0, "1/8000"}}},
    {"cd_aperture",
     {
      {0xD, "1.2"}, {0x10, "1.4"}, {0x13, "1.6"}, {0x15, "1.8"}, {0x18, "2.0"}, {0x1B, "2.2"},
      {0x1D, "2.5"}, {0x20, "2.8"}, {0x23, "3.2"}, {0x25, "3.5"}, {0x28, "4.0"}, {0x2B, "4.5"},
      {0x2D, "5.0"}, {0x30, "5.6"}, {0x33, "6.3"}, {0x35, "7.1"}, {0x38, "8"}, {0x3B, "9"}, {0x3D, "10"},
      {0x40, "11"}, {0x43, "13"}, {0x45, "14"}, {0x48, "16"}, {0x4B, "18"}, {0x4D, "20"}, {0x50, "22"},
      {0x53, "25"}, {0x55, "29"}, {0x58, "32"}}},
    {"cd_exposurecompensation",
     {
      {0x8, "+2"}, {0xB, "+1 2/3"}, {0xC, "+1 1/2"}, {0xD, "+1 1/3"}, {0x10, "+1"}, {0x13, "+2/3"},
      {0x14, "+1/2"}, {0x15, "+1/3"}, {0x18, "0"}, {0x1B, "-1/3"}, {0x1C, "-1/2"}, {0x1D, "-2/3"},
      {0x20, "-1"}, {0x23, "-1 1/3"}, {0x24, "-1 1/2"}, {0x25, "-1 2/3"}, {0x28, "-2"}}},
    {"cd_shootingmode",
     {
      {0x0, "AUTO"}, {0x1, "P"}, {0x2, "Tv"}, {0x3, "Av"}, {0x4, "M"}, {0x5, "A-DEP"}, {0x6, "M-DEP"},
      {0x7, "Bulb"}, {0x65, "Manual 2"}, {0x66, "Far scene"}, {0x67, "Fast shutter"},
      {0x68, "Slow shutter"}, {0x69, "Night scene"}, {0x6A, "Gray scale"}, {0x6B, "Sepia"},
      {0x6C, "Portrait"}, {0x6D, "Spot"}, {0x6E, "Macro"}, {0x6F, "BW"}, {0x70, "PanFocus"},
      {0x71, "Vivid"}, {0x72, "Neutral"}, {0x73, "Flash off"}, {0x74, "Long shutter"},
      {0x75, "Super macro"}, {0x76, "Foliage"}, {0x77, "Indoor"}, {0x78, "Fireworks"}, {0x79, "Beach"},
      {0x7A, "Underwater"}, {0x7B, "Snow"}, {0x7C, "Kids and pets"}, {0x7D, "Night snapshot"},
      {0x7E, "Digital macro"}, {0x7F, "MyColors"}, {0x80, "Photo in movie"}}},
    {"cd_flashmode",
     {
      {0x0, "Flash off"}, {0x1, "Flash on"}, {0x2, "Flash auto"}}},
    {"cd_beep",
     {
      {0x0, "Beep off"}, {0x1, "Beep on"}}},
    {"cd_imageformat",
     {
      {0x400, "RAW"}, {0x202, "Small Normal JPEG"}, {0x302, "Small Fine JPEG"},
      {0x201, "Medium Normal JPEG"}, {0x301, "Medium Fine JPEG"}, {0x200, "Large Normal JPEG"},
      {0x300, "Large Fine JPEG"}}},
};

} // namespace

const LabelTable *labelTable(const std::string &name)
{
    // Linear scan; the first table whose name equals the argument wins.
    for (const LabelTable &t : kTables)
        if (name == t.name)
            return &t;
    // An unknown name gives null, which labelOf and codeOf accept, leaving only the hex form.
    return nullptr;
}

std::string labelOf(const LabelTable *table, uint32_t code)
{
    // The first row holding this code supplies the label.
    if (table)
        for (const auto &[c, label] : table->rows)
            if (c == code)
                return label;
    // 32 bytes fit the 14-character prefix, up to eight hex digits and the NUL, so no uint32 value
    // is truncated.
    char text[32];
    // %04x pads to at least four lowercase digits: 0x3E gives "Unknown value 003e", the form
    // codeOf parses back.
    std::snprintf(text, sizeof text, "Unknown value %04x", code);
    return text;
}

namespace {

// The EDSDK image-quality code (newer coding) and libgphoto2's EOS image-format labels.
const char *kSizes[] = {"Large", "Medium", "Small"};
// Indexed by the size field, in the same order as kSizes.
const char *kRawSizes[] = {"RAW", "mRAW", "sRAW"};

// Accepts only sizes 0 to 2 and compression 2 (Normal) or 3 (Fine); anything else returns false
// and leaves label untouched.
bool jpegLabel(uint32_t size, uint32_t compression, std::string &label)
{
    if (size > 2 || (compression != 2 && compression != 3))
        return false;
    // For example size 1 with compression 3 gives "Medium Fine JPEG".
    label = std::string(kSizes[size]) + (compression == 3 ? " Fine" : " Normal") + " JPEG";
    return true;
}

bool newQualityToLabel(uint32_t code, std::string &label)
{
    // The first image's size, format and compression are the nibbles at bits 24, 20 and 16;
    // 0x00130F0F gives size 0, format 1, compression 3, so "Large Fine JPEG".
    const uint32_t size = (code >> 24) & 0xF, format = (code >> 20) & 0xF, compression = (code >> 16) & 0xF;
    // The second image's fields sit at bits 8, 4 and 0; the 0x0F0F filler reads as size 0xF,
    // format 0, compression 0xF.
    const uint32_t size2 = (code >> 8) & 0xF, format2 = (code >> 4) & 0xF, compression2 = code & 0xF;
    // Format 1 is JPEG alone; the second image's fields are not consulted.
    if (format == 1)
        return jpegLabel(size, compression, label);
    // Formats 6 and 2 both read as RAW, so codes of the older coding decode here without
    // translation.
    if (format != 6 && format != 2)
        return false;
    // A larger size would index past kRawSizes.
    if (size > 2)
        return false;
    // The RAW image's compression is never checked, so every compression value gives the same
    // label.
    label = kRawSizes[size];
    // Any second format other than 1, including the 0 of the filler, means RAW alone.
    if (format2 != 1)
        return true;
    std::string second;
    // A second image that is no valid JPEG fails the whole code rather than reading as plain RAW.
    if (!jpegLabel(size2, compression2, second))
        return false;
    // For example 0x00640013 gives "RAW + Large Fine JPEG".
    label += " + " + second;
    return true;
}

// Inverts jpegLabel by building all six valid labels and comparing; the match is exact, so any
// other case or spacing fails.
bool labelToJpeg(const std::string &label, uint32_t &size, uint32_t &compression)
{
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t c : {2u, 3u}) {
            std::string l;
            // The result is ignored because s and c are always within jpegLabel's accepted ranges.
            jpegLabel(s, c, l);
            if (l == label) {
                size = s;
                compression = c;
                return true;
            }
        }
    return false;
}

bool labelToNewQuality(const std::string &label, uint32_t &code)
{
    uint32_t size = 0, compression = 0;
    if (labelToJpeg(label, size, compression)) {
        // JPEG alone carries the 0x0F0F filler to mark no second image: "Small Normal JPEG" gives
        // (2<<24)|(1<<20)|(2<<16)|0x0F0F = 0x02120F0F.
        code = (size << 24) | (1u << 20) | (compression << 16) | 0x0F0F;
        return true;
    }
    const std::size_t plus = label.find(" + ");
    // Without a separator plus is npos and substr keeps the whole label.
    const std::string raw = label.substr(0, plus);
    for (uint32_t s = 0; s < 3; ++s) {
        if (raw != kRawSizes[s])
            continue;
        // RAW is always written as format 6 with compression 4, so a RAW code read with another
        // compression and written back changes that field.
        code = (s << 24) | (6u << 20) | (4u << 16);
        if (plus == std::string::npos) {
            // Plain RAW carries the filler too, e.g. "mRAW" gives 0x01640F0F.
            code |= 0x0F0F;
            return true;
        }
        uint32_t size2 = 0, compression2 = 0;
        // plus + 3 skips the " + " separator; when the second part is no known JPEG label the
        // result is false, but code already holds the RAW part set above.
        if (!labelToJpeg(label.substr(plus + 3), size2, compression2))
            return false;
        // For example "sRAW + Large Fine JPEG" gives (2<<24)|(6<<20)|(4<<16)|(1<<4)|3 =
        // 0x02640013.
        code |= (size2 << 8) | (1u << 4) | compression2;
        return true;
    }
    // Neither a JPEG label nor one starting with a RAW size: code is left unwritten.
    return false;
}


} // namespace

bool eosQualityLabel(uint32_t code, bool legacy, std::string &label)
{
    // The older coding's zero low half is given the newer filler before decoding; its format 2
    // needs no change, since newQualityToLabel reads 2 as RAW. For example 0x00240000 becomes
    // 0x00240F0F and reads as "RAW".
    if (legacy) {
        // The older coding leaves an absent second image 0 and calls RAW format 2.
        if ((code & 0xFFFF) == 0)
            code |= 0x0F0F;
    }
    return newQualityToLabel(code, label);
}

bool eosQualityCode(const std::string &label, bool legacy, uint32_t &code)
{
    // The newer coding is built first and only then adjusted, so both codings share
    // labelToNewQuality.
    if (!labelToNewQuality(label, code))
        return false;
    if (legacy) {
        // The filler becomes zero: 0x02120F0F turns into 0x02120000, while a RAW + JPEG code keeps
        // its second half.
        if ((code & 0xFFFF) == 0x0F0F)
            code &= ~0xFFFFu;
        // Only the format nibble changes, 6 to 2: 0x00640013 becomes 0x00240013.
        if (((code >> 20) & 0xF) == 6)
            code = (code & ~0x00F00000u) | 0x00200000u;
    }
    return true;
}

bool codeOf(const LabelTable *table, const std::string &label, uint32_t &code)
{
    // The first row with an equal label wins, so a label several codes share reads as the
    // earliest: in canon_aperture "1.2" gives 0xD, never 0xC.
    if (table)
        for (const auto &[c, l] : table->rows)
            if (label == l) {
                code = c;
                return true;
            }
    // The hex form is tried when the table has no match and also when the table is null.
    unsigned value = 0;
    char rest = 0;
    // sscanf returns 1 only when hex digits were read and nothing follows them; trailing text
    // fills rest, makes the count 2 and is refused. "Unknown value 003e" gives 0x3E.
    if (std::sscanf(label.c_str(), "Unknown value %x%c", &value, &rest) == 1) {
        code = value;
        return true;
    }
    // Neither a row's label nor the hex form: code is left untouched.
    return false;
}

} // namespace qzl::sdk::gphoto
