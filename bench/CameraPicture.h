#pragma once
// A picture with the grain and edges of a camera's photograph, for the benches that print or pack
// catalogue pictures: a gradient, squares of colour and a grain of +-16 levels, the same for the same
// arguments.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace qzl::bench {

// `variant` picks the colours; `squares` squares of `square` pixels; `seed` the grain.
inline QImage cameraPicture(QSize size, int variant, int squares, int square, quint32 seed)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor::fromHsv(variant * 80, 200, 230));
    g.setColorAt(1, QColor::fromHsv(variant * 80 + 40, 120, 60));
    p.fillRect(img.rect(), g);
    for (int k = 0; k < squares; ++k)
        p.fillRect((k * 397) % (size.width() - square), (k * 211) % (size.height() - square), square, square,
                   QColor::fromHsv((k * 37) % 360, 180, 200));
    p.end();
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 27) - 16;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n, 255));
        }
    }
    return img;
}

}  // namespace qzl::bench
