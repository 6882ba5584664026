/*
 * Keeps one process-wide table of built-in texts by id, guarded by a mutex; folders register into
 * it, resStr prefers lcFindString's translation and falls back to it. formatS fills place holders
 * in one left-to-right pass.
 */
#include "base/ResStr.h"

#include "base/LcUnit.h"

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

// A function-local static, so the table exists on first use, whatever the order of start-up.
Table &table()
{
    static Table t;
    return t;
}

}  // namespace

void registerResStrings(const ResStrRange &range, std::span<const ResStrEntry> entries)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    for (const ResStrEntry &e : entries) {
        if (e.id < range.first || e.id > range.last || e.id >= 65536)
            throw std::logic_error("resource string " + std::to_string(e.id) + " is outside the range of "
                                   + range.owner);
        // emplace keeps the first text; entries before a throwing one stay registered.
        auto [it, inserted] = t.texts.emplace(e.id, e.text);
        if (!inserted && std::string(it->second) != e.text)
            throw std::logic_error("resource string " + std::to_string(e.id) + " is registered twice");
    }
}

QString builtinResStr(int id)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.texts.find(id);
    // Only the pointer is stored, decoded from UTF-8 on each lookup; an unknown id gives an empty
    // QString.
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

QString formatS(const QString &format, const QStringList &values)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // At the last character kind is a null QChar, so a trailing "%" is copied as is.
        const QChar kind = i + 1 < format.size() ? format[i + 1] : QChar();
        if (c == QLatin1Char('%') && kind == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if (c == QLatin1Char('%') && (kind == QLatin1Char('s') || kind == QLatin1Char('d')) &&
                   next < values.size()) {
            // Example: "%s of %d%%" with {"3", "5"} gives "3 of 5%".
            out += values[next++];
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qzl
