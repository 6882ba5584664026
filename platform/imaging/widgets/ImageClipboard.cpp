/*
 * Puts a picture on the system clipboard in two forms at once: a standard image and the raw
 * encoding from ClipboardCodec. Reading prefers the raw form and falls back to the standard image.
 * Resolution travels as dots per metre in the standard image and is turned back into DPI on paste,
 * with 72 when none is given. ClipboardWatcher is one shared instance that caches whether an image
 * is offered and re-reads this on every dataChanged before emitting changed.
 */
#include "platform/imaging/widgets/ImageClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <cmath>

namespace qzl::imaging {

void copyPictureToClipboard(const QImage &source, int dpiX, int dpiY, bool alphaEnabled)
{
    QImage standard = toArgb(source, alphaEnabled);
    if (!alphaEnabled)
        standard = standard.convertToFormat(QImage::Format_RGB32);
    // There are 0.0254 metres to an inch, so 300 DPI becomes lround(11811.02) = 11811 dots per
    // metre.
    standard.setDotsPerMeterX(int(std::lround(dpiX / 0.0254)));
    standard.setDotsPerMeterY(int(std::lround(dpiY / 0.0254)));
    // setMimeData takes ownership of this object, so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setImageData(standard);
    mime->setData(QString::fromLatin1(kRawImageMime), encodeRawImage(source, dpiX, dpiY, alphaEnabled));
    QGuiApplication::clipboard()->setMimeData(mime);
}

std::optional<RawImage> rawPictureFromClipboard()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(QString::fromLatin1(kRawImageMime)))
        return std::nullopt;
    return decodeRawImage(mime->data(QString::fromLatin1(kRawImageMime)));
}

std::optional<RawImage> pastePictureFromClipboard()
{
    if (auto raw = rawPictureFromClipboard())
        return raw;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasImage())
        return std::nullopt;
    const QImage img = qvariant_cast<QImage>(mime->imageData());
    if (img.isNull() || !sizeAllowed(img.width(), img.height()))
        return std::nullopt;
    RawImage r;
    r.alphaEnabled = img.hasAlphaChannel();
    r.image = toArgb(img, r.alphaEnabled);
    // Back to DPI: 11811 dots per metre times 0.0254 is 299.9994, which rounds to 300. Zero or
    // negative values mean no resolution was given, so 72 is used.
    r.dpiX = img.dotsPerMeterX() > 0 ? int(std::nearbyint(img.dotsPerMeterX() * 0.0254)) : 72;
    r.dpiY = img.dotsPerMeterY() > 0 ? int(std::nearbyint(img.dotsPerMeterY() * 0.0254)) : 72;
    return r;
}

ClipboardWatcher &ClipboardWatcher::instance()
{
    static ClipboardWatcher *watcher = new ClipboardWatcher;
    return *watcher;
}

ClipboardWatcher::ClipboardWatcher()
{
    // The cache is refreshed before changed is emitted, so receivers that call hasBitmap see the
    // new state.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        refresh();
        emit changed();
    });
    refresh();
}

void ClipboardWatcher::refresh()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    m_hasBitmap = mime && mime->hasImage();
}

}  // namespace qzl::imaging
