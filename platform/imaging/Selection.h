#pragma once
// A selection in picture pixels: none, a rectangle, an ellipse, a polygon, a lasso or a pixel mask.
// Rectangles take exclusive ends: selectRect(0, 0, width, height) selects everything.
#include <QImage>
#include <QPainterPath>
#include <QPolygon>
#include <QRect>

namespace qzl::imaging {

class Selection
{
public:
    enum Kind { None, Rectangle, Ellipse, Polygon, Lasso, Mask };

    Kind kind() const { return m_kind; }
    bool isEmpty() const;
    QRect boundingRect() const;

    void selectRect(int x1, int y1, int x2, int y2);
    void selectEllipse(const QRect &rect);
    void selectPolygon(const QPolygon &points, bool lasso = false);
    // A Format_Grayscale8 mask (non-zero = selected) placed at the picture's top left.
    void selectMask(const QImage &mask);
    void deselect();
    // Everything of a `size` picture that was not selected becomes the (mask) selection.
    void invert(const QSize &size);
    void translate(const QPoint &offset);

    // A fixed-size selection only moves.
    bool resizable() const { return m_resizable; }
    void setResizable(bool on) { m_resizable = on; }

    // The selected pixels of a `size` picture (Format_Grayscale8, 255 selected); a null image when
    // there is no selection.
    QImage mask(const QSize &size) const;
    // The outline for drawing.
    QPainterPath outline() const;

    const QPolygon &points() const { return m_points; }
    const QImage &pixelMask() const { return m_mask; }
    QRect rect() const { return m_rect; }

    bool operator==(const Selection &other) const;

private:
    Kind m_kind = None;
    QRect m_rect;       // rectangle and ellipse
    QPolygon m_points;  // polygon and lasso
    QImage m_mask;      // pixel mask
    bool m_resizable = true;
};

}  // namespace qzl::imaging
