#pragma once
// The codecs behind PictureIO. Decoders throw ImagingError with a reason (the caller adds the name);
// encoders throw it when the picture cannot be stored.
#include "platform/imaging/Picture.h"

#include <array>
#include <memory>

namespace qzl::imaging::detail {

// `atLeast` (when valid) decodes at the smallest n/8 scale that still covers it on both sides.
Picture decodeJpeg(const QByteArray &data, QSize atLeast = QSize());
QByteArray encodeJpeg(const Picture &picture);

Picture decodePng(const QByteArray &data);
// Throws when a chunk claims more bytes than the data holds.
void checkChunks(const QByteArray &data);
QByteArray encodePng(const Picture &picture);

Picture decodeTiff(const QByteArray &data);
// The pages of a TIFF file (its directories); 0 when it is not one.
int tiffPageCount(const QByteArray &data);
QByteArray encodeTiff(const Picture &picture);

QByteArray encodeGif(const Picture &picture);

Picture decodePcx(const QByteArray &data);
QByteArray encodePcx(const Picture &picture);
Picture decodeDcx(const QByteArray &data);
// The pages of a DCX file; 0 when it is not one.
int dcxPageCount(const QByteArray &data);
QByteArray encodeDcx(const Picture &picture);

Picture decodeTga(const QByteArray &data);
QByteArray encodeTga(const Picture &picture);
QByteArray encodeOs2Bmp(const Picture &picture);

Picture decodeJp2(const QByteArray &data);
QByteArray encodeJp2(const Picture &picture, bool codestreamOnly);

Picture decodeRaw(const QByteArray &data);

// Rows done of an encoding on this thread, for the save's progress (nothing without one); throws
// ImagingError (Cancelled) when the save is called off.
void encodeProgress(qint64 done, qint64 total);

// Through Qt's readers and writers.
Picture decodeWithQt(const QByteArray &data, const char *format);
QByteArray encodeWithQt(const Picture &picture, const char *format);

// EXIF through exiv2: reads the focal length (and the software and XP comment) of a block.
void readExif(const QByteArray &exifBlock, IoParams &io);
// The kept block with software, XP comment and a fresh thumbnail of `image`; its resolution (and
// pixel size, where it has one) made the picture's own, its orientation upright once it was turned.
QByteArray updatedExif(const QByteArray &exifBlock, const IoParams &io, const QImage &image);
// The block (or a new one when empty) with the resolution tags set to the DPI.
QByteArray exifWithResolution(const QByteArray &exifBlock, int dpiX, int dpiY);
// The resolution the block's first directory gives, in DPI; false when it has none.
bool exifResolution(const QByteArray &exifBlock, int &dpiX, int &dpiY);

// EXIF and TIFF orientation (1..8, as the tag numbers it): the stored pixels turned and mirrored as
// the picture is meant to be seen. 1 and values outside 1..8 leave them as they are. Throws ImagingError
// (OutOfMemory) when the turned picture cannot be allocated.
QImage upright(QImage stored, int orientation);
// Whether the orientation swaps width and height (5..8).
bool orientationTransposes(int orientation);
// The orientation an EXIF block's first directory gives (1 when none), set to 1 in the block itself:
// the pixels are made upright as they are read.
int takeExifOrientation(QByteArray &exifBlock);
// An XMP packet's tiff:Orientation set to 1, in place (the packet keeps its length).
void xmpUpright(QByteArray &xmpPacket);
// Whether a TIFF-structured file is a DNG (its first directory has a DNGVersion tag).
bool isDng(const QByteArray &data);

// How pixels lie in memory for a profile transform.
enum class PixelLayout
{
    Cmyk,          // C, M, Y, K bytes, 0 = no ink
    CmykInverted,  // as Adobe writes CMYK JPEG: 255 = no ink
    ArgbWords,     // Qt's 0xAARRGGBB words; the alpha is left as it is
    Grey,          // one byte
};

// A colour conversion between an embedded ICC profile and another (empty: sRGB), through lcms2.
// Throws ImagingError when a profile cannot be used. Copies share the transform; convert() may run on
// several threads at once.
class ProfileTransform
{
public:
    ProfileTransform(const QByteArray &from, PixelLayout in, const QByteArray &to, PixelLayout out);
    void convert(const void *in, void *out, int pixels) const;

private:
    struct Handle;
    std::shared_ptr<Handle> m_handle;
};

// The sRGB level each grey level of a grey profile's pixels shows as. Throws ImagingError when the
// profile cannot be used.
std::array<uchar, 256> greyLevelsInSrgb(const QByteArray &greyProfile);
// Whether the profile converts pixels of that layout to sRGB: false (and why in the debug log) for a
// damaged profile, whose pixels are then taken as they would be without one.
bool profileUsable(const QByteArray &profile, PixelLayout in);
// Whether pixels described by the profile are converted by convertedToSrgb (an RGB or grey profile).
bool profileConvertsToSrgb(const QByteArray &profile);
// The pixels of an RGB or grey profile converted to sRGB; others as they are. Throws ImagingError
// (OutOfMemory) when the converted copy cannot be allocated.
QImage convertedToSrgb(const QImage &pixels, const QByteArray &profile);

// DPI from dots per metre and back.
int dpiFromDpm(double dotsPerMetre);
int dpmFromDpi(int dpi);

}  // namespace qzl::imaging::detail
