/*
 * Paints three small widgets and converts colours for them. HistogramBox draws the selected
 * channels of a 256-bin histogram, all scaled to one shared peak. RulerBox places two grips over
 * 0..255 using the same column formula as HistogramBox, so with equal margins and widths each grip
 * sits under its histogram column. Dragging a RulerBox grip moves the nearer one and emits
 * gripMoved. HsvBox paints a hue–saturation field and a value bar, and turns clicks into Hsv
 * values through setHsv, which normalises them and emits changed.
 */
#include "platform/imaging/widgets/ColourBoxes.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qzl::imaging {

// ---- histogram ----------------------------------------------------------------------------------

HistogramBox::HistogramBox(QWidget *parent) : QWidget(parent)
{
    // The width 256 plus the margins gives each value at least one pixel column.
    setMinimumSize(256 + 2 * m_margin, 64);
}

void HistogramBox::setHistogram(const Histogram &histogram)
{
    m_histogram = histogram;
    update();
}

void HistogramBox::setChannels(int channels)
{
    m_channels = channels;
    update();
}

void HistogramBox::setBackground(const QColor &colour)
{
    m_background = colour;
    update();
}

int HistogramBox::columnX(int value) const
{
    const double w = double(width() - 2 * m_margin) / 256;
    // w is pixels per value and the column centre is (value + 0.5)·w; for example width 520 with
    // margin 4 gives w = 2, and value 10 maps to 4 + 21 = 25.
    return m_margin + int(std::floor((value + 0.5) * w));
}

void HistogramBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    const struct
    {
        int flag;
        const std::array<quint32, 256> *counts;
        QColor colour;
    } channels[] = {{Grey, &m_histogram.grey, QColor(96, 96, 96)},
                    {Red, &m_histogram.red, QColor(255, 0, 0, 160)},
                    {Green, &m_histogram.green, QColor(0, 160, 0, 160)},
                    {Blue, &m_histogram.blue, QColor(0, 0, 255, 160)}};
    // Starting at 1 avoids dividing by zero when every count is zero. One peak is shared by all
    // shown channels, so their heights can be compared.
    quint32 peak = 1;
    for (const auto &c : channels)
        if (m_channels & c.flag)
            for (quint32 v : *c.counts)
                peak = std::max(peak, v);
    const double w = double(width() - 2 * m_margin) / 256;
    const int h = height() - 2;
    for (const auto &c : channels) {
        if (!(m_channels & c.flag))
            continue;
        for (int i = 0; i < 256; ++i) {
            // For example, a count of 50 with a peak of 200 and h = 62 gives lround(15.5) = 16
            // pixels.
            const int bar = int(std::lround(double((*c.counts)[i]) * h / peak));
            const int x0 = m_margin + int(std::floor(i * w)), x1 = m_margin + int(std::floor((i + 1) * w));
            // Edges come from floor(i·w) and floor((i+1)·w), so the columns tile without gaps;
            // max(1, …) keeps each column visible when w < 1.
            p.fillRect(QRect(x0, height() - 1 - bar, std::max(1, x1 - x0), bar), c.colour);
        }
    }
}

// ---- ruler --------------------------------------------------------------------------------------

RulerBox::RulerBox(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(256 + 2 * m_margin, 16);
}

void RulerBox::setGripValue(int grip, int value)
{
    // grip & 1 maps any index to 0 or 1.
    m_values[grip & 1] = std::clamp(value, 0, 255);
    update();
}

void RulerBox::setGripDirection(GripDirection d)
{
    m_direction = d;
    update();
}

void RulerBox::setScaleVisible(bool on)
{
    m_scale = on;
    // The height of 34 leaves room for the ticks and their labels below the grips.
    setMinimumHeight(on ? 34 : 16);
    update();
}

void RulerBox::setLeftMargin(int margin)
{
    m_margin = margin;
    update();
}

int RulerBox::xOf(int value) const
{
    const double w = double(width() - 2 * m_margin) / 256;
    return m_margin + int(std::floor((value + 0.5) * w));
}

int RulerBox::valueAt(int x) const
{
    // The value whose column centre lies nearest.
    const double w = double(width() - 2 * m_margin) / 256;
    // The floor guess can be off by one column after rounding, so the neighbours on each side are
    // compared too. A guess outside the range is clamped; for example x left of the margin gives
    // 0.
    const int guess = int(std::floor((x - m_margin) / w));
    int best = std::clamp(guess, 0, 255);
    for (int v = std::max(0, guess - 1); v <= std::min(255, guess + 1); ++v)
        if (std::abs(xOf(v) - x) < std::abs(xOf(best) - x))
            best = v;
    return best;
}

void RulerBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int gripHeight = 10;
    if (m_scale) {
        p.setPen(palette().color(QPalette::WindowText));
        // With grips pointing up, the top gripHeight pixels hold the grips, so the scale starts
        // below them.
        const int base = m_direction == GripUp ? gripHeight + 2 : 2;
        QFont f = font();
        f.setPointSize(7);
        p.setFont(f);
        const QFontMetrics metrics(f);
        // The loop goes up to 256 so that there is an end mark; it is drawn at column 255 and
        // labelled 255.
        for (int v = 0; v <= 256; v += 16) {
            const int x = xOf(std::min(v, 255));
            p.drawLine(x, base, x, base + (v % 32 == 0 ? 6 : 3));
            if (v % 32 == 0) {
                // Centred under its mark, but never past either end of the ruler (0 and 255 stay whole).
                const QString label = QString::number(std::min(v, 255));
                const int w = metrics.horizontalAdvance(label) + 2;
                // max(0, …) keeps the clamp range valid when the widget is narrower than the
                // label.
                const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
                p.drawText(QRect(left, base + 7, w, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, label);
            }
        }
    }
    for (int g = 0; g < 2; ++g) {
        const int x = xOf(m_values[g]);
        QPolygon tri;
        if (m_direction == GripUp)
            tri << QPoint(x, 0) << QPoint(x - 5, gripHeight) << QPoint(x + 5, gripHeight);
        else
            tri << QPoint(x, height() - 1) << QPoint(x - 5, height() - 1 - gripHeight)
                << QPoint(x + 5, height() - 1 - gripHeight);
        p.setPen(Qt::black);
        p.setBrush(g == 0 ? Qt::black : Qt::white);
        p.drawPolygon(tri);
    }
}

void RulerBox::mousePressEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    // The nearer grip is chosen, with ties going to grip 0, and mouseMoveEvent is called so it
    // jumps to the pressed point at once.
    m_dragging = std::abs(x - xOf(m_values[0])) <= std::abs(x - xOf(m_values[1])) ? 0 : 1;
    mouseMoveEvent(event);
}

void RulerBox::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging < 0)
        return;
    const int v = valueAt(int(event->position().x()));
    // gripMoved is emitted only when the value actually changes.
    if (v != m_values[m_dragging]) {
        m_values[m_dragging] = v;
        update();
        emit gripMoved(m_dragging, v);
    }
}

void RulerBox::mouseReleaseEvent(QMouseEvent *)
{
    // Setting -1 makes later moves without a press do nothing.
    m_dragging = -1;
}

// ---- HSV ----------------------------------------------------------------------------------------

Hsv hsvFromRgb(QRgb rgb)
{
    const int r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsv out;
    // For example, rgb(255, 128, 0) gives v = 99, s = 99, and hue 60·128/255 ≈ 30.1, which becomes
    // 30.
    out.v = int(std::nearbyint(99.0 * mx / 255));
    out.s = mx == 0 ? 0 : int(std::nearbyint(99.0 * (mx - mn) / mx));
    // Greys (max equal to min) keep hue 0.
    if (mx == mn)
        return out;
    const double d = mx - mn;
    double h;
    if (mx == r)
        h = 60 * (g - b) / d;
    else if (mx == g)
        h = 60 * (2 + (b - r) / d);
    else
        h = 60 * (4 + (r - g) / d);
    if (h < 0)
        h += 360;
    // The % 360 is needed because a hue such as 359.6 rounds to 360.
    out.h = int(std::nearbyint(h)) % 360;
    return out;
}

QRgb rgbFromHsv(const Hsv &hsv)
{
    const double v = std::clamp(hsv.v, 0, 99) * 255.0 / 99, s = std::clamp(hsv.s, 0, 99) / 99.0;
    // The double modulo normalises negative hues; for example -30 becomes 330, which is 5.5 and
    // lands in sector 5.
    const double h = ((hsv.h % 360) + 360) % 360 / 60.0;
    const int sector = int(std::floor(h));
    const double f = h - sector;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r, g, b;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    // The default branch covers sector 5, where h is in [5, 6).
    default: r = v, g = p, b = q; break;
    }
    return qRgb(clampByte(r), clampByte(g), clampByte(b));
}

HsvBox::HsvBox(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(200, 120);
}

void HsvBox::setHsv(const Hsv &hsv)
{
    // Values are normalised, and changed is emitted on every call, even when the value is
    // unchanged.
    m_hsv = {((hsv.h % 360) + 360) % 360, std::clamp(hsv.s, 0, 99), std::clamp(hsv.v, 0, 99)};
    update();
    emit changed();
}

void HsvBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Hue across, saturation down; the value bar at the right.
    const int barWidth = 16;
    const QRect field(0, 0, width() - barWidth - 4, height());
    QImage img(field.size(), QImage::Format_RGB32);
    // Each pixel is computed with rgbFromHsv: x maps to hue 0..359, and y maps to saturation from
    // 99 at the top down to 0, all at the current value.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y,
                         rgbFromHsv({x * 359 / std::max(1, img.width() - 1),
                                     99 - y * 99 / std::max(1, img.height() - 1), m_hsv.v}));
    p.drawImage(field.topLeft(), img);
    const QRect bar(width() - barWidth, 0, barWidth, height());
    for (int y = 0; y < bar.height(); ++y)
        p.fillRect(QRect(bar.left(), y, barWidth, 1),
                   QColor(rgbFromHsv({m_hsv.h, m_hsv.s, 99 - y * 99 / std::max(1, bar.height() - 1)})));
    p.setPen(Qt::black);
    // The marker position uses the inverse of the field mapping, so it lands on the pixel showing
    // the current hue and saturation.
    const QPoint mark(m_hsv.h * (field.width() - 1) / 359, (99 - m_hsv.s) * (field.height() - 1) / 99);
    p.drawEllipse(mark, 4, 4);
    const int vy = (99 - m_hsv.v) * (bar.height() - 1) / 99;
    p.drawLine(bar.left(), vy, bar.right(), vy);
}

void HsvBox::pick(const QPoint &pos)
{
    const int barWidth = 16;
    const int fw = width() - barWidth - 4;
    // On the value bar only y matters: the top is value 99 and the bottom is 0.
    if (m_onValueBar)
        setHsv(
            {m_hsv.h, m_hsv.s, 99 - std::clamp(pos.y(), 0, height() - 1) * 99 / std::max(1, height() - 1)});
    else
        setHsv({std::clamp(pos.x(), 0, fw - 1) * 359 / std::max(1, fw - 1),
                99 - std::clamp(pos.y(), 0, height() - 1) * 99 / std::max(1, height() - 1), m_hsv.v});
}

void HsvBox::mousePressEvent(QMouseEvent *event)
{
    // The press alone decides whether a drag changes the bar or the field; moves do not re-check
    // this.
    m_onValueBar = event->position().x() >= width() - 16;
    pick(event->position().toPoint());
}

void HsvBox::mouseMoveEvent(QMouseEvent *event)
{
    // Picking continues only while the left button is held.
    if (event->buttons() & Qt::LeftButton)
        pick(event->position().toPoint());
}

}  // namespace qzl::imaging
