/*
 * Formats and reads percentages and zoom values in a given locale. PercentAffixesOf asks ICU's
 * percent formatter for the text that goes before and after a positive number, and caches the
 * result by locale name behind a mutex. PercentText, ZoomText and ZoomBoxText put those affixes
 * around a number written without group separators. ReadPercent strips the affixes from typed text
 * and parses what is left.
 */
#include "workstation/widgets/LocaleNumbers.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <QHash>

#include <cmath>
#include <mutex>
#include <memory>

namespace ws {
namespace {

QString fromIcu(const icu::UnicodeString &text)
{
    // ICU holds its text as UTF-16 code units, so the buffer maps directly onto a QString. The
    // explicit length bounds the copy, because the buffer need not end in a null.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.getBuffer()), text.length());
}

PercentAffixes ReadPercentAffixes(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(icu::Locale(locale.name().toLatin1().constData()), status));
    const auto *decimal = dynamic_cast<const icu::DecimalFormat *>(format.get());
    // When ICU cannot build the formatter, or the formatter is not a DecimalFormat, the result is
    // no prefix and Qt's own percent sign as the suffix, with no space before it.
    if (U_FAILURE(status) || !decimal)
        return {QString(), locale.percent()};
    icu::UnicodeString prefix, suffix;
    decimal->getPositivePrefix(prefix);
    decimal->getPositiveSuffix(suffix);
    return {fromIcu(prefix), fromIcu(suffix)};
}

} // namespace

PercentAffixes PercentAffixesOf(const QLocale &locale)
{
    // Made once a locale: an ICU formatter is costly, and the zoom lists ask for every entry.
    static std::mutex mutex;
    static QHash<QString, PercentAffixes> known;
    const QString name = locale.name();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = known.constFind(name);
        if (it != known.constEnd())
            return *it;
    }
    // The ICU call runs outside the lock, so two threads can both build the affixes for the same
    // name. The later insert then replaces the earlier entry with a value read for that same
    // locale.
    const PercentAffixes affixes = ReadPercentAffixes(locale);
    const std::lock_guard<std::mutex> lock(mutex);
    known.insert(name, affixes);
    return affixes;
}

QString PercentText(const QString &number, const QLocale &locale)
{
    const PercentAffixes affixes = PercentAffixesOf(locale);
    return affixes.Prefix + number + affixes.Suffix;
}

QString ZoomNumber(double zoom, const QLocale &session)
{
    QLocale locale = session;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounding to tenths comes first. For example, 99.96 becomes 100.0 and 12.34 becomes 12.3.
    const double tenths = std::round(zoom * 10) / 10;
    QString text = locale.toString(tenths, 'f', 1);
    // This is ".0" written in the locale's own digits, such as ",0" in German. Chopping it turns
    // "100,0" into "100" and leaves "12,3" as it is.
    const QString zero = locale.decimalPoint() + locale.zeroDigit();
    if (text.endsWith(zero))
        text.chop(zero.size());
    return text;
}

QString ZoomText(double zoom, const QLocale &locale)
{
    return PercentText(ZoomNumber(zoom, locale), locale);
}

QString ZoomBoxText(double zoom, const QLocale &session)
{
    QLocale locale = session;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return PercentText(locale.toString(zoom, 'g', 6), locale);
}

std::optional<double> ReadPercent(const QString &typed, const QLocale &locale)
{
    QString text = typed;
    const PercentAffixes affixes = PercentAffixesOf(locale);
    // The trimmed prefix, the trimmed suffix and a plain "%" are removed wherever they appear, so
    // "50 %", "%50" and "50%" all leave "50".
    for (const QString &sign : {affixes.Prefix.trimmed(), affixes.Suffix.trimmed(), QStringLiteral("%")})
        if (!sign.isEmpty())
            text.remove(sign);
    text = text.simplified();
    text.remove(QChar::Nbsp);
    bool ok = false;
    double value = locale.toDouble(text, &ok);
    // If the locale's own format fails, the C locale is tried, which accepts a dot as the decimal
    // separator.
    if (!ok)
        value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace ws
