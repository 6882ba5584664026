#pragma once
// The document's one vector text box: rich text with per-character font name, size, bold, italic,
// underline and colour, and paragraph alignment (0 left, 1 right, 2 centre, 3 justified).
#include <QColor>
#include <QRect>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

class QPainter;

namespace qzl::imaging {

enum TextAlignment { AlignLeft = 0, AlignRight = 1, AlignCentre = 2, AlignJustified = 3 };

struct TextAttributes
{
    QString fontName = QStringLiteral("Arial");
    int size = 12;  // points; the picture's pixels at 72 DPI
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor colour = Qt::black;
    int alignment = AlignLeft;
};

class TextBox
{
public:
    explicit TextBox(const QRect &rect);

    QRect rect() const { return m_rect; }
    void setRect(const QRect &rect) { m_rect = rect.normalized(); }

    QTextDocument &document() { return *m_document; }
    const QTextDocument &document() const { return *m_document; }
    QTextCursor &caret() { return m_caret; }

    // Presets for a new box and its look.
    int borderWidth = 0;
    QColor borderColour = Qt::black;
    bool transparentBackground = true;
    QColor backgroundColour = Qt::white;
    // In single-font mode attribute changes apply to the whole text.
    bool singleFont = false;

    // The attributes at the caret, and setting them on the caret's selection (or what is typed next).
    TextAttributes attributesAtCaret() const;
    void setAttributes(const TextAttributes &attributes);
    void setDefaultAttributes(const TextAttributes &attributes);

    void insertText(const QString &text);
    QString plainText() const { return m_document->toPlainText(); }

    // Draws the box (antialiased) with its top left at the box's position.
    void paint(QPainter &painter) const;

private:
    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_caret;
    QRect m_rect;
};

}  // namespace qzl::imaging
