#pragma once
// Picture data shared by the imaging layer: the pixel buffer with its alpha flag, the parameters a
// file was read with (and is written with), errors and size limits.
//
// Pixels are always QImage::Format_ARGB32 (not premultiplied). While `alphaEnabled` is false the
// alpha plane is kept at 255 and ignored.
#include <QByteArray>
#include <QColorTransform>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <stdexcept>

namespace qzl::imaging {

// Readers refuse a declared size beyond these before allocating anything.
inline constexpr int kMaxSide = 32767;
inline constexpr qint64 kMaxPixels = 256LL * 1024 * 1024;
bool sizeAllowed(qint64 width, qint64 height);

// JPEG colour spaces as the colour mode numbers them.
enum ColourMode { ColourRgb = 0, ColourGrey = 1, ColourYCbCr = 2, ColourCmyk = 3, ColourYCbCrK = 4 };

// What a file said about itself. The view DPI lives in the document, apart from these.
struct IoParams
{
    int dpiX = 72;
    int dpiY = 72;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int colourMode = ColourYCbCr;  // only the JPEG writer interprets it
    bool cameWithExif = false;
    // The pixels were turned or mirrored after they were read: an EXIF orientation no longer applies.
    bool turned = false;
    double focalLength = 0;  // EXIF 0x920A, millimetres; 0 when unknown
    QString software;        // EXIF/TIFF tag 305
    QString xpComment;       // EXIF tag 40092
    QImage thumbnail;        // rebuilt on writing an EXIF block
    QByteArray exifBlock;    // the TIFF-structured EXIF data as read (without the "Exif\0\0" prefix)
    // The embedded ICC colour profile as read, byte for byte. An RGB or grey profile describes the
    // pixels, which stay in its colour space; the JPEG, PNG, TIFF and JP2 writers embed it again and the
    // others convert the pixels to sRGB. A CMYK profile describes the file's inks: the pixels were
    // converted through it to sRGB, and a CMYK JPEG is written through it again. Empty when the file
    // had none (sRGB).
    QByteArray iccProfile;
    // What the picture says of itself beyond EXIF, kept as read and written again by the JPEG and TIFF
    // writers: the XMP packet (JPEG APP1, TIFF tag 700), the JPEG extended-XMP segments (each without
    // its namespace header) and the IPTC-NAA records (JPEG Photoshop resource 0x0404, TIFF tag 33723).
    QByteArray xmpPacket;
    QList<QByteArray> xmpExtension;
    QByteArray iptcRecords;
};

struct Picture
{
    QImage image;  // Format_ARGB32
    bool alphaEnabled = false;
    IoParams io;
};

// A picture that cannot be read or written. Where a file is read or written, the message is the text the
// user reads (naming the file) and the detail says what went wrong inside, for the debug log; elsewhere
// both are the same text.
class ImagingError : public std::runtime_error
{
public:
    enum Reason
    {
        Failed,       // damaged data, a library's error, anything else
        TooLarge,     // beyond the program's size limits
        OutOfMemory,  // an allocation failed
        NotSupported, // a valid file of a kind the program does not read (floating-point samples)
        Cancelled,    // a save the operator called off
    };
    explicit ImagingError(const QString &message, Reason reason = Failed);
    ImagingError(const QString &message, const QString &detail, Reason reason);
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }
    Reason reason() const { return m_reason; }

private:
    QString m_message;
    QString m_detail;
    Reason m_reason = Failed;
};

// Throws the OutOfMemory error for an operation whose result could not be allocated, with the text the
// user reads.
[[noreturn]] void throwNoMemoryForOperation();

// The colour space an ICC profile's data is in ("RGB ", "GRAY", "CMYK", ...); empty when the bytes are
// not a profile. Writers embed a profile only where it describes the samples they write.
QByteArray iccColourSpace(const QByteArray &profile);

// The conversion from a picture's embedded profile to sRGB, to show the picture as it looks; an identity
// (isIdentity()) when there is no profile or it cannot be used (neither an RGB matrix profile Qt reads
// nor a grey profile, or damaged).
QColorTransform transformToSrgb(const QByteArray &iccProfile);
// The pixels as they look in sRGB (the same image when there is nothing to convert).
QImage shownInSrgb(const QImage &pixels, const QByteArray &iccProfile);

// Progress in percent; long operations call it now and then.
using ProgressFn = std::function<void(int percent)>;
// Progress of a save in percent, from the thread that encodes; false stops the save: it then throws
// ImagingError with the reason Cancelled and writes nothing.
using SaveProgressFn = std::function<bool(int percent)>;

// Converts any QImage to Format_ARGB32; with `alphaEnabled` false the alpha plane becomes 255.
QImage toArgb(const QImage &image, bool keepAlpha = true);

// Rounds half to even and clamps to 0..255.
int clampByte(double v);

// Luma as the picture operations use it: round(0.299 R + 0.587 G + 0.114 B).
inline int luma(int r, int g, int b)
{
    // In thousandths, so that halves are exact and go to the even neighbour.
    const int t = 299 * r + 587 * g + 114 * b;
    int q = t / 1000;
    const int rest = t % 1000;
    if (rest > 500 || (rest == 500 && (q & 1)))
        ++q;
    return q;
}

}  // namespace qzl::imaging
