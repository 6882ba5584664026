#pragma once
// TnezpZip: the zip component of the component library, TZip plus its settings object.
#include "foundation/naBase.h"
#include "foundation/neZip_Zip.h"

class TnezpZip;

// The zip component's settings object (no settings of its own).
class TnezpBaseZip : public TnabsBase
{
public:
    explicit TnezpBaseZip(TnezpZip *owner);
    TnezpZip *Zip() const;
};

class TnezpZip : public TZip, public InabsComponent
{
    Q_OBJECT
public:
    explicit TnezpZip(QObject *owner = nullptr);
    ~TnezpZip() override;

    TnabsBase *GetaBase() override { return &FaBase; }
    TnezpBaseZip &aBase() { return FaBase; }

private:
    TnezpBaseZip FaBase;
};
