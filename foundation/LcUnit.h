#pragma once
// The language file and the active language.
#include <QString>

#include <optional>

namespace qzl {

// The active language's text for a resource-string id; nullopt when no language is active or the
// file has no text for it.
std::optional<QString> lcFindString(int id);

}  // namespace qzl
