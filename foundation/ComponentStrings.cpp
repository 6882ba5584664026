#include "foundation/ComponentStrings.h"

#include "foundation/ResStr.h"

namespace qzl {

void registerComponentStrings()
{
    static const ResStrEntry table[] = {
        {kStrWizardIndietro, "<< &Indietro"},
        {kStrWizardAvanti, "&Avanti >>"},
        {kStrWizardEsci, "&Esci"},
    };
    registerResStrings(kFoundationIds, table);
}

}  // namespace qzl
