#include "platform/imaging/UndoStore.h"

#include "foundation/Folders.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/detail/Parallel.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <system_error>
#include <set>

namespace qzl::imaging {
namespace {

std::mutex g_liveMutex;
std::set<QString> g_liveFiles;

void writeImage(QDataStream &s, const QImage &img)
{
    s << qint32(img.width()) << qint32(img.height()) << qint32(img.format());
    if (img.isNull())
        return;
    for (int y = 0; y < img.height(); ++y)
        s.writeRawData(reinterpret_cast<const char *>(img.constScanLine(y)), int(img.bytesPerLine()));
}

QImage readImage(QDataStream &s)
{
    qint32 w = 0, h = 0, f = 0;
    s >> w >> h >> f;
    if (w <= 0 || h <= 0)
        return {};
    if (!sizeAllowed(w, h))
        throw ImagingError(QStringLiteral("an undo step is damaged"));
    QImage img(w, h, QImage::Format(f));
    for (int y = 0; y < h; ++y)
        s.readRawData(reinterpret_cast<char *>(img.scanLine(y)), int(img.bytesPerLine()));
    return img;
}

// A step's bytes in slices of 4 MiB, each compressed at zlib's fastest level on its own core; read
// back the same way. Layout: the slice count, then each slice's compressed size and bytes.
constexpr qsizetype kSlice = 4 << 20;

QByteArray packed(const QByteArray &raw)
{
    const int slices = int((raw.size() + kSlice - 1) / kSlice);
    std::vector<QByteArray> parts(size_t(std::max(slices, 0)));
    detail::parallelRows(slices * 64, [&](int b, int e) {
        for (int i = (b + 63) / 64; i < (e + 63) / 64 && i < slices; ++i) {
            const qsizetype from = qsizetype(i) * kSlice;
            parts[size_t(i)] = qCompress(reinterpret_cast<const uchar *>(raw.constData()) + from,
                                         qsizetype(std::min<qint64>(kSlice, raw.size() - from)), 1);
        }
    });
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << qint32(slices);
    for (const QByteArray &part : parts)
        s << qint32(part.size()) << QByteArray::fromRawData(part.constData(), part.size());
    return out;
}

QByteArray unpacked(const QByteArray &data)
{
    QDataStream s(data);
    qint32 slices = 0;
    s >> slices;
    if (slices < 0 || slices > 1 << 16)
        return {};
    std::vector<QByteArray> parts(static_cast<size_t>(slices));
    for (QByteArray &part : parts) {
        qint32 size = 0;
        s >> size >> part;
        if (s.status() != QDataStream::Ok || part.size() != size)
            return {};
    }
    std::vector<QByteArray> raw(parts.size());
    detail::parallelRows(slices * 64, [&](int b, int e) {
        for (int i = (b + 63) / 64; i < (e + 63) / 64 && i < slices; ++i)
            raw[size_t(i)] = qUncompress(parts[size_t(i)]);
    });
    QByteArray out;
    qsizetype total = 0;
    for (const QByteArray &r : raw)
        total += r.size();
    out.reserve(total);
    for (const QByteArray &r : raw) {
        if (r.isEmpty())
            return {};
        out += r;
    }
    return out;
}

QByteArray serialise(const Snapshot &snap)
{
    QByteArray raw;
    QDataStream s(&raw, QIODevice::WriteOnly);
    s << qint32(snap.layers.size()) << qint32(snap.currentLayer) << snap.caption;
    for (const Layer &l : snap.layers) {
        s << l.alphaEnabled << l.position << l.displaySize << l.visible;
        writeImage(s, l.bitmap);
    }
    const Selection &sel = snap.selection;
    s << qint32(sel.kind()) << sel.rect() << sel.points() << sel.resizable();
    writeImage(s, sel.pixelMask());
    return packed(raw);
}

Snapshot deserialise(const QByteArray &compressed)
{
    const QByteArray raw = unpacked(compressed);
    if (raw.isEmpty())
        throw ImagingError(QStringLiteral("an undo step is damaged"));
    QDataStream s(raw);
    Snapshot snap;
    qint32 n = 0, current = 0;
    s >> n >> current >> snap.caption;
    if (n < 0 || n > 10000)
        throw ImagingError(QStringLiteral("an undo step is damaged"));
    snap.currentLayer = current;
    for (int i = 0; i < n; ++i) {
        Layer l;
        s >> l.alphaEnabled >> l.position >> l.displaySize >> l.visible;
        l.bitmap = readImage(s);
        snap.layers.push_back(std::move(l));
    }
    qint32 kind = 0;
    QRect rect;
    QPolygon points;
    bool resizable = true;
    s >> kind >> rect >> points >> resizable;
    const QImage mask = readImage(s);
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
    if (s.status() != QDataStream::Ok)
        throw ImagingError(QStringLiteral("an undo step is damaged"));
    return snap;
}

}  // namespace

qint64 Snapshot::bytes() const
{
    qint64 b = selection.pixelMask().sizeInBytes();
    for (const Layer &l : layers)
        b += l.bitmap.sizeInBytes();
    return b;
}

struct UndoStore::Step
{
    // In memory until its spill file is written; shared with the worker that writes it.
    std::shared_ptr<const Snapshot> snapshot;
    QString file;
    QString caption;
    std::future<QString> writing;  // the worker's write of `file`: empty when it went well, else why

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

// Writes a step into its (already created) file; empty when it went well, else the error.
QString writeStep(const std::shared_ptr<const Snapshot> &snapshot, const QString &name)
{
    try {
        const QByteArray data = serialise(*snapshot);
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) || f.write(data) != data.size() || !f.flush())
            return QStringLiteral("Cannot write the undo file \"%1\": %2").arg(name, f.errorString());
        return QString();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Cannot write the undo file \"%1\": out of memory").arg(name);
    }
}

}  // namespace

UndoStore::UndoStore(qint64 memoryBudget) : m_budget(memoryBudget) {}

UndoStore::~UndoStore() = default;

void UndoStore::push(Snapshot snapshot)
{
    reap();
    auto step = std::make_unique<Step>();
    step->caption = snapshot.caption;
    m_inMemory += snapshot.bytes();
    step->snapshot = std::make_shared<const Snapshot>(std::move(snapshot));
    m_steps.push_back(std::move(step));
    while (int(m_steps.size()) > kLimit) {
        Step &front = *m_steps.front();
        if (front.snapshot && !front.writing.valid())
            m_inMemory -= front.snapshot->bytes();
        retire(std::move(m_steps.front()));
        m_steps.pop_front();
    }
    while (m_inMemory > m_budget && spillOldest()) {
    }
}

void UndoStore::retire(std::unique_ptr<Step> step)
{
    // A step whose file is still being written goes when the write ends, not now.
    if (step->busy())
        m_retired.push_back(std::move(step));
}

void UndoStore::reap(bool wait)
{
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [](const std::unique_ptr<Step> &s) { return !s->busy(); }),
                    m_retired.end());
    QString failure;
    for (auto &step : m_steps) {
        if (!step->writing.valid() || (!wait && step->busy()))
            continue;
        const QString error = step->writing.get();
        if (error.isEmpty()) {
            step->snapshot.reset();
            continue;
        }
        // The step stays in memory; its file goes.
        QFile::remove(step->file);
        {
            std::lock_guard lock(g_liveMutex);
            g_liveFiles.erase(step->file);
        }
        step->file.clear();
        m_inMemory += step->snapshot->bytes();
        if (failure.isEmpty())
            failure = error;
    }
    if (!failure.isEmpty())
        throw ImagingError(failure);
}

bool UndoStore::spillOldest()
{
    int inFlight = 0;
    for (auto &step : m_steps)
        inFlight += step->busy();
    // Memory must not run ahead of the disk: at most a few writes at once.
    while (inFlight >= kWritesInFlight) {
        for (auto &step : m_steps)
            if (step->busy()) {
                step->writing.wait();
                break;
            }
        reap();
        inFlight = 0;
        for (auto &step : m_steps)
            inFlight += step->busy();
    }
    for (auto &step : m_steps) {
        if (!step->snapshot || step->writing.valid())
            continue;
        const QString dir = qzl::tempDir();
        // A new name each try; NewOnly refuses anything already there (O_EXCL).
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name =
                dir
                + QStringLiteral("IMG%1.tmp")
                      .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
            QFile f(name);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                continue;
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
            try {
                step->writing = std::async(std::launch::async, writeStep, snapshot, name);
            } catch (const std::system_error &) {
                std::promise<QString> done;
                done.set_value(writeStep(snapshot, name));
                step->writing = done.get_future();
            }
            return true;
        }
        throw ImagingError(QStringLiteral("Cannot create an undo file in \"%1\"").arg(dir));
    }
    m_inMemory = 0;  // nothing left in memory
    return false;
}

Snapshot UndoStore::pop()
{
    if (m_steps.empty())
        throw ImagingError(QStringLiteral("no undo step"));
    reap();
    std::unique_ptr<Step> step = std::move(m_steps.back());
    m_steps.pop_back();
    if (step->snapshot) {
        if (!step->writing.valid())
            m_inMemory -= step->snapshot->bytes();
        Snapshot out = *step->snapshot;
        retire(std::move(step));
        return out;
    }
    QFile f(step->file);
    if (!f.open(QIODevice::ReadOnly))
        throw ImagingError(
            QStringLiteral("Cannot read the undo file \"%1\": %2").arg(step->file, f.errorString()));
    return deserialise(f.readAll());
}

QString UndoStore::topCaption() const
{
    return m_steps.empty() ? QString() : m_steps.back()->caption;
}

void UndoStore::clear()
{
    for (auto &step : m_steps)
        retire(std::move(step));
    m_steps.clear();
    m_inMemory = 0;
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
