/*
 * Keeps one process-wide PaperService, built from Qt's page-size table on first use unless one was
 * installed. Lookups by name or number call papers() again each time and scan the result, so a
 * printer-backed service answers from its current list.
 */
#include "platform/report/Papers.h"

#include <QPageSize>

namespace qzl::report {

namespace {

// A function-local static, so the holder exists before its first use from any other file's code.
std::unique_ptr<PaperService> &current()
{
    static std::unique_ptr<PaperService> s;
    return s;
}

}  // namespace

QStringList PaperService::paperNames() const
{
    QStringList names;
    for (const Paper &p : papers())
        names << p.name;
    return names;
}

int PaperService::paperNumber(const QString &name) const
{
    const std::vector<Paper> list = papers();
    for (const Paper &p : list)
        if (p.name == name)
            return p.number;
    return list.empty() ? 0 : list.front().number;
}

QString PaperService::paperName(int number) const
{
    for (const Paper &p : papers())
        if (p.number == number)
            return p.name;
    return {};
}

Paper PaperService::paper(int number) const
{
    for (const Paper &p : papers())
        if (p.number == number)
            return p;
    return {QString(), number, QSizeF()};
}

Paper paperOfNumber(int number)
{
    const QPageSize::PageSizeId id = QPageSize::id(number);
    // Numbers outside 1 to 255, and those Qt maps to its custom size, give a paper with no name
    // and size zero.
    if (number <= 0 || number >= 256 || id == QPageSize::Custom)
        return {QString(), number, QSizeF()};
    return {QPageSize::name(id), number, QPageSize::size(id, QPageSize::Millimeter)};
}

std::vector<Paper> builtInPapers()
{
    std::vector<Paper> out;
    out.push_back(paperOfNumber(9));  // A4
    for (int n = 1; n < 256; ++n) {
        if (n == 9)
            continue;
        Paper p = paperOfNumber(n);
        // Numbers Qt does not know give size zero and are skipped; a name already listed keeps its
        // lowest number.
        if (p.sizeMm.isEmpty())
            continue;
        bool seen = false;
        for (const Paper &q : out)
            seen = seen || q.name == p.name;
        if (!seen)
            out.push_back(p);
    }
    return out;
}

PaperService &paperService()
{
    // After setPaperService(nullptr), the next call builds the built-in list again.
    if (!current())
        current() = std::make_unique<FixedPaperService>(builtInPapers());
    return *current();
}

void setPaperService(std::unique_ptr<PaperService> service)
{
    current() = std::move(service);
}

}  // namespace qzl::report
