#include "platform/imaging/detail/Codecs.h"

#include <QRegularExpression>
#include <QTransform>

namespace qzl::imaging::detail {
namespace {

// The first directory of TIFF-structured data (a TIFF or DNG file, an EXIF block), read with bounds
// checks: a damaged structure reads as having no entries.
class FirstDirectory
{
public:
    explicit FirstDirectory(const QByteArray &data) : m_data(data)
    {
        if (data.size() < 8)
            return;
        if (data.startsWith("II*") && data[3] == 0)
            m_little = true;
        else if (data.startsWith("MM") && data[2] == 0 && data[3] == '*')
            m_little = false;
        else
            return;
        const quint32 at = u32(4);
        if (at < 8 || qint64(at) + 2 > data.size())
            return;
        m_at = at + 2;
        m_count = std::min<qint64>(u16(at), (data.size() - m_at) / 12);
    }

    // The offset of the entry with the tag, -1 when there is none.
    qint64 find(quint16 tag) const
    {
        for (qint64 i = 0; i < m_count; ++i)
            if (u16(m_at + 12 * i) == tag)
                return m_at + 12 * i;
        return -1;
    }
    quint16 u16(qint64 at) const
    {
        const auto *b = reinterpret_cast<const uchar *>(m_data.constData()) + at;
        return m_little ? quint16(b[0] | b[1] << 8) : quint16(b[0] << 8 | b[1]);
    }
    quint32 u32(qint64 at) const
    {
        const auto *b = reinterpret_cast<const uchar *>(m_data.constData()) + at;
        return m_little ? quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24
                        : quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
    }
    bool little() const { return m_little; }

private:
    const QByteArray &m_data;
    bool m_little = true;
    qint64 m_at = 0;
    qint64 m_count = 0;
};

constexpr quint16 kTagOrientation = 0x0112;
constexpr quint16 kTagDngVersion = 0xc612;
constexpr quint16 kTypeShort = 3;

} // namespace

bool orientationTransposes(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

namespace {

QImage turnedAndMirrored(QImage stored, int orientation)
{
    // Qt turns 90 and 270 degrees through its blocked rotation of whole rows; mirroring an image it
    // owns alone happens in place.
    auto turned = [](const QImage &image, int degrees) {
        return toArgb(image.transformed(QTransform().rotate(degrees)));
    };
    switch (orientation) {
    case 2:
        return std::move(stored).mirrored(true, false);
    case 3:
        return std::move(stored).mirrored(true, true);
    case 4:
        return std::move(stored).mirrored(false, true);
    case 5:
        return turned(stored, 90).mirrored(true, false); // transposed: (x, y) from (y, x)
    case 6:
        return turned(stored, 90);
    case 7:
        return turned(stored, 90).mirrored(false, true); // across the other diagonal
    case 8:
        return turned(stored, 270);
    default:
        return stored;
    }
}

} // namespace

QImage upright(QImage stored, int orientation)
{
    if (stored.isNull())
        return stored;
    // Turning needs a second picture of the same size; Qt gives a null one when it cannot have it.
    QImage shown = turnedAndMirrored(std::move(stored), orientation);
    if (shown.isNull())
        throw ImagingError(QStringLiteral("out of memory to turn the picture upright"),
                           ImagingError::OutOfMemory);
    return shown;
}

int takeExifOrientation(QByteArray &exifBlock)
{
    const FirstDirectory ifd(exifBlock);
    const qint64 entry = ifd.find(kTagOrientation);
    if (entry < 0 || ifd.u16(entry + 2) != kTypeShort || ifd.u32(entry + 4) != 1)
        return 1;
    const int orientation = ifd.u16(entry + 8);
    if (orientation < 1 || orientation > 8)
        return 1;
    // The value lies in the entry itself, in the block's byte order.
    char *value = exifBlock.data() + entry + 8;
    value[0] = char(ifd.little() ? 1 : 0);
    value[1] = char(ifd.little() ? 0 : 1);
    return orientation;
}

void xmpUpright(QByteArray &xmpPacket)
{
    if (!xmpPacket.contains("tiff:Orientation"))
        return;
    // Written as an attribute (tiff:Orientation="6") or as an element (<tiff:Orientation>6<...>). Made
    // here, not shared: pictures are read on several threads at once.
    const QRegularExpression tag(QStringLiteral(R"((tiff:Orientation\s*=\s*["']\s*|<tiff:Orientation>\s*)[2-8])"));
    const QString text = QString::fromLatin1(xmpPacket); // one character a byte: offsets are bytes
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        xmpPacket[m.capturedEnd() - 1] = '1';
    }
}

bool isDng(const QByteArray &data)
{
    return FirstDirectory(data).find(kTagDngVersion) >= 0;
}

} // namespace qzl::imaging::detail
