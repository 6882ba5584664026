#pragma once
// The catalogue schema as the engine's metadata tables describe it, one line per object, for
// comparison with the schema the catalogue must have.
#include <QStringList>

namespace qzl::data {
class Database;
}

namespace qzl::catalogue::test {

// Lines like "COLUMN AA_CONFIGURATION 14 COMPANY_LOGO_FILE_PATH DM_STRING_8192 COLLATE".
QStringList describeSchema(data::Database &db);
// The lines describeSchema must give for a catalogue of this program.
QStringList expectedSchema();

}  // namespace qzl::catalogue::test
