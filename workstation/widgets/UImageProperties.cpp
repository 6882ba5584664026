/*
 * Shows a fixed-size dialog of plain-text value labels, each on a form row with its caption.
 * ShowImageInfo fills them from a file name and the picture's pixel size and DPI, and Close
 * accepts the dialog.
 */
#include "workstation/widgets/UImageProperties.h"

#include "foundation/Globals.h"
#include "base/LcUnit.h"
#include "workstation/RoundEven.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

TFIMageProperties::TFIMageProperties(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FIMageProperties"));
    qzl::lcDeclareClass(this, QStringLiteral("TFIMageProperties"));
    setWindowTitle(QStringLiteral("Image Properties"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto *form = new QFormLayout(this);
    // Creates an empty value label and its caption, named after the value with "Caption" appended,
    // and adds both as one form row; it returns the value label for filling later.
    auto label = [&](const char *name, const QString &caption) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        auto *c = new QLabel(caption, this);
        c->setObjectName(QLatin1String(name) + QStringLiteral("Caption"));
        form->addRow(c, l);
        return l;
    };
    cxLabelFileName = label("cxLabelFileName", QStringLiteral("File Name: "));
    cxLabelFileName->setWordWrap(true);
    cxLabelFilePath = label("cxLabelFilePath", QStringLiteral("File Path: "));
    cxLabelImageSizeMM = label("cxLabelImageSizeMM", QStringLiteral("Image Size:"));
    // The empty caption puts the pixel size on the row under the millimetre size.
    cxLabelImageSizePixel = label("cxLabelImageSizePixel", QString());
    cxLabelDPI = label("cxLabelDPI", QStringLiteral("Resolution:"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("ButtonClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    form->addRow(close);
    qzl::TranslateComponent(this);
}

void TFIMageProperties::ShowImageInfo(const QString &fileName, int width, int height, int dpi)
{
    // The size is in whole KB, rounded down, and 0 when the name is not an existing file; a size
    // of 0 shows nothing. E.g. 1536 bytes shows "(1 KB)", while 800 bytes shows no size.
    const qint64 k = QFileInfo(fileName).isFile() ? qzl::QueryFileSize(fileName) / 1024 : 0;
    // The name is split at the last '/'; with no slash, slash is -1, so the name is the whole
    // string and the path is empty.
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QString name = fileName.mid(slash + 1);
    cxLabelFileName->setText(name + (k > 0 ? QStringLiteral(" (%1 KB)").arg(k) : QStringLiteral(" ")));
    cxLabelFilePath->setText(fileName.left(slash + 1));
    // A single DPI value serves both the width and the height.
    cxLabelImageSizeMM->setText(
        QString::number(RoundEven(qzl::PixelsToMm(width, dpi))) + QStringLiteral(" x ") +
        QString::number(RoundEven(qzl::PixelsToMm(height, dpi))) + QStringLiteral(" mm"));
    cxLabelImageSizePixel->setText(QString::number(width) + QStringLiteral(" x ") + QString::number(height) +
                                   QStringLiteral(" pixel"));
    cxLabelDPI->setText(QString::number(dpi) + QStringLiteral(" DPI"));
}
