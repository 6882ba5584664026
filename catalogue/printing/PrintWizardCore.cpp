/*
 * Drives a catalogue print wizard that has no user interface of its own. A never-posted filter
 * record holds the page setting, model range, language, spec checks and family, group and subgroup
 * choices. BuildSelectionQuery turns that record into one of two model queries by filling their
 * WHERE and ORDER placeholders. Opening that query rebuilds the assigned table from the captioned
 * columns and refills the available-grid rows, which the Add, Remove and Move methods and the CSV
 * selection files then work on. PrintCatalogue loads or builds the report from the page setting
 * and previews it, or opens it in the designer and can store the changed layout. All dialogs go
 * through the Environment callbacks, and every change to the assigned rows is reported through
 * Changed.
 */
#include "catalogue/printing/PrintWizardCore.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "base/ResStr.h"
#include "platform/data/Database.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportFiles.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportXml.h"

#include <array>
#include <exception>

namespace qzl::catalogue {

namespace {

// Texts for the wizard's resource ids, handed over by registerPrintWizardStrings. The two entries
// with %s are filled through formatS in AssignedCountText and OpenSelection.
constexpr std::array<ResStrEntry, 36> kStrings{{
    {rsPwCaption, "Catalogue Print Wizard"},
    {rsPwFilterSettings, "Filter settings"},
    {rsPwDataSelection, "Data selection"},
    {rsPwSelectOne, "< Select one >"},
    {rsPwEveryone, "< Everyone >"},
    {rsPwPageSettings, "Page Settings"},
    {rsPwType, "Type"},
    {rsPwMask, "Mask"},
    {rsPwModelFrom, "Model from"},
    {rsPwModelTo, "Model to"},
    {rsPwDetails, "Details"},
    {rsPwPrintOrder, "Print order"},
    {rsPwLanguage, "Language"},
    {rsPwOrderModelSpec, "Model, Spec"},
    {rsPwOrderFamilyGroup, "Family, Group and SubGroup"},
    {rsPwSelectValidPageSetting, "Please select a valid page setting"},
    {rsPwClearSelection, "Clear current selection?"},
    {rsPwAssignedData, "Assigned data %s"},
    {rsPwAvailableData, "Available data"},
    {rsPwNew, "New"},
    {rsPwOpen, "&Open"},
    {rsPwSave, "&Save"},
    {rsPwPrint, "Print"},
    {rsPwDesign, "Design"},
    {rsPwSortByMask, "Sort by mask"},
    {rsPwStartNewPage, "Start new page"},
    {rsPwGroupBy, "Group by"},
    {rsPwNoField, "No Field"},
    {rsPwSubgroup, "Subgroup"},
    {rsPwSaveReportChanges, "Save report changes?"},
    {rsPwModelsLookup, "Models Lookup"},
    {rsPwOk, "&OK"},
    {rsPwCancel, "Cancel"},
    {rsPwList, "&List"},
    {rsPwImagesTab, "&Images"},
    {rsPwSelectionMissingFields,
     "The selection file does not fit the chosen page setting.\r\n\r\nIt lacks the fields: %s"},
}};

// Placeholders inside the selection texts, replaced case-insensitively by BuildSelectionQuery. The
// WHERE placeholder follows a fixed WHERE clause, so every condition put in its place has to begin
// with AND.
const QString kWhereMacro = QStringLiteral("/*WHERE_MACRO*/");
const QString kOrderMacro = QStringLiteral("/*ORDER_MACRO*/");

// The selection record is never posted.
class ESelectionRecord : public EDatabaseError
{
public:
    // Thrown by the selection record's BeforePost, so any Post on the filter record fails and the
    // record stays in insert state.
    ESelectionRecord() : EDatabaseError(QStringLiteral("Operation aborted")) {}
};

// Runs the end of a step also when the step fails.
template <typename F> struct Finally
{
    // The callable to run when the guard leaves scope.
    F f;
    // Runs both on normal exit and during stack unwinding, so busy flags and control locks are put
    // back even when the guarded step throws.
    ~Finally() { f(); }
};
// Lets "Finally x{lambda}" deduce F from the lambda's type.
template <typename F> Finally(F) -> Finally<F>;

// Walks the rows from 1 to recordCount and stops on the first row whose field equals value,
// leaving it current. It returns false for a closed query or a null or invalid value. When no row
// matches, the cursor is left on the last row visited.
bool moveToValue(data::Query &q, const QString &field, const QVariant &value)
{
    if (!q.active() || !value.isValid() || value.isNull())
        return false;
    for (int r = 1; r <= q.recordCount(); ++r) {
        q.moveTo(r);
        if (q.value(field) == value)
            return true;
    }
    return false;
}

// Gives the caption a selection column shows. That caption also becomes the column's field name in
// the assigned table. Fixed names map to resource strings, SPECS_DESCRIPTION takes the engine's
// details caption, and any other name comes back unchanged.
QString columnCaption(const QString &name, const TFPrintEngine &engine)
{
    static const std::vector<std::pair<const char *, int>> fixed{{"MODEL", rsModel},
                                                                 {"BARCODE", rsBarcode},
                                                                 {"MM_WIDTH", rsMaskWidth},
                                                                 {"MM_HEIGHT", rsMaskHeight},
                                                                 {"FILE_PATH_IMAGE_EXT", rsImages},
                                                                 {"FIELD_POSITION", rsFieldPosition},
                                                                 {"MASK_DESCR_EXT", rsMask},
                                                                 {"DESCRIPTION", rsDescription},
                                                                 {"FAMILY_DESCRIPTION", rsFamily},
                                                                 {"GROUP_DESCRIPTION", rsGroup},
                                                                 {"SUBGROUP_DESCRIPTION", rsSubGroup}};
    for (const auto &[column, id] : fixed)
        if (name == QLatin1String(column))
            return resStr(id);
    if (name == QLatin1String("SPECS_DESCRIPTION"))
        return engine.DetailsCaption();
    // Only the last character is read. SPEC_03 gives "3", which is index 2 of DetailCaptions(). An
    // index past the list gives an empty caption through QList::value.
    if (name.startsWith(QLatin1String("SPEC_0")))
        return engine.DetailCaptions().value(name.right(1).toInt() - 1);
    return name;
}

// Maps a query field type to the class the assigned table's field is built with. The three integer
// types become Integer, a text blob becomes Memo, a binary blob becomes Other, and every other
// type becomes String.
TFieldClass fieldClassOf(const data::FieldDef &def)
{
    switch (def.type) {
    case data::FieldType::SmallInt:
    case data::FieldType::Integer:
    case data::FieldType::BigInt:
        return TFieldClass::Integer;
    case data::FieldType::TextBlob:
        return TFieldClass::Memo;
    case data::FieldType::Blob:
        return TFieldClass::Other;
    default:
        return TFieldClass::String;
    }
}

// The columns the available grid shows (when their fields are visible).
const char *const kAvailableGridColumns[] = {"MODEL",
                                             "DESCRIPTION",
                                             "BARCODE",
                                             "SPECS_DESCRIPTION",
                                             "SPEC_01",
                                             "SPEC_02",
                                             "SPEC_03",
                                             "SPEC_04",
                                             "SPEC_05",
                                             "MASK_DESCR_EXT",
                                             "MM_WIDTH",
                                             "MM_HEIGHT",
                                             "FAMILY_DESCRIPTION",
                                             "GROUP_DESCRIPTION",
                                             "SUBGROUP_DESCRIPTION"};

// The shared FROM and WHERE part of both selection texts. The left outer joins keep models that
// lack a mask, spec, family, group or subgroup. The LCID test in WHERE still drops any model with
// no description row in the chosen language. BuildSelectionQuery binds :LCID.
QString joinFrom()
{
    return QStringLiteral(
        "FROM MODELS\n"
        "  LEFT OUTER JOIN MASKS ON (MODELS.ID_MASK = MASKS.ID)\n"
        "  LEFT OUTER JOIN MODELS_DESCRIPTIONS ON (MODELS_DESCRIPTIONS.ID_MODEL = MODELS.ID)\n"
        "  LEFT OUTER JOIN MODELS_SPECS ON (MODELS_SPECS.ID_MODEL = MODELS.ID)\n"
        "  LEFT OUTER JOIN SPECS ON (MODELS_SPECS.ID_SPEC = SPECS.ID)\n"
        "  LEFT OUTER JOIN FAMILIES ON (FAMILIES.ID = MODELS.ID_FAMILY)\n"
        "  LEFT OUTER JOIN GROUPS ON (GROUPS.ID = MODELS.ID_GROUP)\n"
        "  LEFT OUTER JOIN SUBGROUPS ON (SUBGROUPS.ID = MODELS.ID_SUBGROUP)\n"
        "WHERE (MODELS.ID > 0) AND (MODELS_DESCRIPTIONS.LCID = :LCID)\n"
        "/*WHERE_MACRO*/\n");
}

} // namespace

// Passes kStrings to registerResStrings under a section name and the numeric range 27000 to 27999.
void registerPrintWizardStrings()
{
    registerResStrings({"catalogue/printing/print wizard", 27000, 27999}, kStrings);
}

// The columns both selection queries expose, in the order used for captions and for the assigned
// table's fields. Each entry gives a name, whether the column is visible and captioned, and
// whether it is hidden while the summary query is in use. A column that is not visible keeps its
// raw name as its label.
const std::vector<SelectionColumn> &PrintWizardCore::SelectionColumns()
{
    static const std::vector<SelectionColumn> columns{
        {"MODEL", true, false},
        {"BARCODE", true, false},
        {"MM_WIDTH", true, false},
        {"MM_HEIGHT", true, false},
        {"MODELS_ID", false, false},
        {"ID_SPEC", false, false},
        {"LCID", false, false},
        {"MASKS_ID", false, false},
        {"ID", true, false},
        {"MODELS_DESCRIPTIONS_ID", false, false},
        {"MODELS_SPECS_ID", false, false},
        {"FILE_PATH_IMAGE", false, false},
        {"FILE_PATH_IMAGE_EXT", true, false},
        {"FIELD_POSITION", true, false},
        {"MASK_DESCR_EXT", true, false},
        {"SPECS_DESCRIPTION", true, true},
        {"SPEC_01", true, true},
        {"SPEC_02", true, true},
        {"SPEC_03", true, true},
        {"SPEC_04", true, true},
        {"SPEC_05", true, true},
        {"DESCRIPTION", true, false},
        {"MASK_DESCR", false, false},
        {"FAMILY_DESCRIPTION", true, false},
        {"GROUP_DESCRIPTION", true, false},
        {"SUBGROUP_DESCRIPTION", true, false},
    };
    return columns;
}

// Gives one row per model and spec row, because the join to MODELS_SPECS repeats a model once for
// each of its specs. FIELD_POSITION is a constant 0 column that becomes the assigned table's
// position field. The ORDER placeholder comes after the WHERE placeholder that joinFrom ends with.
QString PrintWizardCore::StandardSelectionSql()
{
    return QStringLiteral(
               "SELECT\n"
               "  MODELS.MODEL, MODELS.BARCODE, MASKS.MM_WIDTH, MASKS.MM_HEIGHT,\n"
               "  MODELS.ID AS MODELS_ID, MODELS_SPECS.ID_SPEC, MODELS_DESCRIPTIONS.LCID,\n"
               "  MASKS.ID AS MASKS_ID, MODELS.ID, MODELS_DESCRIPTIONS.ID AS MODELS_DESCRIPTIONS_ID,\n"
               "  MODELS_SPECS.ID AS MODELS_SPECS_ID, MODELS.FILE_PATH_IMAGE,\n"
               "  CAST(0 AS INTEGER) AS FIELD_POSITION,\n"
               "  SPECS.DESCRIPTION AS SPECS_DESCRIPTION, MODELS_SPECS.SPEC_01, MODELS_SPECS.SPEC_02,\n"
               "  MODELS_SPECS.SPEC_03, MODELS_SPECS.SPEC_04, MODELS_SPECS.SPEC_05,\n"
               "  MODELS_DESCRIPTIONS.DESCRIPTION, MASKS.DESCR AS MASK_DESCR,\n"
               "  FAMILIES.DESCRIPTION AS FAMILY_DESCRIPTION, GROUPS.DESCRIPTION AS GROUP_DESCRIPTION,\n"
               "  SUBGROUPS.DESCRIPTION AS SUBGROUP_DESCRIPTION\n") +
           joinFrom() + QStringLiteral("/*ORDER_MACRO*/");
}

// Gives one row per model. The spec columns are typed NULLs, so the field names match the standard
// query while GROUP BY folds the spec join away. The ORDER placeholder follows GROUP BY, so
// whatever order clause replaces it stays valid SQL.
QString PrintWizardCore::SummarySelectionSql()
{
    return QStringLiteral(
               "SELECT\n"
               "  MODELS.MODEL, MODELS.BARCODE, MASKS.MM_WIDTH, MASKS.MM_HEIGHT,\n"
               "  MODELS.ID AS MODELS_ID, 0 AS ID_SPEC, MODELS_DESCRIPTIONS.LCID,\n"
               "  MASKS.ID AS MASKS_ID, MODELS.ID, MODELS_DESCRIPTIONS.ID AS MODELS_DESCRIPTIONS_ID,\n"
               "  0 AS MODEL_SPECS_ID, MODELS.FILE_PATH_IMAGE,\n"
               "  CAST(0 AS INTEGER) AS FIELD_POSITION,\n"
               "  CAST(NULL AS VARCHAR(255)) AS SPECS_DESCRIPTION, CAST(NULL AS VARCHAR(255)) AS SPEC_01,\n"
               "  CAST(NULL AS VARCHAR(255)) AS SPEC_02, CAST(NULL AS VARCHAR(255)) AS SPEC_03,\n"
               "  CAST(NULL AS VARCHAR(255)) AS SPEC_04, CAST(NULL AS VARCHAR(255)) AS SPEC_05,\n"
               "  MODELS_DESCRIPTIONS.DESCRIPTION, MASKS.DESCR AS MASK_DESCR,\n"
               "  FAMILIES.DESCRIPTION AS FAMILY_DESCRIPTION, GROUPS.DESCRIPTION AS GROUP_DESCRIPTION,\n"
               "  SUBGROUPS.DESCRIPTION AS SUBGROUP_DESCRIPTION\n") +
           joinFrom() +
           QStringLiteral("GROUP BY MODELS.ID, MODELS_DESCRIPTIONS.DESCRIPTION, MODELS_DESCRIPTIONS.LCID,\n"
                          "  MODELS.MODEL, MODELS.BARCODE, MODELS.FILE_PATH_IMAGE, MASKS.ID, MASKS.DESCR,\n"
                          "  MASKS.MM_WIDTH, MASKS.MM_HEIGHT, MODELS.ID, MODELS_DESCRIPTIONS.ID,\n"
                          "  FAMILIES.DESCRIPTION, GROUPS.DESCRIPTION, SUBGROUPS.DESCRIPTION\n"
                          "/*ORDER_MACRO*/");
}

// ---- creation ----

PrintWizardCore::PrintWizardCore(TFMainQZK &main, Environment environment)
    : IBQueryPageSettings(main.IBDatabase), IBQueryPageSettingsData(main.IBDatabase),
      IBQuerySpecs(main.IBDatabase), IBQueryFamiliesLookUp(main.IBDatabase),
      IBQueryGroupsLookUp(main.IBDatabase), IBQuerySubGroupsLookUp(main.IBDatabase),
      IBQueryMainStandard(main.IBDatabase), IBQueryMainWithSummary(main.IBDatabase),
      IBQuerySettingMask(main.IBDatabase), FMain(main),
      FEnv(std::move(environment))
{
    // Each missing callback gets a quiet default, so the rest of the class calls FEnv members
    // without null checks. The default confirm answers false, so ClearSelection and the save
    // prompt do nothing unless a real confirm is supplied.
    if (!FEnv.confirm)
        FEnv.confirm = [](const QString &) { return false; };
    if (!FEnv.warning)
        FEnv.warning = [](const QString &) {};
    if (!FEnv.setBusy)
        FEnv.setBusy = [](bool) {};
    // Without a viewer, showing a report only prepares it.
    if (!FEnv.showReport)
        FEnv.showReport = [](report::Report &r) { report::prepareReport(r); };
    if (!FEnv.designReport)
        FEnv.designReport = [](report::Report &r, int restrictions) {
            return report::designReport(r, restrictions);
        };
    // A systemLcid of 0 means none was given.
    if (FEnv.systemLcid == 0)
        FEnv.systemLcid = DefaultLcid();

    // The design-time texts of the two selection queries, kept for every build.
    IBQueryMainStandard.setSql(StandardSelectionSql());
    // Both texts are read back and kept. BuildSelectionQuery overwrites the queries' text with the
    // placeholders filled, and ChooseSelectionQuery puts these copies back.
    IBQueryMainWithSummary.setSql(SummarySelectionSql());
    StandardSql = IBQueryMainStandard.sql();
    SummarySql = IBQueryMainWithSummary.sql();
    for (data::Query *q : {&IBQueryMainStandard, &IBQueryMainWithSummary}) {
        // The two calculated fields are filled row by row by CalcSelectionFields.
        q->addCalculatedField(QStringLiteral("FILE_PATH_IMAGE_EXT"), data::FieldType::VarChar, 4096);
        q->addCalculatedField(QStringLiteral("MASK_DESCR_EXT"), data::FieldType::VarChar, 255);
        q->onCalcFields = [this, q] { CalcSelectionFields(*q); };
        // Only the query that is the current SelectionQuery reacts to opening, so opening the
        // other one leaves the assigned table alone.
        q->afterOpen = [this, q] {
            if (q == SelectionQuery)
                SelectionOpened();
        };
    }

    // The selection record: one record in insert, never posted.
    for (const char *name : {"MODEL_FROM", "MODEL_TO"})
        nbmtMemTableSelection.AddField(QString::fromLatin1(name), ftString, 50);
    nbmtMemTableSelection.AddField(QStringLiteral("PAGE_SETTING_ID"), ftInteger);
    nbmtMemTableSelection.AddField(QStringLiteral("LCID"), ftInteger);
    nbmtMemTableSelection.AddField(QStringLiteral("SPECS_LIST"), ftString, 255);
    for (const char *name : {"ID_FAMILY", "ID_GROUP", "ID_SUBGROUP"})
        nbmtMemTableSelection.AddField(QString::fromLatin1(name), ftInteger);
    // A new filter record starts with the system language.
    nbmtMemTableSelection.OnNewRecord = [this](TnbmtMemTable *t) {
        t->FieldByName(QStringLiteral("LCID"))->SetValue(FEnv.systemLcid);
    };
    nbmtMemTableSelection.BeforePost = [](TnbmtMemTable *) { throw ESelectionRecord(); };
    // Open followed by Append leaves one record in insert state. The setters below write into it,
    // and it is never posted.
    nbmtMemTableSelection.Open();
    nbmtMemTableSelection.Append();

    // The languages, copied with their structure.
    if (FMain.nbmtLanguages) {
        // Copies the main form's language table, first its structure and then its rows.
        nbmtMemTableLanguages.CreateTableAs(*FMain.nbmtLanguages);
        nbmtMemTableLanguages.Open();
        nbmtMemTableLanguages.AppendFrom(*FMain.nbmtLanguages);
        nbmtMemTableLanguages.First();
        // Moves the language copy to the LCID that OnNewRecord put in the filter record.
        SyncLanguage();
    }

    // The page settings are not open yet, so CatalogueType gives 0 and the standard query becomes
    // SelectionQuery.
    ChooseSelectionQuery();

    IBQueryPageSettings.setSql(QStringLiteral("select * from PAGE_SETTINGS_SQR(-1, :SELECT_ONE_TEXT)"));
    IBQueryPageSettings.addCalculatedField(QStringLiteral("CATALOGUE_TYPE_DESCR"), data::FieldType::VarChar,
                                           50);
    // Binds the localized "< Select one >" text on every open of the page settings query.
    IBQueryPageSettings.beforeOpen = [this] {
        IBQueryPageSettings.setParam(QStringLiteral("SELECT_ONE_TEXT"), resStr(rsPwSelectOne));
    };
    // Catalogue types 0 to 3 map to the four captions in order, so type 1 shows
    // rsModularWithSummary. A null type or a type outside 0 to 3 gives a null description.
    IBQueryPageSettings.onCalcFields = [this] {
        static const int captions[] = {rsModular, rsModularWithSummary, rsAutosizeable, rsFixedSize};
        const QVariant type = IBQueryPageSettings.value(QStringLiteral("CATALOGUE_TYPE"));
        const int t = type.isValid() && !type.isNull() ? type.toInt() : -1;
        IBQueryPageSettings.fieldByName(QStringLiteral("CATALOGUE_TYPE_DESCR"))
            .setValue(t >= 0 && t <= 3 ? resStr(captions[t]) : QVariant());
    };
    // The field list follows the current page setting through :ID and comes in FIELDPOSITION
    // order.
    IBQueryPageSettingsData.setSql(QStringLiteral("select * from PAGE_SETTINGS_FIELD_LIST\n"
                                                  "where PAGE_SETTINGS_ID = :ID\n"
                                                  "order by FIELDPOSITION"));
    IBQueryPageSettingsData.setMaster(&IBQueryPageSettings);
    IBQuerySpecs.setSql(QStringLiteral("select * from SPECS"));
    IBQueryFamiliesLookUp.setSql(QStringLiteral("select * from FAMILIES order by DESCRIPTION"));
    IBQueryGroupsLookUp.setSql(
        QStringLiteral("select * from GROUPS where ID_FAMILY = :ID order by DESCRIPTION"));
    // Groups follow the current family and subgroups follow the current group, through each
    // master's ID.
    IBQueryGroupsLookUp.setMaster(&IBQueryFamiliesLookUp);
    IBQuerySubGroupsLookUp.setSql(
        QStringLiteral("select * from SUBGROUPS where ID_GROUP = :ID order by DESCRIPTION"));
    IBQuerySubGroupsLookUp.setMaster(&IBQueryGroupsLookUp);

    // Masters are opened before their details.
    IBQueryPageSettings.open();
    IBQueryPageSettingsData.open();
    IBQuerySpecs.open();
    IBQueryFamiliesLookUp.open();
    IBQueryGroupsLookUp.open();
    IBQuerySubGroupsLookUp.open();

    Engine = std::make_unique<TFPrintEngine>(FMain, FEnv.engine);
    // A model without a barcode carries "0" in "Main": its barcode is left out of the print instead
    // of printing as 0000000000000.
    Engine->frxReport.onBeforePrint = [this](report::ReportObject &view) {
        // Only barcode objects are checked.
        if (view.kind() != report::ObjectKind::BarCode)
            return;
        QString text = view.property("Text").toString();
        const QString field = view.property("DataField").toString();
        // A barcode bound to a field of "Main" takes its text from the assigned table's current
        // row. If that table is closed or empty, or lacks the field, the object is left as it is.
        if (!field.isEmpty() && view.property("DataSet").toString() == QLatin1String("Main")) {
            const TField *f = Assigned().Active() && !Assigned().IsEmpty() ? Assigned().FindField(field) : nullptr;
            if (!f)
                return;
            text = f->AsString();
        }
        const QString digits = text.trimmed();
        // An empty text or a text of zeros only, such as "0", hides the barcode. A text such as
        // "0100" still prints.
        if (digits.isEmpty() || digits.count(QLatin1Char('0')) == digits.size())
            view.setVisible(false);
    };

    // SpecItems keeps the SPECS rows as caption and ID pairs in query order. An item's index is
    // its character position in SPECS_LIST.
    for (bool more = IBQuerySpecs.first(); more && !IBQuerySpecs.eof(); more = IBQuerySpecs.next())
        SpecItems.push_back({IBQuerySpecs.value(QStringLiteral("DESCRIPTION")).toString(),
                             IBQuerySpecs.value(QStringLiteral("ID")).toInt()});
    // OrderBy 0 selects model order in BuildSelectionQuery.
    OrderBy = 0;
}

PrintWizardCore::~PrintWizardCore()
{
    // The queries go before the engine's tables they fill.
    IBQueryMainStandard.afterOpen = nullptr;
    // With afterOpen cleared, no open during member teardown can reach SelectionOpened.
    IBQueryMainWithSummary.afterOpen = nullptr;
}

// ---- the filter page ----

QString PrintWizardCore::SpecsStates() const
{
    // One '0' or '1' per SpecItems entry. The string may be shorter than SpecItems, and a missing
    // character counts as unchecked.
    return nbmtMemTableSelection.FieldByName(QStringLiteral("SPECS_LIST"))->AsString();
}

bool PrintWizardCore::SpecChecked(int item) const
{
    // mid gives an empty string for an index past the end, so such an item reads as unchecked.
    return SpecsStates().mid(item, 1) == QLatin1String("1");
}

void PrintWizardCore::SetSpecChecked(int item, bool checked)
{
    // Indexes outside SpecItems are ignored.
    if (item < 0 || item >= int(SpecItems.size()))
        return;
    QString states = SpecsStates();
    // Pads with '0' to the item count and cuts anything longer. With four items, "1" becomes
    // "1000", and checking item 2 then gives "1010".
    states = states.leftJustified(int(SpecItems.size()), QLatin1Char('0'), true);
    states[item] = checked ? QLatin1Char('1') : QLatin1Char('0');
    nbmtMemTableSelection.FieldByName(QStringLiteral("SPECS_LIST"))->SetValue(states);
}

// Joins the checked captions with "; ". With none checked it gives the "< Everyone >" text, which
// BuildSelectionQuery compares against to decide whether to filter by spec.
QString PrintWizardCore::SpecsText() const
{
    QStringList checked;
    for (int i = 0; i < int(SpecItems.size()); ++i)
        if (SpecChecked(i))
            checked << SpecItems[size_t(i)].caption;
    return checked.isEmpty() ? resStr(rsPwEveryone) : checked.join(QStringLiteral("; "));
}

// Builds the checked spec IDs with a delimiter at each end. Checked tags 7 and 12 give "7|12|",
// then "|7|12|", then ";7;12;". That form lets the SQL test ';'||ID_SPEC||';' match whole IDs
// only. Nothing checked gives an empty string.
QString PrintWizardCore::CheckedSpecsList() const
{
    const QString states = SpecsStates();
    QString out;
    for (int i = 0; i < states.size() && i < int(SpecItems.size()); ++i)
        if (states[i] == QLatin1Char('1'))
            out += QString::number(SpecItems[size_t(i)].tag) + QLatin1Char('|');
    if (!out.isEmpty())
        out = QLatin1Char('|') + out;
    return out.replace(QLatin1Char('|'), QLatin1Char(';'));
}

QString PrintWizardCore::ModelFrom() const
{
    return nbmtMemTableSelection.FieldByName(QStringLiteral("MODEL_FROM"))->AsString();
}

QString PrintWizardCore::ModelTo() const
{
    return nbmtMemTableSelection.FieldByName(QStringLiteral("MODEL_TO"))->AsString();
}

void PrintWizardCore::SetModelFrom(const QString &model)
{
    // Upper-cased and cut to the field's 50 characters.
    nbmtMemTableSelection.FieldByName(QStringLiteral("MODEL_FROM"))->SetValue(model.toUpper().left(50));
}

void PrintWizardCore::SetModelTo(const QString &model)
{
    nbmtMemTableSelection.FieldByName(QStringLiteral("MODEL_TO"))->SetValue(model.toUpper().left(50));
}

// Offers the current bound to the pickModel callback. It returns false when there is no callback
// or nothing was picked, and otherwise stores the choice as returned.
bool PrintWizardCore::PickModel(bool modelTo)
{
    if (!FEnv.pickModel)
        return false;
    const std::optional<QString> chosen = FEnv.pickModel(modelTo ? ModelTo() : ModelFrom());
    if (!chosen)
        return false;
    FEnv.setBusy(true);
    Finally restore{[this] { FEnv.setBusy(false); }};
    nbmtMemTableSelection.FieldByName(modelTo ? QStringLiteral("MODEL_TO") : QStringLiteral("MODEL_FROM"))
        ->SetValue(*chosen);
    return true;
}

// recNo is 1-based. A number out of range leaves PAGE_SETTING_ID unchanged, but the selection
// query is still chosen again for the current row.
void PrintWizardCore::SetPageSettingRow(int recNo)
{
    if (IBQueryPageSettings.active() && recNo >= 1 && recNo <= IBQueryPageSettings.recordCount()) {
        IBQueryPageSettings.moveTo(recNo);
        nbmtMemTableSelection.FieldByName(QStringLiteral("PAGE_SETTING_ID"))
            ->SetValue(IBQueryPageSettings.value(QStringLiteral("ID")));
    }
    ChooseSelectionQuery();
}

// Finds the page setting with this ID and makes it current. It returns false when the ID is not in
// the list.
bool PrintWizardCore::SelectPageSetting(int id)
{
    if (!moveToValue(IBQueryPageSettings, QStringLiteral("ID"), id))
        return false;
    SetPageSettingRow(IBQueryPageSettings.recNo());
    return true;
}

// recNo 0 means the query has no current row, which gives an invalid QVariant.
QVariant PrintWizardCore::PageSettingValue(const QString &field)
{
    if (!IBQueryPageSettings.active() || IBQueryPageSettings.recNo() == 0)
        return {};
    return IBQueryPageSettings.value(field);
}

// Gives 0 while the page settings query is closed and -1 when it is open but has no type. That
// makes the closed state pick the standard query, while -1 keeps whichever query is already
// chosen.
int PrintWizardCore::CatalogueType()
{
    const QVariant v = PageSettingValue(QStringLiteral("CATALOGUE_TYPE"));
    return v.isValid() && !v.isNull() ? v.toInt() : (IBQueryPageSettings.active() ? -1 : 0);
}

void PrintWizardCore::SyncLanguage()
{
    const TField *lcid = nbmtMemTableSelection.FieldByName(QStringLiteral("LCID"));
    // Moves the language list to the filter record's LCID whenever one is set.
    if (nbmtMemTableLanguages.Active() && !lcid->IsNull())
        nbmtMemTableLanguages.Locate(QStringLiteral("LCID"), {lcid->Value()});
}

// Only a language present in the copied list is accepted. Locate also moves that list's current
// row, which is the row SelectedLcid reads.
bool PrintWizardCore::SelectLanguage(int lcid)
{
    if (!nbmtMemTableLanguages.Active() || !nbmtMemTableLanguages.Locate(QStringLiteral("LCID"), {lcid}))
        return false;
    nbmtMemTableSelection.FieldByName(QStringLiteral("LCID"))->SetValue(lcid);
    return true;
}

// Prefers the language list's current row. The filter record's LCID is used only when the list is
// closed or empty.
int PrintWizardCore::SelectedLcid() const
{
    if (nbmtMemTableLanguages.Active() && nbmtMemTableLanguages.RecordCount() > 0)
        return int(nbmtMemTableLanguages.FieldByName(QStringLiteral("LCID"))->AsInteger());
    return int(nbmtMemTableSelection.FieldByName(QStringLiteral("LCID"))->AsInteger());
}

// An empty optional sets the field to null. A value also moves the families list, so the groups
// list follows that family. ID_GROUP is not cleared here, but LookupText then finds no such group
// in the new list, and BuildSelectionQuery drops the group condition.
void PrintWizardCore::SelectFamily(std::optional<int> id)
{
    nbmtMemTableSelection.FieldByName(QStringLiteral("ID_FAMILY"))->SetValue(id ? QVariant(*id) : QVariant());
    if (id)
        moveToValue(IBQueryFamiliesLookUp, QStringLiteral("ID"), *id);
}

void PrintWizardCore::SelectGroup(std::optional<int> id)
{
    nbmtMemTableSelection.FieldByName(QStringLiteral("ID_GROUP"))->SetValue(id ? QVariant(*id) : QVariant());
    if (id)
        moveToValue(IBQueryGroupsLookUp, QStringLiteral("ID"), *id);
}

void PrintWizardCore::SelectSubGroup(std::optional<int> id)
{
    nbmtMemTableSelection.FieldByName(QStringLiteral("ID_SUBGROUP"))
        ->SetValue(id ? QVariant(*id) : QVariant());
    if (id)
        moveToValue(IBQuerySubGroupsLookUp, QStringLiteral("ID"), *id);
}

// A lookup box shows the DESCRIPTION of the list row whose ID is the record's value; the list's
// current row is left where it was.
QString PrintWizardCore::LookupText(data::Query &q, const QString &field)
{
    const TField *f = nbmtMemTableSelection.FieldByName(field);
    if (f->IsNull() || !q.active())
        return {};
    // recNo 0 means there was no current row, so nothing is restored in that case.
    const int keep = q.recNo();
    QString text;
    // The loop stops at the first row whose ID matches.
    for (int r = 1; r <= q.recordCount() && text.isEmpty(); ++r) {
        q.moveTo(r);
        if (q.value(QStringLiteral("ID")).toInt() == f->AsInteger())
            text = q.value(QStringLiteral("DESCRIPTION")).toString();
    }
    if (keep > 0)
        q.moveTo(keep);
    return text;
}

QString PrintWizardCore::FamilyText()
{
    return LookupText(IBQueryFamiliesLookUp, QStringLiteral("ID_FAMILY"));
}

QString PrintWizardCore::GroupText()
{
    return LookupText(IBQueryGroupsLookUp, QStringLiteral("ID_GROUP"));
}

QString PrintWizardCore::SubGroupText()
{
    return LookupText(IBQuerySubGroupsLookUp, QStringLiteral("ID_SUBGROUP"));
}

// ---- the selection ----

bool PrintWizardCore::CheckPageSetting()
{
    // Only a current row whose CATALOGUE_TYPE is set and is not -1 counts as a valid page setting.
    if (!IBQueryPageSettings.active() || IBQueryPageSettings.recNo() == 0)
        return false;
    const QVariant type = IBQueryPageSettings.value(QStringLiteral("CATALOGUE_TYPE"));
    return type.isValid() && !type.isNull() && type.toInt() != -1;
}

// Types 0, 2 and 3 use the standard query and type 1 uses the summary query. Any other type keeps
// the present query, or takes the standard one when none is chosen yet. The saved design-time text
// is put back each time, and SelectionSql keeps it as the template for the placeholder
// replacement.
void PrintWizardCore::ChooseSelectionQuery()
{
    const int type = CatalogueType();
    if (type == 0 || type == 2 || type == 3) {
        IBQueryMainStandard.setSql(StandardSql);
        SelectionQuery = &IBQueryMainStandard;
    } else if (type == 1) {
        IBQueryMainWithSummary.setSql(SummarySql);
        SelectionQuery = &IBQueryMainWithSummary;
    } else if (!SelectionQuery) {
        IBQueryMainStandard.setSql(StandardSql);
        SelectionQuery = &IBQueryMainStandard;
    }
    SelectionSql = SelectionQuery->sql();
}

// Sets the label and visibility of each column the query has. These labels become the assigned
// table's field names in RebuildAssignedTable.
void PrintWizardCore::SetQueryCaptions()
{
    data::Query &q = *SelectionQuery;
    if (!q.active())
        return; // the captions are given again as the query opens
    const bool summary = &q == &IBQueryMainWithSummary;
    for (const SelectionColumn &c : SelectionColumns()) {
        const int i = q.fieldIndex(QString::fromLatin1(c.name));
        if (i < 0)
            continue;
        q.fieldDef(i).displayLabel =
            c.visible ? columnCaption(QString::fromLatin1(c.name), *Engine) : QString::fromLatin1(c.name);
        // The summary query hides the spec columns, which hold only NULLs there.
        q.fieldDef(i).visible = c.visible && !(summary && c.summaryHidden);
    }
}

bool PrintWizardCore::BuildSelectionQuery()
{
    FEnv.setBusy(true);
    Finally restore{[this] { FEnv.setBusy(false); }};
    ChooseSelectionQuery();
    SetQueryCaptions();
    data::Query &q = *SelectionQuery;
    const bool summary = &q == &IBQueryMainWithSummary;
    // Closing first ensures that the open at the end fires afterOpen and so SelectionOpened.
    q.close();
    q.setSql(SelectionSql);

    // The model texts go in as bound values, never into the statement's text.
    const QString from = ModelFrom().trimmed(), to = ModelTo().trimmed();
    QString range;
    // Either bound turns the range on, and then both parameters are bound below.
    if (!from.isEmpty() || !to.isEmpty())
        range = QStringLiteral(" AND (MODELS.MODEL between CAST(:MODEL_LOWER AS VARCHAR(60)) and "
                               "CAST(:MODEL_UPPER AS VARCHAR(60))) ");
    QString mask;
    const int type = CatalogueType();
    // Only types 0 and 1 restrict the models to the page setting's mask.
    if (type == 0 || type == 1)
        mask = QStringLiteral(" AND (MODELS.ID_MASK = %1) ")
                   .arg(PageSettingValue(QStringLiteral("ID_MASK")).toInt());
    QString details;
    const QString specs = CheckedSpecsList();
    // The spec condition is added only when at least one spec is checked. The list holds only
    // numbers and ';', taken from the spec IDs.
    if (SpecsText() != resStr(rsPwEveryone))
        details = QStringLiteral(" AND ('%1' containing ';'||MODELS_SPECS.ID_SPEC||';') ").arg(specs);
    auto idOf = [this](const char *field) {
        return int(nbmtMemTableSelection.FieldByName(QString::fromLatin1(field))->AsInteger());
    };
    QString family, group, subgroup;
    // Each level filters only when its stored ID resolves to a row of the current lookup list. An
    // ID left over from another family or group therefore adds no condition.
    if (!FamilyText().isEmpty())
        family = QStringLiteral(" AND (MODELS.ID_FAMILY = %1)").arg(idOf("ID_FAMILY"));
    if (!GroupText().isEmpty())
        group = QStringLiteral(" AND (MODELS.ID_GROUP = %1)").arg(idOf("ID_GROUP"));
    if (!SubGroupText().isEmpty())
        subgroup = QStringLiteral(" AND (MODELS.ID_SUBGROUP = %1)").arg(idOf("ID_SUBGROUP"));
    // The engine gets the same spec list, which SelectionOpened binds to the detail query.
    Engine->SpecsList = specs;
    WhereMacro = range + mask + family + group + subgroup + details;
    // OrderBy 0 orders by model, adding the spec in the standard query. OrderBy 1 orders by
    // family, group and subgroup. Any other value keeps the previous OrderMacro.
    if (OrderBy == 0)
        OrderMacro = summary ? QStringLiteral("order by MODELS.MODEL")
                             : QStringLiteral("order by MODELS.MODEL, MODELS_SPECS.ID_SPEC");
    else if (OrderBy == 1)
        OrderMacro =
            QStringLiteral("order by FAMILIES.DESCRIPTION, GROUPS.DESCRIPTION, SUBGROUPS.DESCRIPTION");

    QString sql = SelectionSql;
    sql.replace(kWhereMacro, WhereMacro, Qt::CaseInsensitive);
    sql.replace(kOrderMacro, OrderMacro, Qt::CaseInsensitive);
    q.setSql(sql);
    // The language is read from SelectedLcid at every build.
    q.setParam(QStringLiteral("LCID"), SelectedLcid());
    if (!range.isEmpty()) {
        // An empty lower bound becomes "0". The upper bound gets a 'z' appended, so "AB100"
        // becomes "AB100z" and keeps models that begin with AB100. An empty upper bound becomes
        // "z".
        q.setParam(QStringLiteral("MODEL_LOWER"), from.isEmpty() ? QStringLiteral("0") : from);
        q.setParam(QStringLiteral("MODEL_UPPER"), to + QLatin1Char('z'));
    }
    // Opening fires SelectionOpened through afterOpen. Failures come out as exceptions, so the
    // result is true whenever open returns.
    q.open();
    return true;
}

void PrintWizardCore::CalcSelectionFields(data::Query &q)
{
    const QString image = q.value(QStringLiteral("FILE_PATH_IMAGE")).toString();
    // A row without an image file leaves FILE_PATH_IMAGE_EXT untouched.
    if (!image.isEmpty()) {
        // The image folder is given a trailing '/'. A folder "C:/img" with image "a.jpg" gives
        // "C:/img/a.jpg". With no catalogue settings the folder is just "/".
        QString folder = FMain.CatalogueSettings ? FMain.CatalogueSettings->GetDefaultImagePath() : QString();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        const QString full = folder + image;
        data::Field f = q.fieldByName(QStringLiteral("FILE_PATH_IMAGE_EXT"));
        // The value is written only when it differs.
        if (f.value().toString() != full)
            f.setValue(full);
    }
    // Cut to the field's 255 characters and trimmed. Blank text is stored as null.
    const QString mask = q.value(QStringLiteral("MASK_DESCR")).toString().left(255).trimmed();
    q.fieldByName(QStringLiteral("MASK_DESCR_EXT")).setValue(mask.isEmpty() ? QVariant() : QVariant(mask));
}

void PrintWizardCore::SelectionOpened()
{
    data::Query &q = *SelectionQuery;
    // Captions come first because RebuildAssignedTable and the available-field list read the
    // labels and visibility.
    SetQueryCaptions();

    TnbmtMemTable &t = Assigned();
    t.Close();
    RebuildAssignedTable();
    t.Open();

    // The available grid's rows: its columns whose fields are visible, then the picture path.
    FAvailableFields.clear();
    FAvailableCaptions.clear();
    // Lists the grid columns that this query shows, in kAvailableGridColumns order. Each row gets
    // the picture path as one extra trailing value.
    for (const char *name : kAvailableGridColumns) {
        const int i = q.fieldIndex(QString::fromLatin1(name));
        if (i >= 0 && q.fieldDef(i).visible) {
            FAvailableFields << QString::fromLatin1(name);
            FAvailableCaptions << q.fieldDef(i).displayLabel;
        }
    }
    FAvailableRows.clear();
    // Controls are held while the rows are read, and the query is put back on its first row
    // afterwards.
    q.disableControls();
    for (bool more = q.first(); more && !q.eof(); more = q.next()) {
        QVariantList row;
        for (const QString &f : FAvailableFields)
            row << q.value(f);
        row << q.value(QStringLiteral("FILE_PATH_IMAGE_EXT"));
        FAvailableRows.push_back(row);
    }
    q.first();
    q.enableControls();

    // For the summary query, the engine's detail query is reopened with the assigned table's ID
    // field, which columnCaption leaves named "ID", and with the spec list.
    if (&q == &IBQueryMainWithSummary) {
        data::Query &detail = Engine->IBQueryDetail_L1;
        detail.close();
        const TField *id = t.FindField(QStringLiteral("ID"));
        detail.setParam(QStringLiteral("ID"), id ? id->Value() : QVariant());
        detail.setParam(QStringLiteral("SPECS_LIST"), Engine->SpecsList);
        detail.open();
    }
    if (OnSelectionOpened)
        OnSelectionOpened();
    // Reports the now empty assigned table.
    Changed();
}

// Available rows count from 0, while query records count from 1.
void PrintWizardCore::SetAvailableRow(int row)
{
    if (SelectionQuery && SelectionQuery->active())
        SelectionQuery->moveTo(row + 1);
}

// Gives -1 when there is no open selection query.
int PrintWizardCore::AvailableRow() const
{
    return SelectionQuery && SelectionQuery->active() ? SelectionQuery->recNo() - 1 : -1;
}

bool PrintWizardCore::ExitFirstPage()
{
    // Refuses to leave the filter page without a valid page setting. Otherwise it builds and opens
    // the selection.
    if (!CheckPageSetting()) {
        FEnv.warning(resStr(rsPwSelectValidPageSetting));
        return false;
    }
    return BuildSelectionQuery();
}

bool PrintWizardCore::ConfirmBackFromSecondPage()
{
    // Asks for confirmation only when rows would be lost. An empty or closed table lets the user
    // go back at once.
    if (Assigned().Active() && Assigned().RecordCount() > 0)
        return FEnv.confirm(resStr(rsPwClearSelection));
    return true;
}

// ---- the assigned rows ----

void PrintWizardCore::RebuildAssignedTable()
{
    // Makes one field per visible, labelled column, named by its caption and in SelectionColumns
    // order. A column with no size gets 255.
    TnbmtMemTable &t = Assigned();
    t.Close();
    t.DestroyFields();
    t.FieldDefs().clear();
    data::Query &q = *SelectionQuery;
    for (const SelectionColumn &c : SelectionColumns()) {
        const int i = q.fieldIndex(QString::fromLatin1(c.name));
        if (i < 0 || !q.fieldDef(i).visible)
            continue;
        const data::FieldDef &def = q.fieldDef(i);
        // A caption used twice (or left empty) names one field at most.
        if (def.displayLabel.isEmpty() || t.FindField(def.displayLabel))
            continue;
        Engine->AddField(t, def.displayLabel, def.displayLabel, fieldClassOf(def),
                         def.size > 0 ? def.size : 255);
    }
    // Two indexes named by captions: position alone, and mask, width, height, then position.
    t.DestroyIndexes();
    t.IndexDefs().clear();
    const QString position = resStr(rsFieldPosition);
    t.AddIndex(position, position);
    t.AddIndex(resStr(rsMask),
               QStringList{resStr(rsMask), resStr(rsMaskWidth), resStr(rsMaskHeight), position}.join(
                   QLatin1Char(';')));
    // Mask order is on only when AUTOSIZE_SORT_MASKS is -1. Null or any other value gives position
    // order.
    SortByMask = PageSettingValue(QStringLiteral("AUTOSIZE_SORT_MASKS")).toInt() == -1;
    t.SetIndexName(SortByMask ? resStr(rsMask) : position);
}

void PrintWizardCore::SetSortByMask(bool on)
{
    // Switches the assigned table between the mask index and the position index, then reports the
    // change.
    SortByMask = on;
    Assigned().SetIndexName(on ? resStr(rsMask) : resStr(rsFieldPosition));
    Changed();
}

// Copies each query field whose label names an assigned field into a new row. On any failure a
// pending insert is cancelled before rethrowing, so the table is never left in insert state.
void PrintWizardCore::AddRow()
{
    data::Query &q = *SelectionQuery;
    TnbmtMemTable &t = Assigned();
    t.Append();
    try {
        for (int i = 0; i < q.fieldCount(); ++i)
            if (TField *f = t.FindField(q.fieldDef(i).displayLabel))
                f->SetValue(q.currentValue(i));
        t.Post();
    } catch (...) {
        if (t.State() == dsInsert)
            t.Cancel();
        throw;
    }
}

// Does nothing without a current selection row. Inside AddAllRows it only adds the row, because
// the caller already holds the locks and reports the change.
void PrintWizardCore::AddCurrentRow()
{
    if (!SelectionQuery || !SelectionQuery->active() || SelectionQuery->recNo() == 0)
        return;
    if (FAddingAll) {
        AddRow();
        return;
    }
    FEnv.setBusy(true);
    SelectionQuery->disableControls();
    Assigned().DisableControls();
    {
        Finally resume{[this] {
            Assigned().EnableControls();
            SelectionQuery->enableControls();
            FEnv.setBusy(false);
        }};
        AddRow();
    }
    Changed();
}

// Adds every selection row in order. The guard unlocks the controls and reports one change, also
// when a row fails partway; rows added before the failure stay in the table.
void PrintWizardCore::AddAllRows()
{
    if (!SelectionQuery || !SelectionQuery->active())
        return;
    data::Query &q = *SelectionQuery;
    FEnv.setBusy(true);
    q.disableControls();
    Assigned().DisableControls();
    // While set, any AddCurrentRow reached during the loop only adds its row.
    FAddingAll = true;
    Finally resume{[this, &q] {
        FAddingAll = false;
        Assigned().EnableControls();
        q.enableControls();
        FEnv.setBusy(false);
        Changed();
    }};
    for (bool more = q.first(); more && !q.eof(); more = q.next())
        AddRow();
}

void PrintWizardCore::ClearSelection()
{
    // Empties the assigned table only after confirmation. The default confirm answers false, so
    // without a dialog nothing is cleared.
    if (!FEnv.confirm(resStr(rsPwClearSelection)))
        return;
    if (Assigned().Active())
        Assigned().EmptyTable();
    Changed();
}

void PrintWizardCore::RemoveCurrentRow()
{
    // Deletes the current assigned row if there is one. Changed runs even when nothing was
    // deleted.
    if (Assigned().Active() && Assigned().RecordCount() > 0)
        Assigned().Delete();
    Changed();
}

// Swaps the position value of the current row with that of its neighbour in the table's current
// order, using 0 as a parking value. With the current row at 3 and the next at 4, the neighbour
// goes to 0, the row at 3 goes to 4, and the row at 0 goes to 3.
void PrintWizardCore::MoveRow(bool down)
{
    TnbmtMemTable &t = Assigned();
    if (!t.Active() || t.RecordCount() == 0)
        return;
    const QString position = resStr(rsFieldPosition);
    TField *pos = t.FieldByName(position);
    const QVariant a = pos->Value();
    const TnbmtMemTable::TBookmark start = t.GetBookmark();
    if (down)
        t.Next();
    else
        t.Prior();
    // At the first or last row there is no neighbour, so the cursor goes back to where it was.
    if (down ? t.Eof() : t.Bof()) {
        t.GotoBookmark(start);
        return;
    }
    const QVariant b = pos->Value();
    {
        // Whether the swap succeeds or throws, a pending edit is cancelled. The cursor then goes
        // to the row now holding b, which is the moved row, and the change is reported.
        Finally select{[&] {
            if (t.State() == dsEdit)
                t.Cancel();
            t.Locate(position, {b});
            Changed();
        }};
        t.Edit();
        pos->SetValue(0);
        t.Post();
        if (t.Locate(position, {a})) {
            t.Edit();
            pos->SetValue(b);
            t.Post();
        }
        if (t.Locate(position, {0})) {
            t.Edit();
            pos->SetValue(a);
            t.Post();
        }
    }
}

void PrintWizardCore::MoveRowUp()
{
    MoveRow(false);
}

void PrintWizardCore::MoveRowDown()
{
    MoveRow(true);
}

// A table with 5 rows gives "Assigned data : 5", because the %s receives ": 5". A closed table
// counts as 0.
QString PrintWizardCore::AssignedCountText()
{
    const int count = Assigned().Active() ? Assigned().RecordCount() : 0;
    return formatS(resStr(rsPwAssignedData), {QStringLiteral(": ") + QString::number(count)});
}

// Also requires the first field of the current row to be non-null. A table whose current row is
// blank therefore counts as having no rows.
bool PrintWizardCore::HasRows()
{
    TnbmtMemTable &t = Assigned();
    return t.Active() && t.FieldCount() > 0 && t.RecordCount() > 0 && !t.Fields(0)->IsNull();
}

void PrintWizardCore::SetGroupByIndex(int index)
{
    // Stored for PrintCatalogue, which reads the value back through GroupByIndex.
    FGroupBy = index;
}

// Computes which wizard actions are enabled. Most of them need assigned rows, and some depend on
// the catalogue type and the print order.
PrintWizardCore::ActionStates PrintWizardCore::ActionListUpdate()
{
    ActionStates s;
    const bool rows = HasRows();
    s.RemoveAll = s.RemoveOne = s.MoveUp = s.MoveDown = s.NewSelection = s.SaveSelection = s.Print = rows;
    const int type = CatalogueType();
    // Editing the page is off for type 2, and sorting by mask is available only for type 2.
    s.EditPage = rows && type != 2;
    s.SortByMask = rows && type == 2;
    if (SelectionQuery) {
        data::Query &q = *SelectionQuery;
        // The add actions need a current selection row whose first field is non-null.
        const bool first = q.active() && q.recNo() > 0 && q.fieldCount() > 0 && !q.field(0).isNull();
        s.AddOne = s.AddAll = first;
    }
    // A new page per group needs a group order (OrderBy above 0) and a type other than 2. The
    // group-by choice follows the same rule and is cached in FGroupByEnabled.
    s.NewPage = rows && OrderBy > 0 && type != 2;
    s.GroupByFamily = s.NewPage;
    FGroupByEnabled = s.GroupByFamily;
    return s;
}

// ---- selection files ----

QString PrintWizardCore::SelectionsPath() const
{
    // Gives an empty path when the main form has no catalogue settings.
    return FMain.CatalogueSettings ? FMain.CatalogueSettings->GetSelectionsPath() : QString();
}

void PrintWizardCore::OpenSelection(const QString &fileName)
{
    // The file carries its own table definition: read it aside first, and take it only when it has
    // every field the chosen page setting prints from, so that no caption lands in another's place.
    TnbmtMemTable file;
    // Fields the file has beyond those of the assigned table do not stop the load.
    file.LoadFromFileWithFormat(fileName, &nbmtMemTableCSVStreamFormat);
    QStringList missing;
    TnbmtMemTable &assigned = Assigned();
    for (int i = 0; i < assigned.FieldCount(); ++i) {
        const QString name = assigned.Fields(i)->FieldName;
        if (!file.FindField(name))
            missing << name;
    }
    if (!missing.isEmpty()) {
        FEnv.warning(formatS(resStr(rsPwSelectionMissingFields), {missing.join(QStringLiteral(", "))}));
        return;
    }
    // Changed runs after the load, also when the load throws.
    Finally changed{[this] { Changed(); }};
    assigned.LoadFromFileWithFormat(fileName, &nbmtMemTableCSVStreamFormat);
}

void PrintWizardCore::SaveSelection(const QString &fileName)
{
    // Written whole beside the old file and put in its place only once it is on the disk.
    report::writeFileSafely(fileName, [this](QIODevice &file) {
        // The assigned rows are written in the same CSV format that OpenSelection reads.
        Assigned().SaveToStreamWithFormat(&file, &nbmtMemTableCSVStreamFormat);
        return true;
    });
}

// ---- printing ----

void PrintWizardCore::PrintCatalogue()
{
    // Busy is cleared below before any error is rethrown.
    FEnv.setBusy(true);
    Engine->GroupFields.clear();
    const int groupBy = GroupByIndex();
    const QStringList groups{resStr(rsFamily), resStr(rsGroup), resStr(rsSubGroup)};
    // The group-by index is clamped to 0 to 3 and takes that many levels. Index 2 gives family and
    // group, and a negative index gives none.
    Engine->GroupFields = groups.mid(0, qBound(0, groupBy, 3));
    // A new page per group is used only when the option is on and the action is enabled at this
    // moment.
    Engine->StartNewPage = NewPage && ActionListUpdate().NewPage;

    bool done = true;
    std::exception_ptr error;
    // A print job is named after the page setting, so that a shared queue tells it apart.
    Engine->frxReport.setTitle(PageSettingValue(QStringLiteral("PAGE_NAME")).toString().trimmed());
    try {
        QVariant xml = PageSettingValue(QStringLiteral("PAGE_XML"));
        // PAGE_XML may come back as bytes, which are decoded as UTF-8, or as text.
        const QString x =
            xml.typeId() == QMetaType::QByteArray ? QString::fromUtf8(xml.toByteArray()) : xml.toString();
        // A stored layout is used as it is. Only a setting without one is built from its own
        // fields.
        if (!x.trimmed().isEmpty()) {
            Engine->LoadReportXml(Engine->frxReport, x);
        } else {
            // A layout at one mask size takes the setting's own mask, never that of whichever model
            // row is focused; the autosizeable layout reads each row's mask itself.
            data::Query *mask = SelectionQuery;
            if (CatalogueType() != 2) {
                IBQuerySettingMask.close();
                IBQuerySettingMask.setSql(QStringLiteral("select * from MASKS where ID = :ID"));
                IBQuerySettingMask.setParam(QStringLiteral("ID"), PageSettingValue(QStringLiteral("ID_MASK")));
                IBQuerySettingMask.open();
                // When the setting's mask is not found, the selection query's rows are used
                // instead.
                if (!IBQuerySettingMask.isEmpty())
                    mask = &IBQuerySettingMask;
            }
            // Replaces any mask rows that an earlier print kept in FMaskRows.
            FMaskRows = std::make_unique<TQueryRows>(QStringLiteral("Selection"), *mask);
            done = Engine->BuildFromPageSetting(FPageSettingRows, FFieldListRows, *FMaskRows, 0, 0, 0, 0,
                                                false, false);
        }
    } catch (...) {
        // The error is kept so that busy is cleared before it is rethrown.
        error = std::current_exception();
    }
    FEnv.setBusy(false);
    // A report that failed to load or build is not shown: neither the designer nor the preview may
    // open on what an earlier print left in the engine.
    if (error)
        std::rethrow_exception(error);
    if (done) {
        if (EditPage) {
            // Only what this designer session changes counts as a change to store.
            Engine->frxReport.setModified(false);
            FEnv.designReport(Engine->frxReport, kPrintWizardDesignRestrictions);
            // The layout is stored only when the designer changed it and the user agrees.
            if (Engine->frxReport.modified() && FEnv.confirm(resStr(rsPwSaveReportChanges))) {
                const QByteArray text = report::saveReportXml(Engine->frxReport);
                const QVariant id = PageSettingValue(QStringLiteral("ID"));
                data::Sql save(FMain.IBDatabase);
                save.setSql(QStringLiteral("UPDATE PAGE_SETTINGS SET PAGE_XML = :PAGE_XML\nWHERE ID = :ID"));
                save.setParam(QStringLiteral("ID"), id);
                save.setParam(QStringLiteral("PAGE_XML"), text);
                save.execute();
                // The update is committed with CommitRetaining.
                FMain.CommitRetaining();
                // Reopening makes the next print read the stored PAGE_XML.
                IBQueryPageSettings.close();
                IBQueryPageSettings.open();
                // The chosen page setting stays the current row.
                moveToValue(IBQueryPageSettings, QStringLiteral("ID"), id);
                Engine->frxReport.setModified(false);
            }
        } else {
            // Without the edit option the report goes to the showReport callback.
            FEnv.showReport(Engine->frxReport);
        }
    }
}

void PrintWizardCore::Changed()
{
    // Tells the owner that the assigned rows or their order changed. Without a handler it does
    // nothing.
    if (OnAssignedChanged)
        OnAssignedChanged();
}

} // namespace qzl::catalogue
