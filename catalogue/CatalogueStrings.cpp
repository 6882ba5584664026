/*
 * Registers the English texts of the catalogue's resource ids under the name "catalogue", with the
 * range 20000-24999. The ids come in blocks: shared captions, schema-upgrade errors, the names of
 * the seed rows (masks, detail kinds and camera profiles), and the general settings. The last
 * block also holds the two messages ProbeUnknownCatalogue shows when it refuses a catalogue. The
 * editors' texts in the 21000 block fall inside this range but are registered by
 * registerCatalogueEditorStrings.
 */
#include "catalogue/CatalogueStrings.h"

#include "base/ResStr.h"

namespace qzl::catalogue {

void registerCatalogueStrings()
{
    // The leading and trailing blanks of texts such as "Page setting for " and " with summary" are
    // part of the texts, and the \r\n in rsConfirmDetailChange splits that question into two
    // lines.
    static constexpr ResStrEntry table[] = {
        {rsModel, "Model"},
        {rsBarcode, "Barcode"},
        {rsDescription, "Description"},
        {rsWidth, "width"},
        {rsHeight, "height"},
        {rsImages, "Images"},
        {rsSelections, "Selections"},
        {rsMask, "Mask"},
        {rsMaskWidth, "Mask Width"},
        {rsMaskHeight, "Mask Height"},
        {rsFieldPosition, "FieldPosition"},
        {rsPage, "Page"},
        {rsFamily, "Family"},
        {rsGroup, "Group"},
        {rsSubGroup, "SubGroup"},
        {rsPageSettingFor, "Page setting for "},
        {rsModular, "Modular"},
        {rsModularWithSummary, "Modular with summary"},
        {rsWithSummary, " with summary"},
        {rsAutosizeable, "Autosizeable"},
        {rsFixedSize, "Fixed Size"},
        {rsBack, "&Back"},
        {rsLeftJustify, "Left Justify"},
        {rsRightJustify, "Right Justify"},
        {rsCenter, "Center"},
        {rsAuto, "Auto"},
        {rsCustom, "Custom"},
        {rsOverThePicture, "Over the picture"},
        {rsUnderThePicture, "Under the picture"},
        {rsLeftToThePicture, "Left to the picture"},
        {rsRightToThePicture, "Right to the picture"},
        {rsMetalTitle, "Metal - Title"},
        {rsWeight, "Weight"},
        {rsSize, "Size"},
        {rsSellingPrice1, "Selling Price 1"},
        {rsSellingPrice2, "Selling Price 2"},
        {rsSupplierName, "Supplier Name"},

        {rsUpdateError, "Update Error: "},
        {rsErrorCode, "Error Code: "},

        {rsMaskChains, "Chains"},
        {rsMaskEarringsMax, "Earrings Max"},
        {rsMaskEarringsMid, "Earrings Mid"},
        {rsMaskEarringsSmallSize, "Earrings Small Size"},
        {rsMaskHorzBracelets, "Horz Bracelets"},
        {rsMaskNecklaces, "Necklaces"},
        {rsMaskNecklacesSmallSize, "Necklaces Small Size"},
        {rsMaskPendants, "Pendants"},
        {rsMaskRings, "Rings"},
        {rsMaskFixedBracelets, "Fixed Bracelets"},
        {rsSpecGold8, "Gold 8kt"},
        {rsSpecGold9, "Gold 9kt"},
        {rsSpecGold10, "Gold 10kt"},
        {rsSpecGold14, "Gold 14kt"},
        {rsSpecGold18, "Gold 18kt"},
        {rsSpecGold19, "Gold 19kt"},
        {rsSpecGold22, "Gold 22kt"},
        {rsSpecGold24, "Gold 24kt"},
        {rsSpecSilver800, "Silver 800"},
        {rsSpecSilver925, "Silver 925"},
        {rsSpecPlatinum, "Platinum"},
        {rsSpecStainlessSteel, "Stainless Steel"},
        {rsSpecDiamond, "Diamond"},
        {rsSpecEmerald, "Emerald"},
        {rsSpecWhiteKarats, "White karats"},
        {rsSpecColouredStones, "Coloured Stones"},
        {rsProfileDefault, "Default"},
        {rsProfileWhite, "White, 1/250, f:8, ISO100"},
        {rsProfileBlack, "Black, 1/80, f:8, ISO100"},
        {rsProfileDualPolarized, "Dual Polarized Vessany Kit"},

        {rsGeneralSettings, "General Settings"},
        {rsConfirmDetailChange,
         "There are page settings already defined. Proceding with the edit some pages might "
         "not be properly displayed.\r\nContinue?"},
        {rsCannotCreateDir, "Unable to create directory"},
        {rsCatalogueDamaged, "The catalogue %1 is damaged and was not opened:\n\n%2\n\nRestore it from a "
                             "backup of the data folder."},
        {rsCatalogueNotChecked,
         "The catalogue %1 was not opened. A catalogue the program did not close itself is opened on a copy "
         "first, in case it is damaged, and no copy of it (%3 MB) could be made in %2:\n\n%4\n\nFree some "
         "space there and start the program again."},
    };
    // rsCatalogueDamaged takes %1, the file, and %2, the engine's reason. rsCatalogueNotChecked
    // takes %1 the file, %2 the temporary folder, %3 the size in whole megabytes rounded up, and
    // %4 the reason the copy failed. For a file of 1.5 MB, (1572864 + 1048575) >> 20 gives 2.
    registerResStrings({"catalogue", 20000, 24999}, table);
}

}  // namespace qzl::catalogue
