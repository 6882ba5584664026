#pragma once
// English texts of the EOS library's results, for the back end's error messages.
#include <QString>

#include <cstdint>

namespace qzl {

// The text of a result by its low 16 bits; "Unkown error" for a code without one.
QString EDSDKErrorText(uint32_t result);

} // namespace qzl
