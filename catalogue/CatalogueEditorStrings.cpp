/*
 * Registers the English texts of the catalogue editors' ids, the block from rsSaveTemplate (21000)
 * on, under the name "catalogue"; each in-use text names the row by %1, and the models and
 * page-settings lines take %1 a count and %2 a list of names.
 */
#include "catalogue/CatalogueEditorStrings.h"

#include "base/ResStr.h"

namespace qzl::catalogue {

void registerCatalogueEditorStrings()
{
    // Each entry pairs an id of CatalogueEditorStringId with its text; the table is static
    // constexpr, so it is built once, at compile time.
    static constexpr ResStrEntry table[] = {
        {rsSaveTemplate, "Save template?"},
        {rsDeleteRecord, "Delete record?"},
        {rsRichTextEditor, "Rich Editor"},
        {rsMaskInUse, "The mask \"%1\" is in use and cannot be deleted."},
        {rsSpecInUse, "The detail \"%1\" is in use and cannot be deleted."},
        {rsInUseModels, "Models (%1): %2"},
        {rsInUsePageSettings, "Page settings (%1): %2"},
        {rsValueNotInFormat,
         "\"%1\" does not fit the format of \"%2\". Correct it, or press Escape to leave the cell as it "
         "was."},
        {rsFamilyInUse, "The family \"%1\" is in use and cannot be deleted."},
        {rsGroupInUse, "The group \"%1\" is in use and cannot be deleted."},
        {rsSubGroupInUse, "The subgroup \"%1\" is in use and cannot be deleted."},
    };
    registerResStrings(ResStrRange{"catalogue", 21000, 21999}, table);
}

} // namespace qzl::catalogue
