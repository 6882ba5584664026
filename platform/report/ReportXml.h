#pragma once
// Our report XML: ASCII, C-locale numbers in their shortest round-trip form, defaults left out, children
// included. Saving, loading and saving again gives the same bytes.
#include <QByteArray>
#include <QString>

namespace qzl::report {

class Report;

inline constexpr int kReportXmlVersion = 1;

QByteArray saveReportXml(const Report &report);
// Replaces the report's content with the text's. An unreadable text (malformed, unknown version,
// element or attribute, bad value, dangling reference, duplicate name) throws ReportError naming the
// line and leaves the report as it was. Clears Modified.
void loadReportXml(Report &report, const QByteArray &xml);

// File forms: the save goes to a temporary name renamed over the file when complete.
void saveReportFile(const Report &report, const QString &path);
void loadReportFile(Report &report, const QString &path);

// The text of a number as the XML writes it.
QString formatReportNumber(double value);

}  // namespace qzl::report
