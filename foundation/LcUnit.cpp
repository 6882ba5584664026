#include "foundation/LcUnit.h"

namespace qzl {

std::optional<QString> lcFindString(int)
{
    return std::nullopt;
}

}  // namespace qzl
