#include "workstation/WorkstationStrings.h"

#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/CatalogueStrings.h"
#include "catalogue/ModelsEditorCore.h"
#include "catalogue/printing/PageWizardCore.h"
#include "catalogue/printing/PrintWizardCore.h"
#include "catalogue/printing/UPrintEngine.h"
#include "foundation/ComponentStrings.h"
#include "foundation/LcUnit.h"
#include "foundation/ResStr.h"
#include "foundation/neZip_Zip.h"
#include "platform/data/DataStrings.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/report/widgets/ReportDesignerWindow.h"
#include "platform/report/widgets/ReportPreview.h"
#include "platform/scanner/ScannerStrings.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/UImageStrings.h"
#include "workstation/ULiveUpdateStrings.h"

namespace ws {

void registerWorkstationStrings()
{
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
    };
    qzl::registerResStrings(qzl::kWorkstationIds, table);
}

void registerAllResourceStrings()
{
    // The language unit's table brings Qt's standard texts with it.
    qzl::registerLcStrings();
    qzl::registerComponentStrings();
    qzl::registerZipStrings();
    qzl::data::registerDataStrings();
    qzl::imaging::registerImagingStrings();
    qzl::scanner::registerScannerStrings();
    qzl::report::registerReportStrings();
    qzl::report::registerReportDesignerStrings();
    qzl::catalogue::registerCatalogueStrings();
    qzl::catalogue::registerCatalogueEditorStrings();
    qzl::catalogue::registerModelsStrings();
    qzl::catalogue::registerCataloguePrintingStrings();
    qzl::catalogue::registerPageWizardStrings();
    qzl::catalogue::registerPrintWizardStrings();
    registerWorkstationStrings();
    registerCaptureStrings();
    registerImageWindowStrings();
    registerLiveUpdateStrings();
}

}  // namespace ws
