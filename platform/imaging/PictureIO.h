#pragma once
// Picture files. One table drives reading (by content, else by extension), writing (by extension or
// an explicit format) and the open and save dialogs' filters. JPEG, PNG, TIFF and JP2 keep an embedded
// ICC profile (read, carried in IoParams, written again where it describes the written samples); the
// other writers convert the pixels to sRGB. JPEG and TIFF are read upright as their orientation says and
// written upright (orientation 1), and keep their XMP and IPTC.
//  JPEG      libjpeg-turbo; colour mode 0..4 = JCS_RGB, JCS_GRAYSCALE, JCS_YCbCr, JCS_CMYK, JCS_YCCK;
//            CMYK has K = 255 - max(R, G, B) and is stored inverted (Adobe marker), or goes through the
//            picture's CMYK profile; the JFIF density carries the DPI (an RGB-coded file has no JFIF
//            marker: its EXIF resolution does); quality 90; 8-bit samples (others are not supported)
//  PNG       libpng; alpha; pHYs <-> DPI (dpi / 0.0254, rounded); XMP in its iTXt chunk (no IPTC)
//  TIFF      libtiff; resolution, alpha as an extra sample, LZW, tags 305 and 40092; 8 and 16-bit
//            samples (floating-point ones, and codings libtiff lacks, are refused as not supported)
//  GIF       Qt reads (a file cut short is refused); giflib writes: the exact palette up to 256 colours
//            (255 with transparency), else a median cut;
//            alpha < 128 becomes the transparent index
//  BMP       Qt; our own 24-bit OS/2 writer (12-byte header) for that save entry only
//  PCX, DCX  our own RLE codec with the header's DPI; DCX reads its first page and writes one
//  TGA       our own reader of every kind (mapped, true colour, grey; plain or RLE); our own
//            uncompressed 24/32-bit writer
//  PXM etc.  Qt; ".pxm" is written as PPM
//  JPEG 2000 OpenJPEG, lossless; a .jp2 keeps the DPI in a capture-resolution box
//  ICO, CUR, WBMP  Qt, read only
//  RAW       LibRaw, read only: camera white balance, 8-bit sRGB, focal length; a DNG is told from a
//            TIFF by its content (never read as the preview of its first directory)
// A file without a resolution reads as 72 DPI.
#include "platform/imaging/Picture.h"

#include <QStringList>

#include <vector>

namespace qzl::imaging {

enum class PictureFormat {
    Unknown,
    Jpeg,
    Png,
    Tiff,
    Gif,
    Bmp,
    Os2Bmp,
    Pcx,
    Dcx,
    Tga,
    Pxm,
    Ppm,
    Pgm,
    Pbm,
    Jp2,
    J2k,
    Ico,
    Cur,
    Wbmp,
    Raw,
};

struct FormatInfo
{
    PictureFormat format;
    const char *openLabel;  // label of the open filter entry; nullptr when it shares another's entry
    const char *saveLabel;  // label of the save filter entry; nullptr when not writable
    QStringList extensions;
    bool canRead;
    bool canWrite;
};

// The table, in the open dialog's order.
const std::vector<FormatInfo> &formatTable();
const FormatInfo *formatInfo(PictureFormat format);

// By extension (without dot, any case) of a file name or path; Unknown when none matches.
PictureFormat formatFromFileName(const QString &fileName);
// By content; Unknown when nothing is recognised.
PictureFormat formatFromContent(const QByteArray &data);

// "File grafici comuni (...)" first, then all files, then one entry per readable format.
QString openFilter();
// JPEG first, one entry per writable format, in the save dialog's order.
QString saveFilter();
// The format of a save-filter entry (as returned by the dialog's selected filter); Unknown if none.
PictureFormat formatFromSaveFilter(const QString &entry);

// Reads a picture; throws ImagingError naming the file. The pixels are upright as the file's EXIF or
// TIFF orientation says (its EXIF block then says 1), in the colour space of the profile in io.iccProfile
// (shownInSrgb() gives them in sRGB); a CMYK file with its profile is converted through it to sRGB.
Picture readPicture(const QString &path);
// Reads from memory; `nameHint` picks the format when the content is not recognised and names the
// data in errors.
Picture readPicture(const QByteArray &data, const QString &nameHint = QString());
// For a picture shown or printed smaller: a JPEG is decoded at the smallest eighth of its size that
// still covers `atLeast` on both sides (the caller scales the rest of the way); other formats read
// at full size.
Picture readPicture(const QString &path, QSize atLeast);
Picture readPicture(const QByteArray &data, const QString &nameHint, QSize atLeast);

// The picture as other programs show it, for a look at it outside the image window (the models editor,
// the lookup, the print wizard): upright as its orientation says, converted to sRGB through its profile,
// decoded at no less than `atLeast` where the format allows (see above; the caller scales the rest of the
// way). Null when the file cannot be read; why goes to the debug log. Safe on any thread.
QImage readShownPicture(const QString &path, QSize atLeast = QSize());
QImage readShownPicture(const QByteArray &data, const QString &nameHint, QSize atLeast = QSize());

// Whether a picture passes the checks every read here makes before it allocates anything (a PNG chunk
// that claims more bytes than the file holds, for one). Code that hands a picture file to Qt's reader
// itself (to decode at a scaled size, or for the size alone) asks this first and leaves the picture
// out when it says no.
bool pictureDataSafe(const QByteArray &data);
bool pictureFileSafe(const QString &path);

// How many pages or frames a picture file holds (a multi-page TIFF, an animated GIF, a DCX); 1 for any
// other file, 0 for one that is missing or unreadable. Every writer writes one.
int pageCount(const QString &path);

// Encodes in a format (Unknown: from `nameHint`'s extension). Throws ImagingError. `progress` hears
// how far the encoding has come (row by row where the format's encoder tells, else at its start and
// end) and may stop it.
QByteArray encodePicture(const Picture &picture, PictureFormat format, const QString &nameHint = QString(),
                         const SaveProgressFn &progress = {});
// Writes a file through a temporary name, replacing the old file only when complete. A save stopped
// through `progress` leaves the old file as it was.
void writePicture(const QString &path, const Picture &picture, PictureFormat format = PictureFormat::Unknown,
                  const SaveProgressFn &progress = {});

}  // namespace qzl::imaging
