/*
 * Turns engine failures and the layer's own refusals into Error, which keeps the formatted
 * message, the SQLCODE and the status codes; each classifying test looks for one or two fixed
 * status codes anywhere in that list. checkStorable throws before text with characters the system
 * code page cannot hold is stored.
 */
#include "platform/data/Error.h"

#include "platform/data/DataStrings.h"

#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <QStringList>

#include <algorithm>

namespace qzl::data {
namespace {
// ISC status codes (iberror.h); kept here so that this header stays free of Firebird headers.
constexpr long kNotValid = 335544347L;
constexpr long kNoDup = 335544349L;
constexpr long kForeignKey = 335544466L;
constexpr long kUniqueKeyViolation = 335544665L;
constexpr long kStringTruncation = 335544914L;
}  // namespace

Error::Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

Error::Error(const QString &message, int sqlCode, std::vector<long> codes)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode),
      m_codes(std::move(codes))
{
}

bool Error::hasCode(long code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

bool Error::isUniqueViolation() const
{
    // Both codes count: a unique key or constraint violation, and a duplicate in a unique index.
    return hasCode(kUniqueKeyViolation) || hasCode(kNoDup);
}

bool Error::isForeignKeyViolation() const
{
    return hasCode(kForeignKey);
}

bool Error::isNotNullViolation() const
{
    return hasCode(kNotValid);
}

bool Error::isTruncation() const
{
    return hasCode(kStringTruncation);
}

void checkStorable(const QString &text)
{
    const QString outside = CharactersOutsideCodePage(text, SystemCodePage());
    if (!outside.isEmpty()) {
        QStringList quoted;
        for (qsizetype i = 0; i < outside.size(); ++i) {
            // A high surrogate with a following unit is quoted together with it, so a character
            // outside the basic plane appears whole in one pair of quotes; i then skips its low
            // half.
            const qsizetype n = outside.at(i).isHighSurrogate() && i + 1 < outside.size() ? 2 : 1;
            quoted << u'"' + outside.mid(i, n) + u'"';
            i += n - 1;
        }
        throw Error(resStr(kDataTextOutsideCodePage).arg(quoted.join(QLatin1String(", "))));
    }
}

}  // namespace qzl::data
