/*
 * Keeps at most one designer for the whole process in a function-local static; designReport opens
 * it and marks the report modified only when the designer reports a change.
 */
#include "platform/report/ReportDesigner.h"

#include "platform/report/ReportObjects.h"

namespace qzl::report {

namespace {

std::unique_ptr<ReportDesigner> &installed()
{
    static std::unique_ptr<ReportDesigner> d;
    return d;
}

}  // namespace

bool designReport(Report &report, int restrictions)
{
    if (!installed())
        return false;
    const bool modified = installed()->design(report, restrictions);
    if (modified)
        report.setModified(true);
    return modified;
}

void setReportDesigner(std::unique_ptr<ReportDesigner> designer)
{
    // Replacing destroys the previous designer; passing null leaves none installed.
    installed() = std::move(designer);
}

ReportDesigner *reportDesigner()
{
    return installed().get();
}

}  // namespace qzl::report
