/*
 * Hooks four library services into the application at start-up through their install calls:
 * translation, zip dialogs, printer paper, then the report designer window.
 */
#include "workstation/StartupServices.h"

#include "foundation/widgets/LcWidgets.h"
#include "foundation/widgets/neZipDialogs.h"
#include "platform/report/widgets/ReportDesignerWindow.h"
#include "platform/report/widgets/ReportPrinting.h"

namespace ws {

void installApplicationServices()
{
    qzl::installLcTranslation();
    qzl::installZipDialogs();
    qzl::report::installPrinterPaperService();
    qzl::report::installReportDesignerWindow();
}

} // namespace ws
