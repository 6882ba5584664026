/*
 * Holds one selection as one of several shapes: a rectangle or ellipse in m_rect, a polygon or
 * lasso in m_points, or a greyscale mask whose top-left is at m_rect's top-left. Each select call
 * sets the kind and clears the fields the other kinds use. mask() rasterises the selection into a
 * 0/255 greyscale image of a given size, and outline() gives it as a path. invert() goes through
 * mask() and back to a Mask selection.
 */
#include "platform/imaging/Selection.h"

#include <QPainter>
#include <QRegion>

namespace qzl::imaging {

// Besides None, a rectangle of zero width or height and a mask with no set byte both count as
// empty.
bool Selection::isEmpty() const
{
    return m_kind == None || boundingRect().isEmpty();
}

QRect Selection::boundingRect() const
{
    switch (m_kind) {
    case None: return {};
    case Rectangle:
    case Ellipse: return m_rect;
    case Polygon:
    case Lasso: return m_points.boundingRect();
    case Mask: {
        // The bounds start inverted so the first set byte sets all four; x1 still at -1 means no
        // byte was set.
        int x0 = m_mask.width(), y0 = m_mask.height(), x1 = -1, y1 = -1;
        for (int y = 0; y < m_mask.height(); ++y) {
            const uchar *m = m_mask.constScanLine(y);
            for (int x = 0; x < m_mask.width(); ++x)
                if (m[x]) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        }
        // Mask coordinates are relative to m_rect's top-left, so they are moved there to give
        // picture coordinates.
        return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1)).translated(m_rect.topLeft());
    }
    }
    return {};
}

void Selection::selectRect(int x1, int y1, int x2, int y2)
{
    m_kind = Rectangle;
    // Corners may come in either order, and the size is their difference. Dragging from (10, 10)
    // to (4, 2) gives x 4, y 2 and 6 x 8, which leaves out the far corner's pixel.
    m_rect = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QSize(std::abs(x2 - x1), std::abs(y2 - y1)));
    m_points.clear();
    m_mask = QImage();
}

void Selection::selectEllipse(const QRect &rect)
{
    m_kind = Ellipse;
    m_rect = rect.normalized();
    m_points.clear();
    m_mask = QImage();
}

void Selection::selectPolygon(const QPolygon &points, bool lasso)
{
    // Fewer than three points enclose no area, so the kind becomes None, though the points are
    // still stored.
    m_kind = points.size() >= 3 ? (lasso ? Lasso : Polygon) : None;
    m_points = points;
    m_rect = QRect();
    m_mask = QImage();
}

void Selection::selectMask(const QImage &mask)
{
    m_kind = Mask;
    // Stored as greyscale; any non-zero byte counts as selected.
    m_mask = mask.convertToFormat(QImage::Format_Grayscale8);
    m_rect = QRect(QPoint(0, 0), m_mask.size());
    m_points.clear();
}

void Selection::deselect()
{
    m_kind = None;
    m_rect = QRect();
    m_points.clear();
    m_mask = QImage();
}

// With nothing selected, everything becomes selected. Otherwise the mask at this size is inverted,
// so anything outside the picture is dropped.
void Selection::invert(const QSize &size)
{
    QImage m = mask(size);
    if (m.isNull()) {
        m = QImage(size, QImage::Format_Grayscale8);
        m.fill(0);
    }
    m.invertPixels();
    selectMask(m);
}

void Selection::translate(const QPoint &offset)
{
    // A mask moves with m_rect, since m_rect holds its top-left.
    m_rect.translate(offset);
    m_points.translate(offset);
}

QImage Selection::mask(const QSize &size) const
{
    if (m_kind == None)
        return {};
    QImage out(size, QImage::Format_Grayscale8);
    out.fill(0);
    // The rectangle is clipped to the picture first, so one lying outside writes nothing.
    if (m_kind == Rectangle) {
        const QRect r = m_rect.intersected(QRect(QPoint(0, 0), size));
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(out.scanLine(y) + r.left(), r.width(), uchar(255));
        return out;
    }
    if (m_kind == Mask) {
        for (int y = 0; y < m_mask.height(); ++y) {
            const int ty = y + m_rect.top();
            if (ty < 0 || ty >= size.height())
                continue;
            const uchar *s = m_mask.constScanLine(y);
            uchar *d = out.scanLine(ty);
            for (int x = 0; x < m_mask.width(); ++x) {
                const int tx = x + m_rect.left();
                if (tx >= 0 && tx < size.width() && s[x])
                    d[tx] = 255;
            }
        }
        return out;
    }
    // Ellipses and polygons: the pixels whose centres lie inside.
    const QPainterPath path = outline();
    QImage argb(size, QImage::Format_ARGB32_Premultiplied);
    argb.fill(0);
    {
        QPainter p(&argb);
        // Without antialiasing each pixel is either covered or not, so alpha maps straight to 0 or
        // 255.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(path);
    }
    for (int y = 0; y < size.height(); ++y) {
        const QRgb *s = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *d = out.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            d[x] = qAlpha(s[x]) ? 255 : 0;
    }
    return out;
}

QPainterPath Selection::outline() const
{
    QPainterPath path;
    switch (m_kind) {
    case None: break;
    case Rectangle: path.addRect(m_rect); break;
    case Ellipse: path.addEllipse(m_rect); break;
    case Polygon:
    case Lasso:
        path.addPolygon(m_points);
        path.closeSubpath();
        break;
    case Mask: {
        // One rectangle per run of selected pixels, row by row: already the banded form QRegion keeps.
        QList<QRect> runs;
        for (int y = 0; y < m_mask.height(); ++y) {
            const uchar *m = m_mask.constScanLine(y);
            for (int x = 0; x < m_mask.width();) {
                if (!m[x]) {
                    ++x;
                    continue;
                }
                const int x0 = x;
                while (x < m_mask.width() && m[x])
                    ++x;
                runs.append(QRect(x0 + m_rect.left(), y + m_rect.top(), x - x0, 1));
            }
        }
        QRegion region;
        region.setRects(runs.constData(), int(runs.size()));
        path.addRegion(region);
        break;
    }
    }
    return path;
}

bool Selection::operator==(const Selection &o) const
{
    // m_resizable is compared too, so two equal shapes that differ only in that flag compare
    // unequal.
    return m_kind == o.m_kind && m_rect == o.m_rect && m_points == o.m_points && m_mask == o.m_mask
           && m_resizable == o.m_resizable;
}

}  // namespace qzl::imaging
