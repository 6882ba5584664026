#pragma once
// The logic of the catalogue page-settings wizard (TFPageWizard), apart from its widgets: the edited
// PAGE_SETTINGS row and its field list, the page list, the available and assigned field lists, the
// rules of the second page, saving and deleting, and the preview and layout of the third page built
// in the wizard's own report engine. The form binds its controls to the values held here.
#include "catalogue/printing/ReportDataSets.h"
#include "catalogue/printing/UPrintEngine.h"
#include "foundation/nbMemTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Query.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qzl::catalogue {

class TFMainQZK;

// The wizard's built-in texts (ids 26000-26999); call once at start-up.
void registerPageWizardStrings();

// Format of a caption holding %s with the details caption and one blank ("Columnar Catalogue
// with %sSummary", " %s Summary "); a caption without %s comes back unchanged.
QString PageWizardFormatCaption(const QString &caption, const QString &detailsCaption);

class PageWizardCore
{
public:
    // What the wizard shows and asks; every member has a silent default.
    struct Environment
    {
        std::function<bool(const QString &)> askYesNo;  // confirmation, Yes and No
        std::function<void(const QString &)> confirmOk; // confirmation, OK only
        std::function<void(const QString &)> warningOk; // warning, OK only
        std::function<void(const QString &)> errorOk;   // error, OK only
        std::function<void(bool busy)> setBusy;         // the hourglass
        std::function<void(bool locked)> lockPreview;   // the embedded preview around a rebuild
        std::function<void()> changed;                  // values shown by the form changed
        TFPrintEngine::Environment engine;              // the engine's own environment
    };

    // The unbound edits of the second and third pages.
    struct LayoutEdits
    {
        double PaperWidth = 0, PaperHeight = 0;
        int ColumnCount = 1;
        double ColumnOffset = 1;
        int RowCount = 1;
        double RowOffset = 1;
        double TopMargin = 0, LeftMargin = 0, RightMargin = 0, BottomMargin = 0;
        double HeaderHeight = 0, FooterHeight = 0;
    };

    // What the form enables.
    struct Enabling
    {
        bool DataPosition = true; // the data-position group and its drop panel
        bool DataWidth = true;    // the data-width group
        bool Mask = true;
        bool LayoutEdits = true; // the column and row edits of the third page
        bool SortByMask = false;
        bool Summary = false;     // the summary group and its count
        bool CustomWidth = false; // the custom width edit
        bool SaveCopy = false;
    };

    PageWizardCore(TFMainQZK &main, Environment environment);
    ~PageWizardCore();
    PageWizardCore(const PageWizardCore &) = delete;
    PageWizardCore &operator=(const PageWizardCore &) = delete;

    // FormCreate from step 3 on: the engine, the paper chosen from the engine's first page, the
    // lists. False when the catalogue has no mask (the error was shown; the wizard closes).
    bool Create();

    // ---- components ----
    data::DataSet IBDataSetPageWizard;
    data::DataSet IBDataSetAssignedFields;
    data::Query IBQueryMasks;
    data::Sql IBSQLPageSettings;
    data::Sql IBSQLAssignedFieldDeleteExisting;
    data::Sql IBDataSetPageWizardExist;
    data::Sql IBSQLDataSetPageWizardDelete;
    TnbmtMemTable nbmtMemTablePageList;
    TnbmtMemTable nbmtMemTableAvailableFields;
    TnbmtMemTable nbmtMemTableAssignedFields;
    TnbmtMemTable nbmtMemTableAssignedEditFields;
    TnbmtMemTable nbmtMemTableDataAlignment;
    std::unique_ptr<TFPrintEngine> Engine;

    // ---- fields of the form ----
    bool Updating = false;
    int AssignedCount = 0;
    QString EntryPageName;

    // ---- the controls' values ----
    int PageSetupType = 0;    // the chosen catalogue type (first page)
    QStringList PaperNames;   // the paper box's list
    QString InitialPaperName; // the entry chosen at creation
    LayoutEdits Edits;
    Enabling Enabled;
    bool SaveCopyChecked = false;
    int CurrentPage = 0;

    // ---- first page ----
    void SetPageSetupType(int type);
    void FilterPageList();
    void DeletePageSetting();
    // The page list's current row (view row, 0-based).
    void SetPageListRow(int row);

    // ---- entering a page (zOnEnteringPage) ----
    void EnteringPage(int page, bool forward);

    // ---- second page: the bound controls write through these ----
    bool Editing() const; // the edited row in edit or insert state
    QVariant Value(const QString &column) const;
    void SetValue(const QString &column, const QVariant &value);
    void SetDataPosition(int position);
    void SetDataWidthType(int type);
    void SetMask(int maskId);
    void SetPageName(const QString &name);
    void DataWidthRule();
    void DataPositionRule();
    void UpdateEnabling();

    // ---- field lists ----
    // Rows are view rows (0-based) of the lists as shown.
    void AssignField();
    void AssignSelectedFields(const std::vector<int> &rows);
    void AssignAllFields();
    void UnassignField();
    void UnassignSelectedFields(const std::vector<int> &rows);
    // Makes each selected row current in turn and runs the action on it (busy cursor for several).
    void ForEachRow(TnbmtMemTable &table, const std::vector<int> &rows, const std::function<void()> &action);
    void UnassignAllFields();
    void MarkAssignedFields();
    void DropUnassignedFields();
    // "UP" or "DOWN"; returns the view row that ends current (the moved field).
    int MoveAssignedField(const QString &direction);
    // A font flag column of an assigned row ("FONT_BOLD", ...), posted at once.
    void SetFontFlag(int row, const QString &column, bool checked);
    QStringList AssignedFieldNames();
    QStringList AvailableFieldNames();

    // ---- saving and closing ----
    // Returns true when the wizard closes afterwards.
    bool SavePageSetting();
    void SaveAssignedFields();
    // False keeps the wizard open.
    bool ConfirmCloseUnsaved();

    // ---- layout (third page) ----
    void ApplyPaperToEngine();
    double PrintableWidth();
    double PrintableHeight();
    double MaskWidth() const;
    double CustomDataWidth() const;
    double DataBlockWidth() const;
    int DefaultColumnCount();
    double DefaultColumnWidth();
    void BuildPreviewReport(bool openDesigner);
    void ShowPreview();
    QString MakePageTemplateXml();
    void Advanced();
    void PaperChanged(const QString &paperName);
    void OrientationChanged(int orientation);
    void PaperWidthChanged(double mm);
    void PaperHeightChanged(double mm);
    void ColumnCountChanged(int n);
    void ColumnOffsetChanged(double mm);
    void RowCountChanged(int n);
    void RowOffsetChanged(double mm);
    enum Side { Top, Left, Right, Bottom };
    void MarginChanged(Side side, double mm);
    void HeaderHeightChanged(double mm);
    void FooterHeightChanged(double mm);

    // The proposed name of a new setting, as worked out on entering the last page.
    QString ProposedPageName() const;

private:
    // The edited row's paper was typed (width and height) rather than chosen from the list.
    bool TypedPaper() const;
    void OpenPageWizard();
    void PageWizardAfterOpen();
    void PageWizardNewRecord();
    bool PageWizardBeforePost();
    void PageWizardAfterPost();
    void PostEdited();
    void SaveCopy();
    void AssignedFieldsNewRecord();
    void ReloadAssignedList();
    void OpenAvailableFields();
    void OpenDataAlignment();
    void RenumberAssigned();
    void FollowMask();
    void Notify();
    report::ReportObject *MasterBand();
    void CentreBand(report::ReportObject *band);
    // After a margin edit changed the printable width by `factor`.
    void FitToPrintableWidth(double factor);
    // The values a built layout depends on: the catalogue type, mask, data position and width, rows
    // of data, summary count, paper and printable width, and the printed fields.
    QStringList LayoutKey();
    // LayoutKey and the rest of what the build writes into the master band.
    QStringList DesignKey();
    // Takes the columns and rows of the engine's master band as the layout to keep.
    void KeepLayout();
    // Gives the freshly built master band the kept columns and rows, when it was built for the same
    // values as they were made for.
    void RestoreLayout();
    void KeepFrame();
    void Prepare();
    int CountPageSettings(const QVariant &name);

    TFMainQZK &FMain;
    Environment FEnv;
    TQueryRows FPageRows{QStringLiteral("PageSettings"), IBDataSetPageWizard};
    TMemTableRows FAssignedRows{QStringLiteral("AssignedFields"), nbmtMemTableAssignedFields};
    TQueryRows FMaskRows{QStringLiteral("Masks"), IBQueryMasks};
    // Set while the edited row posts and until its field list is stored: the stored list that the
    // detail re-reads for the posted row must not replace the list being saved.
    bool FPosting = false;
    bool FCopying = false; // a copy's row is inserted: its values come from the edited row
    // The columns and rows of the edited setting (its stored report, then each edit of the preview
    // page): a rebuilt preview takes them instead of the defaults while `key` still holds.
    struct KeptLayout
    {
        QStringList key;
        int columns = 1;
        double columnWidth = 0, bandHeight = 0; // report pixels
        // The whole band, taken back as it is while `designKey` still holds.
        QStringList designKey;
        std::shared_ptr<const report::ReportObject> band;
    };
    std::optional<KeptLayout> FKeptLayout;
    // Set while a save runs as one unit: the stored field rows wait for the save's one commit.
    bool FSaving = false;
    // Runs the writes of one save as a whole: one commit after the last of them, and on an error
    // the catalogue and the edited row as they were before the save.
    void StoreAtomically(const std::function<void()> &write);
};

} // namespace qzl::catalogue
