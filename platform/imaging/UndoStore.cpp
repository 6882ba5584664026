#include "platform/imaging/UndoStore.h"

#include "base/Folders.h"
#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/detail/MemoryRoom.h"
#include "platform/imaging/detail/Parallel.h"
#include "platform/imaging/detail/PixelPack.h"

#include <QColorSpace>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtEndian>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/statvfs.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <limits>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <set>
#include <thread>
#include <utility>

namespace qzl::imaging {
namespace {

std::mutex g_liveMutex;
std::set<QString> g_liveFiles;

// Memory of large pictures kept for reuse, at most kPoolBytes of it; the most recently given back
// is kept first. Never destroyed: pictures may give their memory back while the program ends.
class BufferPool
{
public:
    static constexpr size_t kPoolBytes = size_t(384) << 20;
    static constexpr size_t kSmallest = size_t(1) << 20;

    // Memory of n bytes, the pool's own when it holds a block of that size; null when new memory of
    // that size does not fit (memoryFits()): a change of a picture is then refused, in words.
    uchar *take(size_t n)
    {
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_free.rbegin(); it != m_free.rend(); ++it)
                if (it->first == n) {
                    uchar *p = it->second;
                    m_held -= n;
                    m_free.erase(std::next(it).base());
                    return p;
                }
        }
        if (!memoryFits(qint64(n)))
            return nullptr;
        return static_cast<uchar *>(std::malloc(n));
    }

    // Lets go of every block kept for reuse.
    void dropIdle()
    {
        std::vector<std::pair<size_t, uchar *>> drop;
        {
            std::lock_guard lock(m_mutex);
            drop.swap(m_free);
            m_held = 0;
        }
        for (const auto &block : drop)
            std::free(block.second);
    }

    void give(uchar *p, size_t n)
    {
        std::vector<uchar *> drop;
        {
            std::lock_guard lock(m_mutex);
            if (n > kPoolBytes) {
                drop.push_back(p);
            } else {
                while (m_held + n > kPoolBytes && !m_free.empty()) {
                    m_held -= m_free.front().first;
                    drop.push_back(m_free.front().second);
                    m_free.erase(m_free.begin());
                }
                m_free.emplace_back(n, p);
                m_held += n;
            }
        }
        for (uchar *d : drop)
            std::free(d);
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<size_t, uchar *>> m_free;
    size_t m_held = 0;
};

BufferPool &bufferPool()
{
    static auto *pool = new BufferPool;
    return *pool;
}

struct Lent
{
    uchar *data;
    size_t size;
};

void giveBack(void *info)
{
    auto *lent = static_cast<Lent *>(info);
    bufferPool().give(lent->data, lent->size);
    delete lent;
}

// A spill file: a magic number, the size and bytes of the step's description (layers, selection,
// region, what goes with the pixels and the size of each picture in it), the number of slices with
// each one's raw size, a CRC-32 of everything so far; then the packed slices; then a table of each
// slice's packed size and the CRC-32 of its packed bytes, with a CRC-32 of the table. The pictures'
// pixels (each layer, the selection mask, the region) are cut into slices of 4 MiB, each packed on
// its own core straight from the picture's memory (detail/PixelPack.h: a photograph's pixels to
// about half, several times faster than a general compressor, so that back-to-back edits are not
// held up by the writing of their history), and unpacked the same way straight into the new picture.
constexpr quint32 kMagic = 0x515a5533;  // "QZU3"
constexpr qsizetype kSlice = 4 << 20;

ImagingError damaged()
{
    return ImagingError(QStringLiteral("an undo step is damaged"));
}

quint32 crcOf(const uchar *data, qint64 size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    for (qint64 at = 0; at < size;) {
        const uInt n = uInt(std::min<qint64>(size - at, 1 << 30));
        crc = crc32(crc, data + at, n);
        at += n;
    }
    return quint32(crc);
}

void describe(QDataStream &s, const QImage &img)
{
    s << qint32(img.width()) << qint32(img.height()) << qint32(img.format()) << qint64(img.bytesPerLine());
}

QImage described(QDataStream &s)
{
    qint32 w = 0, h = 0, f = 0;
    qint64 bpl = 0;
    s >> w >> h >> f >> bpl;
    if (s.status() != QDataStream::Ok)
        throw damaged();
    if (w <= 0 || h <= 0)
        return {};
    if (!sizeAllowed(w, h) || f <= QImage::Format_Invalid || f >= QImage::NImageFormats)
        throw damaged();
    QImage img = pooledImage(w, h, QImage::Format(f));
    if (img.isNull())
        throw std::bad_alloc();
    if (img.bytesPerLine() != bpl)
        throw damaged();
    return img;
}

// The pictures of a step in file order.
std::vector<const QImage *> picturesOf(const Snapshot &snap)
{
    std::vector<const QImage *> out;
    for (const Layer &l : snap.layers)
        out.push_back(&l.bitmap);
    out.push_back(&snap.selection.pixelMask());
    out.push_back(&snap.regionPixels);
    return out;
}

struct Slice
{
    uchar *data;  // const while writing
    qsizetype size;
};

std::vector<Slice> slicesOf(const std::vector<std::pair<uchar *, qsizetype>> &blocks)
{
    std::vector<Slice> out;
    for (const auto &[data, size] : blocks)
        for (qsizetype from = 0; from < size; from += kSlice)
            out.push_back({data + from, std::min(kSlice, size - from)});
    return out;
}

// Runs body(i) for i in [0, n) over the cores.
template <typename Body>
void forEachSlice(int n, Body body)
{
    detail::parallelRows(n * 64, [&](int b, int e) {
        for (int i = (b + 63) / 64; i < (e + 63) / 64 && i < n; ++i)
            body(i);
    });
}

QByteArray description(const Snapshot &snap)
{
    QByteArray meta;
    QDataStream s(&meta, QIODevice::WriteOnly);
    s << qint32(snap.layers.size()) << qint32(snap.currentLayer) << snap.caption;
    const PictureTraits &t = snap.traits;
    s << qint32(t.dpiX) << qint32(t.dpiY) << qint32(t.viewDpiX) << qint32(t.viewDpiY) << qint32(t.colourMode)
      << t.turned;
    for (const Layer &l : snap.layers) {
        s << l.alphaEnabled << l.position << l.displaySize << l.visible;
        describe(s, l.bitmap);
    }
    const Selection &sel = snap.selection;
    s << qint32(sel.kind()) << sel.rect() << sel.points() << sel.resizable();
    describe(s, sel.pixelMask());
    s << snap.region;
    describe(s, snap.regionPixels);
    return meta;
}

// Writes all of `data` into a file opened unbuffered. A write that stops short (a full disk after
// some of it went) is taken up again, so that the one that fails leaves the system's reason ("No
// space left on device") in the file's error string.
bool writeAll(QFile &f, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 done = f.write(data, size);
        if (done <= 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

// Writes a step into the open file; the bytes written, or -1 when a write failed.
qint64 writeSnapshot(const Snapshot &snap, QFile &f)
{
    const QByteArray meta = description(snap);
    std::vector<std::pair<uchar *, qsizetype>> blocks;
    for (const QImage *img : picturesOf(snap))
        if (!img->isNull())
            blocks.emplace_back(const_cast<uchar *>(img->constBits()), img->sizeInBytes());
    const std::vector<Slice> slices = slicesOf(blocks);
    const int n = int(slices.size());
    QByteArray head;
    {
        QDataStream s(&head, QIODevice::WriteOnly);
        s << kMagic << quint32(meta.size());
        s.writeRawData(meta.constData(), int(meta.size()));
        s << quint32(n);
        for (const Slice &sl : slices)
            s << quint32(sl.size);
        s << crcOf(reinterpret_cast<const uchar *>(head.constData()), head.size());
    }
    if (!writeAll(f, head.constData(), head.size()))
        return -1;

    // The slices are packed on every core, taken in file order from a shared counter, each into its
    // worker's own buffer (reused from the pool) and written as soon as the slices before it are: the
    // writing of one slice overlaps the packing of the next, and the step needs no buffer of its size.
    std::vector<quint32> packedSize(static_cast<size_t>(n), 0), packedCrc(static_cast<size_t>(n), 0);
    const size_t room = detail::pixelPackBound(size_t(kSlice));
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable turn;
    int written = 0;  // the slices written so far; under `mutex`, as the two below
    bool stop = false, outOfMemory = false;
    const auto work = [&] {
        uchar *buffer = bufferPool().take(room);
        if (!buffer) {
            std::lock_guard lock(mutex);
            stop = outOfMemory = true;
            turn.notify_all();
            return;
        }
        const auto giveBack = qScopeGuard([&] { bufferPool().give(buffer, room); });
        for (int i = next++; i < n; i = next++) {
            const Slice &sl = slices[size_t(i)];
            const size_t packed = detail::packPixels(sl.data, size_t(sl.size), buffer);
            packedSize[size_t(i)] = quint32(packed);
            packedCrc[size_t(i)] = crcOf(buffer, qint64(packed));
            std::unique_lock lock(mutex);
            turn.wait(lock, [&] { return stop || written == i; });
            if (stop)
                return;
            // Under the lock: one write at a time, in the file's order.
            if (!writeAll(f, reinterpret_cast<const char *>(buffer), qint64(packed)))
                stop = true;
            else
                ++written;
            turn.notify_all();
            if (stop)
                return;
        }
    };
    const int cores = int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    detail::parallelRows(std::min(n, cores) * 64, [&](int, int) { work(); });
    if (outOfMemory)
        throw std::bad_alloc();
    if (stop)
        return -1;

    // What was learnt while packing: each slice's packed size and checksum, checked as a whole.
    QByteArray table;
    {
        QDataStream s(&table, QIODevice::WriteOnly);
        for (int i = 0; i < n; ++i)
            s << packedSize[size_t(i)] << packedCrc[size_t(i)];
        s << crcOf(reinterpret_cast<const uchar *>(table.constData()), table.size());
    }
    if (!writeAll(f, table.constData(), table.size()))
        return -1;
    qint64 total = head.size() + table.size();
    for (quint32 packed : packedSize)
        total += packed;
    return f.flush() ? total : -1;
}

Snapshot readSnapshot(const uchar *data, qint64 size)
{
    // The head is checked whole before anything in it is believed.
    auto word = [data](qint64 at) { return qFromBigEndian<quint32>(data + at); };
    if (size < 16 || word(0) != kMagic)
        throw damaged();
    const quint32 metaSize = word(4);
    if (qint64(metaSize) > size - 16)
        throw damaged();
    const quint32 count = word(8 + qint64(metaSize));
    const qint64 headEnd = 8 + qint64(metaSize) + 4 + 4 * qint64(count);
    if (headEnd > size - 4 || word(headEnd) != crcOf(data, headEnd))
        throw damaged();
    // So is the table of packed slices at the end.
    const qint64 tableAt = size - 8 * qint64(count) - 4;
    if (tableAt < headEnd + 4 || word(size - 4) != crcOf(data + tableAt, size - 4 - tableAt))
        throw damaged();
    QDataStream table(QByteArray::fromRawData(reinterpret_cast<const char *>(data) + tableAt,
                                              qsizetype(size - 4 - tableAt)));
    QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(headEnd));
    QDataStream s(head);
    s.skipRawData(8);
    QDataStream m(QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 8, qsizetype(metaSize)));
    Snapshot snap;
    qint32 n = 0, current = 0;
    m >> n >> current >> snap.caption;
    if (m.status() != QDataStream::Ok || n < 0 || n > 10000)
        throw damaged();
    snap.currentLayer = current;
    PictureTraits &t = snap.traits;
    qint32 dpiX = 0, dpiY = 0, viewDpiX = 0, viewDpiY = 0, colourMode = 0;
    m >> dpiX >> dpiY >> viewDpiX >> viewDpiY >> colourMode >> t.turned;
    t.dpiX = dpiX;
    t.dpiY = dpiY;
    t.viewDpiX = viewDpiX;
    t.viewDpiY = viewDpiY;
    t.colourMode = colourMode;
    for (int i = 0; i < n; ++i) {
        Layer l;
        m >> l.alphaEnabled >> l.position >> l.displaySize >> l.visible;
        l.bitmap = described(m);
        snap.layers.push_back(std::move(l));
    }
    qint32 kind = 0;
    QRect rect;
    QPolygon points;
    bool resizable = true;
    m >> kind >> rect >> points >> resizable;
    QImage mask = described(m);
    m >> snap.region;
    snap.regionPixels = described(m);
    if (m.status() != QDataStream::Ok)
        throw damaged();

    // The slices land straight in the pictures' memory.
    std::vector<std::pair<uchar *, qsizetype>> blocks;
    for (Layer &l : snap.layers)
        if (!l.bitmap.isNull())
            blocks.emplace_back(l.bitmap.bits(), l.bitmap.sizeInBytes());
    for (QImage *img : {&mask, &snap.regionPixels})
        if (!img->isNull())
            blocks.emplace_back(img->bits(), img->sizeInBytes());
    const std::vector<Slice> slices = slicesOf(blocks);
    s.skipRawData(int(metaSize));
    quint32 sliceCount = 0;
    s >> sliceCount;
    if (s.status() != QDataStream::Ok || sliceCount != count || count != slices.size())
        throw damaged();
    std::vector<const uchar *> from(slices.size());
    std::vector<size_t> packedSize(slices.size());
    std::vector<quint32> packedCrc(slices.size());
    qint64 at = headEnd + 4;
    for (size_t i = 0; i < slices.size(); ++i) {
        quint32 raw = 0, packed = 0, crc = 0;
        s >> raw;
        table >> packed >> crc;
        if (s.status() != QDataStream::Ok || table.status() != QDataStream::Ok
            || qsizetype(raw) != slices[i].size || at + packed > tableAt)
            throw damaged();
        from[i] = data + at;
        packedSize[i] = packed;
        packedCrc[i] = crc;
        at += packed;
    }
    if (at != tableAt)
        throw damaged();
    std::atomic<bool> sound{true};
    forEachSlice(int(slices.size()), [&](int i) {
        const Slice &sl = slices[size_t(i)];
        const uchar *src = from[size_t(i)];
        const size_t packed = packedSize[size_t(i)];
        // The packed bytes are checked before they are believed; unpacking then checks their form.
        if (crcOf(src, qint64(packed)) != packedCrc[size_t(i)]
            || !detail::unpackPixels(src, packed, sl.data, size_t(sl.size)))
            sound = false;
    });
    if (!sound)
        throw damaged();

    switch (Selection::Kind(kind)) {
    case Selection::Rectangle:
        snap.selection.selectRect(rect.left(), rect.top(), rect.left() + rect.width(),
                                  rect.top() + rect.height());
        break;
    case Selection::Ellipse: snap.selection.selectEllipse(rect); break;
    case Selection::Polygon: snap.selection.selectPolygon(points, false); break;
    case Selection::Lasso: snap.selection.selectPolygon(points, true); break;
    case Selection::Mask:
        snap.selection.selectMask(mask);
        snap.selection.translate(rect.topLeft());
        break;
    default: break;
    }
    snap.selection.setResizable(resizable);
    return snap;
}

}  // namespace

QImage pooledImage(int width, int height, QImage::Format format)
{
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype perLine = ((qsizetype(width) * bits + 31) >> 5) << 2;
    const size_t n = size_t(perLine) * size_t(std::max(height, 0));
    const bool indexed = format == QImage::Format_Indexed8 || format == QImage::Format_Mono
                         || format == QImage::Format_MonoLSB || format == QImage::Format_Invalid;
    if (width <= 0 || height <= 0 || n < BufferPool::kSmallest || indexed)
        return QImage(width, height, format);
    uchar *p = bufferPool().take(n);
    if (!p)
        return QImage();
    auto *lent = new Lent{p, n};
    QImage img(p, width, height, perLine, format, giveBack, lent);
    if (img.isNull())
        giveBack(lent);
    return img;
}

void releaseIdlePictureMemory()
{
    bufferPool().dropIdle();
    // Blocks below the allocator's mapping threshold go back to its heap, still counted as the
    // process's: what the heap holds free is given back to the system too.
    ::malloc_trim(0);
}

bool memoryFits(qint64 bytes)
{
    const auto fits = [bytes] {
        const qint64 room = detail::memoryRoom();
        return room < 0 || bytes <= room;
    };
    if (fits())
        return true;
    releaseIdlePictureMemory();
    return fits();
}

void ownPixels(QImage &image)
{
    if (image.isNull() || image.isDetached())
        return;
    if (image.colorCount() > 0) {
        image.detach();
        return;
    }
    QImage own = pooledImage(image.width(), image.height(), image.format());
    if (own.isNull() || own.bytesPerLine() != image.bytesPerLine()) {
        image.detach();
        return;
    }
    std::memcpy(own.bits(), image.constBits(), size_t(image.sizeInBytes()));
    own.setDotsPerMeterX(image.dotsPerMeterX());
    own.setDotsPerMeterY(image.dotsPerMeterY());
    own.setOffset(image.offset());
    for (const QString &key : image.textKeys())
        own.setText(key, image.text(key));
    own.setColorSpace(image.colorSpace());
    image = std::move(own);
}

qint64 Snapshot::bytes() const
{
    qint64 b = selection.pixelMask().sizeInBytes() + regionPixels.sizeInBytes();
    for (const Layer &l : layers)
        b += l.bitmap.sizeInBytes();
    return b;
}

namespace {

struct Written
{
    QString error;  // why the file could not be written, in the system's words; empty when it went well
    qint64 bytes = 0;
    int errorId = 0;  // or in ours: a resource string looked up on the store's own thread
    bool failed() const { return !error.isEmpty() || errorId != 0; }
    QString reason() const { return errorId != 0 ? resStr(errorId) : error; }
};

}  // namespace

struct UndoStore::Step
{
    // In memory until its spill file is written; shared with the worker that writes it.
    std::shared_ptr<const Snapshot> snapshot;
    QString file;
    QString caption;
    bool region = false;
    qint64 onDisk = 0;                // bytes of the written file
    std::future<Written> writing;     // the worker's write of `file`

    bool busy() const
    {
        return writing.valid() && writing.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }

    ~Step()
    {
        if (writing.valid())
            writing.wait();
        if (!file.isEmpty()) {
            QFile::remove(file);
            std::lock_guard lock(g_liveMutex);
            g_liveFiles.erase(file);
        }
    }
};

namespace {

// How many spill files may be written at once before a new step waits for the oldest.
constexpr int kWritesInFlight = 2;
// The nice value of the threads that write spill files.
constexpr int kSpillNice = 10;

// Writes a step into its (already created) file. On a worker thread of its own (`background`) the
// work runs at a lower priority, it and the threads it starts: the operator's next edit comes first.
Written writeStep(const std::shared_ptr<const Snapshot> &snapshot, const QString &name, bool background)
{
    if (background)
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), kSpillNice);
    try {
        QFile f(name);
        qint64 bytes = -1;
        if (f.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered))
            bytes = writeSnapshot(*snapshot, f);
        if (bytes < 0)
            return {f.errorString(), 0, f.errorString().isEmpty() ? int(IdsWriteError) : 0};
        return {QString(), bytes};
    } catch (const std::bad_alloc &) {
        return {QString(), 0, IdsOutOfMemory};
    }
}

qint64 freeBytes(const QString &dir)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(dir).constData(), &st) != 0)
        return std::numeric_limits<qint64>::max() / 4;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

}  // namespace

UndoStore::UndoStore(qint64 memoryBudget, qint64 diskCap) : m_budget(memoryBudget), m_diskCap(diskCap) {}

UndoStore::~UndoStore() = default;

void UndoStore::throwFailure()
{
    if (m_failure.isEmpty())
        return;
    const QString failure = std::exchange(m_failure, QString());
    throw ImagingError(failure);
}

void UndoStore::push(Snapshot snapshot)
{
    reap();
    throwFailure();
    auto step = std::make_unique<Step>();
    step->caption = snapshot.caption;
    step->region = snapshot.isRegion();
    m_inMemory += snapshot.bytes();
    step->snapshot = std::make_shared<const Snapshot>(std::move(snapshot));
    m_steps.push_back(std::move(step));
    try {
        while (m_inMemory > m_budget && spillOldest()) {
        }
        throwFailure();
    } catch (...) {
        // Steps whose files were started meanwhile stay as they are; only the new one goes again.
        dropNewest();
        throw;
    }
    // Only now that the new step is kept: the oldest past the limit go.
    while (int(m_steps.size()) > kLimit) {
        Step &front = *m_steps.front();
        if (front.snapshot && !front.writing.valid())
            m_inMemory -= front.snapshot->bytes();
        retire(std::move(m_steps.front()));
        m_steps.pop_front();
    }
}

void UndoStore::dropNewest() noexcept
{
    if (m_steps.empty())
        return;
    std::unique_ptr<Step> step = std::move(m_steps.back());
    m_steps.pop_back();
    if (step->snapshot && !step->writing.valid())
        m_inMemory -= step->snapshot->bytes();
    retire(std::move(step));
}

void UndoStore::retire(std::unique_ptr<Step> step)
{
    m_onDisk -= step->onDisk;
    step->onDisk = 0;
    // A step whose file is still being written goes when the write ends, not now.
    if (step->busy())
        m_retired.push_back(std::move(step));
}

void UndoStore::keepWithinDiskCap()
{
    if (m_onDisk <= 0)
        return;
    const qint64 cap = std::min(m_diskCap, m_onDisk + freeBytes(qzl::tempDir()) / 2);
    while (m_onDisk > cap && !m_steps.empty() && m_steps.front()->onDisk > 0) {
        retire(std::move(m_steps.front()));
        m_steps.pop_front();
    }
}

void UndoStore::reap(bool wait)
{
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [](const std::unique_ptr<Step> &s) { return !s->busy(); }),
                    m_retired.end());
    bool written = false;
    for (auto &step : m_steps) {
        if (!step->writing.valid() || (!wait && step->busy()))
            continue;
        const Written result = step->writing.get();
        if (!result.failed()) {
            step->snapshot.reset();
            step->onDisk = result.bytes;
            m_onDisk += result.bytes;
            written = true;
            continue;
        }
        // The step stays in memory; its file goes.
        if (m_failure.isEmpty())
            m_failure = resStr(IdsUndoFileNotWritten).arg(step->file, result.reason());
        QFile::remove(step->file);
        {
            std::lock_guard lock(g_liveMutex);
            g_liveFiles.erase(step->file);
        }
        step->file.clear();
        m_inMemory += step->snapshot->bytes();
    }
    if (written)
        keepWithinDiskCap();
}

void UndoStore::waitForWrites()
{
    reap(true);
    throwFailure();
}

bool UndoStore::spillOldest()
{
    int inFlight = 0;
    for (auto &step : m_steps)
        inFlight += step->busy();
    // Memory must not run ahead of the disk: at most a few writes at once. Past them the step is written
    // here and now, at the operator's own priority, rather than waiting for the workers' writes, which
    // run at a lower one and may wait long for a busy machine.
    const bool inPlace = inFlight >= kWritesInFlight;
    for (auto &step : m_steps) {
        if (!step->snapshot || step->writing.valid())
            continue;
        const QString dir = qzl::tempDir();
        QString why;
        // A new name each try; NewOnly refuses anything already there (O_EXCL).
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name =
                dir
                + QStringLiteral("IMG%1.tmp")
                      .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
            QFile f(name);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                why = f.errorString();
                if (QFile::exists(name))
                    continue;  // taken: another name
                throw ImagingError(resStr(IdsUndoFileNotCreated).arg(dir, why));
            }
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            f.close();
            {
                std::lock_guard lock(g_liveMutex);
                g_liveFiles.insert(name);
            }
            step->file = name;
            m_inMemory -= step->snapshot->bytes();
            // Compressed and written on a worker thread; the step stays readable from memory meanwhile.
            std::shared_ptr<const Snapshot> snapshot = step->snapshot;
            if (!inPlace) {
                try {
                    step->writing = std::async(std::launch::async, writeStep, snapshot, name, true);
                    return true;
                } catch (const std::system_error &) {
                    // No thread to be had: written here.
                }
            }
            std::promise<Written> done;
            done.set_value(writeStep(snapshot, name, false));
            step->writing = done.get_future();
            return true;
        }
        throw ImagingError(resStr(IdsUndoFileNotCreated).arg(dir, why));
    }
    m_inMemory = 0;  // nothing left in memory
    return false;
}

Snapshot UndoStore::top()
{
    if (m_steps.empty())
        throw ImagingError(QStringLiteral("no undo step"));
    reap();
    Step &step = *m_steps.back();
    if (step.snapshot)
        return *step.snapshot;
    try {
        QFile f(step.file);
        if (!f.open(QIODevice::ReadOnly))
            throw ImagingError(resStr(IdsUndoFileNotRead).arg(step.file, f.errorString()));
        try {
            // Mapped with its pages read in at once rather than one fault at a time.
            const qint64 size = f.size();
            void *mapped = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                                             f.handle(), 0)
                                    : MAP_FAILED;
            if (mapped != MAP_FAILED) {
                const auto unmap = qScopeGuard([mapped, size] { ::munmap(mapped, size_t(size)); });
                return readSnapshot(static_cast<const uchar *>(mapped), size);
            }
            const QByteArray data = f.readAll();
            return readSnapshot(reinterpret_cast<const uchar *>(data.constData()), data.size());
        } catch (const ImagingError &) {
            throw ImagingError(resStr(IdsUndoFileDamaged).arg(step.file));
        }
    } catch (const std::bad_alloc &) {
        // No room for the step's pictures: said as a change says it. The file is sound, so this step
        // and the older ones stay for an undo once there is room.
        throwNoMemoryForOperation();
    } catch (const ImagingError &e) {
        // Older steps build on this one: none of them is any use without it.
        clear();
        throw ImagingError(e.message() + QLatin1Char('\n') + resStr(IdsOlderUndoStepsDropped));
    }
}

void UndoStore::dropTop() noexcept
{
    dropNewest();
}

void UndoStore::replaceTop(Snapshot snapshot)
{
    if (m_steps.empty()) {
        push(std::move(snapshot));
        return;
    }
    // The old top is held aside (uncounted) while the new one is pushed, and comes back if it fails.
    std::unique_ptr<Step> old = std::move(m_steps.back());
    m_steps.pop_back();
    const bool counted = old->snapshot && !old->writing.valid();
    if (counted)
        m_inMemory -= old->snapshot->bytes();
    m_onDisk -= old->onDisk;
    try {
        push(std::move(snapshot));
    } catch (...) {
        if (counted)
            m_inMemory += old->snapshot->bytes();
        m_onDisk += old->onDisk;
        m_steps.push_back(std::move(old));
        throw;
    }
    old->onDisk = 0;
    if (old->busy())
        m_retired.push_back(std::move(old));
}

Snapshot UndoStore::pop()
{
    Snapshot out = top();
    dropTop();
    return out;
}

QString UndoStore::topCaption() const
{
    return m_steps.empty() ? QString() : m_steps.back()->caption;
}

bool UndoStore::topIsRegion() const
{
    return !m_steps.empty() && m_steps.back()->region;
}

void UndoStore::clear()
{
    for (auto &step : m_steps)
        retire(std::move(step));
    m_steps.clear();
    m_inMemory = 0;
    m_onDisk = 0;
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [](const std::unique_ptr<Step> &s) { return !s->busy(); }),
                    m_retired.end());
}

QStringList UndoStore::spillFiles() const
{
    QStringList out;
    for (const auto &s : m_steps)
        if (!s->file.isEmpty())
            out << s->file;
    return out;
}

void purgeSpillLeftovers()
{
    const QString dir = qzl::tempDir();
    const QStringList names = QDir(dir).entryList({QStringLiteral("IMG*.tmp")}, QDir::Files | QDir::Hidden);
    std::lock_guard lock(g_liveMutex);
    for (const QString &n : names)
        if (!g_liveFiles.count(dir + n))
            QFile::remove(dir + n);
}

}  // namespace qzl::imaging
