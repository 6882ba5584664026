#pragma once
// libqzlexif.so: exiv2 behind a C interface, loaded from the program folder when a picture's EXIF block
// is first read or written, so that exiv2 is not loaded at start-up. No exception leaves it.
#include <stddef.h>

#ifndef QZL_MODULE_EXPORT
#define QZL_MODULE_EXPORT __attribute__((visibility("default")))
#endif

inline constexpr const char *kQzlExifModule = "libqzlexif.so";

extern "C" {

// Bytes allocated by the module (malloc), freed with qzlExifFree.
typedef struct QzlExifBytes
{
    char *data;
    size_t size;
} QzlExifBytes;

// What a block says. A damaged block stops the reading where it is damaged: what was read before stays.
typedef struct QzlExifValues
{
    int hasFocalLength;
    double focalLength;  // millimetres
    int hasSoftware;
    QzlExifBytes software;  // the tag's text, as the library gives it
    int hasXpComment;
    QzlExifBytes xpComment;  // the tag's bytes: little-endian UTF-16
} QzlExifValues;

// Tags to set in a block, in this order.
typedef struct QzlExifChanges
{
    const char *software;  // UTF-8; null leaves the tag
    const char *xpComment;  // little-endian UTF-16 with its terminating NUL; null leaves the tag
    size_t xpCommentSize;
    int dpiX, dpiY;  // the resolution tags, in inches
    int pixelSize;  // 1: the pixel size tags, where the block has them, become width x height
    unsigned width, height;
    int upright;  // 1: the orientation tag becomes 1
    const char *thumbnail;  // JPEG replacing the thumbnail; null leaves it
    size_t thumbnailSize;
} QzlExifChanges;

// The module's functions. The codecs never call them by name (that would link the module at start-up):
// they take their types (decltype) for the table they fill from the loaded module.

// Reads the block's focal length, software and XP comment into values (zeroed first).
QZL_MODULE_EXPORT void qzlExifRead(const char *block, size_t size, QzlExifValues *values);
// The block (or a new one when it is empty or damaged, written little-endian) with the changes: 1 and
// the new block in out, else 0 and the library's message in out.
QZL_MODULE_EXPORT int qzlExifChange(const char *block, size_t size, const QzlExifChanges *changes,
                                    QzlExifBytes *out);
// The resolution the block's first directory gives, in DPI: 1 and the values, else 0.
QZL_MODULE_EXPORT int qzlExifResolution(const char *block, size_t size, int *dpiX, int *dpiY);
QZL_MODULE_EXPORT void qzlExifFree(QzlExifBytes *bytes);

}
