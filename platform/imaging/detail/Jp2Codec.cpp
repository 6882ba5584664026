/*
 * Decodes JPEG 2000 data, either a .jp2 file or a bare codestream, into an ARGB32 picture, and
 * encodes a picture back, both through OpenJPEG working over in-memory byte arrays. MemStream and
 * its four callbacks let OpenJPEG read from or write into a QByteArray at a position they share.
 * After decoding, each component is scaled to 8 bits and packed into the bitmap, and the .jp2
 * header box is searched directly for a resolution. After encoding, the written .jp2 is patched by
 * splicing boxes: the colour box is replaced when there is an RGB profile, a resolution box is
 * appended inside the header box, and the header box's length is rewritten each time.
 */
#include "platform/imaging/detail/Codecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <thread>

#include <openjpeg.h>

namespace qzl::imaging::detail {
namespace {

// Cursor over a byte array that the read, write, skip and seek callbacks share; the array is not
// owned and must outlive the OpenJPEG stream built on it.
struct MemStream
{
    QByteArray *data;
    OPJ_OFF_T pos = 0;
};

// Copies up to n bytes from the cursor and advances it; at or past the end it returns
// (OPJ_SIZE_T)-1, which OpenJPEG's stream reader takes as end of data.
OPJ_SIZE_T memRead(void *buf, OPJ_SIZE_T n, void *user)
{
    auto *s = static_cast<MemStream *>(user);
    const OPJ_OFF_T left = s->data->size() - s->pos;
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T k = std::min<OPJ_SIZE_T>(n, OPJ_SIZE_T(left));
    std::memcpy(buf, s->data->constData() + s->pos, k);
    s->pos += OPJ_OFF_T(k);
    return k;
}

// Writes at the cursor and grows the array only when the write passes its end, so a seek back
// overwrites in place; e.g. pos 10 and n 6 on a 12-byte array resize it to 16.
OPJ_SIZE_T memWrite(void *buf, OPJ_SIZE_T n, void *user)
{
    auto *s = static_cast<MemStream *>(user);
    const OPJ_OFF_T end = s->pos + OPJ_OFF_T(n);
    if (end > s->data->size())
        s->data->resize(qsizetype(end));
    std::memcpy(s->data->data() + s->pos, buf, n);
    s->pos = end;
    return n;
}

// Moves the cursor by n and reports the whole skip as done.
OPJ_OFF_T memSkip(OPJ_OFF_T n, void *user)
{
    auto *s = static_cast<MemStream *>(user);
    s->pos += n;
    return n;
}

OPJ_BOOL memSeek(OPJ_OFF_T n, void *user)
{
    auto *s = static_cast<MemStream *>(user);
    s->pos = n;
    return OPJ_TRUE;
}

// The user data gets no free function because s belongs to the caller; only an input stream is
// told its length, the size of the data to decode.
opj_stream_t *makeStream(MemStream &s, bool input)
{
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
    opj_stream_set_user_data(stream, &s, nullptr);
    opj_stream_set_read_function(stream, memRead);
    opj_stream_set_write_function(stream, memWrite);
    opj_stream_set_skip_function(stream, memSkip);
    opj_stream_set_seek_function(stream, memSeek);
    if (input)
        opj_stream_set_user_data_length(stream, OPJ_UINT64(s.data->size()));
    return stream;
}

// Keeps only the first error message, trimmed, in the QString passed as user data, so the thrown
// error names the earliest failure.
void onError(const char *msg, void *user)
{
    auto *text = static_cast<QString *>(user);
    if (text->isEmpty())
        *text = QString::fromLatin1(msg).trimmed();
}

void quiet(const char *, void *) {}

// Big-endian 32-bit read; the caller ensures four bytes are there.
quint32 be32(const QByteArray &d, qsizetype at)
{
    return quint32(uchar(d[at])) << 24 | quint32(uchar(d[at + 1])) << 16 | quint32(uchar(d[at + 2])) << 8
           | uchar(d[at + 3]);
}

void putBe16(QByteArray &d, quint16 v)
{
    d.append(char(v >> 8)).append(char(v & 0xff));
}

void putBe32(QByteArray &d, quint32 v)
{
    putBe16(d, quint16(v >> 16));
    putBe16(d, quint16(v & 0xffff));
}

// The 12-byte signature that opens a .jp2 file; decodeJp2 compares exactly 12 bytes, leaving out
// the literal's terminating NUL.
const char kJp2Signature[] = "\x00\x00\x00\x0cjP  \r\n\x87\n";

// Offsets of a found box: its header, its contents and one past its end; all -1 when none was
// found.
struct BoxRef
{
    qsizetype start = -1;  // of the box header
    qsizetype content = -1;
    qsizetype end = -1;
};

// Finds a box of `type` among the boxes in [from, to); no box → start -1.
BoxRef findBox(const QByteArray &d, qsizetype from, qsizetype to, const char *type)
{
    qsizetype p = from;
    while (p + 8 <= to) {
        // Each box starts with a 32-bit length that includes its header; length 1 means a 64-bit
        // length follows the type, and 0 means the box runs to the end of the range.
        quint64 len = be32(d, p);
        qsizetype header = 8;
        if (len == 1) {
            if (p + 16 > to)
                break;
            len = quint64(be32(d, p + 8)) << 32 | be32(d, p + 12);
            header = 16;
        } else if (len == 0) {
            len = quint64(to - p);
        }
        // A length shorter than its header or running past the range ends the search, so a damaged
        // box never matches and the loop always moves forward.
        if (len < quint64(header) || quint64(p) + len > quint64(to))
            break;
        if (std::memcmp(d.constData() + p + 4, type, 4) == 0)
            return {p, p + header, p + qsizetype(len)};
        p += qsizetype(len);
    }
    return {};
}

// A resolution box gives grid points per metre: N / D × 10^E for each direction.
bool readResolution(const QByteArray &d, int &dpiX, int &dpiY)
{
    // The header box is looked for after the 12-byte signature, then its resolution superbox,
    // where the capture box is preferred over the display box.
    const BoxRef jp2h = findBox(d, 12, d.size(), "jp2h");
    if (jp2h.start < 0)
        return false;
    const BoxRef res = findBox(d, jp2h.content, jp2h.end, "res ");
    if (res.start < 0)
        return false;
    BoxRef r = findBox(d, res.content, res.end, "resc");
    if (r.start < 0)
        r = findBox(d, res.content, res.end, "resd");
    // Ten content bytes are needed: vertical then horizontal numerator and denominator as 16-bit
    // values, then the two signed exponents.
    if (r.start < 0 || r.end - r.content < 10)
        return false;
    auto u16 = [&d](qsizetype at) { return int(uchar(d[at])) << 8 | uchar(d[at + 1]); };
    const int vn = u16(r.content), vd = u16(r.content + 2), hn = u16(r.content + 4), hd = u16(r.content + 6);
    const int ve = qint8(d[r.content + 8]), he = qint8(d[r.content + 9]);
    if (!vn || !vd || !hn || !hd)
        return false;
    // E.g. hn 11811, hd 1 and he 0 give 11811 per metre, which dpiFromDpm converts.
    dpiX = dpiFromDpm(double(hn) / hd * std::pow(10.0, he));
    dpiY = dpiFromDpm(double(vn) / vd * std::pow(10.0, ve));
    return dpiX > 0 && dpiY > 0;
}

// E.g. 300 dpi gives 11811 with exponent 0; 2000000 dpi gives 78740157, divided by ten until it
// fits as 7874 with exponent 4.
void splitResolution(int dpi, quint16 &n, qint8 &e)
{
    double ppm = std::round(dpi / 0.0254);
    e = 0;
    while (ppm > 65535) {
        ppm = std::round(ppm / 10);
        ++e;
    }
    // A zero or negative dpi still writes 1, so a reader never meets a zero numerator.
    n = quint16(std::max(1.0, ppm));
}

// OpenJPEG cannot write the resolution box: add a capture-resolution box at the end of the header box.
QByteArray withResolution(const QByteArray &jp2, int dpiX, int dpiY)
{
    // Only a header box with an 8-byte header is patched, since only a 32-bit length is rewritten;
    // otherwise the file comes back unchanged.
    const BoxRef jp2h = findBox(jp2, 12, jp2.size(), "jp2h");
    if (jp2h.start < 0 || jp2h.content - jp2h.start != 8)
        return jp2;
    quint16 hn, vn;
    qint8 he, ve;
    splitResolution(dpiX, hn, he);
    splitResolution(dpiY, vn, ve);
    // The capture box is 18 bytes: 8 of header and 10 of contents, with denominators of 1 and
    // vertical before horizontal.
    QByteArray resc;
    putBe32(resc, 18);
    resc.append("resc");
    putBe16(resc, vn);
    putBe16(resc, 1);
    putBe16(resc, hn);
    putBe16(resc, 1);
    resc.append(char(ve)).append(char(he));
    QByteArray res;
    putBe32(res, 8 + quint32(resc.size()));
    res.append("res ");
    res.append(resc);
    // The 26-byte superbox goes right after the header box's contents, and the bytes after it move
    // along.
    QByteArray out = jp2.left(jp2h.end);
    out.append(res);
    out.append(jp2.mid(jp2h.end));
    // E.g. a 45-byte header box becomes 71 bytes long.
    const quint32 newLength = quint32(jp2h.end - jp2h.start + res.size());
    QByteArray len;
    putBe32(len, newLength);
    out.replace(jp2h.start, 4, len);
    return out;
}

// OpenJPEG (2.5.0) cannot write a profile (it asserts): the colour box it wrote (sRGB, by enumeration)
// is replaced by one of the ICC method that holds the profile.
QByteArray withProfile(const QByteArray &jp2, const QByteArray &icc)
{
    const BoxRef jp2h = findBox(jp2, 12, jp2.size(), "jp2h");
    const BoxRef colr = jp2h.start < 0 ? BoxRef() : findBox(jp2, jp2h.content, jp2h.end, "colr");
    // Without a header box, with a 16-byte header or without a colour box, the save fails rather
    // than dropping the profile.
    if (jp2h.content - jp2h.start != 8 || colr.start < 0)
        throw ImagingError(QStringLiteral("cannot write the colour profile into the JPEG 2000 file"));
    QByteArray box;
    putBe32(box, quint32(8 + 3 + icc.size()));
    box.append("colr");
    box.append(char(2)).append(char(0)).append(char(0));  // ICC method, precedence, approximation
    box.append(icc);
    QByteArray out = jp2.left(colr.start) + box + jp2.mid(colr.end);
    QByteArray len;
    // The header box grows by the new box's size less the old one's: replacing a 15-byte colour
    // box with a 3155-byte one adds 3140.
    putBe32(len, quint32(jp2h.end - jp2h.start + box.size() - (colr.end - colr.start)));
    out.replace(jp2h.start, 4, len);
    return out;
}

}  // namespace

Picture decodeJp2(const QByteArray &input)
{
    // MemStream points to a mutable array, so the const input is taken into a QByteArray of the
    // decoder's own.
    QByteArray data = input;
    // Data opening with the .jp2 signature is read as a JP2 file, anything else as a raw
    // codestream.
    const bool jp2 = data.startsWith(QByteArray(kJp2Signature, 12));
    MemStream ms{&data};
    opj_stream_t *stream = makeStream(ms, true);
    opj_codec_t *codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    QString error;
    opj_set_error_handler(codec, onError, &error);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_info_handler(codec, quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_image_t *image = nullptr;
    // Frees image, codec and stream; every exit below calls it once, before throwing or returning.
    auto cleanUp = [&] {
        if (image)
            opj_image_destroy(image);
        opj_destroy_codec(codec);
        opj_stream_destroy(stream);
    };
    if (!opj_setup_decoder(codec, &params) || !opj_read_header(stream, codec, &image)) {
        cleanUp();
        throw ImagingError(error.isEmpty() ? QStringLiteral("not a JPEG 2000 file") : error);
    }
    // The size comes from the header's image area, so the limits are checked before opj_decode
    // runs.
    const qint64 w = qint64(image->x1) - image->x0, h = qint64(image->y1) - image->y0;
    // The decoder keeps 4 bytes per sample of every component: at most as much as 4 components of
    // the largest picture.
    if (!sizeAllowed(w, h) || image->numcomps == 0 || image->numcomps > 16 ||
        qint64(image->numcomps) * w * h > 4 * kMaxPixels) {
        cleanUp();
        throw ImagingError(QStringLiteral("picture size %1 x %2 is beyond the limit").arg(w).arg(h), ImagingError::TooLarge);
    }
    if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream)) {
        cleanUp();
        throw ImagingError(error.isEmpty() ? QStringLiteral("the JPEG 2000 data is damaged") : error);
    }
    Picture pic;
    const int nc = int(image->numcomps);
    // All components must share the first one's subsampling and cover the image area, since the
    // loop below reads every component at the same pixel index.
    for (int c = 0; c < nc; ++c) {
        const opj_image_comp_t &comp = image->comps[c];
        if (!comp.data || comp.dx != image->comps[0].dx || comp.dy != image->comps[0].dy
            || comp.w < OPJ_UINT32(w) / comp.dx || comp.h < OPJ_UINT32(h) / comp.dy) {
            cleanUp();
            throw ImagingError(QStringLiteral("JPEG 2000 components of different sizes are not supported"));
        }
    }
    // An embedded profile (the colr box's ICC method); a CIELab description has no length.
    if (image->icc_profile_buf && image->icc_profile_len > 0) {
        const QByteArray icc(reinterpret_cast<const char *>(image->icc_profile_buf),
                             qsizetype(image->icc_profile_len));
        // A profile is kept only when iccColourSpace finds a colour space in it.
        if (!iccColourSpace(icc).isEmpty())
            pic.io.iccProfile = icc;
    }
    const int cw = int(image->comps[0].w), ch = int(image->comps[0].h);
    pic.image = QImage(cw, ch, QImage::Format_ARGB32);
    pic.io.samplesPerPixel = nc;
    pic.io.bitsPerSample = int(image->comps[0].prec);
    // Two components are grey and alpha, four or more are RGB and alpha; any component past the
    // fourth is not read.
    pic.alphaEnabled = nc == 2 || nc >= 4;
    // Brings a sample to 0..255: signed samples are shifted to unsigned, deeper ones shifted down,
    // shallower ones stretched; e.g. 12-bit 4095 becomes 255, and 4-bit 7 becomes 119.
    auto sample = [&](int c, int i) {
        const opj_image_comp_t &comp = image->comps[c];
        int v = comp.data[i];
        if (comp.sgnd)
            v += 1 << (comp.prec - 1);
        if (comp.prec > 8)
            v >>= comp.prec - 8;
        else if (comp.prec < 8)
            v = v * 255 / ((1 << comp.prec) - 1);
        return qBound(0, v, 255);
    };
    for (int y = 0; y < ch; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(pic.image.scanLine(y));
        for (int x = 0; x < cw; ++x) {
            const int i = y * cw + x;
            if (nc <= 2) {
                const int g = sample(0, i);
                out[x] = qRgba(g, g, g, nc == 2 ? sample(1, i) : 255);
            } else {
                out[x] = qRgba(sample(0, i), sample(1, i), sample(2, i), nc >= 4 ? sample(3, i) : 255);
            }
        }
    }
    cleanUp();
    // Read from the input, and only for a .jp2, since a bare codestream has no boxes; a missing
    // box leaves the dpi values as they were.
    if (jp2)
        readResolution(input, pic.io.dpiX, pic.io.dpiY);
    return pic;
}

QByteArray encodeJp2(const Picture &picture, bool codestreamOnly)
{
    // Encoded as three or four unsigned 8-bit components with no subsampling, in the sRGB colour
    // space.
    const QImage img = toArgb(picture.image);
    const int w = img.width(), h = img.height();
    const int nc = picture.alphaEnabled ? 4 : 3;
    opj_image_cmptparm_t cmpt[4];
    std::memset(cmpt, 0, sizeof cmpt);
    for (int c = 0; c < nc; ++c) {
        cmpt[c].dx = cmpt[c].dy = 1;
        cmpt[c].w = OPJ_UINT32(w);
        cmpt[c].h = OPJ_UINT32(h);
        cmpt[c].prec = 8;
        cmpt[c].sgnd = 0;
    }
    opj_image_t *image = opj_image_create(OPJ_UINT32(nc), cmpt, OPJ_CLRSPC_SRGB);
    if (!image)
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(w);
    image->y1 = OPJ_UINT32(h);
    if (nc == 4)
        image->comps[3].alpha = 1;
    for (int y = 0; y < h; ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            image->comps[0].data[i] = qRed(in[x]);
            image->comps[1].data[i] = qGreen(in[x]);
            image->comps[2].data[i] = qBlue(in[x]);
            if (nc == 4)
                image->comps[3].data[i] = qAlpha(in[x]);
        }
    }
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0;  // lossless
    params.cp_disto_alloc = 1;
    // The default six resolution levels need at least 32 pixels on the short side.
    int levels = 1;
    // E.g. a 5-pixel short side stops at 3 levels, as 5 >> 3 is 0; a 40-pixel one reaches 6.
    while (levels < 6 && (std::min(w, h) >> levels) >= 1)
        ++levels;
    params.numresolution = levels;
    params.tcp_mct = 1;
    QByteArray out;
    MemStream ms{&out};
    opj_codec_t *codec = opj_create_compress(codestreamOnly ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    QString error;
    opj_set_error_handler(codec, onError, &error);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_info_handler(codec, quiet, nullptr);
    opj_stream_t *stream = makeStream(ms, false);
    // The code blocks are coded on every core (the stream is the same as with one).
    const int cores = int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    // A refused thread count does not stop the encode: the || true carries the chain on with the
    // codec's default threading.
    const bool ok = opj_setup_encoder(codec, &params, image)
                    && (cores == 1 || opj_codec_set_threads(codec, cores) || true)
                    && opj_start_compress(codec, image, stream) && opj_encode(codec, stream)
                    && opj_end_compress(codec, stream);
    // Stream, codec and image are freed whether or not encoding succeeded, before any error is
    // thrown.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok)
        throw ImagingError(error.isEmpty() ? QStringLiteral("cannot encode JPEG 2000") : error);
    // A bare codestream has no boxes to carry a profile or resolution.
    if (codestreamOnly)
        return out;
    // A .jp2 describes its samples with the picture's RGB profile.
    if (iccColourSpace(picture.io.iccProfile) == "RGB ")
        out = withProfile(out, picture.io.iccProfile);
    // The resolution box is added to every .jp2, after any profile splice, so both patches rewrite
    // the same header box length in turn.
    return withResolution(out, picture.io.dpiX, picture.io.dpiY);
}

}  // namespace qzl::imaging::detail
