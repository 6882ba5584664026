#pragma once
// Numbers as the program shows them: every number in every window follows one locale, the session's
// (the desktop's, QLocale()), so a decimal separator or a percent sign never changes between two boxes.
#include <QLocale>
#include <QString>

#include <optional>

namespace ws {

// What stands before and after a number to make it a percentage in `locale` ("", "%" in English and
// Italian; "", " %" with a no-break space in German and Spanish).
struct PercentAffixes
{
    QString Prefix;
    QString Suffix;
};
PercentAffixes PercentAffixesOf(const QLocale &locale = QLocale());

// The number text made a percentage the way `locale` writes one.
QString PercentText(const QString &number, const QLocale &locale = QLocale());

// A zoom as the program shows it: "#0.#", at most one decimal and none when it is 0, in `locale`'s
// digits; ZoomText adds the percent sign.
QString ZoomNumber(double zoom, const QLocale &locale = QLocale());
QString ZoomText(double zoom, const QLocale &locale = QLocale());

// The zoom box's text: the zoom in the general format (up to six significant digits) and the percent
// sign, in `locale`'s digits.
QString ZoomBoxText(double zoom, const QLocale &locale = QLocale());

// A percentage as typed: the number in `locale`'s format, or with a dot for its decimal separator,
// with or without the percent sign on either side. Nothing when the text holds no number.
std::optional<double> ReadPercent(const QString &typed, const QLocale &locale = QLocale());

} // namespace ws
