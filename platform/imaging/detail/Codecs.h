#pragma once
// The codecs behind PictureIO. Decoders throw ImagingError with a reason (the caller adds the name);
// encoders throw it when the picture cannot be stored.
#include "platform/imaging/Picture.h"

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

// DPI from dots per metre and back.
int dpiFromDpm(double dotsPerMetre);
int dpmFromDpi(int dpi);

}  // namespace qzl::imaging::detail
