#pragma once
// Resource strings: every user-visible text of the program is looked up by a stable id, first in the
// active language file, then in the built-in table of the folder that owns the id.
//
// Id ranges: foundation 1000-2999, platform 3000-9999, camera 10000-14999,
// catalogue 20000-34999, workstation 40000-59999. Ids stay below 65536.
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace qzl {

struct ResStrEntry
{
    int id;
    const char *text;  // UTF-8, the program's own text
};

struct ResStrRange
{
    const char *owner;
    int first;
    int last;
};

inline constexpr ResStrRange kFoundationIds{"foundation", 1000, 2999};
inline constexpr ResStrRange kPlatformIds{"platform", 3000, 9999};
inline constexpr ResStrRange kCameraIds{"camera", 10000, 14999};
inline constexpr ResStrRange kCatalogueIds{"catalogue", 20000, 34999};
inline constexpr ResStrRange kWorkstationIds{"workstation", 40000, 59999};

// Registers one folder's built-in table. Each folder registers explicitly at start (no static
// initialisers). Registering the same table twice is harmless. Throws std::logic_error when an id is
// outside the folder's range or already taken by another text.
void registerResStrings(const ResStrRange &range, std::span<const ResStrEntry> table);

// The active language's text, else the built-in text, else an empty text.
QString resStr(int id);

// The built-in text only.
QString builtinResStr(int id);

// Every registered id (for checks).
std::vector<int> registeredResStringIds();

// Fills the "%s" and "%d" place holders of a text with `values` in order, in one pass: a value that
// holds "%s" itself is never filled in turn. "%%" stands for one "%"; place holders beyond the values
// stay as they are, and other "%" sequences ("%1") are left to QString::arg.
QString formatS(const QString &format, const QStringList &values);

}  // namespace qzl
