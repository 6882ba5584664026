#include "platform/imaging/detail/Codecs.h"

#include <algorithm>
#include <climits>
#include <array>
#include <map>
#include <vector>

#include <gif_lib.h>

namespace qzl::imaging::detail {
namespace {

struct Box
{
    std::vector<QRgb> colours;  // with repetitions, so the cut follows the pixel counts
};

// Median cut over the opaque pixels: split the box with the widest channel range at its median
// until there are `maxColours` boxes; each box's mean is a palette entry.
std::vector<QRgb> medianCut(std::vector<QRgb> pixels, int maxColours)
{
    std::vector<Box> boxes;
    boxes.push_back({std::move(pixels)});
    auto range = [](const Box &b, int &channel) {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (QRgb c : b.colours) {
            const int v[3] = {qRed(c), qGreen(c), qBlue(c)};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], v[i]);
                hi[i] = std::max(hi[i], v[i]);
            }
        }
        channel = 0;
        for (int i = 1; i < 3; ++i)
            if (hi[i] - lo[i] > hi[channel] - lo[channel])
                channel = i;
        return hi[channel] - lo[channel];
    };
    while (int(boxes.size()) < maxColours) {
        int best = -1, bestRange = 0, bestChannel = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            int ch = 0;
            const int r = boxes[i].colours.size() > 1 ? range(boxes[i], ch) : 0;
            if (r > bestRange) {
                best = i;
                bestRange = r;
                bestChannel = ch;
            }
        }
        if (best < 0)
            break;
        auto &v = boxes[best].colours;
        const int shift = 16 - 8 * bestChannel;
        std::sort(v.begin(), v.end(),
                  [shift](QRgb a, QRgb b) { return ((a >> shift) & 0xff) < ((b >> shift) & 0xff); });
        const size_t mid = v.size() / 2;
        Box upper{std::vector<QRgb>(v.begin() + mid, v.end())};
        v.resize(mid);
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    for (const Box &b : boxes) {
        if (b.colours.empty())
            continue;
        qint64 s[3] = {0, 0, 0};
        for (QRgb c : b.colours) {
            s[0] += qRed(c);
            s[1] += qGreen(c);
            s[2] += qBlue(c);
        }
        const qint64 n = qint64(b.colours.size());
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
    bool transparent = false;
    std::map<QRgb, int> exact;
    std::vector<QRgb> opaque;
    opaque.reserve(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (picture.alphaEnabled && qAlpha(p[x]) < 128) {
                transparent = true;
                continue;
            }
            const QRgb c = p[x] | 0xff000000u;
            opaque.push_back(c);
            if (exact.size() <= 256)
                exact.emplace(c, 0);
        }
    }
    // All 256 entries hold colours unless one is needed for the transparent index.
    const bool useExact = exact.size() <= (transparent ? 255u : 256u);
    std::vector<QRgb> palette;
    if (useExact) {
        for (auto &kv : exact) {
            kv.second = int(palette.size());
            palette.push_back(kv.first);
        }
    } else {
        palette = medianCut(std::move(opaque), 255);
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
    std::map<QRgb, int> cache;
    QByteArray out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, writeToArray, &error);
    auto fail = [&](GifFileType *g) {
        int closeError = 0;
        if (g)
            EGifCloseFile(g, &closeError);
        GifFreeMapObject(map);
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
            if (picture.alphaEnabled && qAlpha(p[x]) < 128) {
                line[x] = GifByteType(transparentIndex);
                continue;
            }
            const QRgb c = p[x] | 0xff000000u;
            auto it = useExact ? exact.find(c) : cache.find(c);
            if (!useExact && it == cache.end())
                it = cache.emplace(c, nearest(palette, c)).first;
            line[x] = GifByteType(it->second);
        }
        if (EGifPutLine(gif, line.data(), w) == GIF_ERROR) {
            error = gif->Error;
            fail(gif);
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
