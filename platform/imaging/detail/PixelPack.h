#pragma once
// A fast lossless packing for pictures' memory (the undo store's spill files). The bytes are taken as
// 32-bit words (a pixel of ARGB32); each of the four byte lanes is predicted by the same lane of the
// word before (lanes 0 and 2 then less lane 1's difference: blue and red less green), and the
// differences, folded to small unsigned numbers, are stored in groups of 16 words with the bit width
// each lane needs in that group. A photograph packs to about half, an unchanging lane (opaque alpha,
// the empty part of a mask) to almost nothing, at several times the speed of a general-purpose
// compressor.
#include <cstddef>
#include <cstdint>

namespace qzl::imaging::detail {

// The most bytes packPixels() writes for `size` bytes, including the room it may write past its end.
size_t pixelPackBound(size_t size);

// Packs `size` bytes of `data` into `out` (pixelPackBound(size) bytes of room); returns the bytes of
// the packed form.
size_t packPixels(const uint8_t *data, size_t size, uint8_t *out);

// Unpacks exactly `size` bytes into `out` from the `packedSize` bytes at `packed`; false when they are
// not the packed form of `size` bytes (too short, too long, a width that cannot be).
bool unpackPixels(const uint8_t *packed, size_t packedSize, uint8_t *out, size_t size);

}  // namespace qzl::imaging::detail
