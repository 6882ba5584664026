/*
 * Reads translation sources and turns them into a language file. A source file holds "[key]"
 * headers, each followed by one "code = text" line per language. A key is either a numeric string
 * id or Class:Component-Property. readSources collects every problem as "file:line: message" and
 * keeps going, so one pass reports them all. formatEntry and escapeText write the same format that
 * readSources and unescapeText parse. buildLanguageFile packs the entries into PE resources
 * through PeWriter: a header, one resource per string id and one table per class.
 */
#include "tools/lcf-build/LcfSources.h"

#include "tools/lcf-build/PeWriter.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <map>

namespace qzl::lcf {

QString SourceEntry::key() const
{
    // An id of 0 or more means a numeric key, so id 12 gives "12". Otherwise the key is the class
    // name and property joined by a colon.
    return id >= 0 ? QString::number(id) : className + u':' + QString::fromLatin1(property);
}

// Backslash, newline, CR and tab become two-character escapes. A blank is written as \s only at
// the first or last position, so " a b " becomes "\sa b\s" and a single blank becomes "\s". Blanks
// inside the text stay literal.
QString escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c == u' ' && (i == 0 || i == text.size() - 1))
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

QString unescapeText(QStringView text, bool *ok)
{
    if (ok)
        *ok = true;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A backslash at the very end sees a null character here and takes the default branch.
        const QChar n = i + 1 < text.size() ? text.at(i + 1) : QChar();
        switch (n.unicode()) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u's': out += u' '; break;
        case u'\\': out += u'\\'; break;
        // An unknown escape marks the text as faulty but keeps the backslash. The next character
        // is then read normally, so "\q" stays "\q".
        default:
            if (ok)
                *ok = false;
            out += c;
            continue;
        }
        // Skips the escape letter that was just consumed.
        ++i;
    }
    return out;
}

QString formatEntry(const QString &key, const std::array<std::optional<QString>, kLanguageCount> &texts)
{
    QString out = u'[' + key + QLatin1String("]\n");
    for (int l = 0; l < kLanguageCount; ++l) {
        // A language with no text, or an empty one, is written as "code =" alone. readSources
        // leaves such a language unset, so the entry reads back the same.
        out += QLatin1String(kLanguageCodes[l]) + QLatin1String(" =");
        if (texts[l] && !texts[l]->isEmpty())
            out += u' ' + escapeText(*texts[l]);
        out += u'\n';
    }
    return out;
}

QStringList sourceFiles(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    // Sorting by name makes the entry order, and with it the order of class tables, the same on
    // every run.
    for (const QString &name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

Sources readSources(const QStringList &files)
{
    Sources s;
    QSet<QString> keys;
    for (const QString &fileName : files) {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) {
            s.errors << fileName + QLatin1String(": cannot be read");
            continue;
        }
        const QString all = QString::fromUtf8(f.readAll());
        const QStringList lines = all.split(u'\n');
        // Points at the entry that the following language lines fill. Every header line resets it,
        // so text after a bad header is reported as being outside an entry.
        SourceEntry *current = nullptr;
        auto fault = [&](int line, const QString &what) {
            s.errors << QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(what);
        };
        for (int n = 0; n < lines.size(); ++n) {
            QStringView line = lines.at(n);
            // CRLF files are accepted by dropping the CR that remains after the split on LF.
            if (line.endsWith(u'\r'))
                line.chop(1);
            const QStringView trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
                continue;
            if (trimmed.startsWith(u'[')) {
                current = nullptr;
                if (!trimmed.endsWith(u']')) {
                    fault(n + 1, QStringLiteral("a key must end with \"]\""));
                    continue;
                }
                const QString key = trimmed.mid(1, trimmed.size() - 2).trimmed().toString();
                SourceEntry e;
                e.file = fileName;
                e.line = n + 1;
                bool isId = false;
                const int id = key.toInt(&isId);
                const qsizetype colon = key.indexOf(u':');
                // Only 0 to 65535 counts as a string id. A larger number falls through to the
                // class check and is rejected there.
                if (isId && id >= 0 && id < 65536) {
                    e.id = id;
                } else if (colon > 0 && key.indexOf(u'-', colon) > colon + 1) {
                    e.className = key.left(colon);
                    const QString property = key.mid(colon + 1);
                    bool latin = true;
                    // Property characters must lie between 0x21 and 0x7E, which rules out blanks,
                    // control characters and anything outside ASCII.
                    for (QChar c : property)
                        latin = latin && c.unicode() > 0x20 && c.unicode() < 0x7F;
                    if (!latin) {
                        fault(n + 1, QStringLiteral("a property path is plain ASCII without blanks"));
                        continue;
                    }
                    e.property = property.toLatin1();
                } else {
                    fault(n + 1, QStringLiteral("\"%1\" is neither a string id (0-65535) nor "
                                                "Class:Component-Property")
                                     .arg(key));
                    continue;
                }
                // Keys are compared in upper case. Ids are compared as numbers, so "[012]" and
                // "[12]" collide because both give key "12".
                if (keys.contains(e.key().toUpper())) {
                    fault(n + 1, QStringLiteral("%1 is given twice").arg(e.key()));
                    continue;
                }
                keys.insert(e.key().toUpper());
                s.entries.push_back(std::move(e));
                current = &s.entries.back();
                continue;
            }
            // The first "=" splits the line, so any later "=" belongs to the text.
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0) {
                fault(n + 1, QStringLiteral("expected \"[key]\" or \"language = text\""));
                continue;
            }
            if (!current) {
                fault(n + 1, QStringLiteral("a text outside an entry"));
                continue;
            }
            const QStringView code = line.left(eq).trimmed();
            int language = -1;
            for (int l = 0; l < kLanguageCount; ++l)
                if (code == QLatin1String(kLanguageCodes[l]))
                    language = l;
            if (language < 0) {
                fault(n + 1, QStringLiteral("unknown language \"%1\"").arg(code));
                continue;
            }
            if (current->texts[language]) {
                fault(n + 1, QStringLiteral("%1 is given twice for %2").arg(code).arg(current->key()));
                continue;
            }
            QStringView raw = line.mid(eq + 1);
            // Drops only the one blank that formatEntry puts after "=". Any further leading blanks
            // stay part of the text.
            if (raw.startsWith(u' '))
                raw = raw.mid(1);
            bool ok = true;
            QString text = unescapeText(raw, &ok);
            // A bad escape is reported, but the text is still stored as unescapeText returned it.
            if (!ok)
                fault(n + 1, QStringLiteral("unknown escape (use \\n \\r \\t \\s \\\\)"));
            if (!text.isEmpty())
                current->texts[language] = std::move(text);
        }
    }
    return s;
}

QByteArray buildLanguageFile(const Sources &sources)
{
    PeWriter pe;
    pe.add(QStringLiteral("LCHEADER"),
           lcHeader(std::vector<qint32>(std::begin(kLanguageLcids), std::end(kLanguageLcids))));
    // Class entries are grouped by upper-cased name, so spellings that differ only in case merge
    // into one table. Each table keeps the spelling of its last entry, and std::map keeps the
    // tables sorted.
    std::map<QString, std::pair<QString, std::vector<LcClassEntry>>> classes;
    for (const SourceEntry &e : sources.entries) {
        std::vector<LcText> texts(e.texts.begin(), e.texts.end());
        if (e.id >= 0) {
            pe.add(QString::number(e.id), lcStrings(texts));
        } else {
            auto &c = classes[e.className.toUpper()];
            c.first = e.className;
            c.second.push_back({e.property, texts});
        }
    }
    for (const auto &[name, c] : classes) {
        // The reader applies a class's table from its last entry to its first: reversed here, the
        // entries apply in source order.
        std::vector<LcClassEntry> entries(c.second.rbegin(), c.second.rend());
        pe.add(name, lcClass(c.first.toLatin1(), entries));
    }
    return pe.build();
}

}  // namespace qzl::lcf
