#pragma once
// The workstation's resource strings (ids 40000-40199 of the workstation's range).

namespace ws {

enum : int
{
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
};

void registerWorkstationStrings();

// Every folder's tables together: ws::registerAllResourceStrings in workstation/widgets/StartupServices.h.

}  // namespace ws
