#include "foundation/LcUnit.h"

namespace qzl {

// Placeholder until the language file reader lands: no language, Latin-1 conversions.
std::optional<QString> lcFindString(int)
{
    return std::nullopt;
}

int ActiveCodePage()
{
    return 1252;
}

int LocaleCodePage(int lcid)
{
    switch (lcid) {
    case 1040: case 1033: case 3082: case 1031: return 1252;
    case 1032: return 1253;
    default: return 0;
    }
}

QByteArray WideToCodePage(const QString &text, int)
{
    QByteArray out;
    for (QChar c : text)
        out += c.unicode() < 256 ? char(c.unicode()) : '?';
    return out;
}

QString CodePageToWide(const QByteArray &bytes, int)
{
    return QString::fromLatin1(bytes);
}

}  // namespace qzl
