#pragma once
// Drawing prepared pages: one painter for every output (widget, printer, PDF, picture), and the exports.
#include "platform/report/PreparedReport.h"

#include <QImage>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPainter;
class QPagedPaintDevice;

namespace qzl::report {

// Decodes a picture (from a file when `path` is set, else from `bytes`) at `size` pixels when given,
// never larger than the source. The default reads through the imaging layer, as the image window does:
// turned upright as the file says and converted to sRGB from its colour profile. Replaceable.
using PictureDecoder = std::function<QImage(const QString &path, const QByteArray &bytes, const QSize &size)>;
void setPictureDecoder(PictureDecoder decoder);
// The natural size of a picture source, upright, as the imaging layer reads it; invalid when it cannot
// be read.
QSize pictureSourceSize(const QString &path, const QByteArray &bytes);

// Told how painting a run of pages goes: before the first page, after each, and once every page is
// painted and the device completes its output (a printer then makes and sends the job).
class PaintProgress
{
public:
    virtual ~PaintProgress() = default;
    virtual void started(int pages) = 0;
    virtual void pagePainted(int done, int pages) = 0;
    virtual void finishing() = 0;
};

struct PaintOptions
{
    // When valid, every page goes on this paper and orientation in place of its own, scaled to fit it
    // and centred (a paper chosen in the print dialog).
    QPageLayout paper;
    // Pictures at no more than their own resolution at the printed size (see PictureCache).
    bool picturesAtOwnResolution = false;
    PaintProgress *progress = nullptr;
};

// Decoded pictures by source and size: a picture drawn again at the same size is the same QImage, so a
// PDF stores it once.
class PictureCache
{
public:
    explicit PictureCache(qint64 maxBytes = 256ll << 20);
    ~PictureCache();
    // Pictures decoded with no more pixels than their own resolution gives their printed size (for a
    // print job, which otherwise carries every picture at the printer's resolution).
    void setOwnResolution(bool on);
    QImage picture(const PreparedItem &item, const QSize &size);
    QSize sourceSize(const PreparedItem &item);
    // Decodes the pictures of a page painted at `scale` device pixels per report pixel, on several
    // threads at once, so that painting it finds them here.
    void prefetch(const PreparedPage &page, double scale);
    int decodeCount() const { return decodes_; }

private:
    friend class PicturesAhead;
    friend void paintPages(QPagedPaintDevice &, const PreparedReport &, int, int, const PaintOptions &);
    struct Data;
    std::unique_ptr<Data> d_;
    int decodes_ = 0;
};

// Paints a page with the painter's origin at the paper's top-left corner; `scale` device pixels per
// report pixel, `deviceDpi` the resolution the painter's device reports.
void paintPage(QPainter &painter, const PreparedPage &page, double scale, PictureCache &cache);

// The paper of a prepared page, without margins.
QPageLayout pageLayoutOf(const PreparedPage &page);
// Gives a paged device the page's paper and orientation, with margins 0 or, on a printer with hardware
// margins, the least it allows; false when the device kept another paper or orientation.
bool applyPageLayout(QPagedPaintDevice &device, const PreparedPage &page);
// Paints every page on a paged device (a printer or a PDF writer whose first page layout is set).
void paintPages(QPagedPaintDevice &device, const PreparedReport &report, int firstPage = 0, int lastPage = -1,
                const PaintOptions &options = {});

// A page as a picture at `dpi`, white background.
QImage renderPage(const PreparedPage &page, double dpi, PictureCache *cache = nullptr);

// Exports to a PDF file (written to a temporary name, renamed over the old file only once every byte is
// on the disk). Throws FileWriteError when the file cannot be written, ReportError otherwise.
void exportPdf(const PreparedReport &report, const QString &path, int dpi = 300);
// Exports each page as a picture file: "base_1.png", "base_2.png" ... beside `path` ("base.png");
// one file for a single page. Returns the files written. The old pictures are replaced only when every
// new one is on the disk, and numbered pictures of that name beyond the new pages are then removed;
// throws as exportPdf.
QStringList exportPageImages(const PreparedReport &report, const QString &path, int dpi = 150);

}  // namespace qzl::report
