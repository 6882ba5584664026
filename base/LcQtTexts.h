#pragma once
// Qt's standard texts (dialog buttons, message, file and print dialogs) follow the active language: a
// translator routes each of them to a resource-string id of a fixed table (3000-3499), whose
// built-in texts are Qt's own English texts. The print dialogs' other texts (paper names) come from
// Qt's own translation of the active language where it is installed.
#include <QString>

namespace qzl {

// Registers the built-in texts of the table (part of registerLcStrings()).
void registerLcQtStrings();

// The resource-string id of one of Qt's texts; 0 when the table does not route it.
int lcQtTextId(const char *context, const char *sourceText);

// Installs the translator on the application (once; later calls do nothing). Needs a
// QCoreApplication; the workstation calls it at start-up.
void installLcQtTranslator();

}  // namespace qzl
