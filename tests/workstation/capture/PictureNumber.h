#pragma once
#include <QColor>
#include <QImage>

#include <algorithm>
#include <iterator>

// The number a simulated camera's picture shows at its top left: 3 x 5 white glyphs of height / 16
// pixels a cell. -1 when no digit can be read there.
inline int PictureNumber(const QImage &picture)
{
    static const quint8 kDigits[10][5] = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    };
    const int scale = std::max(2, picture.height() / 16);
    int number = -1;
    for (int i = 0; i < 4; ++i) {
        quint8 rows[5] = {};
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx) {
                const QPoint centre(scale + i * 4 * scale + gx * scale + scale / 2,
                                    scale + gy * scale + scale / 2);
                if (!picture.rect().contains(centre))
                    return number;
                const QColor c = picture.pixelColor(centre);
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                    rows[gy] |= quint8(4 >> gx);
            }
        int digit = -1;
        for (int d = 0; d < 10; ++d)
            if (std::equal(std::begin(rows), std::end(rows), std::begin(kDigits[d])))
                digit = d;
        if (digit < 0)
            return number;
        number = std::max(number, 0) * 10 + digit;
    }
    return number;
}
