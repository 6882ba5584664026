#pragma once
// The data layer's resource texts (ids 6500-6999).
namespace qzl::data {

enum DataStringId {
    kDataFieldNotFound = 6500,
    kDataNotConnected = 6501,
    kDataUnsupportedType = 6502,
    kDataNotOpen = 6503,
    kDataNotEditing = 6504,
    kDataRowNotFound = 6505,
    kDataNoStatement = 6506,
    kDataBadIdentifier = 6507,
    kDataNoFileName = 6508,
    kDataTextOutsideCodePage = 6509,
    kDataDamagedHeader = 6510,
    kDataMisplacedPages = 6511,
};

// Registers the texts above; call once at start-up.
void registerDataStrings();

}  // namespace qzl::data
