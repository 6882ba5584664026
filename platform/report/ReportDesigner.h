#pragma once
// The report designer is opened through this interface; the program's restricted designer implements it
// and installs itself. Restrictions are a flag set; 126 is exactly drDontDeletePage .. drDontSaveReport.
#include <memory>

namespace qzl::report {

class Report;

enum DesignerRestriction : int {
    drDontInsertObject = 1,
    drDontDeletePage = 2,
    drDontCreatePage = 4,
    drDontChangePageOptions = 8,
    drDontCreateReport = 16,
    drDontLoadReport = 32,
    drDontSaveReport = 64,
    drDontPreviewReport = 128,
    drDontEditVariables = 256,
    drDontChangeReportOptions = 512,
    drDontEditReportData = 1024,
};

class ReportDesigner
{
public:
    virtual ~ReportDesigner() = default;
    // Shows the designer on the report (modal); returns whether the report was modified.
    virtual bool design(Report &report, int restrictions) = 0;
};

// Opens the installed designer; without one nothing opens and the result is false.
bool designReport(Report &report, int restrictions = 0);
void setReportDesigner(std::unique_ptr<ReportDesigner> designer);
ReportDesigner *reportDesigner();

}  // namespace qzl::report
