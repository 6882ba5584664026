#pragma once
// A resource-only Windows module (PE32 or PE32+) read as data: the language file's container.
// Only RT_RCDATA resources (type 10) with string names are of interest; each is found by its name,
// compared ignoring case, in its first language.
//
// The file is kept in memory as it was read. Every offset and length taken from it is checked
// against the bytes actually present: a resource whose directory entry, name or data lies outside
// the file simply does not exist, and nothing outside the buffer is ever read.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>
#include <unordered_map>

namespace qzl {

class PeFile
{
public:
    // Parses the module; nullopt when the bytes are not a PE file with a resource directory we can
    // read (a missing resource directory gives a module without resources).
    static std::optional<PeFile> parse(QByteArray bytes);
    // Reads a whole file and parses it; nullopt when the file cannot be read or parsed.
    static std::optional<PeFile> load(const QString &fileName);

    // The data of the RT_RCDATA resource with this name (compared ignoring case), first language.
    std::optional<QByteArrayView> rcData(QStringView name) const;
    // The same for a resource named by the decimal text of a number (e.g. "64480").
    std::optional<QByteArrayView> rcData(qint64 number) const;

    const QByteArray &bytes() const { return m_bytes; }
    int resourceCount() const { return int(m_byName.size()); }

private:
    struct Span
    {
        qsizetype offset;
        qsizetype size;
    };

    QByteArray m_bytes;
    QHash<QString, Span> m_byName;                 // upper-case name -> data in m_bytes
    std::unordered_map<qint64, Span> m_byNumber;   // names that are canonical decimal numbers

    QByteArrayView view(const Span &s) const { return QByteArrayView(m_bytes).sliced(s.offset, s.size); }
};

}  // namespace qzl
