#pragma once
// The settings object of the library's visual components.
#include "foundation/naBase.h"

#include <QtGlobal>

// Colours in the class library's encoding: system colours carry the high byte 0xFF.
using TColor = quint32;
inline constexpr TColor clHighlight = 0xFF00000D;

// Focus colours of a visual component (read by no control of the program).
class TvabsFocus
{
public:
    bool Enabled = true;
    TColor ColoreOnEnterBorder = clHighlight;
    TColor ColoreOnEnter = 0;
};

class TvabsBase : public TnabsBase
{
public:
    explicit TvabsBase(QObject *owner = nullptr);

    TvabsFocus &Focus() { return FFocus; }
    QString TextValue() const { return FTextValue; }
    bool FlagValue() const { return FFlagValue; }

    // Store the value when it differs.
    virtual void SetTextValue(const QString &Text);
    virtual void SetFlagValue(bool Flag);

private:
    TvabsFocus FFocus;
    QString FTextValue;
    bool FFlagValue = true;
};
