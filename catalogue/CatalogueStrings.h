#pragma once
// The catalogue's resource texts (ids 20000-24999).
namespace qzl::catalogue {

enum CatalogueStringId {
    // Shared captions of the whole catalogue.
    rsModel = 20000,
    rsBarcode,
    rsDescription,
    rsWidth,
    rsHeight,
    rsImages,
    rsSelections,
    rsMask,
    rsMaskWidth,
    rsMaskHeight,
    rsFieldPosition,
    rsPage,
    rsFamily,
    rsGroup,
    rsSubGroup,
    rsPageSettingFor,
    rsModular,
    rsModularWithSummary,
    rsWithSummary,
    rsAutosizeable,
    rsFixedSize,
    rsBack,
    rsLeftJustify,
    rsRightJustify,
    rsCenter,
    rsAuto,
    rsCustom,
    rsOverThePicture,
    rsUnderThePicture,
    rsLeftToThePicture,
    rsRightToThePicture,
    rsMetalTitle,
    rsWeight,
    rsSize,
    rsSellingPrice1,
    rsSellingPrice2,
    rsSupplierName,

    // Schema upgrade.
    rsUpdateError = 20100,
    rsErrorCode,

    // Seed rows: ten masks, sixteen detail kinds, four camera profiles.
    rsMaskChains = 20200,
    rsMaskEarringsMax,
    rsMaskEarringsMid,
    rsMaskEarringsSmallSize,
    rsMaskHorzBracelets,
    rsMaskNecklaces,
    rsMaskNecklacesSmallSize,
    rsMaskPendants,
    rsMaskRings,
    rsMaskFixedBracelets,
    rsSpecGold8 = 20210,
    rsSpecGold9,
    rsSpecGold10,
    rsSpecGold14,
    rsSpecGold18,
    rsSpecGold19,
    rsSpecGold22,
    rsSpecGold24,
    rsSpecSilver800,
    rsSpecSilver925,
    rsSpecPlatinum,
    rsSpecStainlessSteel,
    rsSpecDiamond,
    rsSpecEmerald,
    rsSpecWhiteKarats,
    rsSpecColouredStones,
    rsProfileDefault = 20230,
    rsProfileWhite,
    rsProfileBlack,
    rsProfileDualPolarized,

    // General settings.
    rsGeneralSettings = 20300,
    rsConfirmDetailChange,
    rsCannotCreateDir,
    rsCatalogueDamaged = 20310,
    rsCatalogueNotChecked,
};

// Registers the texts above; call once at start-up.
void registerCatalogueStrings();

}  // namespace qzl::catalogue
