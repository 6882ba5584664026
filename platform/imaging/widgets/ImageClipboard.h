#pragma once
// Pictures on the system clipboard: a standard image (with its dots per metre, so other programs get
// PNG with pHYs) beside our raw type with DPI and alpha. Reading prefers our type. "Has a bitmap"
// means a standard image is offered; it is cached and refreshed when the clipboard changes.
#include "platform/imaging/ClipboardCodec.h"

#include <QObject>

namespace qzl::imaging {

void copyPictureToClipboard(const QImage &image, int dpiX, int dpiY, bool alphaEnabled);
// Our type when present and sound, else the standard image; nothing when neither is usable.
std::optional<RawImage> pastePictureFromClipboard();
// Our type only (the paste into a new layer of raw data).
std::optional<RawImage> rawPictureFromClipboard();

class ClipboardWatcher : public QObject
{
    Q_OBJECT
public:
    static ClipboardWatcher &instance();
    bool hasBitmap() const { return m_hasBitmap; }

signals:
    void changed();

private:
    ClipboardWatcher();
    void refresh();
    bool m_hasBitmap = false;
};

}  // namespace qzl::imaging
