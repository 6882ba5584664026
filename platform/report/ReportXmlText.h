#pragma once
// The one escaper for text that goes into report XML, shared by the report writer and by everything
// that puts captions into stored report templates, so that both produce the same bytes.
#include <QString>

namespace qzl::report {

// Escapes `text` for an attribute value or element text of report XML: & < > " ' as entities; TAB, LF,
// CR and every code point above 126 as a decimal character reference (&#N;, the code point, so a
// character outside the BMP is one reference). Other control characters cannot be carried by XML and
// are left out; an unpaired surrogate becomes U+FFFD. The result is plain ASCII.
QString escapeReportXmlText(const QString &text);

}  // namespace qzl::report
