#pragma once
// The translation sources (translations/*.txt) and the language file built from them.
//
// A source file is UTF-8 text made of entries:
//
//   # a comment
//   [40007]                         a resource string, by its id
//   it = Inattivo
//   en = Idle
//   es = Inactivo
//   de = Bereit
//   el = Αδρανής
//
//   [TFSettings:cxButton3-Caption]  a form property: class, then "Component-Property.Path"
//   it = Annulla
//   ...
//
// A text is everything after "=" and one space. Escapes: \n line feed, \r carriage return, \t tab,
// \s a space (for a text that begins or ends with one), \\ a backslash.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace qzl::lcf {

inline constexpr int kLanguageCount = 5;
// The languages in the order of the language file's columns and of the settings' language list.
inline constexpr const char *kLanguageCodes[kLanguageCount] = {"it", "en", "es", "de", "el"};
inline constexpr qint32 kLanguageLcids[kLanguageCount] = {1040, 1033, 3082, 1031, 1032};

struct SourceEntry
{
    int id = -1;                // a resource string's id; -1 for a form property
    QString className;          // a form property's class
    QByteArray property;        // a form property's "Component-Property.Path"
    std::array<std::optional<QString>, kLanguageCount> texts;
    QString file;
    int line = 0;

    QString key() const;  // "40007" or "TFSettings:cxButton3-Caption", as written in the sources
};

struct Sources
{
    std::vector<SourceEntry> entries;
    QStringList errors;  // "file:line: what", one per fault; the entries read are kept
};

// Reads the source files in order; a key given twice is an error.
Sources readSources(const QStringList &files);

// The source files of a folder (every *.txt, sorted by name).
QStringList sourceFiles(const QString &folder);

QString escapeText(const QString &text);
QString unescapeText(QStringView text, bool *ok = nullptr);

// One entry written the way the sources write it (missing texts as an empty "xx =" line).
QString formatEntry(const QString &key, const std::array<std::optional<QString>, kLanguageCount> &texts);

// The language file: an "LCHEADER" with the five languages, one string resource per id and one
// class resource per class (entries in source order).
QByteArray buildLanguageFile(const Sources &sources);

}  // namespace qzl::lcf
