#include "platform/imaging/detail/Codecs.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <tiffio.h>

namespace qzl::imaging::detail {
namespace {

constexpr ttag_t kTagXpComment = 40092;

// Memory stream for TIFFClientOpen.
struct Stream
{
    QByteArray data;
    toff_t pos = 0;
};

tsize_t streamRead(thandle_t h, tdata_t buf, tsize_t size)
{
    auto *s = static_cast<Stream *>(h);
    const toff_t left = s->pos < toff_t(s->data.size()) ? toff_t(s->data.size()) - s->pos : 0;
    const tsize_t n = tsize_t(std::min<toff_t>(left, toff_t(size)));
    if (n > 0)
        std::memcpy(buf, s->data.constData() + s->pos, size_t(n));
    s->pos += toff_t(n);
    return n;
}

tsize_t streamWrite(thandle_t h, tdata_t buf, tsize_t size)
{
    auto *s = static_cast<Stream *>(h);
    const toff_t end = s->pos + toff_t(size);
    if (end > toff_t(s->data.size()))
        s->data.resize(qsizetype(end));
    std::memcpy(s->data.data() + s->pos, buf, size_t(size));
    s->pos = end;
    return size;
}

toff_t streamSeek(thandle_t h, toff_t off, int whence)
{
    auto *s = static_cast<Stream *>(h);
    toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? toff_t(s->data.size()) : 0;
    s->pos = base + off;
    return s->pos;
}

int streamClose(thandle_t)
{
    return 0;
}
toff_t streamSize(thandle_t h)
{
    return toff_t(static_cast<Stream *>(h)->data.size());
}
int streamMap(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}
void streamUnmap(thandle_t, tdata_t, toff_t) {}

thread_local QString t_lastError;
// Set by any error of the library, and by a JPEG-coded strip or tile that libjpeg found corrupt (it only
// warns and fills in grey): some decoders (CCITT fax) report bad data and carry on as if they had read it.
thread_local bool t_badData = false;

void errorHandler(const char *, const char *fmt, va_list ap)
{
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    t_lastError = QString::fromLocal8Bit(buf);
    t_badData = true;
}

void warningHandler(const char *module, const char *fmt, va_list ap)
{
    if (!module || std::strcmp(module, "JPEGLib") != 0)
        return;
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    const QString text = QString::fromLocal8Bit(buf);
    if (text.contains(QLatin1String("Corrupt JPEG data")) || text.contains(QLatin1String("Premature end"))) {
        t_badData = true;
        t_lastError = text;
    }
}

TIFFExtendProc g_parentExtender = nullptr;

const TIFFFieldInfo kExtraFields[] = {
    {kTagXpComment, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_BYTE, FIELD_CUSTOM, 1, 1,
     const_cast<char *>("XPComment")},
};

void tagExtender(TIFF *tif)
{
    TIFFMergeFieldInfo(tif, kExtraFields, 1);
    if (g_parentExtender)
        g_parentExtender(tif);
}

void setUpLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(errorHandler);
        TIFFSetWarningHandler(warningHandler);
        g_parentExtender = TIFFSetTagExtender(tagExtender);
    });
}

TIFF *openStream(Stream &s, const char *mode)
{
    setUpLibrary();
    t_lastError.clear();
    // No single buffer of the library beyond what the largest picture needs (a strip or tile that
    // claims more is refused instead of allocated).
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxPixels) * 4);
    TIFF *tif = TIFFClientOpenExt("memory", mode, &s, streamRead, streamWrite, streamSeek, streamClose,
                                  streamSize, streamMap, streamUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// Whether this libtiff hands the IPTC tag out as 32-bit words (older releases) rather than as bytes.
bool iptcWords(TIFF *tif)
{
    const TIFFField *field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
    return field && TIFFFieldDataType(field) == TIFF_LONG;
}

// IPTC-NAA records up to the end of the last one (a TIFF tag holds them padded to whole words).
QByteArray iptcWithoutPadding(const QByteArray &data)
{
    qsizetype at = 0;
    while (at + 5 <= data.size() && uchar(data[at]) == 0x1c) {
        const quint16 n = quint16(uchar(data[at + 3]) << 8 | uchar(data[at + 4]));
        if (n & 0x8000)
            return data; // an extended record: kept as it is
        if (at + 5 + n > data.size())
            break;
        at += 5 + n;
    }
    return data.left(at);
}

QString lastError(const char *fallback)
{
    return t_lastError.isEmpty() ? QString::fromLatin1(fallback) : t_lastError;
}

// The rows of a picture stored in tiles, or in planes of one sample each, gathered a band at a time (a
// row of tiles, a strip) into rows of interleaved samples as a contiguous strip holds them.
class Bands
{
public:
    Bands(TIFF *tif, uint32_t w, uint32_t h, int spp, int bytes)
        : m_tif(tif), m_w(w), m_h(h), m_spp(spp), m_bytes(bytes), m_tiled(TIFFIsTiled(tif))
    {
        uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        m_planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
        if (m_tiled) {
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &m_chunkW);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &m_bandH);
        } else {
            m_chunkW = w;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &m_bandH);
            m_bandH = std::min(m_bandH, h);
        }
        // A tile or strip no picture inside the limits needs is a damaged file: row() says so.
        const uint64_t chunk = m_tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
        if (m_chunkW > uint32_t(kMaxSide) || m_bandH > uint32_t(kMaxSide) || chunk > uint64_t(kMaxPixels) * 8)
            m_chunkW = m_bandH = 0;
        else
            m_chunk.resize(size_t(chunk));
    }

    // The samples of row y, rows asked for from top to bottom; null when the data cannot be read.
    const unsigned char *row(uint32_t y)
    {
        if (m_chunkW == 0 || m_bandH == 0)
            return nullptr;
        if (m_band.empty() || y < m_top || y >= m_top + m_bandH) {
            m_top = y - y % m_bandH;
            if (!load())
                return nullptr;
        }
        return m_band.data() + size_t(y - m_top) * m_w * m_spp * m_bytes;
    }

private:
    bool load()
    {
        const uint32_t rows = std::min(m_bandH, m_h - m_top);
        const size_t pixel = size_t(m_spp) * m_bytes;
        const int chunkSamples = m_planes == 1 ? m_spp : 1;
        m_band.assign(size_t(rows) * m_w * pixel, 0);
        for (uint32_t x0 = 0; x0 < m_w; x0 += m_chunkW) {
            for (int p = 0; p < m_planes; ++p) {
                const tmsize_t got =
                    m_tiled ? TIFFReadTile(m_tif, m_chunk.data(), x0, m_top, 0, uint16_t(p))
                            : TIFFReadEncodedStrip(m_tif, TIFFComputeStrip(m_tif, m_top, uint16_t(p)),
                                                   m_chunk.data(), tmsize_t(m_chunk.size()));
                if (got < 0 || t_badData)
                    return false;
                const uint32_t cols = std::min(m_chunkW, m_w - x0);
                const size_t need = (size_t(rows - 1) * m_chunkW + cols) * chunkSamples * m_bytes;
                if (size_t(got) < need && m_tiled)
                    return false;
                for (uint32_t r = 0; r < rows; ++r) {
                    const unsigned char *from = m_chunk.data() + size_t(r) * m_chunkW * chunkSamples * m_bytes;
                    unsigned char *to = m_band.data() + (size_t(r) * m_w + x0) * pixel;
                    if (size_t(from - m_chunk.data()) + size_t(cols) * chunkSamples * m_bytes > size_t(got))
                        return false;  // a strip shorter than its rows
                    if (m_planes == 1) {
                        std::memcpy(to, from, cols * pixel);
                        continue;
                    }
                    for (uint32_t c = 0; c < cols; ++c)
                        std::memcpy(to + c * pixel + size_t(p) * m_bytes, from + size_t(c) * m_bytes, m_bytes);
                }
            }
        }
        return true;
    }

    TIFF *m_tif;
    uint32_t m_w, m_h;
    int m_spp, m_bytes;
    bool m_tiled;
    int m_planes = 1;
    uint32_t m_chunkW = 0, m_bandH = 0, m_top = 0;
    std::vector<unsigned char> m_band, m_chunk;
};

}  // namespace

int tiffPageCount(const QByteArray &data)
{
    Stream s{data};
    TIFF *tif = openStream(s, "rm");
    if (!tif)
        return 0;
    const int n = int(TIFFNumberOfDirectories(tif));
    TIFFClose(tif);
    return n;
}

Picture decodeTiff(const QByteArray &data)
{
    Stream s{data};
    TIFF *tif = openStream(s, "rm");
    if (!tif)
        throw ImagingError(lastError("not a TIFF file"));
    Picture pic;
    uint32_t w = 0, h = 0;
    uint16_t bps = 8, spp = 1, unit = RESUNIT_INCH, extraCount = 0;
    uint16_t *extra = nullptr;
    float xres = 0, yres = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (!sizeAllowed(w, h)) {
        TIFFClose(tif);
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(w).arg(h), ImagingError::TooLarge);
    }
    // Floating-point and complex samples are valid TIFF but nothing this reader converts; the RGBA
    // interface would refuse them as if the file were damaged (or read half floats as integers).
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (sampleFormat == SAMPLEFORMAT_IEEEFP || sampleFormat == SAMPLEFORMAT_COMPLEXINT
        || sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP) {
        TIFFClose(tif);
        throw ImagingError(QStringLiteral("%1-bit %2 samples are not supported")
                               .arg(bps)
                               .arg(sampleFormat == SAMPLEFORMAT_IEEEFP ? QStringLiteral("floating-point")
                                                                        : QStringLiteral("complex")),
                           ImagingError::NotSupported);
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) {
        TIFFClose(tif);
        throw ImagingError(QStringLiteral("compression %1 is not supported").arg(compression),
                           ImagingError::NotSupported);
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    pic.io.bitsPerSample = bps;
    pic.io.samplesPerPixel = spp;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)
        && xres > 0 && yres > 0 && unit != RESUNIT_NONE) {
        const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        pic.io.dpiX = int(std::nearbyint(xres * f));
        pic.io.dpiY = int(std::nearbyint(yres * f));
    }
    char *software = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software)
        pic.io.software = QString::fromLatin1(software);
    uint32_t xpCount = 0;
    void *xpData = nullptr;
    if (TIFFGetField(tif, kTagXpComment, &xpCount, &xpData) && xpData && xpCount >= 2) {
        QString text = QString::fromUtf16(static_cast<const char16_t *>(xpData), qsizetype(xpCount / 2));
        while (text.endsWith(QChar(0)))
            text.chop(1);
        pic.io.xpComment = text;
    }
    uint32_t profileLength = 0;
    void *profile = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile && profileLength > 0)
        pic.io.iccProfile = QByteArray(static_cast<const char *>(profile), qsizetype(profileLength));
    uint32_t xmpLength = 0;
    void *xmp = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmpLength, &xmp) && xmp && xmpLength > 0) {
        pic.io.xmpPacket = QByteArray(static_cast<const char *>(xmp), qsizetype(xmpLength));
        if (orientation != ORIENTATION_TOPLEFT)
            xmpUpright(pic.io.xmpPacket);
    }
    uint32_t iptcCount = 0;
    void *iptc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &iptcCount, &iptc) && iptc && iptcCount > 0 &&
        iptcCount < (1u << 28)) {
        QByteArray records;
        if (iptcWords(tif)) {
            // Counted in 32-bit words, which the library turned to this machine's order.
            records = QByteArray(static_cast<const char *>(iptc), qsizetype(iptcCount) * 4);
            if (TIFFIsByteSwapped(tif))
                TIFFSwabArrayOfLong(reinterpret_cast<uint32_t *>(records.data()), tmsize_t(iptcCount));
        } else {
            records = QByteArray(static_cast<const char *>(iptc), qsizetype(iptcCount));
        }
        pic.io.iptcRecords = iptcWithoutPadding(records);
    }
    pic.alphaEnabled = extraCount > 0;
    uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool associated = extra && extraCount > 0 && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    pic.image = QImage(int(w), int(h), QImage::Format_ARGB32);
    if (pic.image.isNull()) {
        TIFFClose(tif);
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    }
    auto straighten = [&](int r, int g, int b, int a) {
        // Associated alpha is premultiplied; our pixels are straight.
        if (associated && a > 0 && a < 255) {
            r = std::min(255, (r * 255 + a / 2) / a);
            g = std::min(255, (g * 255 + a / 2) / a);
            b = std::min(255, (b * 255 + a / 2) / a);
        }
        return qRgba(r, g, b, a);
    };
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
    uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    // CMYK with an alpha sample: the RGBA interface would drop the alpha.
    const bool cmyk = photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && (spp == 4 || spp == 5);
    if ((bps == 8 || bps == 16) && (rgb || grey || cmyk)) {
        // The common cases read as they are: the RGBA interface would premultiply unassociated alpha,
        // and it drops the alpha of CMYK and would take CMYK past its profile. Contiguous strips are
        // read a row at a time; tiles and planes a band at a time.
        const bool scanlines = planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif);
        std::vector<unsigned char> row(scanlines ? size_t(TIFFScanlineSize(tif)) + 16 : 0);
        std::optional<Bands> bands;
        if (!scanlines) {
            try {
                bands.emplace(tif, w, h, spp, bps / 8);
            } catch (...) {
                TIFFClose(tif);
                throw;
            }
        }
        std::vector<int> v(spp);
        // CMYK with its profile: the inks through it, as colour-managed programs show them.
        std::optional<ProfileTransform> inks;
        std::vector<unsigned char> inkRow;
        if (cmyk && iccColourSpace(pic.io.iccProfile) == "CMYK") {
            // A damaged profile: the inks as without one (and no profile that a save would go through).
            if (!profileUsable(pic.io.iccProfile, PixelLayout::Cmyk)) {
                pic.io.iccProfile.clear();
            } else {
                try {
                    inks.emplace(pic.io.iccProfile, PixelLayout::Cmyk, QByteArray(), PixelLayout::ArgbWords);
                    inkRow.resize(size_t(w) * 4);
                } catch (...) {
                    TIFFClose(tif);
                    throw;
                }
            }
        }
        t_badData = false;
        for (uint32_t y = 0; y < h; ++y) {
            const unsigned char *samples = nullptr;
            try {
                samples = scanlines ? (TIFFReadScanline(tif, row.data(), y, 0) < 0 ? nullptr : row.data())
                                    : bands->row(y);
            } catch (...) {  // a band that cannot be allocated
                TIFFClose(tif);
                throw;
            }
            if (!samples || t_badData) {
                const QString why = lastError("the TIFF data is damaged");
                TIFFClose(tif);
                throw ImagingError(why);
            }
            QRgb *out = reinterpret_cast<QRgb *>(pic.image.scanLine(int(y)));
            const unsigned char *s8 = samples;
            // libtiff hands out 16-bit samples in the machine's byte order.
            const uint16_t *s16 = reinterpret_cast<const uint16_t *>(samples);
            for (uint32_t x = 0; x < w; ++x) {
                for (int i = 0; i < spp; ++i)
                    v[i] = bps == 8 ? s8[size_t(x) * spp + i] : (s16[size_t(x) * spp + i] + 128) / 257;
                if (inks) {
                    const int a = spp == 5 ? v[4] : 255;
                    unsigned char *ink = inkRow.data() + 4 * size_t(x);
                    for (int i = 0; i < 4; ++i)
                        ink[i] = uchar(
                            associated && a > 0 && a < 255 ? std::min(255, (v[i] * 255 + a / 2) / a) : v[i]);
                    out[x] = qRgba(0, 0, 0, a);
                } else if (cmyk) {
                    const int k = 255 - v[3];
                    auto ink = [k](int c) { return (k * (255 - c) + 127) / 255; };
                    out[x] = straighten(ink(v[0]), ink(v[1]), ink(v[2]), spp == 5 ? v[4] : 255);
                } else if (rgb)
                    out[x] = straighten(v[0], v[1], v[2], spp == 4 ? v[3] : 255);
                else
                    out[x] = straighten(v[0], v[0], v[0], spp == 2 ? v[1] : 255);
            }
            // The alpha each pixel got above stays: the transform writes colour only.
            if (inks)
                inks->convert(inkRow.data(), out, int(w));
        }
        TIFFClose(tif);
        pic.image = upright(std::move(pic.image), orientation);
        return pic;
    }
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why)) {
        // The library says "Sorry, can not handle ..." of a valid file of a kind it does not convert
        // (other sample sizes, colour spaces it lacks); anything else is a file missing what it needs.
        const bool unsupported = std::strncmp(why, "Sorry", 5) == 0;
        TIFFClose(tif);
        throw ImagingError(QString::fromLocal8Bit(why),
                           unsupported ? ImagingError::NotSupported : ImagingError::Failed);
    }
    std::vector<uint32_t> raster(size_t(w) * h);
    t_badData = false;
    // Stop at the first strip or tile that cannot be read instead of handing out a picture with holes.
    // The raster is asked for in the file's own orientation, so that it comes as stored, row by row:
    // the library would only mirror it, never turn it for the orientations that swap the sides.
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), orientation, 1) || t_badData) {
        const QString why = lastError("the TIFF data is damaged");
        TIFFClose(tif);
        throw ImagingError(why);
    }
    TIFFClose(tif);
    for (uint32_t y = 0; y < h; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(pic.image.scanLine(int(y)));
        const uint32_t *in = raster.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = in[x];
            // The RGBA interface hands out premultiplied colour whenever there is alpha.
            const int a = pic.alphaEnabled ? int(TIFFGetA(p)) : 255;
            int r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
            if (pic.alphaEnabled && a > 0 && a < 255) {
                r = std::min(255, (r * 255 + a / 2) / a);
                g = std::min(255, (g * 255 + a / 2) / a);
                b = std::min(255, (b * 255 + a / 2) / a);
            }
            out[x] = qRgba(r, g, b, a);
        }
    }
    pic.image = upright(std::move(pic.image), orientation);
    return pic;
}

QByteArray encodeTiff(const Picture &picture)
{
    const QImage img = toArgb(picture.image);
    Stream s;
    TIFF *tif = openStream(s, "w");
    if (!tif)
        throw ImagingError(lastError("cannot create the TIFF data"));
    const bool alpha = picture.alphaEnabled;
    const int spp = alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(img.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, 2);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(picture.io.dpiX));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(picture.io.dpiY));
    const QByteArray software = picture.io.software.toLatin1();
    if (!software.isEmpty())
        TIFFSetField(tif, TIFFTAG_SOFTWARE, software.constData());
    QByteArray xp;
    if (!picture.io.xpComment.isEmpty()) {
        xp = QByteArray(reinterpret_cast<const char *>(picture.io.xpComment.utf16()),
                        picture.io.xpComment.size() * 2);
        xp.append('\0').append('\0');
        TIFFSetField(tif, kTagXpComment, uint32_t(xp.size()), xp.constData());
    }
    if (iccColourSpace(picture.io.iccProfile) == "RGB ")
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(picture.io.iccProfile.size()),
                     picture.io.iccProfile.constData());
    if (!picture.io.xmpPacket.isEmpty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(picture.io.xmpPacket.size()),
                     picture.io.xmpPacket.constData());
    QByteArray iptc = picture.io.iptcRecords;
    if (!iptc.isEmpty()) {
        iptc.append(
            QByteArray((4 - iptc.size() % 4) % 4, '\0')); // whole 32-bit words, as other writers pad it
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(iptcWords(tif) ? iptc.size() / 4 : iptc.size()),
                     iptc.constData());
    }
    std::vector<unsigned char> row(size_t(img.width()) * spp);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        unsigned char *d = row.data();
        for (int x = 0; x < img.width(); ++x) {
            *d++ = qRed(in[x]);
            *d++ = qGreen(in[x]);
            *d++ = qBlue(in[x]);
            if (alpha)
                *d++ = qAlpha(in[x]);
        }
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
            const QString why = lastError("cannot write the TIFF data");
            TIFFClose(tif);
            throw ImagingError(why);
        }
        try {
            encodeProgress(y + 1, img.height());
        } catch (...) {
            TIFFClose(tif);
            throw;
        }
    }
    TIFFClose(tif);
    return s.data;
}

}  // namespace qzl::imaging::detail
