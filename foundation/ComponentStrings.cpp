#include "foundation/ComponentStrings.h"

#include "base/ResStr.h"

namespace qzl {

// Registers the wizard button texts under the foundation range's ids, from a table that lives for
// the whole program.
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
