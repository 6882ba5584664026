// libqzlexif.so: see ExifModule.h.
#include "platform/imaging/modules/ExifModule.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Mutes exiv2's logging so that warnings about damaged blocks are not printed; every entry point
// calls this first.
void muteLibrary()
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
}

// A copy the caller frees with qzlExifFree; empty when it cannot be allocated.
QzlExifBytes copyOf(const void *data, size_t size)
{
    QzlExifBytes out{nullptr, 0};
    // A zero size returns {nullptr, 0} without calling malloc.
    if (size == 0)
        return out;
    out.data = static_cast<char *>(std::malloc(size));
    // If malloc fails, size stays 0, so data and size still agree and qzlExifFree frees null.
    if (out.data) {
        std::memcpy(out.data, data, size);
        out.size = size;
    }
    return out;
}

QzlExifBytes copyOf(const std::string &text)
{
    return copyOf(text.data(), text.size());
}

const Exiv2::byte *bytes(const char *data)
{
    return reinterpret_cast<const Exiv2::byte *>(data);
}

// Reads an EXIF block into exif and gives its byte order; a missing or damaged block leaves exif
// empty, to be written little-endian.
Exiv2::ByteOrder decodeOrEmpty(const char *block, size_t size, Exiv2::ExifData &exif)
{
    // Empty or undecodable blocks fall back to little-endian.
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    try {
        if (size > 0)
            order = Exiv2::ExifParser::decode(exif, bytes(block), uint32_t(size));
    } catch (...) {
        // Clearing drops any tags decoded before the failure, so the changes are applied to an
        // empty block.
        exif.clear();
    }
    return order;
}

}  // namespace

// Zeroes values first, so every has* flag starts at 0 and the byte fields are empty. The three
// tags are looked up independently and in order. An exception at any step ends the lookups, but
// flags and copies already set stay, so a block that fails to decode reports nothing.
void qzlExifRead(const char *block, size_t size, QzlExifValues *values)
{
    *values = QzlExifValues{};
    try {
        muteLibrary();
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, bytes(block), uint32_t(size));
        auto focal = exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalLength"));
        if (focal != exif.end() && focal->count() > 0) {
            const Exiv2::Rational r = focal->toRational(0);
            // A zero denominator leaves hasFocalLength at 0 rather than dividing; for example
            // 35/10 gives 3.5 and 50/1 gives 50.0.
            if (r.second != 0) {
                values->hasFocalLength = 1;
                values->focalLength = double(r.first) / r.second;
            }
        }
        auto software = exif.findKey(Exiv2::ExifKey("Exif.Image.Software"));
        if (software != exif.end()) {
            // The flag is set even when the copy comes back empty because allocation failed, so
            // callers should check software.size as well.
            values->software = copyOf(software->toString());
            values->hasSoftware = 1;
        }
        auto xp = exif.findKey(Exiv2::ExifKey("Exif.Image.XPComment"));
        // At least two bytes, one UTF-16 unit, are required; the stored bytes are copied as they
        // are into a buffer of exactly size() bytes.
        if (xp != exif.end() && xp->size() >= 2) {
            std::string data(xp->size(), '\0');
            xp->copy(reinterpret_cast<Exiv2::byte *>(data.data()), Exiv2::littleEndian);
            values->xpComment = copyOf(data);
            values->hasXpComment = 1;
        }
    } catch (...) {
        // A damaged block: what was read before the damage stays.
    }
}

// Decodes the block or starts from an empty one, then applies the changes in the header's order
// and encodes the result. On success out holds the new block; on failure it holds the error text.
// Either way the caller frees out with qzlExifFree.
int qzlExifChange(const char *block, size_t size, const QzlExifChanges *changes, QzlExifBytes *out)
{
    *out = QzlExifBytes{nullptr, 0};
    try {
        muteLibrary();
        Exiv2::ExifData exif;
        // The returned order is reused by encode below, so a big-endian block is written back
        // big-endian.
        const Exiv2::ByteOrder order = decodeOrEmpty(block, size, exif);
        if (changes->software)
            exif["Exif.Image.Software"] = std::string(changes->software);
        if (changes->xpComment) {
            // The bytes are stored unsigned and as given, including the terminating NUL that the
            // header requires of the caller.
            Exiv2::DataValue value(bytes(changes->xpComment), long(changes->xpCommentSize),
                                   Exiv2::invalidByteOrder, Exiv2::unsignedByte);
            exif["Exif.Image.XPComment"] = value;
        }
        // max(1, …) keeps the numerator positive; for example a dpiX of 0 or -5 is written as 1/1
        // and 300 as 300/1.
        exif["Exif.Image.XResolution"] = Exiv2::URational(uint32_t(std::max(1, changes->dpiX)), 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(uint32_t(std::max(1, changes->dpiY)), 1);
        // Unit 2 is the value that qzlExifResolution reads as inches (factor 1).
        exif["Exif.Image.ResolutionUnit"] = uint16_t(2);  // inches
        if (changes->pixelSize) {
            // Only tags the block already has are updated, so a block without pixel-size tags does
            // not gain them.
            if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
                exif["Exif.Photo.PixelXDimension"] = uint32_t(changes->width);
            if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
                exif["Exif.Photo.PixelYDimension"] = uint32_t(changes->height);
        }
        if (changes->upright)
            exif["Exif.Image.Orientation"] = uint16_t(1);
        if (changes->thumbnail) {
            Exiv2::ExifThumb t(exif);
            // The old thumbnail is erased before the new one is set, so none of its tags survive.
            t.erase();
            t.setJpegThumbnail(bytes(changes->thumbnail), long(changes->thumbnailSize));
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        *out = copyOf(blob.data(), blob.size());
        return 1;
    } catch (const std::exception &e) {
        *out = copyOf(std::string(e.what()));
    } catch (...) {
        *out = copyOf(std::string("unknown error"));
    }
    return 0;
}

int qzlExifResolution(const char *block, size_t size, int *dpiX, int *dpiY)
{
    try {
        muteLibrary();
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, bytes(block), uint32_t(size));
        auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        if (x == exif.end() || y == exif.end() || x->count() < 1 || y->count() < 1)
            return 0;
        double factor = 1;  // inches unless the unit says centimetres
        auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        // Unit 3 means dots per centimetre, and multiplying by 2.54 converts to per inch; for
        // example 118/1 becomes 299.72, which rounds to 300.
        if (unit != exif.end() && unit->count() > 0 && unit->toLong(0) == 3)
            factor = 2.54;
        // Unit 1, "none": the two numbers give only the pixels' aspect, no resolution.
        if (unit != exif.end() && unit->count() > 0 && unit->toLong(0) == 1)
            return 0;
        const Exiv2::Rational rx = x->toRational(0), ry = y->toRational(0);
        // This rejects non-positive parts, including a zero denominator, before dividing.
        if (rx.first <= 0 || rx.second <= 0 || ry.first <= 0 || ry.second <= 0)
            return 0;
        const int px = int(std::nearbyint(double(rx.first) / rx.second * factor));
        const int py = int(std::nearbyint(double(ry.first) / ry.second * factor));
        // Resolutions that round to 0 are rejected; for example 1/3 becomes 0. The outputs are
        // written only on success.
        if (px < 1 || py < 1)
            return 0;
        *dpiX = px;
        *dpiY = py;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Nulling and zeroing after the free means a second call frees null, and a zero-initialised
// QzlExifBytes can be passed as well.
void qzlExifFree(QzlExifBytes *bytes)
{
    std::free(bytes->data);
    bytes->data = nullptr;
    bytes->size = 0;
}
