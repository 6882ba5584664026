#pragma once
// Unit UPrintEngine: the page setting read by every catalogue build, the report engine that turns a
// page setting into a report, and picture resampling to a resolution.
#include "catalogue/printing/ReportDataSets.h"
#include "catalogue/printing/ReportGenerationProgress.h"
#include "foundation/nbMemTable.h"
#include "platform/data/Query.h"
#include "platform/report/ReportObjects.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qzl::report {
class PaintProgress;
}

namespace qzl::catalogue {

class TFMainQZK;
class TDataRows;

// The built-in texts of catalogue printing (ids 25000-29999); call once at start-up.
void registerCataloguePrintingStrings();

// The progress of a print shown in a build's progress dialog: the pages as they are painted, then the
// job while it is made and sent. `letPaint` lets the dialog repaint between the steps.
std::unique_ptr<report::PaintProgress> PrintProgressIn(std::unique_ptr<TReportGenerationProgress> dialog,
                                                       std::function<void()> letPaint);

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
    // The custom paper's width and height are as the page shows them, orientation included (a typed
    // size), rather than the portrait default that the orientation turns.
    bool PaperSizeAsShown = false;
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

// The PAPER_NAME of a setting whose paper size was typed rather than chosen from the paper list.
inline const char *const kTypedPaperName = "0";
// The size (mm, as shown) of the custom paper kept on the first page of a page template; none when the
// template's page is a paper of the list.
std::optional<QSizeF> TemplatePaperSize(const QString &templateXml);

// Field classes of TFPrintEngine.AddField.
enum class TFieldClass { String, IBString, Integer, Memo, Other };

// The report engine of catalogue printing. Each print-side wizard owns one.
class TFPrintEngine
{
public:
    // What the engine needs of its owner and of the machine; every member has a working default.
    struct Environment
    {
        // The progress of a build (the dialog in the program; a silent one by default).
        std::function<std::unique_ptr<TReportGenerationProgress>()> makeProgress;
        // Lets pending events through during the packing (where "Cancel" is seen).
        std::function<void()> processMessages;
        // The error box of a packer warning.
        std::function<void(const QString &)> errorBox;
        // Disables (false) and enables (true) the owner form around an autosizeable build.
        std::function<void(bool)> setOwnerEnabled;
        // A uniform random index in 0 .. n-1 (seeded in tests).
        std::function<int(int n)> randomIndex;
        // The folder of "sample.jpg".
        QString programDir;
    };

    explicit TFPrintEngine(TFMainQZK &main, Environment environment = {});
    ~TFPrintEngine();
    TFPrintEngine(const TFPrintEngine &) = delete;
    TFPrintEngine &operator=(const TFPrintEngine &) = delete;

    report::Report frxReport;
    TnbmtMemTable nbmtMemTableMain;
    TnbmtMemTable nbmtMemTableDetail_L1;
    TnbmtMemTable nbmtMemTableSampleData;
    TnbmtMemTable nbmtMemTableGeneralSettings;
    data::Query IBQueryDetail_L1;
    data::Query IBQuerySampleMasks;
    TMemTableRows frxDBDatasetMain{QStringLiteral("Main"), nbmtMemTableMain};
    TQueryRows frxDBDatasetDetail_L1{QStringLiteral("Detail 1"), IBQueryDetail_L1};
    TMemTableRows frxDBDatasetDetail_L1Sample{QStringLiteral("Detail 1"), nbmtMemTableDetail_L1};
    TMemTableRows frxDBDatasetGeneralSettings{QStringLiteral("General Settings"), nbmtMemTableGeneralSettings};

    TFPageSettings PageSettings;
    // The size of a typed paper (mm, as shown) that the next build gives its pages; without it the
    // setting's page template tells the size.
    std::optional<QSizeF> TypedPaperSize;
    std::unique_ptr<report::Report> TemplateReport;
    QStringList GroupFields;
    bool StartNewPage = false;
    QString SpecsList;
    int RowsPerPage = 0;
    double DataBandHeight = 0;
    int PostCounter = 0;

    void AddField(TnbmtMemTable &table, const QString &fieldName, const QString &displayLabel, TFieldClass fieldClass,
                  int size);
    void DefineMainFields(TDataRows &fieldList);
    void FillSampleData(int count, bool randomMasks);
    void FillSampleSummary(int count);
    bool BuildFromPageSetting(TDataRows &pageSetting, TDataRows &fieldList, TDataRows &mask, int columnCount,
                              double columnWidth, double paperWidth, double paperHeight, bool openDesigner,
                              bool defineFieldsWithSampleData);
    bool BuildCatalogueReport(int catalogueType, bool withSampleData);
    void LoadReportXml(report::Report &report, const QString &xml);
    void EnsureGroupHeader();
    void frxReportBeginDoc();
    report::ReportPage *FirstPage();
    report::ReportObject *CopyBand(report::Report &source, report::Report &destination, report::ObjectKind bandClass,
                                   double top, int sourcePage, int destinationPage);
    void ApplyPaperSettings(int pageIndex);
    void GetRowsPerPage(int pageIndex, int &rows, double &dataBandHeight);
    void CentreInColumn(report::ReportObject *band, double columnWidthPx);
    double BandContentHeight(const report::ReportObject *band) const;

    // Page measures in report pixels.
    static double BandHeightOfClass(const report::ReportPage &page, report::ObjectKind kind);
    static double DataBandsHeight(const report::ReportPage &page);
    static double FixedBandsHeight(const report::ReportPage &page);
    static int CountRowsPerPage(const report::ReportPage &page);

    // The summary's detail captions (1..5) and details caption, as the engine read them at creation.
    QStringList DetailCaptions() const { return FDetailCaptions; }
    QString DetailsCaption() const { return FDetailsCaption; }

private:
    void ModularBuild();
    void AddMasterDataBand(double &y);
    void AddModularPicture(report::ReportObject *band, double left, double &top, double maskW, double maskH);
    void AddModularData(report::ReportObject *band, double left, double &top, double &dataWidth);
    void AddSummary(report::ReportObject *band, double left, double &top, double &dataWidth);
    bool AutosizeableBuild(bool withSampleData);
    report::ReportPage *AddPackedPage(int n);
    bool IsSummaryField(const QString &name) const;
    QString TagsOpen(int style) const;
    QString TagsClose(int style) const;
    void MainBeforePost();
    void ReopenDetail();
    // Lets pending events through now and then during the long loops, so that "Cancel" is seen.
    void Pump();

    TFMainQZK &FMain;
    Environment FEnv;
    TReportGenerationProgress *FProgress = nullptr;
    QStringList FDetailCaptions;
    QString FDetailsCaption;
    bool FCancelled = false;
    QElapsedTimer FPumpClock;
};

// Resamples a picture to `targetDpi` with Lanczos3 when its resolution is above it. An existing
// `fileName` is read instead of `source`, with the file's own resolution. A target of 0 or less copies
// unchanged. `destination` may be `source`; it carries no resolution.
void ResampleToDpi(const QImage &source, int sourceDpi, const QString &fileName, QImage &destination, int targetDpi);

}  // namespace qzl::catalogue
