#pragma once
// The zoomable view of a picture document: chessboard behind transparency, the selection outline,
// layer handles, the text box, and the mouse tools (move and resize layers, rectangle, ellipse,
// polygon and lasso selections, magic wand, click zoom, text insert, object select).
#include "platform/imaging/PictureDocument.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>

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

    // Zoom in percent; a value of 0 or below is ignored.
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
    bool m_resizing = false;
    QPolygon m_points;

    // The picture scaled for the current zoom, kept while neither changes.
    QPixmap m_cache;
    qint64 m_cacheKey = 0;
    QSize m_cacheSize;
};

}  // namespace qzl::imaging
