// Pictures of the simulated cameras: a test card showing the picture number and the zoom position,
// encoded with libjpeg, with an EXIF block carrying the model and the focal length.
#include "platform/sdk/sim/SimCore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace qzl::sdk::sim {

namespace {

// 3x5 digits, one row per byte (bit 2 is the left column).
const uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Draws each decimal digit of value in white from the 3x5 glyphs, every glyph cell a scale×scale
// square, with pixels outside the image skipped.
void drawNumber(std::vector<uint8_t> &rgb, int width, int height, int x0, int y0, int scale, int value)
{
    const std::string text = std::to_string(value);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto &glyph = kDigits[text[i] - '0'];
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx) {
                // 4 >> gx picks bit 2 for the left column and bit 0 for the right.
                if (!(glyph[gy] & (4 >> gx)))
                    continue;
                for (int y = 0; y < scale; ++y)
                    for (int x = 0; x < scale; ++x) {
                        // Each digit takes 4*scale columns, three for the glyph and one for the
                        // gap, so digit i starts at x0 + i*4*scale.
                        const int px = x0 + int(i) * 4 * scale + gx * scale + x;
                        const int py = y0 + gy * scale + y;
                        if (px < 0 || py < 0 || px >= width || py >= height)
                            continue;
                        uint8_t *p = &rgb[(std::size_t(py) * width + px) * 3];
                        p[0] = p[1] = p[2] = 255;
                    }
            }
    }
}

// Little-endian, low byte first, matching the "II" byte order of the TIFF header.
void put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t> &b, uint32_t v)
{
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}

// Writes one 12-byte IFD entry: tag, type, count, then the value or the offset of the data.
void entry(std::vector<uint8_t> &b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    put32(b, value);
}

// The APP1 payload: "Exif\0\0", a little-endian TIFF header, IFD0 with the model and the pointer to
// the EXIF IFD, which holds FocalLength as a rational in tenths of a millimetre.
std::vector<uint8_t> exifBlock(const std::string &model, double focalLength)
{
    std::vector<uint8_t> t{'I', 'I', 0x2A, 0x00};
    put32(t, 8);
    const uint32_t modelLen = uint32_t(model.size() + 1);
    // IFD0 ends after the 8-byte header, the 2-byte count, two 12-byte entries and the 4-byte next
    // pointer, so at 38, where the model string goes.
    const uint32_t ifd0End = 8 + 2 + 2 * 12 + 4;
    const uint32_t modelAt = ifd0End;
    // The model is padded to an even length, so for "X1" (3 bytes with the NUL) the EXIF IFD
    // starts at 42 and the rational at 60.
    const uint32_t exifAt = modelAt + ((modelLen + 1) & ~1u);
    const uint32_t rationalAt = exifAt + 2 + 12 + 4;
    put16(t, 2);
    entry(t, 0x0110, 2, modelLen, modelAt);
    entry(t, 0x8769, 4, 1, exifAt);
    put32(t, 0);
    t.insert(t.end(), model.begin(), model.end());
    t.push_back(0);
    // This padding keeps the EXIF IFD at exactly exifAt.
    if (t.size() & 1)
        t.push_back(0);
    put16(t, 1);
    entry(t, 0x920A, 5, 1, rationalAt);
    put32(t, 0);
    // Numerator and denominator 10: a focal length of 35.0 is stored as 350/10.
    put32(t, uint32_t(std::lround(focalLength * 10)));
    put32(t, 10);
    std::vector<uint8_t> out{'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

// base comes first so that cinfo->err, which points at it, can be cast back to the whole struct in
// errorExit.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Jumps back into Core::jpeg rather than letting libjpeg end the process on an error.
void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

} // namespace

std::vector<uint8_t> Core::jpeg(int requestedWidth, int requestedHeight, int number, int zoom,
                                double focalLength, const std::string &model)
{
    // Both sides are at least 16 pixels.
    const int width = std::max(requestedWidth, 16);
    const int height = std::max(requestedHeight, 16);
    std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
    // The blue level follows the picture number: number 3 gives 141.
    const int hue = (number * 47) % 256;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &rgb[(std::size_t(y) * width + x) * 3];
            p[0] = uint8_t((x * 255) / width);
            p[1] = uint8_t((y * 255) / height);
            p[2] = uint8_t(hue);
            // A checkerboard of 16-pixel squares halves blue on every other square.
            if ((x / 16 + y / 16) % 2 == 0)
                p[2] = uint8_t(p[2] / 2);
            // Fine grain, so that a picture compresses about as a photograph does.
            uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(number) * 83492791u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            // Only the low 6 bits of red and green are flipped, so the grain is at most 63 levels.
            p[0] = uint8_t(p[0] ^ (h & 0x3F));
            p[1] = uint8_t(p[1] ^ ((h >> 8) & 0x3F));
        }
    // The digits grow with the height: 480 rows give a scale of 30, so digits 150 pixels tall.
    const int scale = std::max(2, height / 16);
    drawNumber(rgb, width, height, scale, scale, scale, number);
    // The zoom goes two glyph rows below the picture number, which spans rows scale to 6*scale.
    drawNumber(rgb, width, height, scale, scale * 7, scale, zoom);

    const std::vector<uint8_t> exif =
        focalLength > 0 ? exifBlock(model, focalLength) : std::vector<uint8_t>();
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = errorExit;
    // setjmp returns nonzero when errorExit jumps here; the compressor and the output buffer are
    // released and an empty vector is returned.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The APP1 marker must come after jpeg_start_compress and before the first scanline.
    if (!exif.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[std::size_t(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

bool Core::writeFile(const std::string &path, const std::vector<uint8_t> &data)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose runs even after a short write, and both must succeed for true.
    return std::fclose(f) == 0 && ok;
}

} // namespace qzl::sdk::sim
