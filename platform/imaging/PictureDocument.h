#pragma once
// A picture document: layer 0 is the picture (ARGB32 with an "alpha enabled" flag), further layers
// float over it; a selection; at most one text box; undo and redo stores; the file parameters and,
// apart from them, the view DPI. Processing goes through proc() (an undo step first while automatic
// undo is on) or layerProc() on a bare layer bitmap (no undo step).
#include "platform/imaging/ClipboardCodec.h"
#include "platform/imaging/Effects.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/Processing.h"
#include "platform/imaging/Resample.h"
#include "platform/imaging/TextBox.h"
#include "platform/imaging/UndoStore.h"

#include <QObject>

#include <memory>

namespace qzl::imaging {

class PictureDocument;

// How the next text box starts out.
struct TextPresets
{
    int borderWidth = 0;
    QColor borderColour = Qt::white;
    bool transparentBackground = true;
    bool singleFont = false;
    TextAttributes attributes;
};

class Processor
{
public:
    // Resampling in place (one undo step) or into another document's picture (none here).
    void resample(int width, int height, ResampleFilter filter);
    void resampleInto(PictureDocument &target, int width, int height, ResampleFilter filter);
    void crop();   // to the selection's bounding rectangle
    void clear();  // selected pixels := background, alpha 255
    QImage cut();  // copy of the selection's bounding area with alpha, then clear
    void flip(bool horizontal);
    void rotate90(bool counterClockwise);
    void rotate(double degrees);
    void whiteBalance();
    void contrast(int v);
    void intensity(int v);
    void grey();
    void threshold(QRgb low, QRgb high);
    void equalize(QRgb low, QRgb high);
    void gamma(double g, int channels = ChannelsRgb);
    Histogram histogram() const;
    void alphaInRange(QRgb low, QRgb high);
    void setAllAlphaOpaque();
    void fillAlpha(int alpha);
    void removeAlpha();
    void softShadow(int radius, int dx, int dy, int intensity, QColor colour);
    void magicWand(QPoint at, int tolerance);  // selects; no pixels change
    QImage copyArea(QRect rect) const;
    void pasteArea(const QImage &area, QPoint at);
    void setSize(int width, int height);
    void effect(const EffectParams &params);

private:
    friend class PictureDocument;
    Processor(PictureDocument &doc, int layer, bool undo, bool bare)
        : m_doc(&doc), m_layer(layer), m_undo(undo), m_bare(bare)
    {
    }
    void begin(bool pixelsChange = true);
    // An undo step that keeps only `region` of the picture where the operation changes nothing else.
    void begin(const QRect &region);
    // The part of the picture a selection-limited operation may change; empty without a selection.
    QRect selectionRegion() const;
    void end();
    // Layer 0 turned or mirrored: the file's orientation no longer applies to it.
    void turned();
    Layer &target() const;
    QImage selectionMask() const;

    PictureDocument *m_doc;
    int m_layer;
    bool m_undo;
    bool m_bare;
};

class PictureDocument : public QObject
{
    Q_OBJECT
public:
    explicit PictureDocument(qint64 undoBudget = UndoStore::kDefaultBudget, QObject *parent = nullptr);
    ~PictureDocument() override;

    // ---- picture and file parameters
    const QImage &image() const { return m_layers[0].bitmap; }
    void setImage(const QImage &image, bool alphaEnabled);
    int width() const { return image().width(); }
    int height() const { return image().height(); }
    bool isEmpty() const { return image().isNull(); }
    bool alphaEnabled() const { return m_layers[0].alphaEnabled; }
    void setAlphaEnabled(bool on);

    IoParams &io() { return m_io; }
    const IoParams &io() const { return m_io; }
    int viewDpiX() const { return m_viewDpiX; }
    int viewDpiY() const { return m_viewDpiY; }
    // Sets the view DPI and the file DPI together.
    void setDpi(int x, int y);

    QColor background() const { return m_background; }
    void setBackground(const QColor &c) { m_background = c; }

    // Loading sets both DPI pairs, drops layers, selection, text and the undo history.
    void load(const QString &path);
    void loadFromData(const QByteArray &data, const QString &nameHint = QString());
    void setPicture(const Picture &picture);
    Picture picture() const;  // layer 0 with the file parameters
    void save(const QString &path, PictureFormat format = PictureFormat::Unknown) const;
    void clearAll();

    // ---- layers
    int layerCount() const { return int(m_layers.size()); }
    Layer &layer(int i) { return m_layers.at(size_t(i)); }
    const Layer &layer(int i) const { return m_layers.at(size_t(i)); }
    int currentLayer() const { return m_currentLayer; }
    void setCurrentLayer(int i);
    int addLayer(const QImage &bitmap, bool alphaEnabled, QPoint position = {});
    // A layer from our raw clipboard data; -1 (nothing added) when the data is not sound.
    int addLayerFromRawData(const QByteArray &data);
    void removeCurrentLayer();
    // Layer 1 source-over layer 0 at its position and display size, clipped to layer 0.
    void mergeLayers01();
    void mergeAll();

    // ---- selection
    Selection &selection() { return m_selection; }
    const Selection &selection() const { return m_selection; }
    void selectRect(int x1, int y1, int x2, int y2);
    void selectAll() { selectRect(0, 0, width(), height()); }
    void deselect();
    void invertSelection();

    // ---- the text box
    TextBox *textBox() { return m_text.get(); }
    TextPresets textPresets;
    // A new box with the presets, in place of any box there was.
    TextBox &addTextBox(const QRect &rect);
    // Draws every object into the picture (antialiased) and removes them.
    void drawObjects();
    void removeObjects();

    // ---- undo
    bool autoUndo = true;
    void saveUndo(const QString &caption = QString());
    // A step for a change of the picture (layer 0) inside `region` only: it keeps just that part.
    void saveUndo(const QString &caption, const QRect &region);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    QString undoCaption() const { return m_undo.topCaption(); }
    int undoCount() const { return m_undo.count(); }
    int redoCount() const { return m_redo.count(); }
    void undo();
    void redo();
    void clearUndo();
    QStringList spillFiles() const;
    qint64 spillBytes() const;
    // Waits until the spill files being written are complete; throws ImagingError for one that failed.
    void waitForUndoFiles();

    // ---- processing
    Processor proc() { return Processor(*this, 0, autoUndo, false); }
    Processor layerProc(int layer) { return Processor(*this, layer, false, true); }
    ProgressFn progressCallback() const;

    // Forwarded from the view.
    void notifyMouseMove(int x, int y);

signals:
    void pictureChanged();
    void viewChanged();
    void progress(int percent);
    void finished();
    void layerNotify(int layer);
    void mouseMoved(int x, int y, QColor colour);
    void newObject();
    void textEditStarted();
    void caretMoved();
    void keyPressed(int key);

private:
    friend class Processor;
    Snapshot snapshot(const QString &caption, const QRect &region = QRect()) const;
    void restore(Snapshot snapshot);
    // One step from `from` (undo or redo) back into the picture, the picture as it is into `to`.
    void step(UndoStore &from, QImage &fromBase, UndoStore &to, QImage &toBase);
    // A region step holds only its part of the picture; the rest must be the picture as the step's
    // operation left it. `base` is that picture for the top step of `store` (shared, so it costs no
    // memory while the document keeps it): when the picture has changed since without a step, the top
    // step becomes a whole one again, built from it. The base goes unless that fails (ImagingError):
    // then the store and the base stay as they were.
    void settle(UndoStore &store, QImage &base);
    // After the operation of a new region step: its base is the picture now.
    void sealUndo();

    std::vector<Layer> m_layers;
    int m_currentLayer = 0;
    Selection m_selection;
    std::unique_ptr<TextBox> m_text;
    IoParams m_io;
    int m_viewDpiX = 72;
    int m_viewDpiY = 72;
    QColor m_background = Qt::white;
    UndoStore m_undo;
    UndoStore m_redo;
    QImage m_undoBase;
    QImage m_redoBase;
    bool m_sealPending = false;
};

}  // namespace qzl::imaging
