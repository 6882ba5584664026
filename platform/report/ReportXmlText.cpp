/*
 * Walks the text one code point at a time, joining a high and low surrogate pair before the switch
 * so that a character outside the BMP reaches it as one value and yields one reference.
 */
#include "platform/report/ReportXmlText.h"

namespace qzl::report {

QString escapeReportXmlText(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t cp = it->unicode();
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        } else if (it->isSurrogate()) {
            cp = QChar::ReplacementCharacter;  // an unpaired half has no reference XML accepts
        }
        // Each case either appends its own output and continues, or breaks out to the reference
        // below: TAB, LF, CR and anything above 126 take that path, so U+1F600 becomes &#128512;.
        switch (cp) {
        case '&': out += QLatin1String("&amp;"); continue;
        case '<': out += QLatin1String("&lt;"); continue;
        case '>': out += QLatin1String("&gt;"); continue;
        case '"': out += QLatin1String("&quot;"); continue;
        case '\'': out += QLatin1String("&apos;"); continue;
        case '\t':
        case '\n':
        case '\r': break;
        default:
            if (cp < 32)
                continue;
            if (cp <= 126) {
                out += QChar(char16_t(cp));
                continue;
            }
        }
        out += QLatin1String("&#") + QString::number(uint(cp)) + QLatin1Char(';');
    }
    return out;
}

}  // namespace qzl::report
