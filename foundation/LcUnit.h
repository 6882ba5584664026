#pragma once
// The language file and the active language.
#include <QByteArray>
#include <QString>

#include <optional>

namespace qzl {

// The active language's text for a resource-string id; nullopt when no language is active or the
// file has no text for it.
std::optional<QString> lcFindString(int id);

// The ANSI code page of the active language (1252 while none is active).
int ActiveCodePage();

// The default ANSI code page of a locale: 1040, 1033, 3082, 1031 -> 1252; 1032 -> 1253; others 0.
int LocaleCodePage(int lcid);

// The program's only 8-bit conversions: one byte per UTF-16 unit, "?" for what the code page cannot
// hold (code pages 1252 and 1253).
QByteArray WideToCodePage(const QString &text, int codePage);
QString CodePageToWide(const QByteArray &bytes, int codePage);

}  // namespace qzl
