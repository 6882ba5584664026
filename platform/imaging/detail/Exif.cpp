#include "platform/imaging/detail/Codecs.h"

#include "platform/imaging/Resample.h"

#include <QBuffer>

#include <algorithm>

#include <cmath>

#include <exiv2/exiv2.hpp>

namespace qzl::imaging::detail {
namespace {

constexpr int kThumbnailWidth = 160;

QByteArray xpBytes(const QString &text)
{
    QByteArray b(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    b.append('\0').append('\0');
    return b;
}

void muteLibrary()
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
}

// Reads an EXIF block into exif and gives its byte order; a missing or damaged block leaves exif
// empty, to be written little-endian.
Exiv2::ByteOrder decodeOrEmpty(const QByteArray &exifBlock, Exiv2::ExifData &exif)
{
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    try {
        if (!exifBlock.isEmpty())
            order =
                Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(exifBlock.constData()),
                                          uint32_t(exifBlock.size()));
    } catch (const std::exception &) {
        exif.clear();
    }
    return order;
}

QByteArray encode(const Exiv2::ExifData &exif, Exiv2::ByteOrder order)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
}

}  // namespace

void readExif(const QByteArray &exifBlock, IoParams &io)
{
    muteLibrary();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(exifBlock.constData()),
                                  uint32_t(exifBlock.size()));
        auto focal = exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalLength"));
        if (focal != exif.end() && focal->count() > 0) {
            const Exiv2::Rational r = focal->toRational(0);
            if (r.second != 0)
                io.focalLength = double(r.first) / r.second;
        }
        auto software = exif.findKey(Exiv2::ExifKey("Exif.Image.Software"));
        if (software != exif.end())
            io.software = QString::fromStdString(software->toString()).trimmed();
        auto xp = exif.findKey(Exiv2::ExifKey("Exif.Image.XPComment"));
        if (xp != exif.end() && xp->size() >= 2) {
            QByteArray bytes(int(xp->size()), '\0');
            xp->copy(reinterpret_cast<Exiv2::byte *>(bytes.data()), Exiv2::littleEndian);
            QString text =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
            while (text.endsWith(QChar(0)))
                text.chop(1);
            io.xpComment = text;
        }
    } catch (const std::exception &) {
        // A damaged EXIF block leaves the values as they were; the picture itself is fine.
    }
}

QByteArray updatedExif(const QByteArray &exifBlock, const IoParams &io, const QImage &image)
{
    muteLibrary();
    Exiv2::ExifData exif;
    const Exiv2::ByteOrder order = decodeOrEmpty(exifBlock, exif);
    try {
        if (!io.software.isEmpty())
            exif["Exif.Image.Software"] = io.software.toStdString();
        if (!io.xpComment.isEmpty()) {
            const QByteArray xp = xpBytes(io.xpComment);
            Exiv2::DataValue value(reinterpret_cast<const Exiv2::byte *>(xp.constData()), long(xp.size()),
                                   Exiv2::invalidByteOrder, Exiv2::unsignedByte);
            exif["Exif.Image.XPComment"] = value;
        }
        // What the block says about the pixels is said of these pixels: their resolution, their size
        // where the block gives one, and, once they were turned, that they are upright as they are.
        exif["Exif.Image.XResolution"] = Exiv2::URational(uint32_t(std::max(1, io.dpiX)), 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(uint32_t(std::max(1, io.dpiY)), 1);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(2);  // inches
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
            exif["Exif.Photo.PixelXDimension"] = uint32_t(std::max(0, image.width()));
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
            exif["Exif.Photo.PixelYDimension"] = uint32_t(std::max(0, image.height()));
        if (io.turned)
            exif["Exif.Image.Orientation"] = uint16_t(1);
        // The thumbnail: 160 pixels wide, height by the aspect ratio, triangle filter, as IFD1 JPEG.
        if (image.width() > 0 && image.height() > 0) {
            const int th =
                std::max(1, int(std::nearbyint(double(kThumbnailWidth) * image.height() / image.width())));
            Picture thumb;
            thumb.image = resample(toArgb(image, false), kThumbnailWidth, th, ResampleFilter::Triangle);
            thumb.io.colourMode = ColourYCbCr;
            const QByteArray jpeg = encodeJpeg(thumb);
            Exiv2::ExifThumb t(exif);
            t.erase();
            t.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(jpeg.constData()), long(jpeg.size()));
        }
        return encode(exif, order);
    } catch (const std::exception &e) {
        throw ImagingError(
            QStringLiteral("cannot write the EXIF data: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

QByteArray exifWithResolution(const QByteArray &exifBlock, int dpiX, int dpiY)
{
    muteLibrary();
    Exiv2::ExifData exif;
    const Exiv2::ByteOrder order = decodeOrEmpty(exifBlock, exif);
    try {
        exif["Exif.Image.XResolution"] = Exiv2::URational(uint32_t(std::max(1, dpiX)), 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(uint32_t(std::max(1, dpiY)), 1);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(2);  // inches
        return encode(exif, order);
    } catch (const std::exception &e) {
        throw ImagingError(
            QStringLiteral("cannot write the EXIF data: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

bool exifResolution(const QByteArray &exifBlock, int &dpiX, int &dpiY)
{
    muteLibrary();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(exifBlock.constData()),
                                  uint32_t(exifBlock.size()));
        auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        if (x == exif.end() || y == exif.end() || x->count() < 1 || y->count() < 1)
            return false;
        double factor = 1;  // inches unless the unit says centimetres
        auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        if (unit != exif.end() && unit->count() > 0 && unit->toLong(0) == 3)
            factor = 2.54;
        const Exiv2::Rational rx = x->toRational(0), ry = y->toRational(0);
        if (rx.first <= 0 || rx.second <= 0 || ry.first <= 0 || ry.second <= 0)
            return false;
        const int px = int(std::nearbyint(double(rx.first) / rx.second * factor));
        const int py = int(std::nearbyint(double(ry.first) / ry.second * factor));
        if (px < 1 || py < 1)
            return false;
        dpiX = px;
        dpiY = py;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace qzl::imaging::detail
