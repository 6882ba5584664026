#include "platform/report/ReportOutput.h"

#include "base/DebugLog.h"

#include "platform/imaging/PictureIO.h"
#include "platform/report/ReportFiles.h"
#include "platform/report/ReportObjects.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include <cmath>
#include <memory>
#include <vector>

namespace qzl::report {

namespace {

// The size in a picture file's header, as stored (not turned); invalid when Qt cannot read the header.
QSize headerSize(const QString &path, const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    QImageReader reader;
    if (!path.isEmpty())
        reader.setFileName(path);
    else
        reader.setDevice(&buffer);
    reader.setAutoTransform(false);
    return reader.canRead() ? reader.size() : QSize();
}

// The size of a whole picture as the imaging layer gives it, from a reading that its JPEG decoder may
// have scaled by n/8 and turned upright: the header's size, turned when the reading is. Invalid when the
// reading matches neither (a file whose header Qt reads differently from the imaging layer).
QSize wholeSizeOf(const QSize &header, const QSize &read)
{
    if (!header.isValid() || !read.isValid())
        return {};
    for (int n = 8; n >= 1; --n) {
        const QSize scaled((header.width() * n + 7) / 8, (header.height() * n + 7) / 8);
        if (read == scaled)
            return header;
        if (read == scaled.transposed())
            return header.transposed();
    }
    return {};
}

// A picture read by the imaging layer, as the window shows it: upright, in sRGB, opaque unless it uses
// its alpha channel; with the size and resolution of the whole picture.
struct ReadPicture
{
    QImage image; // upright, as read (scaled or whole); see finished()
    QSize wholeSize;
    QSizeF dpi;
    QByteArray iccProfile;
    bool alpha = false;

    // The pixels to draw: in sRGB, opaque unless the picture uses its alpha channel. Called on the
    // pixels at the size they are drawn, where the conversion costs least.
    static QImage finished(const QImage &pixels, const ReadPicture &from)
    {
        const QImage opaque = from.alpha ? pixels : pixels.convertToFormat(QImage::Format_RGB32);
        return imaging::shownInSrgb(opaque, from.iccProfile);
    }
};

// Reads through the imaging layer at a size covering `atLeast` on both sides whichever way the picture
// turns (a JPEG at the smallest eighth that does, other formats whole); invalid `atLeast`: whole.
// Throws what the imaging layer throws.
ReadPicture readThroughImaging(const QString &path, const QByteArray &bytes, const QSize &atLeast)
{
    QSize cover;
    if (atLeast.isValid()) {
        const int side = std::max(atLeast.width(), atLeast.height());
        cover = QSize(side, side);
    }
    imaging::Picture pic =
        path.isEmpty() ? imaging::readPicture(bytes, QString(), cover) : imaging::readPicture(path, cover);
    ReadPicture out;
    if (pic.image.isNull())
        return out;
    const QSize header = headerSize(path, bytes);
    QSize whole = wholeSizeOf(header, pic.image.size());
    if (!whole.isValid()) {
        // Without a header Qt reads, the imaging layer read the picture whole (it scales only JPEGs). A
        // header that does not match (another picture of the file, as a raw file's preview) says nothing:
        // the picture is read whole.
        if (header.isValid() && cover.isValid())
            pic = path.isEmpty() ? imaging::readPicture(bytes, QString()) : imaging::readPicture(path);
        whole = pic.image.size();
    }
    out.wholeSize = whole;
    out.dpi = QSizeF(pic.io.dpiX, pic.io.dpiY);
    if (whole != header && whole == header.transposed())
        out.dpi.transpose(); // turned upright: the resolutions turn with it
    out.image = std::move(pic.image);
    out.iccProfile = std::move(pic.io.iccProfile);
    out.alpha = pic.alphaEnabled;
    return out;
}

// Decodes at `size` (never larger than the source) through the imaging layer. A picture that cannot be
// read prints as an empty frame.
QImage defaultDecode(const QString &path, const QByteArray &bytes, const QSize &size)
{
    if (path.isEmpty() ? !imaging::pictureDataSafe(bytes) : !imaging::pictureFileSafe(path))
        return {};
    try {
        const ReadPicture read = readThroughImaging(path, bytes, size);
        QImage image = read.image;
        if (size.isValid() && !image.isNull() && image.size() != size && size.width() <= image.width() &&
            size.height() <= image.height())
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return ReadPicture::finished(image, read);
    } catch (const std::exception &) {
        return {};
    }
}

PictureDecoder &decoder()
{
    static PictureDecoder d = defaultDecode;
    return d;
}

// Only the default decoder is known to run on several threads at once.
bool &decoderIsDefault()
{
    static bool is = true;
    return is;
}

// What drawing a picture needs to know of its source before decoding it at a size: the whole picture's
// size (upright) and its own resolution. Invalid size: nothing to draw.
struct SourceInfo
{
    QSize size;
    QSizeF dpi; // empty when unknown (a replaced decoder)
};

// The source's size and resolution, learnt from a reading at the least size the imaging layer offers (an
// eighth of a JPEG), which is kept in `read` for a picture drawn that small.
SourceInfo probeSource(const QString &path, const QByteArray &bytes, ReadPicture *read = nullptr)
{
    if (path.isEmpty() && bytes.isEmpty())
        return {};
    if (path.isEmpty() ? !imaging::pictureDataSafe(bytes) : !imaging::pictureFileSafe(path))
        return {};
    if (!decoderIsDefault())
        return {decoder()(path, bytes, QSize()).size(), QSizeF()};
    try {
        ReadPicture probe = readThroughImaging(path, bytes, QSize(1, 1));
        const SourceInfo info{probe.wholeSize, probe.dpi};
        if (read)
            *read = std::move(probe);
        return info;
    } catch (const std::exception &) {
        return {};
    }
}

// A font whose size in report pixels is `points` x 96 / 72 on any device under a painter scaled to
// report pixels.
QFont reportFont(const QString &name, double points, int style, const QPaintDevice *device)
{
    QFont f(name);
    const int dpi = device ? device->logicalDpiY() : 96;
    f.setPointSizeF(std::max(0.5, points) * 96.0 / (dpi > 0 ? dpi : 96));
    f.setBold(style & StyleBold);
    f.setItalic(style & StyleItalic);
    f.setUnderline(style & StyleUnderline);
    f.setStrikeOut(style & StyleStrikeOut);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

constexpr double kGap = 2;  // text inset from a memo's edges

void drawFrame(QPainter &p, const PreparedItem &item)
{
    if (!item.frame.sides)
        return;
    QPen pen(item.frame.color, item.frame.width);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const QRectF r = item.rect;
    if (item.frame.sides & FrameLeft)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (item.frame.sides & FrameRight)
        p.drawLine(r.topRight(), r.bottomRight());
    if (item.frame.sides & FrameTop)
        p.drawLine(r.topLeft(), r.topRight());
    if (item.frame.sides & FrameBottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

Qt::Alignment alignmentOf(int align)
{
    switch (align) {
    case AlignRight: return Qt::AlignRight;
    case AlignCenter: return Qt::AlignHCenter;
    case 3: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

// A line may overhang the bottom of its frame by this much and still count as whole.
constexpr double kFitTolerance = 0.5;

// Lays out one paragraph into lines of `width` from y and draws the lines that fit whole above the
// bottom of `r`; a line cut by the bottom is left out rather than printed as the tops of its glyphs.
// The first line of the frame is drawn in any case. Returns the new y.
double layoutParagraph(QPainter &p, QTextLayout &layout, const QRectF &r, double y, Qt::Alignment align)
{
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double h = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, r.width() - 2 * kGap));
        line.setPosition(QPointF(0, h));
        h += line.height();
    }
    layout.endLayout();
    double fits = 0;
    int fitting = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const double bottom = line.y() + line.height();
        if (y + bottom > r.bottom() + kFitTolerance && !(i == 0 && y <= r.top()))
            break;
        fits = bottom;
        fitting = i + 1;
    }
    if (fitting > 0) {
        // Only the lines that fit are drawn at all: a PDF then holds no hidden text of the cut lines.
        p.save();
        p.setClipRect(QRectF(r.left(), y, r.width(), fits), Qt::IntersectClip);
        for (int i = 0; i < fitting; ++i)
            layout.lineAt(i).draw(&p, QPointF(r.left() + kGap, y));
        p.restore();
    }
    return y + h;
}

void drawText(QPainter &p, const PreparedItem &item)
{
    if (item.fill.isValid())
        p.fillRect(item.rect, item.fill);
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun &run : item.runs) {
        QTextCharFormat f;
        f.setFont(reportFont(item.fontName, item.fontSize, run.style, p.device()));
        f.setForeground(item.fontColor);
        formats.append({int(text.size()), int(run.text.size()), f});
        text += run.text;
    }
    if (text.isEmpty())
        return;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, reportFont(item.fontName, item.fontSize, 0, p.device()), p.device());
    layout.setFormats(formats);
    p.save();
    p.setClipRect(item.rect, Qt::IntersectClip);
    p.setPen(item.fontColor);
    layoutParagraph(p, layout, item.rect, item.rect.top(), alignmentOf(item.align));
    p.restore();
}

// The rich text's paragraphs as text layouts (nullptr for an empty paragraph), and the height of an
// empty one.
struct RichLayouts
{
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    double emptyHeight = 0;
};

RichLayouts richLayouts(const PreparedItem &item, const QPaintDevice *device)
{
    RichLayouts out;
    const QFont base = reportFont(Report::defaultFontName(), Report::defaultFontSize(), 0, device);
    out.emptyHeight = QFontMetricsF(base, const_cast<QPaintDevice *>(device)).height();
    for (const RtfParagraph &para : item.paragraphs) {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const RtfRun &run : para.runs) {
            QTextCharFormat f;
            const int style = (run.bold ? StyleBold : 0) | (run.italic ? StyleItalic : 0)
                              | (run.underline ? StyleUnderline : 0);
            f.setFont(reportFont(run.fontName.isEmpty() ? Report::defaultFontName() : run.fontName,
                                 run.fontSize > 0 ? run.fontSize : Report::defaultFontSize(), style, device));
            formats.append({int(text.size()), int(run.text.size()), f});
            text += run.text;
        }
        if (text.isEmpty()) {
            out.paragraphs.push_back(nullptr);
            continue;
        }
        auto layout = std::make_unique<QTextLayout>(text, base, const_cast<QPaintDevice *>(device));
        layout->setFormats(formats);
        out.paragraphs.push_back(std::move(layout));
    }
    return out;
}

// The height of the text up to its last non-empty paragraph, laid out at `width`.
double richTextHeight(const PreparedItem &item, const QPaintDevice *device, double width)
{
    RichLayouts layouts = richLayouts(item, device);
    double y = 0, end = 0;
    for (size_t i = 0; i < layouts.paragraphs.size(); ++i) {
        QTextLayout *layout = layouts.paragraphs[i].get();
        if (!layout) {
            y += layouts.emptyHeight;
            continue;
        }
        QTextOption option(alignmentOf(item.paragraphs[i].align));
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(std::max(1.0, width - 2 * kGap));
            y += line.height();
        }
        layout->endLayout();
        end = y;
    }
    return end;
}

// Text a little taller than its frame (a company block of six lines in a frame made for the narrower
// lines of another renderer) is drawn scaled down to the frame, down to this factor; below it the lines
// that do not fit are left out.
constexpr double kMinRichScale = 0.8;

void drawRichText(QPainter &p, const PreparedItem &item)
{
    p.save();
    p.setClipRect(item.rect, Qt::IntersectClip);
    QRectF r = item.rect;
    const double needed = richTextHeight(item, p.device(), r.width());
    if (needed > r.height() + kFitTolerance && needed > 0) {
        const double scale = r.height() / needed;
        if (scale >= kMinRichScale) {
            p.translate(r.topLeft());
            p.scale(scale, scale);
            r = QRectF(0, 0, r.width() / scale, r.height() / scale);
            // Laid out again at the wider width the scale gives, the text may take fewer lines.
        }
    }
    RichLayouts layouts = richLayouts(item, p.device());
    double y = r.top();
    for (size_t i = 0; i < layouts.paragraphs.size(); ++i) {
        QTextLayout *layout = layouts.paragraphs[i].get();
        p.setPen(Qt::black);
        if (!layout) {
            y += layouts.emptyHeight;
            continue;
        }
        y = layoutParagraph(p, *layout, r, y, alignmentOf(item.paragraphs[i].align));
        if (y > r.bottom())
            break;
    }
    p.restore();
}

void drawBarCode(QPainter &p, const PreparedItem &item)
{
    const QRectF r = item.rect;
    if (!item.barcode.valid) {
        p.setPen(QPen(Qt::black, 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        return;
    }
    const QFont font = reportFont(item.fontName, item.fontSize, 0, p.device());
    const double textH = item.showText ? QFontMetricsF(font, p.device()).height() : 0;
    // With the digits shown, the first one stands left of the start guard, in 7 modules of its own.
    const int quiet = item.showText ? 7 : 0;
    const double module = r.width() / (95.0 + quiet);
    const double x0 = r.left() + quiet * module;
    const double barBottom = r.bottom() - textH;
    const QString &m = item.barcode.modules;
    for (int i = 0; i < m.size();) {
        if (m[i] != QLatin1Char('1')) {
            ++i;
            continue;
        }
        int j = i;
        while (j < m.size() && m[j] == QLatin1Char('1'))
            ++j;
        // Guard bars run down into the text line.
        const bool guard = i < 3 || (i >= 45 && i < 50) || i >= 92;
        const double bottom = guard && item.showText ? r.bottom() - textH / 2 : barBottom;
        p.fillRect(QRectF(x0 + i * module, r.top(), (j - i) * module, bottom - r.top()), Qt::black);
        i = j;
    }
    if (item.showText) {
        p.setFont(font);
        p.setPen(Qt::black);
        const QString &d = item.barcode.digits;
        p.drawText(QRectF(r.left(), barBottom, quiet * module, textH), Qt::AlignCenter, d.left(1));
        p.drawText(QRectF(x0 + 3 * module, barBottom, 42 * module, textH), Qt::AlignCenter, d.mid(1, 6));
        p.drawText(QRectF(x0 + 50 * module, barBottom, 42 * module, textH), Qt::AlignCenter, d.mid(7, 6));
    }
}

QRectF pictureRect(const PreparedItem &item, const QSizeF &natural)
{
    const QRectF r = item.rect;
    QSizeF size = natural;
    if (item.stretched) {
        size = r.size();
        if (item.keepAspectRatio && natural.width() > 0 && natural.height() > 0)
            size = natural.scaled(r.size(), Qt::KeepAspectRatio);
    }
    QPointF origin = r.topLeft();
    if (item.center)
        origin = r.center() - QPointF(size.width() / 2, size.height() / 2);
    return QRectF(origin, size);
}

QSize deviceSize(const QRectF &target, double scale)
{
    return QSize(std::max(1, int(std::ceil(target.width() * scale))),
                 std::max(1, int(std::ceil(target.height() * scale))));
}

void drawPicture(QPainter &p, const PreparedItem &item, double scale, PictureCache &cache)
{
    QSizeF natural;
    if (!item.pictureImage.isNull())
        natural = item.pictureImage.size();
    else
        natural = cache.sourceSize(item);
    if (natural.isEmpty())
        return;
    const QRectF target = pictureRect(item, natural);
    p.save();
    p.setClipRect(item.rect, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!item.pictureImage.isNull()) {
        p.drawImage(target, item.pictureImage);
    } else {
        const QImage img = cache.picture(item, deviceSize(target, scale));
        if (!img.isNull())
            p.drawImage(target, img);
    }
    p.restore();
}

}  // namespace

void setPictureDecoder(PictureDecoder d)
{
    decoderIsDefault() = !d;
    decoder() = d ? std::move(d) : PictureDecoder(defaultDecode);
}

QSize pictureSourceSize(const QString &path, const QByteArray &bytes)
{
    return probeSource(path, bytes).size;
}

// ---- PictureCache ----

namespace {

// Two byte arrays sharing their data are equal without comparing it.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// A picture source (a file, or compressed bytes), with a size for a decoded picture.
struct PictureKey
{
    QString path;
    QByteArray bytes;
    QSize size;  // invalid for the source itself

    friend bool operator==(const PictureKey &a, const PictureKey &b)
    {
        return a.size == b.size && a.path == b.path && sameBytes(a.bytes, b.bytes);
    }
    // Bytes are hashed by their length and both ends: cheap for pictures of megabytes.
    friend size_t qHash(const PictureKey &k, size_t seed = 0)
    {
        const qsizetype n = std::min<qsizetype>(k.bytes.size(), 256);
        return qHashMulti(seed, k.path, k.bytes.size(), QByteArrayView(k.bytes.constData(), n),
                          QByteArrayView(k.bytes.constData() + k.bytes.size() - n, n), k.size.width(),
                          k.size.height());
    }
};

PictureKey sourceKey(const PreparedItem &item)
{
    return {item.picturePath, item.pictureBytes, QSize()};
}

bool hasSource(const PreparedItem &item)
{
    return item.kind == ItemKind::Picture && item.pictureImage.isNull()
           && (!item.picturePath.isEmpty() || !item.pictureBytes.isEmpty());
}

// Pictures are printed at no less than this resolution, whatever they say of themselves: a file without a
// resolution reads as 72 dpi, and phones write 72 into pictures of thousands of pixels.
constexpr double kLeastPrintDpi = 300;

// The size a picture is decoded at when drawn at `wanted` device pixels: with `ownResolution`, no more
// pixels than the picture's own resolution (at least kLeastPrintDpi) gives its printed size; never above
// the source.
QSize drawSize(const PreparedItem &item, const SourceInfo &source, QSize wanted, bool ownResolution)
{
    if (ownResolution && !source.dpi.isEmpty() && source.size.isValid()) {
        const QRectF printed = pictureRect(item, QSizeF(source.size)); // report pixels, 96 per inch
        const double dpiX = std::max<double>(source.dpi.width(), kLeastPrintDpi);
        const double dpiY = std::max<double>(source.dpi.height(), kLeastPrintDpi);
        const QSize own(std::max(1, int(std::ceil(printed.width() / 96.0 * dpiX - 1e-6))),
                        std::max(1, int(std::ceil(printed.height() / 96.0 * dpiY - 1e-6))));
        if (own.width() < wanted.width() || own.height() < wanted.height())
            wanted = own;
    }
    if (source.size.isValid() &&
        (wanted.width() >= source.size.width() || wanted.height() >= source.size.height()))
        return source.size;
    return wanted;
}

// The size a picture is decoded at for painting at `scale`.
QSize decodeSize(const PreparedItem &item, const SourceInfo &source, double scale, bool ownResolution)
{
    return drawSize(item, source, deviceSize(pictureRect(item, QSizeF(source.size)), scale), ownResolution);
}

// The picture at `size`: scaled from `probe` when that reading covers it, else decoded.
QImage pictureAt(const PreparedItem &item, const QSize &size, const ReadPicture &probe)
{
    if (!probe.image.isNull() && probe.image.width() >= size.width() &&
        probe.image.height() >= size.height()) {
        const QImage scaled = probe.image.size() == size
                                  ? probe.image
                                  : probe.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return ReadPicture::finished(scaled, probe);
    }
    return decoder()(item.picturePath, item.pictureBytes, size);
}

}  // namespace

struct PictureCache::Data
{
    QHash<PictureKey, SourceInfo> sources;
    // Decoded pictures, the most recently used first.
    std::list<std::pair<PictureKey, QImage>> images;
    QHash<PictureKey, std::list<std::pair<PictureKey, QImage>>::iterator> index;
    qint64 maxBytes = 0;
    qint64 bytes = 0;
    bool ownResolution = false;
    // The reading the last source was learnt from, for the picture drawn right after.
    PictureKey probed;
    ReadPicture probe;

    void trim()
    {
        while (bytes > maxBytes && images.size() > 1) {
            bytes -= images.back().second.sizeInBytes();
            index.remove(images.back().first);
            images.pop_back();
        }
    }
    const QImage *find(const PictureKey &key)
    {
        const auto it = index.constFind(key);
        if (it == index.constEnd())
            return nullptr;
        images.splice(images.begin(), images, *it);
        return &images.front().second;
    }
    // A picture already here stays (a PDF stores one picture drawn twice once).
    const QImage &insert(const PictureKey &key, const QImage &image)
    {
        if (const QImage *known = find(key))
            return *known;
        images.emplace_front(key, image);
        index.insert(key, images.begin());
        bytes += image.sizeInBytes();
        trim();
        return images.front().second;
    }
};

// Decodes the pictures of a run of pages on worker threads, in page order, ahead of the painter. The
// pictures decoded and not yet taken stay within a budget, except those of the page being painted.
class PicturesAhead
{
public:
    // `scales`: device pixels per report pixel of each page.
    PicturesAhead(const std::vector<const PreparedPage *> &pages, const std::vector<double> &scales,
                  qint64 budget, PictureCache::Data &cache)
        : budget_(budget), ownResolution_(cache.ownResolution)
    {
        QSet<PictureKey> seen;  // sources by the size of their frames in device pixels
        for (size_t p = 0; p < pages.size(); ++p) {
            const double scale = scales[p];
            pageStart_.push_back(jobs_.size());
            for (const PreparedItem &item : pages[p]->items) {
                if (!hasSource(item))
                    continue;
                const PictureKey source = sourceKey(item);
                // One the cache holds already is not decoded again, nor the same picture in a frame of the
                // same size twice.
                const auto known = cache.sources.constFind(source);
                if (known != cache.sources.constEnd() &&
                    (known->size.isEmpty() ||
                     cache.index.contains(
                         {source.path, source.bytes, decodeSize(item, *known, scale, ownResolution_)})))
                    continue;
                const PictureKey frame{source.path, source.bytes, deviceSize(item.rect, scale)};
                if (seen.contains(frame))
                    continue;
                seen.insert(frame);
                jobs_.push_back({int(p), &item, scale});
            }
        }
        pageStart_.push_back(jobs_.size());
    }
    ~PicturesAhead() { stop(); }

    void start()
    {
        const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        for (size_t t = 0; t < std::min<size_t>(cores, jobs_.size()); ++t) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                break;
            }
        }
        if (threads_.empty()) {
            // No thread to be had: the painter decodes each picture when it draws it.
            for (Job &j : jobs_)
                j.done = true;
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
        threads_.clear();
    }

    // Waits for the pictures of page `p` (an index into the pages given) and hands them to the cache.
    // Returns the number of pictures decoded for it.
    int takePage(size_t p, PictureCache::Data &cache)
    {
        std::unique_lock lock(mutex_);
        painting_ = int(p);
        wake_.notify_all();
        const size_t begin = pageStart_[p], end = pageStart_[p + 1];
        done_.wait(lock, [&] {
            for (size_t i = begin; i < end; ++i)
                if (!jobs_[i].done)
                    return false;
            return true;
        });
        int decoded = 0;
        for (size_t i = begin; i < end; ++i) {
            Job &j = jobs_[i];
            if (j.ran) {
                const PictureKey source = sourceKey(*j.item);
                cache.sources.insert(source, j.source);
                if (!j.source.size.isEmpty()) {
                    ++decoded;
                    cache.insert({source.path, source.bytes, j.size}, j.image);
                }
            }
            held_ -= j.image.sizeInBytes();
            j.image = QImage();
        }
        wake_.notify_all();
        return decoded;
    }

private:
    struct Job
    {
        int page;
        const PreparedItem *item;
        double scale;
        SourceInfo source{};
        QSize size{};
        QImage image{};
        bool ran = false;  // decoded here (else the painter decodes it)
        bool done = false;
    };

    void work()
    {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] {
                    return stop_ || next_ >= jobs_.size() || jobs_[next_].page <= painting_ + 1
                           || held_ < budget_;
                });
                if (stop_ || next_ >= jobs_.size())
                    return;
                i = next_++;
            }
            Job &j = jobs_[i];
            QImage image;
            SourceInfo source;
            QSize size;
            try {
                ReadPicture probe;
                source = probeSource(j.item->picturePath, j.item->pictureBytes, &probe);
                if (!source.size.isEmpty()) {
                    size = decodeSize(*j.item, source, j.scale, ownResolution_);
                    image = pictureAt(*j.item, size, probe);
                }
            } catch (const std::exception &e) {
                // The picture prints blank; the reason is for whoever reads the log.
                image = QImage();
                debugLog(QStringLiteral("Report picture not decoded (%1): %2")
                             .arg(j.item->picturePath.isEmpty() ? QStringLiteral("embedded") : j.item->picturePath,
                                  QString::fromLocal8Bit(e.what())));
            } catch (...) {
                image = QImage();
                debugLog(QStringLiteral("Report picture not decoded (%1): unknown error")
                             .arg(j.item->picturePath.isEmpty() ? QStringLiteral("embedded") : j.item->picturePath));
            }
            {
                std::lock_guard lock(mutex_);
                j.source = source;
                j.size = size;
                j.ran = true;
                j.image = std::move(image);
                j.done = true;
                held_ += j.image.sizeInBytes();
            }
            done_.notify_all();
        }
    }

    std::vector<Job> jobs_;
    std::vector<size_t> pageStart_;  // each page's first job, and the end
    qint64 budget_;
    bool ownResolution_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    size_t next_ = 0;
    int painting_ = -1;
    qint64 held_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

PictureCache::PictureCache(qint64 maxBytes) : d_(std::make_unique<Data>())
{
    d_->maxBytes = maxBytes;
}
PictureCache::~PictureCache() = default;

void PictureCache::setOwnResolution(bool on)
{
    d_->ownResolution = on;
}

QSize PictureCache::sourceSize(const PreparedItem &item)
{
    if (item.picturePath.isEmpty() && item.pictureBytes.isEmpty())
        return {};
    const PictureKey key = sourceKey(item);
    const auto it = d_->sources.constFind(key);
    if (it != d_->sources.constEnd())
        return it->size;
    d_->probe = ReadPicture();
    const SourceInfo info = probeSource(item.picturePath, item.pictureBytes, &d_->probe);
    d_->probed = key;
    d_->sources.insert(key, info);
    return info.size;
}

void PictureCache::prefetch(const PreparedPage &page, double scale)
{
    if (!decoderIsDefault())
        return;
    PicturesAhead ahead({&page}, {scale}, d_->maxBytes / 2, *d_);
    ahead.start();
    decodes_ += ahead.takePage(0, *d_);
}

QImage PictureCache::picture(const PreparedItem &item, const QSize &wanted)
{
    sourceSize(item);
    const PictureKey source = sourceKey(item);
    const SourceInfo info = d_->sources.value(source);
    const QSize size = drawSize(item, info, wanted, d_->ownResolution);
    const PictureKey key{item.picturePath, item.pictureBytes, size};
    if (const QImage *known = d_->find(key))
        return *known;
    ++decodes_;
    const ReadPicture none;
    const ReadPicture &probe = d_->probed == source ? d_->probe : none;
    const QImage image = pictureAt(item, size, probe);
    if (d_->probed == source) {
        d_->probe = ReadPicture(); // drawn: the reading has served
        d_->probed = PictureKey();
    }
    return d_->insert(key, image);
}

// ---- painting ----

void paintPage(QPainter &p, const PreparedPage &page, double scale, PictureCache &cache)
{
    p.save();
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const PreparedItem &item : page.items) {
        switch (item.kind) {
        case ItemKind::Text: drawText(p, item); break;
        case ItemKind::RichText: drawRichText(p, item); break;
        case ItemKind::Picture: drawPicture(p, item, scale, cache); break;
        case ItemKind::BarCode: drawBarCode(p, item); break;
        case ItemKind::Line:
            p.setPen(QPen(item.fontColor, item.frame.width));
            p.drawLine(item.p1, item.p2);
            break;
        }
        drawFrame(p, item);
    }
    p.restore();
}

QPageLayout pageLayoutOf(const PreparedPage &page)
{
    const auto orientation = page.orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait;
    QPageSize size;
    const QPageSize::PageSizeId id = page.paperSize < kCustomPaper ? QPageSize::id(page.paperSize) : QPageSize::Custom;
    if (id != QPageSize::Custom) {
        size = QPageSize(id);
        // A standard paper whose printed size differs (a page edited by hand) prints at its own size.
        QSizeF mm = size.size(QPageSize::Millimeter);
        if (orientation == QPageLayout::Landscape)
            mm.transpose();
        if (std::abs(mm.width() - page.paperWidth) > 1 || std::abs(mm.height() - page.paperHeight) > 1)
            size = QPageSize();
    }
    if (!size.isValid()) {
        QSizeF mm(page.paperWidth, page.paperHeight);
        if (orientation == QPageLayout::Landscape)
            mm.transpose();
        if (mm.isEmpty())
            mm = QSizeF(210, 297);
        size = QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    }
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

namespace {

// Gives a paged device a paper and orientation, with the margins of `layout` or, on a printer with
// hardware margins, the least it allows; false when the device kept another paper or orientation.
bool applyLayout(QPagedPaintDevice &device, const QPageLayout &layout)
{
    if (device.setPageLayout(layout))
        return true;
    // A printer refuses a whole layout whose margins are below its hardware margins and then keeps its
    // own paper and orientation: paper and orientation go first, the margins as the printer allows.
    device.setPageSize(layout.pageSize());
    device.setPageOrientation(layout.orientation());
    device.setPageMargins(layout.margins(), layout.units());
    const QPageLayout now = device.pageLayout();
    return now.orientation() == layout.orientation() &&
           now.pageSize().sizePoints() == layout.pageSize().sizePoints();
}

} // namespace

bool applyPageLayout(QPagedPaintDevice &device, const PreparedPage &page)
{
    return applyLayout(device, pageLayoutOf(page));
}

void paintPages(QPagedPaintDevice &device, const PreparedReport &report, int firstPage, int lastPage,
                const PaintOptions &options)
{
    if (lastPage < 0 || lastPage >= int(report.pages.size()))
        lastPage = int(report.pages.size()) - 1;
    if (firstPage > lastPage)
        return;
    // A paper for every page: the one asked for, without margins (the printer keeps its least).
    const bool onPaper = options.paper.isValid();
    const QPageLayout paper = onPaper ? QPageLayout(options.paper.pageSize(), options.paper.orientation(),
                                                    QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter)
                                      : QPageLayout();
    const QSizeF paperMm = onPaper ? paper.fullRect(QPageLayout::Millimeter).size() : QSizeF();
    applyLayout(device, onPaper ? paper : pageLayoutOf(report.pages[size_t(firstPage)]));
    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError("Cannot start printing");
    // The pictures of the pages to come are decoded on worker threads while the painter draws.
    PictureCache cache(64ll << 20);
    cache.setOwnResolution(options.picturesAtOwnResolution);
    const int dpi = device.logicalDpiX();
    std::vector<const PreparedPage *> pages;
    std::vector<double> scales;   // device pixels per report pixel, page by page
    std::vector<QPointF> origins; // where each page's corner goes on the paper, device pixels
    for (int i = firstPage; i <= lastPage; ++i) {
        const PreparedPage &page = report.pages[size_t(i)];
        pages.push_back(&page);
        double fit = 1;
        QPointF origin;
        if (onPaper && page.paperWidth > 0 && page.paperHeight > 0) {
            fit = std::min(paperMm.width() / page.paperWidth, paperMm.height() / page.paperHeight);
            origin = QPointF((paperMm.width() - page.paperWidth * fit) / 2 / 25.4 * dpi,
                             (paperMm.height() - page.paperHeight * fit) / 2 / 25.4 * dpi);
        }
        scales.push_back(dpi / 96.0 * fit);
        origins.push_back(origin);
    }
    std::unique_ptr<PicturesAhead> ahead;
    if (decoderIsDefault()) {
        ahead = std::make_unique<PicturesAhead>(pages, scales, 48ll << 20, *cache.d_);
        ahead->start();
    }
    const int count = lastPage - firstPage + 1;
    if (options.progress)
        options.progress->started(count);
    for (int n = 0; n < count; ++n) {
        const PreparedPage &page = *pages[size_t(n)];
        if (n > 0) {
            if (!onPaper)
                applyPageLayout(device, page);
            device.newPage();
        }
        // The device's origin is the paper corner when its margins are 0; a printer that keeps its
        // own margins shifts the origin, undone here.
        const QRectF paint = device.pageLayout().paintRectPixels(dpi);
        painter.save();
        painter.translate(origins[size_t(n)] - paint.topLeft());
        if (ahead)
            cache.decodes_ += ahead->takePage(size_t(n), *cache.d_);
        paintPage(painter, page, scales[size_t(n)], cache);
        painter.restore();
        if (options.progress)
            options.progress->pagePainted(n + 1, count);
    }
    if (options.progress)
        options.progress->finishing();
    painter.end();
}

QImage renderPage(const PreparedPage &page, double dpi, PictureCache *cache)
{
    const QSize size(std::max(1, int(std::lround(page.paperWidth / 25.4 * dpi))),
                     std::max(1, int(std::lround(page.paperHeight / 25.4 * dpi))));
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    PictureCache local;
    QPainter painter(&image);
    paintPage(painter, page, dpi / 96.0, cache ? *cache : local);
    return image;
}

void exportPdf(const PreparedReport &report, const QString &path, int dpi)
{
    writeFileSafely(path, [&](QIODevice &file) {
        QPdfWriter writer(&file);
        writer.setResolution(dpi);
        writer.setCreator(QStringLiteral("qzl"));
        writer.setTitle(QFileInfo(path).completeBaseName());
        if (report.pages.empty()) {
            // An empty report still gives a valid file: one blank page.
            QPainter blank;
            return blank.begin(&writer) && blank.end();
        }
        paintPages(writer, report);
        return true;
    });
}

QStringList exportPageImages(const PreparedReport &report, const QString &path, int dpi)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    QStringList files;
    PictureCache cache;
    // Every page is on the disk before any old page picture is replaced.
    FileSetWriter writer;
    for (size_t i = 0; i < report.pages.size(); ++i) {
        const QString name = report.pages.size() == 1
                                 ? info.filePath()
                                 : info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('_')
                                       + QString::number(i + 1) + QLatin1Char('.') + suffix;
        const QImage image = renderPage(report.pages[i], dpi, &cache);
        writer.add(name, [&](QIODevice &file) { return image.save(&file, suffix.toLatin1().constData()); });
        files << name;
    }
    writer.commit();
    // Numbered pictures of an earlier, longer export under this name would pass for pages of this one.
    const int kept = report.pages.size() == 1 ? 0 : int(report.pages.size());
    const QRegularExpression numbered(
        QStringLiteral("^%1_(\\d+)\\.%2$")
            .arg(QRegularExpression::escape(info.completeBaseName()), QRegularExpression::escape(suffix)));
    const QDir folder(info.path());
    for (const QString &name :
         folder.entryList({info.completeBaseName() + QStringLiteral("_*.") + suffix}, QDir::Files)) {
        const QRegularExpressionMatch m = numbered.match(name);
        if (m.hasMatch() && m.captured(1).toInt() > kept)
            QFile::remove(folder.filePath(name));
    }
    return files;
}

}  // namespace qzl::report
