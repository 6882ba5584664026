#include "workstation/widgets/LocaleNumbers.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <memory>

namespace ws {
namespace {

QString fromIcu(const icu::UnicodeString &text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.getBuffer()), text.length());
}

} // namespace

PercentAffixes PercentAffixesOf(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(icu::Locale(locale.name().toLatin1().constData()), status));
    const auto *decimal = dynamic_cast<const icu::DecimalFormat *>(format.get());
    if (U_FAILURE(status) || !decimal)
        return {QString(), locale.percent()};
    icu::UnicodeString prefix, suffix;
    decimal->getPositivePrefix(prefix);
    decimal->getPositiveSuffix(suffix);
    return {fromIcu(prefix), fromIcu(suffix)};
}

QString PercentText(const QString &number, const QLocale &locale)
{
    const PercentAffixes affixes = PercentAffixesOf(locale);
    return affixes.Prefix + number + affixes.Suffix;
}

} // namespace ws
