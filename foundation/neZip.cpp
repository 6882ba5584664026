/*
 * Builds the zip component together with its settings object, and calls ReleaseComponent on that
 * object when destroyed.
 */
#include "foundation/neZip.h"

TnezpBaseZip::TnezpBaseZip(TnezpZip *owner) : TnabsBase(owner) {}

TnezpZip *TnezpBaseZip::Zip() const
{
    return static_cast<TnezpZip *>(Component());
}

TnezpZip::TnezpZip(QObject *owner) : TZip(owner), FaBase(this) {}

TnezpZip::~TnezpZip()
{
    FaBase.ReleaseComponent();
}
