#pragma once
// Builds resource-only PE modules, and the language-file resources they carry: the language-file
// builder, tests and benchmarks use it (the program itself never writes language files).
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace qzl::lcf {

class PeWriter
{
public:
    enum class Format
    {
        Pe32,
        Pe32Plus,
    };

    // A header field that holds an offset, a length or a count, for corruption tests.
    struct Field
    {
        qsizetype offset;  // in the built file
        int width;         // 2 or 4 bytes
        const char *what;
    };

    explicit PeWriter(Format format = Format::Pe32) : m_format(format) {}

    // A resource named `name` (upper-cased as a resource compiler stores it) of type `type`; adding
    // the same name again adds a further language.
    PeWriter &add(const QString &name, const QByteArray &data, quint16 language = 1033, quint32 type = 10);

    // The module: DOS header, PE headers, an empty ".data" section and the ".rsrc" section.
    QByteArray build() const;

    // Every offset, length and count field of the last build(), in file order.
    const std::vector<Field> &fields() const { return m_fields; }
    // Where the last build() put the data of a resource (first language), -1 when absent.
    qsizetype dataOffset(const QString &name) const;

private:
    struct Resource
    {
        quint32 type;
        QString name;
        quint16 language;
        QByteArray data;
    };
    Format m_format;
    std::vector<Resource> m_resources;
    mutable std::vector<Field> m_fields;
    mutable std::vector<std::pair<QString, qsizetype>> m_dataOffsets;
};

// A language text of a column; nullopt is written as a negative length ("no text").
using LcText = std::optional<QString>;

// A header resource: magic "LCHEADER", flags, N, the LCIDs, and when codePages is given (the
// "LCHEADE2" form) one code page per language.
QByteArray lcHeader(const std::vector<qint32> &lcids, quint32 flags = 0,
                    const std::optional<std::vector<qint32>> &codePages = std::nullopt);

// A string resource: one (offset, length) pair per column, then the UTF-16 texts.
QByteArray lcStrings(const std::vector<LcText> &columns);

// One entry of a class resource: its key "Component-Property.Path" and one text per language.
struct LcClassEntry
{
    QByteArray key;
    std::vector<LcText> texts;
};

// A class resource: the class name, the entry count, the entry table and the entries.
QByteArray lcClass(const QByteArray &className, const std::vector<LcClassEntry> &entries);

// Little-endian helpers for building and corrupting resources.
void putU16(QByteArray &b, qsizetype at, quint16 v);
void putI32(QByteArray &b, qsizetype at, qint32 v);
void appendI32(QByteArray &b, qint32 v);

}  // namespace qzl::lcf
