/*
 * Builds what a picture print needs. MakePrintImageRow makes an sRGB copy of the picture at no
 * more than 150 DPI, MakePrintImageReport lays out one A4 page sized from the active picture, and
 * a file-level row holds the last prepared row for later reads.
 */
#include "workstation/widgets/UImagePrint.h"

#include "foundation/Globals.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/report/ReportObjects.h"
#include "workstation/RoundEven.h"

namespace {
// Read by LastPrintImageRow and written by SetLastPrintImageRow; it stays empty until the first
// set.
TPrintImageRow g_lastRow;
}

TPrintImageRow MakePrintImageRow(const qzl::imaging::PictureDocument &document)
{
    TPrintImageRow row;
    QImage copy = document.image();
    const int d = document.viewDpiX();
    // Only the horizontal DPI decides. E.g. a 3000x1500 picture at 300 DPI both ways becomes
    // 1500x750 at 150 DPI; at 150 DPI or below, the size is kept.
    const int p = d >= 150 ? 150 : d;
    if (p == d) {
        row.IMAGE_WIDTH = copy.width();
        row.IMAGE_HEIGHT = copy.height();
    } else {
        row.IMAGE_WIDTH = std::max(1, RoundEven(double(p) * copy.width() / document.viewDpiX()));
        row.IMAGE_HEIGHT = std::max(1, RoundEven(double(p) * copy.height() / document.viewDpiY()));
        copy = qzl::imaging::resample(copy, row.IMAGE_WIDTH, row.IMAGE_HEIGHT,
                                      qzl::imaging::ResampleFilter::Bicubic);
    }
    // Printed as the window shows it: through the picture's colour profile, in sRGB.
    copy = qzl::imaging::shownInSrgb(copy, document.io().iccProfile);
    // Without alpha, the copy is made opaque RGB32.
    row.IMAGE_DATA = document.alphaEnabled() ? copy : copy.convertToFormat(QImage::Format_RGB32);
    row.IMAGE_DPI = p;
    return row;
}

qzl::report::PreparedReport MakePrintImageReport(const TPrintImageRow &row,
                                                 const qzl::imaging::PictureDocument &active)
{
    using namespace qzl::report;
    constexpr double kMargin = 10;
    PreparedPage page;
    page.pageName = QStringLiteral("Page1");
    page.paperSize = 9;
    // A picture wider than high turns the page to landscape, swapping the 210 and 297 mm sides.
    const bool landscape = active.width() > active.height();
    page.orientation = landscape ? 1 : 0;
    page.paperWidth = landscape ? 297 : 210;
    page.paperHeight = landscape ? 210 : 297;

    PreparedItem picture;
    picture.kind = ItemKind::Picture;
    picture.name = QStringLiteral("Picture1");
    picture.pictureImage = row.IMAGE_DATA;
    // The picture's real size in whole mm is centred inside the 10 mm margins. E.g. 1200x800 px at
    // 300 DPI is 102x68 mm; on landscape paper, left = 10 + (297-20-102)/2 = 97.5 and top = 10 +
    // (210-20-68)/2 = 71.
    const int hm = RoundEven(qzl::PixelsToMm(active.height(), active.viewDpiY()));
    const int wm = RoundEven(qzl::PixelsToMm(active.width(), active.viewDpiX()));
    const double top = kMargin + (page.paperHeight - 2 * kMargin - hm) / 2;
    const double left = kMargin + (page.paperWidth - 2 * kMargin - wm) / 2;
    // The rectangle comes from the active document, not from the row, and the row's image is
    // stretched into it whatever its own pixel size.
    picture.rect = QRectF(left * kPxPerMm, top * kPxPerMm, wm * kPxPerMm, hm * kPxPerMm);
    picture.keepAspectRatio = false;
    picture.center = true;
    picture.stretched = true;
    picture.frame.sides = FrameAll;
    picture.frame.color = QColor(128, 128, 128);
    page.items.push_back(picture);

    PreparedReport report;
    report.pages.push_back(std::move(page));
    return report;
}

const TPrintImageRow &LastPrintImageRow()
{
    return g_lastRow;
}

void SetLastPrintImageRow(const TPrintImageRow &row)
{
    g_lastRow = row;
}
