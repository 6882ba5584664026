/*
 * Turns a camera library result code into English text by matching its low 16 bits against a fixed
 * table, and gives a generic unknown-error text for anything unmatched. The camera back end puts
 * this text, with the name of the failing call, into its exception and failure messages.
 */
#include "camera/CDERRORCODES.h"

#include <algorithm>
#include <iterator>

namespace qzl {

namespace {

// Pairs a result's low 16 bits with its message; the strings are literals, so the table owns
// nothing and needs no cleanup.
struct ErrorText
{
    uint16_t code;
    const char *text;
};

// Keyed by the low 16 bits of a result; the high bits (component and severity) play no part.
constexpr ErrorText kTexts[] = {
    {0x01, "Unimplemented"},
    {0x02, "Internal error"},
    {0x03, "Memory allocation failed"},
    {0x04, "Memory free failed"},
    {0x05, "Operation cancelled"},
    {0x06, "Incompatible version"},
    {0x07, "Not supported"},
    {0x08, "Unexpected exception"},
    {0x09, "Protection violation"},
    {0x0A, "Mission subcomponent"},
    {0x0B, "Selection unavailable"},
    {0x20, "File IO error"},
    {0x21, "File too many open"},
    {0x22, "File not found"},
    {0x23, "File open error"},
    {0x24, "File close error"},
    {0x25, "File seek error"},
    {0x26, "File tell error"},
    {0x27, "File read error"},
    {0x28, "File write error"},
    {0x29, "File permission error"},
    {0x2A, "File disk full error"},
    {0x2B, "File already exists"},
    {0x2C, "File format unrecognized"},
    {0x2D, "File data corrupt"},
    {0x2E, "File naming not applicable"},
    {0x40, "Directory not found"},
    {0x41, "Directory IO error"},
    {0x42, "Directory entry not found"},
    {0x43, "Directory entry exists"},
    {0x44, "Directory not empty"},
    {0x50, "Properties unavailable"},
    {0x51, "Properties mismatch"},
    {0x53, "Properties not loaded"},
    {0x60, "Invalid parameter"},
    {0x61, "Invalid handle"},
    {0x62, "Invalid pointer"},
    {0x63, "Invalid index"},
    {0x64, "Invalid length"},
    {0x65, "Invalid function pointer"},
    {0x66, "Invalid sort function"},
    {0x80, "Device not found"},
    {0x81, "Device busy"},
    {0x82, "Device invalid"},
    {0x83, "Device emergency"},
    {0x84, "Device memory full"},
    {0x85, "Device internal error"},
    {0x86, "Device invalid parameter"},
    {0x87, "Device no disk"},
    {0x88, "Device disk error"},
    {0x89, "Device CompactFlash gate changed"},
    {0x8A, "Device dial changed"},
    {0x8B, "Device not installed"},
    {0x8C, "Device stay awake"},
    {0x8D, "Device not released"},
    {0xA0, "Stream IO error"},
    {0xA1, "Stream not open"},
    {0xA2, "Stream already open"},
    {0xA3, "Stream open error"},
    {0xA4, "Stream close error"},
    {0xA5, "Stream seek error"},
    {0xA6, "Stream tell error"},
    {0xA7, "Stream read error"},
    {0xA8, "Stream write error"},
    {0xA9, "Stream permission error"},
    {0xAA, "Stream could not begin thread"},
    {0xAB, "Stream bad options"},
    {0xAC, "Stream end of stream"},
    {0xC0, "Communication port in use"},
    {0xC1, "Communication disconnected"},
    {0xC2, "Communication device incompatible"},
    {0xC3, "Communication buffer full"},
    {0xC4, "Communication USB bus error"},
    {0xD0, "USB device lock error"},
    {0xD1, "USB device unlock error"},
    {0xE0, "STI unknown error"},
    {0xE1, "STI internal error"},
    {0xE2, "STI device create error"},
    {0xE3, "STI device release error"},
    {0xE4, "STI device not launched"},
    {0xF0, "Enum not applicable"},
    {0xF1, "Invalid function call"},
    {0xF2, "Handle not found"},
    {0xF3, "Invalid ID"},
    {0xF4, "Wait timeout error"},
};

} // namespace

QString CDErrorText(uint32_t result)
{
    // Masking drops the high bits, so 0x80000022 and 0x00000022 both become 0x22 and read "File
    // not found".
    const uint16_t code = uint16_t(result & 0xFFFF);
    // A linear scan, so the table need not be sorted; if a code were listed twice, the first row
    // would win.
    const auto it = std::find_if(std::begin(kTexts), std::end(kTexts),
                                 [code](const ErrorText &e) { return e.code == code; });
    // Codes absent from the table fall to the fixed fallback, including 0 and gaps such as 0x0C or
    // 0x52; fromLatin1 is enough because every text is plain ASCII.
    return it == std::end(kTexts) ? QStringLiteral("Unkown error") : QString::fromLatin1(it->text);
}

} // namespace qzl
