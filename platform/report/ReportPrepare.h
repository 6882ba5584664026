#pragma once
// Preparing a report: the pages of the design become printed pages, data bands repeated for the rows
// of their datasets, expressions evaluated, pictures resolved.
#include <QDate>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

namespace qzl::report {

class Report;
class ReportObject;
struct PreparedReport;

struct PrepareOptions
{
    // Today's date for [DATE]; the system clock when not set.
    std::function<QDate()> clock;
};

// Runs onBeginDoc, prepares every printable page and stores the result in the report (previous result
// replaced, listeners told). Never aborts on a text it cannot evaluate; data errors of the datasets
// propagate.
std::shared_ptr<const PreparedReport> prepareReport(Report &report, const PrepareOptions &options = {});

// The picture step run before a picture view prints: with a dataset, a DataField naming an existing
// file loads it, anything else clears the picture, then a blob or picture value is taken; with both
// FieldAltezza and FieldLarghezza set, the view is stretched to those fields' values in centimetres.
// Returns the file or picture found; compressed bytes go into the view's Picture property.
struct PictureSource
{
    QString path;
    QImage image;
};
PictureSource applyPictureData(ReportObject &picture, const Report &report);

// 37.7953 x value in four-decimal fixed point: value to four decimals, product rounded to four, halves
// to even.
double centimetresToPixels(double value);

}  // namespace qzl::report
