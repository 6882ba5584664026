/*
 * Stamps a picture document before it is written. It sets the program title plus a web suffix as
 * both the software tag and the comment, and adds a thumbnail 160 pixels wide, scaled with a
 * triangle filter.
 */
#include "workstation/widgets/PictureMetadata.h"

#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/Resample.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/RoundEven.h"

#include <algorithm>

void SetPictureMetadata(qzl::imaging::PictureDocument &document)
{
    const QString suffix = QStringLiteral(" - ") + QLatin1String(HelpAddresses::kWeb);
    document.io().software = QLatin1String(kApplicationTitle) + suffix;
    document.io().xpComment = QStringLiteral("Picture taken with ") + QLatin1String(kApplicationTitle) + suffix;
    const QImage &picture = document.image();
    if (picture.width() > 0) {
        // The height keeps the aspect ratio, goes through RoundEven and is at least 1. A 4000x3000
        // picture gives 120, and a zero-width picture gets no thumbnail.
        const int h = std::max(1, RoundEven(160.0 * picture.height() / picture.width()));
        document.io().thumbnail = qzl::imaging::resample(picture, 160, h, qzl::imaging::ResampleFilter::Triangle);
    }
}
