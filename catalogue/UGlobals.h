#pragma once
// The catalogue's utility routines.
#include <QString>

#include <cstdint>

namespace qzl::catalogue {

// The program file's version, four numbers joined by "."; with `formatted` each number is written with
// the digit pattern (every "0" forces a digit: "000000" gives 000002).
QString ExeVersionText(bool formatted, const QString &pattern);

// Takes the text up to and including the first ".", removes it from `text` and returns it without
// dots as a decimal number truncated to 16 bits. Throws std::invalid_argument when the piece is no
// decimal number (no "." left, letters).
std::uint16_t NextVersionPart(QString &text);

// Four parts of `version` (with "." appended), each written with `pattern`, joined by ".".
QString NormalizeVersion(const QString &version, const QString &pattern);

// `fileName` when no such file exists, else the first free name + "(n)" + extension, n = 1, 2, ...
QString UniqueFileName(const QString &fileName);

// Replaces the report placeholders ("rs_ImagePath", "rs_ModelName", ...) by the active language's
// captions, escaped for report XML by the report layer's one escaper.
QString ReplaceReportCaptions(const QString &text);

// Formats a number with a digit pattern: the number of "0"s is the least number of digits.
QString FormatWithPattern(qint64 value, const QString &pattern);

}  // namespace qzl::catalogue
