#pragma once
// Numbers as the program shows them: every number in every window follows one locale, the session's
// (the desktop's, QLocale()), so a decimal separator or a percent sign never changes between two boxes.
#include <QLocale>
#include <QString>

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

} // namespace ws
