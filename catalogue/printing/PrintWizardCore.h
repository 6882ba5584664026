#pragma once
// The catalogue print wizard apart from its widgets: the selection record and the lists of the filter
// page, the two selection queries and how a build fills them in, the assigned rows (the engine's "Main"
// table) with their order, selection files, and printing or designing through the wizard's own engine.
// TFPrint (catalogue/printing/widgets/UPrint.h) binds its controls to this core.
#include "catalogue/printing/ReportDataSets.h"
#include "catalogue/printing/UPrintEngine.h"
#include "foundation/nbMemTable.h"
#include "platform/data/Query.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qzl::catalogue {

class TFMainQZK;

// The print wizard's texts (ids 27000-27999); call once at start-up.
void registerPrintWizardStrings();

enum PrintWizardStringId {
    rsPwCaption = 27000,
    rsPwFilterSettings,
    rsPwDataSelection,
    rsPwSelectOne,
    rsPwEveryone,
    rsPwPageSettings,
    rsPwType,
    rsPwMask,
    rsPwModelFrom,
    rsPwModelTo,
    rsPwDetails,
    rsPwPrintOrder,
    rsPwLanguage,
    rsPwOrderModelSpec,
    rsPwOrderFamilyGroup,
    rsPwSelectValidPageSetting,
    rsPwClearSelection,
    rsPwAssignedData,
    rsPwAvailableData,
    rsPwNew,
    rsPwOpen,
    rsPwSave,
    rsPwPrint,
    rsPwDesign,
    rsPwSortByMask,
    rsPwStartNewPage,
    rsPwGroupBy,
    rsPwNoField,
    rsPwSubgroup,
    rsPwSaveReportChanges,
    rsPwModelsLookup,
    rsPwOk,
    rsPwCancel,
    rsPwList,
    rsPwImagesTab,
    rsPwSelectionMissingFields,
};

// The designer's restrictions while the wizard designs a page: drDontDeletePage .. drDontSaveReport.
inline constexpr int kPrintWizardDesignRestrictions = 126;

// One column of the selection queries, in the order both declare them.
struct SelectionColumn
{
    const char *name;
    bool visible;       // before the summary hides its detail columns
    bool summaryHidden; // hidden with the summary query
};

class PrintWizardCore
{
public:
    // What the core asks of the form and of the user; every member has a harmless default.
    struct Environment
    {
        std::function<bool(const QString &question)> confirm; // Yes / No; default No
        std::function<void(const QString &message)> warning;  // OK only
        std::function<void(bool busy)> setBusy;               // the hourglass
        // The model picker: returns the chosen MODEL after OK, nothing after Cancel.
        std::function<std::optional<QString>(const QString &initialModel)> pickModel;
        // Prepares the report afresh and shows it in the preview.
        std::function<void(report::Report &report)> showReport;
        // Opens the designer modally with the restrictions; true when it modified the report.
        std::function<bool(report::Report &report, int restrictions)> designReport;
        // The engine's own environment (progress dialog, event pump, error box, owner state).
        TFPrintEngine::Environment engine;
        // The system's default language (the selection record's first LCID); DefaultLcid() when 0.
        int systemLcid = 0;
    };

    PrintWizardCore(TFMainQZK &main, Environment environment);
    ~PrintWizardCore();
    PrintWizardCore(const PrintWizardCore &) = delete;
    PrintWizardCore &operator=(const PrintWizardCore &) = delete;

    // ---- the datasets of the form ----
    TnbmtMemTable nbmtMemTableSelection; // one record, never posted
    TnbmtMemTable nbmtMemTableLanguages; // LCID, DESCRIPTION
    data::Query IBQueryPageSettings;
    data::Query IBQueryPageSettingsData;
    data::Query IBQuerySpecs;
    data::Query IBQueryFamiliesLookUp;
    data::Query IBQueryGroupsLookUp;
    data::Query IBQuerySubGroupsLookUp;
    data::Query IBQueryMainStandard;
    data::Query IBQueryMainWithSummary;
    data::Query IBQuerySettingMask; // the mask of the chosen page setting
    TnbmtMemTableCSVStreamFormat nbmtMemTableCSVStreamFormat;
    std::unique_ptr<TFPrintEngine> Engine;

    data::Query *SelectionQuery = nullptr;
    QString StandardSql, SummarySql, SelectionSql, WhereMacro, OrderMacro;

    // The detail kinds' check items (caption = SPECS.DESCRIPTION, tag = SPECS.ID), in query order.
    struct SpecItem
    {
        QString caption;
        int tag = 0;
    };
    std::vector<SpecItem> SpecItems;
    // The check box states, one "0" or "1" per item (the selection record's SPECS_LIST).
    QString SpecsStates() const;
    void SetSpecChecked(int item, bool checked);
    bool SpecChecked(int item) const;
    // The box's text: the checked captions joined by "; ", or "< Everyone >".
    QString SpecsText() const;

    // ---- the filter page ----
    QString ModelFrom() const;
    QString ModelTo() const;
    void SetModelFrom(const QString &model); // kept in upper case
    void SetModelTo(const QString &model);
    // The "F3" button of either edit: the picker starting on the edit's text; true after OK.
    bool PickModel(bool modelTo);

    // Makes a row of the page-settings list current (row 0 is the caption row) and re-chooses the
    // selection query. A page setting by ID; false when there is none.
    void SetPageSettingRow(int recNo);
    bool SelectPageSetting(int id);
    QVariant PageSettingValue(const QString &field);
    int CatalogueType();

    // The language (a row of the language list, by LCID); false when the list lacks it.
    bool SelectLanguage(int lcid);
    int SelectedLcid() const;

    // Family, group and subgroup by ID (nothing: none). Choosing a family moves its list and reloads
    // the groups; a group reloads the subgroups. Each box shows a text when its ID is in its list.
    void SelectFamily(std::optional<int> id);
    void SelectGroup(std::optional<int> id);
    void SelectSubGroup(std::optional<int> id);
    QString FamilyText();
    QString GroupText();
    QString SubGroupText();

    // The print order: 0 "Model, Spec", 1 "Family, Group and SubGroup", -1 none.
    int OrderBy = 0;

    bool CheckPageSetting();
    void ChooseSelectionQuery();
    void SetQueryCaptions();
    QString CheckedSpecsList() const;
    bool BuildSelectionQuery();

    // Page moves: leaving the first page forward, and the Back of the second page.
    bool ExitFirstPage();
    bool ConfirmBackFromSecondPage();

    // ---- the assigned rows ----
    TnbmtMemTable &Assigned() { return Engine->nbmtMemTableMain; }
    void RebuildAssignedTable();
    void AddCurrentRow();
    void AddAllRows();
    void ClearSelection();
    void RemoveCurrentRow();
    void MoveRowUp();
    void MoveRowDown();
    QString AssignedCountText();
    bool HasRows();

    bool SortByMask = false;
    void SetSortByMask(bool on);
    bool NewPage = false;
    bool EditPage = false;

    // The group-by box: items "No Field", "Family", "Group", "Subgroup". While disabled it shows 0 and
    // keeps the user's choice, which comes back when it is enabled again.
    int GroupByIndex() const { return FGroupByEnabled ? FGroupBy : 0; }
    void SetGroupByIndex(int index);

    struct ActionStates
    {
        bool AddAll = false, AddOne = false, RemoveAll = false, RemoveOne = false, MoveUp = false,
             MoveDown = false, NewSelection = false, SaveSelection = false, Print = false, EditPage = false,
             SortByMask = false, NewPage = false, GroupByFamily = false;
    };
    // Computes the states and applies the group-by box's remembering.
    ActionStates ActionListUpdate();

    // ---- selection files ----
    // The folder both file dialogs start in.
    QString SelectionsPath() const;
    void OpenSelection(const QString &fileName);
    // Throws report::FileWriteError when the file cannot be written; the old file is then unchanged.
    void SaveSelection(const QString &fileName);

    // ---- printing ----
    void PrintCatalogue();

    // The available rows as the grid shows them (visible fields only), refreshed on every open.
    QStringList AvailableCaptions() const { return FAvailableCaptions; }
    QStringList AvailableFieldNames() const { return FAvailableFields; }
    const std::vector<QVariantList> &AvailableRows() const { return FAvailableRows; }
    void SetAvailableRow(int row); // 0-based; makes the query's row current
    int AvailableRow() const;
    // Called after the selection query opened and the assigned table was rebuilt.
    std::function<void()> OnSelectionOpened;
    // Called whenever the assigned rows or their order changed.
    std::function<void()> OnAssignedChanged;

    // The columns of the selection queries, in declared order.
    static const std::vector<SelectionColumn> &SelectionColumns();
    // The design-time SQL of the two selection queries.
    static QString StandardSelectionSql();
    static QString SummarySelectionSql();

private:
    void SelectionOpened();
    void CalcSelectionFields(data::Query &q);
    QString LookupText(data::Query &q, const QString &field);
    void AddRow();
    void MoveRow(bool down);
    void Changed();
    void SyncLanguage();

    TFMainQZK &FMain;
    Environment FEnv;
    TQueryRows FPageSettingRows{QStringLiteral("PageSettings"), IBQueryPageSettings};
    TQueryRows FFieldListRows{QStringLiteral("PageSettingsData"), IBQueryPageSettingsData};
    std::unique_ptr<TQueryRows> FMaskRows;
    QStringList FAvailableCaptions, FAvailableFields;
    std::vector<QVariantList> FAvailableRows;
    int FGroupBy = 0;
    bool FGroupByEnabled = true;
    bool FAddingAll = false;
};

} // namespace qzl::catalogue
