#pragma once
// The language-file builder's PE writer, under the name the tests use.
#include "tools/lcf-build/PeWriter.h"

namespace qzl::test {
using namespace qzl::lcf;
}  // namespace qzl::test
