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

// The number a picture of the PTP/IP test camera (tests/ptpip) shows near its top left: white
// seven-segment digits on black, height / 8 pixels high. -1 when no digit can be read there.
inline int SegmentNumber(const QImage &picture)
{
    static const quint8 kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const int height = std::max(16, picture.height() / 8);
    const int t = std::max(2, height / 8), w = height / 2;
    const int y = picture.height() / 20, mid = y + height / 2;
    int x = picture.width() / 20;
    int number = -1;
    for (;;) {
        // The centre of each segment a-g, in the order of their bits.
        const QPoint centres[7] = {{x + w / 2, y + t / 2},
                                   {x + w - t / 2, (y + mid) / 2},
                                   {x + w - t / 2, (mid + y + height) / 2},
                                   {x + w / 2, y + height - t / 2},
                                   {x + t / 2, (mid + y + height) / 2},
                                   {x + t / 2, (y + mid) / 2},
                                   {x + w / 2, mid}};
        // Inside the upper loop of every digit lies the black behind it: past the last digit, the scene.
        const QPoint hole(x + w / 2, (y + mid) / 2);
        if (!picture.rect().contains(hole) ||
            std::max({picture.pixelColor(hole).red(), picture.pixelColor(hole).green(),
                      picture.pixelColor(hole).blue()}) > 80)
            return number;
        quint8 lit = 0;
        for (int s = 0; s < 7; ++s) {
            if (!picture.rect().contains(centres[s]))
                return number;
            const QColor c = picture.pixelColor(centres[s]);
            const int level = std::min({c.red(), c.green(), c.blue()});
            if (level > 180)
                lit |= quint8(1 << s);
            else if (std::max({c.red(), c.green(), c.blue()}) > 80)
                return number; // neither a lit segment nor the black behind the digits
        }
        const quint8 *digit = std::find(std::begin(kSegments), std::end(kSegments), lit);
        if (digit == std::end(kSegments))
            return number;
        number = std::max(number, 0) * 10 + int(digit - std::begin(kSegments));
        x += w + 2 * t;
    }
}
