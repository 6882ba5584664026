#include "platform/imaging/detail/Codecs.h"
#include "platform/imaging/detail/Parallel.h"

#include <algorithm>
#include <climits>
#include <array>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace qzl::imaging::detail {
namespace {

// Colours are counted in cells of 6 bits a channel (the 2 lowest bits dropped): the count of a
// cell's pixels and the sums of their exact channels, so that every mean taken from cells is the mean
// of the real pixels.
constexpr int kCellBits = 6;
constexpr int kCells = 1 << (3 * kCellBits);

inline int cellOf(QRgb c)
{
    return int(((c >> 6) & 0x3f000) | ((c >> 4) & 0xfc0) | ((c >> 2) & 0x3f));
}

struct Cells
{
    std::vector<quint32> count = std::vector<quint32>(kCells, 0);
    std::vector<quint64> sum = std::vector<quint64>(size_t(kCells) * 3, 0);

    QRgb mean(int cell) const
    {
        const quint64 n = count[size_t(cell)];
        const quint64 *s = &sum[size_t(cell) * 3];
        return qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n));
    }
};

// Median cut over the counted cells: split the box with the widest channel range at the median of its
// pixels until there are `maxColours` boxes (or no box holds more than one cell); each box's mean is
// a palette entry.
std::vector<QRgb> medianCut(const Cells &cells, int maxColours)
{
    struct Box
    {
        std::vector<int> cells;
        quint64 pixels = 0;
        int range = 0;    // of its widest channel, in cells; 0 for a box of one cell
        int channel = 0;  // that channel
    };
    auto channelOf = [](int cell, int ch) { return (cell >> (kCellBits * (2 - ch))) & ((1 << kCellBits) - 1); };
    auto measure = [&](Box &b) {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int c : b.cells)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], channelOf(c, i));
                hi[i] = std::max(hi[i], channelOf(c, i));
            }
        b.channel = 0;
        for (int i = 1; i < 3; ++i)
            if (hi[i] - lo[i] > hi[b.channel] - lo[b.channel])
                b.channel = i;
        b.range = b.cells.size() > 1 ? hi[b.channel] - lo[b.channel] : 0;
    };
    std::vector<Box> boxes(1);
    for (int c = 0; c < kCells; ++c)
        if (cells.count[size_t(c)]) {
            boxes[0].cells.push_back(c);
            boxes[0].pixels += cells.count[size_t(c)];
        }
    measure(boxes[0]);
    while (int(boxes.size()) < maxColours) {
        int best = -1, bestRange = 0;
        for (int i = 0; i < int(boxes.size()); ++i)
            if (boxes[size_t(i)].range > bestRange) {
                best = i;
                bestRange = boxes[size_t(i)].range;
            }
        if (best < 0)
            break;
        Box &box = boxes[size_t(best)];
        const int channel = box.channel;
        std::vector<int> &v = box.cells;
        std::sort(v.begin(), v.end(), [&](int a, int b) {
            const int ca = channelOf(a, channel), cb = channelOf(b, channel);
            return ca != cb ? ca < cb : a < b;
        });
        // The first cell past half of the box's pixels starts the upper box; both keep at least one.
        quint64 below = 0;
        size_t mid = 0;
        while (mid + 1 < v.size() && (below + cells.count[size_t(v[mid])]) * 2 <= box.pixels)
            below += cells.count[size_t(v[mid++])];
        if (mid == 0)
            below += cells.count[size_t(v[mid++])];
        Box upper{std::vector<int>(v.begin() + qsizetype(mid), v.end()), box.pixels - below};
        v.resize(mid);
        box.pixels = below;
        measure(box);
        measure(upper);
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    for (const Box &b : boxes) {
        if (b.pixels == 0)
            continue;
        quint64 s[3] = {0, 0, 0};
        for (int c : b.cells)
            for (int i = 0; i < 3; ++i)
                s[i] += cells.sum[size_t(c) * 3 + size_t(i)];
        const quint64 n = b.pixels;
        palette.push_back(qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n)));
    }
    return palette;
}

int nearest(const std::vector<QRgb> &palette, QRgb c)
{
    int best = 0, bestDist = INT_MAX;
    for (int i = 0; i < int(palette.size()); ++i) {
        const int dr = qRed(c) - qRed(palette[i]), dg = qGreen(c) - qGreen(palette[i]),
                  db = qBlue(c) - qBlue(palette[i]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// The distinct colours of a picture while there are at most `limit`: an open table of 1024 places.
class FewColours
{
public:
    explicit FewColours(int limit) : m_limit(limit) { m_keys.fill(kEmpty); }

    // False once more than `limit` colours were seen.
    bool add(QRgb c)
    {
        if (c == m_last)
            return true;
        m_last = c;
        if (m_over)
            return false;
        const int at = find(c);
        if (m_keys[size_t(at)] == kEmpty) {
            if (m_size == m_limit) {
                m_over = true;
                return false;
            }
            m_keys[size_t(at)] = c;
            ++m_size;
        }
        return true;
    }
    bool over() const { return m_over; }
    // Sorted, with each one's place in the palette.
    std::vector<QRgb> sorted()
    {
        std::vector<QRgb> out;
        for (QRgb k : m_keys)
            if (k != kEmpty)
                out.push_back(k);
        std::sort(out.begin(), out.end());
        for (int i = 0; i < int(out.size()); ++i)
            m_index[size_t(find(out[size_t(i)]))] = quint8(i);
        return out;
    }
    int indexOf(QRgb c) const { return m_index[size_t(find(c))]; }

private:
    // Opaque colours only (alpha 255), so a transparent black marks an empty place.
    static constexpr QRgb kEmpty = 0;
    int find(QRgb c) const
    {
        int at = int((c * 2654435761u) >> 22);
        while (m_keys[size_t(at)] != kEmpty && m_keys[size_t(at)] != c)
            at = (at + 1) & 1023;
        return at;
    }
    std::array<QRgb, 1024> m_keys;
    std::array<quint8, 1024> m_index{};
    int m_limit;
    int m_size = 0;
    QRgb m_last = kEmpty;
    bool m_over = false;
};

int writeToArray(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

}  // namespace

QByteArray encodeGif(const Picture &picture)
{
    const QImage img = toArgb(picture.image, picture.alphaEnabled);
    const int w = img.width(), h = img.height();
    if (w > 65535 || h > 65535)
        throw ImagingError(QStringLiteral("a GIF picture is at most 65535 pixels a side"));
    const bool alpha = picture.alphaEnabled;
    // Rows counted for the progress: the look at the colours, the cut (as many) and the writing.
    const qint64 steps = 3 * qint64(h);
    // Is anything transparent, and are there few enough colours for an exact palette?
    bool transparent = false;
    FewColours exact(256);
    for (int y = 0; y < h; ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (alpha && qAlpha(p[x]) < 128) {
                transparent = true;
                continue;
            }
            exact.add(p[x] | 0xff000000u);
        }
        if (exact.over() && (transparent || !alpha))
            break;  // nothing more to learn from the rest
        encodeProgress(y + 1, steps);
    }
    std::vector<QRgb> palette;
    // All 256 entries hold colours unless one is needed for the transparent index.
    if (!exact.over())
        palette = exact.sorted();
    const bool useExact = !exact.over() && (!transparent || palette.size() <= 255u);
    std::vector<quint8> cellIndex;
    if (!useExact) {
        auto cells = std::make_unique<Cells>();
        for (int y = 0; y < h; ++y) {
            const QRgb *p = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (alpha && qAlpha(p[x]) < 128)
                    continue;
                const int cell = cellOf(p[x]);
                quint64 *s = &cells->sum[size_t(cell) * 3];
                ++cells->count[size_t(cell)];
                s[0] += qRed(p[x]);
                s[1] += qGreen(p[x]);
                s[2] += qBlue(p[x]);
            }
            encodeProgress(h + y + 1, steps);
        }
        palette = medianCut(*cells, 255);
        if (palette.empty())
            palette.push_back(qRgb(0, 0, 0));
        // Every pixel of a cell takes the palette entry nearest to the mean of the cell's pixels.
        cellIndex.assign(size_t(kCells), 0);
        std::vector<int> used;
        for (int c = 0; c < kCells; ++c)
            if (cells->count[size_t(c)])
                used.push_back(c);
        parallelRows(int(used.size()), [&](int b, int e) {
            for (int i = b; i < e; ++i)
                cellIndex[size_t(used[size_t(i)])] = quint8(nearest(palette, cells->mean(used[size_t(i)])));
        });
    }
    const int transparentIndex = int(palette.size());
    int entries = transparentIndex + (transparent ? 1 : 0);
    int bits = 1;
    while ((1 << bits) < std::max(2, entries))
        ++bits;
    ColorMapObject *map = GifMakeMapObject(1 << bits, nullptr);
    if (!map)
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb c = i < int(palette.size()) ? palette[i] : 0;
        map->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    std::vector<GifByteType> line(static_cast<size_t>(w));
    QByteArray out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, writeToArray, &error);
    int closeError = 0;
    auto release = [&](GifFileType *g) {
        if (g)
            EGifCloseFile(g, &closeError);
        GifFreeMapObject(map);
    };
    auto fail = [&](GifFileType *g) {
        release(g);
        throw ImagingError(QString::fromLatin1(GifErrorString(error ? error : closeError)));
    };
    if (!gif)
        fail(nullptr);
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_ERROR) {
        error = gif->Error;
        fail(gif);
    }
    if (transparent) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = transparentIndex;
        GifByteType ext[4];
        const size_t len = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_ERROR) {
            error = gif->Error;
            fail(gif);
        }
    }
    if (EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) {
        error = gif->Error;
        fail(gif);
    }
    for (int y = 0; y < h; ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (alpha && qAlpha(p[x]) < 128)
                line[size_t(x)] = GifByteType(transparentIndex);
            else if (useExact)
                line[size_t(x)] = GifByteType(exact.indexOf(p[x] | 0xff000000u));
            else
                line[size_t(x)] = cellIndex[size_t(cellOf(p[x]))];
        }
        if (EGifPutLine(gif, line.data(), w) == GIF_ERROR) {
            error = gif->Error;
            fail(gif);
        }
        try {
            encodeProgress(2 * qint64(h) + y + 1, steps);
        } catch (...) {
            release(gif);
            throw;
        }
    }
    if (EGifCloseFile(gif, &error) == GIF_ERROR) {
        GifFreeMapObject(map);
        throw ImagingError(QString::fromLatin1(GifErrorString(error)));
    }
    GifFreeMapObject(map);
    return out;
}

}  // namespace qzl::imaging::detail
