#pragma once
// The rounding the picture sizes, print sizes and dialogs share: a plain helper, so that a dialog that
// rounds a size needs no image window.
#include <cmath>

// Rounds to the nearest integer, halves to the even neighbour.
inline int RoundEven(double v)
{
    return int(std::nearbyint(v));
}
