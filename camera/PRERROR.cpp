/*
 * Maps a camera library result to an English message text, just as EDSDKErrorText does for EOS
 * results. Only the low 16 bits pick a row of the constant table kTexts, found by an in-order
 * scan, and a code with no row gets a fixed fallback. The codes differ from the EOS table's:
 * 0x0021 is "Invalid parameter" here but "File too many open" there, so the two lookups cannot
 * stand in for each other.
 */
#include "camera/PRERROR.h"

#include <algorithm>
#include <iterator>

namespace qzl {

namespace {

// Same layout as the EOS row type, but it sits in its own anonymous namespace, so the two files'
// definitions do not clash at link time.
struct ErrorText
{
    uint16_t code;
    const char *text;
};

// Keyed by the low 16 bits of a result; the texts are the program's own, spelling included.
constexpr ErrorText kTexts[] = {
    {0x0001, "Unimplemented"},
    {0x0002, "Internal error"},
    {0x0003, "Memory allocation failed"},
    {0x0004, "Memory free failed"},
    {0x0005, "Operation cancelled"},
    {0x0006, "Incompatible version"},
    {0x0007, "Not supported"},
    {0x0008, "Unexpected exception"},
    {0x0009, "Protection violation"},
    {0x000A, "Mission subcomponent"},
    {0x000B, "Selection unavailable"},
    {0x0021, "Invalid parameter"},
    {0x0022, "Invalid handle"},
    {0x0061, "Invalid function call"},
    {0x0062, "Wait timeout error"},
    {0x0063, "Insufficient buffer"},
    {0x0064, "Event callback exists"},
    {0x2000, "Undefined"},
    {0x2002, "General error"},
    {0x2003, "Session not ppen"},
    {0x2004, "Invalid transaction ID"},
    {0x2005, "Operation not supported"},
    {0x2006, "Parameter not supported"},
    {0x2007, "Incomplete transfer"},
    {0x2008, "Invalid storage ID"},
    {0x2009, "Invalid object handle"},
    {0x200A, "Device property not supported"},
    {0x200B, "Invalid object format code"},
    {0x200C, "Store full"},
    {0x200D, "Object write protected"},
    {0x200E, "Store read only"},
    {0x200F, "Access denied"},
    {0x2010, "No thumbnail present"},
    {0x2011, "Self test failed"},
    {0x2012, "Partial deletion"},
    {0x2013, "Store not available"},
    {0x2014, "Selection by format unsupported"},
    {0x2015, "No valid object info"},
    {0x2016, "Invalid code format"},
    {0x2017, "Unknown vendor code"},
    {0x2018, "Capture already terminated"},
    {0x2019, "Device busy"},
    {0x201A, "Invalid parent object"},
    {0x201B, "Invalid device property format"},
    {0x201C, "Invalid device property value"},
    {0x201D, "Invalid parameter"},
    {0x201E, "Session already open"},
    {0x201F, "Transaction cancelled"},
    {0x2020, "Destination unsupported"},
    {0xA000, "Extension undefined"},
    {0xA001, "Extension unknown command received"},
    {0xA002, "Extension memoey allocation failed"},
    {0xA003, "Extension internal error"},
    {0xA004, "Extension dir IO error"},
    {0xA005, "Extension refused by other process"},
    {0xA006, "Extension cover closed"},
    {0xA007, "Extension no release"},
    {0xA008, "Extension device is hot"},
    {0xA009, "Extension low battery"},
    {0xA00A, "Extension already exit"},
};
// Pins the row count at 60, so an added or removed row breaks the build until this number is
// changed too.
static_assert(std::size(kTexts) == 60);

} // namespace

QString PRErrorText(uint32_t result)
{
    // For example, 0xDEAD2019 keeps 0x2019 and returns "Device busy".
    const uint16_t code = uint16_t(result & 0xFFFF);
    const auto it = std::find_if(std::begin(kTexts), std::end(kTexts),
                                 [code](const ErrorText &e) { return e.code == code; });
    // Codes 0x0021 and 0x201D share the text "Invalid parameter", so the text alone does not tell
    // which of them came back. A result of 0 has no row and gets the fallback.
    return it == std::end(kTexts) ? QStringLiteral("Unkown error") : QString::fromLatin1(it->text);
}

} // namespace qzl
