#pragma once
// Pictures written and read by other programs (ImageMagick, exiftool), so that what the program reads
// and writes is judged from outside.
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace qzl::test {

namespace detail {
inline bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace detail

// A picture as cameras and phones store an upright shot: the sensor's rows turned a quarter to the left,
// with the EXIF orientation 6 ("Rotate 90 CW") that tells every viewer to turn it back.
// Writes the JPEG at `path`: seen upright it is `seen` pixels at `dpi`, its top half `top` and its bottom
// half `bottom`. Empty when a tool failed.
inline QString writeTurnedJpeg(const QString &path, QSize seen, int dpi, const QColor &top = QColor(Qt::red),
                               const QColor &bottom = QColor(Qt::blue))
{
    const QString half = QStringLiteral("%1x%2").arg(seen.width()).arg(seen.height() / 2);
    const bool written =
        detail::runTool(QStringLiteral("convert"),
                        {QStringLiteral("-size"), half, QStringLiteral("xc:") + top.name(),
                         QStringLiteral("-size"), half, QStringLiteral("xc:") + bottom.name(),
                         QStringLiteral("-append"), QStringLiteral("-rotate"), QStringLiteral("270"),
                         QStringLiteral("-units"), QStringLiteral("PixelsPerInch"),
                         QStringLiteral("-density"), QString::number(dpi), QStringLiteral("-quality"),
                         QStringLiteral("95"), path}) &&
        detail::runTool(QStringLiteral("exiftool"),
                        {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
                         QStringLiteral("-Orientation=6"), path});
    return written ? path : QString();
}

// Whether a picture shows that one upright: `top` above and `bottom` below, on the left and on the right
// (within a JPEG's and a scaling's error). Turned, the colours would lie side by side.
inline bool showsUpright(const QImage &image, const QColor &top = QColor(Qt::red),
                         const QColor &bottom = QColor(Qt::blue))
{
    if (image.isNull())
        return false;
    auto near = [](QColor a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <=
               40;
    };
    const int w = image.width(), h = image.height();
    for (int x : {w / 4, w * 3 / 4})
        if (!near(image.pixelColor(x, h / 8), top) || !near(image.pixelColor(x, h * 7 / 8), bottom))
            return false;
    return true;
}

// exiftool's reading of a picture file, tags named group:tag (-G1), values as numbers (-n); empty when
// exiftool fails.
inline QJsonObject exiftoolTags(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("exiftool"),
            {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-n"), path});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject();
}

// The title, keywords ("ring", "gold"), copyright notice ("(c) Maker") and description ("A ring") written
// into a picture by exiftool, in IPTC (UTF-8) and in XMP, as picture libraries and agencies write them.
inline bool addIptcAndXmp(const QString &path, const QString &title)
{
    return detail::runTool(
        QStringLiteral("exiftool"),
        {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
         QStringLiteral("-codedcharacterset=utf8"), QStringLiteral("-IPTC:ObjectName=") + title,
         QStringLiteral("-IPTC:Keywords=ring"), QStringLiteral("-IPTC:Keywords=gold"),
         QStringLiteral("-IPTC:CopyrightNotice=(c) Maker"), QStringLiteral("-IPTC:Caption-Abstract=A ring"),
         QStringLiteral("-XMP-dc:Title=") + title, QStringLiteral("-XMP-dc:Subject=ring"),
         QStringLiteral("-XMP-dc:Subject=gold"), QStringLiteral("-XMP-dc:Rights=(c) Maker"),
         QStringLiteral("-XMP-dc:Description=A ring"), path});
}

} // namespace qzl::test
