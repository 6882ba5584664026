/*
 * Lays out a resource-only PE image in memory and encodes the language-file blobs stored in it.
 * PeWriter::add queues resources. build() groups them as type, then name, then languages, and
 * sizes the resource directory tree first, so that directories, data entries, name strings and
 * 8-aligned data each get a fixed offset. It then fills those offsets and wraps the section in
 * DOS, COFF and optional headers after an empty .data section. Each build() replaces m_fields and
 * m_dataOffsets. lcHeader, lcStrings and lcClass produce the byte arrays passed to add().
 */
#include "tools/lcf-build/PeWriter.h"

#include <algorithm>
#include <map>

namespace qzl::lcf {
namespace {

// File layout: the headers take bytes 0x000–0x1FF, the raw bytes of .data take 0x200–0x3FF, and
// .rsrc starts at 0x400.
constexpr qsizetype kFileAlignment = 0x200;
constexpr quint32 kSectionAlignment = 0x1000;
constexpr quint32 kDataVa = 0x1000;
constexpr quint32 kRsrcVa = 0x2000;

// Rounds v up to a multiple of a, which must be positive: alignUp(92, 8) is 96, and alignUp(96, 8)
// stays 96.
qsizetype alignUp(qsizetype v, qsizetype a)
{
    return (v + a - 1) / a * a;
}

// Writes each UTF-16 code unit low byte first, with no terminator; a character outside the BMP
// becomes its two surrogates, 4 bytes.
QByteArray utf16le(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

}  // namespace

// Writes in place without growing b, so b must already cover at and at+1; putI32 has the same rule
// for four bytes, while appendI32 grows b first.
void putU16(QByteArray &b, qsizetype at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void putI32(QByteArray &b, qsizetype at, qint32 v)
{
    const quint32 u = quint32(v);
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((u >> (8 * i)) & 0xFF);
}

void appendI32(QByteArray &b, qint32 v)
{
    const qsizetype at = b.size();
    b.resize(at + 4);
    putI32(b, at, v);
}

PeWriter &PeWriter::add(const QString &name, const QByteArray &data, quint16 language, quint32 type)
{
    // Nothing is laid out until build(); upper-casing here and in dataOffset makes lookups ignore
    // case.
    m_resources.push_back({type, name.toUpper(), language, data});
    return *this;
}

qsizetype PeWriter::dataOffset(const QString &name) const
{
    for (const auto &[n, at] : m_dataOffsets) {
        if (n == name.toUpper())
            return at;
    }
    return -1;
}

QByteArray PeWriter::build() const
{
    // Both records are mutable caches of the latest build, cleared so that fields() and
    // dataOffset() never mix in results of an earlier call.
    m_fields.clear();
    m_dataOffsets.clear();
    const bool plus = m_format == Format::Pe32Plus;

    // type -> name -> languages (in the order added); names sorted as a resource compiler sorts them.
    std::map<quint32, std::map<QString, std::vector<const Resource *>>> tree;
    // The maps sort types numerically and names by QString order; languages keep insertion order,
    // and a (type, name, language) added twice stays as two entries.
    for (const Resource &r : m_resources)
        tree[r.type][r.name].push_back(&r);

    // ---- The resource section: directories, data entries, names, data ----
    qsizetype dirBytes = 16 + 8 * qsizetype(tree.size());
    // Each directory is a 16-byte header plus 8 bytes per entry. Each language adds a 16-byte data
    // entry, and each name adds a 2-byte length plus its units. For one type, name "A" and one
    // language: dirBytes 72, entries at 72, names at 88, data at alignUp(92, 8) = 96.
    qsizetype entryCount = 0, nameBytes = 0;
    for (const auto &[type, names] : tree) {
        dirBytes += 16 + 8 * qsizetype(names.size());
        for (const auto &[name, langs] : names) {
            dirBytes += 16 + 8 * qsizetype(langs.size());
            entryCount += qsizetype(langs.size());
            nameBytes += 2 + 2 * name.size();
        }
    }
    const qsizetype entriesAt = dirBytes;
    const qsizetype namesAt = entriesAt + 16 * entryCount;
    qsizetype dataAt = alignUp(namesAt + nameBytes, 8);

    QByteArray rsrc;
    // Zero-filling leaves every field not written below (characteristics, time stamp, versions,
    // code page, reserved) as 0.
    rsrc.resize(dataAt, '\0');
    const qsizetype rsrcFile = kFileAlignment * 2;  // after the headers and the ".data" section
    std::vector<std::pair<qsizetype, int>> rsrcFields;
    auto field = [&](qsizetype at, int width) { rsrcFields.push_back({at, width}); };

    auto writeDir = [&](qsizetype at, int named, int ids) {
        putU16(rsrc, at + 12, quint16(named));
        putU16(rsrc, at + 14, quint16(ids));
        field(at + 12, 2);
        field(at + 14, 2);
    };
    // Directories are laid out depth first: the root, then each type directory followed by the
    // language directories of its names.
    qsizetype nextDir = 16 + 8 * qsizetype(tree.size());
    qsizetype nextEntry = entriesAt, nextName = namesAt;
    writeDir(0, 0, int(tree.size()));
    int t = 0;
    for (const auto &[type, names] : tree) {
        const qsizetype typeDir = nextDir;
        nextDir += 16 + 8 * qsizetype(names.size());
        putI32(rsrc, 16 + 8 * t, qint32(type));
        // The high bit marks an offset to a subdirectory; in the name slot below, it marks an
        // offset to a string.
        putI32(rsrc, 16 + 8 * t + 4, qint32(0x80000000u | quint32(typeDir)));
        field(16 + 8 * t + 4, 4);
        ++t;
        writeDir(typeDir, int(names.size()), 0);
        int n = 0;
        for (const auto &[name, langs] : names) {
            const qsizetype nameDir = nextDir;
            nextDir += 16 + 8 * qsizetype(langs.size());
            const qsizetype slot = typeDir + 16 + 8 * n++;
            putI32(rsrc, slot, qint32(0x80000000u | quint32(nextName)));
            putI32(rsrc, slot + 4, qint32(0x80000000u | quint32(nameDir)));
            field(slot, 4);
            field(slot + 4, 4);
            putU16(rsrc, nextName, quint16(name.size()));
            field(nextName, 2);
            const QByteArray nameBytes16 = utf16le(name);
            std::copy(nameBytes16.begin(), nameBytes16.end(), rsrc.begin() + nextName + 2);
            nextName += 2 + nameBytes16.size();

            writeDir(nameDir, 0, int(langs.size()));
            int l = 0;
            for (const Resource *r : langs) {
                const qsizetype langSlot = nameDir + 16 + 8 * l++;
                putI32(rsrc, langSlot, r->language);
                putI32(rsrc, langSlot + 4, qint32(nextEntry));
                field(langSlot + 4, 4);
                // The data entry holds an RVA rather than a section offset: data at section offset
                // 96 gets 0x2000 + 96 = 0x2060.
                putI32(rsrc, nextEntry, qint32(kRsrcVa + dataAt));
                putI32(rsrc, nextEntry + 4, qint32(r->data.size()));
                field(nextEntry, 4);
                field(nextEntry + 4, 4);
                // l has already been incremented, so this records only the first language of each
                // RCDATA (type 10) name, as a file offset.
                if (type == 10 && l == 1)
                    m_dataOffsets.push_back({name, rsrcFile + dataAt});
                nextEntry += 16;
                rsrc.append(r->data);
                dataAt += r->data.size();
                // Pads each blob to 8 bytes, and dataAt follows the padding: a 5-byte blob at 96
                // puts the next one at 104.
                rsrc.resize(alignUp(rsrc.size(), 8), '\0');
                dataAt = rsrc.size();
            }
        }
    }

    // ---- Headers ----
    const qsizetype optSize = plus ? 240 : 224;
    QByteArray file(kFileAlignment, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    putI32(file, 0x3C, 0x40);
    m_fields.push_back({0x3C, 4, "e_lfanew"});
    file.replace(0x40, 4, QByteArray("PE\0\0", 4));
    const qsizetype coff = 0x44;
    putU16(file, coff, plus ? 0x8664 : 0x14C);
    putU16(file, coff + 2, 2);
    m_fields.push_back({coff + 2, 2, "NumberOfSections"});
    putU16(file, coff + 16, quint16(optSize));
    m_fields.push_back({coff + 16, 2, "SizeOfOptionalHeader"});
    putU16(file, coff + 18, plus ? 0x2022 : 0x2102);  // executable DLL

    const qsizetype opt = coff + 20;
    const qsizetype rsrcRaw = alignUp(rsrc.size(), kFileAlignment);
    putU16(file, opt, plus ? 0x20B : 0x10B);
    putI32(file, opt + 32, kSectionAlignment);
    putI32(file, opt + 36, kFileAlignment);
    putU16(file, opt + 40, 4);  // operating system version
    putU16(file, opt + 48, 4);  // subsystem version
    putI32(file, opt + 56, qint32(kRsrcVa + alignUp(rsrc.size(), kSectionAlignment)));  // SizeOfImage
    putI32(file, opt + 60, kFileAlignment);                                               // SizeOfHeaders
    putU16(file, opt + 68, 2);                                                            // GUI subsystem
    // PE32 keeps BaseOfData at opt+24, so its 4-byte ImageBase sits at opt+28; the 8-byte PE32+
    // ImageBase keeps a zero high half.
    if (plus)
        putI32(file, opt + 24, 0x10000000);  // ImageBase (low half)
    else
        putI32(file, opt + 28, 0x10000000);
    // PE32+ is 16 bytes longer before the data directories because its four stack and heap sizes
    // are 8 bytes each.
    const qsizetype countAt = opt + (plus ? 108 : 92);
    const qsizetype dirs = opt + (plus ? 112 : 96);
    putI32(file, countAt, 16);
    m_fields.push_back({countAt, 4, "NumberOfRvaAndSizes"});
    // Data directory entries are 8 bytes (RVA, size); index 2 is the resource table.
    putI32(file, dirs + 16, kRsrcVa);
    putI32(file, dirs + 20, qint32(rsrc.size()));
    m_fields.push_back({dirs + 16, 4, "resource directory RVA"});
    m_fields.push_back({dirs + 20, 4, "resource directory size"});

    const qsizetype sections = opt + optSize;
    auto section = [&](qsizetype at, const char *name, quint32 va, qsizetype virtualSize, qsizetype rawSize,
                       qsizetype raw) {
        file.replace(at, qsizetype(qstrlen(name)), name);
        putI32(file, at + 8, qint32(virtualSize));
        putI32(file, at + 12, qint32(va));
        putI32(file, at + 16, qint32(rawSize));
        putI32(file, at + 20, qint32(raw));
        putI32(file, at + 36, qint32(0x40000040u));  // initialised data, readable
        m_fields.push_back({at + 12, 4, "section VirtualAddress"});
        m_fields.push_back({at + 16, 4, "section SizeOfRawData"});
        m_fields.push_back({at + 20, 4, "section PointerToRawData"});
    };
    // An empty ".data" section first, so that the resources are not simply in the first section.
    section(sections, ".data", kDataVa, 16, kFileAlignment, kFileAlignment);
    // .rsrc maps at 0x2000 and lies at file offset 0x400, after the headers and the raw bytes of
    // .data.
    section(sections + 40, ".rsrc", kRsrcVa, rsrc.size(), rsrcRaw, rsrcFile);

    file.append(QByteArray(kFileAlignment, '\0'));
    file.append(rsrc);
    // Pads the tail so the file ends where the SizeOfRawData of .rsrc says.
    file.resize(rsrcFile + rsrcRaw, '\0');
    for (const auto &[at, width] : rsrcFields)
        m_fields.push_back({rsrcFile + at, width, "resource directory field"});
    return file;
}

QByteArray lcHeader(const std::vector<qint32> &lcids, quint32 flags,
                    const std::optional<std::vector<qint32>> &codePages)
{
    QByteArray b("LCHEADER");
    appendI32(b, qint32(flags));
    appendI32(b, qint32(lcids.size()));
    for (qint32 lcid : lcids)
        appendI32(b, lcid);
    if (codePages) {
        for (qint32 cp : *codePages)
            appendI32(b, cp);
    }
    return b;
}

QByteArray lcStrings(const std::vector<LcText> &columns)
{
    QByteArray pairs, texts;
    // Offsets count from the start of the resource, and lengths are in bytes. For {"Idle",
    // nullopt} the pairs are (16, 8) and (0, -1), followed by 8 text bytes: 24 bytes in all.
    const qsizetype textsAt = 8 * qsizetype(columns.size());
    for (const LcText &c : columns) {
        appendI32(pairs, c ? qint32(textsAt + texts.size()) : 0);
        appendI32(pairs, c ? qint32(2 * c->size()) : -1);
        if (c)
            texts.append(utf16le(*c));
    }
    return pairs + texts;
}

QByteArray lcClass(const QByteArray &className, const std::vector<LcClassEntry> &entries)
{
    QByteArray b;
    appendI32(b, qint32(className.size()));
    b.append(className);
    appendI32(b, qint32(entries.size()));
    const qsizetype table = b.size();
    // Only the first four bytes of each 8-byte table slot, the entry's offset from the table
    // start, are filled; the rest stay zero.
    b.resize(table + 8 * qsizetype(entries.size()), '\0');
    for (size_t k = 0; k < entries.size(); ++k) {
        const LcClassEntry &e = entries[k];
        putI32(b, table + 8 * qsizetype(k), qint32(b.size() - table));
        QByteArray pairs, payload;
        // Within an entry, offsets count from its first pair. Key "cxButton3-Caption" (17 bytes)
        // with texts {"Annulla", nullopt} gives payloadAt 24, pairs (24, 17), (41, 14), (0, -1),
        // and 55 bytes in all.
        const qsizetype payloadAt = 8 * qsizetype(1 + e.texts.size());
        appendI32(pairs, qint32(payloadAt));
        appendI32(pairs, qint32(e.key.size()));
        payload.append(e.key);
        for (const LcText &t : e.texts) {
            appendI32(pairs, t ? qint32(payloadAt + payload.size()) : 0);
            appendI32(pairs, t ? qint32(2 * t->size()) : -1);
            if (t)
                payload.append(utf16le(*t));
        }
        b.append(pairs);
        b.append(payload);
    }
    return b;
}

}  // namespace qzl::lcf
