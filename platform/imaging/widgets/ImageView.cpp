/*
 * A scroll area that draws a PictureDocument at a zoom percentage and turns mouse and key input
 * into selections, layer moves and resizes, zoom clicks and text editing. Positions pass through
 * origin(): toPicture and toView convert between viewport pixels and picture coordinates, and the
 * picture is centred when it is smaller than the viewport. Shrunk views draw from a chain of
 * halved levels and keep the scaled visible part cached, keyed by the picture's cacheKey, shown
 * size, level and source rectangle; enlarged views scale only the pixels under the viewport. Both
 * paths go through a cached transform from the document's ICC profile to sRGB. Press, move and
 * release handlers share m_pressPos, m_lastPos, m_dragging and m_points.
 */
#include "platform/imaging/widgets/ImageView.h"

#include "platform/imaging/PaintThreads.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/UndoStore.h"
#include "platform/imaging/detail/Parallel.h"

#include <QAbstractTextDocumentLayout>
#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qzl::imaging {
namespace {

constexpr int kHandle = 6;  // layer handle size in view pixels
constexpr int kChessSquare = 8;
// The scaled picture's sides stay far inside int, whatever the zoom.
constexpr double kMaxScaledSide = double(1 << 30);

// Rounds the scaled length and caps it at 2^30: 3000 pixels at scale 2.5 give 7500, while a huge
// zoom stops at the cap instead of overflowing int.
int scaledSide(int side, double scale)
{
    return int(std::min(kMaxScaledSide, std::round(side * scale)));
}

// The next level down: each pixel the mean of a 2 x 2 block of premultiplied pixels (an odd last row
// or column is paired with itself), over row bands in parallel.
QImage halved(const QImage &source)
{
    // Plain ARGB32 is read as it is and premultiplied pixel by pixel below, sparing a full
    // converted copy; every other format is converted up front.
    const QImage src = source.format() == QImage::Format_ARGB32 || source.format() == QImage::Format_ARGB32_Premultiplied
                           ? source
                           : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool premultiplied = src.format() == QImage::Format_ARGB32_Premultiplied;
    const int sw = src.width(), sh = src.height();
    // A level that does not fit in what the process may still take is not made (the caller draws from
    // the picture itself): under a cgroup's memory limit the system would end the program for it.
    if (!memoryFits(qint64((sw + 1) / 2) * ((sh + 1) / 2) * 4))
        return QImage();
    // Halving rounds up: a 5 x 3 source gives a 3 x 2 level.
    QImage out((sw + 1) / 2, (sh + 1) / 2, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    const int w = out.width();
    const uchar *sbits = src.constBits();
    const qsizetype sstride = src.bytesPerLine();
    uchar *bits = out.bits();  // detached once, before the threads
    const qsizetype stride = out.bytesPerLine();
    // Each band writes only its own output rows and only reads the source, so the bands never
    // write the same memory.
    detail::parallelRows(out.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const QRgb *a = reinterpret_cast<const QRgb *>(sbits + 2 * y * sstride);
            // For the last row of an odd height, b points at the same row as a.
            const QRgb *b = reinterpret_cast<const QRgb *>(sbits + std::min(2 * y + 1, sh - 1) * sstride);
            QRgb *o = reinterpret_cast<QRgb *>(bits + y * stride);
            for (int x = 0; x < w; ++x) {
                const int x0 = 2 * x, x1 = std::min(2 * x + 1, sw - 1);
                QRgb q[4] = {a[x0], a[x1], b[x0], b[x1]};
                // Opaque pixels are the same premultiplied or not, so only the others are
                // converted.
                if (!premultiplied)
                    for (QRgb &c : q)
                        if (qAlpha(c) != 255)
                            c = qPremultiply(c);
                // Two channels at a time, each in its own 16-bit lane.
                const quint32 rb = (q[0] & 0x00ff00ffu) + (q[1] & 0x00ff00ffu) + (q[2] & 0x00ff00ffu)
                                   + (q[3] & 0x00ff00ffu) + 0x00020002u;
                // Masking with 0x00ff00ff keeps two 8-bit channels per word in separate 16-bit
                // lanes. Four values of at most 255 plus 2 reach at most 1022, so neither lane
                // spills into the other.
                const quint32 ag = ((q[0] >> 8) & 0x00ff00ffu) + ((q[1] >> 8) & 0x00ff00ffu)
                                   + ((q[2] >> 8) & 0x00ff00ffu) + ((q[3] >> 8) & 0x00ff00ffu) + 0x00020002u;
                // Adding 2 before shifting right by 2 divides by four rounding to nearest: channel
                // values 10, 11, 11 and 11 sum to 43, and (43 + 2) >> 2 = 11.
                o[x] = ((rb >> 2) & 0x00ff00ffu) | (((ag >> 2) & 0x00ff00ffu) << 8);
            }
        }
    });
    return out;
}

// A rectangle of a picture as a picture of its own, sharing the pixels (no copy).
QImage part(const QImage &image, const QRect &r)
{
    // The result points into the source's pixel memory with the source's stride and takes x as 4
    // bytes a pixel, so the image must be 32-bit. The view is only valid while the source's pixels
    // stay alive and unchanged.
    return QImage(image.constBits() + r.y() * image.bytesPerLine() + r.x() * 4, r.width(), r.height(),
                  image.bytesPerLine(), image.format());
}

// The painter lives in its own scope so it has finished with the pixmap before the pixmap is
// turned into a cursor.
QCursor drawnCursor(const std::function<void(QPainter &)> &draw, QPoint hotSpot)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    return QCursor(pm, hotSpot.x(), hotSpot.y());
}

}  // namespace

ImageView::ImageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Drawing a large picture must never wait for a thread that can no longer be had.
    keepPaintThreads();
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// The stick is drawn thick black and then thin white on top, so it shows on light and dark
// pictures. Eight rays at 45 degree steps surround (24, 8), which is also the hot spot.
QCursor ImageView::magicWandCursor()
{
    return drawnCursor(
        [](QPainter &p) {
            p.setPen(QPen(Qt::black, 3));
            p.drawLine(4, 28, 20, 12);
            p.setPen(QPen(Qt::white, 1));
            p.drawLine(4, 28, 20, 12);
            p.setPen(QPen(Qt::black, 1));
            for (int a = 0; a < 8; ++a) {
                const double t = a * M_PI / 4;
                p.drawLine(QPointF(24, 8), QPointF(24 + 6 * std::cos(t), 8 + 6 * std::sin(t)));
            }
        },
        QPoint(24, 8));
}

// The hot spot is the lens centre at (12, 12), so the click zooms at the point seen through the
// lens.
QCursor ImageView::zoomCursor()
{
    return drawnCursor(
        [](QPainter &p) {
            p.setPen(QPen(Qt::black, 2));
            p.setBrush(QColor(255, 255, 255, 160));
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.setPen(QPen(Qt::black, 4));
            p.drawLine(19, 19, 29, 29);
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(8, 12, 16, 12);
            p.drawLine(12, 8, 12, 16);
        },
        QPoint(12, 12));
}

// The previous document's connections are dropped so its signals no longer reach this view. The
// levels and the cache belong to the previous picture, so they are emptied. Picture and view
// changes refit when auto-fit is on; layer notifications only repaint.
void ImageView::setDocument(PictureDocument *document)
{
    if (m_doc)
        disconnect(m_doc, nullptr, this, nullptr);
    m_doc = document;
    m_levels.clear();
    m_levelsKey = 0;
    m_cache = QPixmap();
    m_cacheKey = 0;
    if (m_doc) {
        auto refresh = [this] {
            // m_fitMode 1 is fit width, 2 is fit height, anything else the whole picture, so the
            // last kind of fit chosen is the one applied again.
            if (m_autoFit)
                m_fitMode == 1 ? fitWidth() : m_fitMode == 2 ? fitHeight() : fit();
            updateScrollBars();
            viewport()->update();
        };
        connect(m_doc, &PictureDocument::pictureChanged, this, refresh);
        connect(m_doc, &PictureDocument::viewChanged, this, refresh);
        connect(m_doc, &PictureDocument::layerNotify, this, [this] { viewport()->update(); });
    }
    updateScrollBars();
    viewport()->update();
}

// !(percent > 0) already turns away zero, negative values and NaN. Accepted values are clamped to
// kMinZoom to kMaxZoom, and zoomChanged is emitted on every accepted call, even when the zoom
// stays the same.
void ImageView::setZoom(double percent)
{
    if (!(percent > 0) || std::isnan(percent))
        return;
    m_zoom = std::clamp(percent, kMinZoom, kMaxZoom);
    updateScrollBars();
    viewport()->update();
    emit zoomChanged(m_zoom);
}

// The mode is recorded before the empty check, so auto-fit keeps this kind of fit for a later
// picture. maximumViewportSize is the area without scroll bars, so the result does not depend on
// whether they are showing: a 1000 x 500 area and a 4000 x 1000 picture give min(25, 50) = 25 %.
void ImageView::fit()
{
    m_fitMode = 0;
    if (!m_doc || m_doc->isEmpty())
        return;
    const QSize area = maximumViewportSize();
    setZoom(std::min(100.0 * area.width() / m_doc->width(), 100.0 * area.height() / m_doc->height()));
}

void ImageView::fitWidth()
{
    m_fitMode = 1;
    if (m_doc && !m_doc->isEmpty())
        setZoom(100.0 * maximumViewportSize().width() / m_doc->width());
}

void ImageView::fitHeight()
{
    m_fitMode = 2;
    if (m_doc && !m_doc->isEmpty())
        setZoom(100.0 * maximumViewportSize().height() / m_doc->height());
}

void ImageView::setAutoFit(bool on)
{
    m_autoFit = on;
    if (on)
        fit();
}

// The polygon points and any drag of the previous tool are dropped, so a half-made selection does
// not carry over to the new one.
void ImageView::setInteraction(Interaction interaction)
{
    // Leaving the text tool for the move tool draws the text into the picture.
    if (interaction == MoveLayers && m_doc && m_doc->textBox() && m_interaction == TextInsert)
        m_doc->drawObjects();
    m_interaction = interaction;
    m_points.clear();
    m_dragging = false;
    switch (interaction) {
    case SelectMagicWand: viewport()->setCursor(magicWandCursor()); break;
    case ZoomClick: viewport()->setCursor(zoomCursor()); break;
    case SelectRect:
    case SelectEllipse:
    case SelectPolygon:
    case SelectLasso: viewport()->setCursor(Qt::CrossCursor); break;
    case TextInsert: viewport()->setCursor(Qt::IBeamCursor); break;
    default: viewport()->unsetCursor(); break;
    }
}

// Top-left of the picture in viewport pixels. In a 300 pixel wide viewport, a picture 200 pixels
// wide when scaled starts at x = 50; a wider one starts at minus the scroll value.
QPoint ImageView::origin() const
{
    if (!m_doc)
        return {};
    const QSize vp = viewport()->size();
    const int w = scaledSide(m_doc->width(), scale()), h = scaledSide(m_doc->height(), scale());
    // Centred when smaller than the view, else scrolled.
    const int x = w < vp.width() ? (vp.width() - w) / 2 : -horizontalScrollBar()->value();
    const int y = h < vp.height() ? (vp.height() - h) / 2 : -verticalScrollBar()->value();
    return {x, y};
}

// The inverse of toView, kept fractional so callers choose between rounding and flooring.
QPointF ImageView::toPicture(const QPoint &viewPos) const
{
    const QPoint o = origin();
    return QPointF((viewPos.x() - o.x()) / scale(), (viewPos.y() - o.y()) / scale());
}

QPoint ImageView::toView(const QPointF &p) const
{
    const QPoint o = origin();
    // A point far outside the picture stays a point far outside the view, inside int.
    auto side = [](double v) { return int(std::clamp(std::round(v), -kMaxScaledSide, kMaxScaledSide)); };
    return QPoint(side(p.x() * scale()) + o.x(), side(p.y() * scale()) + o.y());
}

// The range is the scaled size less the viewport: a picture 3000 pixels wide when scaled, in an
// 800 pixel viewport, scrolls from 0 to 2200, one viewport width a page.
void ImageView::updateScrollBars()
{
    if (!m_doc) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    const QSize vp = viewport()->size();
    const int w = scaledSide(m_doc->width(), scale()), h = scaledSide(m_doc->height(), scale());
    // A picture that fits the area without scroll bars gets none, also when they are showing now and
    // take part of the viewport.
    const QSize area = maximumViewportSize();
    if (w <= area.width() && h <= area.height()) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    horizontalScrollBar()->setRange(0, std::max(0, w - vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, h - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setPageStep(vp.height());
}

// origin() reads the scroll values while painting, so a scroll only needs a repaint.
void ImageView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// The base class runs first so the viewport has its new size before any refit and before the
// scroll ranges are worked out.
void ImageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_autoFit)
        m_fitMode == 1 ? fitWidth() : m_fitMode == 2 ? fitHeight() : fit();
    updateScrollBars();
}

// The picture layer is placed at its bitmap size; the other layers at displaySize, so a bitmap is
// stretched when the two differ.
QRectF ImageView::layerRect(int layer) const
{
    const Layer &l = m_doc->layer(layer);
    return QRectF(l.position, layer == 0 ? l.bitmap.size() : l.displaySize);
}

// Searched from the top layer down, so the topmost visible layer under the point wins. It returns
// 0, the picture itself, when no other layer is hit.
int ImageView::layerAt(const QPointF &p) const
{
    for (int i = m_doc->layerCount() - 1; i >= 1; --i)
        if (m_doc->layer(i).visible && layerRect(i).contains(p))
            return i;
    return 0;
}

// Paints in this order: background, chessboard for alpha, the picture layer, the other layers in
// picture coordinates, the text box, the selection outline, and finally the handles of the current
// layer.
void ImageView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    if (!m_doc || m_doc->isEmpty())
        return;
    const QPoint o = origin();
    const QRect target(o, QSize(scaledSide(m_doc->width(), scale()), scaledSide(m_doc->height(), scale())));
    // Only the part inside the viewport is drawn: a zoomed-in camera picture is far larger than it.
    const QRect visible = target.intersected(viewport()->rect());
    if (m_doc->alphaEnabled() && !visible.isEmpty()) {
        // The chessboard shows through transparent pixels; its squares stay fixed to the picture.
        const int firstX = target.left() + (visible.left() - target.left()) / kChessSquare * kChessSquare;
        const int firstY = target.top() + (visible.top() - target.top()) / kChessSquare * kChessSquare;
        for (int y = firstY; y <= visible.bottom(); y += kChessSquare)
            for (int x = firstX; x <= visible.right(); x += kChessSquare) {
                // A square is dark when the sum of its column and row indices counted from the
                // picture's corner is odd.
                const bool dark =
                    ((x - target.left()) / kChessSquare + (y - target.top()) / kChessSquare) % 2;
                p.fillRect(QRect(x, y, kChessSquare, kChessSquare).intersected(visible),
                           dark ? QColor(204, 204, 204) : Qt::white);
            }
    }
    // Smoothing only when shrinking; enlarged pixels stay sharp squares.
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 100);
    const Layer &base = m_doc->layer(0);
    // Called before the cache is checked, so a changed profile has already cleared m_cacheKey and
    // the part is drawn again.
    toSrgb();  // a new profile invalidates what was drawn
    if (base.visible && !visible.isEmpty()) {
        if (m_zoom <= 100) {
            // Shrunk (or as it is), only the visible part is scaled, from the smallest reduced level
            // still at least as large as the picture shown, and kept while nothing changes.
            const QSize shown = target.size();
            // n counts halvings that stay at least as large as the shown size. A 4000 x 3000
            // picture shown at 900 x 675 halves to 2000 x 1500 and 1000 x 750, which both qualify,
            // but 500 x 375 does not, so n = 2 and the 1000 x 750 level is drawn from.
            int n = 0;
            for (QSize next((base.bitmap.width() + 1) / 2, (base.bitmap.height() + 1) / 2);
                 next.width() >= shown.width() && next.height() >= shown.height() && next.width() > 1
                 && next.height() > 1;
                 next = QSize((next.width() + 1) / 2, (next.height() + 1) / 2))
                ++n;
            // Reset here because level() adds the pixels of every level it makes while painting,
            // as well as the scaled part below.
            m_lastScaledPixels = 0;
            const QImage *reduced = &level(n);
            // No memory for the level: the picture itself will do, scaled without the smooth filter,
            // which would first take a copy of all of it in another format.
            bool smooth = m_zoom < 100;
            // level() gives a null image when halved found no memory for a level.
            if (reduced->isNull()) {
                n = 0;
                reduced = &base.bitmap;
                smooth = false;
            }
            const QImage &src = *reduced;
            // Source pixels per shown pixel: a 1000 pixel wide level shown 900 wide gives rx of
            // about 1.11.
            const double rx = double(src.width()) / shown.width(), ry = double(src.height()) / shown.height();
            const QRect d = visible.translated(-target.topLeft());
            // floor and ceil widen the source rectangle outward, so partly visible edge pixels are
            // included; it is clamped to the source's bounds.
            const int sx0 = std::max(0, int(std::floor(d.left() * rx)));
            const int sy0 = std::max(0, int(std::floor(d.top() * ry)));
            const int sx1 = std::min(src.width(), int(std::ceil((d.right() + 1) * rx)));
            const int sy1 = std::min(src.height(), int(std::ceil((d.bottom() + 1) * ry)));
            const QRect source(sx0, sy0, sx1 - sx0, sy1 - sy0);
            // The cached pixmap is reused only while the picture, shown size, level and source
            // rectangle are all unchanged; scrolling changes the source rectangle and so rebuilds
            // it.
            if (m_cacheKey != base.bitmap.cacheKey() || m_cacheSize != shown || m_cacheLevel != n
                || m_cacheSource != source) {
                // The source rectangle is mapped back to shown pixels to find where the piece goes
                // inside target; each side is at least 1 pixel.
                const int dx0 = int(std::lround(sx0 / rx)), dy0 = int(std::lround(sy0 / ry));
                const int dw = std::max(1, int(std::lround(sx1 / rx)) - dx0);
                const int dh = std::max(1, int(std::lround(sy1 / ry)) - dy0);
                const QImage piece = part(src, source);
                // When no scaling is needed, copy gives drawn pixels of its own, since piece only
                // points into the level's memory.
                QImage drawn = piece.size() == QSize(dw, dh)
                                   ? piece.copy()
                                   : piece.scaled(dw, dh, Qt::IgnoreAspectRatio,
                                                  smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
                drawn.applyColorTransform(toSrgb());
                m_cache = QPixmap::fromImage(std::move(drawn));
                m_lastScaledPixels += qint64(source.width()) * source.height();
                m_cacheKey = base.bitmap.cacheKey();
                m_cacheSize = shown;
                m_cacheLevel = n;
                m_cacheSource = source;
                m_cacheAt = QPoint(dx0, dy0);
            }
            p.drawPixmap(target.topLeft() + m_cacheAt, m_cache);
        } else {
            // Enlarged, only the picture pixels under the viewport are scaled, each to a whole square.
            m_cache = QPixmap();
            m_cacheSize = QSize();
            m_lastScaledPixels = 0;
            const double s = scale();
            // Picture pixels under the viewport: at scale 4 with the visible part starting 1000
            // view pixels into the picture, x0 = 250. The ranges are clamped to the picture.
            const int x0 = std::max(0, int(std::floor((visible.left() - target.left()) / s)));
            const int y0 = std::max(0, int(std::floor((visible.top() - target.top()) / s)));
            const int x1 = std::min(m_doc->width(), int(std::ceil((visible.right() + 1 - target.left()) / s)));
            const int y1 = std::min(m_doc->height(), int(std::ceil((visible.bottom() + 1 - target.top()) / s)));
            if (x1 > x0 && y1 > y0) {
                const QRectF to(target.left() + x0 * s, target.top() + y0 * s, (x1 - x0) * s, (y1 - y0) * s);
                // With an identity transform the bitmap is drawn straight from its source
                // rectangle; otherwise only the visible part is copied and transformed.
                if (toSrgb().isIdentity()) {
                    p.drawImage(to, base.bitmap, QRectF(x0, y0, x1 - x0, y1 - y0));
                } else {
                    QImage shown = base.bitmap.copy(x0, y0, x1 - x0, y1 - y0);
                    shown.applyColorTransform(toSrgb());
                    p.drawImage(to, shown);
                }
            }
        }
    }
    // Later layers and the text box are drawn in picture coordinates under this translate and
    // scale, so layerRect needs no conversion.
    p.save();
    p.translate(o);
    p.scale(scale(), scale());
    for (int i = 1; i < m_doc->layerCount(); ++i) {
        const Layer &l = m_doc->layer(i);
        if (!l.visible || l.bitmap.isNull())
            continue;
        // A layer with alpha turned off is drawn as RGB32, so its alpha channel is ignored.
        const QImage img = l.alphaEnabled ? l.bitmap : l.bitmap.convertToFormat(QImage::Format_RGB32);
        p.drawImage(layerRect(i), img);
    }
    if (TextBox *text = m_doc->textBox())
        text->paint(p);
    p.restore();

    // The selection outline, dashed black on white so it shows on any picture.
    if (!m_doc->selection().isEmpty() || m_points.size() > 1) {
        QTransform t;
        t.translate(o.x(), o.y());
        t.scale(scale(), scale());
        QPainterPath path = m_doc->selection().outline();
        // While a polygon or lasso is being drawn (two points or more), its open path is shown
        // instead of the current selection.
        if (m_points.size() > 1) {
            path = QPainterPath();
            path.addPolygon(QPolygonF(m_points));
        }
        path = t.map(path);
        // Antialiasing off keeps the 1 pixel lines crisp; the dashed black line over solid white
        // shows on both dark and light pixels.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::white, 1));
        p.drawPath(path);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawPath(path);
    }
    // Handles on the current layer (not the picture itself).
    const int current = m_doc->currentLayer();
    // Layer 0, the picture, gets no frame or handles; the upper bound guards a current index past
    // the last layer.
    if (current > 0 && current < m_doc->layerCount()) {
        const QRect r(toView(layerRect(current).topLeft()), toView(layerRect(current).bottomRight()));
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        for (const QPoint &c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            p.drawRect(QRect(c - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle)));
    }
}

// The profile bytes are compared by value, so the transform is rebuilt only when the profile
// actually changes.
const QColorTransform &ImageView::toSrgb()
{
    const QByteArray &profile = m_doc->io().iccProfile;
    if (profile != m_profile) {
        m_profile = profile;
        m_toSrgb = transformToSrgb(profile);
        m_cacheKey = 0;  // drawn through the old transform
    }
    return m_toSrgb;
}

// Level 0 is the picture itself; level i is stored at index i - 1. The list is emptied whenever
// the picture's cacheKey changes and grows as deeper levels are asked for.
const QImage &ImageView::level(int n)
{
    const QImage &base = m_doc->layer(0).bitmap;
    if (m_levelsKey != base.cacheKey()) {
        m_levels.clear();
        m_levelsKey = base.cacheKey();
    }
    if (n == 0)
        return base;
    if (int(m_levels.size()) < n)
        m_levels.resize(size_t(n));
    // Each level from the one above it: a later zoom step finds every level between ready.
    for (int i = 1; i <= n; ++i) {
        // Levels already made are kept. A level halved() could not make stops the loop, leaving it
        // and all deeper ones null, so the returned image may be null.
        if (!m_levels[size_t(i - 1)].isNull())
            continue;
        const QImage &above = i == 1 ? base : m_levels[size_t(i - 2)];
        m_lastScaledPixels += qint64(above.width()) * above.height();
        m_levels[size_t(i - 1)] = halved(above);
        if (m_levels[size_t(i - 1)].isNull())
            break;
    }
    return m_levels[size_t(n - 1)];
}

void ImageView::mousePressEvent(QMouseEvent *event)
{
    if (!m_doc || m_doc->isEmpty())
        return;
    const QPointF pos = toPicture(event->position().toPoint());
    m_pressPos = m_lastPos = pos;
    switch (m_interaction) {
    // Left click doubles the zoom and right click halves it, 100 % going to 200 % or 50 %; setZoom
    // clamps the result.
    case ZoomClick:
        if (event->button() == Qt::LeftButton)
            setZoom(m_zoom * 2);
        else if (event->button() == Qt::RightButton)
            setZoom(m_zoom / 2);
        return;
    case SelectMagicWand:
        if (event->button() == Qt::LeftButton) {
            m_doc->proc().magicWand(pos.toPoint(), magicWandTolerance);
            emit selectionChanged();
        }
        return;
    case SelectPolygon:
        if (event->button() == Qt::LeftButton) {
            m_points << pos.toPoint();
            viewport()->update();
        }
        return;
    case MoveLayers: {
        if (event->button() != Qt::LeftButton)
            return;
        const int current = m_doc->currentLayer();
        const QRectF r = current > 0 ? layerRect(current) : QRectF();
        // The resize grip is kHandle view pixels each side of the layer's bottom-right corner,
        // turned into picture units: at 200 % that is 3 picture pixels.
        const double grip = kHandle / scale();
        m_resizing =
            current > 0
            && QRectF(r.bottomRight() - QPointF(grip, grip), QSizeF(2 * grip, 2 * grip)).contains(pos);
        // A press on the grip works on the current layer; otherwise it takes the topmost layer
        // under the pointer, and the picture (0) is never dragged.
        m_dragLayer = m_resizing ? current : layerAt(pos);
        if (m_dragLayer > 0 && m_dragLayer != current) {
            m_doc->setCurrentLayer(m_dragLayer);
            emit m_doc->layerNotify(m_dragLayer);
        }
        m_dragging = m_dragLayer > 0;
        if (m_dragging) {
            const Layer &dragged = m_doc->layer(m_dragLayer);
            // Kept so the release can tell a real move or resize from a click that only chose the
            // layer.
            m_dragLayerStart = QRect(dragged.position, dragged.displaySize);
        }
        viewport()->update();
        return;
    }
    case TextInsert:
    case ObjectSelect:
        // A click in the existing box puts the caret there; a drag elsewhere draws the box anew.
        if (TextBox *text = m_doc->textBox(); text && text->rect().contains(pos.toPoint())) {
            // The hit test works in the box's own coordinates; -1 means no text position there,
            // and the caret stays where it was.
            const QPointF local = pos - QPointF(text->rect().topLeft());
            const int at = text->document().documentLayout()->hitTest(local, Qt::FuzzyHit);
            if (at >= 0) {
                text->caret().setPosition(at);
                emit m_doc->caretMoved();
            }
            return;
        }
        // ObjectSelect only places the caret in an existing box; it never starts a new one.
        if (m_interaction == ObjectSelect)
            return;
        m_dragging = event->button() == Qt::LeftButton;
        return;
    default:
        // A left press starts a drag; the lasso starts a new point list at the press position.
        if (event->button() == Qt::LeftButton) {
            m_dragging = true;
            if (m_interaction == SelectLasso)
                m_points = QPolygon{pos.toPoint()};
        }
        return;
    }
}

void ImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_doc || m_doc->isEmpty())
        return;
    const QPointF pos = toPicture(event->position().toPoint());
    // Reported for every move, dragging or not, floored so that -0.5 maps to pixel -1, not 0.
    m_doc->notifyMouseMove(int(std::floor(pos.x())), int(std::floor(pos.y())));
    if (!m_dragging)
        return;
    const QPointF delta = pos - m_lastPos;
    m_lastPos = pos;
    Selection &sel = m_doc->selection();
    switch (m_interaction) {
    case MoveLayers: {
        // A resize sets the display size from the layer's corner to the pointer, at least 1 x 1; a
        // move adds this step's delta to the position.
        Layer &l = m_doc->layer(m_dragLayer);
        if (m_resizing)
            l.displaySize = QSize(std::max(1, int(std::lround(pos.x() - l.position.x()))),
                                  std::max(1, int(std::lround(pos.y() - l.position.y()))));
        else
            l.position = (QPointF(l.position) + delta).toPoint();
        break;
    }
    case SelectRect:
    case SelectEllipse:
        // A fixed-size selection only moves.
        if (!sel.resizable() && !sel.isEmpty()) {
            // Only whole pixels are moved; m_lastPos is moved back by the rounded-off remainder so
            // fractions add up over later moves: a move of 0.6 shifts by 1 and leaves m_lastPos
            // 0.4 ahead of the pointer, so a second 0.6 counts as 0.2 and shifts by 0.
            sel.translate(delta.toPoint());
            m_lastPos = pos - (delta - QPointF(delta.toPoint()));
            break;
        }
        // Rebuilt from the press position to the pointer on every move, not grown step by step.
        if (m_interaction == SelectRect)
            sel.selectRect(int(std::lround(m_pressPos.x())), int(std::lround(m_pressPos.y())),
                           int(std::lround(pos.x())), int(std::lround(pos.y())));
        else
            sel.selectEllipse(QRect(m_pressPos.toPoint(), pos.toPoint()).normalized());
        break;
    case SelectLasso: m_points << pos.toPoint(); break;
    default: break;
    }
    viewport()->update();
}

// Only the left button ends a drag; other buttons released during a drag are ignored.
void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_doc || !m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    const QPointF pos = toPicture(event->position().toPoint());
    switch (m_interaction) {
    case MoveLayers: {
        // Every release notifies the layer, but pictureChanged follows only when its rectangle
        // differs from the one stored at the press.
        emit m_doc->layerNotify(m_dragLayer);
        // A layer moved or resized changes the picture; a click that only chose it does not.
        if (m_dragLayer > 0 && m_dragLayer < m_doc->layerCount()) {
            const Layer &l = m_doc->layer(m_dragLayer);
            if (QRect(l.position, l.displaySize) != m_dragLayerStart)
                emit m_doc->pictureChanged();
        }
        break;
    }
    case SelectRect:
    case SelectEllipse: emit selectionChanged(); break;
    case SelectLasso: finishPolygon(); break;
    case TextInsert: {
        // Both sides must exceed 2 pixels, so a plain click does not make a text box.
        const QRect r = QRect(m_pressPos.toPoint(), pos.toPoint()).normalized();
        if (r.width() > 2 && r.height() > 2) {
            m_doc->addTextBox(r);
            emit m_doc->textEditStarted();
        }
        break;
    }
    default: break;
    }
    viewport()->update();
}

void ImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_interaction == SelectPolygon && event->button() == Qt::LeftButton)
        finishPolygon();
}

// Fewer than three points make no selection and are simply dropped; the lasso flag tells
// selectPolygon how the points were drawn.
void ImageView::finishPolygon()
{
    if (m_doc && m_points.size() >= 3) {
        m_doc->selection().selectPolygon(m_points, m_interaction == SelectLasso);
        emit selectionChanged();
    }
    m_points.clear();
    viewport()->update();
}

// keyPressed is emitted for every key, before any text editing.
void ImageView::keyPressEvent(QKeyEvent *event)
{
    if (!m_doc)
        return;
    emit m_doc->keyPressed(event->key());
    TextBox *text = m_doc->textBox();
    if (m_interaction == TextInsert && text) {
        QTextCursor &caret = text->caret();
        // Arrow keys only move the caret, so they do not mark the picture changed.
        bool edited = true;
        switch (event->key()) {
        case Qt::Key_Backspace: caret.deletePreviousChar(); break;
        case Qt::Key_Delete: caret.deleteChar(); break;
        case Qt::Key_Left:
            caret.movePosition(QTextCursor::Left);
            edited = false;
            break;
        case Qt::Key_Right:
            caret.movePosition(QTextCursor::Right);
            edited = false;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter: caret.insertBlock(); break;
        default:
            // Keys with no printable text go to the base class, so for example keyboard scrolling
            // still works during text entry.
            if (event->text().isEmpty() || !event->text().at(0).isPrint())
                return QAbstractScrollArea::keyPressEvent(event);
            text->insertText(event->text());
        }
        // Typed text is part of the picture from the first key on, before it is drawn in.
        if (edited)
            emit m_doc->pictureChanged();
        emit m_doc->caretMoved();
        viewport()->update();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace qzl::imaging
