#pragma once
// The zoomable view of a picture document: chessboard behind transparency, the selection outline,
// layer handles, the text box, and the mouse tools (move and resize layers, rectangle, ellipse,
// polygon and lasso selections, magic wand, click zoom, text insert, object select).
#include "platform/imaging/PictureDocument.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>

#include <vector>

namespace qzl::imaging {

class ImageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum Interaction {
        MoveLayers,  // move and resize layers
        SelectRect,
        SelectEllipse,
        SelectPolygon,
        SelectLasso,
        SelectMagicWand,
        ZoomClick,  // left zooms in, right zooms out
        TextInsert,
        ObjectSelect,
    };

    explicit ImageView(QWidget *parent = nullptr);

    void setDocument(PictureDocument *document);
    PictureDocument *document() const { return m_doc; }

    // The zoom's range in percent: at kMinZoom the largest picture is a few screen pixels, at kMaxZoom
    // one picture pixel covers a thousand; setZoom() keeps to it.
    static constexpr double kMinZoom = 0.01;
    static constexpr double kMaxZoom = 100000;

    // Zoom in percent; a value of 0 or below is ignored, others are brought into the range.
    double zoom() const { return m_zoom; }
    void setZoom(double percent);
    void fit();
    void fitWidth();
    void fitHeight();
    // While on, the picture is refitted whenever the view or the picture changes size.
    bool autoFit() const { return m_autoFit; }
    void setAutoFit(bool on);

    Interaction interaction() const { return m_interaction; }
    void setInteraction(Interaction interaction);
    int magicWandTolerance = 15;
    int magicWandMode = 1;

    // Our cursors for the magic wand and the zoom tool.
    static QCursor magicWandCursor();
    static QCursor zoomCursor();

    // Picture pixels from view coordinates and back.
    QPointF toPicture(const QPoint &viewPos) const;
    QPoint toView(const QPointF &picturePos) const;

    // Picture pixels scaled by the last repaint (0 when it reused what it had): a repaint costs the
    // viewport's size, not the picture's.
    qint64 lastScaledPixels() const { return m_lastScaledPixels; }

signals:
    void zoomChanged(double percent);
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBars();
    QPoint origin() const;  // view position of the picture's top left
    double scale() const { return m_zoom / 100.0; }
    int layerAt(const QPointF &p) const;
    QRectF layerRect(int layer) const;
    void finishPolygon();

    QPointer<PictureDocument> m_doc;
    double m_zoom = 100;
    bool m_autoFit = false;
    int m_fitMode = 0;  // 0 whole, 1 width, 2 height
    Interaction m_interaction = MoveLayers;

    // The drag in progress.
    bool m_dragging = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    int m_dragLayer = -1;
    QRect m_dragLayerStart;  // where the dragged layer was when the drag began
    bool m_resizing = false;
    QPolygon m_points;

    // Reduced copies of the picture, each half the one before (premultiplied), made once per picture
    // change as far down as a zoom asks; a shrunk view scales only its visible part of the nearest
    // level at least as large as the view's picture.
    const QImage &level(int n);
    std::vector<QImage> m_levels;
    qint64 m_levelsKey = 0;

    // The visible part as last drawn, kept while neither the picture, the zoom nor the part changes.
    QPixmap m_cache;
    qint64 m_cacheKey = 0;
    QSize m_cacheSize;
    QRect m_cacheSource;
    int m_cacheLevel = -1;
    QPoint m_cacheAt;
    qint64 m_lastScaledPixels = 0;

    // The picture is shown in sRGB: what is drawn of it goes through its embedded profile's transform,
    // made once per profile.
    const QColorTransform &toSrgb();
    QByteArray m_profile;
    QColorTransform m_toSrgb;
};

}  // namespace qzl::imaging
