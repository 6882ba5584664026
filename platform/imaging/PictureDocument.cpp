/*
 * Keeps a picture as a list of layers (layer 0 is the picture itself) with its selection, an
 * optional text box, file parameters and two undo histories; Processor applies each editing
 * operation to one layer. A Processor operation calls begin() to push an undo step, changes the
 * layer's bitmap, then end() seals the step and emits the change signals. A step for layer 0 may
 * hold only one region's old pixels. sealUndo() then keeps a shared reference to the resulting
 * picture as the step's base, and settle() widens the step to the whole picture if the picture is
 * later replaced without a step of its own.
 */
#include "platform/imaging/PictureDocument.h"

#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"

#include <QPainter>
#include <QColorSpace>

#include "platform/imaging/detail/Parallel.h"

#include <cstring>

namespace qzl::imaging {

// ---- Processor ----------------------------------------------------------------------------------

namespace {

// The ARGB32 picture mirrored (as QImage::mirrored does) into memory from the pool, on every core.
QImage mirroredIntoPool(const QImage &src, bool horizontal)
{
    // Rows are copied whole with memcpy for a vertical mirror (row y takes source row h-1-y) and
    // pixel by pixel in reverse for a horizontal one; each thread writes only its own rows of
    // `out`.
    const int w = src.width(), h = src.height();
    QImage out = pooledImage(w, h, QImage::Format_ARGB32);
    // When the pool cannot provide the memory, the ordinary flip makes its own copy instead.
    if (out.isNull())
        return flipped(src, horizontal);
    detail::parallelRows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(horizontal ? y : h - 1 - y));
            QRgb *d = reinterpret_cast<QRgb *>(out.scanLine(y));
            if (horizontal)
                for (int x = 0; x < w; ++x)
                    d[x] = s[w - 1 - x];
            else
                std::memcpy(d, s, size_t(w) * 4);
        }
    });
    // The pixel copy above takes no metadata, so resolution, offset, text keys and colour space
    // are carried over here to match what a mirrored QImage would keep.
    out.setDotsPerMeterX(src.dotsPerMeterX());
    out.setDotsPerMeterY(src.dotsPerMeterY());
    out.setOffset(src.offset());
    for (const QString &key : src.textKeys())
        out.setText(key, src.text(key));
    out.setColorSpace(src.colorSpace());
    return out;
}

}  // namespace

Layer &Processor::target() const
{
    return m_doc->layer(m_layer);
}

// Returns a null image when nothing restricts the operation, so the callers can pass nullptr to
// mean the whole bitmap.
QImage Processor::selectionMask() const
{
    // Only the picture itself (layer 0 through the document's processor) honours the selection.
    if (m_bare || m_layer != 0)
        return {};
    if (m_doc->selection().isEmpty())
        return {};
    return m_doc->selection().mask(target().bitmap.size());
}

// With pixelsChange false, or on a Processor built without undo, no step is pushed, although end()
// still seals and signals.
void Processor::begin(bool pixelsChange)
{
    if (m_undo && pixelsChange)
        m_doc->saveUndo();
}

// Only layer 0 can have a region step; other layers, and an empty region, get a step of the whole
// document.
void Processor::begin(const QRect &region)
{
    if (!m_undo)
        return;
    if (m_layer == 0 && !region.isEmpty())
        m_doc->saveUndo(QString(), region);
    else
        m_doc->saveUndo();
}

QRect Processor::selectionRegion() const
{
    if (m_bare || m_layer != 0 || m_doc->selection().isEmpty())
        return {};
    // A pixel of margin: the mask of an ellipse or polygon may reach the edge of its bounding box.
    return m_doc->selection().boundingRect().adjusted(-1, -1, 1, 1).intersected(target().bitmap.rect());
}

// Sealing comes first, so that the region step's base is the finished picture and not one that
// later signals may change.
void Processor::end()
{
    m_doc->sealUndo();
    Layer &l = target();
    if (m_layer == 0)
        l.displaySize = l.bitmap.size();
    emit m_doc->layerNotify(m_layer);
    emit m_doc->pictureChanged();
    emit m_doc->finished();
}

// Resampling replaces every pixel and the size, so it takes a whole-document step, and a layer-0
// selection no longer matches and is dropped.
void Processor::resample(int width, int height, ResampleFilter filter)
{
    begin();
    Layer &l = target();
    l.bitmap = imaging::resample(l.bitmap, width, height, filter, m_doc->progressCallback());
    l.displaySize = l.bitmap.size();
    if (m_layer == 0)
        m_doc->m_selection.deselect();
    end();
}

// Writes into another document through its setImage(), so this document gets no undo step and no
// signals.
void Processor::resampleInto(PictureDocument &targetDoc, int width, int height, ResampleFilter filter)
{
    const Layer &l = target();
    targetDoc.setImage(imaging::resample(l.bitmap, width, height, filter, m_doc->progressCallback()),
                       l.alphaEnabled);
}

// The crop rectangle is the selection's bounding box clipped to the layer; with no selection, or
// one outside the layer, nothing happens and no undo step is pushed.
void Processor::crop()
{
    const QRect r = m_doc->selection().boundingRect().intersected(target().bitmap.rect());
    if (r.isEmpty())
        return;
    begin();
    QImage &bitmap = target().bitmap;
    bitmap = bitmap.format() == QImage::Format_ARGB32 ? imaging::copyArea(bitmap, r) : bitmap.copy(r);
    // The new layer-0 picture is exactly the old selection's box, so the selection is reset to
    // start at the new origin.
    if (m_layer == 0)
        m_doc->selectRect(0, 0, r.width(), r.height());
    end();
}

void Processor::clear()
{
    begin(selectionRegion());
    const QImage mask = selectionMask();
    // The pixels are set to the document background, restricted to the selection mask on layer 0.
    clearPixels(target().bitmap, m_doc->background(), mask.isNull() ? nullptr : &mask);
    end();
}

// The copy is taken before clear(), because clear() overwrites the very pixels being returned;
// with no selection the whole layer is cut.
QImage Processor::cut()
{
    const QImage copy =
        copyArea(m_doc->selection().isEmpty() ? target().bitmap.rect() : m_doc->selection().boundingRect());
    clear();
    return copy;
}

QImage Processor::copyArea(QRect rect) const
{
    const Layer &l = target();
    rect = rect.intersected(l.bitmap.rect());
    // The layer is converted with its alpha flag first, so a layer whose alpha is disabled gives
    // an opaque copy.
    QImage out = imaging::copyArea(toArgb(l.bitmap, l.alphaEnabled), rect);
    // Outside a non-rectangular selection the copy is transparent.
    const Selection &sel = m_doc->selection();
    // The mask covers the whole layer, so each copy row y reads mask row y + rect.top() from
    // column rect.left(); a zero mask byte clears only the alpha of that pixel.
    if (m_layer == 0 && !sel.isEmpty() && sel.kind() != Selection::Rectangle) {
        const QImage mask = sel.mask(l.bitmap.size());
        for (int y = 0; y < out.height(); ++y) {
            QRgb *p = reinterpret_cast<QRgb *>(out.scanLine(y));
            const uchar *m = mask.constScanLine(y + rect.top()) + rect.left();
            for (int x = 0; x < out.width(); ++x)
                if (!m[x])
                    p[x] &= 0x00ffffffu;
        }
    }
    return out;
}

// Marks the file's EXIF orientation as no longer valid, and only for the picture itself, since
// other layers are not written with the file's parameters.
void Processor::turned()
{
    if (m_layer == 0)
        m_doc->m_io.turned = true;
}

void Processor::flip(bool horizontal)
{
    begin();
    turned();
    QImage &bitmap = target().bitmap;
    // A bitmap that is not detached shares its data with the undo step pushed by begin(); flipping
    // it in place would first have to copy it anyway.
    if (bitmap.format() == QImage::Format_ARGB32 && !bitmap.isDetached()) {
        // Shared with the undo step: mirrored into pooled memory.
        bitmap = mirroredIntoPool(bitmap, horizontal);
    } else {
        imaging::flip(bitmap, horizontal);  // ours alone: in place
    }
    end();
}

void Processor::rotate90(bool counterClockwise)
{
    begin();
    turned();
    Layer &l = target();
    l.bitmap = rotated90(l.bitmap, counterClockwise);
    // A quarter turn swaps width and height, so the display size is transposed in the same way.
    l.displaySize.transpose();
    if (m_layer == 0)
        m_doc->m_selection.deselect();
    end();
}

void Processor::rotate(double degrees)
{
    begin();
    Layer &l = target();
    const QSize old = l.bitmap.size();
    l.bitmap =
        rotatedBy(toArgb(l.bitmap, l.alphaEnabled), degrees, m_doc->background(), m_doc->progressCallback());
    turned();
    // Layers other than 0 keep their display scale. For example, a layer shown 200 wide whose
    // bitmap grows from 100 to 150 pixels wide is then shown 200 * 150 / 100 = 300 wide.
    if (m_layer != 0 && !old.isEmpty())
        l.displaySize = QSize(l.displaySize.width() * l.bitmap.width() / old.width(),
                              l.displaySize.height() * l.bitmap.height() / old.height());
    if (m_layer == 0)
        m_doc->m_selection.deselect();
    end();
}

// A picture the undo step shares is not copied first: the operation writes its result into new
// memory and the step keeps the old.
#define QZL_COLOUR_OP(call)                                                                                  \
    begin(selectionRegion());                                                                                \
    const QImage mask = selectionMask();                                                                     \
    const QImage *m = mask.isNull() ? nullptr : &mask;                                                       \
    call;                                                                                                    \
    end();

// Each colour operation below takes a region step for layer 0 when there is a selection, and works
// through the mask only there.
void Processor::whiteBalance()
{
    QZL_COLOUR_OP(imaging::whiteBalance(target().bitmap, m))
}
void Processor::contrast(int v)
{
    QZL_COLOUR_OP(adjustContrast(target().bitmap, v, m))
}
void Processor::intensity(int v)
{
    QZL_COLOUR_OP(adjustIntensity(target().bitmap, v, m))
}
void Processor::grey()
{
    QZL_COLOUR_OP(convertToGrey(target().bitmap, m))
}
void Processor::threshold(QRgb low, QRgb high)
{
    QZL_COLOUR_OP(imaging::threshold(target().bitmap, low, high, m))
}
void Processor::equalize(QRgb low, QRgb high)
{
    QZL_COLOUR_OP(imaging::equalize(target().bitmap, low, high, m))
}
void Processor::gamma(double g, int channels)
{
    QZL_COLOUR_OP(applyGamma(target().bitmap, g, channels, m))
}
void Processor::effect(const EffectParams &params)
{
    QZL_COLOUR_OP(applyEffect(target().bitmap, params, m))
}
// Writing alpha values makes them meaningful, so the layer's alpha is enabled.
void Processor::fillAlpha(int alpha)
{
    QZL_COLOUR_OP(imaging::fillAlpha(target().bitmap, alpha, m));
    target().alphaEnabled = true;
}

#undef QZL_COLOUR_OP

Histogram Processor::histogram() const
{
    const QImage mask = selectionMask();
    return imaging::histogram(target().bitmap, mask.isNull() ? nullptr : &mask);
}

// Makes the pixels whose colour lies between low and high transparent or opaque through
// imaging::alphaInRange, and then enables the layer's alpha.
void Processor::alphaInRange(QRgb low, QRgb high)
{
    begin();
    imaging::alphaInRange(target().bitmap, low, high);
    target().alphaEnabled = true;
    end();
}

void Processor::setAllAlphaOpaque()
{
    begin();
    imaging::fillAlpha(target().bitmap, 255);
    end();
}

// With alpha already disabled the pixels are left as they are, since their alpha is ignored
// anyway; otherwise imaging::removeAlpha flattens them against the background.
void Processor::removeAlpha()
{
    begin();
    Layer &l = target();
    if (l.alphaEnabled)
        imaging::removeAlpha(l.bitmap, m_doc->background());
    l.alphaEnabled = false;
    end();
}

void Processor::softShadow(int radius, int dx, int dy, int intensity, QColor colour)
{
    begin();
    Layer &l = target();
    const QSize old = l.bitmap.size();
    QPoint origin;
    // The shadow can enlarge the bitmap; `origin` reports where the old pixels now start, and a
    // layer other than 0 is moved back by it and shown larger by the growth so that its content
    // stays in place on screen.
    l.bitmap = imaging::softShadow(l.bitmap, l.alphaEnabled, radius, dx, dy, intensity, colour, &origin);
    l.alphaEnabled = true;
    if (m_layer != 0) {
        l.position -= origin;
        l.displaySize += l.bitmap.size() - old;
    }
    end();
}

// A change of selection only, so no undo step is pushed and only the view is told.
void Processor::magicWand(QPoint at, int tolerance)
{
    m_doc->m_selection.selectMask(magicWandMask(target().bitmap, at, tolerance));
    emit m_doc->viewChanged();
}

void Processor::pasteArea(const QImage &area, QPoint at)
{
    // The undo region is the pasted rectangle clipped to the layer, so only those pixels are kept
    // for undo.
    begin(QRect(at, area.size()).intersected(target().bitmap.rect()));
    imaging::pasteArea(target().bitmap, area, at);
    end();
}

void Processor::setSize(int width, int height)
{
    begin();
    target().bitmap = resizedCanvas(target().bitmap, width, height, m_doc->background());
    end();
}

// ---- PictureDocument ----------------------------------------------------------------------------

PictureDocument::PictureDocument(qint64 undoBudget, QObject *parent)
    : QObject(parent), m_layers(1), m_undo(undoBudget), m_redo(undoBudget)
{
}

// The constructor starts with one empty layer, and the undo and redo stores each get the full byte
// budget.
PictureDocument::~PictureDocument() = default;

// Replaces only the layer-0 picture, resetting its position and display size; it pushes no undo
// step and leaves the other layers and the selection alone.
void PictureDocument::setImage(const QImage &image, bool alphaEnabled)
{
    m_layers[0].bitmap = toArgb(image, alphaEnabled);
    m_layers[0].alphaEnabled = alphaEnabled;
    m_layers[0].displaySize = m_layers[0].bitmap.size();
    m_layers[0].position = QPoint();
    emit pictureChanged();
}

// Switching alpha off forces the alpha plane to 255 at once, so that switching it on again shows
// no old transparency.
void PictureDocument::setAlphaEnabled(bool on)
{
    if (!on)
        m_layers[0].bitmap = toArgb(m_layers[0].bitmap, false);
    m_layers[0].alphaEnabled = on;
    emit pictureChanged();
}

void PictureDocument::setDpi(int x, int y)
{
    m_viewDpiX = m_io.dpiX = x;
    m_viewDpiY = m_io.dpiY = y;
}

void PictureDocument::load(const QString &path)
{
    setPicture(readPicture(path));
}

void PictureDocument::loadFromData(const QByteArray &data, const QString &nameHint)
{
    setPicture(readPicture(data, nameHint));
}

// clearAll() runs first, so a new picture never inherits layers, selection, a text box or undo
// steps from the previous one.
void PictureDocument::setPicture(const Picture &picture)
{
    clearAll();
    m_io = picture.io;
    m_viewDpiX = picture.io.dpiX;
    m_viewDpiY = picture.io.dpiY;
    setImage(picture.image, picture.alphaEnabled);
}

Picture PictureDocument::picture() const
{
    Picture p;
    p.image = image();
    p.alphaEnabled = alphaEnabled();
    p.io = m_io;
    return p;
}

void PictureDocument::save(const QString &path, PictureFormat format) const
{
    writePicture(path, picture(), format);
}

void PictureDocument::clearAll()
{
    m_layers.resize(1);
    m_layers[0] = Layer();
    m_currentLayer = 0;
    m_selection.deselect();
    m_text.reset();
    clearUndo();
}

void PictureDocument::setCurrentLayer(int i)
{
    // An index out of range is ignored, leaving the current layer unchanged.
    if (i >= 0 && i < layerCount())
        m_currentLayer = i;
}

int PictureDocument::addLayer(const QImage &bitmap, bool alphaEnabled, QPoint position)
{
    Layer l;
    l.bitmap = toArgb(bitmap, alphaEnabled);
    l.alphaEnabled = alphaEnabled;
    l.position = position;
    l.displaySize = l.bitmap.size();
    m_layers.push_back(std::move(l));
    m_currentLayer = layerCount() - 1;
    emit layerNotify(m_currentLayer);
    // A new layer changes what the document holds, as a change of its pixels does.
    emit pictureChanged();
    return m_currentLayer;
}

int PictureDocument::addLayerFromRawData(const QByteArray &data)
{
    const std::optional<RawImage> raw = decodeRawImage(data);
    if (!raw)
        return -1;
    return addLayer(raw->image, raw->alphaEnabled);
}

void PictureDocument::removeCurrentLayer()
{
    if (m_currentLayer == 0)
        return;  // the picture itself stays
    m_layers.erase(m_layers.begin() + m_currentLayer);
    // Removing the last layer moves the current index back; with 3 layers and layer 2 removed it
    // becomes min(2, 1) = 1.
    m_currentLayer = std::min(m_currentLayer, layerCount() - 1);
    emit pictureChanged();
}

void PictureDocument::mergeLayers01()
{
    if (layerCount() < 2)
        return;
    const Layer &top = m_layers[1];
    // Layer 1 is drawn onto layer 0 in the rectangle given by its position and display size, with
    // its alpha honoured only when enabled; no undo step is pushed for the merge.
    drawOver(m_layers[0].bitmap, toArgb(top.bitmap, top.alphaEnabled), QRect(top.position, top.displaySize));
    m_layers.erase(m_layers.begin() + 1);
    m_currentLayer = 0;
    emit pictureChanged();
}

void PictureDocument::mergeAll()
{
    // Merging always takes layer 1, so each pass brings the next layer down until only the picture
    // remains.
    while (layerCount() > 1)
        mergeLayers01();
}

void PictureDocument::selectRect(int x1, int y1, int x2, int y2)
{
    m_selection.selectRect(x1, y1, x2, y2);
    emit viewChanged();
}

void PictureDocument::deselect()
{
    m_selection.deselect();
    emit viewChanged();
}

void PictureDocument::invertSelection()
{
    m_selection.invert(image().size());
    emit viewChanged();
}

TextBox &PictureDocument::addTextBox(const QRect &rect)
{
    // Any earlier unplaced text box is replaced; the new one starts with the current presets.
    m_text = std::make_unique<TextBox>(rect);
    m_text->borderWidth = textPresets.borderWidth;
    m_text->borderColour = textPresets.borderColour;
    m_text->transparentBackground = textPresets.transparentBackground;
    m_text->singleFont = textPresets.singleFont;
    m_text->setDefaultAttributes(textPresets.attributes);
    emit newObject();
    return *m_text;
}

void PictureDocument::drawObjects()
{
    if (!m_text)
        return;
    {
        // The painter is confined to its own block so that it finishes painting before the text
        // box is destroyed and the picture is signalled.
        QPainter p(&m_layers[0].bitmap);
        m_text->paint(p);
    }
    m_text.reset();
    sealUndo();
    emit pictureChanged();
}

void PictureDocument::removeObjects()
{
    m_text.reset();
    emit viewChanged();
}

namespace {

// Puts `pixels` into `picture` at `at` (the same format; `picture` is detached first if shared).
void putPixels(QImage &picture, const QImage &pixels, QPoint at)
{
    // Both widths are in bytes, taken from the depth of `pixels`; fits() has already checked that
    // the format and bounds match `picture`.
    const qsizetype row = qsizetype(pixels.width()) * pixels.depth() / 8;
    const qsizetype offset = qsizetype(at.x()) * pixels.depth() / 8;
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(picture.scanLine(at.y() + y) + offset, pixels.constScanLine(y), size_t(row));
}

// A region step can be put back only into a picture that still contains the region and has the
// same format, with pixels the region's size.
bool fits(const QImage &picture, const Snapshot &s)
{
    return picture.rect().contains(s.region) && picture.format() == s.regionPixels.format()
           && s.regionPixels.size() == s.region.size();
}

}  // namespace

Snapshot PictureDocument::snapshot(const QString &caption, const QRect &region) const
{
    Snapshot s;
    s.layers = m_layers;
    s.currentLayer = m_currentLayer;
    s.selection = m_selection;
    s.caption = caption;
    s.traits.dpiX = m_io.dpiX;
    s.traits.dpiY = m_io.dpiY;
    s.traits.viewDpiX = m_viewDpiX;
    s.traits.viewDpiY = m_viewDpiY;
    s.traits.colourMode = m_io.colourMode;
    s.traits.turned = m_io.turned;
    // For a region step, only the region's pixels are kept and the full layer-0 bitmap is dropped
    // from the copy of the layers.
    if (!region.isEmpty()) {
        s.region = region;
        s.regionPixels = m_layers[0].bitmap.copy(region);
        s.layers[0].bitmap = QImage();
    }
    return s;
}

void PictureDocument::restore(Snapshot s)
{
    // The rest of the file parameters (EXIF data, texts, thumbnail) are not part of a step.
    if (s.isRegion()) {
        // Throws before anything changes when the step's region no longer matches the current
        // picture.
        if (!fits(m_layers[0].bitmap, s))
            throw ImagingError(resStr(IdsUndoStepDamaged));
        // The current picture is moved out and patched with the region's old pixels, then becomes
        // layer 0 of the restored state.
        QImage picture = std::move(m_layers[0].bitmap);
        putPixels(picture, s.regionPixels, s.region.topLeft());
        s.layers[0].bitmap = std::move(picture);
    }
    m_layers = std::move(s.layers);
    // A step with no layers still leaves the document one layer, and the current index is clamped
    // into range.
    if (m_layers.empty())
        m_layers.resize(1);
    m_currentLayer = std::clamp(s.currentLayer, 0, layerCount() - 1);
    m_selection = s.selection;
    m_io.dpiX = s.traits.dpiX;
    m_io.dpiY = s.traits.dpiY;
    m_viewDpiX = s.traits.viewDpiX;
    m_viewDpiY = s.traits.viewDpiY;
    m_io.colourMode = s.traits.colourMode;
    m_io.turned = s.traits.turned;
    emit pictureChanged();
}

void PictureDocument::settle(UndoStore &store, QImage &base)
{
    if (!store.topIsRegion()) {
        base = QImage();
        return;
    }
    // The base shares the picture's data as it was when sealed; an equal cache key means the
    // picture has not been replaced or written since.
    if (base.isNull() || base.cacheKey() == m_layers[0].bitmap.cacheKey())
        return;  // the picture is still the one the step belongs to
    // The picture changed without a step: the top step gets the whole picture it belongs to.
    Snapshot s = store.top();
    // The base plus the step's old region pixels rebuild the whole picture from before the step,
    // so the step no longer depends on the current picture; if they do not fit, the step is left
    // as it is.
    if (fits(base, s)) {
        QImage picture = base;
        putPixels(picture, s.regionPixels, s.region.topLeft());
        s.layers[0].bitmap = std::move(picture);
        s.region = QRect();
        s.regionPixels = QImage();
        store.replaceTop(std::move(s));
    }
    base = QImage();
}

void PictureDocument::sealUndo()
{
    if (!m_sealPending)
        return;
    m_sealPending = false;
    // Only a region step needs a base to check against later; a whole-picture step stands alone.
    if (m_undo.topIsRegion())
        m_undoBase = m_layers[0].bitmap;
}

void PictureDocument::saveUndo(const QString &caption)
{
    saveUndo(caption, QRect());
}

void PictureDocument::saveUndo(const QString &caption, const QRect &region)
{
    // A region step still on top is settled first, because the new step will cover it and the
    // check could no longer be made.
    settle(m_undo, m_undoBase);
    // Operations keep a picture in ARGB32 as it is; one in another format may be converted whole.
    const QImage &picture = m_layers[0].bitmap;
    // A picture not in ARGB32 may be converted whole by the operation, so it always gets a
    // whole-picture step.
    const QRect r = picture.format() == QImage::Format_ARGB32 ? region.intersected(picture.rect()) : QRect();
    m_sealPending = false;
    m_undo.push(snapshot(caption, r));
    m_undoBase = QImage();
    // The seal is left pending only for a region step, and any new step makes the redo history
    // invalid.
    m_sealPending = !r.isEmpty();
    m_redo.clear();
    m_redoBase = QImage();
}

void PictureDocument::step(UndoStore &from, QImage &fromBase, UndoStore &to, QImage &toBase)
{
    // Nothing changes until the picture as it is has its place in `to`: a step that cannot be read, or a
    // store that cannot take the picture, leaves the picture and both histories as they were.
    settle(from, fromBase);
    settle(to, toBase);
    m_sealPending = false;
    const QString caption = from.topCaption();
    Snapshot s;
    try {
        // Reading a step can throw; when the failure has emptied the store, its base is cleared
        // with it.
        s = from.top();
    } catch (const ImagingError &) {
        if (from.isEmpty())
            fromBase = QImage();
        throw;
    }
    // A region step that no longer fits the picture cannot be applied, and the older steps beneath
    // it depend on it, so the whole store is emptied.
    if (s.isRegion() && !fits(m_layers[0].bitmap, s)) {
        from.clear();
        fromBase = QImage();
        throw ImagingError(resStr(IdsUndoStepDamaged) + QLatin1Char('\n') + resStr(IdsOlderUndoStepsDropped));
    }
    // The current state is stored over the same region as the step being undone, so that redoing
    // restores exactly those pixels.
    to.push(snapshot(caption, s.region));
    from.dropTop();
    restore(std::move(s));
    // After restoring, both stores' tops are related to the picture now shown, so each region top
    // takes it as its base.
    toBase = to.topIsRegion() ? m_layers[0].bitmap : QImage();
    fromBase = from.topIsRegion() ? m_layers[0].bitmap : QImage();
}

void PictureDocument::undo()
{
    if (canUndo())
        step(m_undo, m_undoBase, m_redo, m_redoBase);
}

void PictureDocument::redo()
{
    if (canRedo())
        step(m_redo, m_redoBase, m_undo, m_undoBase);
}

void PictureDocument::clearUndo()
{
    m_undo.clear();
    m_redo.clear();
    m_undoBase = QImage();
    m_redoBase = QImage();
    m_sealPending = false;
}

QStringList PictureDocument::spillFiles() const
{
    return m_undo.spillFiles() + m_redo.spillFiles();
}

qint64 PictureDocument::spillBytes() const
{
    return m_undo.spillBytes() + m_redo.spillBytes();
}

void PictureDocument::waitForUndoFiles()
{
    m_undo.waitForWrites();
    m_redo.waitForWrites();
}

ProgressFn PictureDocument::progressCallback() const
{
    auto *self = const_cast<PictureDocument *>(this);
    // Emitting is a change of no document data, so the const document is cast to emit progress;
    // the callback holds the raw pointer and is valid only while the document lives.
    return [self](int percent) { emit self->progress(percent); };
}

void PictureDocument::notifyMouseMove(int x, int y)
{
    // A position outside the picture reports an invalid QColor.
    const QColor c =
        QRect(0, 0, width(), height()).contains(x, y) ? QColor::fromRgba(image().pixel(x, y)) : QColor();
    emit mouseMoved(x, y, c);
}

}  // namespace qzl::imaging
