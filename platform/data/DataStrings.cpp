/*
 * Registers the data layer's message texts, each keyed by its DataStringId, under the
 * platform/data name. The %1 and %2 markers are filled in with arg() where the texts are used.
 */
#include "platform/data/DataStrings.h"

#include "base/ResStr.h"

namespace qzl::data {

void registerDataStrings()
{
    static constexpr ResStrEntry table[] = {
        {kDataFieldNotFound, "Field '%1' not found"},
        {kDataNotConnected, "Database not connected"},
        {kDataUnsupportedType, "Field '%1' has a type this program does not read (%2)"},
        {kDataNotOpen, "Dataset not open"},
        {kDataNotEditing, "Dataset not in edit or insert mode"},
        {kDataRowNotFound, "Record not found: the row was changed or deleted by another statement"},
        {kDataNoStatement, "No SQL statement for this operation"},
        {kDataBadIdentifier, "Invalid identifier '%1'"},
        {kDataNoFileName, "Database name is missing"},
        {kDataDamagedHeader, "file %1 is not a valid database: its header page is damaged"},
        {kDataMisplacedPages, "file %1 is not a valid database: its pages do not match the page size its header page gives (%2 bytes)"},
        {kDataTextOutsideCodePage, "The text cannot be stored: these characters are not in the character set of the data: %1"},
    };
    // The ids 6500 to 6999 bound the range these texts occupy.
    registerResStrings({"platform/data", 6500, 6999}, table);
}

}  // namespace qzl::data
