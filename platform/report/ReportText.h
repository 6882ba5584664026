#pragma once
// Memo texts: expressions in square brackets and the style tags <b> <i> <u> <strike>.
//
//   [DataSet."Field"], [<DataSet."Field">]   the field's value in the dataset's current row
//   [PAGE#], [TOTALPAGES#], [DATE]           page number, real page count, today's date
//
// A field name runs to the '"' that stands before "]" or ">]", so spaces, dashes and quotes inside
// captions work. Anything else prints as written. Tags switch a style on or off (they do not nest).
#include <QDate>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace qzl::report {

class ReportDataSet;

// Stands for the page count in prepared texts until the count is known.
inline constexpr char16_t kTotalPagesMark = 0xE000;

struct TextContext
{
    std::function<ReportDataSet *(const QString &)> findDataSet;
    int page = 1;
    QDate date;
};

struct TextRun
{
    QString text;
    int style = 0;  // FontStyleBit bits
    bool operator==(const TextRun &) const = default;
};

// A value as a memo prints it.
QString valueText(const QVariant &value);
// The text with its expressions replaced.
QString evaluateText(const QString &text, const TextContext &context);
// The text in runs of one style: tags are style toggles when `allowTags`, starting from `baseStyle`.
// Values of expressions are never read as tags.
std::vector<TextRun> evaluateRuns(const QString &text, bool allowTags, int baseStyle, const TextContext &context);
// The value of a group condition: <DataSet."Field"> terms joined by " + " give their texts concatenated;
// any other term stands for itself ("1=1" never changes).
QString evaluateCondition(const QString &condition, const TextContext &context);

}  // namespace qzl::report
