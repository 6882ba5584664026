/*
 * Helpers for the imaging tests. They build deterministic pictures, measure how two pictures
 * differ, and run ImageMagick's convert, whose PAM output fromPam turns into ARGB32. patternImage
 * and gradientImage build their pictures pixel by pixel. maxDifference, firstDifference and
 * meanDifference return -1, or "sizes differ", when sizes differ, so a size mismatch never passes
 * as a match.
 */
#include "tests/platform/imaging/ImagingFixtures.h"

#include <QProcess>

#include <cstdlib>

namespace qzl::imaging::test {

QImage patternImage(int w, int h, bool withAlpha)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // i is the pixel's index in reading order; the different multipliers modulo 256 give
            // neighbours different colours. In a 7-wide picture, pixel (1, 0) is (48, 98, 53),
            // with alpha 32 when alpha is on.
            const int i = y * w + x;
            img.setPixel(x, y,
                         qRgba((i * 37 + 11) % 256, (i * 91 + 7) % 256, (x * 53 + y * 17) % 256,
                               withAlpha ? (i * 29 + 3) % 256 : 255));
        }
    return img;
}

QImage gradientImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgb(40 + 160 * x / std::max(1, w - 1), 60 + 120 * y / std::max(1, h - 1), 128));
    return img;
}

int maxDifference(const QImage &a0, const QImage &b0)
{
    if (a0.size() != b0.size())
        return -1;
    // Both pictures are converted so that pixels of any source format are compared as ARGB32.
    const QImage a = a0.convertToFormat(QImage::Format_ARGB32), b = b0.convertToFormat(QImage::Format_ARGB32);
    int d = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            d = std::max({d, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return d;
}

std::string firstDifference(const QImage &a0, const QImage &b0)
{
    if (a0.size() != b0.size())
        return "sizes differ";
    // Pixels are scanned in reading order, so the message names the topmost, then leftmost,
    // mismatch as eight hex digits, aarrggbb.
    const QImage a = a0.convertToFormat(QImage::Format_ARGB32), b = b0.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): #%3 vs #%4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(b.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .toStdString();
    return {};
}

double meanDifference(const QImage &a, const QImage &b)
{
    // The null check keeps the division below from dividing by zero.
    if (a.size() != b.size() || a.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Alpha is left out, so the sum covers three channels per pixel.
    return sum / (3.0 * a.width() * a.height());
}

QByteArray magickOutput(const QStringList &arguments, QString *error)
{
    QProcess p;
    // The process gets 60 seconds; a timeout, a crash or a non-zero exit counts as failure and
    // returns a null array.
    p.start(QStringLiteral("convert"), arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("convert %1: %2")
                         .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()));
        return {};
    }
    QByteArray out = p.readAllStandardOutput();
    // A successful run with no output becomes an empty array that is not null, so callers can tell
    // it from a failure.
    if (out.isNull())
        out = QByteArray("");
    return out;
}

QImage fromPam(const QByteArray &pam)
{
    // The pixels start right after "ENDHDR\n", which is 7 bytes long.
    const qsizetype end = pam.indexOf("ENDHDR\n");
    if (!pam.startsWith("P7\n") || end < 0)
        return {};
    int w = 0, h = 0, depth = 0, maxval = 0;
    // Lines that name no size, depth or maxval are ignored; a missing field reads as an empty
    // value, so toInt gives 0.
    for (const QByteArray &line : pam.left(end).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "WIDTH")
            w = f.value(1).toInt();
        else if (f.value(0) == "HEIGHT")
            h = f.value(1).toInt();
        else if (f.value(0) == "DEPTH")
            depth = f.value(1).toInt();
        else if (f.value(0) == "MAXVAL")
            maxval = f.value(1).toInt();
    }
    const uchar *d = reinterpret_cast<const uchar *>(pam.constData() + end + 7);
    // Only 8-bit samples with 1 to 4 channels are accepted, and only when w x h x depth bytes
    // follow the header; the product is computed in qsizetype so it does not overflow an int.
    if (depth < 1 || depth > 4 || maxval != 255 || pam.size() < end + 7 + qsizetype(w) * h * depth)
        return {};
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, d += depth) {
            // Depth 2 is grey with alpha and depth 4 is RGB with alpha; depths 1 and 3 are opaque.
            const int a = depth == 2 ? d[1] : depth == 4 ? d[3] : 255;
            out.setPixel(x, y, depth <= 2 ? qRgba(d[0], d[0], d[0], a) : qRgba(d[0], d[1], d[2], a));
        }
    return out;
}

}  // namespace qzl::imaging::test
