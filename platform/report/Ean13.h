#pragma once
// EAN-13 barcodes: digits left-padded to twelve, check digit computed, the L/G/R sets and guards.
#include <QString>

namespace qzl::report {

struct Ean13
{
    bool valid = false;
    QString digits;   // the thirteen digits shown under the bars
    QString modules;  // 95 characters, '1' for a bar module and '0' for a space
};

// The check digit of twelve digits.
int ean13CheckDigit(const QString &twelveDigits);
// Encodes a text of up to twelve digits (left-padded with zeros), or thirteen whose last digit is replaced
// by the computed check digit when `calcCheckSum` is set and must match it otherwise. Any other text
// gives valid == false; a print then draws an empty frame.
Ean13 encodeEan13(const QString &text, bool calcCheckSum = true);

}  // namespace qzl::report
