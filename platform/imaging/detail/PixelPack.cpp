#include "platform/imaging/detail/PixelPack.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>

namespace qzl::imaging::detail {
namespace {

// Groups of 16 words: two bytes of widths (a nibble a lane, lane 0 in the low nibble of the first),
// then per lane with a width w > 0 the first eight differences in w bytes and the last eight in w
// more, each difference at bit i * w of its little-endian 64-bit field.
constexpr size_t kGroupWords = 16;
constexpr size_t kGroupBytes = kGroupWords * 4;
constexpr size_t kMaxPacked = 2 + 4 * 2 * 8;  // a group whose lanes all need 8 bits
constexpr uint32_t kHigh = 0x80808080u;
constexpr uint32_t kLow7 = 0x7f7f7f7fu;
constexpr uint32_t kOnes = 0x01010101u;

// Byte-wise a - b and a + b (each lane modulo 256).
inline uint32_t laneSub(uint32_t a, uint32_t b)
{
    return ((a | kHigh) - (b & kLow7)) ^ ((a ^ ~b) & kHigh);
}
inline uint32_t laneAdd(uint32_t a, uint32_t b)
{
    return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & kHigh);
}
// Byte-wise fold of a signed difference to 0, 1, 2, ... for 0, -1, 1, -2, ...
inline uint32_t fold(uint32_t d)
{
    const uint32_t sign = (d & kHigh) >> 7;
    return ((d << 1) & ~kOnes) ^ (sign * 0xffu);
}
inline uint32_t unfold(uint32_t z)
{
    return ((z >> 1) & kLow7) ^ ((z & kOnes) * 0xffu);
}
// The difference of lane 1 (green in ARGB32) taken from lanes 0 and 2 (blue, red): the channels of a
// photograph change together, so what is left of them is smaller. The word's difference to the one
// before in, what is stored out, and back.
inline uint32_t decorrelate(uint32_t d)
{
    const uint32_t g = (d >> 8) & 0xffu;
    return laneSub(d, g | (g << 16));
}
inline uint32_t correlate(uint32_t r)
{
    const uint32_t g = (r >> 8) & 0xffu;
    return laneAdd(r, g | (g << 16));
}

inline uint32_t loadWord(const uint8_t *p, size_t available)
{
    uint32_t w = 0;
    std::memcpy(&w, p, available >= 4 ? 4 : available);
    return qFromLittleEndian(w);
}
inline void storeWord(uint8_t *p, uint32_t w, size_t room)
{
    w = qToLittleEndian(w);
    std::memcpy(p, &w, room >= 4 ? 4 : room);
}

}  // namespace

size_t pixelPackBound(size_t size)
{
    return (size + kGroupBytes - 1) / kGroupBytes * kMaxPacked + 16;
}

size_t packPixels(const uint8_t *data, size_t size, uint8_t *out)
{
    uint8_t *const start = out;
    uint32_t prev = 0;
    uint32_t z[kGroupWords];
    for (size_t at = 0; at < size; at += kGroupBytes) {
        const size_t words = std::min(kGroupWords, (size - at + 3) / 4);
        uint32_t any = 0;
        if (words == kGroupWords && size - at >= kGroupBytes) {
            for (size_t i = 0; i < kGroupWords; ++i) {
                uint32_t v;
                std::memcpy(&v, data + at + 4 * i, 4);
                v = qFromLittleEndian(v);
                z[i] = fold(decorrelate(laneSub(v, prev)));
                prev = v;
                any |= z[i];
            }
        } else {
            for (size_t i = 0; i < kGroupWords; ++i) {
                if (i < words) {
                    const uint32_t v = loadWord(data + at + 4 * i, size - at - 4 * i);
                    z[i] = fold(decorrelate(laneSub(v, prev)));
                    prev = v;
                } else {
                    z[i] = 0;
                }
                any |= z[i];
            }
        }
        int width[4];
        for (int lane = 0; lane < 4; ++lane)
            width[lane] = std::bit_width((any >> (8 * lane)) & 0xffu);
        out[0] = uint8_t(width[0] | (width[1] << 4));
        out[1] = uint8_t(width[2] | (width[3] << 4));
        out += 2;
        for (int lane = 0; lane < 4; ++lane) {
            const int w = width[lane];
            if (w == 0)
                continue;
            const int shift = 8 * lane;
            uint64_t lo = 0, hi = 0;
            for (int i = 0; i < 8; ++i) {
                lo |= uint64_t((z[i] >> shift) & 0xffu) << (i * w);
                hi |= uint64_t((z[i + 8] >> shift) & 0xffu) << (i * w);
            }
            // Whole 64-bit stores; the bound leaves room for the bytes past the w that count.
            lo = qToLittleEndian(lo);
            hi = qToLittleEndian(hi);
            std::memcpy(out, &lo, 8);
            out += w;
            std::memcpy(out, &hi, 8);
            out += w;
        }
    }
    return size_t(out - start);
}

bool unpackPixels(const uint8_t *packed, size_t packedSize, uint8_t *out, size_t size)
{
    const uint8_t *p = packed;
    const uint8_t *const end = packed + packedSize;
    uint32_t prev = 0;
    uint32_t z[kGroupWords];
    for (size_t at = 0; at < size; at += kGroupBytes) {
        if (end - p < 2)
            return false;
        const int width[4] = {p[0] & 15, p[0] >> 4, p[1] & 15, p[1] >> 4};
        p += 2;
        std::memset(z, 0, sizeof z);
        for (int lane = 0; lane < 4; ++lane) {
            const int w = width[lane];
            if (w == 0)
                continue;
            if (w > 8 || end - p < 2 * w)
                return false;
            uint64_t lo = 0, hi = 0;
            if (end - p >= 8 + w) {
                std::memcpy(&lo, p, 8);
                std::memcpy(&hi, p + w, 8);
            } else {
                std::memcpy(&lo, p, size_t(w));
                std::memcpy(&hi, p + w, size_t(w));
            }
            p += 2 * w;
            lo = qFromLittleEndian(lo);
            hi = qFromLittleEndian(hi);
            const uint64_t mask = (uint64_t(1) << w) - 1;
            const int shift = 8 * lane;
            for (int i = 0; i < 8; ++i) {
                z[i] |= uint32_t((lo >> (i * w)) & mask) << shift;
                z[i + 8] |= uint32_t((hi >> (i * w)) & mask) << shift;
            }
        }
        const size_t words = std::min(kGroupWords, (size - at + 3) / 4);
        for (size_t i = 0; i < words; ++i) {
            prev = laneAdd(prev, correlate(unfold(z[i])));
            storeWord(out + at + 4 * i, prev, size - at - 4 * i);
        }
        // What lies past the end in the last group was packed as zero differences.
        for (size_t i = words; i < kGroupWords; ++i)
            if (z[i] != 0)
                return false;
    }
    return p == end;
}

}  // namespace qzl::imaging::detail
