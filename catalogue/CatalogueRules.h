#pragma once
// What the catalogue checks and completes each time it opens: the picture moves that an interrupted
// run left to do, and the rules for deleting rows that others refer to.
#include <QString>

namespace qzl::data {
class Database;
}

namespace qzl::catalogue {

class TFMainQZK;

// Run once the catalogue is open and upgraded.
void CatalogueOpened(TFMainQZK &main);

// The text refusing the delete of a mask (by ID) that models or page settings use; empty when none
// does. MASKS has no foreign keys pointing at it, so the program looks.
QString MaskInUseText(data::Database &db, int maskId);
// The same for a detail kind used by model details.
QString SpecInUseText(data::Database &db, int specId);
// The same for a family, group or subgroup (`table` FAMILIES, GROUPS or SUBGROUPS) that models use,
// itself or through the groups and subgroups its delete would take with it.
QString FamilyInUseText(data::Database &db, const QString &table, int id);

} // namespace qzl::catalogue
