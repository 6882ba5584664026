#pragma once
// The report texts a new catalogue is seeded with: the default page template of the general settings
// and the report templates 1 to 11 of the sample page settings (report XML with rs_ placeholders).
#include <QString>

#include <array>

namespace qzl::catalogue {

struct SeedReportTextSet
{
    QString pageTemplate;
    std::array<QString, 11> reports;
};

const SeedReportTextSet &seedReportTexts();

}  // namespace qzl::catalogue
