/*
 * Collects each folder's start-up calls into two functions with no state of their own. The first
 * installs services that need a QApplication to exist. The second registers every folder's table
 * of resource strings, from the shared base and component folders through data, imaging, scanner,
 * report and catalogue to the workstation's own tables. Adding a folder means adding its call to
 * the matching list here.
 */
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/DesktopPlacement.h"

#include "camera/CameraStrings.h"
#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/CatalogueStrings.h"
#include "catalogue/ModelsEditorCore.h"
#include "catalogue/printing/PageWizardCore.h"
#include "catalogue/printing/PrintWizardCore.h"
#include "catalogue/printing/UPrintEngine.h"
#include "foundation/ComponentStrings.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/neZip_Zip.h"
#include "foundation/widgets/LcWidgets.h"
#include "foundation/widgets/neZipDialogs.h"
#include "platform/data/DataStrings.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/report/widgets/ReportDesignerWindow.h"
#include "platform/report/widgets/ReportPreview.h"
#include "platform/report/widgets/ReportPrinting.h"
#include "platform/scanner/ScannerStrings.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/UImageStrings.h"
#include "workstation/ULiveUpdateStrings.h"
#include "workstation/WorkstationStrings.h"

namespace ws {

void installApplicationServices()
{
    qzl::installLcTranslation();
    qzl::installZipDialogs();
    qzl::report::installPrinterPaperService();
    qzl::report::installReportDesignerWindow();
    // installScreenFit is the only service in this list that comes from this widgets folder,
    // through DesktopPlacement.
    installScreenFit();
}

// Each table is registered by its own call. A folder whose register function is not called here
// has none of its resource strings registered.
void registerAllResourceStrings()
{
    // The language unit's table brings Qt's standard texts with it.
    qzl::registerLcStrings();
    qzl::registerComponentStrings();
    qzl::registerZipStrings();
    qzl::registerCameraStrings();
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
    // The workstation's tables for its general, capture, image window and live update texts come
    // last, after the catalogue's tables.
    registerWorkstationStrings();
    registerCaptureStrings();
    registerImageWindowStrings();
    registerLiveUpdateStrings();
}

} // namespace ws
