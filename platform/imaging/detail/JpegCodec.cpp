#include "platform/imaging/detail/Codecs.h"
#include "platform/imaging/detail/Parallel.h"

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include <jpeglib.h>
#include <jerror.h>

namespace qzl::imaging::detail {
namespace {

// libjpeg's own error_exit ends the process; ours jumps back to the caller's setjmp.
struct ErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool damaged = false;  // a warning that means lost picture data
};

void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void silentMessage(j_common_ptr) {}

// Warnings are counted, not printed. A premature end or a broken data segment decodes with grey or
// garbled rows, so the file counts as damaged; harmless ones (extraneous bytes before a marker, which
// some cameras write) do not.
void noteMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    ++err->pub.num_warnings;
    const int code = err->pub.msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC || code == JWRN_NOT_SEQUENTIAL)
        err->damaged = true;
}

// A decompressor's error manager: errors jump back to the caller's setjmp, warnings are noted.
void useErrorManager(jpeg_decompress_struct &cinfo, ErrorManager &err)
{
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = silentMessage;
    err.pub.emit_message = noteMessage;
}

int colourModeOf(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_RGB: return ColourRgb;
    case JCS_GRAYSCALE: return ColourGrey;
    case JCS_CMYK: return ColourCmyk;
    case JCS_YCCK: return ColourYCbCrK;
    default: return ColourYCbCr;
    }
}

// The profile goes with the samples it describes: an RGB one into an RGB-coded or YCbCr file, not
// into the grey or CMYK file the colour mode asks for.
bool profileFits(const QByteArray &profile, int mode)
{
    const QByteArray space = iccColourSpace(profile);
    if (mode == ColourGrey)
        return space == "GRAY";
    if (mode == ColourCmyk || mode == ColourYCbCrK)
        return space == "CMYK";
    return space == "RGB ";
}

constexpr int kQuality = 90;
constexpr const char kExifPrefix[] = "Exif\0\0";
// The namespaces that head XMP's APP1 segments, with their terminating NUL.
constexpr const char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";
constexpr const char kXmpExtensionPrefix[] = "http://ns.adobe.com/xmp/extension/";
constexpr const char kPhotoshopPrefix[] = "Photoshop 3.0";
constexpr quint16 kIptcResource = 0x0404;

QByteArray segmentBody(jpeg_saved_marker_ptr m, const char *prefix)
{
    const size_t n = std::strlen(prefix) + 1;
    if (m->data_length < n || std::memcmp(m->data, prefix, n) != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(m->data) + n, qsizetype(m->data_length - n));
}

// The IPTC-NAA records of Photoshop's image resources (8BIM blocks: type, id, padded Pascal name,
// size, data padded to even). The other resources (thumbnails, resolution, slices) describe the
// pixels as they were and are not kept.
QByteArray iptcFromResources(const QByteArray &r)
{
    QByteArray iptc;
    auto u16 = [&r](qsizetype at) { return quint16(uchar(r[at]) << 8 | uchar(r[at + 1])); };
    qsizetype at = 0;
    while (at + 7 <= r.size() && r.mid(at, 4) == "8BIM") {
        const quint16 id = u16(at + 4);
        const int nameLength = uchar(r[at + 6]);
        at += 6 + ((nameLength + 2) & ~1);
        if (at + 4 > r.size())
            break;
        const quint32 size = quint32(u16(at)) << 16 | u16(at + 2);
        at += 4;
        if (size > quint32(r.size() - at))
            break;
        if (id == kIptcResource)
            iptc += r.mid(at, qsizetype(size));
        at += qsizetype((size + 1) & ~1u);
    }
    return iptc;
}

// An APP13 segment of one image resource holding the IPTC-NAA records.
QByteArray photoshopSegment(const QByteArray &iptc)
{
    QByteArray s(kPhotoshopPrefix, sizeof kPhotoshopPrefix);
    s += "8BIM";
    s += char(kIptcResource >> 8);
    s += char(kIptcResource & 0xff);
    s += QByteArray(2, '\0'); // empty name, padded to even
    const quint32 n = quint32(iptc.size());
    s += char(n >> 24);
    s += char(n >> 16);
    s += char(n >> 8);
    s += char(n);
    s += iptc;
    if (n & 1)
        s += '\0';
    return s;
}

// A JPEG that is valid but of a kind libjpeg does not decode here: other sample precisions (12 and
// 16-bit), lossless and hierarchical coding.
bool unsupportedKind(int code)
{
    return code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED || code == JERR_NOT_COMPILED ||
           code == JERR_ARITH_NOTIMPL;
}

// A large baseline picture is decoded in horizontal bands on several threads, each with its own
// decompressor over the same data: a band skips the rows above it (libjpeg then only undoes the
// entropy coding, which must run from the start: each band pays for the rows above it) and decodes
// its own rows straight into the bitmap. Skipping leaves the decompressor as reading those rows would
// (the upsampling's context rows included), so every band gives the rows a single pass gives.
// A band's start is chosen so that all bands take about as long, for entropy decoding taking about
// this share of the whole (a photograph at quality 90; a smoother picture finishes its later bands
// early).
constexpr double kEntropyShare = 0.6;
constexpr int kMaxBands = 3;
// Below this many output pixels a second thread is not worth starting.
constexpr qint64 kBandedPixels = qint64(1) << 20;

struct BandJob
{
    const QByteArray *data = nullptr;
    J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    unsigned scaleNum = 1, scaleDenom = 1;
    uchar *bits = nullptr;
    qsizetype stride = 0;
    unsigned first = 0, end = 0;  // output rows
    // What came of it.
    bool failed = false;
    bool damaged = false;
    int code = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

void decodeBand(BandJob &job)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    useErrorManager(cinfo, err);
    if (setjmp(err.jump)) {
        job.failed = true;
        job.code = err.pub.msg_code;
        std::memcpy(job.message, err.message, sizeof job.message);
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(job.data->constData()), job.data->size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = job.scaleNum;
    cinfo.scale_denom = job.scaleDenom;
    cinfo.out_color_space = job.colourSpace;
    jpeg_start_decompress(&cinfo);
    if (job.first > 0)
        jpeg_skip_scanlines(&cinfo, job.first);
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.output_scanline < job.end) {
        const unsigned y = cinfo.output_scanline;
        const unsigned n = std::min<unsigned>(kBatch, job.end - y);
        for (unsigned i = 0; i < n; ++i)
            rows[i] = job.bits + qsizetype(y + i) * job.stride;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    // The last band reads on to the end of the data, as a single pass does.
    if (cinfo.output_scanline == cinfo.output_height)
        jpeg_finish_decompress(&cinfo);
    else
        jpeg_abort_decompress(&cinfo);
    job.damaged = err.damaged;
    jpeg_destroy_decompress(&cinfo);
}

// The first output row of each band and the end (count + 1 values in `starts`); the count, or 0 when
// one pass is better. Needs the output dimensions.
int bandStarts(const jpeg_decompress_struct &cinfo, unsigned *starts)
{
    // The processors this process may run on: on fewer than the machine has (a program started with
    // an affinity), the rows every band skips would only add to the work of the few.
    int cores = int(std::thread::hardware_concurrency());
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = CPU_COUNT(&allowed);
#endif
    const int count = std::min(kMaxBands, cores);
    const unsigned height = cinfo.output_height;
    if (count < 2 || jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))
        || qint64(cinfo.output_width) * height < kBandedPixels)
        return 0;
#if JPEG_LIB_VERSION >= 70
    const unsigned rowsPerIMcu = unsigned(cinfo.max_v_samp_factor * cinfo.min_DCT_v_scaled_size);
#else
    const unsigned rowsPerIMcu = unsigned(cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
#endif
    // Band k takes share * start_k + size_k of a single pass; all alike when
    // size_0 = w, start_k+1 = w + (1 - share) * start_k, with w = share / (1 - (1 - share)^count).
    const double keep = 1 - kEntropyShare;
    const double w = kEntropyShare / (1 - std::pow(keep, count));
    double start = 0;
    starts[0] = 0;
    for (int k = 1; k < count; ++k) {
        start = w + keep * start;
        const unsigned row = unsigned(std::lround(start * height / std::max(1u, rowsPerIMcu))) * rowsPerIMcu;
        starts[k] = std::clamp(row, starts[k - 1], height);
    }
    starts[count] = height;
    for (int k = 0; k < count; ++k)
        if (starts[k + 1] <= starts[k])
            return 0;
    return count;
}

// Decodes the bands, the first on this thread; false with `failure` (the first failing band's) when one
// failed. `damaged` tells of lost data in any band.
bool decodeBands(BandJob *jobs, int count, bool &damaged, const BandJob *&failure)
{
    std::vector<std::thread> threads;
    for (int k = 1; k < count; ++k) {
        try {
            threads.emplace_back(decodeBand, std::ref(jobs[k]));
        } catch (const std::system_error &) {
            decodeBand(jobs[k]);
        }
    }
    decodeBand(jobs[0]);
    for (auto &t : threads)
        t.join();
    damaged = false;
    failure = nullptr;
    for (int k = 0; k < count; ++k) {
        damaged = damaged || jobs[k].damaged;
        if (jobs[k].failed && !failure)
            failure = &jobs[k];
    }
    return !failure;
}

}  // namespace

Picture decodeJpeg(const QByteArray &data, QSize atLeast)
{
    Picture pic;
    std::vector<unsigned char> row;
    QByteArray exif;
    QString failure;
    bool truncated = false;
    bool jfifDensity = false;
    int orientation = 1;
    bool cmykProfile = false, cmykInverted = false;
    QByteArray resources; // out here: nothing with a destructor may live in the block libjpeg jumps out of
    BandJob bands[kMaxBands];
    unsigned bandStart[kMaxBands + 1];
    int bandCount = 0;
    {
        jpeg_decompress_struct cinfo;
        ErrorManager err;
        useErrorManager(cinfo, err);
        if (setjmp(err.jump)) {
            failure = QString::fromLatin1(err.message);
            const bool unsupported = unsupportedKind(err.pub.msg_code);
            jpeg_destroy_decompress(&cinfo);
            throw ImagingError(failure, unsupported ? ImagingError::NotSupported : ImagingError::Failed);
        }
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()), data.size());
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);  // EXIF and XMP
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);  // the ICC profile, in one or more pieces
        jpeg_save_markers(&cinfo, JPEG_APP0 + 13, 0xffff); // Photoshop's resources: IPTC
        jpeg_read_header(&cinfo, TRUE);
        if (!sizeAllowed(cinfo.image_width, cinfo.image_height)) {
            jpeg_destroy_decompress(&cinfo);
            throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit")
                                   .arg(cinfo.image_width)
                                   .arg(cinfo.image_height), ImagingError::TooLarge);
        }
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
            if (m->marker == JPEG_APP0 + 1 && exif.isEmpty() && m->data_length > 6 &&
                memcmp(m->data, kExifPrefix, 6) == 0) {
                exif = QByteArray(reinterpret_cast<const char *>(m->data) + 6, int(m->data_length) - 6);
            } else if (m->marker == JPEG_APP0 + 1) {
                if (QByteArray xmp = segmentBody(m, kXmpPrefix); !xmp.isEmpty() && pic.io.xmpPacket.isEmpty())
                    pic.io.xmpPacket = xmp;
                else if (QByteArray more = segmentBody(m, kXmpExtensionPrefix); !more.isEmpty())
                    pic.io.xmpExtension << more;
            } else if (m->marker == JPEG_APP0 + 13) {
                // Large resource blocks run on over several segments.
                resources += segmentBody(m, kPhotoshopPrefix);
            }
        }
        pic.io.iptcRecords = iptcFromResources(resources);
        // The picture is decoded as it is meant to be seen; the block then says so too.
        orientation = exif.isEmpty() ? 1 : takeExifOrientation(exif);
        if (orientation != 1)
            xmpUpright(pic.io.xmpPacket);
        if (orientationTransposes(orientation))
            atLeast.transpose();
        JOCTET *icc = nullptr;
        unsigned int iccLength = 0;
        if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) && icc)
            pic.io.iccProfile = QByteArray(reinterpret_cast<const char *>(icc), qsizetype(iccLength));
        free(icc);
        pic.io.colourMode = colourModeOf(cinfo.jpeg_color_space);
        pic.io.samplesPerPixel = cinfo.num_components;
        pic.io.bitsPerSample = cinfo.data_precision;
        jfifDensity =
            cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0 && cinfo.density_unit != 0;
        if (jfifDensity) {
            const double f = cinfo.density_unit == 2 ? 2.54 : 1.0;
            pic.io.dpiX = int(std::nearbyint(cinfo.X_density * f));
            pic.io.dpiY = int(std::nearbyint(cinfo.Y_density * f));
        }
        // The DCT's own scaling (n/8): the smallest picture that still covers the wanted size.
        if (atLeast.width() > 0 && atLeast.height() > 0) {
            unsigned num = 1;
            while (num < 8
                   && (qint64(cinfo.image_width) * num < qint64(atLeast.width()) * 8
                       || qint64(cinfo.image_height) * num < qint64(atLeast.height()) * 8))
                ++num;
            cinfo.scale_num = num;
            cinfo.scale_denom = 8;
        }
        const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        cmykInverted = cinfo.saw_Adobe_marker;
        cmykProfile = cmyk && iccColourSpace(pic.io.iccProfile) == "CMYK";
        if (cmykProfile &&
            !profileUsable(pic.io.iccProfile, cmykInverted ? PixelLayout::CmykInverted : PixelLayout::Cmyk)) {
            // A damaged profile: the inks as without one (and no profile that a save would go through).
            cmykProfile = false;
            pic.io.iccProfile.clear();
        }
        // Straight into the bitmap's scan lines: the decoder writes Qt's 0xAARRGGBB words itself
        // (alpha 255), grey expanded to RGB. CMYK with its profile goes there too, as four bytes a
        // pixel, and is converted below; without one it goes through a row buffer.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        constexpr J_COLOR_SPACE kArgbWords = JCS_EXT_BGRA;
#else
        constexpr J_COLOR_SPACE kArgbWords = JCS_EXT_ARGB;
#endif
        cinfo.out_color_space = cmyk ? JCS_CMYK : kArgbWords;
        jpeg_calc_output_dimensions(&cinfo);
        bandCount = !cmyk || cmykProfile ? bandStarts(cinfo, bandStart) : 0;
        if (bandCount == 0)
            jpeg_start_decompress(&cinfo);
        pic.image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_ARGB32);
        if (pic.image.isNull()) {
            jpeg_destroy_decompress(&cinfo);
            throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
        }
        uchar *bits = pic.image.bits();
        const qsizetype stride = pic.image.bytesPerLine();
        if (bandCount > 0) {
            for (int k = 0; k < bandCount; ++k) {
                BandJob &job = bands[k];
                job.data = &data;
                job.colourSpace = cinfo.out_color_space;
                job.scaleNum = cinfo.scale_num;
                job.scaleDenom = cinfo.scale_denom;
                job.bits = bits;
                job.stride = stride;
                job.first = bandStart[k];
                job.end = bandStart[k + 1];
            }
            // This decompressor has read what the picture says about itself; the bands do the rest.
            jpeg_destroy_decompress(&cinfo);
        } else if (!cmyk || cmykProfile) {
            constexpr int kBatch = 16;
            JSAMPROW rows[kBatch];
            while (cinfo.output_scanline < cinfo.output_height) {
                const unsigned y = cinfo.output_scanline;
                const unsigned n = std::min<unsigned>(kBatch, cinfo.output_height - y);
                for (unsigned i = 0; i < n; ++i)
                    rows[i] = bits + qsizetype(y + i) * stride;
                jpeg_read_scanlines(&cinfo, rows, n);
            }
        } else {
            row.resize(size_t(cinfo.output_width) * cinfo.output_components);
            const bool adobeInverted = cmykInverted;
            while (cinfo.output_scanline < cinfo.output_height) {
                const int y = int(cinfo.output_scanline);
                unsigned char *rows[1] = {row.data()};
                jpeg_read_scanlines(&cinfo, rows, 1);
                QRgb *out = reinterpret_cast<QRgb *>(bits + y * stride);
                const unsigned char *s = row.data();
                for (unsigned x = 0; x < cinfo.output_width; ++x) {
                    int c = s[4 * x], m = s[4 * x + 1], ye = s[4 * x + 2], k = s[4 * x + 3];
                    if (!adobeInverted) {
                        c = 255 - c;
                        m = 255 - m;
                        ye = 255 - ye;
                        k = 255 - k;
                    }
                    out[x] = qRgb((c * k + 127) / 255, (m * k + 127) / 255, (ye * k + 127) / 255);
                }
            }
        }
        if (bandCount == 0) {
            truncated = err.damaged;
            jpeg_finish_decompress(&cinfo);
            jpeg_destroy_decompress(&cinfo);
        }
    }
    if (bandCount > 0) {
        const BandJob *failed = nullptr;
        if (!decodeBands(bands, bandCount, truncated, failed)) {
            const auto reason = unsupportedKind(failed->code) ? ImagingError::NotSupported : ImagingError::Failed;
            throw ImagingError(QString::fromLatin1(failed->message), reason);
        }
    }
    if (truncated)
        throw ImagingError(QStringLiteral("the JPEG data is damaged or incomplete"));
    if (cmykProfile) {
        // The inks through the file's own profile, as colour-managed programs show them; the profile
        // stays with the picture for a CMYK JPEG written from it.
        const ProfileTransform t(pic.io.iccProfile,
                                 cmykInverted ? PixelLayout::CmykInverted : PixelLayout::Cmyk, QByteArray(),
                                 PixelLayout::ArgbWords);
        uchar *bits = pic.image.bits();
        const qsizetype stride = pic.image.bytesPerLine();
        const int w = pic.image.width();
        parallelRows(pic.image.height(), [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                QRgb *p = reinterpret_cast<QRgb *>(bits + y * stride);
                t.convert(p, p, w);
                for (int x = 0; x < w; ++x)
                    p[x] |= 0xff000000u;
            }
        });
    }
    pic.image = upright(std::move(pic.image), orientation);
    if (!exif.isEmpty()) {
        pic.io.cameWithExif = true;
        pic.io.exifBlock = exif;
        readExif(exif, pic.io);
        // Without a JFIF density (an RGB-coded file) the EXIF resolution counts.
        if (!jfifDensity)
            exifResolution(exif, pic.io.dpiX, pic.io.dpiY);
    }
    return pic;
}

// The memory destination grows its buffer without telling the caller until it is terminated: a write
// that stops early terminates it first, so that the caller frees the buffer in use (once).
static void releaseMemDest(jpeg_compress_struct &cinfo)
{
    if (cinfo.dest && cinfo.dest->term_destination)
        cinfo.dest->term_destination(&cinfo);
}

QByteArray encodeJpeg(const Picture &picture)
{
    const QImage img = toArgb(picture.image);
    const int mode = picture.io.colourMode;
    QByteArray exif;
    if (picture.io.cameWithExif)
        exif = QByteArray(kExifPrefix, 6) + updatedExif(picture.io.exifBlock, picture.io, img);
    // An RGB-coded file has no JFIF marker: its resolution goes into the EXIF block.
    if (mode == ColourRgb)
        exif = QByteArray(kExifPrefix, 6) + exifWithResolution(exif.isEmpty() ? QByteArray() : exif.mid(6),
                                                               picture.io.dpiX, picture.io.dpiY);
    if (exif.size() > 65533)
        exif.clear();  // an APP1 segment cannot hold more; the picture matters more than its EXIF
    // The XMP and IPTC text the picture came with, each in the segment other programs look for.
    QList<QByteArray> text;
    if (!picture.io.xmpPacket.isEmpty())
        text << QByteArray(kXmpPrefix, sizeof kXmpPrefix) + picture.io.xmpPacket;
    for (const QByteArray &more : picture.io.xmpExtension)
        text << QByteArray(kXmpExtensionPrefix, sizeof kXmpExtensionPrefix) + more;
    const QByteArray iptc =
        picture.io.iptcRecords.isEmpty() ? QByteArray() : photoshopSegment(picture.io.iptcRecords);
    const bool cmykInput = mode == ColourCmyk || mode == ColourYCbCrK;
    // A CMYK file with the inks' profile is written through it, as its own printer's colours; without
    // one the inks are the plain complement of the colours.
    std::optional<ProfileTransform> toInks;
    if (cmykInput && profileFits(picture.io.iccProfile, mode))
        toInks.emplace(QByteArray(), PixelLayout::ArgbWords, picture.io.iccProfile,
                       PixelLayout::CmykInverted);

    unsigned char *outBuffer = nullptr;
    unsigned long outSize = 0;
    std::vector<unsigned char> row;
    QString failure;
    {
        jpeg_compress_struct cinfo{};
        ErrorManager err;
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = errorExit;
        err.pub.output_message = silentMessage;
        if (setjmp(err.jump)) {
            failure = QString::fromLatin1(err.message);
            releaseMemDest(cinfo);
            jpeg_destroy_compress(&cinfo);
            free(outBuffer);
            throw ImagingError(failure);
        }
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &outBuffer, &outSize);
        cinfo.image_width = JDIMENSION(img.width());
        cinfo.image_height = JDIMENSION(img.height());
        // Colour is read straight from the bitmap's scan lines (the alpha byte passed over); inks go
        // through a row of their own.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        constexpr J_COLOR_SPACE kXrgbWords = JCS_EXT_BGRX;
#else
        constexpr J_COLOR_SPACE kXrgbWords = JCS_EXT_XRGB;
#endif
        cinfo.input_components = 4;
        cinfo.in_color_space = cmykInput ? JCS_CMYK : kXrgbWords;
        jpeg_set_defaults(&cinfo);
        switch (mode) {
        case ColourRgb: jpeg_set_colorspace(&cinfo, JCS_RGB); break;
        case ColourGrey: jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE); break;
        case ColourCmyk: jpeg_set_colorspace(&cinfo, JCS_CMYK); break;
        case ColourYCbCrK: jpeg_set_colorspace(&cinfo, JCS_YCCK); break;
        default: jpeg_set_colorspace(&cinfo, JCS_YCbCr); break;
        }
        // A 3-component file with a JFIF marker is taken as YCbCr by every reader, so an RGB-coded
        // file cannot carry one; four-component files are told apart by the Adobe marker.
        if (mode != ColourRgb)
            cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(qBound(1, picture.io.dpiX, 65535));
        cinfo.Y_density = UINT16(qBound(1, picture.io.dpiY, 65535));
        jpeg_set_quality(&cinfo, kQuality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        if (!exif.isEmpty())
            jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.constData()),
                              unsigned(exif.size()));
        for (const QByteArray &segment : text)
            if (segment.size() <= 65533)
                jpeg_write_marker(&cinfo, JPEG_APP0 + 1,
                                  reinterpret_cast<const JOCTET *>(segment.constData()),
                                  unsigned(segment.size()));
        if (profileFits(picture.io.iccProfile, mode))
            jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET *>(picture.io.iccProfile.constData()),
                                   unsigned(picture.io.iccProfile.size()));
        if (!iptc.isEmpty() && iptc.size() <= 65533)
            jpeg_write_marker(&cinfo, JPEG_APP0 + 13, reinterpret_cast<const JOCTET *>(iptc.constData()),
                              unsigned(iptc.size()));
        row.resize(size_t(img.width()) * cinfo.input_components);
        while (cinfo.next_scanline < cinfo.image_height) {
            const unsigned y = cinfo.next_scanline;
            if (!cmykInput) {
                constexpr unsigned kBatch = 16;
                JSAMPROW rows[kBatch];
                const unsigned n = std::min(kBatch, cinfo.image_height - y);
                for (unsigned i = 0; i < n; ++i)
                    rows[i] = const_cast<uchar *>(img.constScanLine(int(y + i)));  // only read
                jpeg_write_scanlines(&cinfo, rows, n);
            } else {
                const QRgb *in = reinterpret_cast<const QRgb *>(img.constScanLine(int(y)));
                unsigned char *d = row.data();
                if (toInks)
                    toInks->convert(in, d, img.width());
                else
                    for (int x = 0; x < img.width(); ++x) {
                        // Adobe-inverted CMYK: the stored K is max(R, G, B), each ink its channel over it.
                        const int r = qRed(in[x]), g = qGreen(in[x]), b = qBlue(in[x]);
                        const int m = std::max({r, g, b});
                        *d++ = JSAMPLE(m ? (r * 255 + m / 2) / m : 255);
                        *d++ = JSAMPLE(m ? (g * 255 + m / 2) / m : 255);
                        *d++ = JSAMPLE(m ? (b * 255 + m / 2) / m : 255);
                        *d++ = JSAMPLE(m);
                    }
                unsigned char *rows[1] = {row.data()};
                jpeg_write_scanlines(&cinfo, rows, 1);
            }
            try {
                encodeProgress(cinfo.next_scanline, cinfo.image_height);
            } catch (...) {
                releaseMemDest(cinfo);
                jpeg_destroy_compress(&cinfo);
                free(outBuffer);
                throw;
            }
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
    }
    QByteArray out(reinterpret_cast<const char *>(outBuffer), int(outSize));
    free(outBuffer);
    return out;
}

}  // namespace qzl::imaging::detail
