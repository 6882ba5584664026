#pragma once
// Pure text work on SQL: named parameters and script splitting.
#include <QString>
#include <QStringList>

namespace qzl::data {

struct ParsedSql
{
    QString sql;        // the statement with every :NAME replaced by ?
    QStringList names;  // the parameter names in order of appearance, upper case (a name may repeat)
};

// Replaces each :NAME (letters, digits, "_" and "$") by "?" outside '...' literals, "..." identifiers and
// comments. Meant for DML only: inside PSQL bodies :NAME is a variable and must stay as it is.
ParsedSql parseParams(const QString &sql);

// Splits a script into statements. The terminator is ";" until "SET TERM <new> <old>" (a statement
// ended by the current terminator) changes it. Terminators inside literals, quoted identifiers and
// comments do not count; statements holding only blanks and comments are skipped. The statements are
// returned trimmed and without their terminators.
QStringList splitScript(const QString &script);

}  // namespace qzl::data
