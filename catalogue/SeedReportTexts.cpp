#include "catalogue/SeedReportTexts.h"

namespace qzl::catalogue {

// The report layer writes these layouts; until it does, the seed steps store empty texts.
const SeedReportTextSet &seedReportTexts()
{
    static const SeedReportTextSet texts;
    return texts;
}

}  // namespace qzl::catalogue
