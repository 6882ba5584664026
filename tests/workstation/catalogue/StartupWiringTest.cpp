// What the program wires up at start-up: every folder's string table, and the services the folders
// offer installed in place of the layers' defaults.
#include "base/ResStr.h"
#include "platform/report/Papers.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/widgets/ReportDesignerWindow.h"
#include "platform/report/widgets/ReportPrinting.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/WorkstationStrings.h"

#include <gtest/gtest.h>

// The first text of each folder's table is there after the one start-up call.
TEST(StartupWiring, EveryFolderTableIsRegistered)
{
    ws::registerAllResourceStrings();
    struct Case
    {
        int id;
        const char *table;
    };
    const Case cases[] = {
        {1000, "language unit"},  {3000, "Qt's standard texts"}, {3500, "imaging"},
        {5000, "report preview"}, {6000, "report designer"},     {6500, "data layer"},
        {7000, "scanner"},        {20000, "catalogue"},          {21000, "catalogue editors"},
        {22000, "models editor"}, {25000, "catalogue printing"}, {26000, "page-settings wizard"},
        {27000, "print wizard"},  {40000, "workstation"},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(qzl::builtinResStr(c.id).isEmpty()) << c.table << " " << c.id;
}

// The printer's paper list and the designer window replace the report layer's built-in stand-ins (the
// layer alone answers with a fixed paper list and no designer).
TEST(StartupWiring, ServicesReplaceTheLayersDefaults)
{
    ws::installApplicationServices();
    EXPECT_NE(dynamic_cast<qzl::report::PrinterPaperService *>(&qzl::report::paperService()), nullptr);
    EXPECT_NE(dynamic_cast<qzl::report::ReportDesignerWindowDesigner *>(qzl::report::reportDesigner()),
              nullptr);
}
