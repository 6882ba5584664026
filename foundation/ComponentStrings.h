#pragma once
// The resource strings of the component library (ids 1200-2999 of the foundation range).
namespace qzl {

inline constexpr int kStrWizardIndietro = 1200;  // "<< &Indietro"
inline constexpr int kStrWizardAvanti = 1201;    // "&Avanti >>"
inline constexpr int kStrWizardEsci = 1202;      // "&Esci"

// Registers the component library's built-in texts; call once at start-up.
void registerComponentStrings();

}  // namespace qzl
