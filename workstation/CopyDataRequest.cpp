/*
 * Turns the bytes a calling program sends into a request record. RequestText decodes the bytes,
 * SplitCommaText breaks the text into NAME=value items, CommaTextValue picks a value by name, and
 * ParseImageData fills TWMImageData from those values; ReplyFileStem names the reply file by its
 * time.
 */
#include "workstation/CopyDataRequest.h"

#include <QStringDecoder>

QStringList SplitCommaText(const QString &text)
{
    QStringList items;
    // Only the text before the first NUL counts; with no NUL, the whole text counts.
    const qsizetype n = text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0));
    // Every code unit up to 0x20, such as a blank, tab, CR or LF, separates items outside quotes.
    auto isSeparatorSpace = [](QChar c) { return c.unicode() <= 0x20; };
    qsizetype i = 0;
    while (i < n && isSeparatorSpace(text[i]))
        ++i;
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // Two quotes in a row inside a quoted item give one literal quote, so "a""b"
                    // yields a"b.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // An unquoted item runs to a comma or a blank; a quote inside it is literal.
            while (i < n && text[i] != QLatin1Char(',') && !isSeparatorSpace(text[i]))
                item += text[i++];
        }
        // A quoted item ends at its closing quote: what follows it starts the next item.
        items << item;
        while (i < n && isSeparatorSpace(text[i]))
            ++i;
        // The comma is optional: "A=1 B=2" yields two items, because the loop starts the next item
        // after the blanks.
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            while (i < n && isSeparatorSpace(text[i]))
                ++i;
            if (i == n)
                items << QString();  // a trailing comma leaves an empty last item
        }
    }
    return items;
}

QString CommaTextValue(const QStringList &items, const QString &name)
{
    for (const QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // The name before the first '=' must match as a whole, so HANDLE=5 matches "handle" but
        // HANDLEX=5 does not; when a name repeats, the first item wins.
        if (eq >= 0 && item.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return item.mid(eq + 1);
    }
    return QString();
}

namespace {
qint32 toInt(const QString &s)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    // A missing or non-numeric value gives 0 instead of failing.
    return ok ? v : 0;
}
}  // namespace

TWMImageData ParseImageData(const QString &text)
{
    const QStringList items = SplitCommaText(text);
    TWMImageData d;
    d.Handle = toInt(CommaTextValue(items, QStringLiteral("HANDLE")));
    d.CallerApp = CommaTextValue(items, QStringLiteral("CALLER_APP")).trimmed();
    d.BasePath = CommaTextValue(items, QStringLiteral("IMAGE_BASEPATH"));
    d.FileName = CommaTextValue(items, QStringLiteral("IMAGE_FILENAME")).trimmed();
    d.Dpi = toInt(CommaTextValue(items, QStringLiteral("IMAGE_DPI")));
    d.MaskHeight = toInt(CommaTextValue(items, QStringLiteral("MASK_HEIGHT")));
    d.MaskWidth = toInt(CommaTextValue(items, QStringLiteral("MASK_WIDTH")));
    // Only the exact, case-sensitive text YES sets the flag.
    d.IsSister = CommaTextValue(items, QStringLiteral("QZR")) == QLatin1String("YES");
    return d;
}

QString RequestText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // The whole buffer is decoded at once, so a single invalid sequence sends all of it to
    // Latin-1, which accepts every byte.
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QString ReplyFileStem(const QDateTime &at)
{
    // Gives 17 digits with no separators, from the four-digit year to the milliseconds, so the
    // stems sort in time order.
    return at.toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}
