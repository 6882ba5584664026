/*
 * Turns memo text into printed text. evaluateRuns scans left to right, trying a bracket expression
 * at each "[" and, when tags are allowed, a style tag at each "<"; text that parses as neither is
 * kept as written. Expression values come from the fixed keywords or from the current row of a
 * dataset found through the context's lookup, and they are appended as finished pieces, so their
 * contents are never scanned again. evaluateText joins the runs' texts, and evaluateCondition
 * builds a group key from field terms.
 */
#include "platform/report/ReportText.h"

#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportObjects.h"

#include <QLocale>

namespace qzl::report {

namespace {

// Parses a field reference starting at `pos` (just after "[" or "<"): DataSet."Field" followed by
// `closer`. Returns the end (index after the closer) or -1.
int parseField(const QString &s, int pos, QStringView closer, QString *dataSet, QString *field)
{
    // The first .\" after pos ends the dataset name; dot == pos would mean an empty name. Example:
    // s = [Cli."Nome"], pos 1 gives dot 4, close 10, field "Nome", and the result is 12.
    const int dot = int(s.indexOf(QLatin1String(".\""), pos));
    if (dot <= pos)
        return -1;
    const QString ds = s.mid(pos, dot - pos);
    // A bracket or quote in the name means the .\" belongs to a later expression: in [x] [A."F"]
    // the first "[" would give the name x] [A, so it is rejected and prints as written.
    if (ds.contains(QLatin1Char('[')) || ds.contains(QLatin1Char(']')) || ds.contains(QLatin1Char('"')))
        return -1;
    const QString end = QLatin1String("\"") + closer.toString();
    // The field ends at the first quote followed by the closer, so quotes elsewhere in the field
    // are kept.
    const int close = int(s.indexOf(end, dot + 2));
    if (close < 0)
        return -1;
    *dataSet = ds;
    *field = s.mid(dot + 2, close - dot - 2);
    return close + int(end.size());
}

QString fieldValue(const QString &dsName, const QString &field, const TextContext &ctx)
{
    ReportDataSet *ds = ctx.findDataSet ? ctx.findDataSet(dsName) : nullptr;
    // A missing lookup, an unknown dataset or a dataset past its last row all give empty text.
    if (!ds || ds->eof())
        return {};
    return valueText(ds->value(field));
}

// Tries an expression at `pos` (a "["); on success gives its value and returns the index after it.
int parseExpression(const QString &s, int pos, const TextContext &ctx, QString *value)
{
    // The fixed keywords are tried before field references and must match exactly, with no spaces.
    static const struct
    {
        const char *text;
        int kind;
    } fixed[] = {{"[PAGE#]", 0}, {"[TOTALPAGES#]", 1}, {"[DATE]", 2}};
    for (const auto &f : fixed) {
        const QLatin1String t(f.text);
        if (QStringView(s).mid(pos).startsWith(t)) {
            if (f.kind == 0)
                *value = QString::number(ctx.page);
            else if (f.kind == 1)
                *value = QString(QChar(kTotalPagesMark));
            else
                *value = QLocale().toString(ctx.date.isValid() ? ctx.date : QDate::currentDate(),
                                            QLocale::ShortFormat);
            return pos + int(t.size());
        }
    }
    QString ds, field;
    int end;
    // "[<" selects the angle form, which has to end with ">]".
    if (pos + 1 < s.size() && s[pos + 1] == QLatin1Char('<'))
        end = parseField(s, pos + 2, u">]", &ds, &field);
    else
        end = parseField(s, pos + 1, u"]", &ds, &field);
    if (end < 0)
        return -1;
    *value = fieldValue(ds, field, ctx);
    return end;
}

// Matches an opening or closing tag of the four styles, ignoring case, so <B> and </STRIKE> count.
// It returns the index after the tag, or -1.
int tagAt(const QString &s, int pos, int *bit, bool *on)
{
    static const struct
    {
        const char *tag;
        int bit;
    } tags[] = {{"b", StyleBold}, {"i", StyleItalic}, {"u", StyleUnderline}, {"strike", StyleStrikeOut}};
    for (const auto &t : tags) {
        for (bool closer : {false, true}) {
            const QString text = QLatin1String(closer ? "</" : "<") + QLatin1String(t.tag) + QLatin1Char('>');
            if (s.mid(pos, text.size()).compare(text, Qt::CaseInsensitive) == 0) {
                *bit = t.bit;
                *on = !closer;
                return pos + int(text.size());
            }
        }
    }
    return -1;
}

}  // namespace

QString valueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray());
    default:
        return value.toString();
    }
}

QString evaluateText(const QString &text, const TextContext &context)
{
    QString out;
    for (const TextRun &r : evaluateRuns(text, false, 0, context))
        out += r.text;
    return out;
}

std::vector<TextRun> evaluateRuns(const QString &text, bool allowTags, int baseStyle, const TextContext &context)
{
    std::vector<TextRun> runs;
    int style = baseStyle;
    // Empty pieces are dropped and a piece in the current style joins the last run, so no run is
    // empty and no two neighbouring runs share a style.
    auto append = [&](const QString &piece) {
        if (piece.isEmpty())
            return;
        if (!runs.empty() && runs.back().style == style)
            runs.back().text += piece;
        else
            runs.push_back({piece, style});
    };
    int i = 0;
    QString literal;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char('[')) {
            QString value;
            const int end = parseExpression(text, i, context, &value);
            // On failure the "[" falls through and becomes literal text.
            if (end > 0) {
                append(literal);
                literal.clear();
                append(value);
                i = end;
                continue;
            }
        } else if (allowTags && c == QLatin1Char('<')) {
            int bit;
            bool on;
            const int end = tagAt(text, i, &bit, &on);
            if (end > 0) {
                append(literal);
                literal.clear();
                // Tags set or clear a bit with no count, so in <b><b>x</b>y the y is not bold, and
                // </b> clears bold even when baseStyle had it.
                style = on ? (style | bit) : (style & ~bit);
                i = end;
                continue;
            }
        }
        literal += c;
        ++i;
    }
    append(literal);
    return runs;
}

QString evaluateCondition(const QString &condition, const TextContext &context)
{
    QString out;
    // Terms are split on " + " with both spaces. After trimming, a term is a field only when the
    // whole term parses, so <A."x"> + 1 gives x's value, 0x1F, "1", 0x1F.
    for (const QString &term : condition.split(QLatin1String(" + "))) {
        const QString t = term.trimmed();
        QString ds, field;
        if (t.startsWith(QLatin1Char('<')) && parseField(t, 1, u">", &ds, &field) == t.size())
            out += fieldValue(ds, field, context);
        else
            out += t;
        out += QChar(0x1F);  // keeps "ab"+"c" apart from "a"+"bc"
    }
    return out;
}

}  // namespace qzl::report
