#include "tests/ptpip/Pictures.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include <jpeglib.h>

namespace qzl::ptpcam {
namespace {

struct Rgb
{
    int w, h;
    std::vector<uint8_t> px;
    Rgb(int width, int height) : w(width), h(height), px(size_t(width) * height * 3) {}
    void fill(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b)
    {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint8_t *p = &px[(size_t(y) * w + x) * 3];
                p[0] = r, p[1] = g, p[2] = b;
            }
    }
};

// The scene: a lit table top with a ring on it, seen at a magnification around the centre.
void drawScene(Rgb &img, double magnification, double tintR, double tintB, double gain)
{
    const double cx = img.w / 2.0, cy = img.h / 2.0;
    const double ringR = std::min(img.w, img.h) * 0.22;
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            // Scene coordinates, normalised to the short side so every size shows the same scene.
            const double sx = (x - cx) / magnification, sy = (y - cy) / magnification;
            const double v = double(y) / img.h;
            double r = 200 - 80 * v, g = 190 - 70 * v, b = 170 - 50 * v;
            const double d = std::hypot(sx, sy);
            if (std::abs(d - ringR) < ringR * 0.12) {
                // The ring's band, brighter towards its upper left.
                const double light = 0.6 + 0.4 * std::max(0.0, -(sx + sy) / (d + 1));
                r = 230 * light, g = 180 * light, b = 60 * light;
            } else if (d < ringR * 0.25) {
                r = 90, g = 160, b = 220; // the stone
            }
            uint8_t *p = &img.px[(size_t(y) * img.w + x) * 3];
            p[0] = uint8_t(std::clamp(r * tintR * gain, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(g * gain, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(b * tintB * gain, 0.0, 255.0));
        }
    }
}

// Segments a-g of the digits 0-9, bit 0 = a (top), then clockwise, bit 6 = g (middle).
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void drawNumber(Rgb &img, int x, int y, int height, unsigned number)
{
    const std::string digits = std::to_string(number);
    const int t = std::max(2, height / 8), w = height / 2;
    img.fill(x - t, y - t, x + int(digits.size()) * (w + 2 * t) + t, y + height + t, 0, 0, 0);
    for (char c : digits) {
        const uint8_t s = kSegments[c - '0'];
        const int mid = y + height / 2;
        auto seg = [&](int bit, int x0, int y0, int x1, int y1) {
            if (s & (1 << bit))
                img.fill(x0, y0, x1, y1, 255, 255, 255);
        };
        seg(0, x, y, x + w, y + t);
        seg(1, x + w - t, y, x + w, mid);
        seg(2, x + w - t, mid, x + w, y + height);
        seg(3, x, y + height - t, x + w, y + height);
        seg(4, x, mid, x + t, y + height);
        seg(5, x, y, x + t, mid);
        seg(6, x, mid - t / 2, x + w, mid + t - t / 2);
        x += w + 2 * t;
    }
}

// EXIF (a little-endian TIFF structure): IFD0 with the maker, model, date and artist, and an Exif
// IFD with the exposure of the shot.
class Exif
{
public:
    struct Entry
    {
        uint16_t tag, type;
        uint32_t count;
        Bytes value; // values of more than 4 bytes go to the data area
    };
    static Entry ascii(uint16_t tag, const std::string &s)
    {
        Bytes v(s.begin(), s.end());
        v.push_back(0);
        return {tag, 2, uint32_t(v.size()), v};
    }
    static Entry shortv(uint16_t tag, uint16_t x) { return {tag, 3, 1, Writer().u16(x).b}; }
    static Entry longv(uint16_t tag, uint32_t x) { return {tag, 4, 1, Writer().u32(x).b}; }
    static Entry rational(uint16_t tag, uint32_t num, uint32_t den, bool isSigned = false)
    {
        return {tag, uint16_t(isSigned ? 10 : 5), 1, Writer().u32(num).u32(den).b};
    }
    static Entry undefined(uint16_t tag, const std::string &s)
    {
        return {tag, 7, uint32_t(s.size()), Bytes(s.begin(), s.end())};
    }

    // Lays out IFD0 at offset 8 and the Exif IFD after it.
    static Bytes build(std::vector<Entry> ifd0, std::vector<Entry> exif)
    {
        auto ifdSize = [](const std::vector<Entry> &e) {
            size_t n = 2 + e.size() * 12 + 4;
            for (const Entry &x : e)
                if (x.value.size() > 4)
                    n += (x.value.size() + 1) & ~size_t(1);
            return n;
        };
        ifd0.push_back(longv(0x8769, 0)); // Exif IFD pointer, patched below
        std::sort(ifd0.begin(), ifd0.end(), [](auto &a, auto &b) { return a.tag < b.tag; });
        std::sort(exif.begin(), exif.end(), [](auto &a, auto &b) { return a.tag < b.tag; });
        const uint32_t exifAt = uint32_t(8 + ifdSize(ifd0));
        for (Entry &e : ifd0)
            if (e.tag == 0x8769)
                e.value = Writer().u32(exifAt).b;

        Writer w;
        w.u8('I').u8('I').u16(42).u32(8); // little-endian TIFF, IFD0 at 8
        writeIfd(w, ifd0);
        writeIfd(w, exif);
        return w.b;
    }

private:
    static void writeIfd(Writer &w, const std::vector<Entry> &entries)
    {
        const size_t start = w.size();
        const size_t data = start + 2 + entries.size() * 12 + 4; // where the values of over 4 bytes go
        w.u16(uint32_t(entries.size()));
        Bytes area;
        for (const Entry &e : entries) {
            w.u16(e.tag).u16(e.type).u32(e.count);
            if (e.value.size() <= 4) {
                Bytes v = e.value;
                v.resize(4, 0);
                w.bytes(v);
            } else {
                w.u32(uint32_t(data + area.size()));
                area.insert(area.end(), e.value.begin(), e.value.end());
                if (area.size() & 1)
                    area.push_back(0);
            }
        }
        w.u32(0); // no next IFD
        w.bytes(area);
    }
};

std::string exifDate(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y:%m:%d %H:%M:%S", &tm);
    return buf;
}

struct JpegError
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

Bytes encode(const Rgb &img, int quality, const Bytes &exif, bool jfif = true)
{
    jpeg_compress_struct cinfo{};
    JpegError err{};
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        throw std::runtime_error("JPEG encoding failed");
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(img.w);
    cinfo.image_height = JDIMENSION(img.h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // A camera's files start with their EXIF block, not with a JFIF header.
    cinfo.write_JFIF_header = exif.empty() && jfif ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    if (!exif.empty()) {
        Bytes app1{'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&img.px[size_t(cinfo.next_scanline) * img.w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes result(out, out + outSize);
    std::free(out);
    return result;
}

} // namespace

// The pixels of a real-size picture, encoded once per size, quality, white balance and compensation
// (drawing and encoding 20 megapixels takes longer than a body takes to answer a release): each
// picture is these with its own EXIF block.
std::shared_ptr<const Bytes> realSizePixels(int width, int height, int quality, int whiteBalance, int biasThirds,
                                           const std::function<Bytes()> &draw)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int, int, int>, std::shared_ptr<const Bytes>> cache;
    const auto key = std::make_tuple(width, height, quality, whiteBalance, biasThirds);
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, std::make_shared<const Bytes>(draw())).first;
    return it->second;
}

Bytes makePicture(int width, int height, int quality, const ShotInfo &info)
{
    // Allocated only where the picture is drawn: a release answered from the cache touches no
    // 60 MB buffer (under load its page faults alone outlast the computer's 2 s wait).
    Rgb img(0, 0);
    // White balance presets lean the picture the way a wrong preset would; compensation brightens.
    double tintR = 1, tintB = 1;
    switch (info.whiteBalance) {
    case 1:
        tintR = 1.05, tintB = 0.95;
        break; // daylight
    case 2:
    case 8:
        tintR = 1.12, tintB = 0.88;
        break; // cloudy, shade
    case 3:
        tintR = 0.8, tintB = 1.25;
        break; // tungsten
    case 4:
        tintR = 0.9, tintB = 1.1;
        break; // fluorescent
    default:
        break;
    }
    const auto drawn = [&] {
    img = Rgb(width, height);
    drawScene(img, 1.0, tintR, tintB, std::pow(2.0, info.biasThirds / 6.0));
    if (info.grain) {
        // A real sensor's noise: fine detail the JPEG encoder has to keep, as in a camera's own files.
        uint32_t seed = 0x9E3779B9u * uint32_t(info.number + 1);
        for (uint8_t &v : img.px) {
            seed = seed * 1664525u + 1013904223u;
            v = uint8_t(std::clamp(int(v) + int((uint64_t(seed) * 48) >> 32) - 24, 0, 255));
        }
    }
    };
    std::shared_ptr<const Bytes> pixels;
    if (info.grain) {
        // Real-size pictures share their pixels (and carry no number): only the EXIF block differs.
        pixels = realSizePixels(width, height, quality, info.whiteBalance, info.biasThirds, [&] {
            drawn();
            return encode(img, quality, {}, false);
        });
    } else {
        drawn();
        drawNumber(img, width / 20, height / 20, std::max(16, height / 8), unsigned(info.number));
    }

    std::vector<Exif::Entry> ifd0{
        Exif::ascii(0x010F, info.make),          Exif::ascii(0x0110, info.model), Exif::shortv(0x0112, 1),
        Exif::rational(0x011A, 72, 1),           Exif::rational(0x011B, 72, 1),   Exif::shortv(0x0128, 2),
        Exif::ascii(0x0132, exifDate(info.when))};
    if (!info.artist.empty())
        ifd0.push_back(Exif::ascii(0x013B, info.artist));
    std::vector<Exif::Entry> exif{Exif::undefined(0x9000, "0230"),
                                  Exif::ascii(0x9003, exifDate(info.when)),
                                  Exif::rational(0x9204, uint32_t(info.biasThirds), 3, true),
                                  Exif::shortv(0xA403, info.whiteBalance == 0 ? 0 : 1),
                                  Exif::longv(0xA002, uint32_t(width)),
                                  Exif::longv(0xA003, uint32_t(height)),
                                  Exif::ascii(0xA420, "IMG" + std::to_string(info.number))};
    if (info.exposureNum)
        exif.push_back(Exif::rational(0x829A, info.exposureNum, info.exposureDen));
    if (info.fNumberTenths)
        exif.push_back(Exif::rational(0x829D, info.fNumberTenths, 10));
    if (info.isoSpeed)
        exif.push_back(Exif::shortv(0x8827, uint16_t(info.isoSpeed)));
    if (!info.serial.empty())
        exif.push_back(Exif::ascii(0xA431, info.serial));
    const Bytes block = Exif::build(ifd0, exif);
    if (!pixels)
        return encode(img, quality, block);
    // SOI, the EXIF block as APP1, then the encoded picture after its own SOI.
    Bytes out{0xFF, 0xD8, 0xFF, 0xE1};
    const size_t length = 2 + 6 + block.size();
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    for (char c : {'E', 'x', 'i', 'f', '\0', '\0'})
        out.push_back(uint8_t(c));
    out.insert(out.end(), block.begin(), block.end());
    out.reserve(out.size() + pixels->size());
    out.insert(out.end(), pixels->begin() + 2, pixels->end());
    return out;
}

Bytes makeLiveViewFrame(int width, int height, unsigned frame, int magnification)
{
    // The scene stays while live view runs: drawn once per size and magnification, only the counter
    // changes, so that a frame costs little more than its JPEG encoding.
    struct Scene
    {
        int w = 0, h = 0, magnification = 0;
        std::vector<uint8_t> px;
    };
    thread_local Scene scene;
    Rgb img(width, height);
    if (scene.w != width || scene.h != height || scene.magnification != magnification) {
        drawScene(img, std::max(1, magnification), 1, 1, 1);
        scene = {width, height, magnification, img.px};
    } else {
        img.px = scene.px;
    }
    drawNumber(img, width / 24, height / 24, std::max(12, height / 10), frame);
    return encode(img, 70, {});
}

} // namespace qzl::ptpcam
