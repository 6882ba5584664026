#include "base/PeFile.h"

#include <QFile>

#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzl {
namespace {

// A language file is a few hundred kilobytes; anything far larger is not one, and reading it whole
// would only waste memory.
constexpr qint64 kMaxFileSize = 256 * 1024 * 1024;

constexpr quint32 kRtRcData = 10;
constexpr quint32 kHighBit = 0x80000000u;

// Little-endian reads that the caller has bounds-checked.
quint16 u16(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// True when [at, at + len) lies inside [0, limit). All arguments are non-negative 64-bit values, so
// nothing overflows for 32-bit fields.
bool fits(qint64 at, qint64 len, qint64 limit)
{
    return at >= 0 && len >= 0 && at <= limit && len <= limit - at;
}

struct Section
{
    qint64 va;
    qint64 raw;   // file offset of the raw data
    qint64 size;  // raw bytes actually present in the file
};

// A name that FindResource would produce for a number: decimal digits without a leading zero.
std::optional<qint64> canonicalNumber(const QString &name)
{
    if (name.isEmpty() || name.size() > 18 || (name.size() > 1 && name.front() == u'0'))
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : name) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

}  // namespace

std::optional<PeFile> PeFile::load(const QString &fileName)
{
    if (fileName.isEmpty())
        return std::nullopt;
    // Only a regular file is read: opening without blocking keeps a FIFO from holding us, and the
    // size test keeps a device such as /dev/zero from being read without end.
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done != bytes.size())
        return std::nullopt;  // a read error, or a file that shrank while we read it
    return parse(std::move(bytes));
}

std::optional<PeFile> PeFile::parse(QByteArray bytes)
{
    const qint64 n = bytes.size();
    if (n < 0x40 || u16(bytes, 0) != 0x5A4D)  // "MZ"
        return std::nullopt;
    const qint64 pe = u32(bytes, 0x3C);
    if (!fits(pe, 4 + 20, n) || bytes.mid(pe, 4) != QByteArray("PE\0\0", 4))
        return std::nullopt;
    const qint64 coff = pe + 4;
    const int sectionCount = u16(bytes, coff + 2);
    const qint64 optSize = u16(bytes, coff + 16);
    const qint64 opt = coff + 20;
    if (optSize < 2 || !fits(opt, optSize, n))
        return std::nullopt;

    qint64 countAt, dirsAt;
    switch (u16(bytes, opt)) {
    case 0x10B: countAt = 92; dirsAt = 96; break;    // PE32
    case 0x20B: countAt = 108; dirsAt = 112; break;  // PE32+
    default: return std::nullopt;
    }

    PeFile file;
    // No data directory 2 (or an empty one): a valid module without resources.
    qint64 rsrcRva = 0;
    if (fits(countAt, 4, optSize) && u32(bytes, opt + countAt) > 2 && fits(dirsAt + 16, 8, optSize))
        rsrcRva = u32(bytes, opt + dirsAt + 16);

    std::vector<Section> sections;
    const qint64 sectionTable = opt + optSize;
    for (int i = 0; i < sectionCount; ++i) {
        const qint64 s = sectionTable + 40 * qint64(i);
        if (!fits(s, 40, n))
            break;
        const qint64 raw = u32(bytes, s + 20);
        const qint64 rawSize = u32(bytes, s + 16);
        const qint64 present = raw >= n ? 0 : std::min(rawSize, n - raw);
        sections.push_back({qint64(u32(bytes, s + 12)), raw, present});
    }
    // The file offset of an RVA range, with the bytes of its section that follow it.
    auto map = [&](qint64 rva, qint64 len) -> std::optional<std::pair<qint64, qint64>> {
        for (const Section &s : sections) {
            if (rva >= s.va && fits(rva - s.va, len, s.size))
                return std::pair{s.raw + (rva - s.va), s.size - (rva - s.va)};
        }
        return std::nullopt;
    };

    file.m_bytes = std::move(bytes);
    if (rsrcRva == 0)
        return file;
    const auto root = map(rsrcRva, 16);
    if (!root)
        return file;
    const qint64 base = root->first;
    const qint64 end = base + root->second;  // the resource tree stays inside its section
    const QByteArray &b = file.m_bytes;

    // Visits the entries of the directory at `dirOffset` (relative to the tree), as far as they lie
    // inside the tree.
    auto forEachEntry = [&](qint64 dirOffset, auto &&visit) {
        const qint64 d = base + dirOffset;
        if (!fits(d, 16, end))
            return;
        const int count = u16(b, d + 12) + u16(b, d + 14);
        for (int i = 0; i < count; ++i) {
            const qint64 e = d + 16 + 8 * qint64(i);
            if (!fits(e, 8, end))
                return;
            if (!visit(u32(b, e), u32(b, e + 4)))
                return;
        }
    };

    std::optional<qint64> typeDir;
    forEachEntry(0, [&](quint32 name, quint32 data) {
        if (!(name & kHighBit) && name == kRtRcData && (data & kHighBit)) {
            typeDir = data & ~kHighBit;
            return false;
        }
        return true;
    });
    if (!typeDir)
        return file;

    forEachEntry(*typeDir, [&](quint32 name, quint32 data) {
        if (!(name & kHighBit) || !(data & kHighBit))
            return true;  // numbered resources and resources without a language level are not ours
        const qint64 nameAt = base + (name & ~kHighBit);
        if (!fits(nameAt, 2, end) || !fits(nameAt + 2, 2 * qint64(u16(b, nameAt)), end))
            return true;
        const int len = u16(b, nameAt);
        QString resName(len, Qt::Uninitialized);
        for (int i = 0; i < len; ++i)
            resName[i] = QChar(u16(b, nameAt + 2 + 2 * i));
        resName = resName.toUpper();

        // The first language of this name.
        std::optional<Span> span;
        forEachEntry(data & ~kHighBit, [&](quint32, quint32 langData) {
            if (!(langData & kHighBit)) {
                const qint64 entry = base + langData;
                if (fits(entry, 16, end)) {
                    const qint64 size = u32(b, entry + 4);
                    if (const auto at = map(u32(b, entry), size))
                        span = Span{at->first, size};
                }
            }
            return false;
        });
        if (span && !file.m_byName.contains(resName)) {
            file.m_byName.insert(resName, *span);
            if (const auto number = canonicalNumber(resName))
                file.m_byNumber.emplace(*number, *span);
        }
        return true;
    });
    return file;
}

std::optional<QByteArrayView> PeFile::rcData(QStringView name) const
{
    const auto it = m_byName.constFind(name.toString().toUpper());
    if (it == m_byName.constEnd())
        return std::nullopt;
    return view(*it);
}

std::optional<QByteArrayView> PeFile::rcData(qint64 number) const
{
    const auto it = m_byNumber.find(number);
    if (it == m_byNumber.end())
        return std::nullopt;
    return view(it->second);
}

}  // namespace qzl
