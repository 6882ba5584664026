/*
 * Keeps the whole file as a list of text lines and works out sections and keys from those lines at
 * every lookup, so reads never touch the disk after loading and comments and spacing survive. Each
 * write changes the lines, saves the full list through QSaveFile and, if the save fails, restores
 * the earlier lines so memory matches the file. sectionRange finds the first header with a
 * matching name, and findKey finds the first matching key inside it.
 */
#include "foundation/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>

#include <optional>

namespace qzl {
namespace {

// A line's role, derived from its text each time it is needed.
std::optional<QString> sectionName(const QString &line)
{
    // A header is a trimmed line that starts with "[". Its name is the trimmed text before the
    // first "]", and anything after "]" is ignored. Example: "  [ Main ] ;x" gives "Main". Without
    // "]" the line is not a header.
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype end = t.indexOf(QLatin1Char(']'));
    if (end < 0)
        return std::nullopt;
    return t.mid(1, end - 1).trimmed();
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    // Blank lines count as comments, so they are never taken for keys.
    return t.isEmpty() || t.startsWith(QLatin1Char(';'));
}

// Key and raw value of a "key=value" line.
std::optional<std::pair<QString, QString>> keyValue(const QString &line)
{
    if (isComment(line) || sectionName(line))
        return std::nullopt;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    // Only the first "=" splits the line, so "a = b=c" gives the key "a" and the raw value " b=c".
    return std::make_pair(line.left(eq).trimmed(), line.mid(eq + 1));
}

QString cleanValue(const QString &raw)
{
    // Example: '  "x y" ' gives "x y". Only one pair of quotes is stripped, and a lone quote
    // character stays as it is.
    QString v = raw.trimmed();
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

// A line break (or NUL) in a name or value would end its line early and let the rest read as
// further keys or sections of the file.
bool breaksLine(const QString &text)
{
    for (QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0)
            return true;
    return false;
}

bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

struct IniFile::Impl
{
    // The lines are held without their line endings.
    QString fileName;
    QStringList lines;
    // Mutable so that the const save() can record why it failed.
    mutable QString error; // of the last save that failed

    void load()
    {
        lines.clear();
        QFile f(fileName);
        // A missing or unreadable file reads as empty, and the first write creates it.
        if (!f.open(QIODevice::ReadOnly))
            return;
        QByteArray data = f.readAll();
        // A UTF-8 byte order mark is dropped on reading; save() writes none.
        if (data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3);
        QString text = QString::fromUtf8(data);
        // CRLF is replaced first; otherwise each "\r\n" would become two breaks and add an empty
        // line.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        lines = text.split(QLatin1Char('\n'));
        // A final newline leaves one empty last element, and removing it keeps every load and save
        // round trip from adding a blank line.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
    }

    bool save() const
    {
        QSaveFile f(fileName);
        error.clear();
        if (!f.open(QIODevice::WriteOnly)) {
            error = f.errorString();
            return false;
        }
        QByteArray out;
        // Every line, the last one included, ends with "\n".
        for (const QString &l : lines) {
            out += l.toUtf8();
            out += '\n';
        }
        // commit() misses an error of the final flush of buffered data (it would rename a cut-short
        // file over the old one), so the data is flushed and checked first.
        if (f.write(out) != out.size() || !f.flush()) {
            error = f.errorString();
            return false;
        }
        if (!f.commit()) {
            error = f.errorString();
            return false;
        }
        return true;
    }

    // [first line after the header, end) of a section; nullopt when absent.
    std::optional<std::pair<qsizetype, qsizetype>> sectionRange(const QString &section) const
    {
        // Only the first header with the name counts, so a later section of the same name is
        // invisible to reads and writes. The range ends at the next header or at the end of the
        // file.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            auto name = sectionName(lines[i]);
            if (!name || !sameName(*name, section))
                continue;
            qsizetype end = i + 1;
            while (end < lines.size() && !sectionName(lines[end]))
                ++end;
            return std::make_pair(i + 1, end);
        }
        return std::nullopt;
    }

    qsizetype findKey(const QString &section, const QString &key) const
    {
        auto range = sectionRange(section);
        if (!range)
            return -1;
        // The first matching key in the section wins; later duplicates are ignored.
        for (qsizetype i = range->first; i < range->second; ++i) {
            auto kv = keyValue(lines[i]);
            if (kv && sameName(kv->first, key))
                return i;
        }
        return -1;
    }
};

IniFile::IniFile(const QString &fileName) : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
    d->load();
}

IniFile::~IniFile() = default;

QString IniFile::fileName() const
{
    return d->fileName;
}

QString IniFile::errorString() const
{
    return d->error;
}

void IniFile::reload()
{
    d->load();
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const qsizetype i = d->findKey(section, key);
    if (i < 0)
        return defaultValue;
    // findKey returns only a line that keyValue accepted, so the optional is always set here.
    return cleanValue(keyValue(d->lines[i])->second);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString s = readString(section, key);
    if (s.isEmpty())
        return defaultValue;
    bool ok = false;
    int v;
    // Example: "$1F" and "0x1f" both give 31, while "12abc" fails and gives the default.
    if (s.startsWith(QLatin1Char('$')))
        v = s.mid(1).toInt(&ok, 16);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = s.mid(2).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    return ok ? v : defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    // The default is passed as 1 or 0, so an absent key yields defaultValue. Any nonzero number,
    // such as "2", is true; "yes" is not a number and gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::readFloat(const QString &section, const QString &key, double defaultValue) const
{
    bool ok = false;
    // An empty or absent value fails to convert and gives the default.
    const double v = readString(section, key).toDouble(&ok);
    return ok ? v : defaultValue;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (breaksLine(section) || breaksLine(key) || breaksLine(value) || key.contains(QLatin1Char('='))
        || key.trimmed().isEmpty()) {
        // The lines are left untouched, and nothing is written.
        d->error.clear();
        return false;
    }
    // A copy of the lines to restore if the save fails.
    const QStringList before = d->lines;
    // The value is stored as given. A read trims it and strips quotes, so writing ' "a" ' reads
    // back as "a".
    const QString line = key.trimmed() + QLatin1Char('=') + value;
    const qsizetype i = d->findKey(section, key);
    if (i >= 0) {
        // An unchanged line returns true without rewriting the file.
        if (d->lines[i] == line)
            return true;
        d->lines[i] = line;
    } else if (auto range = d->sectionRange(section)) {
        // After the section's last non-blank line.
        qsizetype at = range->second;
        while (at > range->first && d->lines[at - 1].trimmed().isEmpty())
            --at;
        d->lines.insert(at, line);
    } else {
        // A new section is set off by one blank line, unless the file is empty or already ends
        // with a blank line.
        if (!d->lines.isEmpty() && !d->lines.back().trimmed().isEmpty())
            d->lines.append(QString());
        d->lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
        d->lines.append(line);
    }
    if (d->save())
        return true;
    d->lines = before;
    return false;
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::writeFloat(const QString &section, const QString &key, double value)
{
    // Seventeen significant digits make any double read back as the same value.
    return writeString(section, key, QString::number(value, 'g', 17));
}

bool IniFile::sectionExists(const QString &section) const
{
    return d->sectionRange(section).has_value();
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return d->findKey(section, key) >= 0;
}

QStringList IniFile::readSection(const QString &section) const
{
    QStringList keys;
    if (auto range = d->sectionRange(section))
        for (qsizetype i = range->first; i < range->second; ++i)
            if (auto kv = keyValue(d->lines[i]))
                keys << kv->first;
    return keys;
}

QStringList IniFile::readSections() const
{
    QStringList names;
    // Every header is listed in file order, duplicates included.
    for (const QString &l : d->lines)
        if (auto n = sectionName(l))
            names << *n;
    return names;
}

QStringList IniFile::readSectionValues(const QString &section) const
{
    QStringList out;
    if (auto range = d->sectionRange(section))
        for (qsizetype i = range->first; i < range->second; ++i)
            if (auto kv = keyValue(d->lines[i]))
                out << kv->first + QLatin1Char('=') + cleanValue(kv->second);
    return out;
}

bool IniFile::eraseSection(const QString &section)
{
    auto range = d->sectionRange(section);
    // An absent section needs no change, so the call succeeds without writing.
    if (!range)
        return true;
    const QStringList before = d->lines;
    d->lines.remove(range->first - 1, range->second - range->first + 1);
    if (d->save())
        return true;
    d->lines = before;
    return false;
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    const qsizetype i = d->findKey(section, key);
    // An absent key needs no change, so the call succeeds without writing.
    if (i < 0)
        return true;
    const QStringList before = d->lines;
    d->lines.removeAt(i);
    if (d->save())
        return true;
    d->lines = before;
    return false;
}

}  // namespace qzl
