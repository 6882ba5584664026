/*
 * Keeps a process-wide table from resource-string id to built-in UTF-8 text, and every access
 * locks the table's mutex. registerResStrings fills the table, and builtinResStr, resStr and
 * registeredResStringIds read it. resStr prefers the active language's text from lcFindString and
 * falls back to the built-in text, which is empty for an unregistered id.
 */
#include "foundation/ResStr.h"

#include "foundation/LcUnit.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace qzl {
namespace {

struct Table
{
    std::mutex mutex;
    std::map<int, const char *> texts;
};

Table &table()
{
    // A function-local static, so the table is built on the first call, whenever that call
    // happens.
    static Table t;
    return t;
}

}  // namespace

void registerResStrings(const ResStrRange &range, std::span<const ResStrEntry> entries)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    for (const ResStrEntry &e : entries) {
        // Example: with range 100..199, id 250 throws, and an id of 65536 or more throws whatever
        // the range.
        if (e.id < range.first || e.id > range.last || e.id >= 65536)
            throw std::logic_error("resource string " + std::to_string(e.id) + " is outside the range of "
                                   + range.owner);
        auto [it, inserted] = t.texts.emplace(e.id, e.text);
        // Registering an id again with the same text is accepted; only a different text throws.
        if (!inserted && std::string(it->second) != e.text)
            throw std::logic_error("resource string " + std::to_string(e.id) + " is registered twice");
    }
}

QString builtinResStr(int id)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.texts.find(id);
    return it == t.texts.end() ? QString() : QString::fromUtf8(it->second);
}

QString resStr(int id)
{
    if (std::optional<QString> translated = lcFindString(id))
        return *translated;
    return builtinResStr(id);
}

std::vector<int> registeredResStringIds()
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    std::vector<int> ids;
    ids.reserve(t.texts.size());
    for (const auto &kv : t.texts)
        ids.push_back(kv.first);
    return ids;
}

}  // namespace qzl
