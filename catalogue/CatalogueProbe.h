#pragma once
// A catalogue this program has not opened before (a copy, a restore, the file a kill or a full disk
// left) is opened first by a child process: a damaged file can make the database engine end its
// process (it throws on a thread of its own), and that must not take the program down. The catalogue
// the program closed last is known by its file's identity and opens at once.
#include <QString>

namespace qzl::catalogue {

struct CatalogueProbe
{
    bool damaged = false;
    // No copy of the file could be made to open it on (a full disk): it was not opened.
    bool unchecked = false;
    QString message; // what the user reads when it is damaged or unchecked
    // The start goes no further: the catalogue is left as it is.
    bool refused() const { return damaged || unchecked; }
};

// The argument that makes the program the probe's child: `program --probe-catalogue <file>`.
inline constexpr const char *kProbeCatalogueArgument = "--probe-catalogue";

// Opens the data folder's catalogue in a child process running `program` when it is not the one the
// program closed last; nothing for a catalogue not made yet. The child opens a copy of the file in the
// temporary folder as a start would, upgrade included, and closes it; when no copy can be made there,
// nothing opens the file and the result is `unchecked`.
CatalogueProbe ProbeUnknownCatalogue(const QString &program);

// The child's side: opens `file` and closes it; 0 when that worked, else 2 with the error on the
// standard output. Needs a QCoreApplication.
int RunCatalogueProbe(const QString &file);

// Notes the data folder's catalogue, as it is now, as one the program opened and closed.
void RememberCatalogueAsKnown();

} // namespace qzl::catalogue
