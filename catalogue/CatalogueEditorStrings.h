#pragma once
// Resource texts of the catalogue's editors and their forms (ids 21000-21999).
namespace qzl::catalogue {

enum CatalogueEditorStringId {
    rsSaveTemplate = 21000,
    rsDeleteRecord,
    rsRichTextEditor,
    rsMaskInUse,
    rsSpecInUse,
    rsInUseModels,
    rsInUsePageSettings,
    rsValueNotInFormat,
    rsFamilyInUse,
    rsGroupInUse,
    rsSubGroupInUse,
};

void registerCatalogueEditorStrings();

} // namespace qzl::catalogue
