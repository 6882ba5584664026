#pragma once
// The result of preparing a report: per page a display list of positioned items, drawn by one painter
// on a widget, a printer, a PDF writer or an image. Positions are report pixels from the paper's
// top-left corner.
#include "platform/report/Ean13.h"
#include "platform/report/ReportText.h"
#include "platform/report/RtfReader.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace qzl::report {

enum class ItemKind { Text, Picture, Line, BarCode, RichText };

struct PreparedFrame
{
    int sides = 0;  // FrameSide bits
    QColor color = Qt::black;
    double width = 1;
};

struct PreparedItem
{
    ItemKind kind = ItemKind::Text;
    QString name;  // the view it came from
    QRectF rect;
    PreparedFrame frame;

    // Text
    std::vector<TextRun> runs;
    QString fontName;
    double fontSize = 10;  // points
    QColor fontColor = Qt::black;
    int align = 0;  // HAlign
    QColor fill;  // invalid: none

    // Picture: a file, compressed bytes or a picture; none of them: an empty frame
    QString picturePath;
    QByteArray pictureBytes;
    QImage pictureImage;
    bool keepAspectRatio = true;
    bool center = false;
    bool stretched = true;

    // Line
    QPointF p1, p2;

    // BarCode
    Ean13 barcode;
    bool showText = true;

    // RichText
    std::vector<RtfParagraph> paragraphs;

    QString text() const;  // the runs' (or paragraphs') text
};

struct PreparedPage
{
    QString pageName;  // the report page it came from
    int paperSize = 9;
    double paperWidth = 210;  // mm, as printed (exchanged in landscape)
    double paperHeight = 297;
    int orientation = 0;
    std::vector<PreparedItem> items;
};

struct PreparedReport
{
    std::vector<PreparedPage> pages;
    QString title; // the report's title: the name of its print jobs
};

}  // namespace qzl::report
