/*
 * Turns up to thirteen digits into the 95 bar and space modules of an EAN-13 code. The text is
 * checked to be only digits, then left-padded to twelve or cut to twelve, and the check digit is
 * appended. The first digit gets no bars of its own: it picks a row of kParity, which chooses the
 * L or G pattern for each of the six left digits. The six right digits use R patterns, and the 3 +
 * 42 + 5 + 42 + 3 guard and digit modules make 95.
 */
#include "platform/report/Ean13.h"

#include <algorithm>

namespace qzl::report {

namespace {

// Left-hand odd (L) patterns; G is the reversed complement of R, R the complement of L.
const char *const kL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                            "0110001", "0101111", "0111011", "0110111", "0001011"};
// Parity of the six left digits by the first digit: 'L' odd, 'G' even.
const char *const kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                 "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// The R pattern is the L pattern with each module flipped; for 0, "0001101" becomes "1110010".
QString rPattern(int d)
{
    QString s = QString::fromLatin1(kL[d]);
    for (QChar &c : s)
        c = c == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// The G pattern is the R pattern reversed; for 0, "1110010" becomes "0100111".
QString gPattern(int d)
{
    QString r = rPattern(d);
    std::reverse(r.begin(), r.end());
    return r;
}

}  // namespace

int ean13CheckDigit(const QString &twelveDigits)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += twelveDigits[i].digitValue() * (i % 2 == 0 ? 1 : 3);
    // The weights are 1 and 3, alternating from the left; a sum of 67 gives 3, and the outer % 10
    // turns a sum ending in 0 into 0 rather than 10.
    return (10 - sum % 10) % 10;
}

Ean13 encodeEan13(const QString &text, bool calcCheckSum)
{
    Ean13 out;
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 13)
        return out;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return out;
    QString digits;
    if (t.size() == 13) {
        digits = t.left(12);
        const int check = ean13CheckDigit(digits);
        // With calcCheckSum set, the given thirteenth digit is never compared and is replaced by
        // the computed one.
        if (!calcCheckSum && t[12].digitValue() != check)
            return out;
        digits += QString::number(check);
    } else {
        // "123" becomes "000000000123" before its check digit is added.
        digits = t.rightJustified(12, QLatin1Char('0'));
        digits += QString::number(ean13CheckDigit(digits));
    }
    const int first = digits[0].digitValue();
    QString m = QStringLiteral("101");
    for (int i = 1; i <= 6; ++i) {
        const int d = digits[i].digitValue();
        m += kParity[first][i - 1] == 'L' ? QString::fromLatin1(kL[d]) : gPattern(d);
    }
    m += QStringLiteral("01010");
    for (int i = 7; i <= 12; ++i)
        m += rPattern(digits[i].digitValue());
    m += QStringLiteral("101");
    out.valid = true;
    out.digits = digits;
    out.modules = m;
    return out;
}

}  // namespace qzl::report
