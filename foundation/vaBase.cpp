/*
 * Stores a text or flag value only when it differs from the one held.
 */
#include "foundation/vaBase.h"

TvabsBase::TvabsBase(QObject *owner) : TnabsBase(owner) {}

void TvabsBase::SetTextValue(const QString &Text)
{
    if (FTextValue != Text)
        FTextValue = Text;
}

void TvabsBase::SetFlagValue(bool Flag)
{
    if (FFlagValue != Flag)
        FFlagValue = Flag;
}
