/*
 * Wraps a rich text document with one caret cursor and a normalized position rectangle, turning
 * TextAttributes into Qt character and block formats and reading them back. The constructor gives
 * the document a 2-pixel margin and default attributes before any text goes in. paint lays the
 * document out at the box's width and draws it clipped to the box.
 */
#include "platform/imaging/TextBox.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>

namespace qzl::imaging {
namespace {

// Values outside 1–3, including AlignLeft, fall back to left.
Qt::Alignment qtAlignment(int a)
{
    switch (a) {
    case AlignRight: return Qt::AlignRight;
    case AlignCentre: return Qt::AlignHCenter;
    case AlignJustified: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

// Right is tested first, then centre, then justify; any other flags give AlignLeft.
int ourAlignment(Qt::Alignment a)
{
    if (a & Qt::AlignRight)
        return AlignRight;
    if (a & Qt::AlignHCenter)
        return AlignCentre;
    if (a & Qt::AlignJustify)
        return AlignJustified;
    return AlignLeft;
}

QTextCharFormat charFormat(const TextAttributes &a)
{
    QTextCharFormat f;
    f.setFontFamilies({a.fontName});
    f.setFontPointSize(a.size);
    // Only two weights are written, so attributesAtCaret can read bold back as weight at or above
    // Bold.
    f.setFontWeight(a.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(a.italic);
    f.setFontUnderline(a.underline);
    f.setForeground(a.colour);
    return f;
}

}  // namespace

TextBox::TextBox(const QRect &rect)
    : m_document(std::make_unique<QTextDocument>()), m_caret(m_document.get()), m_rect(rect.normalized())
{
    m_document->setDocumentMargin(2);
    setDefaultAttributes(TextAttributes());
}

TextAttributes TextBox::attributesAtCaret() const
{
    const QTextCharFormat f = m_caret.charFormat();
    TextAttributes a;
    const QStringList families = f.fontFamilies().toStringList();
    // A format without a family or point size takes the document's default font; a fractional size
    // is truncated, e.g. 10.5 gives 10.
    a.fontName = families.isEmpty() ? m_document->defaultFont().family() : families.first();
    a.size = f.fontPointSize() > 0 ? int(f.fontPointSize()) : m_document->defaultFont().pointSize();
    a.bold = f.fontWeight() >= QFont::Bold;
    a.italic = f.fontItalic();
    a.underline = f.fontUnderline();
    // A format with no foreground brush is reported as black.
    a.colour = f.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : f.foreground().color();
    a.alignment = ourAlignment(m_caret.blockFormat().alignment());
    return a;
}

void TextBox::setAttributes(const TextAttributes &a)
{
    const QTextCharFormat f = charFormat(a);
    QTextBlockFormat b;
    b.setAlignment(qtAlignment(a.alignment));
    // The caret's own format is set too, so text typed next keeps the change even when nothing is
    // selected.
    if (singleFont) {
        QTextCursor all(m_document.get());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(f);
        all.mergeBlockFormat(b);
        m_caret.setCharFormat(f);
        return;
    }
    // Without single-font mode only the caret's selection changes, or the format of the text typed
    // next.
    m_caret.mergeCharFormat(f);
    m_caret.mergeBlockFormat(b);
}

void TextBox::setDefaultAttributes(const TextAttributes &a)
{
    QFont font(a.fontName);
    font.setPointSizeF(a.size);
    m_document->setDefaultFont(font);
    m_caret.setCharFormat(charFormat(a));
    QTextBlockFormat b;
    b.setAlignment(qtAlignment(a.alignment));
    m_caret.setBlockFormat(b);
}

void TextBox::insertText(const QString &text)
{
    m_caret.insertText(text);
}

void TextBox::paint(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (!transparentBackground)
        painter.fillRect(m_rect, backgroundColour);
    // The layout draws from the origin, so it lands at the box's top left and is clipped to the
    // box.
    painter.translate(m_rect.topLeft());
    const QRect local(QPoint(0, 0), m_rect.size());
    painter.setClipRect(local);
    // Lines wrap at the box's right edge.
    m_document->setTextWidth(m_rect.width());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = local;
    m_document->documentLayout()->draw(&painter, ctx);
    if (borderWidth > 0) {
        QPen pen(borderColour, borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The stroke is inset by half its width to lie inside the box: width 4 on a 100-wide box
        // runs from 2 to 98.
        const qreal h = borderWidth / 2.0;
        painter.drawRect(QRectF(local).adjusted(h, h, -h, -h));
    }
    painter.restore();
}

}  // namespace qzl::imaging
