/*
 * Registers the workstation's texts under their ids and builds the two file-error messages from
 * them. Each builder registers first, so it works before start-up has registered anything; it then
 * fills %1 and %2 and trims the result.
 */
#include "workstation/WorkstationStrings.h"

#include "base/ResStr.h"

namespace ws {

void registerWorkstationStrings()
{
    // Each entry pairs an id from WorkstationStrings.h with its text; the %1 and %2 places are
    // filled by QString::arg in the builders below.
    static constexpr qzl::ResStrEntry table[] = {
        {rsInitializing, "Initializing"},
        {rsInitializingDatabase, "Initializing Database"},
        {rsLoadingFiltersAndPrintEngine, "Loading Filters and Print Engine"},
        {rsLoadingData, "Loading data"},
        {rsInitializingSetup, "Initializing setup"},
        {rsInitializingLogFile, "Initializing Log File"},
        {rsInitializingMessages, "Initializing messages"},
        {rsIdle, "Idle"},
        {rsLogFileName, "\\log.txt"},
        {rsRestoredN, "Restored-%d"},
        {rsRestoreQuestion,
         "There are unsaved image files from the previous session. Do you want to restore them?"},
        {rsUntitled, "Untitled-"},
        {rsVersion, "Version "},
        {rsHelpLanguage, "EN"},
        {rsSendTo, "Send to "},
        {rsCallerApp, "caller app"},
        {rsSisterApp, "Quarzel Catalogue Manager"},
        {rsDebugEnabled, "Debug is enabled. The logfile (%s) will be created"},
        {rsDebugDisabled, "Debug is disabled. The logfile (%s) will be removed"},
        {rsDefaultProfile, "Default"},
        {rsReplyNotDelivered,
         "The picture was saved as %s, but the calling program could not be reached (%s)."},
        {rsLogWriteFailed, "The debug log could not be written and was closed (%s)."},
        {rsYes, "Yes"},
        {rsCannotCreateFile,
         "Cannot create file \"%1\". %2\nCheck that the folder exists and that you may write to it."},
        {rsHelpNotOpened, "The help could not be opened: no web browser took the address. Open it in a web "
                          "browser:\n%1"},
        {rsMailNotOpened, "No mail program could be opened. Write to %1 with your mail program."},
        {rsCannotOpenFile, "Cannot open file \"%1\". %2"},
        {rsFileIsAPipe, "It is a pipe."},
        {rsBarLayoutUnreadable, "The bar layout \"Menu.ini\" cannot be read."},
        {rsNoPictureToSend, "There is no picture to send."},
        {rsCannotRename, "Cannot rename \"%1\""},
        {rsFileNameNotText,
         "Its name is not text in the system's encoding (UTF-8): rename the file and open it again."},
    };
    // Hands the whole table to the shared registry under the workstation's id range.
    qzl::registerResStrings(qzl::kWorkstationIds, table);
}

QString CannotCreateFileText(const QString &fileName, const QString &reason)
{
    registerWorkstationStrings();  // registering the same texts again changes nothing
    // The two-argument arg fills %1 and %2 in one pass, so a % sequence inside the file name is
    // not replaced again. With an empty reason the open-file text ends in ". " and trimmed cuts
    // that space.
    return qzl::resStr(rsCannotCreateFile).arg(fileName, reason).trimmed();
}

QString CannotOpenFileText(const QString &fileName, const QString &reason)
{
    registerWorkstationStrings();
    // Same shape as CannotCreateFileText, without the line of advice.
    return qzl::resStr(rsCannotOpenFile).arg(fileName, reason).trimmed();
}

}  // namespace ws
