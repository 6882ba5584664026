#pragma once
// Our raw clipboard type "application/x-qzl-raw-image": a versioned header (magic, size, DPI x/y,
// alpha flag) followed by the ARGB32 pixels, row by row. The decoder checks the header against the
// data length and the size limit before allocating; a bad payload decodes as nothing.
#include "platform/imaging/Picture.h"

#include <optional>

namespace qzl::imaging {

inline constexpr char kRawImageMime[] = "application/x-qzl-raw-image";

QByteArray encodeRawImage(const QImage &image, int dpiX, int dpiY, bool alphaEnabled);

struct RawImage
{
    QImage image;
    int dpiX = 72;
    int dpiY = 72;
    bool alphaEnabled = false;
};
std::optional<RawImage> decodeRawImage(const QByteArray &data);

}  // namespace qzl::imaging
