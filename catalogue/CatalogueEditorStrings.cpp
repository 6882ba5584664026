#include "catalogue/CatalogueEditorStrings.h"

#include "foundation/ResStr.h"

namespace qzl::catalogue {

void registerCatalogueEditorStrings()
{
    static constexpr ResStrEntry table[] = {
        {rsSaveTemplate, "Save template?"},
        {rsDeleteRecord, "Delete record?"},
        {rsRichTextEditor, "Rich Editor"},
    };
    registerResStrings(ResStrRange{"catalogue", 21000, 21999}, table);
}

} // namespace qzl::catalogue
