#pragma once
// The benches' anchor: a JPEG decoded by libjpeg-turbo alone, straight into a 32-bit BGRA buffer,
// 16 scan lines a call, no error handling beyond the library's own.
#include <QByteArray>

#include <jpeglib.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qzl::bench {

// Decodes `jpeg` at 1/`denom` of its size into `buffer` (resized as needed).
inline void bareDecodeBgra(const QByteArray &jpeg, std::vector<unsigned char> &buffer, unsigned denom = 1)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRA;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    buffer.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const unsigned n = std::min(16u, cinfo.output_height - cinfo.output_scanline);
        for (unsigned i = 0; i < n; ++i)
            rows[i] = buffer.data() + (cinfo.output_scanline + i) * stride;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace qzl::bench
