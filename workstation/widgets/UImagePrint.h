#pragma once
// Printing a picture alone on an A4 page at its real size: the print row (the picture reduced to at
// most 150 DPI) and the page that places it, centred in the printable area and framed in grey.
#include "platform/report/PreparedReport.h"

#include <QImage>

namespace qzl::imaging {
class PictureDocument;
}

struct TPrintImageRow
{
    QImage IMAGE_DATA;
    int IMAGE_WIDTH = 0;
    int IMAGE_HEIGHT = 0;
    int IMAGE_DPI = 0;
};

// The row for a picture (nothing is changed in the document).
TPrintImageRow MakePrintImageRow(const qzl::imaging::PictureDocument &document);
// The page: A4 with 10 mm margins, landscape for a picture wider than high; the picture object at the
// real size of the active picture.
qzl::report::PreparedReport MakePrintImageReport(const TPrintImageRow &row,
                                                 const qzl::imaging::PictureDocument &active);
// The row filled by the last TFMainQZL::PrepareImagePrint.
const TPrintImageRow &LastPrintImageRow();
void SetLastPrintImageRow(const TPrintImageRow &row);
