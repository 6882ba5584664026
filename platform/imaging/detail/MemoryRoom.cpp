#include "platform/imaging/detail/MemoryRoom.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qzl::imaging::detail {
namespace {

constexpr qint64 kNone = std::numeric_limits<qint64>::max();

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(64 * 1024) : QByteArray();
}

// The number after `key` at the start of a line of `text` ("MemAvailable:  123 kB", "inactive_file 5").
qint64 field(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(key)) {
            const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
            bool ok = false;
            const qint64 v = parts.value(0).toLongLong(&ok);
            return ok ? v : -1;
        }
    return -1;
}

qint64 number(const QString &path)
{
    bool ok = false;
    const qint64 v = readSmallFile(path).trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

qint64 machineRoom()
{
    const QByteArray meminfo = readSmallFile(QStringLiteral("/proc/meminfo"));
    const qint64 available = field(meminfo, "MemAvailable:");
    if (available < 0)
        return kNone;
    return (available + std::max<qint64>(0, field(meminfo, "SwapFree:"))) * 1024;
}

// The room under one cgroup's limit: the limit less its use, where the file cache it holds counts as
// free (the kernel drops that before it ends anything). kNone without a limit.
qint64 cgroupRoom(const QString &dir, bool v2)
{
    qint64 limit, usage;
    if (v2) {
        const QByteArray max = readSmallFile(dir + QStringLiteral("/memory.max")).trimmed();
        if (max.isEmpty() || max == "max")
            return kNone;
        limit = max.toLongLong();
        usage = number(dir + QStringLiteral("/memory.current"));
    } else {
        limit = number(dir + QStringLiteral("/memory.limit_in_bytes"));
        usage = number(dir + QStringLiteral("/memory.usage_in_bytes"));
    }
    // Version 1 writes "no limit" as a number near the largest page-aligned 64-bit value.
    if (limit <= 0 || usage < 0 || limit >= (qint64(1) << 60))
        return kNone;
    const QByteArray stat = readSmallFile(dir + QStringLiteral("/memory.stat"));
    const qint64 cache = std::max<qint64>(0, field(stat, v2 ? "inactive_file " : "total_inactive_file "));
    return std::max<qint64>(0, limit - std::max<qint64>(0, usage - cache));
}

qint64 cgroupsRoom()
{
    qint64 room = kNone;
    const QByteArray self = readSmallFile(QStringLiteral("/proc/self/cgroup"));
    for (const QByteArray &line : self.split('\n')) {
        const QList<QByteArray> f = line.split(':');
        if (f.size() < 3)
            continue;
        QString base;
        bool v2 = false;
        if (f[1].split(',').contains("memory")) {
            base = QStringLiteral("/sys/fs/cgroup/memory");
        } else if (f[0] == "0" && f[1].isEmpty()) {
            base = QStringLiteral("/sys/fs/cgroup");
            v2 = true;
        } else {
            continue;
        }
        // This cgroup and each one above it, to the hierarchy's root.
        QString path = QDir::cleanPath(QString::fromLocal8Bit(f.mid(2).join(':')));
        for (;;) {
            room = std::min(room, cgroupRoom(QDir::cleanPath(base + QLatin1Char('/') + path), v2));
            if (path.isEmpty() || path == QLatin1String("/"))
                break;
            path = path.left(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/'))));
        }
    }
    return room;
}

qint64 addressSpaceRoom()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kNone;
    const QList<QByteArray> statm = readSmallFile(QStringLiteral("/proc/self/statm")).split(' ');
    bool ok = false;
    const qint64 pages = statm.value(0).toLongLong(&ok);
    if (!ok)
        return kNone;
    const qint64 used = pages * qint64(::sysconf(_SC_PAGESIZE));
    return std::max<qint64>(0, qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(kNone))) - used);
}

} // namespace

qint64 memoryRoom()
{
    const qint64 room = std::min({machineRoom(), cgroupsRoom(), addressSpaceRoom()});
    return room == kNone ? -1 : room;
}

namespace {

// Big- and little-endian numbers at `at`; 0 past the end.
quint32 be(const QByteArray &d, qsizetype at, int bytes)
{
    if (at < 0 || at + bytes > d.size())
        return 0;
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | uchar(d[at + i]);
    return v;
}

quint32 le(const QByteArray &d, qsizetype at, int bytes)
{
    if (at < 0 || at + bytes > d.size())
        return 0;
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uchar(d[at + i]);
    return v;
}

QSize sized(quint32 w, quint32 h)
{
    return w > 0 && h > 0 && w <= 0x7fffffff && h <= 0x7fffffff ? QSize(int(w), int(h)) : QSize();
}

QSize jpegSize(const QByteArray &d)
{
    qsizetype at = 2; // after the start of image
    while (at + 4 <= d.size()) {
        if (uchar(d[at]) != 0xff) {
            ++at; // stray bytes between markers
            continue;
        }
        const uchar marker = uchar(d[at + 1]);
        if (marker == 0xff) {
            ++at; // a fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2; // no length follows
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)
            return QSize(); // the end, or a scan, before any frame header
        // SOF0 to SOF15, except DHT, JPG and DAC: height, then width, after the length and precision.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            return sized(be(d, at + 7, 2), be(d, at + 5, 2));
        const quint32 length = be(d, at + 2, 2);
        if (length < 2)
            return QSize();
        at += 2 + qsizetype(length);
    }
    return QSize();
}

QSize tiffSize(const QByteArray &d)
{
    const bool little = d.startsWith("II");
    auto num = [&](qsizetype at, int bytes) { return little ? le(d, at, bytes) : be(d, at, bytes); };
    const qsizetype ifd = num(4, 4);
    const quint32 entries = num(ifd, 2);
    quint32 w = 0, h = 0;
    for (quint32 i = 0; i < entries && i < 4096; ++i) {
        const qsizetype e = ifd + 2 + qsizetype(i) * 12;
        if (e + 12 > d.size())
            break;
        const quint32 tag = num(e, 2), type = num(e + 2, 2);
        const quint32 value = type == 3 ? num(e + 8, 2) : type == 4 ? num(e + 8, 4) : 0; // SHORT, LONG
        if (tag == 256)
            w = value;
        else if (tag == 257)
            h = value;
    }
    return sized(w, h);
}

} // namespace

QSize headerSize(const QByteArray &data, PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg:
        return jpegSize(data);
    case PictureFormat::Png: // the IHDR chunk comes first
        return be(data, 12, 4) == 0x49484452u ? sized(be(data, 16, 4), be(data, 20, 4)) : QSize();
    case PictureFormat::Tiff:
        return tiffSize(data);
    case PictureFormat::Bmp:
        // The Windows header (40 bytes and the later ones); a negative height is a top-down picture.
        return le(data, 14, 4) >= 40
                   ? sized(le(data, 18, 4), quint32(std::abs(qint64(qint32(le(data, 22, 4))))))
                   : QSize();
    case PictureFormat::Gif:
        return sized(le(data, 6, 2), le(data, 8, 2));
    default:
        return QSize();
    }
}

} // namespace qzl::imaging::detail
