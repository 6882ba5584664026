#include "platform/imaging/detail/Codecs.h"

#include "base/Folders.h"
#include "base/LateLibrary.h"
#include "platform/imaging/Resample.h"
#include "platform/imaging/modules/ExifModule.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qzl::imaging::detail {
namespace {

constexpr int kThumbnailWidth = 160;

// exiv2 lives in a module of ours (libqzlexif.so beside the program), opened at the first EXIF block.
struct ExifApi
{
    decltype(&qzlExifRead) read = nullptr;
    decltype(&qzlExifChange) change = nullptr;
    decltype(&qzlExifResolution) resolution = nullptr;
    decltype(&qzlExifFree) free = nullptr;
};

const ExifApi &exifApi()
{
    static LateLibrary<ExifApi> module(programPath(QLatin1String(kQzlExifModule)),
                                       [](SymbolBinder &bind, ExifApi &api) {
                                           bind("qzlExifRead", api.read);
                                           bind("qzlExifChange", api.change);
                                           bind("qzlExifResolution", api.resolution);
                                           bind("qzlExifFree", api.free);
                                       });
    return module.require([](const QString &why) { throw ImagingError(why); });
}

// Bytes the module gave, freed by it.
class ModuleBytes
{
public:
    explicit ModuleBytes(const ExifApi &api) : m_api(api) {}
    ~ModuleBytes() { m_api.free(&bytes); }
    ModuleBytes(const ModuleBytes &) = delete;
    ModuleBytes &operator=(const ModuleBytes &) = delete;
    QByteArray data() const { return QByteArray(bytes.data, qsizetype(bytes.size)); }

    QzlExifBytes bytes{nullptr, 0};

private:
    const ExifApi &m_api;
};

QByteArray xpBytes(const QString &text)
{
    QByteArray b(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    b.append('\0').append('\0');
    return b;
}

// The block with the changes; throws with the library's message when they cannot be written.
QByteArray changed(const ExifApi &api, const QByteArray &exifBlock, const QzlExifChanges &changes)
{
    ModuleBytes out(api);
    const bool ok = api.change(exifBlock.constData(), size_t(exifBlock.size()), &changes, &out.bytes);
    if (!ok)
        throw ImagingError(
            QStringLiteral("cannot write the EXIF data: %1").arg(QString::fromLocal8Bit(out.data())));
    return out.data();
}

}  // namespace

void readExif(const QByteArray &exifBlock, IoParams &io)
{
    const ExifApi &api = exifApi();
    QzlExifValues values{};
    api.read(exifBlock.constData(), size_t(exifBlock.size()), &values);
    // A damaged EXIF block leaves the values it does not give as they were; the picture itself is fine.
    ModuleBytes software(api), xp(api);
    software.bytes = values.software;
    xp.bytes = values.xpComment;
    if (values.hasFocalLength)
        io.focalLength = values.focalLength;
    if (values.hasSoftware)
        io.software = QString::fromUtf8(software.data()).trimmed();
    if (values.hasXpComment) {
        const QByteArray bytes = xp.data();
        QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        while (text.endsWith(QChar(0)))
            text.chop(1);
        io.xpComment = text;
    }
}

QByteArray updatedExif(const QByteArray &exifBlock, const IoParams &io, const QImage &image)
{
    const ExifApi &api = exifApi();
    QzlExifChanges changes{};
    const QByteArray software = io.software.toUtf8();
    if (!io.software.isEmpty())
        changes.software = software.constData();
    const QByteArray xp = io.xpComment.isEmpty() ? QByteArray() : xpBytes(io.xpComment);
    if (!xp.isEmpty()) {
        changes.xpComment = xp.constData();
        changes.xpCommentSize = size_t(xp.size());
    }
    // What the block says about the pixels is said of these pixels: their resolution, their size
    // where the block gives one, and, once they were turned, that they are upright as they are.
    changes.dpiX = io.dpiX;
    changes.dpiY = io.dpiY;
    changes.pixelSize = 1;
    changes.width = unsigned(std::max(0, image.width()));
    changes.height = unsigned(std::max(0, image.height()));
    changes.upright = io.turned ? 1 : 0;
    // The thumbnail: 160 pixels wide, height by the aspect ratio, triangle filter, as IFD1 JPEG.
    QByteArray jpeg;
    if (image.width() > 0 && image.height() > 0) {
        try {
            const int th =
                std::max(1, int(std::nearbyint(double(kThumbnailWidth) * image.height() / image.width())));
            Picture thumb;
            thumb.image = resample(toArgb(image, false), kThumbnailWidth, th, ResampleFilter::Triangle);
            thumb.io.colourMode = ColourYCbCr;
            jpeg = encodeJpeg(thumb);
        } catch (const std::exception &e) {
            throw ImagingError(
                QStringLiteral("cannot write the EXIF data: %1").arg(QString::fromLocal8Bit(e.what())));
        }
        changes.thumbnail = jpeg.constData();
        changes.thumbnailSize = size_t(jpeg.size());
    }
    return changed(api, exifBlock, changes);
}

QByteArray exifWithResolution(const QByteArray &exifBlock, int dpiX, int dpiY)
{
    const ExifApi &api = exifApi();
    QzlExifChanges changes{};
    changes.dpiX = dpiX;
    changes.dpiY = dpiY;
    return changed(api, exifBlock, changes);
}

bool exifResolution(const QByteArray &exifBlock, int &dpiX, int &dpiY)
{
    const ExifApi &api = exifApi();
    int x = 0, y = 0;
    if (!api.resolution(exifBlock.constData(), size_t(exifBlock.size()), &x, &y))
        return false;
    dpiX = x;
    dpiY = y;
    return true;
}

}  // namespace qzl::imaging::detail
