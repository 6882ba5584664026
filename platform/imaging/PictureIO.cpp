#include "platform/imaging/PictureIO.h"

#include "base/AtomicFile.h"
#include "base/DebugLog.h"
#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/detail/Codecs.h"
#include "platform/imaging/detail/MemoryRoom.h"
#include "platform/imaging/UndoStore.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace qzl::imaging {
namespace {

using F = PictureFormat;

QStringList exts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *e : list)
        out << QString::fromLatin1(e);
    return out;
}

QString fileLabel(const QString &path)
{
    return path.isEmpty() ? QStringLiteral("(memory)") : path;
}

// The user reads the plain text in the active language; what went wrong inside goes to the debug log.
[[noreturn]] void fail(int textId, const QString &file, const QString &detail,
                       ImagingError::Reason reason = ImagingError::Failed)
{
    debugLog(detail);
    QString text = resStr(textId);
    if (text.isEmpty()) {
        // A program that never registered the layer's texts still says what happened.
        registerImagingStrings();
        text = resStr(textId);
    }
    throw ImagingError(text.arg(file), detail, reason);
}

int readFailureText(const ImagingError &e)
{
    switch (e.reason()) {
    case ImagingError::TooLarge: return IdsPictureTooLarge;
    case ImagingError::OutOfMemory: return IdsPictureNoMemory;
    case ImagingError::NotSupported: return IdsPictureNotSupported;
    case ImagingError::Failed:
    case ImagingError::Cancelled: break;
    }
    return IdsPictureDamaged;
}

// The save whose encoding runs on this thread, and the last percent it heard.
thread_local const SaveProgressFn *t_saveProgress = nullptr;
thread_local int t_lastPercent = -1;

ImagingError cancelled()
{
    return ImagingError(QStringLiteral("the save was cancelled"), ImagingError::Cancelled);
}

// Tells the save's listener a percent (once each) and stops the save when it says so.
void reportSave(int percent)
{
    if (!t_saveProgress || !*t_saveProgress || percent == t_lastPercent)
        return;
    t_lastPercent = percent;
    if (!(*t_saveProgress)(percent))
        throw cancelled();
}

// Whether the format's writer embeds the picture's profile as the one of the samples it writes: an RGB
// one in PNG, TIFF, JP2 and colour JPEG, a grey one in a grey JPEG. A CMYK profile travels with sRGB
// pixels already (the CMYK JPEG writer converts through it).
bool keepsProfile(PictureFormat format, const IoParams &io)
{
    if (!detail::profileConvertsToSrgb(io.iccProfile))
        return true;
    const QByteArray space = iccColourSpace(io.iccProfile);
    switch (format) {
    case F::Png:
    case F::Tiff:
    case F::Jp2: return space == "RGB ";
    case F::Jpeg:
        return io.colourMode == ColourGrey
                   ? space == "GRAY"
                   : space == "RGB " && io.colourMode != ColourCmyk && io.colourMode != ColourYCbCrK;
    default: return false;
    }
}

Picture inSrgb(const Picture &picture)
{
    Picture out = picture;
    // A damaged profile converts nothing: the numbers are written as the window shows them.
    if (detail::profileUsable(picture.io.iccProfile, iccColourSpace(picture.io.iccProfile) == "GRAY"
                                                         ? detail::PixelLayout::Grey
                                                         : detail::PixelLayout::ArgbWords))
        out.image = detail::convertedToSrgb(picture.image, picture.io.iccProfile);
    out.io.iccProfile.clear();
    return out;
}

}  // namespace

namespace detail {

void encodeProgress(qint64 done, qint64 total)
{
    if (t_saveProgress && total > 0)
        reportSave(int(std::clamp<qint64>(done * 100 / total, 0, 100)));
}

}  // namespace detail

const std::vector<FormatInfo> &formatTable()
{
    // Open-dialog order: TIFF, GIF, JPEG, PCX, BMP, ICO, CUR, PNG, TGA, PXM, WBMP, JPEG 2000, DCX, RAW.
    // The save entries carry their labels; the save dialog orders them by saveOrder() below.
    static const std::vector<FormatInfo> table = {
        {F::Tiff, "TIFF Bitmap", "TIFF Bitmap (TIF)", exts({"tif", "tiff"}), true, true},
        {F::Gif, "CompuServe Bitmap", "CompuServe Bitmap (GIF)", exts({"gif"}), true, true},
        {F::Jpeg, "JPEG Bitmap", "JPEG Bitmap (JPG)", exts({"jpg", "jpeg", "jpe"}), true, true},
        {F::Pcx, "PaintBrush", "PaintBrush (PCX)", exts({"pcx"}), true, true},
        {F::Bmp, "Windows Bitmap", "Windows Bitmap (BMP)", exts({"bmp"}), true, true},
        {F::Os2Bmp, nullptr, "OS/2 Bitmap (BMP)", exts({"bmp"}), true, true},
        {F::Ico, "Windows Icon", nullptr, exts({"ico"}), true, false},
        {F::Cur, "Windows Cursor", nullptr, exts({"cur"}), true, false},
        {F::Png, "Portable Network Graphics", "Portable Network Graphics (PNG)", exts({"png"}), true, true},
        {F::Tga, "Targa Bitmap", "Targa Bitmap (TGA)", exts({"tga"}), true, true},
        {F::Pxm, "Portable Pixmap, GrayMap, BitMap", "Portable Pixmap, GrayMap, BitMap (PXM)",
         exts({"pxm", "ppm", "pgm", "pbm"}), true, true},
        {F::Ppm, nullptr, "Portable Pixmap (PPM)", exts({"ppm"}), true, true},
        {F::Pgm, nullptr, "Portable Greymap (PGM)", exts({"pgm"}), true, true},
        {F::Pbm, nullptr, "Portable Bitmap (PBM)", exts({"pbm"}), true, true},
        {F::Wbmp, "Wireless Bitmap", nullptr, exts({"wbmp"}), true, false},
        {F::Jp2, "JPEG2000", "JPEG2000 (JP2)", exts({"jp2", "j2k"}), true, true},
        {F::J2k, nullptr, "JPEG2000 Code Stream (J2K)", exts({"j2k"}), true, true},
        {F::Dcx, "Multipage PCX", "Multipage PCX (DCX)", exts({"dcx"}), true, true},
        {F::Raw, "Camera RAW", nullptr,
         exts({"crw", "cr2", "nef", "raw", "pef", "raf", "x3f", "bay", "orf", "srf", "mrw", "dcr", "dng"}),
         true, false},
    };
    return table;
}

const FormatInfo *formatInfo(PictureFormat format)
{
    for (const FormatInfo &f : formatTable())
        if (f.format == format)
            return &f;
    return nullptr;
}

PictureFormat formatFromFileName(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext.isEmpty())
        return F::Unknown;
    // Exact owners first: ".pxm" and ".jp2" belong to the entries that list them first.
    static const std::pair<const char *, F> owners[] = {
        {"ppm", F::Ppm}, {"pgm", F::Pgm}, {"pbm", F::Pbm}, {"pxm", F::Pxm},
        {"j2k", F::J2k}, {"jp2", F::Jp2}, {"bmp", F::Bmp},
    };
    for (const auto &[e, f] : owners)
        if (ext == QLatin1String(e))
            return f;
    for (const FormatInfo &f : formatTable())
        if (f.extensions.contains(ext))
            return f.format;
    return F::Unknown;
}

PictureFormat formatFromContent(const QByteArray &d)
{
    auto starts = [&d](const char *magic, int n) {
        return d.size() >= n && std::memcmp(d.constData(), magic, n) == 0;
    };
    if (starts("\xff\xd8\xff", 3))
        return F::Jpeg;
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return F::Png;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) {
        // A DNG is TIFF-structured, with a small preview first and the picture in a raw sub-directory:
        // LibRaw develops it. Other camera RAW files of this structure are told by their extension.
        return detail::isDng(d) ? F::Raw : F::Tiff;
    }
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return F::Gif;
    if (starts("BM", 2))
        return F::Bmp;
    if (starts("\xb1\x68\xde\x3a", 4))
        return F::Dcx;
    if (d.size() >= 128 && uchar(d[0]) == 0x0A && uchar(d[1]) <= 5 && uchar(d[2]) == 1)
        return F::Pcx;
    if (starts("\x00\x00\x00\x0cjP  \r\n\x87\n", 12))
        return F::Jp2;
    if (starts("\xff\x4f\xff\x51", 4))
        return F::J2k;
    if (d.size() >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6')
        return F::Ppm;
    // An icon directory holds at least one entry; a Targa header can start with the same four bytes.
    const bool entries = d.size() >= 6 && (d[4] || d[5]);
    if (starts("\0\0\1\0", 4) && entries)
        return F::Ico;
    if (starts("\0\0\2\0", 4) && entries)
        return F::Cur;
    if (starts("FOVb", 4) || starts("II\x1a\0\0\0HEAPCCDR", 14) || starts("\0MRM", 4) || starts("FUJIFILM", 8)
        || starts("IIRO", 4) || starts("IIU\0", 4) || starts("MMOR", 4))
        return F::Raw;
    return F::Unknown;
}

namespace {

// File dialogs read the patterns of a filter entry separated by blanks ("*.jpg;*.jpeg" would be one
// pattern that no file matches).
QString joinPatterns(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &e : extensions)
        patterns << QStringLiteral("*.") + e;
    return patterns.join(QLatin1Char(' '));
}

}  // namespace

QString openFilter()
{
    QStringList all, entries;
    for (const FormatInfo &f : formatTable()) {
        if (!f.canRead || !f.openLabel)
            continue;
        for (const QString &e : f.extensions)
            if (!all.contains(e))
                all << e;
        entries << QStringLiteral("%1 (%2)").arg(QLatin1String(f.openLabel), joinPatterns(f.extensions));
    }
    QStringList out;
    out << QStringLiteral("File grafici comuni (%1)").arg(joinPatterns(all));
    out << QStringLiteral("All files (*)");
    out << entries;
    return out.join(QStringLiteral(";;"));
}

namespace {

const F kSaveOrder[] = {F::Jpeg, F::Gif, F::Tiff, F::Pcx, F::Png, F::Bmp, F::Os2Bmp, F::Tga,
                        F::Pxm,  F::Ppm, F::Pgm,  F::Pbm, F::Jp2, F::J2k, F::Dcx};

QString saveEntry(const FormatInfo &f)
{
    QStringList e = f.extensions;
    if (f.format == F::Jp2)
        e = QStringList{QStringLiteral("jp2")};
    if (f.format == F::Pxm)
        e = QStringList{QStringLiteral("pxm")};
    return QStringLiteral("%1 (%2)").arg(QLatin1String(f.saveLabel), joinPatterns(e));
}

}  // namespace

QString saveFilter()
{
    QStringList out;
    for (F format : kSaveOrder)
        out << saveEntry(*formatInfo(format));
    return out.join(QStringLiteral(";;"));
}

PictureFormat formatFromSaveFilter(const QString &entry)
{
    for (F format : kSaveOrder)
        if (saveEntry(*formatInfo(format)) == entry)
            return format;
    return F::Unknown;
}

Picture readPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImagingError(
            QStringLiteral("Cannot open the picture \"%1\": %2").arg(path, file.errorString()));
    return readPicture(file.readAll(), path);
}

Picture readPicture(const QString &path, QSize atLeast)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QFileInfo::exists(path) ? IdsPictureCannotOpen : IdsPictureMissing, path,
             QStringLiteral("Cannot open the picture \"%1\": %2").arg(path, file.errorString()));
    return readPicture(file.readAll(), path, atLeast);
}

Picture readPicture(const QByteArray &data, const QString &nameHint)
{
    return readPicture(data, nameHint, QSize());
}

namespace {

// A picture whose pixels cannot fit in the memory the process may still take is refused before it is
// decoded: under a cgroup's limit the system ends a process whose decoder takes more, with every other
// window's work, instead of refusing the memory.
void refuseWhatCannotFit(const QByteArray &data, PictureFormat format, QSize atLeast, const QString &nameHint)
{
    QSize size = detail::headerSize(data, format);
    if (size.isEmpty())
        return; // the decoder says what is wrong with the header
    if (format == F::Jpeg && atLeast.width() > 0 && atLeast.height() > 0) {
        // Decoded at the smallest n/8 scale that still covers the wanted size.
        int num = 1;
        while (num < 8 && (qint64(size.width()) * num < qint64(atLeast.width()) * 8 ||
                           qint64(size.height()) * num < qint64(atLeast.height()) * 8))
            ++num;
        size = QSize(int((qint64(size.width()) * num + 7) / 8), int((qint64(size.height()) * num + 7) / 8));
    }
    const qint64 needed = qint64(size.width()) * size.height() * 4;
    if (memoryFits(needed))
        return;
    const qint64 room = detail::memoryRoom();
    if (room >= 0 && needed > room)
        fail(IdsPictureNoMemory, fileLabel(nameHint),
             QStringLiteral("Cannot read the picture \"%1\": its %2 x %3 pixels need %4 MB, %5 MB are left")
                 .arg(fileLabel(nameHint))
                 .arg(size.width())
                 .arg(size.height())
                 .arg(needed >> 20)
                 .arg(room >> 20),
             ImagingError::OutOfMemory);
}

} // namespace

Picture readPicture(const QByteArray &data, const QString &nameHint, QSize atLeast)
{
    using namespace detail;
    F format = formatFromContent(data);
    const F byName = formatFromFileName(nameHint);
    // Camera RAW files are often TIFF-structured; the extension says which reader they need.
    if (byName == F::Raw || format == F::Unknown)
        format = byName;
    if (format == F::Unknown)
        fail(IdsPictureUnknownType, fileLabel(nameHint),
             QStringLiteral("Cannot read the picture \"%1\": unknown picture format").arg(fileLabel(nameHint)));
    refuseWhatCannotFit(data, format, atLeast, nameHint);
    try {
        Picture pic;
        switch (format) {
        case F::Jpeg: pic = decodeJpeg(data, atLeast); break;
        case F::Png: pic = decodePng(data); break;
        case F::Tiff: pic = decodeTiff(data); break;
        case F::Pcx: pic = decodePcx(data); break;
        case F::Dcx: pic = decodeDcx(data); break;
        case F::Jp2:
        case F::J2k: pic = decodeJp2(data); break;
        case F::Raw: pic = decodeRaw(data); break;
        case F::Gif: pic = decodeWithQt(data, "gif"); break;
        case F::Bmp:
        case F::Os2Bmp: pic = decodeWithQt(data, "bmp"); break;
        case F::Tga: pic = decodeTga(data); break;
        case F::Pxm:
        case F::Ppm:
        case F::Pgm:
        case F::Pbm: pic = decodeWithQt(data, nullptr); break;
        case F::Ico: pic = decodeWithQt(data, "ico"); break;
        case F::Cur: pic = decodeWithQt(data, "cur"); break;
        case F::Wbmp: pic = decodeWithQt(data, "wbmp"); break;
        case F::Unknown: break;
        }
        if (pic.io.dpiX <= 0 || pic.io.dpiY <= 0)
            pic.io.dpiX = pic.io.dpiY = 72;
        if (format != F::Jpeg)
            pic.io.colourMode = ColourYCbCr;
        return pic;
    } catch (const ImagingError &e) {
        fail(readFailureText(e), fileLabel(nameHint),
             QStringLiteral("Cannot read the picture \"%1\": %2").arg(fileLabel(nameHint), e.detail()), e.reason());
    } catch (const std::bad_alloc &) {
        fail(IdsPictureNoMemory, fileLabel(nameHint),
             QStringLiteral("Cannot read the picture \"%1\": out of memory").arg(fileLabel(nameHint)),
             ImagingError::OutOfMemory);
    }
}

QImage readShownPicture(const QString &path, QSize atLeast)
{
    try {
        const Picture picture = readPicture(path, atLeast);
        return shownInSrgb(picture.image, picture.io.iccProfile);
    } catch (const ImagingError &) {
        return {};  // the reading logged why
    }
}

QImage readShownPicture(const QByteArray &data, const QString &nameHint, QSize atLeast)
{
    try {
        const Picture picture = readPicture(data, nameHint, atLeast);
        return shownInSrgb(picture.image, picture.io.iccProfile);
    } catch (const ImagingError &) {
        return {};
    }
}

QByteArray encodePicture(const Picture &picture, PictureFormat format, const QString &nameHint,
                         const SaveProgressFn &progress)
{
    using namespace detail;
    if (format == F::Unknown)
        format = formatFromFileName(nameHint);
    if (picture.image.isNull())
        fail(IdsPictureCannotSave, fileLabel(nameHint),
             QStringLiteral("Cannot write the picture \"%1\": no picture").arg(fileLabel(nameHint)));
    const FormatInfo *info = formatInfo(format);
    if (!info || !info->canWrite)
        fail(IdsPictureTypeNotWritable, fileLabel(nameHint),
             QStringLiteral("Cannot write the picture \"%1\": this format cannot be written").arg(fileLabel(nameHint)));
    const SaveProgressFn *outer = t_saveProgress;
    const int outerPercent = t_lastPercent;
    t_saveProgress = &progress;
    t_lastPercent = -1;
    const auto restore = qScopeGuard([&] {
        t_saveProgress = outer;
        t_lastPercent = outerPercent;
    });
    reportSave(0);
    // Only JPEG carries EXIF (and only the block a picture came with); TIFF writes its two tags itself.
    try {
        // A file that cannot carry the picture's profile gets its colours in sRGB, as every program
        // then reads them.
        Picture converted;
        const Picture &pic = keepsProfile(format, picture.io) ? picture : (converted = inSrgb(picture));
        switch (format) {
        case F::Jpeg: return encodeJpeg(pic);
        case F::Png: return encodePng(pic);
        case F::Tiff: return encodeTiff(pic);
        case F::Gif: return encodeGif(pic);
        case F::Bmp: return encodeWithQt(pic, "bmp");
        case F::Os2Bmp: return encodeOs2Bmp(pic);
        case F::Pcx: return encodePcx(pic);
        case F::Dcx: return encodeDcx(pic);
        case F::Tga: return encodeTga(pic);
        case F::Pxm:
        case F::Ppm: return encodeWithQt(pic, "ppm");
        case F::Pgm: return encodeWithQt(pic, "pgm");
        case F::Pbm: return encodeWithQt(pic, "pbm");
        case F::Jp2: return encodeJp2(pic, false);
        case F::J2k: return encodeJp2(pic, true);
        default: throw ImagingError(QStringLiteral("this format cannot be written"));
        }
    } catch (const ImagingError &e) {
        if (e.reason() == ImagingError::Cancelled)
            throw;
        fail(e.reason() == ImagingError::OutOfMemory ? IdsPictureNoMemoryToSave : IdsPictureCannotSave,
             fileLabel(nameHint),
             QStringLiteral("Cannot write the picture \"%1\": %2").arg(fileLabel(nameHint), e.detail()), e.reason());
    } catch (const std::bad_alloc &) {
        fail(IdsPictureNoMemoryToSave, fileLabel(nameHint),
             QStringLiteral("Cannot write the picture \"%1\": out of memory").arg(fileLabel(nameHint)),
             ImagingError::OutOfMemory);
    }
}

bool pictureDataSafe(const QByteArray &data)
{
    try {
        if (formatFromContent(data) == F::Png)
            detail::checkChunks(data);
    } catch (const ImagingError &e) {
        debugLog(QStringLiteral("Picture refused: %1").arg(e.detail()));
        return false;
    }
    return true;
}

bool pictureFileSafe(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only a PNG has chunks to walk; other pictures are not read here.
    if (formatFromContent(file.peek(8)) != F::Png)
        return true;
    return pictureDataSafe(file.readAll());
}

int pageCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = file.readAll();
    switch (formatFromContent(data)) {
    case F::Tiff: return detail::tiffPageCount(data);
    case F::Dcx: return detail::dcxPageCount(data);
    case F::Gif: {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "gif");
        return std::max(reader.canRead() ? 1 : 0, reader.imageCount());
    }
    default: return 1;
    }
}

void writePicture(const QString &path, const Picture &picture, PictureFormat format,
                  const SaveProgressFn &progress)
{
    const QByteArray data = encodePicture(picture, format, path, progress);
    // The last moment to stop: after this the old file is replaced.
    if (progress && !progress(100))
        throw cancelled();
    const QString error = writeFileAtomically(path, data);
    if (!error.isEmpty())
        fail(IdsPictureCannotSave, path, QStringLiteral("Cannot write the picture \"%1\": %2").arg(path, error));
}

}  // namespace qzl::imaging
