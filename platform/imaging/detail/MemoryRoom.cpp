#include "platform/imaging/detail/MemoryRoom.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QList>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

QSize headerSize(const QByteArray &data, const char *format)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QSize();
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    return size.isValid() ? size : QSize();
}

} // namespace qzl::imaging::detail
