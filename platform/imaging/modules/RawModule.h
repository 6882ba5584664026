#pragma once
// libqzlraw.so: LibRaw behind a C interface, loaded from the program folder by the RAW codec when it
// first reads a RAW file, so that LibRaw is not loaded at start-up. No exception leaves it; failures are
// LibRaw's codes (negative), whose text qzlRawMessage gives.
#include <stddef.h>

#ifndef QZL_MODULE_EXPORT
#define QZL_MODULE_EXPORT __attribute__((visibility("default")))
#endif

inline constexpr const char *kQzlRawModule = "libqzlraw.so";

extern "C" {

typedef struct QzlRaw QzlRaw;

// The developed picture, owned by its decoder.
typedef struct QzlRawImage
{
    int bitmap;  // 1 when it is a bitmap (not a JPEG thumbnail)
    int width;
    int height;
    int colors;  // samples per pixel
    int bits;    // bits per sample
    const unsigned char *data;  // rows of width * colors samples, without padding
} QzlRawImage;

// The module's functions. The codec never calls them by name (that would link the module at start-up):
// it takes their types (decltype) for the table it fills from the loaded module.

// A decoder, null when out of memory; freed with qzlRawFree.
QZL_MODULE_EXPORT QzlRaw *qzlRawNew(void);
QZL_MODULE_EXPORT void qzlRawFree(QzlRaw *raw);
// Opens the file in memory, which must outlive the decoder.
QZL_MODULE_EXPORT int qzlRawOpen(QzlRaw *raw, const void *data, size_t size);
// The picture's size and that of its raw data: { width, height, raw width, raw height }.
QZL_MODULE_EXPORT void qzlRawSizes(const QzlRaw *raw, int sizes[4]);
// Unpacks and develops the picture: camera white balance, 8 bits per sample, sRGB.
QZL_MODULE_EXPORT int qzlRawDevelop(QzlRaw *raw, QzlRawImage *image);
// The focal length the file gives, millimetres (0 when unknown).
QZL_MODULE_EXPORT double qzlRawFocalLength(const QzlRaw *raw);
QZL_MODULE_EXPORT const char *qzlRawMessage(int code);
// 1 when the code says the file is of a kind LibRaw does not decode (rather than damaged). `rawFile`: 1
// when the file is known to be a RAW picture (a DNG), so that LibRaw not knowing it says just that.
QZL_MODULE_EXPORT int qzlRawNotSupported(int code, int rawFile);

}
