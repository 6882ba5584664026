#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/UndoStore.h"
#include "platform/imaging/detail/MemoryRoom.h"
#include "tests/platform/imaging/ImagingFixtures.h"
#include "tests/support/CgroupLimit.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/NewProcess.h"
#include "tests/support/PictureTools.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace qzl::imaging;
using qzl::imaging::test::firstDifference;
using qzl::imaging::test::fromPam;
using qzl::imaging::test::magickOutput;
using qzl::imaging::test::maxDifference;
using qzl::imaging::test::patternImage;

namespace {

Picture pictureOf(const QImage &image, bool alpha, int dpiX = 72, int dpiY = 72)
{
    Picture p;
    p.image = image;
    p.alphaEnabled = alpha;
    p.io.dpiX = dpiX;
    p.io.dpiY = dpiY;
    return p;
}

QImage qtRead(const QByteArray &data, const char *format = nullptr)
{
    QBuffer b;
    b.setData(data);
    b.open(QIODevice::ReadOnly);
    QImageReader r(&b, format);
    return r.read().convertToFormat(QImage::Format_ARGB32);
}

QString tempPath(const QString &name)
{
    return qzl::test::freshDir(QStringLiteral("pics")) + QLatin1Char('/') + name;
}

}  // namespace

// Lossless formats give back exactly what was written, through our reader and, where Qt has one,
// through Qt's reader as an independent check.
TEST(PictureFiles, LosslessFormatsRoundTripExactly)
{
    struct Case
    {
        const char *file;
        PictureFormat format;
        bool alpha;
        const char *qtFormat;  // nullptr: Qt cannot read it
    };
    const Case cases[] = {
        {"a.png", PictureFormat::Png, false, "png"},
        {"b.png", PictureFormat::Png, true, "png"},
        {"a.tif", PictureFormat::Tiff, false, "tiff"},
        {"b.tif", PictureFormat::Tiff, true, "tiff"},
        {"a.bmp", PictureFormat::Bmp, false, "bmp"},
        {"os2.bmp", PictureFormat::Os2Bmp, false, "bmp"},  // Qt reads the 12-byte header
        {"a.pcx", PictureFormat::Pcx, false, nullptr},
        {"a.dcx", PictureFormat::Dcx, false, nullptr},
        {"a.tga", PictureFormat::Tga, false, "tga"},
        {"b.tga", PictureFormat::Tga, true, "tga"},
        {"a.ppm", PictureFormat::Ppm, false, "ppm"},
        {"a.pxm", PictureFormat::Pxm, false, "ppm"},  // ".pxm" is written as PPM
        {"a.jp2", PictureFormat::Jp2, false, nullptr},
        {"b.jp2", PictureFormat::Jp2, true, nullptr},
        {"a.j2k", PictureFormat::J2k, false, nullptr},
        {"a.gif", PictureFormat::Gif, false, "gif"},  // 35 colours: the exact palette
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // 7 × 5 with odd widths: row padding and RLE line ends are exercised.
        const QImage src = patternImage(7, 5, c.alpha);
        const QString path = tempPath(QString::fromLatin1(c.file));
        writePicture(path, pictureOf(src, c.alpha), c.format);
        if (c.format != PictureFormat::Os2Bmp) {  // chosen by the save entry, never by the name
            EXPECT_EQ(formatFromFileName(path), c.format);
        } else {
            EXPECT_EQ(qzl::test::readFile(path).mid(14, 4), QByteArray("\x0c\0\0\0", 4));
        }
        const Picture back = readPicture(path);
        EXPECT_EQ(back.alphaEnabled, c.alpha);
        EXPECT_EQ(firstDifference(back.image, src), std::string());
        if (c.qtFormat) {
            const QImage viaQt = qtRead(qzl::test::readFile(path), c.qtFormat);
            if (c.alpha) {  // Qt's TIFF reader premultiplies: compare in that form
                EXPECT_LE(maxDifference(viaQt.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                        src.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
                          1);
            } else {
                EXPECT_EQ(firstDifference(viaQt, src), std::string()) << "Qt's reader";
            }
        }
    }
}

TEST(PictureFiles, PgmAndPbmKeepGreyAndBlackAndWhite)
{
    QImage bw(4, 2, QImage::Format_ARGB32);
    bw.fill(Qt::white);
    bw.setPixel(1, 0, qRgb(0, 0, 0));
    bw.setPixel(2, 1, qRgb(0, 0, 0));
    for (PictureFormat f : {PictureFormat::Pgm, PictureFormat::Pbm}) {
        const Picture back = readPicture(encodePicture(pictureOf(bw, false), f));
        EXPECT_EQ(firstDifference(back.image, bw), std::string());
    }
}

// DPI travels in each format's own field; formats without one read as 72.
TEST(PictureFiles, ResolutionIsWrittenAndReadBack)
{
    struct Case
    {
        PictureFormat format;
        int expectX, expectY;
    };
    const Case cases[] = {
        {PictureFormat::Jpeg, 300, 150}, {PictureFormat::Png, 300, 150}, {PictureFormat::Tiff, 300, 150},
        {PictureFormat::Bmp, 300, 150},  {PictureFormat::Pcx, 300, 150}, {PictureFormat::Dcx, 300, 150},
        {PictureFormat::Jp2, 300, 150},  {PictureFormat::Tga, 72, 72},   {PictureFormat::Gif, 72, 72},
        {PictureFormat::Ppm, 72, 72},    {PictureFormat::J2k, 72, 72},   {PictureFormat::Os2Bmp, 72, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.format));
        const Picture back =
            readPicture(encodePicture(pictureOf(patternImage(9, 6), false, 300, 150), c.format),
                        c.format == PictureFormat::Tga ? QStringLiteral("x.tga") : QString());
        EXPECT_EQ(back.io.dpiX, c.expectX);
        EXPECT_EQ(back.io.dpiY, c.expectY);
    }
    // 96 DPI in PNG is 3780 dots per metre (96 / 0.0254 = 3779.5 rounds up).
    QImage viaQt =
        qtRead(encodePicture(pictureOf(patternImage(2, 2), false, 96, 96), PictureFormat::Png), "png");
    EXPECT_EQ(viaQt.dotsPerMeterX(), 3780);
}

TEST(PictureFiles, JpegColourModesAreWrittenAndRecognised)
{
    const QImage src = qzl::imaging::test::gradientImage(32, 24);
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        Picture p = pictureOf(src, false, 200, 200);
        p.io.colourMode = mode;
        const QByteArray data = encodePicture(p, PictureFormat::Jpeg);
        const Picture back = readPicture(data);
        EXPECT_EQ(back.io.colourMode, mode);
        EXPECT_EQ(back.io.samplesPerPixel, mode == 1 ? 1 : mode >= 3 ? 4 : 3);
        if (mode == ColourGrey) {
            QImage grey = src;
            for (int y = 0; y < grey.height(); ++y)
                for (int x = 0; x < grey.width(); ++x) {
                    const QRgb c = grey.pixel(x, y);
                    const int v = luma(qRed(c), qGreen(c), qBlue(c));
                    grey.setPixel(x, y, qRgb(v, v, v));
                }
            EXPECT_LE(maxDifference(back.image, grey), 6);
        } else {
            EXPECT_LE(maxDifference(back.image, src), 8);
            // Qt's reader agrees, the inverted CMYK of the Adobe marker included.
            EXPECT_LE(maxDifference(qtRead(data, "jpeg"), back.image), 3);
        }
        // Every mode carries the resolution: RGB-coded files, which cannot have a JFIF marker (readers
        // would take them for YCbCr), in their EXIF block.
        EXPECT_EQ(back.io.dpiX, 200);
        EXPECT_EQ(back.io.dpiY, 200);
    }
}

TEST(PictureFiles, JpegDecodesAtTheSmallestEighthThatCoversTheWantedSize)
{
    const QImage src = qzl::imaging::test::gradientImage(160, 96);
    for (int mode : {int(ColourYCbCr), int(ColourGrey), int(ColourCmyk)}) {
        Picture p = pictureOf(src, false, 200, 200);
        p.io.colourMode = mode;
        const QByteArray data = encodePicture(p, PictureFormat::Jpeg);
        const Picture full = readPicture(data);
        struct Case
        {
            QSize wanted, decoded;
        } cases[] = {
            {QSize(40, 24), QSize(40, 24)},    // exactly a quarter
            {QSize(41, 10), QSize(60, 36)},    // one side decides: 3/8 covers 41
            {QSize(20, 12), QSize(20, 12)},    // the smallest scale, an eighth
            {QSize(5, 5), QSize(20, 12)},      // nothing below an eighth
            {QSize(500, 500), QSize(160, 96)}, // never enlarged
            {QSize(), QSize(160, 96)},         // no size: full
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << c.wanted.width() << "x"
                                            << c.wanted.height());
            const Picture back = readPicture(data, QString(), c.wanted);
            EXPECT_EQ(back.image.size(), c.decoded);
            EXPECT_EQ(back.image.format(), QImage::Format_ARGB32);
            EXPECT_EQ(back.io.colourMode, full.io.colourMode);
            EXPECT_EQ(back.io.dpiX, 200);
            // The same picture, smaller: close to the full decode brought to that size.
            const QImage reduced = full.image.scaled(c.decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            EXPECT_LE(maxDifference(back.image, reduced), 24);
            EXPECT_EQ(qAlpha(back.image.pixel(0, 0)), 255);
        }
    }
    // Other formats read at full size.
    const QByteArray png = encodePicture(pictureOf(src, false), PictureFormat::Png);
    EXPECT_EQ(readPicture(png, QString(), QSize(20, 12)).image.size(), QSize(160, 96));
}

TEST(PictureFiles, CmykStoresBlackAsInvertedMaximum)
{
    // Pure red: K = 255 - max = 0; stored inverted as 255, with C = 0 stored as 255.
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(qRgb(200, 0, 0));
    Picture p = pictureOf(red, false);
    p.io.colourMode = ColourCmyk;
    const Picture back = readPicture(encodePicture(p, PictureFormat::Jpeg));
    EXPECT_LE(maxDifference(back.image, red), 2);
}

namespace {

QByteArray exifWithFocalLength(double mm)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Photo.FocalLength"] = Exiv2::Rational(int(mm * 10), 10);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return QByteArray(reinterpret_cast<const char *>(blob.data()), int(blob.size()));
}

}  // namespace

TEST(PictureFiles, JpegExifKeepsFocalLengthAndGetsSoftwareCommentAndThumbnail)
{
    Picture p = pictureOf(qzl::imaging::test::gradientImage(400, 300), false);
    p.io.cameWithExif = true;
    p.io.exifBlock = exifWithFocalLength(35.5);
    p.io.software = QStringLiteral("qzl 2.0");
    p.io.xpComment = QStringLiteral("Anello d'oro €");
    const QString path = tempPath(QStringLiteral("exif.jpg"));
    writePicture(path, p);

    const Picture back = readPicture(path);
    EXPECT_TRUE(back.io.cameWithExif);
    EXPECT_DOUBLE_EQ(back.io.focalLength, 35.5);
    EXPECT_EQ(back.io.software, QStringLiteral("qzl 2.0"));
    EXPECT_EQ(back.io.xpComment, QStringLiteral("Anello d'oro €"));

    // exiv2 reading the file on its own: the thumbnail is 160 wide, 120 high (400 × 300).
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::ExifThumbC thumb(image->exifData());
    const Exiv2::DataBuf buf = thumb.copy();
    ASSERT_GT(buf.size_, 0);
    const QImage t =
        QImage::fromData(QByteArray(reinterpret_cast<const char *>(buf.pData_), int(buf.size_)), "JPEG");
    EXPECT_EQ(t.size(), QSize(160, 120));
    const auto xp = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.XPComment"));
    ASSERT_NE(xp, image->exifData().end());
    // UTF-16LE, NUL-terminated: 14 characters + NUL.
    EXPECT_EQ(xp->size(), 30u);
}

namespace {

// A camera's JPEG made without our writer: Qt's JFIF at 300 DPI, then exiv2's EXIF block with the
// resolution, "Rotate 90 CW" (6) and the pixel size.
QString cameraJpeg(int w, int h)
{
    QImage img = qzl::imaging::test::gradientImage(w, h).convertToFormat(QImage::Format_RGB32);
    img.setDotsPerMeterX(11811);  // 300 DPI
    img.setDotsPerMeterY(11811);
    const QString path = tempPath(QStringLiteral("camera.jpg"));
    if (!img.save(path, "JPEG", 95))
        return {};
    auto file = Exiv2::ImageFactory::open(path.toStdString());
    file->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(w);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(h);
    exif["Exif.Photo.FocalLength"] = Exiv2::Rational(50, 1);
    file->setExifData(exif);
    file->writeMetadata();
    return path;
}

}  // namespace

// A camera picture saved again as JPEG: the EXIF block says what the JFIF header says, the resolution
// and size of the pixels written, and "upright" (1): the camera's "Rotate 90 CW" was applied as the
// picture was read, whatever was done to it since.
TEST(PictureFiles, SavedCameraJpegCarriesItsOwnResolutionAndOrientation)
{
    const QString camera = cameraJpeg(400, 300);
    ASSERT_FALSE(camera.isEmpty());
    struct Case
    {
        const char *what;
        std::function<void(PictureDocument &)> edit;
        int dpi;
        QSize size;
    } cases[] = {
        // Stored 400 x 300, seen (and saved) 300 x 400.
        {"as read", [](PictureDocument &) {}, 300, {300, 400}},
        // Image Resize at 50 %: half the pixels at half the DPI.
        {"resized",
         [](PictureDocument &d) {
             d.proc().resample(150, 200, ResampleFilter::Bicubic);
             d.setDpi(150, 150);
         },
         150,
         {150, 200}},
        {"rotated clockwise", [](PictureDocument &d) { d.proc().rotate90(false); }, 300, {400, 300}},
        {"flipped without a step", [](PictureDocument &d) { d.layerProc(0).flip(true); }, 300, {300, 400}},
        // Undone, the pixels are upright as read again.
        {"rotated and undone",
         [](PictureDocument &d) {
             d.proc().rotate90(true);
             d.undo();
         },
         300,
         {300, 400}},
    };
    for (const Case &c : cases) {
        PictureDocument doc;
        doc.load(camera);
        c.edit(doc);
        const QString out = tempPath(QStringLiteral("saved.jpg"));
        doc.save(out);

        const Picture back = readPicture(out);  // the JFIF density
        EXPECT_EQ(back.io.dpiX, c.dpi) << c.what;
        EXPECT_EQ(back.image.size(), c.size) << c.what;
        auto file = Exiv2::ImageFactory::open(out.toStdString());
        file->readMetadata();
        Exiv2::ExifData &exif = file->exifData();
        EXPECT_EQ(exif["Exif.Image.XResolution"].toRational(0), Exiv2::Rational(c.dpi, 1)) << c.what;
        EXPECT_EQ(exif["Exif.Image.YResolution"].toRational(0), Exiv2::Rational(c.dpi, 1)) << c.what;
        EXPECT_EQ(exif["Exif.Image.ResolutionUnit"].toLong(0), 2) << c.what;
        EXPECT_EQ(exif["Exif.Image.Orientation"].toLong(0), 1) << c.what;
        EXPECT_EQ(exif["Exif.Photo.PixelXDimension"].toLong(0), c.size.width()) << c.what;
        EXPECT_EQ(exif["Exif.Photo.PixelYDimension"].toLong(0), c.size.height()) << c.what;
        EXPECT_DOUBLE_EQ(back.io.focalLength, 50) << c.what;
    }
}

// A JPEG whose JFIF header gives only the pixels' aspect (unit "none") and whose EXIF says the same, as
// exiftool writes such a file: it has no resolution, not one of 1 dpi.
TEST(PictureFiles, ResolutionWithoutAUnitIsNoResolution)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("aspect"));
    const QString plain = dir + QStringLiteral("/plain.jpg"), aspect = dir + QStringLiteral("/aspect.jpg");
    QProcess make;
    make.start(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("40x30"),
                                           QStringLiteral("gradient:red-blue"), QStringLiteral("-units"),
                                           QStringLiteral("undefined"), plain});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
    ASSERT_TRUE(QFile::copy(plain, aspect));
    QProcess tag;
    tag.start(QStringLiteral("exiftool"),
              {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-XResolution=1"),
               QStringLiteral("-YResolution=1"), QStringLiteral("-ResolutionUnit=None"), aspect});
    ASSERT_TRUE(tag.waitForFinished(60000) && tag.exitCode() == 0) << tag.readAllStandardError().toStdString();
    const Picture without = readPicture(plain), with = readPicture(aspect);
    ASSERT_TRUE(with.io.cameWithExif);
    EXPECT_EQ(with.io.dpiX, without.io.dpiX);
    EXPECT_EQ(with.io.dpiY, without.io.dpiY);
    EXPECT_GT(with.io.dpiX, 1);
}

TEST(PictureFiles, JpegWithoutExifGetsNone)
{
    Picture p = pictureOf(patternImage(16, 16), false);
    p.io.software = QStringLiteral("qzl");
    const QByteArray data = encodePicture(p, PictureFormat::Jpeg);
    EXPECT_FALSE(data.contains(QByteArray("Exif\0\0", 6)));
    EXPECT_FALSE(readPicture(data).io.cameWithExif);
}

TEST(PictureFiles, TiffCarriesSoftwareAndXpComment)
{
    Picture p = pictureOf(patternImage(5, 4), false);
    p.io.software = QStringLiteral("qzl 2.0");
    p.io.xpComment = QStringLiteral("nota");
    const QString path = tempPath(QStringLiteral("tags.tif"));
    writePicture(path, p);
    const Picture back = readPicture(path);
    EXPECT_EQ(back.io.software, QStringLiteral("qzl 2.0"));
    EXPECT_EQ(back.io.xpComment, QStringLiteral("nota"));
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    EXPECT_EQ(image->exifData()["Exif.Image.Software"].toString(), "qzl 2.0");
}

// Files of several pages or frames say how many they hold; every other picture holds one.
TEST(PictureFiles, PageCountOfMultiPageFiles)
{
    // Three TIFF pages through libtiff.
    const QString tiff = tempPath(QStringLiteral("three.tif"));
    {
        TIFF *tif = TIFFOpen(tiff.toLocal8Bit().constData(), "w");
        ASSERT_NE(tif, nullptr);
        for (int page = 0; page < 3; ++page) {
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, 3);
            unsigned char row[2] = {uchar(page * 40), 200};
            TIFFWriteScanline(tif, row, 0, 0);
            TIFFWriteDirectory(tif);
        }
        TIFFClose(tif);
    }
    // Two 1 x 1 GIF frames, by hand: header, two colours, then per frame a graphic control block,
    // an image descriptor and its LZW data.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    for (int frame = 0; frame < 2; ++frame)
        gif += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00"
                          "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00",
                          23);
    gif += ';';
    // A DCX whose table names the same PCX page three times.
    const QByteArray pcx = encodePicture(pictureOf(patternImage(3, 2), false), PictureFormat::Pcx);
    QByteArray dcx;
    QDataStream ds(&dcx, QIODevice::WriteOnly);
    ds.setByteOrder(QDataStream::LittleEndian);
    ds << quint32(0x3ADE68B1) << quint32(20) << quint32(20) << quint32(20) << quint32(0);
    dcx += pcx;

    struct Case
    {
        QString path;
        int pages;
    } cases[] = {
        {tiff, 3},
        {qzl::test::writeFile(tempPath(QStringLiteral("two.gif")), gif), 2},
        {qzl::test::writeFile(tempPath(QStringLiteral("three.dcx")), dcx), 3},
        {qzl::test::writeFile(tempPath(QStringLiteral("one.png")),
                              encodePicture(pictureOf(patternImage(2, 2), false), PictureFormat::Png)),
         1},
        {qzl::test::writeFile(tempPath(QStringLiteral("one.tif")),
                              encodePicture(pictureOf(patternImage(2, 2), false), PictureFormat::Tiff)),
         1},
        {qzl::test::writeFile(tempPath(QStringLiteral("one.gif")),
                              encodePicture(pictureOf(patternImage(2, 2), false), PictureFormat::Gif)),
         1},
        {tempPath(QStringLiteral("missing.tif")), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pageCount(c.path), c.pages) << c.path.toStdString();
    EXPECT_EQ(readPicture(tiff).image.size(), QSize(2, 1));  // the first page is what is read
}

// A PCX made by hand: 3 × 2, 8 bits, three planes, each plane line RLE-coded.
TEST(PictureFiles, PcxHandMadeFixtureDecodes)
{
    QByteArray d(128, '\0');
    d[0] = 0x0A;
    d[1] = 5;
    d[2] = 1;
    d[3] = 8;
    d[8] = 2;           // xmax
    d[10] = 1;          // ymax
    d[12] = char(200);  // 200 dpi
    d[14] = char(200);
    d[65] = 3;
    d[66] = 4;  // bytes per line (even)
    // Row 0: R = 10 10 10 (run), G = 0xC5 as a literal needs a run byte, B = 1 2 3.
    d.append("\xC4\x0A", 2);
    d.append("\xC4\xC5", 2);
    d.append("\x01\x02\x03\x00", 4);
    // Row 1: all planes 255.
    d.append("\xC4\xFF\xC4\xFF\xC4\xFF", 6);
    const Picture p = readPicture(d);
    ASSERT_EQ(p.image.size(), QSize(3, 2));
    EXPECT_EQ(p.image.pixel(0, 0), qRgb(10, 0xC5, 1));
    EXPECT_EQ(p.image.pixel(2, 0), qRgb(10, 0xC5, 3));
    EXPECT_EQ(p.image.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(p.io.dpiX, 200);
}

TEST(PictureFiles, TgaWriterMatchesHandMadeBytes)
{
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(1, 2, 3, 4));
    img.setPixel(1, 0, qRgba(5, 6, 7, 8));
    QByteArray expected(18, '\0');
    expected[2] = 2;
    expected[12] = 2;
    expected[14] = 1;
    expected[16] = 32;
    expected[17] = 8;
    expected.append("\x03\x02\x01\x04\x07\x06\x05\x08", 8);
    expected.append(QByteArray(8, '\0')).append("TRUEVISION-XFILE.", 17).append('\0');
    EXPECT_EQ(encodePicture(pictureOf(img, true), PictureFormat::Tga), expected);
}

TEST(PictureFiles, GifWithManyColoursAndTransparency)
{
    // 4096 colours: the median cut keeps the picture close; alpha < 128 becomes transparent.
    QImage img(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, qRgba(x * 4, y * 4, (x + y) * 2, x < 8 ? 20 : 255));
    const Picture back = readPicture(encodePicture(pictureOf(img, true), PictureFormat::Gif));
    EXPECT_TRUE(back.alphaEnabled);
    EXPECT_EQ(qAlpha(back.image.pixel(3, 3)), 0);
    EXPECT_EQ(qAlpha(back.image.pixel(30, 3)), 255);
    QImage opaque = img.copy(8, 0, 56, 64);
    EXPECT_LE(maxDifference(back.image.copy(8, 0, 56, 64), opaque), 24);
}

TEST(PictureFiles, FormatsAreRecognisedByContentBeforeExtension)
{
    const QByteArray png = encodePicture(pictureOf(patternImage(3, 3), false), PictureFormat::Png);
    const Picture p = readPicture(png, QStringLiteral("misnamed.jpg"));
    EXPECT_EQ(firstDifference(p.image, patternImage(3, 3)), std::string());
    EXPECT_EQ(formatFromFileName(QStringLiteral("X.JPE")), PictureFormat::Jpeg);
    EXPECT_EQ(formatFromFileName(QStringLiteral("x.wmf")), PictureFormat::Unknown);
}

TEST(PictureFiles, DialogFiltersComeFromTheTable)
{
    const QStringList open = openFilter().split(QStringLiteral(";;"));
    ASSERT_GE(open.size(), 3);
    EXPECT_TRUE(open[0].startsWith(QStringLiteral("File grafici comuni (")));
    EXPECT_TRUE(open[0].contains(QStringLiteral("*.jpg")) && open[0].contains(QStringLiteral("*.dcr")));
    EXPECT_FALSE(openFilter().contains(QStringLiteral("*.wmf"))
                 || openFilter().contains(QStringLiteral("*.avi")));
    const QStringList save = saveFilter().split(QStringLiteral(";;"));
    EXPECT_EQ(save.size(), 15);
    EXPECT_TRUE(save[0].contains(QStringLiteral("*.jpg")));
    for (const QString &entry : save)
        EXPECT_NE(formatFromSaveFilter(entry), PictureFormat::Unknown) << entry.toStdString();
    EXPECT_EQ(formatFromSaveFilter(save[6]), PictureFormat::Os2Bmp);
}

namespace {

QByteArray pngChunk(const char *type, const QByteArray &body)
{
    QByteArray c;
    const quint32 n = quint32(body.size());
    c.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    QByteArray tb = QByteArray(type, 4) + body;
    c.append(tb);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(tb.constData()), uInt(tb.size())));
    c.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return c;
}

}  // namespace

// Damaged or oversized files raise an error naming the file; nothing crashes or allocates the claim.
TEST(PictureFiles, DamagedAndOversizedFilesRaiseNamedErrors)
{
    const QByteArray jpeg =
        encodePicture(pictureOf(qzl::imaging::test::gradientImage(64, 64), false), PictureFormat::Jpeg);
    const QByteArray png = encodePicture(pictureOf(patternImage(20, 20), false), PictureFormat::Png);
    const QByteArray tiff = encodePicture(pictureOf(patternImage(20, 20), false), PictureFormat::Tiff);
    const QByteArray pcx = encodePicture(pictureOf(patternImage(20, 20), false), PictureFormat::Pcx);
    const QByteArray jp2 = encodePicture(pictureOf(patternImage(20, 20), false), PictureFormat::Jp2);
    const QByteArray gif = encodePicture(pictureOf(patternImage(20, 20), false), PictureFormat::Gif);

    QByteArray hugeJpeg = jpeg;  // the SOF0 frame's height and width := 40000
    const qsizetype sof = hugeJpeg.indexOf("\xff\xc0");
    ASSERT_GT(sof, 0);
    hugeJpeg[sof + 5] = char(0x9c);
    hugeJpeg[sof + 6] = char(0x40);
    hugeJpeg[sof + 7] = char(0x9c);
    hugeJpeg[sof + 8] = char(0x40);
    QByteArray ihdr;
    ihdr.append("\x00\x00\x9c\x40\x00\x00\x9c\x40\x08\x02\x00\x00\x00", 13);
    const QByteArray hugePng = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
    // 51 bytes whose text chunk claims 2^31 - 1 bytes: refused before anything of that size is made.
    const QByteArray lyingPng =
        QByteArray("\x89PNG\r\n\x1a\n", 8) +
        pngChunk("IHDR", QByteArray("\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00", 13)) +
        QByteArray("\x7f\xff\xff\xfftEXtComment\0xx", 18);
    QByteArray hugePcx = pcx;
    hugePcx[8] = char(0x60);  // xmax = 60000
    hugePcx[9] = char(0xea);

    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"cut.jpg", jpeg.left(jpeg.size() / 2)},
        {"cut.png", png.left(png.size() - 30)},
        {"cut.tif", tiff.left(tiff.size() / 2)},
        {"cut.pcx", pcx.left(pcx.size() - 40)},
        {"cut.jp2", jp2.left(jp2.size() / 2)},
        {"cut.gif", gif.left(20)},
        {"huge.jpg", hugeJpeg},
        {"huge.png", hugePng},
        {"lying-text.png", lyingPng},
        {"huge.pcx", hugePcx},
        {"empty.bmp", QByteArray()},
        {"noise.jpg", QByteArray("\xff\xd8\xff\xe0 not really", 16)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = qzl::test::writeFile(tempPath(QString::fromLatin1(c.name)), c.data);
        try {
            readPicture(path);
            ADD_FAILURE() << "no error";
        } catch (const ImagingError &e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
    }
}

// The 51-byte PNG whose text chunk claims 2^31 - 1 bytes is refused as damaged before any buffer of
// that size exists: with the address space held to 256 MiB above what the process uses, a reader that
// allocates first fails for want of memory instead.
TEST(PictureFilesDeathTest, ChunkClaimingMoreThanTheDataIsRefusedBeforeItIsAllocated)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray lyingPng =
        QByteArray("\x89PNG\r\n\x1a\n", 8) +
        pngChunk("IHDR", QByteArray("\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00", 13)) +
        QByteArray("\x7f\xff\xff\xfftEXtComment\0xx", 18);
    auto readWithLittleMemory = [&lyingPng] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        statm.open(QIODevice::ReadOnly);
        const rlim_t used = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * 4096;
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = used + (256u << 20);
        setrlimit(RLIMIT_AS, &limit);
        try {
            readPicture(lyingPng, QStringLiteral("lying.png"));
            _exit(3);
        } catch (const ImagingError &e) {
            fprintf(stderr, "%s\n", qPrintable(e.detail()));
            _exit(e.message().contains(QStringLiteral("damaged")) ? 0 : 1);
        }
    };
    EXPECT_EXIT(readWithLittleMemory(), ::testing::ExitedWithCode(0), "claims 2147483647 bytes");
}

// A picture whose pixels cannot fit in what the process may still take is refused in words before it is
// decoded: under a cgroup's memory limit the system would end a process whose decoder took the memory,
// with every other window's work, where an address-space limit only refuses it. One that fits still
// decodes. In a process of its own (root's, for a memory cgroup of its own), which the system may end.
TEST(PictureFiles, APictureThatCannotFitInTheMemoryLeftIsRefusedBeforeItIsDecoded)
{
    if (!qzl::test::inNewProcess(120000, [](qint64 pid) {
            qzl::test::CgroupLimit::removeLeftOf("memory", QStringLiteral("memory"), pid);
        }))
        return;
    registerImagingStrings();
    // 6000 x 4000 pixels take 96 MB decoded; 1000 x 800 take 3 MB. Made before any limit.
    auto jpegFile = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
        Picture p;
        p.image = image;
        return qzl::test::writeFile(qzl::test::freshDir() + QStringLiteral("/%1x%2.jpg").arg(w).arg(h),
                                    encodePicture(p, PictureFormat::Jpeg));
    };
    const QString large = jpegFile(6000, 4000), small = jpegFile(1000, 800);
    constexpr qint64 kRoom = 48 << 20;
    struct Row
    {
        const char *limit;
        std::function<std::unique_ptr<qzl::test::CgroupLimit>()> cgroup; // null: the address space
    };
    const Row rows[] = {
        {"a memory cgroup of its own",
         [] {
             const QByteArray room = QByteArray::number(kRoom);
             return std::make_unique<qzl::test::CgroupLimit>(
                 "memory", QStringLiteral("memory"),
                 std::vector<qzl::test::CgroupLimit::Setting>{
                     {"memory.limit_in_bytes", "memory.max", room},
                     {"memory.memsw.limit_in_bytes", QString(), room, false}, // no swapping instead
                     {QString(), "memory.swap.max", "0", false}});
         }},
        {"an address-space limit", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.limit);
        std::unique_ptr<qzl::test::CgroupLimit> cgroup;
        rlimit old{};
        getrlimit(RLIMIT_AS, &old);
        if (row.cgroup) {
            if (::geteuid() != 0) {
                std::printf("[  SKIPPED ] %s: a memory cgroup of its own needs root\n", row.limit);
                continue;
            }
            cgroup = row.cgroup();
            if (!cgroup->whyNot().isEmpty()) {
                std::printf("[  SKIPPED ] %s: %s\n", row.limit, qPrintable(cgroup->whyNot()));
                continue;
            }
        } else {
            QFile statm(QStringLiteral("/proc/self/statm"));
            statm.open(QIODevice::ReadOnly);
            rlimit tight = old;
            tight.rlim_cur = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * 4096 + kRoom;
            setrlimit(RLIMIT_AS, &tight);
        }
        const auto lift = qScopeGuard([&] {
            cgroup.reset();
            setrlimit(RLIMIT_AS, &old);
        });
        EXPECT_EQ(readPicture(small).image.size(), QSize(1000, 800));
        try {
            readPicture(large);
            ADD_FAILURE() << "decoded";
        } catch (const ImagingError &e) {
            EXPECT_EQ(e.reason(), ImagingError::OutOfMemory);
            EXPECT_EQ(e.message(), qzl::resStr(IdsPictureNoMemory).arg(large));
            EXPECT_TRUE(e.detail().contains(QStringLiteral("6000 x 4000 pixels need 91 MB")))
                << qPrintable(e.detail());
        }
    }
}

// The memory of pictures let go that is kept for the next picture of its size counts against a memory
// cgroup's limit: a picture that fits once that memory is let go opens instead of being refused (after
// a save of a large picture, say, which leaves a picture's worth kept). Root's, in a process of its
// own in a memory cgroup of its own.
TEST(PictureFiles, APictureThatFitsOnceKeptMemoryIsLetGoOpens)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps memory let go in its quarantine, where it stays taken";
#endif
    if (!qzl::test::inNewProcess(120000, [](qint64 pid) {
            qzl::test::CgroupLimit::removeLeftOf("memory", QStringLiteral("memory"), pid);
        }))
        return;
    if (::geteuid() != 0)
        GTEST_SKIP() << "a memory cgroup of its own needs root";
    Picture p;
    p.image = QImage(3000, 2000, QImage::Format_RGB32); // 23 MB decoded
    p.image.fill(qRgb(30, 60, 90));
    const QByteArray jpeg = encodePicture(p, PictureFormat::Jpeg);
    const QByteArray limit = QByteArray::number(40 << 20);
    const qzl::test::CgroupLimit cgroup("memory", QStringLiteral("memory"),
                                        {{"memory.limit_in_bytes", "memory.max", limit},
                                         {"memory.memsw.limit_in_bytes", QString(), limit, false},
                                         {QString(), "memory.swap.max", "0", false}});
    if (!cgroup.whyNot().isEmpty())
        GTEST_SKIP() << cgroup.whyNot().toStdString();
    {
        // A picture of the same size made and let go inside the cgroup: its memory is kept.
        QImage kept = pooledImage(3000, 2000, QImage::Format_ARGB32);
        ASSERT_FALSE(kept.isNull());
        kept.fill(0u);
    }
    EXPECT_EQ(readPicture(jpeg, QStringLiteral("kept.jpg")).image.size(), QSize(3000, 2000));
}

// The size a picture's header gives, read before anything is decoded, from files ImageMagick writes in
// the forms cameras and other programs use.
TEST(PictureFiles, HeaderSizesAreReadWithoutDecoding)
{
    using qzl::imaging::detail::headerSize;
    using qzl::imaging::test::magickOutput;
    const struct
    {
        const char *output; // ImageMagick's output, 37 x 23 pixels
        QStringList options;
        PictureFormat format;
    } cases[] = {
        {"jpg:-", {}, PictureFormat::Jpeg},                                      // baseline, JFIF first
        {"jpg:-", {"-interlace", "Plane"}, PictureFormat::Jpeg},                 // progressive (SOF2)
        {"jpg:-", {"-set", "comment", QString(3000, 'c')}, PictureFormat::Jpeg}, // a long segment first
        {"png:-", {}, PictureFormat::Png},
        {"tif:-", {"-define", "tiff:endian=lsb"}, PictureFormat::Tiff},
        {"tif:-", {"-define", "tiff:endian=msb"}, PictureFormat::Tiff},
        {"bmp:-", {}, PictureFormat::Bmp},
        {"gif:-", {}, PictureFormat::Gif},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2")
                         .arg(QLatin1String(c.output), c.options.join(QLatin1Char(' ')))
                         .toStdString());
        QString error;
        const QByteArray data = magickOutput(QStringList{QStringLiteral("-size"), QStringLiteral("37x23"),
                                                         QStringLiteral("gradient:red-blue")} +
                                                 c.options + QStringList{QLatin1String(c.output)},
                                             &error);
        ASSERT_FALSE(data.isEmpty()) << error.toStdString();
        EXPECT_EQ(headerSize(data, c.format), QSize(37, 23));
        EXPECT_EQ(headerSize(data.left(8), c.format), QSize()) << "cut before the size";
    }
}

// A camera's upright shot (EXIF orientation 6) that can be decoded but not turned for want of memory is
// refused as too large for the memory, not opened as an empty picture: the address space is held to what
// the decoded 4000 x 3000 picture needs and half as much again.
TEST(PictureFilesDeathTest, TurningAPictureWithoutTheMemoryForItIsAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString dir = qzl::test::freshDir(QStringLiteral("turn-memory"));
    const QString path =
        qzl::test::writeTurnedJpeg(dir + QStringLiteral("/shot.jpg"), QSize(3000, 4000), 300);
    ASSERT_FALSE(path.isEmpty()) << "ImageMagick and exiftool";
    const QString small = qzl::test::writeTurnedJpeg(dir + QStringLiteral("/small.jpg"), QSize(30, 40), 300);
    ASSERT_FALSE(small.isEmpty());
    auto readWithLittleMemory = [&] {
        readPicture(small); // the EXIF module loaded before the limit
        QFile statm(QStringLiteral("/proc/self/statm"));
        statm.open(QIODevice::ReadOnly);
        const rlim_t used = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * 4096;
        const rlim_t picture = rlim_t(4000) * 3000 * 4;
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = used + picture + picture / 2;
        setrlimit(RLIMIT_AS, &limit);
        try {
            const Picture p = readPicture(path);
            fprintf(stderr, "read as %d x %d\n", p.image.width(), p.image.height());
            _exit(3);
        } catch (const ImagingError &e) {
            fprintf(stderr, "%s\n", qPrintable(e.detail()));
            _exit(e.reason() == ImagingError::OutOfMemory ? 0 : 1);
        }
    };
    EXPECT_EXIT(readWithLittleMemory(), ::testing::ExitedWithCode(0), "turn the picture upright");
}

// An Adobe RGB picture saved as BMP (which carries no profile: the colours go to sRGB first) without the
// memory for the converted copy is refused as short of memory, not as a folder or disk the user should
// check: the address space is held to half the picture's size more than the process uses.
TEST(PictureFilesDeathTest, SaveWithoutTheMemoryToConvertTheColoursSaysSo)
{
    using qzl::imaging::test::kAdobeRgbProfile;
    using qzl::imaging::test::kSrgbProfile;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString dir = qzl::test::freshDir(QStringLiteral("convert-memory"));
    const QString path = dir + QStringLiteral("/adobe.jpg");
    QString error;
    ASSERT_FALSE(
        qzl::imaging::test::magickOutput({"-size", "4000x3000", "xc:rgb(32,192,64)", "-profile", kSrgbProfile,
                                          "-profile", kAdobeRgbProfile, "-quality", "80", path},
                                         &error)
            .isNull())
        << error.toStdString();
    auto saveWithLittleMemory = [&] {
        const Picture p = readPicture(path);
        QFile statm(QStringLiteral("/proc/self/statm"));
        statm.open(QIODevice::ReadOnly);
        const rlim_t used = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * 4096;
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = used + rlim_t(4000) * 3000 * 2;
        setrlimit(RLIMIT_AS, &limit);
        try {
            encodePicture(p, PictureFormat::Bmp, QStringLiteral("adobe.bmp"));
            _exit(3);
        } catch (const ImagingError &e) {
            fprintf(stderr, "%s\n", qPrintable(e.detail()));
            _exit(e.reason() == ImagingError::OutOfMemory ? 0 : 1);
        }
    };
    EXPECT_EXIT(saveWithLittleMemory(), ::testing::ExitedWithCode(0), "out of memory");
}

// Some cameras leave stray bytes between markers: libjpeg warns, the picture is whole and reads.
TEST(PictureFiles, JpegWithExtraneousBytesBeforeAMarkerReads)
{
    const QImage src = qzl::imaging::test::gradientImage(16, 16);
    const QByteArray clean = encodePicture(pictureOf(src, false), PictureFormat::Jpeg);
    QByteArray jpeg = clean;
    const qsizetype dqt = jpeg.indexOf("\xff\xdb");
    ASSERT_GT(dqt, 0);
    jpeg.insert(dqt, QByteArray("\x12\x34", 2));
    EXPECT_EQ(firstDifference(readPicture(jpeg).image, readPicture(clean).image), std::string());
}

TEST(PictureFiles, MissingFileAndUnwritableFormatRaiseErrors)
{
    EXPECT_THROW(readPicture(QStringLiteral("/nonexistent/x.jpg")), ImagingError);
    EXPECT_THROW(encodePicture(pictureOf(patternImage(2, 2), false), PictureFormat::Ico), ImagingError);
}

TEST(PictureFiles, FailedWriteKeepsTheOldFile)
{
    const QString path = tempPath(QStringLiteral("keep.wmf"));
    qzl::test::writeFile(path, "old");
    EXPECT_THROW(writePicture(path, pictureOf(patternImage(2, 2), false)), ImagingError);
    EXPECT_EQ(qzl::test::readFile(path), QByteArray("old"));
}

// A disk that runs full under a small picture (smaller than the write buffer, so every byte is still
// pending when the file is closed): every writer reports the failure and the old file stays whole.
TEST(PictureFiles, FullDiskFailsEveryWriterAndKeepsTheOldFile)
{
    const Picture picture = pictureOf(patternImage(40, 40), false);
    const QString dir = qzl::test::freshDir(QStringLiteral("full-disk"));
    QStringList names;
    for (const FormatInfo &info : formatTable()) {
        if (!info.canWrite)
            continue;
        const QString name = QStringLiteral("old%1.%2").arg(int(info.format)).arg(info.extensions.value(0));
        SCOPED_TRACE(name.toStdString());
        names << name;
        const QString path = qzl::test::writeFile(dir + QLatin1Char('/') + name, "old");
        ASSERT_GT(encodePicture(picture, info.format).size(), 64);
        {
            qzl::test::FileSizeLimit full(64);
            EXPECT_THROW(writePicture(path, picture, info.format), ImagingError);
        }
        EXPECT_EQ(qzl::test::readFile(path), QByteArray("old"));
    }
    // No temporary file is left behind.
    names.sort();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name), names);
}

// A save reports its progress rising to 100 from the thread that encodes; one stopped through it throws
// the Cancelled error at once (the GIF writer listens row by row) and leaves the old file as it was.
TEST(PictureFiles, SaveStoppedThroughItsProgressKeepsTheOldFile)
{
    // More than 256 colours: the GIF writer counts, cuts and maps them, reporting as it goes.
    const Picture picture = pictureOf(patternImage(300, 200), false);
    const QString dir = qzl::test::freshDir(QStringLiteral("stopped"));
    const QString path = qzl::test::writeFile(dir + QStringLiteral("/old.gif"), "old");
    std::vector<int> heard;
    writePicture(dir + QStringLiteral("/new.gif"), picture, PictureFormat::Gif, [&](int percent) {
        heard.push_back(percent);
        return true;
    });
    ASSERT_GE(heard.size(), 10u);
    EXPECT_EQ(heard.front(), 0);
    EXPECT_EQ(heard.back(), 100);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));

    for (const int stopAt : {0, 40, 100}) {
        SCOPED_TRACE(stopAt);
        int last = -1;
        try {
            writePicture(path, picture, PictureFormat::Gif, [&](int percent) {
                last = percent;
                return percent < stopAt;
            });
            ADD_FAILURE() << "the save went on";
        } catch (const ImagingError &e) {
            EXPECT_EQ(e.reason(), ImagingError::Cancelled);
        }
        // It stopped where it was told, not at the end.
        EXPECT_GE(last, stopAt);
        EXPECT_LE(last, stopAt + 1);
        EXPECT_EQ(qzl::test::readFile(path), QByteArray("old"));
    }
    // Every other writer stops too, at the latest before the old file is replaced.
    for (const FormatInfo &info : formatTable()) {
        if (!info.canWrite)
            continue;
        SCOPED_TRACE(info.extensions.value(0).toStdString());
        EXPECT_THROW(writePicture(path, picture, info.format, [](int percent) { return percent < 100; }),
                     ImagingError);
        EXPECT_EQ(qzl::test::readFile(path), QByteArray("old"));
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name), QStringList({"new.gif", "old.gif"}));
}

// Past 256 colours the GIF palette is a median cut of the picture's colours: a photo-like picture
// stays close, and a colour that covers much of it (a white background) keeps its exact value.
TEST(PictureFiles, GifOfAPhotoStaysCloseAndKeepsItsBackgroundExact)
{
    QImage img = qzl::imaging::test::gradientImage(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 100; ++x)
            img.setPixel(x, y, qRgb(255, 255, 255));
    const Picture back = readPicture(encodePicture(pictureOf(img, false), PictureFormat::Gif), "x.gif");
    EXPECT_EQ(back.image.pixel(10, 10) | 0xff000000u, qRgb(255, 255, 255));
    EXPECT_LE(maxDifference(toArgb(back.image, false), img), 16);
}

namespace {

// A linear (demosaiced) DNG of w × h 16-bit RGB, written with libtiff.
QByteArray tinyDng(const QString &path, int w, int h, float focal)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    static const TIFFFieldInfo dngFields[] = {
        {50706, 4, 4, TIFF_BYTE, FIELD_CUSTOM, 1, 0, const_cast<char *>("DNGVersion")},
        {50708, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char *>("UniqueCameraModel")},
        {37386, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 1, 0, const_cast<char *>("FocalLength")},
    };
    TIFFMergeFieldInfo(tif, dngFields, 3);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892);  // LinearRaw
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_MAKE, "Maker");
    TIFFSetField(tif, TIFFTAG_MODEL, "Model");
    const unsigned char version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, 50706, version);
    TIFFSetField(tif, 50708, "Maker Model");
    TIFFSetField(tif, 37386, focal);
    std::vector<quint16> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[3 * x] = quint16(20000 + 100 * x);
            row[3 * x + 1] = quint16(20000);
            row[3 * x + 2] = quint16(10000 + 100 * y);
        }
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    return qzl::test::readFile(path);
}

}  // namespace

TEST(PictureFiles, CameraRawIsDecodedByLibRaw)
{
    const QString path = tempPath(QStringLiteral("tiny.nef"));
    const QByteArray dng = tinyDng(path, 32, 24, 50);
    ASSERT_FALSE(dng.isEmpty());
    const Picture p = readPicture(path);
    EXPECT_EQ(p.image.size(), QSize(32, 24));
    EXPECT_EQ(p.io.bitsPerSample, 8);
    EXPECT_DOUBLE_EQ(p.io.focalLength, 50.0);
    // A RAW name whose content LibRaw cannot decode gives its error.
    const QString bad = qzl::test::writeFile(tempPath(QStringLiteral("bad.x3f")), QByteArray(4096, 'x'));
    EXPECT_THROW(readPicture(bad), ImagingError);
}

namespace {

// ImageMagick: `convert` with the arguments; false when it fails.
bool magick(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("convert"), arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "convert " << arguments.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// ImageMagick writes `path` from `source` with the options, then decodes the file it wrote (its first
// picture, upright as its orientation says, in RGB) with 8 bits a channel and alpha; null when it fails.
QImage writtenByMagick(const QString &source, const QStringList &options, const QString &path)
{
    QProcess p;
    QStringList arguments{source};
    arguments << options << QStringLiteral("-write") << path << QStringLiteral("+delete")
              << path + QStringLiteral("[0]") << QStringLiteral("-auto-orient") << QStringLiteral("-colorspace")
              << QStringLiteral("sRGB") << QStringLiteral("-depth")
              << QStringLiteral("8") << QStringLiteral("pam:-");
    p.start(QStringLiteral("convert"), arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "convert " << arguments.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return qzl::imaging::test::fromPam(p.readAllStandardOutput());
}

// Largest channel difference as it shows on screen.
int visibleDifference(const QImage &a, const QImage &b, std::string *where = nullptr)
{
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Colour counts as much as it shows: weighted by its alpha (a reader that goes through
            // premultiplied pixels keeps little of a nearly transparent colour).
            const int ap = qAlpha(p), aq = qAlpha(q);
            auto seen = [ap, aq](int u, int v) { return (std::abs(u * ap - v * aq) + 127) / 255; };
            const int d = std::max({std::abs(ap - aq), seen(qRed(p), qRed(q)), seen(qGreen(p), qGreen(q)),
                                    seen(qBlue(p), qBlue(q))});
            if (d > worst && where)
                *where = QStringLiteral("(%1, %2): #%3 vs #%4")
                             .arg(x)
                             .arg(y)
                             .arg(p, 8, 16, QLatin1Char('0'))
                             .arg(q, 8, 16, QLatin1Char('0'))
                             .toStdString();
            worst = std::max(worst, d);
        }
    return worst;
}

}  // namespace

// Every format of the open dialog, as another program writes it (ImageMagick, in the kinds that
// program offers), opens with the pixels ImageMagick itself decodes from the same file.
TEST(PictureFiles, FilesOtherProgramsWriteOpenWithTheReferencePixels)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("other-programs"));
    const QString src = dir + QStringLiteral("/src.png"), srcAlpha = dir + QStringLiteral("/src-alpha.png");
    ASSERT_TRUE(magick({"-size", "48x32", "gradient:red-blue", "-fill", "green", "-draw", "circle 24,16 30,16",
                        "-depth", "8", src}));
    ASSERT_TRUE(magick({src, "(", "-size", "32x48", "gradient:", "-rotate", "90", ")", "-alpha", "off",
                        "-compose", "CopyOpacity", "-composite", "-depth", "8", srcAlpha}));
    const struct
    {
        const char *name;  // the file written; its extension picks the format
        bool alpha;        // from the picture with transparency
        QStringList options;
    } cases[] = {
        {"plain.png", false, {}},
        {"palette.png", false, {"-define", "png:format=png8"}},
        {"16bit.png", false, {"-define", "png:format=png48"}},
        {"grey-alpha.png", true, {"-colorspace", "Gray"}},
        {"plain.jpg", false, {"-quality", "92"}},
        {"grey.jpg", false, {"-colorspace", "Gray"}},
        {"progressive.jpg", false, {"-interlace", "JPEG"}},
        {"none.tif", false, {"-compress", "None"}},
        {"lzw.tif", false, {"-compress", "LZW"}},
        {"jpeg.tif", false, {"-compress", "JPEG"}},
        {"16bit.tif", false, {"-depth", "16"}},
        {"tiled.tif", false, {"-define", "tiff:tile-geometry=16x16"}},
        {"planar.tif", false, {"-interlace", "Plane"}},
        {"palette.tif", false, {"-type", "Palette"}},
        {"g4.tif", false, {"-type", "Bilevel", "-compress", "Group4"}},
        {"alpha.tif", true, {}},
        {"cmyk.tif", false, {"-colorspace", "CMYK", "-depth", "8"}},
        {"cmyk-alpha.tif", true, {"-colorspace", "CMYK", "-depth", "8"}},
        // 16-bit CMYK keeps its alpha too (libtiff's RGBA reader, which used to read it, drops it).
        {"cmyk16-alpha.tif", true, {"-colorspace", "CMYK", "-depth", "16"}},
        {"plain.gif", false, {}},
        {"transparent.gif", true, {"-channel", "A", "-threshold", "50%", "+channel"}},
        {"v3.bmp", false, {"-define", "bmp:format=bmp3"}},
        {"palette.bmp", false, {"-type", "Palette", "-define", "bmp:format=bmp3"}},
        {"rle8.bmp", false, {"-type", "Palette", "-compress", "RLE", "-define", "bmp:format=bmp3"}},
        {"alpha.bmp", true, {}},
        {"rgb565.bmp", false, {"-define", "bmp:subtype=RGB565"}},
        {"rgb555.bmp", false, {"-define", "bmp:subtype=RGB555"}},
        {"plain.pcx", false, {}},
        {"palette.pcx", false, {"-type", "Palette"}},
        {"plain.tga", false, {}},
        {"top-down.tga", false, {"-orient", "TopLeft"}},
        {"rle.tga", false, {"-compress", "RLE"}},
        {"grey.tga", false, {"-type", "Grayscale"}},
        {"grey-rle.tga", false, {"-type", "Grayscale", "-compress", "RLE"}},
        {"palette.tga", false, {"-type", "Palette"}},
        {"palette-rle.tga", false, {"-type", "Palette", "-compress", "RLE"}},
        {"alpha.tga", true, {}},
        {"alpha-rle.tga", true, {"-compress", "RLE"}},
        {"binary.ppm", false, {}},
        {"ascii.ppm", false, {"-compress", "None"}},
        {"binary.pgm", false, {}},
        {"16bit.pgm", false, {"-depth", "16"}},
        {"binary.pbm", false, {}},
        {"ascii.pbm", false, {"-compress", "None"}},
        {"plain.jp2", false, {}},
        {"plain.j2k", false, {}},
        {"plain.ico", true, {}},
        {"plain.wbmp", false, {}},
        {"plain.dcx", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        const QImage expected = writtenByMagick(c.alpha ? srcAlpha : src, c.options, path);
        ASSERT_FALSE(expected.isNull());
        try {
            const Picture p = readPicture(path);
            std::string where;
            EXPECT_LE(visibleDifference(p.image, expected, &where), 1) << where;
        } catch (const ImagingError &e) {
            ADD_FAILURE() << e.detail().toStdString();
        }
    }
}

// Files damaged in the middle or cut short are refused as damaged, whatever kind of the format they
// are: none opens with part of its pixels wrong or black.
TEST(PictureFiles, DamagedFilesOfOtherProgramsAreRefused)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("damaged"));
    const QString src = dir + QStringLiteral("/src.png");
    ASSERT_TRUE(magick({"-seed", "7", "-size", "160x120", "plasma:fractal", "-depth", "8", src}));
    // Garbage over 64 bytes in the middle of the pixel data (the directory stays whole at the end).
    auto damageMiddle = [](QByteArray d) {
        for (qsizetype i = d.size() / 2; i < d.size() / 2 + 64; ++i)
            d[i] = char(0xa5 ^ (i * 37));
        return d;
    };
    auto cutHalf = [](QByteArray d) { return d.left(d.size() / 2); };
    const struct
    {
        const char *name;
        QStringList options;
        std::function<QByteArray(QByteArray)> damage;
    } cases[] = {
        {"lzw.tif", {"-compress", "LZW"}, damageMiddle},
        {"jpeg.tif", {"-compress", "JPEG"}, damageMiddle},
        {"tiled.tif", {"-compress", "Zip", "-define", "tiff:tile-geometry=32x32"}, damageMiddle},
        {"16bit.tif", {"-compress", "Zip", "-depth", "16"}, damageMiddle},
        {"planar.tif", {"-compress", "Zip", "-interlace", "Plane"}, damageMiddle},
        {"cmyk.tif", {"-compress", "Zip", "-colorspace", "CMYK"}, damageMiddle},
        {"palette.tif", {"-compress", "LZW", "-type", "Palette"}, damageMiddle},
        {"g4.tif", {"-type", "Bilevel", "-compress", "Group4"}, damageMiddle},
        {"cut.gif", {}, cutHalf},
        {"cut.bmp", {"-define", "bmp:format=bmp3"}, cutHalf},
        {"cut-os2.bmp", {"-define", "bmp:format=bmp2"}, cutHalf},
        {"cut.tga", {}, cutHalf},
        {"cut-rle.tga", {"-compress", "RLE"}, cutHalf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = dir + QStringLiteral("/whole-") + QLatin1String(c.name);
        QStringList arguments{src};
        arguments << c.options << whole;
        if (!magick(arguments))
            continue;
        EXPECT_NO_THROW(readPicture(whole));
        const QString path = qzl::test::writeFile(dir + QLatin1Char('/') + QLatin1String(c.name),
                                                  c.damage(qzl::test::readFile(whole)));
        try {
            const Picture p = readPicture(path);
            ADD_FAILURE() << "opened without a word";
        } catch (const ImagingError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("damaged or incomplete"))) << e.message().toStdString();
        }
    }
}

namespace {

// libjpeg-turbo alone, the whole file in one pass at n/8 of its size, into Qt's 32-bit words.
QImage singlePassDecode(const QByteArray &data, unsigned scaleNum = 8)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()), data.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    cinfo.scale_num = scaleNum;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    QImage out(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_ARGB32);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// libjpeg writing the picture's RGB rows at quality 90 as YCbCr or grey, with a JFIF density in dots
// per inch and, when asked, a restart marker after every row of blocks.
QByteArray libjpegFile(const QImage &image, J_COLOR_SPACE space, int dpiX, int dpiY,
                       bool restartMarkers = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, space);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = UINT16(dpiX);
    cinfo.Y_density = UINT16(dpiY);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (restartMarkers)
        cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uchar *>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return out;
}

}  // namespace

// A picture of a million pixels or more is decoded in bands on several threads, each band skipping the
// rows above it: every kind of baseline file ImageMagick and libjpeg write gives the pixels of one pass
// over the whole file, bit for bit, at full size and scaled, and damage anywhere is still found.
TEST(PictureFiles, LargeJpegDecodedInBandsHasTheSinglePassPixels)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("bands"));
    const QString src = dir + QStringLiteral("/src.ppm");
    ASSERT_TRUE(magick({"-seed", "11", "-size", "1800x1200", "plasma:fractal", "-attenuate", "0.3", "+noise",
                        "Gaussian", "-depth", "8", src}));
    const struct
    {
        const char *name;
        QStringList options;
    } cases[] = {
        {"420.jpg", {"-sampling-factor", "2x2"}},  // chroma upsampled from the rows above and below
        {"422.jpg", {"-sampling-factor", "2x1"}},
        {"440.jpg", {"-sampling-factor", "1x2"}},  // upsampled down the columns only
        {"444.jpg", {"-sampling-factor", "1x1"}},
        {"grey.jpg", {"-colorspace", "Gray"}},
        {"odd-size.jpg", {"-crop", "1799x1197+1+3", "+repage", "-sampling-factor", "2x2"}},  // partial blocks
    };
    std::vector<std::pair<std::string, QByteArray>> files;
    for (const auto &c : cases) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        QStringList arguments{src};
        arguments << c.options << QStringLiteral("-quality") << QStringLiteral("90") << path;
        ASSERT_TRUE(magick(arguments));
        files.emplace_back(c.name, qzl::test::readFile(path));
    }
    files.emplace_back("restart markers.jpg", libjpegFile(readPicture(src).image, JCS_YCbCr, 72, 72, true));
    for (const auto &[name, data] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(firstDifference(readPicture(data).image, singlePassDecode(data)), std::string());
        // Three quarters (about 1350 x 900): scaled by the DCT, still in bands.
        EXPECT_EQ(firstDifference(readPicture(data, QString(), QSize(1280, 820)).image, singlePassDecode(data, 6)),
                  std::string());
    }
    // Markers where the last band's data should be (which the first bands never decode), and a file cut
    // short.
    QByteArray damaged = files.front().second;
    for (qsizetype i = damaged.size() * 9 / 10; i < damaged.size() * 9 / 10 + 64; i += 2)
        damaged.replace(i, 2, "\xff\xd9");
    for (const QByteArray &data : {damaged, files.front().second.left(files.front().second.size() * 3 / 4)}) {
        try {
            readPicture(data);
            ADD_FAILURE() << "opened without a word";
        } catch (const ImagingError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("damaged or incomplete"))) << e.message().toStdString();
        }
    }
}

// The JPEG writer hands the bitmap's scan lines to libjpeg as they are (the alpha byte passed over): a
// photograph with translucent parts is written byte for byte as libjpeg writes its RGB rows.
TEST(PictureFiles, JpegIsWhatLibjpegWritesFromTheRgbRows)
{
    QImage photo =
        fromPam(magickOutput({"-seed", "3", "-size", "640x427", "plasma:fractal", "-depth", "8", "pam:-"}));
    ASSERT_EQ(photo.size(), QSize(640, 427));
    for (int y = 0; y < photo.height(); ++y) {
        QRgb *p = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width() / 3; ++x)
            p[x] = (p[x] & 0x00ffffffu) | (uint(x + y) % 256) << 24;
    }
    for (const auto &[mode, space] :
         {std::pair{int(ColourYCbCr), JCS_YCbCr}, std::pair{int(ColourGrey), JCS_GRAYSCALE}}) {
        SCOPED_TRACE(mode);
        Picture p = pictureOf(photo, true, 300, 150);
        p.io.colourMode = mode;
        EXPECT_TRUE(encodePicture(p, PictureFormat::Jpeg) == libjpegFile(photo, space, 300, 150));
    }
}

// A picture inside the program's size limit opens though Qt's reader would refuse it by its own memory
// limit (128 MB): 5800 x 5800 pixels take 134.6 MB as Qt decodes a GIF. The file is written by giflib.
TEST(PictureFiles, LargePictureThroughQtsReaderOpens)
{
    const int side = 5800;
    const QString path = tempPath(QStringLiteral("large.gif"));
    int error = 0;
    GifFileType *gif = EGifOpenFileName(path.toLocal8Bit().constData(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[2] = {{0x33, 0x66, 0x99}, {0xff, 0xff, 0xff}};
    ColorMapObject *map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, side, side, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr);
    std::vector<GifPixelType> line(side, 0);
    for (int y = 0; y < side; ++y) {
        line[size_t(y)] = 1;  // a white diagonal
        ASSERT_EQ(EGifPutLine(gif, line.data(), side), GIF_OK);
        line[size_t(y)] = 0;
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);

    const Picture p = readPicture(path);
    ASSERT_EQ(p.image.size(), QSize(side, side));
    EXPECT_EQ(p.image.pixel(0, 0), 0xffffffffu);
    EXPECT_EQ(p.image.pixel(side - 1, side - 1), 0xffffffffu);
    EXPECT_EQ(p.image.pixel(side - 1, 0), 0xff336699u);
}

// A picture of exactly 256 colours, nothing transparent, is saved with its own palette: every pixel
// reads back as it was. With one transparent pixel more, 255 colours are the most kept exactly.
TEST(PictureFiles, GifKeepsAnExactPaletteOf256Colours)
{
    QImage colours(16, 16, QImage::Format_ARGB32);
    for (int i = 0; i < 256; ++i)
        colours.setPixel(i % 16, i / 16, qRgb(i, 255 - i, (i * 7) & 0xff));
    const Picture read = readPicture(encodePicture(pictureOf(colours, false), PictureFormat::Gif), "x.gif");
    EXPECT_EQ(firstDifference(read.image, colours), std::string());

    QImage withHole = colours;
    withHole.setPixel(0, 0, qRgba(0, 0, 0, 0));  // 255 colours and a transparent pixel
    const Picture holed = readPicture(encodePicture(pictureOf(withHole, true), PictureFormat::Gif), "y.gif");
    EXPECT_EQ(firstDifference(holed.image, withHole), std::string());
}

// A plain 16-bit BMP (5 bits a channel, no bit fields) reads white as white: each channel scaled to
// 0..255, not shifted. Two pixels: white (0x7fff) and (16, 16, 16) of 31, which is 132 of 255.
TEST(PictureFiles, SixteenBitBmpReachesFullLevels)
{
    QByteArray bmp("BM", 2);
    auto put32 = [&bmp](quint32 v) { bmp.append(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&bmp](quint16 v) { bmp.append(reinterpret_cast<const char *>(&v), 2); };
    put32(14 + 40 + 4);
    put32(0);
    put32(14 + 40);
    put32(40);
    put32(2);  // width
    put32(1);  // height
    put16(1);
    put16(16);
    put32(0);  // plain
    put32(4);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    put16(0x7fff);
    put16(0x4210);
    const Picture p = readPicture(bmp, QStringLiteral("16.bmp"));
    ASSERT_EQ(p.image.size(), QSize(2, 1));
    EXPECT_EQ(p.image.pixel(0, 0), 0xffffffffu);
    EXPECT_EQ(p.image.pixel(1, 0), qRgb(132, 132, 132));
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// A picture with an embedded colour profile (Adobe RGB, as ImageMagick converts and tags it) keeps the
// profile through open and save, byte for byte, from each reader that can carry one to each writer that
// can; its pixels stay the file's own. A grey JPEG gets no RGB profile: it would not describe its samples.
TEST(PictureFiles, ColourProfileTravelsFromEveryReaderToEveryWriter)
{
    using qzl::imaging::test::kAdobeRgbProfile;
    using qzl::imaging::test::kSrgbProfile;
    using qzl::imaging::test::magickOutput;
    const QByteArray adobe = fileBytes(kAdobeRgbProfile);
    ASSERT_FALSE(adobe.isEmpty()) << "libgs-common's profiles are missing";
    const QString dir = qzl::test::freshDir(QStringLiteral("profiles"));
    const QString src = dir + QStringLiteral("/src.png");
    ASSERT_TRUE(magick({"-size", "48x32", "gradient:red-lime", "-fill", "blue", "-draw", "circle 24,16 30,16",
                        "-depth", "8", src}));
    for (const char *kind : {"adobe.jpg", "adobe.png", "adobe.tif"}) {
        SCOPED_TRACE(kind);
        const QString path = dir + QLatin1Char('/') + QLatin1String(kind);
        // The untagged source is sRGB; the second profile converts it into Adobe RGB and is embedded.
        const QImage expected = writtenByMagick(
            src, {"-profile", kSrgbProfile, "-profile", kAdobeRgbProfile, "-quality", "95"}, path);
        ASSERT_FALSE(expected.isNull());
        const Picture p = readPicture(path);
        EXPECT_EQ(p.io.iccProfile, adobe);
        std::string where;
        EXPECT_LE(visibleDifference(p.image, expected, &where), 1) << where;
        for (const char *saved : {"saved.jpg", "saved.png", "saved.tif"}) {
            SCOPED_TRACE(saved);
            const QString out = dir + QStringLiteral("/from-") + QLatin1String(kind).left(QLatin1String(kind).size() - 4)
                                + QLatin1Char('-') + QLatin1String(saved);
            writePicture(out, p);
            QString error;
            EXPECT_EQ(magickOutput({out, "icc:-"}, &error), adobe) << error.toStdString();
            EXPECT_EQ(readPicture(out).io.iccProfile, adobe);
        }
        Picture grey = p;
        grey.io.colourMode = ColourGrey;
        const QString greyPath = dir + QStringLiteral("/grey.jpg");
        writePicture(greyPath, grey);
        EXPECT_TRUE(readPicture(greyPath).io.iccProfile.isEmpty());
    }
}

// A TIFF of floating-point samples (as image processing programs write them) is a valid file of a kind
// the program does not read: it is refused as that, not as a damaged file.
TEST(PictureFiles, FloatTiffIsRefusedAsNotSupported)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("float"));
    const QString src = dir + QStringLiteral("/src.png");
    ASSERT_TRUE(magick({"-size", "32x24", "gradient:red-blue", src}));
    for (const char *depth : {"32", "16"}) {
        SCOPED_TRACE(depth);
        const QString path = dir + QStringLiteral("/float") + QLatin1String(depth) + QStringLiteral(".tif");
        ASSERT_TRUE(magick({src, "-define", "quantum:format=floating-point", "-depth", depth, path}));
        try {
            readPicture(path);
            ADD_FAILURE() << "opened";
        } catch (const ImagingError &e) {
            EXPECT_EQ(e.reason(), ImagingError::NotSupported) << e.detail().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("does not read this kind of picture")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
    }
}

namespace {

// Writes the EXIF orientation into a JPEG written by another program (exiv2 adds the block).
bool setExifOrientation(const QString &path, int orientation)
{
    auto file = Exiv2::ImageFactory::open(path.toStdString());
    file->readMetadata();
    Exiv2::ExifData exif = file->exifData();
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    file->setExifData(exif);
    file->writeMetadata();
    return true;
}

} // namespace

// One upright picture, stored turned and mirrored the eight ways the orientation tag names, as a JPEG
// with EXIF and as TIFF in strips and in tiles: each opens upright, in the reader and in the document the
// image window shows, as ImageMagick shows it (-auto-orient); saved again in each format, every other
// program shows it upright too (no orientation is left behind that would turn it a second time).
TEST(PictureFiles, EveryOrientationOpensAndSavesUpright)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("orientation"));
    const QString upright = dir + QStringLiteral("/upright.png");
    // Four corners of four colours: each of the eight ways of storing it is a different picture.
    ASSERT_TRUE(magick({"-size", "40x24", "xc:", "-sparse-color", "bilinear",
                        "0,0 red 39,0 yellow 0,23 blue 39,23 white", "-depth", "8", upright}));
    const QImage expected =
        qzl::imaging::test::fromPam(qzl::imaging::test::magickOutput({upright, "-depth", "8", "pam:-"}));
    ASSERT_EQ(expected.size(), QSize(40, 24));
    // How each orientation stores the upright picture (the inverse of what the tag asks a reader to do)
    // and ImageMagick's name of it.
    const struct
    {
        int orientation;
        QStringList store;
        const char *name;
    } orientations[] = {
        {1, {}, "TopLeft"},
        {2, {"-flop"}, "TopRight"},
        {3, {"-rotate", "180"}, "BottomRight"},
        {4, {"-flip"}, "BottomLeft"},
        {5, {"-transpose"}, "LeftTop"},
        {6, {"-rotate", "270"}, "RightTop"},
        {7, {"-transverse"}, "RightBottom"},
        {8, {"-rotate", "90"}, "LeftBottom"},
    };
    const struct
    {
        const char *kind;
        const char *file;
        QStringList options;
        bool lossy;
    } kinds[] = {
        {"JPEG with EXIF", "stored.jpg", {"-quality", "97", "-sampling-factor", "1x1"}, true},
        {"TIFF in strips", "stored.tif", {"-compress", "LZW"}, false},
        {"TIFF in tiles", "tiled.tif", {"-compress", "Zip", "-define", "tiff:tile-geometry=16x16"}, false},
    };
    const struct
    {
        const char *file;
        bool lossy;
    } saves[] = {{"saved.png", false}, {"saved.bmp", false}, {"saved.tif", false}, {"saved.tga", false},
                 {"saved.gif", true},  {"saved.jpg", true},  {"saved.pcx", false}, {"saved.jp2", false}};
    for (const auto &o : orientations) {
        for (const auto &k : kinds) {
            SCOPED_TRACE(std::string(k.kind) + ", orientation " + std::to_string(o.orientation));
            const QString path = dir + QStringLiteral("/%1-%2").arg(o.orientation).arg(QLatin1String(k.file));
            QStringList arguments{upright};
            arguments << o.store << k.options;
            if (!k.lossy)
                arguments << "-orient" << o.name;
            arguments << path;
            ASSERT_TRUE(magick(arguments));
            if (k.lossy)
                ASSERT_TRUE(setExifOrientation(path, o.orientation));
            // The reference: the same file as ImageMagick shows it.
            const QImage shown = qzl::imaging::test::fromPam(
                qzl::imaging::test::magickOutput({path, "-auto-orient", "-depth", "8", "pam:-"}));
            ASSERT_EQ(shown.size(), QSize(40, 24)) << "ImageMagick does not turn it upright";
            EXPECT_LE(qzl::imaging::test::meanDifference(shown, expected), k.lossy ? 3.0 : 0.0);

            const Picture p = readPicture(path);
            std::string where;
            EXPECT_LE(visibleDifference(p.image, shown, &where), 1) << where;
            PictureDocument window;
            window.load(path);
            EXPECT_LE(visibleDifference(window.picture().image, shown, &where), 1) << where;
            // Decoded smaller for a look at it (a JPEG at a half of its size here): the size wanted is
            // the upright one. From memory as from the file.
            EXPECT_EQ(readPicture(path, QSize(20, 12)).image.size(), k.lossy ? QSize(20, 12) : QSize(40, 24));
            EXPECT_EQ(readShownPicture(qzl::test::readFile(path), path, QSize(20, 12)).size(),
                      k.lossy ? QSize(20, 12) : QSize(40, 24));

            for (const auto &s : saves) {
                SCOPED_TRACE(s.file);
                const QString out =
                    dir + QStringLiteral("/%1-%2-%3")
                              .arg(o.orientation)
                              .arg(QLatin1String(k.file).left(QLatin1String(k.file).indexOf('.')),
                                   QLatin1String(s.file));
                window.save(out);
                const QImage back = qzl::imaging::test::fromPam(
                    qzl::imaging::test::magickOutput({out, "-auto-orient", "-depth", "8", "pam:-"}));
                ASSERT_EQ(back.size(), p.image.size());
                // A wrong orientation of these corners is off by 60 or more on average.
                if (s.lossy)
                    EXPECT_LE(qzl::imaging::test::meanDifference(back, p.image), 6.0);
                else
                    EXPECT_LE(visibleDifference(back, p.image, &where), 1) << where;
            }
        }
    }
}

// The title, keywords, copyright notice and description a picture carries in IPTC and XMP (written by
// exiftool, as picture libraries and agencies write them) are kept through the window's JPEG and TIFF
// saves, and saves of those, as exiftool reads them; the turned camera picture is stored upright, and
// neither its EXIF nor its XMP says otherwise any longer. A PNG keeps its XMP (it has no place for IPTC)
// through PNG and JPEG saves, as exported from a photo editor and saved as a model's JPEG.
TEST(PictureFiles, IptcAndXmpAreKeptThroughSaves)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("iptc"));
    const QString source = dir + QStringLiteral("/source.jpg");
    ASSERT_TRUE(magick({"-size", "40x30", "gradient:red-blue", "-quality", "95", source}));
    const QString title = QStringLiteral("Anello d'oro €");
    ASSERT_TRUE(qzl::test::addIptcAndXmp(source, title));
    const QString png = dir + QStringLiteral("/source.png");
    ASSERT_TRUE(magick({"-size", "30x40", "gradient:red-blue", png}));
    ASSERT_TRUE(qzl::test::addIptcAndXmp(png, title));
    QProcess tag;
    tag.start(QStringLiteral("exiftool"),
              {"-q", "-overwrite_original", "-n", "-XMP-tiff:Orientation=6", "-IFD0:Orientation=6", source});
    ASSERT_TRUE(tag.waitForFinished(60000) && tag.exitCode() == 0)
        << tag.readAllStandardError().toStdString();
    const QJsonObject before = qzl::test::exiftoolTags(source);
    ASSERT_EQ(before.value("IPTC:ObjectName").toString(), title);

    const QJsonArray keywords{"ring", "gold"};
    const struct
    {
        const char *name;
        const char *from; // the file opened in the window
        bool iptc;        // whether the file kept IPTC (a PNG has no place for it)
    } saves[] = {{"saved.jpg", "source.jpg", true},  {"saved.tif", "source.jpg", true},
                 {"again.jpg", "saved.tif", true},   {"again.tif", "saved.jpg", true},
                 {"saved.png", "source.png", false}, {"frompng.jpg", "source.png", false},
                 {"again.png", "saved.jpg", false}};
    for (const auto &s : saves) {
        SCOPED_TRACE(s.name);
        PictureDocument window;
        window.load(dir + QLatin1Char('/') + QLatin1String(s.from));
        EXPECT_EQ(window.image().size(), QSize(30, 40)); // upright
        const QString out = dir + QLatin1Char('/') + QLatin1String(s.name);
        window.save(out);
        const QJsonObject t = qzl::test::exiftoolTags(out);
        if (s.iptc) {
            EXPECT_EQ(t.value("IPTC:ObjectName").toString(), title);
            EXPECT_EQ(t.value("IPTC:Keywords").toArray(), keywords);
            EXPECT_EQ(t.value("IPTC:CopyrightNotice").toString(), "(c) Maker");
            EXPECT_EQ(t.value("IPTC:Caption-Abstract").toString(), "A ring");
        }
        EXPECT_EQ(t.value("XMP-dc:Title").toString(), title);
        EXPECT_EQ(t.value("XMP-dc:Subject").toArray(), keywords);
        EXPECT_EQ(t.value("XMP-dc:Rights").toString(), "(c) Maker");
        EXPECT_EQ(t.value("XMP-dc:Description").toString(), "A ring");
        EXPECT_EQ(t.value("XMP-tiff:Orientation").toInt(1), 1);
        // A JPEG's EXIF and a TIFF's own tag: upright.
        EXPECT_EQ(t.value("IFD0:Orientation").toInt(1), 1);
        EXPECT_FALSE(t.contains("ExifTool:Warning")) << t.value("ExifTool:Warning").toString().toStdString();
    }
}

// Colour profiles as colour-managed programs apply them, ImageMagick's -profile the judge. A CMYK JPEG or
// TIFF (in strips, tiles or planes) carrying its printer's profile (a SWOP profile, as print shops write
// them) opens converted
// through it: the green 32,192,64 a print shop's file holds shows 59,181,84, not the 58,255,0 of the plain
// complement. Written again as CMYK JPEG it goes through the same profile.
TEST(PictureFiles, CmykWithItsProfileOpensThroughIt)
{
    using qzl::imaging::test::fromPam;
    using qzl::imaging::test::kSrgbProfile;
    using qzl::imaging::test::magickOutput;
    const QString cmykProfile = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    ASSERT_TRUE(QFileInfo::exists(cmykProfile)) << "libgs-common's profiles are missing";
    const QString dir = qzl::test::freshDir(QStringLiteral("cmyk"));
    const QString src = dir + QStringLiteral("/src.png");
    ASSERT_TRUE(magick({"-size", "48x32", "gradient:red-lime", "-fill", "rgb(32,192,64)", "-draw",
                        "rectangle 8,8 40,24", "-depth", "8", src}));
    const struct
    {
        const char *file;
        QStringList options;
    } kinds[] = {
        {"cmyk.jpg", {"-quality", "95"}},
        {"cmyk.tif", {}},
        {"cmyk16.tif", {"-depth", "16"}},
        {"cmyk-tiled.tif", {"-define", "tiff:tile-geometry=16x16"}},
        {"cmyk-planar.tif", {"-compress", "Zip"}},  // made planar by tiffcp below
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.file);
        const QString path = dir + QLatin1Char('/') + QLatin1String(kind.file);
        QStringList arguments{src, "-profile", kSrgbProfile, "-profile", cmykProfile};
        ASSERT_TRUE(magick(arguments << kind.options << path));
        if (QLatin1String(kind.file).contains(QLatin1String("planar"))) {
            // ImageMagick writes CMYK in one plane whatever it is told; libtiff's own copier splits it.
            QProcess split;
            split.start(QStringLiteral("tiffcp"), {"-p", "separate", "-c", "zip", path, path + ".tmp"});
            ASSERT_TRUE(split.waitForFinished(60000) && split.exitCode() == 0);
            ASSERT_TRUE(QFile::remove(path) && QFile::rename(path + ".tmp", path));
        }
        const QImage shown = fromPam(magickOutput({path, "-profile", kSrgbProfile, "-depth", "8", "pam:-"}));
        ASSERT_FALSE(shown.isNull());
        const Picture p = readPicture(path);
        // Within the rounding of 8-bit samples through the profile's tables (ImageMagick works in 16 bits).
        std::string where;
        EXPECT_LE(visibleDifference(p.image, shown, &where), 3) << where;
        EXPECT_LE(std::abs(p.image.pixelColor(24, 16).green() - 181), 2);
    }
    // Saved again as CMYK JPEG: the inks come from the same profile, which the file carries (the plain
    // complement's inks, read through it, show other colours).
    Picture p = readPicture(dir + QStringLiteral("/cmyk.jpg"));
    ASSERT_TRUE(p.io.colourMode == ColourCmyk || p.io.colourMode == ColourYCbCrK);
    const QString again = dir + QStringLiteral("/again.jpg");
    writePicture(again, p);
    EXPECT_EQ(magickOutput({again, "icc:-"}), qzl::test::readFile(cmykProfile));
    const QImage shownAgain = fromPam(magickOutput({again, "-profile", kSrgbProfile, "-depth", "8", "pam:-"}));
    EXPECT_LE(qzl::imaging::test::meanDifference(shownAgain, p.image), 6.0);
}

namespace {

// A copy of an ICC profile whose tags of those signatures hold nothing: damaged as colour management
// finds it (the header and tag table are whole).
QByteArray damagedProfile(const QString &path, std::initializer_list<const char *> emptied)
{
    QByteArray icc = fileBytes(path);
    auto be32 = [&icc](qsizetype at) {
        return quint32(uchar(icc[at])) << 24 | quint32(uchar(icc[at + 1])) << 16 |
               quint32(uchar(icc[at + 2])) << 8 | quint32(uchar(icc[at + 3]));
    };
    for (quint32 i = 0; icc.size() >= 132 && i < be32(128); ++i)
        for (const char *signature : emptied)
            if (icc.mid(132 + 12 * qsizetype(i), 4) == signature)
                icc.replace(132 + 12 * qsizetype(i) + 8, 4, QByteArray(4, '\0'));
    return icc;
}

} // namespace

// A picture whose embedded profile is damaged (colour management cannot use it) opens and saves as it
// would without one, as ImageMagick shows it without converting: a CMYK JPEG and a CMYK TIFF from a print
// shop read their inks as the plain complement (it read as damaged, and printed as an empty frame); an
// RGB picture saved as BMP keeps its numbers (the save failed, asking to check the folder and the disk).
TEST(PictureFiles, PictureWithADamagedProfileOpensAndSavesAsWithoutOne)
{
    using qzl::imaging::test::fromPam;
    using qzl::imaging::test::kAdobeRgbProfile;
    using qzl::imaging::test::kSrgbProfile;
    using qzl::imaging::test::magickOutput;
    const QString cmykProfile = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    ASSERT_TRUE(QFileInfo::exists(cmykProfile)) << "libgs-common's profiles are missing";
    const QString dir = qzl::test::freshDir(QStringLiteral("damaged-profile"));
    const QString badCmyk =
        qzl::test::writeFile(dir + QStringLiteral("/cmyk.icc"),
                             damagedProfile(cmykProfile, {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"}));
    const QString badRgb =
        qzl::test::writeFile(dir + QStringLiteral("/rgb.icc"), damagedProfile(kAdobeRgbProfile, {"rXYZ"}));
    const QString src = dir + QStringLiteral("/src.png");
    ASSERT_TRUE(magick({"-size", "48x32", "gradient:red-lime", "-fill", "rgb(32,192,64)", "-draw",
                        "rectangle 8,8 40,24", "-depth", "8", src}));
    const struct
    {
        const char *file;
        QStringList made; // ImageMagick's arguments after the source
        QString profile;  // the damaged profile put in its place
    } files[] = {
        {"cmyk.jpg", {"-profile", kSrgbProfile, "-profile", cmykProfile, "-quality", "95"}, badCmyk},
        {"cmyk.tif", {"-profile", kSrgbProfile, "-profile", cmykProfile}, badCmyk},
        {"rgb.jpg", {"-profile", kSrgbProfile, "-profile", kAdobeRgbProfile, "-quality", "95"}, badRgb},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const QString path = dir + QLatin1Char('/') + QLatin1String(f.file);
        ASSERT_TRUE(magick(QStringList{src} << f.made << path));
        QProcess tag;
        tag.start(QStringLiteral("exiftool"),
                  {"-q", "-overwrite_original", "-icc_profile<=" + f.profile, path});
        ASSERT_TRUE(tag.waitForFinished(60000) && tag.exitCode() == 0)
            << tag.readAllStandardError().toStdString();
        const QImage shown = fromPam(magickOutput({path, "-colorspace", "sRGB", "-depth", "8", "pam:-"}));
        ASSERT_FALSE(shown.isNull());
        Picture p;
        try {
            p = readPicture(path);
        } catch (const ImagingError &e) {
            ADD_FAILURE() << e.detail().toStdString();
            continue;
        }
        std::string where;
        EXPECT_LE(visibleDifference(p.image, shown, &where), 1) << where;
        // Saved where no profile goes: the numbers as they were shown.
        const QString bmp = path + QStringLiteral(".bmp");
        try {
            writePicture(bmp, p);
        } catch (const ImagingError &e) {
            ADD_FAILURE() << e.detail().toStdString();
            continue;
        }
        EXPECT_LE(visibleDifference(fromPam(magickOutput({bmp, "-depth", "8", "pam:-"})), shown, &where), 1)
            << where;
    }
}

// A picture in Adobe RGB saved in each format, as every other program then shows it (-profile to sRGB
// the judge): the formats that carry a profile carry it (JPEG, PNG, TIFF, the JP2 colr box); the others
// get the colours converted to sRGB, not the Adobe RGB numbers without their profile.
TEST(PictureFiles, AdobeRgbPictureSavedInEachFormatShowsItsColours)
{
    using qzl::imaging::test::fromPam;
    using qzl::imaging::test::kAdobeRgbProfile;
    using qzl::imaging::test::kSrgbProfile;
    using qzl::imaging::test::magickOutput;
    const QString dir = qzl::test::freshDir(QStringLiteral("adobe"));
    const QString src = dir + QStringLiteral("/src.png");
    ASSERT_TRUE(magick({"-size", "48x32", "gradient:red-lime", "-fill", "rgb(111,191,76)", "-draw",
                        "circle 24,16 30,16", "-depth", "8", src}));
    const QString adobe = dir + QStringLiteral("/adobe.png");
    ASSERT_TRUE(magick({src, "-profile", kSrgbProfile, "-profile", kAdobeRgbProfile, adobe}));
    const QImage shown = fromPam(magickOutput({adobe, "-profile", kSrgbProfile, "-depth", "8", "pam:-"}));
    ASSERT_FALSE(shown.isNull());
    const Picture p = readPicture(adobe);
    ASSERT_FALSE(p.io.iccProfile.isEmpty());
    const struct
    {
        const char *file;
        bool carriesProfile;
        double mean;  // lossy formats: the mean difference allowed
    } saves[] = {
        {"saved.jpg", true, 4.0},   {"saved.png", true, 0},     {"saved.tif", true, 0},   {"saved.jp2", true, 0},
        {"saved.bmp", false, 0},    {"saved.tga", false, 0},    {"saved.pcx", false, 0},  {"saved.dcx", false, 0},
        {"saved.ppm", false, 0},    {"saved.j2k", false, 0},    {"saved.gif", false, 3.0},
    };
    for (const auto &s : saves) {
        SCOPED_TRACE(s.file);
        const QString out = dir + QLatin1Char('/') + QLatin1String(s.file);
        writePicture(out, p);
        EXPECT_EQ(!magickOutput({out, "icc:-"}).isEmpty(), s.carriesProfile);
        const QImage back =
            fromPam(magickOutput({out, "-auto-orient", "-profile", kSrgbProfile, "-depth", "8", "pam:-"}));
        std::string where;
        if (s.mean > 0)
            EXPECT_LE(qzl::imaging::test::meanDifference(back, shown), s.mean);
        else
            EXPECT_LE(visibleDifference(back, shown, &where), 2) << where;
        // Read back by the program itself, as the window shows it.
        const Picture again = readPicture(out);
        EXPECT_LE(qzl::imaging::test::meanDifference(shownInSrgb(again.image, again.io.iccProfile), shown), 4.0);
    }
    // The same through Save As in the OS/2 bitmap entry.
    const QByteArray os2 = encodePicture(p, PictureFormat::Os2Bmp);
    const QImage os2Back = readPicture(os2, QStringLiteral("os2.bmp")).image;
    EXPECT_LE(visibleDifference(os2Back, shown), 2);
}

namespace {

// A DNG laid out as cameras and converters write it: IFD0 a small RGB preview (magenta, 32 x 24), the
// picture itself in a raw sub-directory of w x h 16-bit linear RGB, with `compression` (1: none).
QByteArray layeredDng(const QString &path, int w, int h, uint16_t compression = COMPRESSION_NONE)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    const unsigned char version[4] = {1, 4, 0, 0};
    // The preview.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 24);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_MAKE, "Maker");
    TIFFSetField(tif, TIFFTAG_MODEL, "Model");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Maker Model");
    uint64_t subIfd = 0;
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subIfd);
    std::vector<unsigned char> preview(32 * 3);
    for (int x = 0; x < 32; ++x) {
        preview[3 * x] = 255;
        preview[3 * x + 1] = 0;
        preview[3 * x + 2] = 255;
    }
    for (int y = 0; y < 24; ++y)
        TIFFWriteScanline(tif, preview.data(), uint32_t(y), 0);
    TIFFWriteDirectory(tif);
    // The raw picture: red rising to the right, blue downwards.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892);  // LinearRaw
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<quint16> pixels(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            quint16 *p = pixels.data() + (size_t(y) * w + x) * 3;
            p[0] = quint16(8000 + 40000 * x / w);
            p[1] = 20000;
            p[2] = quint16(8000 + 40000 * y / h);
        }
    // Raw, as it is: a coding the library knows nothing of is written all the same.
    TIFFWriteRawStrip(tif, 0, pixels.data(), tmsize_t(pixels.size() * 2));
    TIFFClose(tif);
    return qzl::test::readFile(path);
}

}  // namespace

// A DNG as cameras write it opens as its picture, developed by LibRaw, whatever its name: not as the
// preview of its first directory. LibRaw's own dcraw_emu (camera white balance, sRGB) is the judge.
TEST(PictureFiles, DngOpensAsItsPictureNotItsPreview)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("dng"));
    const QString path = dir + QStringLiteral("/shot.dng");
    const QByteArray dng = layeredDng(path, 120, 80);
    ASSERT_FALSE(dng.isEmpty());
    EXPECT_EQ(formatFromContent(dng), PictureFormat::Raw);
    EXPECT_EQ(formatFromFileName(path), PictureFormat::Raw);
    EXPECT_TRUE(openFilter().contains(QStringLiteral("*.dng")));
    QProcess developer;
    developer.start(QStringLiteral("dcraw_emu"), {"-w", "-Z", "-", path});
    ASSERT_TRUE(developer.waitForFinished(60000) && developer.exitCode() == 0)
        << "dcraw_emu (libraw-bin): " << developer.readAllStandardError().toStdString();
    const QImage expected = qtRead(developer.readAllStandardOutput(), "ppm");
    ASSERT_EQ(expected.size(), QSize(120, 80));
    // By its name, by its content under another name (as "Open with" may hand it over), from memory.
    for (const QString &name : {path, qzl::test::writeFile(dir + QStringLiteral("/shot.tif"), dng)}) {
        SCOPED_TRACE(name.toStdString());
        const Picture p = readPicture(name);
        EXPECT_EQ(firstDifference(p.image, expected), std::string());
        PictureDocument window;
        window.load(name);
        EXPECT_EQ(window.image().size(), QSize(120, 80));
    }
    EXPECT_EQ(readPicture(dng, QString()).image.size(), QSize(120, 80));
    EXPECT_EQ(pageCount(path), 1);
}

namespace {

// An 8 x 8 RGB TIFF of `bits` a sample, its strip written as it is under `compression`.
QString rawTiff(const QString &path, int bits, uint16_t compression)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    const QByteArray strip(8 * 8 * 3 * bits / 8, char(0x5a));
    TIFFWriteRawStrip(tif, 0, const_cast<char *>(strip.constData()), strip.size());
    TIFFClose(tif);
    return path;
}

}  // namespace

// Valid files of kinds the program does not read are refused as that, not as damaged files: a DNG whose
// raw data LibRaw cannot decode (a coding it lacks), a JPEG of 12-bit samples, a TIFF of 12-bit samples
// and one coded as JPEG 2000 (which libtiff does not decode).
TEST(PictureFiles, ValidButUnreadableFilesAreRefusedAsNotSupported)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("unsupported"));
    // JPEG XL in a DNG (version 1.7 of the format); LibRaw 0.20 does not know it.
    const QString dng = dir + QStringLiteral("/jxl.dng");
    ASSERT_FALSE(layeredDng(dng, 64, 48, 52546).isEmpty());
    // An 8 x 8 mid-grey 12-bit baseline JPEG (extended sequential, SOF1): one DC table with a single
    // code for "no difference", one AC table with a single code for "end of block".
    const QByteArray jpeg12 = QByteArray::fromHex(
        "ffd8"
        "ffdb0083" "10" + QByteArray("0001").repeated(64) +  // 16-bit quantisation, all 1
        "ffc1000b" "0c" "0008" "0008" "01" "011100"         // 12 bits, 8 x 8, one component
        "ffc40014" "00" "01000000000000000000000000000000" "00"
        "ffc40014" "10" "01000000000000000000000000000000" "00"
        "ffda0008" "01" "0100" "003f00"
        "3f"                                                // DC: no difference, AC: end of block
        "ffd9");
    const QString path12 = qzl::test::writeFile(dir + QStringLiteral("/12bit.jpg"), jpeg12);
    const QString tiff12 = rawTiff(dir + QStringLiteral("/12bit.tif"), 12, COMPRESSION_NONE);
    const QString tiffJp2 = rawTiff(dir + QStringLiteral("/jp2000.tif"), 8, 34712);
    for (const QString &path : {dng, path12, tiff12, tiffJp2}) {
        SCOPED_TRACE(path.toStdString());
        try {
            readPicture(path);
            ADD_FAILURE() << "opened";
        } catch (const ImagingError &e) {
            EXPECT_EQ(e.reason(), ImagingError::NotSupported) << e.detail().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("does not read this kind of picture")))
                << e.message().toStdString();
        }
    }
}
