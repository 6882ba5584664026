#pragma once
// The small boxes of the equalizer and colour dialogs: a histogram, a two-grip ruler lined up under
// it, and an HSV colour box.
#include "platform/imaging/Processing.h"

#include <QWidget>

namespace qzl::imaging {

class HistogramBox : public QWidget
{
    Q_OBJECT
public:
    enum Channel { Red = 1, Green = 2, Blue = 4, Grey = 8 };
    explicit HistogramBox(QWidget *parent = nullptr);

    void setHistogram(const Histogram &histogram);
    const Histogram &histogram() const { return m_histogram; }
    // Any union of the channels.
    void setChannels(int channels);
    int channels() const { return m_channels; }
    void setBackground(const QColor &colour);
    // Where the 0 column starts, so a ruler can line up with it.
    int leftMargin() const { return m_margin; }
    // The x of the middle of value v's column.
    int columnX(int value) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Histogram m_histogram;
    int m_channels = Grey;
    QColor m_background = Qt::white;
    int m_margin = 4;
};

class RulerBox : public QWidget
{
    Q_OBJECT
public:
    enum GripDirection { GripUp, GripDown };
    explicit RulerBox(QWidget *parent = nullptr);

    // Two grips over 0..255.
    int gripValue(int grip) const { return m_values[grip & 1]; }
    void setGripValue(int grip, int value);
    void setGripDirection(GripDirection d);
    // A scale every 16 with labels every 32.
    void setScaleVisible(bool on);
    bool scaleVisible() const { return m_scale; }
    void setLeftMargin(int margin);
    int leftMargin() const { return m_margin; }
    int xOf(int value) const;
    int valueAt(int x) const;

signals:
    void gripMoved(int grip, int value);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    int m_values[2] = {0, 255};
    GripDirection m_direction = GripUp;
    bool m_scale = false;
    int m_margin = 4;
    int m_dragging = -1;
};

// Hue 0..359, saturation and value 0..99 as the HSV box counts them.
struct Hsv
{
    int h = 0, s = 0, v = 0;
};
// S = round(99 (max - min) / max), V = round(99 max / 255), the standard hue.
Hsv hsvFromRgb(QRgb rgb);
// The inverse, rounded to the nearest.
QRgb rgbFromHsv(const Hsv &hsv);

class HsvBox : public QWidget
{
    Q_OBJECT
public:
    explicit HsvBox(QWidget *parent = nullptr);
    Hsv hsv() const { return m_hsv; }
    void setHsv(const Hsv &hsv);
    QRgb colour() const { return rgbFromHsv(m_hsv); }
    void setColour(QRgb rgb) { setHsv(hsvFromRgb(rgb)); }

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void pick(const QPoint &pos);
    Hsv m_hsv;
    bool m_onValueBar = false;
};

}  // namespace qzl::imaging
