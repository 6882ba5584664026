/*
 * Implements a QLabel that can draw a two-rectangle bevel, lay its text out as justified lines,
 * and copy its caption into its tooltip. The three switches live in TvclbBaseLabel, and each
 * setter calls the label's OptionsChanged so that geometry, height and painting are refreshed.
 * SplitLines turns the text into TvclbLineObj lines carrying a gap count and spare width.
 * DrawJustifiedLine spreads that spare over the blanks through GapWidth, and the label reuses the
 * same split to compute its auto-size height. paintEvent picks the bevel first, then justified
 * text, then plain QLabel painting.
 */
#include "foundation/widgets/vcLabel.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <cmath>

// Each gap gets the whole part q of Spare / Gaps, and gap n gets one pixel more when rounding n*f
// steps up from (n-1)*f, where f is the fractional part. Spare 7, Gaps 3: q = 2, f ≈ 0.33, so gaps
// 0, 1 and 2 get 2, 2 and 3 pixels, summing to 7.
int TvclbLineObj::GapWidth(int n) const
{
    if (Gaps <= 0)
        return 0;
    const int q = Spare / Gaps;
    const double ratio = double(Spare) / Gaps;
    const double f = ratio - std::trunc(ratio);
    if (n == 0)
        return q;
    // Rounding halves to even spreads the remainder evenly over the gaps.
    return std::nearbyint(n * f) > std::nearbyint((n - 1) * f) ? q + 1 : q;
}

TvclbBaseLabel::TvclbBaseLabel(TvclbLabel *owner) : TvabsBase(owner) {}

TvclbLabel *TvclbBaseLabel::Label() const
{
    return static_cast<TvclbLabel *>(Component());
}

void TvclbBaseLabel::SetAttivaBevel(bool value)
{
    if (FAttivaBevel == value)
        return;
    FAttivaBevel = value;
    if (TvclbLabel *l = Label())
        l->OptionsChanged();
}

void TvclbBaseLabel::SetHintAutomatico(bool value)
{
    if (FHintAutomatico == value)
        return;
    FHintAutomatico = value;
    if (TvclbLabel *l = Label())
        l->OptionsChanged();
}

void TvclbBaseLabel::SetTestoGiustificato(bool value)
{
    if (FTestoGiustificato == value)
        return;
    FTestoGiustificato = value;
    if (TvclbLabel *l = Label())
        l->OptionsChanged();
}

std::vector<TvclbLineObj> TvclbBaseLabel::SplitLines(const QString &Text, int Width,
                                                     const WidthFunction &width)
{
    QString text = Text;
    // Tabs count as blanks, so they can become break points and justification gaps.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    std::vector<TvclbLineObj> lines;
    const qsizetype n = text.size();
    qsizetype start = 0, i = 0, lastBlank = -1;
    // Lines ended by a line break or by the end of the text get no gaps, so they keep their
    // natural spacing and are never stretched.
    auto plain = [&](const QString &s) { lines.push_back(TvclbLineObj{s, 0, 0}); };
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            plain(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = ++i;
            lastBlank = -1;
            continue;
        }
        if (c == QLatin1Char(' ') && i > start) {
            // The text before a blank already fits; the blank itself is where the line may end.
            lastBlank = i++;
            continue;
        }
        // Measures from the line start through character i. With one pixel per character and Width
        // 10, "aaaa bbbb cccc" overflows at the first c (11 px). The line therefore ends at the
        // blank before it: "aaaa bbbb" with 1 gap and 1 spare pixel, and "cccc" follows as a plain
        // last line.
        if (width(text.mid(start, i - start + 1)) > Width) {
            if (lastBlank > start) {
                // End at the last blank that fits; the blank itself is dropped.
                const QString line = text.mid(start, lastBlank - start);
                const int gaps = int(line.count(QLatin1Char(' ')));
                lines.push_back(TvclbLineObj{line, gaps, gaps > 0 ? Width - width(line) : 0});
                start = i = lastBlank + 1;
            } else {
                // No blank to break at: cut at the character (at least one per line).
                const qsizetype cut = i > start ? i : i + 1;
                plain(text.mid(start, cut - start));
                start = i = cut;
            }
            lastBlank = -1;
            continue;
        }
        ++i;
    }
    // An empty text still yields one empty line; a text ending in a break adds no empty line after
    // it.
    if (start < n || lines.empty())
        plain(text.mid(start));
    return lines;
}

void TvclbBaseLabel::DrawJustifiedLine(QPainter &painter, const QRect &Rect, const TvclbLineObj &Line) const
{
    TvclbLabel *l = Label();
    if (Line.Text.isEmpty() || !l)
        return;
    const QFontMetrics fm(l->font());
    // Gap positions are numbered from the right end of the line: the last blank is gap 0.
    int gap = int(Line.Text.count(QLatin1Char(' ')));
    struct Glyph
    {
        QChar c;
        int x;
    };
    std::vector<Glyph> glyphs;
    int x = 0;
    // Glyphs are placed one character at a time, stopping at the first that would pass the right
    // edge by more than a pixel. A blank advances by its own width plus its gap's share, and the
    // leftmost blank takes the highest gap number, so in the 7/3 example it gets the extra pixel.
    for (QChar c : Line.Text) {
        const int advance = fm.horizontalAdvance(c);
        if (x + advance > Rect.width() + 1)
            break;
        glyphs.push_back({c, x});
        x += advance;
        if (c == QLatin1Char(' '))
            x += Line.GapWidth(--gap);
    }
    auto draw = [&](const QPoint &offset, const QColor &colour) {
        painter.setPen(colour);
        for (const Glyph &g : glyphs)
            painter.drawText(QPoint(Rect.left() + g.x, Rect.top() + fm.ascent()) + offset, QString(g.c));
    };
    painter.setFont(l->font());
    // A disabled label is drawn as a light copy shifted by one pixel with a dark copy on top of
    // it.
    if (!l->isEnabled()) {
        draw(QPoint(1, 1), l->palette().color(QPalette::Light));
        draw(QPoint(0, 0), l->palette().color(QPalette::Dark));
    } else {
        draw(QPoint(0, 0), l->palette().color(l->foregroundRole()));
    }
}

void TvclbBaseLabel::PaintBevel(QPainter &painter) const
{
    TvclbLabel *l = Label();
    if (!l)
        return;
    const QRect r = l->rect();
    painter.fillRect(r, l->palette().color(l->backgroundRole()));
    painter.setPen(QColor(clGreen));
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one pixel right and bottom because a one-pixel pen covers width + 1 pixels; the
    // inner frame sits one pixel inside the outer one.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect inner = r.adjusted(1, 1, -1, -1);
    painter.setPen(QColor(clMoneyGreen));
    painter.drawRect(inner.adjusted(0, 0, -1, -1));
    QFont bold = l->font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(QColor(clGreen));
    const QFontMetrics fm(bold);
    // The bold caption gets a leading blank and is elided on the right to the inner width. Only
    // the label's horizontal alignment is kept, and the caption is always centred vertically.
    const QString text = fm.elidedText(QStringLiteral(" ") + l->text(), Qt::ElideRight, inner.width());
    const Qt::Alignment h = l->alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(inner, int(h | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip), text);
}

void TvclbBaseLabel::UpdateAutoHint()
{
    TvclbLabel *l = Label();
    if (l && l->toolTip() != l->text())
        l->setToolTip(l->text());
}

TvclbLabel::TvclbLabel(QWidget *parent) : QLabel(parent), FaBase(std::make_unique<TvclbBaseLabel>(this)) {}

TvclbLabel::~TvclbLabel()
{
    FaBase->ReleaseComponent();
}

void TvclbLabel::SetAction(QAction *action)
{
    // The previous action's connection is dropped first, so only the current action drives the
    // text.
    disconnect(FActionConnection);
    FAction = action;
    if (action) {
        // The label is the connection's context, so the connection ends with the label; FAction is
        // a QPointer and reads null once the action is gone.
        FActionConnection = connect(action, &QAction::changed, this, [this] {
            if (FAction && text() != FAction->text()) {
                setText(FAction->text());
                AdjustBounds();
            }
        });
        setText(action->text());
        AdjustBounds();
    }
}

void TvclbLabel::SetAutoSize(bool on)
{
    FAutoSize = on;
    AdjustBounds();
}

void TvclbLabel::OptionsChanged()
{
    updateGeometry();
    AdjustBounds();
    update();
}

int TvclbLabel::JustifiedHeight(int width) const
{
    const QFontMetrics fm(font());
    const auto lines = TvclbBaseLabel::SplitLines(
        text(), width, [&fm](const QString &s) { return fm.horizontalAdvance(s); });
    // Line height comes from the bounding box of "Wg", which covers ascent and descent. For
    // example, 3 lines at 16 px give 48, or 51 with the bevel on.
    return fm.boundingRect(QStringLiteral("Wg")).height() * int(lines.size())
           + (FaBase->AttivaBevel() ? 3 : 0);
}

void TvclbLabel::AdjustBounds()
{
    // Acts only in justified auto-size mode; FAdjusting stops the resize below from re-entering
    // through resizeEvent.
    if (!FaBase->TestoGiustificato() || !FAutoSize || FAdjusting)
        return;
    const int h = JustifiedHeight(width());
    if (h != height()) {
        FAdjusting = true;
        resize(width(), h);
        FAdjusting = false;
    }
}

QSize TvclbLabel::sizeHint() const
{
    if (FaBase->TestoGiustificato() && FAutoSize)
        return QSize(width(), JustifiedHeight(width()));
    if (FaBase->AttivaBevel()) {
        // A blank stands in for an empty caption so that the bevel keeps a size.
        const QString t =
            text().isEmpty() || text() == QLatin1String("&") ? text() + QLatin1Char(' ') : text();
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(t), fm.height());
    }
    return QLabel::sizeHint();
}

bool TvclbLabel::hasHeightForWidth() const
{
    if (FaBase->TestoGiustificato() && FAutoSize)
        return true;
    return QLabel::hasHeightForWidth();
}

int TvclbLabel::heightForWidth(int width) const
{
    if (FaBase->TestoGiustificato() && FAutoSize)
        return JustifiedHeight(width);
    return QLabel::heightForWidth(width);
}

QSize TvclbLabel::minimumSizeHint() const
{
    // In justified or bevel mode the minimum is the full hint, so layouts do not squeeze the label
    // below it.
    if (FaBase->TestoGiustificato() || FaBase->AttivaBevel())
        return sizeHint();
    return QLabel::minimumSizeHint();
}

void TvclbLabel::DoDrawJustified(QPainter &painter, const QRect &rect)
{
    const QFontMetrics fm(font());
    const auto lines = TvclbBaseLabel::SplitLines(
        text(), rect.width(), [&fm](const QString &s) { return fm.horizontalAdvance(s); });
    const int h = fm.boundingRect(QStringLiteral("Wg")).height();
    for (size_t i = 0; i < lines.size(); ++i) {
        const int top = std::min(rect.bottom(), h * int(i));
        const int bottom = std::min(rect.bottom(), h * int(i + 1));
        FaBase->DrawJustifiedLine(painter, QRect(rect.left(), top, rect.width(), bottom - top), lines[i]);
    }
}

void TvclbLabel::paintEvent(QPaintEvent *event)
{
    if (FaBase->AttivaBevel()) {
        QPainter painter(this);
        FaBase->PaintBevel(painter);
    } else if (FaBase->TestoGiustificato()) {
        QPainter painter(this);
        DoDrawJustified(painter, contentsRect());
    } else {
        QLabel::paintEvent(event);
    }
    // The tooltip follows the text at the next paint rather than at setText.
    if (FaBase->HintAutomatico())
        FaBase->UpdateAutoHint();
}

void TvclbLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    AdjustBounds();
}

bool TvclbLabel::event(QEvent *e)
{
    const bool r = QLabel::event(e);
    if (e->type() == QEvent::FontChange)
        AdjustBounds();
    return r;
}
