#pragma once
// The workstation's resource strings (ids 40000-40199 of the workstation's range).
#include <QString>

namespace ws {

enum : int {
    rsInitializing = 40000,
    rsInitializingDatabase,
    rsLoadingFiltersAndPrintEngine,
    rsLoadingData,
    rsInitializingSetup,
    rsInitializingLogFile,
    rsInitializingMessages,
    rsIdle,
    rsLogFileName,
    rsRestoredN,
    rsRestoreQuestion,
    rsUntitled,
    rsVersion,
    rsHelpLanguage,
    rsSendTo,
    rsCallerApp,
    rsSisterApp,
    rsDebugEnabled,
    rsDebugDisabled,
    rsDefaultProfile,
    rsReplyNotDelivered,
    rsLogWriteFailed,
    rsYes,
    rsCannotCreateFile,
    rsHelpNotOpened,
    rsMailNotOpened,
    // Kept apart from the list above so that texts added there never take these ids.
    rsCannotOpenFile = 40190,
    rsFileIsAPipe,
    rsBarLayoutUnreadable,
    rsNoPictureToSend,
    rsCannotRename,
    rsFileNameNotText,
};

void registerWorkstationStrings();

// The message of a file that could not be created: its name, the system's reason and what to do. Usable
// before the strings are registered (the headless cores throw it from tests of their own).
QString CannotCreateFileText(const QString &fileName, const QString &reason);

// The message of a file that could not be opened: its name and the system's reason; usable as above.
QString CannotOpenFileText(const QString &fileName, const QString &reason);

// Every folder's tables together: ws::registerAllResourceStrings in workstation/widgets/StartupServices.h.

}  // namespace ws
