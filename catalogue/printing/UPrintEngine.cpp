/*
 * Loads one page setting into TFPageSettings and reads a custom paper size out of a page template.
 * LoadPageSettings copies values from the current PAGE_SETTINGS row and mask row, reads every
 * field-list row for its names, and keeps pointers to all three datasets so that FieldFontStyle
 * can scan the field list again later. TemplatePaperSize parses a template only to look at its
 * first page.
 */
#include "catalogue/printing/UPrintEngine.h"

#include "catalogue/printing/ReportDataSets.h"
#include "platform/report/Papers.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportXml.h"

namespace qzl::catalogue {

namespace {

// The database's true is -1; NULL and every other value are false.
bool isTrue(const QVariant &v)
{
    return !v.isNull() && v.isValid() && v.toInt() == -1;
}

}  // namespace

void TFPageSettings::LoadPageSettings(TDataRows &pageSetting, TDataRows &fieldList, TDataRows &mask, int columnCount,
                                      double columnWidth, double paperWidth, double paperHeight)
{
    // The datasets are kept by address, not owned: they must outlive any later FieldFontStyle
    // call.
    PageSettingDataSet = &pageSetting;
    FieldListDataSet = &fieldList;
    MaskDataSet = &mask;
    auto col = [&](const char *name) { return pageSetting.FieldValue(QString::fromLatin1(name)); };
    Font.Name = col("FONT_NAME").toString();
    Font.Size = col("FONT_SIZE").toInt();
    MaskWidth = mask.FieldValue(QStringLiteral("MM_WIDTH")).toDouble();
    MaskHeight = mask.FieldValue(QStringLiteral("MM_HEIGHT")).toDouble();
    FontAlignment = col("FONT_ALIGNMENT").toInt();
    DataPosition = col("DATA_POSITION").toInt();
    DataWidthType = col("DATA_WIDTH_TYPE").toInt();
    DataWidth = col("DATA_WIDTH").toDouble();
    PaperOrientation = col("PAPER_ORIENTATION").toInt();
    PaperName = col("PAPER_NAME").toString();
    PageTemplateXml = col("PAGE_TEMPLATE_XML").toString();
    DataOnWholeRow = isTrue(col("DATA_ON_WHOLE_ROW"));
    PictureShowBorder = isTrue(col("PICTURE_SHOW_BORDER"));
    AutosizeSortMasks = isTrue(col("AUTOSIZE_SORT_MASKS"));
    PaperSize = report::paperService().paperNumber(PaperName);
    // Reset on every load, so a typed size from an earlier setting does not carry over.
    PaperSizeAsShown = false;
    CatalogueType = col("CATALOGUE_TYPE").toInt();
    SummaryCount = col("SUMMARY_COUNT").toInt();
    // A custom paper starts at 210 by 297 mm; only a paper of the list takes the caller's width
    // and height.
    if (PaperSize == report::kCustomPaper) {
        PaperWidth = 210;
        PaperHeight = 297;
    } else {
        PaperWidth = paperWidth;
        PaperHeight = paperHeight;
    }
    ColumnCount = columnCount;
    ColumnWidth = columnWidth;
    QStringList names;
    for (fieldList.first(); !fieldList.eof(); fieldList.next())
        names << fieldList.FieldValue(QStringLiteral("FIELDNAME")).toString();
    FieldNames = names;
}

int TFPageSettings::FieldFontStyle(const QString &fieldName) const
{
    if (!FieldListDataSet)
        return 0;
    TDataRows &list = *FieldListDataSet;
    // Each call scans again from the first row and stops at the first match; e.g. bold and
    // underline true give 1 + 4 = 5.
    for (list.first(); !list.eof(); list.next()) {
        if (list.FieldValue(QStringLiteral("FIELDNAME")).toString() != fieldName)
            continue;
        int style = 0;
        if (isTrue(list.FieldValue(QStringLiteral("FONT_BOLD"))))
            style += 1;
        if (isTrue(list.FieldValue(QStringLiteral("FONT_ITALIC"))))
            style += 2;
        if (isTrue(list.FieldValue(QStringLiteral("FONT_UNDERLINE"))))
            style += 4;
        if (isTrue(list.FieldValue(QStringLiteral("FONT_STRIKEOUT"))))
            style += 8;
        return style;
    }
    return 0;
}

std::optional<QSizeF> TemplatePaperSize(const QString &templateXml)
{
    if (templateXml.trimmed().isEmpty())
        return std::nullopt;
    // A throwaway report holds the parsed template; only its first page is read.
    report::Report frame;
    try {
        report::loadReportXml(frame, templateXml.toUtf8());
    } catch (const std::exception &) {
        return std::nullopt; // an unreadable template fails where the build loads it
    }
    const report::ReportPage *page = frame.page(0);
    // A template page on a list paper, or with a size not above 0, gives no size.
    if (!page || page->paperSize() != report::kCustomPaper || page->paperWidth() <= 0 || page->paperHeight() <= 0)
        return std::nullopt;
    return QSizeF(page->paperWidth(), page->paperHeight());
}

}  // namespace qzl::catalogue
