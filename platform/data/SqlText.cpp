/*
 * Scans SQL text one character at a time and treats quoted literals, quoted identifiers and
 * comments as opaque spans, so colons and terminators inside them never count. parseParams copies
 * the text while turning each :NAME into a positional ? and collecting the names. splitScript cuts
 * a script at the current terminator and applies SET TERM as it goes. Both rely on skipLength, and
 * the two comment helpers let splitScript drop empty pieces and recognise SET TERM behind leading
 * comments.
 */
#include "platform/data/SqlText.h"

#include <QRegularExpression>

namespace qzl::data {
namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Length of the literal, quoted identifier or comment starting at i, or 0 when none starts there.
qsizetype skipLength(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        // Example: for 'it''s' the doubled quote at index 3 is stepped over and the returned
        // length is 7.
        qsizetype j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) {  // doubled quote inside
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        // An unterminated quote runs to the end of the text. An unterminated block comment does
        // the same, so the caller copies the rest verbatim.
        return n - i;
    }
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        const qsizetype e = s.indexOf(u'\n', i);
        return (e < 0 ? n : e + 1) - i;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        const qsizetype e = s.indexOf(QStringLiteral("*/"), i + 2);
        return (e < 0 ? n : e + 2) - i;
    }
    return 0;
}

// The text without its comments, to tell an empty statement.
bool blankOrComments(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        const qsizetype k = skipLength(s, i);
        // Literals and quoted identifiers are content, so a piece holding only '' is not blank.
        if (k > 0 && s[i] != u'\'' && s[i] != u'"') {
            i += k;
            continue;
        }
        return false;
    }
    return true;
}

// The text from its first character that is neither blank nor inside a comment.
QString withoutLeadingComments(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        const qsizetype k = skipLength(s, i);
        if (k > 0 && s[i] != u'\'' && s[i] != u'"') {
            i += k;
            continue;
        }
        break;
    }
    return s.mid(i);
}

}  // namespace

ParsedSql parseParams(const QString &sql)
{
    ParsedSql out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        if (const qsizetype k = skipLength(sql, i)) {
            out.sql += sql.mid(i, k);
            i += k;
            continue;
        }
        // The colon must be followed by a name character and not preceded by one. In "WHERE ID =
        // :id", :id becomes ? and ID is recorded; in "A:B" the colon is copied as is.
        if (sql[i] == u':' && i + 1 < n && isNameChar(sql[i + 1]) && !(i > 0 && isNameChar(sql[i - 1]))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            // Each occurrence is recorded, so a repeated name appears once for every ? it
            // produced.
            out.names << sql.mid(i + 1, j - i - 1).toUpper();
            out.sql += u'?';
            i = j;
            continue;
        }
        out.sql += sql[i];
        ++i;
    }
    return out;
}

QStringList splitScript(const QString &script)
{
    // Only the new terminator is captured; the optional second word is matched and ignored.
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)(\\s+\\S+)?\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString term = QStringLiteral(";");
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
    // Ends the piece gathered so far. Blank or comment-only pieces are dropped, and a SET TERM
    // piece changes the terminator instead of being returned.
    auto finish = [&] {
        const QString statement = current.trimmed();
        current.clear();
        if (blankOrComments(statement))
            return;
        // SET TERM is the runner's own command, also when a comment stands before it.
        const auto m = setTerm.match(withoutLeadingComments(statement));
        if (m.hasMatch()) {
            term = m.captured(1);
            return;
        }
        out << statement;
    };
    while (i < n) {
        if (const qsizetype k = skipLength(script, i)) {
            current += script.mid(i, k);
            i += k;
            continue;
        }
        // Compared case-sensitively at every position outside skipped spans. Example: after "SET
        // TERM ^ ;", "BEGIN x = 1; END^" splits only at ^.
        if (script.mid(i, term.size()) == term) {
            i += term.size();  // before finish(), which may change the terminator
            finish();
            continue;
        }
        current += script[i];
        ++i;
    }
    // Text after the last terminator still forms a statement when it is not blank.
    finish();
    return out;
}

}  // namespace qzl::data
