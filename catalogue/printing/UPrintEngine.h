#pragma once
// Unit UPrintEngine: the page setting read by every catalogue build.
#include <QString>
#include <QStringList>

namespace qzl::catalogue {

class TDataRows;

struct TPageSettingsFont
{
    QString Name;
    int Size = 0;
};

// The in-memory copy of one page setting: its PAGE_SETTINGS row, the size of its mask, the names of its
// assigned fields and the column and paper values the caller computed.
class TFPageSettings
{
public:
    TPageSettingsFont Font;
    double MaskWidth = 0;   // mm
    double MaskHeight = 0;  // mm
    int FontAlignment = 0;  // 0 left, 1 right, 2 centre
    int DataPosition = 0;   // 0 over, 1 under, 2 left of, 3 right of the picture
    bool DataOnWholeRow = false;
    int DataWidthType = 0;  // 0 automatic, 1 custom
    double DataWidth = 0;   // mm
    int ColumnCount = 0;
    double ColumnWidth = 0;  // mm
    QString PageTemplateXml;
    int PaperOrientation = 0;  // 0 portrait, 1 landscape
    QString PaperName;
    int PaperSize = 0;  // paper number; 256 the custom paper
    double PaperWidth = 0;   // mm
    double PaperHeight = 0;  // mm
    QStringList FieldNames;
    bool PictureShowBorder = false;
    bool AutosizeSortMasks = false;
    int CatalogueType = 0;
    int SummaryCount = 0;
    TDataRows *PageSettingDataSet = nullptr;  // not owned
    TDataRows *FieldListDataSet = nullptr;
    TDataRows *MaskDataSet = nullptr;

    // Fills every field from the current rows; the field list is read from its first row to its last
    // (and left after the last). A missing column raises the dataset's field-not-found error.
    void LoadPageSettings(TDataRows &pageSetting, TDataRows &fieldList, TDataRows &mask, int columnCount,
                          double columnWidth, double paperWidth, double paperHeight);
    // Style bits of an assigned field (bold 1, italic 2, underline 4, strikeout 8); 0 when no field-list
    // row has that FIELDNAME. Moves the field list to the row found.
    int FieldFontStyle(const QString &fieldName) const;
};

}  // namespace qzl::catalogue
