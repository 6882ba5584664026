/*
 * Runs the catalogue page-setting wizard. It keeps one PAGE_SETTINGS row in a database dataset
 * while it is edited, mirrors the stored rows into a filterable in-memory page list, and keeps
 * in-memory lists of available and assigned fields; the assigned list is written to
 * PAGE_SETTINGS_FIELD_LIST after the row is posted. EnteringPage steps through the wizard: page 0
 * reopens the list, page 1 opens a row for edit or insert, page 2 builds the preview, and page 3
 * prepares the name for saving. The preview comes from the print engine built on the row's values.
 * Column, row, margin and paper edits then change its master band, and FKeptLayout holds that band
 * so a rebuild can restore it. Saves run inside a savepoint, the Updating flag stops edit
 * callbacks from feeding back into each other, and Create must succeed before anything that uses
 * Engine.
 */
#include "catalogue/printing/PageWizardCore.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "base/ResStr.h"
#include "platform/report/Papers.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportXml.h"

#include <array>
#include <cmath>

namespace qzl::catalogue {

using report::ObjectKind;
using report::ReportObject;
using report::ReportPage;

namespace {

// Converts millimetre edits to report units and back: for example, a 10 mm column width is stored
// on the band as 37.7953.
constexpr double kMm = 3.77953; // report pixels per millimetre

// Message ids start at 26000 so they fall inside the 26000-26999 range registered below; each id
// has exactly one text in kStrings.
enum : int {
    rsNoMask = 26000,
    rsNewPageSetting,
    rsDeletePageSetting,
    rsAutoWidthSide,
    rsNameExists,
    rsNameExistsNew,
    rsNameOverwrite,
    rsNotSaved,
    rsNameBlank,
};

// Nine texts, one per id of the enum above, read back through resStr by id once
// registerPageWizardStrings has run.
constexpr std::array<ResStrEntry, 9> kStrings{{
    {rsNoMask, "There are no mask defined.\n\rCannot proceed"},
    {rsNewPageSetting, "< New Page Setting >"},
    {rsDeletePageSetting, "Delete page setting \"%s\"?"},
    {rsAutoWidthSide,
     "Cannot automatically set the data width when data is positioned \n\ron the left or on the "
     "right side of the picture"},
    {rsNameExists, "The typed page setting name already exists.\r\n\r\nChoose another name!"},
    {rsNameExistsNew, "The typed page setting name already exists. (New ...)\r\n\r\nChoose another name!"},
    {rsNameOverwrite, "The typed page setting name already exists.\r\n\r\nOverwrite?"},
    {rsNotSaved, "This setting has not been saved.\r\n\r\nClose anyway?"},
    {rsNameBlank, "Type a name for the page setting."},
}};

// Runs `fn` when the scope ends, also after an error.
template <typename F> struct Finally
{
    // The action is held by value and runs once, when the holder leaves scope, whether the scope
    // ends normally or by an exception.
    F fn;
    ~Finally() { fn(); }
};
// Lets `Finally name{lambda}` deduce the lambda's type, which could not be written out by hand.
template <typename F> Finally(F) -> Finally<F>;

// Maps a database column type to the in-memory column type, for the page list that copies the
// dataset's columns. Char and VarChar both become ftString. Null, and any value the switch does
// not list, also fall back to ftString.
TFieldType memTypeOf(data::FieldType type)
{
    switch (type) {
    case data::FieldType::SmallInt:
        return ftSmallint;
    case data::FieldType::Integer:
        return ftInteger;
    case data::FieldType::BigInt:
        return ftLargeint;
    case data::FieldType::Char:
    case data::FieldType::VarChar:
        return ftString;
    case data::FieldType::TextBlob:
        return ftMemo;
    case data::FieldType::Blob:
        return ftBlob;
    case data::FieldType::Null:
        break;
    }
    return ftString;
}

// The columns ReloadAssignedList copies from each stored field row into the in-memory assigned
// list. FIELDFORMAT is an in-memory column that is not in this set.
const char *const kAssignedColumns[] = {"FIELDPOSITION", "FIELDNAME",      "FIELDTYPE",
                                        "FIELDSIZE",     "INT_FIELDNAME",  "FONT_BOLD",
                                        "FONT_ITALIC",   "FONT_UNDERLINE", "FONT_STRIKEOUT"};

// Gives an assigned-field table its columns and makes the ByPosition index current, so rows are
// visited in FIELDPOSITION order. Both assigned tables and the temporary copy in StoreAtomically
// use it, so they share one layout and rows can be copied between them.
void defineAssignedList(TnbmtMemTable &t)
{
    t.AddField(QStringLiteral("FIELDPOSITION"), ftInteger);
    t.AddField(QStringLiteral("FIELDNAME"), ftString, 255);
    t.AddField(QStringLiteral("FIELDTYPE"), ftSmallint);
    t.AddField(QStringLiteral("FIELDSIZE"), ftSmallint);
    t.AddField(QStringLiteral("FIELDFORMAT"), ftString, 50);
    t.AddField(QStringLiteral("INT_FIELDNAME"), ftString, 50);
    for (const char *flag : {"FONT_BOLD", "FONT_ITALIC", "FONT_UNDERLINE", "FONT_STRIKEOUT"})
        t.AddField(QLatin1String(flag), ftSmallint);
    t.AddIndex(QStringLiteral("ByPosition"), QStringLiteral("FIELDPOSITION"));
    t.SetIndexName(QStringLiteral("ByPosition"));
}

// Reads a cell as text by zero-based view row. The row counts only rows visible through the
// table's current index and filter, and ViewRecordIndex maps it to the record. The field's pointer
// is used as returned, so field must name an existing column.
QString fieldText(const TnbmtMemTable &t, int row, const QString &field)
{
    const TField *f = t.FieldByName(field);
    return f->TextOf(t.RecordValue(t.ViewRecordIndex(row), f->Index()));
}

} // namespace

// Must run before resStr is asked for any id from 26000 upward, or those lookups have nothing
// registered to find.
void registerPageWizardStrings()
{
    registerResStrings({"catalogue/printing/pagewizard", 26000, 26999}, kStrings);
}

// Fills caption's %s with detailsCaption and one trailing space: for example, "Print %s" with
// "Models" gives "Print Models ".
QString PageWizardFormatCaption(const QString &caption, const QString &detailsCaption)
{
    return formatS(caption, {detailsCaption + QLatin1Char(' ')});
}

// ---- creation ----

PageWizardCore::PageWizardCore(TFMainQZK &main, Environment environment)
    : IBDataSetPageWizard(main.IBDatabase), IBDataSetAssignedFields(main.IBDatabase),
      IBQueryMasks(main.IBDatabase), IBSQLPageSettings(main.IBDatabase),
      IBSQLAssignedFieldDeleteExisting(main.IBDatabase), IBDataSetPageWizardExist(main.IBDatabase),
      IBSQLDataSetPageWizardDelete(main.IBDatabase), FMain(main), FEnv(std::move(environment))
{
    // The nineteen columns written on insert and update. Splitting on ", " yields one ":NAME"
    // parameter and one "NAME = :NAME" assignment per column, so FONT_SIZE gives ":FONT_SIZE" and
    // "FONT_SIZE = :FONT_SIZE". A column added here is picked up by both statements.
    static const QString columns = QStringLiteral(
        "ID_MASK, PAPER_NAME, PAPER_ORIENTATION, FONT_NAME, FONT_SIZE, FONT_ALIGNMENT, DATA_POSITION, "
        "DATA_WIDTH_TYPE, DATA_WIDTH, DATA_ON_WHOLE_ROW, DATA_ALIGNMENT, PAGE_TEMPLATE_XML, ID, PAGE_NAME, "
        "PAGE_XML, "
        "PICTURE_SHOW_BORDER, CATALOGUE_TYPE, AUTOSIZE_SORT_MASKS, SUMMARY_COUNT");
    QStringList params, sets;
    for (const QString &c : columns.split(QStringLiteral(", "))) {
        params << QLatin1Char(':') + c;
        sets << c + QStringLiteral(" = :") + c;
    }
    IBDataSetPageWizard.setSelectSql(QStringLiteral("select * from PAGE_SETTINGS order by PAGE_NAME"));
    IBDataSetPageWizard.setInsertSql(QStringLiteral("insert into PAGE_SETTINGS (%1) values (%2)")
                                         .arg(columns, params.join(QStringLiteral(", "))));
    // The update writes every column, ID included, and finds the row by :OLD_ID, the ID it was
    // read with.
    IBDataSetPageWizard.setModifySql(QStringLiteral("update PAGE_SETTINGS set %1 where ID = :OLD_ID")
                                         .arg(sets.join(QStringLiteral(", "))));
    IBDataSetPageWizard.setDeleteSql(QStringLiteral("delete from PAGE_SETTINGS where ID = :OLD_ID"));
    IBDataSetPageWizard.setRefreshSql(QStringLiteral("select * from PAGE_SETTINGS where ID = :ID"));
    // Dataset events: afterOpen rebuilds the page list, onNewRecord fills defaults, beforePost
    // numbers new rows, and afterPost writes the field list. afterCancel reloads the assigned list
    // from the stored rows, so cancelling also drops unsaved field changes.
    IBDataSetPageWizard.afterOpen = [this] { PageWizardAfterOpen(); };
    IBDataSetPageWizard.onNewRecord = [this] { PageWizardNewRecord(); };
    IBDataSetPageWizard.beforePost = [this] { return PageWizardBeforePost(); };
    IBDataSetPageWizard.afterPost = [this] { PageWizardAfterPost(); };
    IBDataSetPageWizard.afterCancel = [this] { ReloadAssignedList(); };

    // Reads the field list of one page setting, in position order; :ID names the setting.
    IBDataSetAssignedFields.setSelectSql(QStringLiteral(
        "select * from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = :ID order by FIELDPOSITION"));
    // returning ID reads back the ID the row was stored with.
    IBDataSetAssignedFields.setInsertSql(QStringLiteral(
        "insert into PAGE_SETTINGS_FIELD_LIST (ID, PAGE_SETTINGS_ID, FIELDPOSITION, FIELDNAME, FIELDTYPE, "
        "FIELDSIZE, INT_FIELDNAME, FONT_BOLD, FONT_ITALIC, FONT_UNDERLINE, FONT_STRIKEOUT) values (:ID, "
        ":PAGE_SETTINGS_ID, :FIELDPOSITION, :FIELDNAME, :FIELDTYPE, :FIELDSIZE, :INT_FIELDNAME, :FONT_BOLD, "
        ":FONT_ITALIC, :FONT_UNDERLINE, :FONT_STRIKEOUT) returning ID"));
    IBDataSetAssignedFields.setModifySql(QStringLiteral(
        "update PAGE_SETTINGS_FIELD_LIST set PAGE_SETTINGS_ID = :PAGE_SETTINGS_ID, FIELDPOSITION = "
        ":FIELDPOSITION, "
        "FIELDNAME = :FIELDNAME, FIELDTYPE = :FIELDTYPE, FIELDSIZE = :FIELDSIZE, INT_FIELDNAME = "
        ":INT_FIELDNAME, "
        "FONT_BOLD = :FONT_BOLD, FONT_ITALIC = :FONT_ITALIC, FONT_UNDERLINE = :FONT_UNDERLINE, "
        "FONT_STRIKEOUT = :FONT_STRIKEOUT where ID = :OLD_ID"));
    IBDataSetAssignedFields.setDeleteSql(
        QStringLiteral("delete from PAGE_SETTINGS_FIELD_LIST where ID = :OLD_ID"));
    IBDataSetAssignedFields.onNewRecord = [this] { AssignedFieldsNewRecord(); };
    IBDataSetAssignedFields.afterOpen = [this] { ReloadAssignedList(); };
    // Each posted field row is committed at once, except inside StoreAtomically. There FSaving
    // holds the commit back until the whole save has succeeded, so a failure can still roll back
    // to the savepoint.
    IBDataSetAssignedFields.afterPost = [this] {
        if (!FSaving)
            FMain.CommitRetaining();
    };

    // DESCRIPTION_EXT adds the mask's size to its description: a mask described "Label" that
    // measures 40 by 30 reads "Label (40 x 30 mm)".
    IBQueryMasks.setSql(
        QStringLiteral("select MASKS.*, MASKS.DESCR || ' (' || MASKS.MM_WIDTH || ' x ' || "
                       "MASKS.MM_HEIGHT || ' mm)' as DESCRIPTION_EXT from MASKS order by MASKS.DESCR"));
    // gen_id with step 1 advances the generator on every run, whether or not the row is then
    // stored.
    IBSQLPageSettings.setSql(
        QStringLiteral("select gen_id(GEN_PAGE_SETTINGS_ID, 1) as ID from RDB$DATABASE"));
    IBSQLAssignedFieldDeleteExisting.setSql(QStringLiteral(
        "delete from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_FIELD_LIST.PAGE_SETTINGS_ID = :ID"));
    IBDataSetPageWizardExist.setSql(QStringLiteral(
        "select count(*) as CNT from PAGE_SETTINGS where PAGE_SETTINGS.PAGE_NAME = :PAGE_NAME"));
    IBSQLDataSetPageWizardDelete.setSql(
        QStringLiteral("delete from PAGE_SETTINGS where PAGE_SETTINGS.PAGE_NAME = :PAGE_NAME"));

    // Shows only settings of the current PageSetupType, plus the "new page setting" placeholder
    // row, which has no CATALOGUE_TYPE and is matched by name. A row with a null CATALOGUE_TYPE
    // matches only by that name.
    nbmtMemTablePageList.OnFilterRecord = [this](TnbmtMemTable *t, bool &accept) {
        const TField *type = t->FindField(QStringLiteral("CATALOGUE_TYPE"));
        const TField *name = t->FindField(QStringLiteral("PAGE_NAME"));
        accept = (type && !type->IsNull() && type->AsInteger() == PageSetupType) ||
                 (name && name->AsString() == resStr(rsNewPageSetting));
    };

    // One row per printable field, ordered by ID. The filter hides rows whose ASSIGNED is true, so
    // assigning or unassigning a field only flips that flag and the row reappears or vanishes.
    nbmtMemTableAvailableFields.AddField(QStringLiteral("ID"), ftSmallint);
    nbmtMemTableAvailableFields.AddField(QStringLiteral("FIELDNAME"), ftString, 255);
    nbmtMemTableAvailableFields.AddField(QStringLiteral("FIELDTYPE"), ftSmallint);
    nbmtMemTableAvailableFields.AddField(QStringLiteral("FIELDFORMAT"), ftString, 20);
    nbmtMemTableAvailableFields.AddField(QStringLiteral("FIELDSIZE"), ftSmallint);
    nbmtMemTableAvailableFields.AddField(QStringLiteral("ASSIGNED"), ftBoolean);
    nbmtMemTableAvailableFields.AddField(QStringLiteral("INT_FIELDNAME"), ftString, 50);
    nbmtMemTableAvailableFields.AddIndex(QStringLiteral("ById"), QStringLiteral("ID"));
    nbmtMemTableAvailableFields.SetIndexName(QStringLiteral("ById"));
    nbmtMemTableAvailableFields.OnFilterRecord = [](TnbmtMemTable *t, bool &accept) {
        accept = !t->FieldByName(QStringLiteral("ASSIGNED"))->AsBoolean();
    };
    nbmtMemTableAvailableFields.SetFiltered(true);

    // nbmtMemTableAssignedEditFields holds the assigned list while SaveCopy cancels and re-inserts
    // the row; with the same layout, the rows move back unchanged.
    defineAssignedList(nbmtMemTableAssignedFields);
    defineAssignedList(nbmtMemTableAssignedEditFields);

    // Filled by OpenDataAlignment with ids 0, 1 and 2.
    nbmtMemTableDataAlignment.AddField(QStringLiteral("ID"), ftSmallint);
    nbmtMemTableDataAlignment.AddField(QStringLiteral("DESCRIPTION"), ftString, 50);
}

PageWizardCore::~PageWizardCore()
{
    // The field list dataset is unlinked from the page settings before the final commit. A commit
    // failure is swallowed here.
    IBDataSetAssignedFields.setMaster(nullptr);
    try {
        FMain.CommitRetaining();
    } catch (...) {
        // Nothing may escape a destructor; the connection commits when it closes.
    }
}

bool PageWizardCore::Create()
{
    // A new engine each time Create runs; AssignedCount starts from zero until a list is loaded.
    Engine = std::make_unique<TFPrintEngine>(FMain, FEnv.engine);
    AssignedCount = 0;

    report::PaperService &papers = report::paperService();
    PaperNames = papers.paperNames();
    ReportPage *first = Engine->FirstPage();
    // A paper size the service has no name for falls back to the custom paper's name.
    InitialPaperName = papers.paperName(first->paperSize());
    if (InitialPaperName.isEmpty())
        InitialPaperName = papers.paperName(report::kCustomPaper);
    Edits.PaperWidth = first->paperWidth();
    Edits.PaperHeight = first->paperHeight();

    IBQueryMasks.close();
    IBQueryMasks.open();
    // An empty mask query, or a first mask with a null ID, stops the wizard: it returns false,
    // with a message only when errorOk is set, and none of the tables below are opened.
    if (IBQueryMasks.isEmpty() || IBQueryMasks.fieldByName(QStringLiteral("ID")).isNull()) {
        if (FEnv.errorOk)
            FEnv.errorOk(resStr(rsNoMask));
        return false;
    }
    // Opening order matters: the field tables exist before OpenPageWizard, whose afterOpen builds
    // the page list. The field list dataset is linked and opened last; its afterOpen then reloads
    // the assigned list for the current setting.
    OpenAvailableFields();
    nbmtMemTableAssignedFields.Open();
    nbmtMemTableAssignedEditFields.Open();
    OpenDataAlignment();
    OpenPageWizard();
    IBDataSetAssignedFields.setMaster(&IBDataSetPageWizard);
    if (!IBDataSetAssignedFields.active())
        IBDataSetAssignedFields.open();
    Notify();
    return true;
}

void PageWizardCore::OpenPageWizard()
{
    // Any unposted edit or insert is dropped first, so the reopen starts in browse with the stored
    // rows. The reopen fires PageWizardAfterOpen, which rebuilds the page list.
    if (Editing())
        IBDataSetPageWizard.cancel();
    IBDataSetPageWizard.close();
    IBDataSetPageWizard.open();
}

void PageWizardCore::OpenAvailableFields()
{
    // Rebuilds all nine available fields, each unassigned, with type 1 and size 50. Ids 0 to 3 are
    // model, barcode, description and the model details caption; ids 4 to 8 take the captions of
    // model details 1 to 5. So id 4 is SPEC_01 with the caption of detail 1.
    TnbmtMemTable &t = nbmtMemTableAvailableFields;
    t.Close();
    t.Open();
    // Without catalogue settings the details captions are empty, but they are still appended, so
    // captions keeps nine entries aligned with keys.
    GeneralSettingsCore *settings = FMain.CatalogueSettings;
    QStringList captions{resStr(rsModel), resStr(rsBarcode), resStr(rsDescription),
                         settings ? settings->GetModelDetailsDescription() : QString()};
    for (int n = 1; n <= 5; ++n) {
        QString caption;
        if (settings)
            settings->GetModelDetailDescription(n, caption);
        captions << caption;
    }
    const char *const keys[] = {"MODEL",   "BARCODE", "MODEL_DESCRIPTION", "SPEC_DESCRIPTION", "SPEC_01",
                                "SPEC_02", "SPEC_03", "SPEC_04",           "SPEC_05"};
    for (int id = 0; id < 9; ++id) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetValue(id);
        t.FieldByName(QStringLiteral("FIELDNAME"))->SetValue(captions[id]);
        t.FieldByName(QStringLiteral("FIELDTYPE"))->SetValue(1);
        t.FieldByName(QStringLiteral("FIELDFORMAT"))->SetValue(QString());
        t.FieldByName(QStringLiteral("FIELDSIZE"))->SetValue(50);
        t.FieldByName(QStringLiteral("ASSIGNED"))->SetValue(false);
        t.FieldByName(QStringLiteral("INT_FIELDNAME"))->SetValue(QLatin1String(keys[id]));
        t.Post();
    }
    t.First();
}

void PageWizardCore::OpenDataAlignment()
{
    TnbmtMemTable &t = nbmtMemTableDataAlignment;
    t.Close();
    t.Open();
    // Ids 0, 1 and 2 stand for left, right and centre, in that order.
    const int captions[] = {rsLeftJustify, rsRightJustify, rsCenter};
    for (int id = 0; id < 3; ++id) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetValue(id);
        t.FieldByName(QStringLiteral("DESCRIPTION"))->SetValue(resStr(captions[id]));
        t.Post();
    }
    t.First();
}

// ---- the page list ----

void PageWizardCore::PageWizardAfterOpen()
{
    // Controls stay frozen while the list is rebuilt. The Finally puts the dataset back on its
    // first row and re-enables them even when the copy throws.
    IBDataSetPageWizard.disableControls();
    Finally resume{[this] {
        IBDataSetPageWizard.first();
        IBDataSetPageWizard.enableControls();
    }};
    TnbmtMemTable &list = nbmtMemTablePageList;
    list.Close();
    // The filter is off while the placeholder row is appended; the rebuild takes the dataset's own
    // columns, mapped by memTypeOf. String columns get a size of at least 1.
    list.SetFiltered(false);
    list.DestroyFields();
    list.FieldDefs().clear();
    for (int i = 0; i < IBDataSetPageWizard.fieldCount(); ++i) {
        const data::FieldDef &def = IBDataSetPageWizard.fieldDef(i);
        const TFieldType type = memTypeOf(def.type);
        list.AddField(def.name, type, type == ftString ? std::max(def.size, 1) : 0);
    }
    list.Open();
    // The first row is the placeholder for a new setting. ID -1 marks it, and the listed numeric
    // columns that exist take -1. CATALOGUE_TYPE stays empty, so the filter matches it only by
    // name.
    list.Append();
    for (const char *name : {"ID", "ID_MASK", "PAPER_ORIENTATION", "FONT_SIZE", "FONT_ALIGNMENT",
                             "DATA_POSITION", "DATA_WIDTH_TYPE", "DATA_WIDTH", "DATA_ALIGNMENT"})
        if (TField *f = list.FindField(QLatin1String(name)))
            f->SetValue(-1);
    if (TField *f = list.FindField(QStringLiteral("PAGE_NAME")))
        f->SetValue(resStr(rsNewPageSetting));
    if (TField *f = list.FindField(QStringLiteral("DATA_ON_WHOLE_ROW")))
        f->SetValue(-1);
    list.Post();
    // One list row per stored setting, copied column by column by index. This works because the
    // list's columns were created from the same dataset in the same order.
    for (IBDataSetPageWizard.first(); !IBDataSetPageWizard.eof(); IBDataSetPageWizard.next()) {
        list.Append();
        for (int i = 0; i < IBDataSetPageWizard.fieldCount(); ++i)
            list.Fields(i)->SetValue(IBDataSetPageWizard.currentValue(i));
        list.Post();
    }
    list.First();
    FilterPageList();
}

void PageWizardCore::SetPageSetupType(int type)
{
    // Changing the type refilters at once, so the list shows only settings of the new type and the
    // placeholder.
    PageSetupType = type;
    FilterPageList();
}

void PageWizardCore::FilterPageList()
{
    if (!nbmtMemTablePageList.Active())
        return;
    // Turning the filter off and on again makes the table test every row against the current
    // PageSetupType.
    nbmtMemTablePageList.SetFiltered(false);
    nbmtMemTablePageList.SetFiltered(true);
    nbmtMemTablePageList.First();
    Notify();
}

void PageWizardCore::SetPageListRow(int row)
{
    // row is zero-based while SetRecNo counts from 1; rows outside the list are ignored.
    if (nbmtMemTablePageList.Active() && row >= 0 && row < nbmtMemTablePageList.RecordCount())
        nbmtMemTablePageList.SetRecNo(row + 1);
}

void PageWizardCore::DeletePageSetting()
{
    // Nothing happens on an inactive or empty list, on the placeholder (ID -1), or when askYesNo
    // is missing or answered no.
    TnbmtMemTable &list = nbmtMemTablePageList;
    if (!list.Active() || list.IsEmpty())
        return;
    const QVariant id = list.FieldByName(QStringLiteral("ID"))->Value();
    if (id.toInt() == -1)
        return;
    const QString name = list.FieldByName(QStringLiteral("PAGE_NAME"))->AsString();
    if (!FEnv.askYesNo || !FEnv.askYesNo(formatS(resStr(rsDeletePageSetting), {name})))
        return;
    if (!IBDataSetPageWizard.active())
        IBDataSetPageWizard.open();
    // Only the located row goes; a row that is no longer stored is only taken off the list.
    if (IBDataSetPageWizard.locate(QStringLiteral("ID"), {id}))
        IBDataSetPageWizard.deleteRow();
    // The list row goes either way, and the deletion is committed at once.
    list.Delete();
    FMain.CommitRetaining();
    Notify();
}

// ---- entering pages ----

void PageWizardCore::EnteringPage(int page, bool forward)
{
    // Page 0 reopens the dataset, which drops any unposted row and rebuilds the list.
    CurrentPage = page;
    switch (page) {
    case 0:
        if (IBDataSetPageWizard.active())
            OpenPageWizard();
        break;
    case 1: {
        // Page 1 acts only when moving forward. When the dataset browses, the list's current row
        // decides: a stored ID is located and edited, and anything else is appended with defaults
        // from PageWizardNewRecord. Anything else means the placeholder, an empty list, or an ID
        // no longer stored. Coming back from page 2 the row is still being edited and keeps its
        // values.
        if (!forward)
            break;
        bool keepStored = false;
        if (IBDataSetPageWizard.state() == data::DataSetState::Browse) {
            const TField *listId = nbmtMemTablePageList.Active() && !nbmtMemTablePageList.IsEmpty()
                                       ? nbmtMemTablePageList.FieldByName(QStringLiteral("ID"))
                                       : nullptr;
            const QVariant id = listId ? listId->Value() : QVariant();
            FKeptLayout.reset();
            bool stored = false;
            if (id.isValid() && id.toInt() != -1 && IBDataSetPageWizard.locate(QStringLiteral("ID"), {id})) {
                // Reopening the field list while still in browse lets its afterOpen reload the
                // assigned list of the located setting before edit begins; once editing,
                // ReloadAssignedList would skip.
                IBDataSetAssignedFields.close();
                IBDataSetAssignedFields.open();
                IBDataSetPageWizard.edit();
                // Puts the mask query on this setting's mask, which MaskWidth and ProposedPageName
                // read.
                FollowMask();
                const QString xml = Value(QStringLiteral("PAGE_XML")).toString();
                // A setting stored without a report (a blank PAGE_XML) leaves the engine's report as it is.
                if (PageSetupType != 2 && !xml.trimmed().isEmpty()) {
                    Engine->LoadReportXml(Engine->frxReport, xml);
                    stored = true;
                }
            } else {
                IBDataSetPageWizard.append();
            }
            // The row takes the wizard's current type, for edited and appended rows alike.
            SetValue(QStringLiteral("CATALOGUE_TYPE"), PageSetupType);
            keepStored = stored;
        }
        // The rest applies only while a row is edited or inserted.
        if (!Editing())
            break;
        // Autosizeable settings (type 2) are put on data position 1 with width type 0.
        if (PageSetupType == 2) {
            SetValue(QStringLiteral("DATA_POSITION"), 1);
            SetValue(QStringLiteral("DATA_WIDTH_TYPE"), 0);
        }
        UpdateEnabling();
        const TField *listId = nbmtMemTablePageList.Active() && !nbmtMemTablePageList.IsEmpty()
                                   ? nbmtMemTablePageList.FieldByName(QStringLiteral("ID"))
                                   : nullptr;
        // A new summary setting (type 1) starts with 5 summaries instead of the default 1 from
        // PageWizardNewRecord; settings opened from the list keep their stored count.
        if ((!listId || listId->AsInteger() == -1) && Value(QStringLiteral("CATALOGUE_TYPE")).toInt() == 1)
            SetValue(QStringLiteral("SUMMARY_COUNT"), 5);
        AssignedCount = nbmtMemTableAssignedFields.RecordCount();
        // The paper edits show the paper of the edited row; a typed paper its stored size.
        Updating = true;
        Finally done{[this] { Updating = false; }};
        if (TypedPaper()) {
            // The typed size is read from the row's page template; the branch below covers
            // templates without one.
            std::optional<QSizeF> size = TemplatePaperSize(Value(QStringLiteral("PAGE_TEMPLATE_XML")).toString());
            if (!size) {
                // Saved before typed sizes were kept: the paper it was printed on, the printer's first.
                ReportPage *page = Engine->FirstPage();
                page->setPaperSize(report::paperService().paperNumber(QLatin1String(kTypedPaperName)));
                page->setOrientation(Value(QStringLiteral("PAPER_ORIENTATION")).toInt());
                size = QSizeF(page->paperWidth(), page->paperHeight());
            }
            Edits.PaperWidth = size->width();
            Edits.PaperHeight = size->height();
        }
        // The engine's page takes the row's paper, and the edits are read back from it. So a named
        // paper shows its own size, and a typed one the size set just above.
        ApplyPaperToEngine();
        Edits.PaperWidth = Engine->FirstPage()->paperWidth();
        Edits.PaperHeight = Engine->FirstPage()->paperHeight();
        // The preview is built afresh; the band stored with the setting (or at least its columns
        // and rows) comes back onto it, unless what it was made for changes first.
        if (keepStored)
            KeepLayout();
        break;
    }
    case 2:
        // Each forward step onto page 2 rebuilds the preview from the row as it now stands.
        if (forward)
            ShowPreview();
        break;
    case 3:
        // For an edited row, saving as a copy is offered, and the name it entered with is kept so
        // SavePageSetting can tell a rename. A new row gets a proposed name and no copy option.
        if (!forward)
            break;
        if (IBDataSetPageWizard.state() == data::DataSetState::Edit) {
            Enabled.SaveCopy = true;
            EntryPageName = Value(QStringLiteral("PAGE_NAME")).toString();
        } else if (IBDataSetPageWizard.state() == data::DataSetState::Insert) {
            EntryPageName = ProposedPageName();
            Enabled.SaveCopy = false;
            SaveCopyChecked = false;
        }
        break;
    default:
        break;
    }
    Notify();
}

QString PageWizardCore::ProposedPageName() const
{
    // The name joins resource texts with the current mask's DESCR; type 2 names no mask. The
    // const_cast lets this const method read the query's current row.
    const int type = Value(QStringLiteral("CATALOGUE_TYPE")).toInt();
    auto &masks = const_cast<data::Query &>(IBQueryMasks);
    const QString descr =
        masks.active() && !masks.eof() ? masks.fieldByName(QStringLiteral("DESCR")).asString() : QString();
    switch (type) {
    case 1:
        return resStr(rsPageSettingFor) + descr + resStr(rsWithSummary);
    case 2:
        return resStr(rsPageSettingFor) + resStr(rsAutosizeable);
    default:
        return resStr(rsPageSettingFor) + descr;
    }
}

// ---- the edited row ----

bool PageWizardCore::Editing() const
{
    // True for edit and insert; every other state counts as not editing.
    const data::DataSetState s = IBDataSetPageWizard.state();
    return s == data::DataSetState::Edit || s == data::DataSetState::Insert;
}

QVariant PageWizardCore::Value(const QString &column) const
{
    // Returns an invalid QVariant when the dataset is closed, or when it is on record 0 outside
    // edit. Callers then get 0 or an empty string from toInt or toString: DATA_POSITION reads 0
    // and TypedPaper is false.
    auto &ds = const_cast<data::DataSet &>(IBDataSetPageWizard);
    if (!ds.active() || (ds.recNo() == 0 && !Editing()))
        return {};
    return ds.fieldByName(column).value();
}

void PageWizardCore::SetValue(const QString &column, const QVariant &value)
{
    IBDataSetPageWizard.setField(column, value);
}

void PageWizardCore::PageWizardNewRecord()
{
    // Defaults come from the general catalogue settings when they exist, and the mask from the
    // mask query's current row. SUMMARY_COUNT starts at 1 and ID at 0, which PageWizardBeforePost
    // reads as not yet numbered.
    auto set = [this](const char *column, const QVariant &v) { SetValue(QLatin1String(column), v); };
    if (GeneralSettingsCore *s = FMain.CatalogueSettings) {
        set("PAPER_NAME", s->GetPaperName());
        set("PAPER_ORIENTATION", int(s->GetPaperOrientation()));
        set("FONT_NAME", s->GetFontName());
        set("FONT_SIZE", int(s->GetFontSize()));
        set("FONT_ALIGNMENT", int(s->GetFontAlignment()));
        set("DATA_POSITION", int(s->GetDataPosition()));
        set("DATA_WIDTH_TYPE", int(s->GetDataWidthType()));
        set("DATA_WIDTH", int(s->GetDataWidth()));
        set("DATA_ON_WHOLE_ROW", int(s->GetDataOnWholeRow()));
        set("PICTURE_SHOW_BORDER", int(s->GetPictureShowBorder()));
        set("PAGE_TEMPLATE_XML", s->GetPageTemplateXml());
    }
    if (IBQueryMasks.active() && !IBQueryMasks.eof())
        set("ID_MASK", IBQueryMasks.fieldByName(QStringLiteral("ID")).value());
    set("AUTOSIZE_SORT_MASKS", 0);
    set("SUMMARY_COUNT", 1);
    set("CATALOGUE_TYPE", PageSetupType);
    set("ID", 0);
    // While a copy or a restore fills the row, its own values follow straight away, so the width
    // rule is not applied to the defaults.
    if (!FCopying)
        DataWidthRule();
}

bool PageWizardCore::PageWizardBeforePost()
{
    // ID 0 draws a new number from the generator; SaveCopy relies on this by setting ID 0 on the
    // copy.
    if (Value(QStringLiteral("ID")).toInt() == 0) {
        IBSQLPageSettings.execute();
        SetValue(QStringLiteral("ID"), IBSQLPageSettings.value(QStringLiteral("ID")).toInt());
    }
    // An autosizeable setting (type 2) is stored with mask -1, whatever mask was chosen.
    if (Value(QStringLiteral("CATALOGUE_TYPE")).toInt() == 2)
        SetValue(QStringLiteral("ID_MASK"), -1);
    return true;
}

void PageWizardCore::PageWizardAfterPost()
{
    // Runs after the row is stored, so the field list is written under the row's final ID.
    SaveAssignedFields();
}

void PageWizardCore::PostEdited()
{
    // FPosting keeps ReloadAssignedList idle during the post. SaveAssignedFields may open the
    // field list dataset, and that open's afterOpen would otherwise replace the in-memory list
    // with the stored one before it is written.
    FPosting = true;
    Finally done{[this] { FPosting = false; }};
    IBDataSetPageWizard.post();
}

void PageWizardCore::AssignedFieldsNewRecord()
{
    // ID 0 and the current setting's ID tie each new field row to the page setting being posted.
    IBDataSetAssignedFields.setField(QStringLiteral("ID"), 0);
    IBDataSetAssignedFields.setField(QStringLiteral("PAGE_SETTINGS_ID"),
                                     IBDataSetPageWizard.fieldByName(QStringLiteral("ID")).value());
}

void PageWizardCore::FollowMask()
{
    // Moves the mask query onto the row whose ID equals the setting's ID_MASK. Without a match the
    // query is left on its last row; without an ID_MASK it is not moved.
    const QVariant id = Value(QStringLiteral("ID_MASK"));
    if (!id.isValid() || !IBQueryMasks.active())
        return;
    for (int row = 1; row <= IBQueryMasks.recordCount(); ++row) {
        IBQueryMasks.moveTo(row);
        if (IBQueryMasks.fieldByName(QStringLiteral("ID")).value().toInt() == id.toInt())
            return;
    }
}

// ---- rules of the second page ----

void PageWizardCore::UpdateEnabling()
{
    // Outside edit the wizard's type decides. Type 2 disables position, width, mask and layout
    // edits and enables sorting by mask. Type 1 alone enables the summary. The custom width edit
    // follows width type 1.
    const int type = Editing() ? Value(QStringLiteral("CATALOGUE_TYPE")).toInt() : PageSetupType;
    Enabled.DataPosition = Enabled.DataWidth = Enabled.Mask = Enabled.LayoutEdits = type != 2;
    Enabled.SortByMask = type == 2;
    Enabled.Summary = type == 1;
    Enabled.CustomWidth = Value(QStringLiteral("DATA_WIDTH_TYPE")).toInt() == 1;
}

void PageWizardCore::SetDataPosition(int position)
{
    // Setting a position re-applies the side rule at once, which may also change width type and
    // width.
    SetValue(QStringLiteral("DATA_POSITION"), position);
    DataPositionRule();
    Notify();
}

void PageWizardCore::SetDataWidthType(int type)
{
    // The width rule may refuse automatic width at once, with a warning.
    SetValue(QStringLiteral("DATA_WIDTH_TYPE"), type);
    DataWidthRule();
    Notify();
}

void PageWizardCore::SetMask(int maskId)
{
    // Only automatic width (type 0) follows the new mask's width; a custom width stays as typed.
    SetValue(QStringLiteral("ID_MASK"), maskId);
    FollowMask();
    if (Value(QStringLiteral("DATA_WIDTH_TYPE")).toInt() == 0)
        DataWidthRule();
    Notify();
}

void PageWizardCore::SetPageName(const QString &name)
{
    // An empty box is no name: the database refuses the setting instead of storing a blank name.
    SetValue(QStringLiteral("PAGE_NAME"), name.isEmpty() ? QVariant() : QVariant(name));
}

void PageWizardCore::DataPositionRule()
{
    // Data beside the picture (positions 2 and 3) needs a custom width. If data plus mask exceeds
    // the printable width, the data width is cut to what is left: printable 190 mm, mask 60 and
    // data 150 give 210, so the width becomes 130.
    const int p = Value(QStringLiteral("DATA_POSITION")).toInt();
    if ((p == 2 || p == 3) && Editing()) {
        if (Value(QStringLiteral("DATA_WIDTH_TYPE")).toInt() != 1) {
            SetValue(QStringLiteral("DATA_WIDTH_TYPE"), 1);
            DataWidthRule();
        }
        const double printable = PrintableWidth();
        if (Value(QStringLiteral("DATA_WIDTH")).toDouble() + MaskWidth() > printable)
            SetValue(QStringLiteral("DATA_WIDTH"), int(std::nearbyint(printable - MaskWidth())));
    }
    UpdateEnabling();
}

void PageWizardCore::DataWidthRule()
{
    // Automatic width beside the picture is refused: the row turns to custom width, with a warning
    // when warningOk is set.
    const int p = Value(QStringLiteral("DATA_POSITION")).toInt();
    const int t = Value(QStringLiteral("DATA_WIDTH_TYPE")).toInt();
    const bool side = p == 2 || p == 3;
    if (side && t == 0) {
        if (Editing()) {
            SetValue(QStringLiteral("DATA_WIDTH_TYPE"), 1);
            if (FEnv.warningOk)
                FEnv.warningOk(resStr(rsAutoWidthSide));
        }
        UpdateEnabling();
        return;
    }
    // Automatic width, or a custom width still at 0, is filled in. Data above or below the picture
    // takes the mask's width, for example 60. Beside it, the data takes the room left next to the
    // mask, for example 190 - 60 = 130. Values are rounded to whole millimetres.
    if ((t == 0 || (t == 1 && Value(QStringLiteral("DATA_WIDTH")).toDouble() == 0)) && Editing()) {
        const double width = side ? PrintableWidth() - MaskWidth() : MaskWidth();
        SetValue(QStringLiteral("DATA_WIDTH"), int(std::nearbyint(width)));
    }
    UpdateEnabling();
}

// ---- field lists ----

QStringList PageWizardCore::AssignedFieldNames()
{
    // Names in ByPosition order, so the result follows FIELDPOSITION.
    QStringList names;
    for (int row = 0; row < nbmtMemTableAssignedFields.RecordCount(); ++row)
        names << fieldText(nbmtMemTableAssignedFields, row, QStringLiteral("FIELDNAME"));
    return names;
}

QStringList PageWizardCore::AvailableFieldNames()
{
    // The filter hides assigned fields, so only unassigned names are listed.
    QStringList names;
    for (int row = 0; row < nbmtMemTableAvailableFields.RecordCount(); ++row)
        names << fieldText(nbmtMemTableAvailableFields, row, QStringLiteral("FIELDNAME"));
    return names;
}

void PageWizardCore::AssignField()
{
    // Copies the available table's current row to the end of the assigned list, with every font
    // flag at 0. An empty table, or a name that is already assigned, adds nothing. With three
    // fields assigned, the new one gets position 4.
    TnbmtMemTable &avail = nbmtMemTableAvailableFields;
    TnbmtMemTable &assigned = nbmtMemTableAssignedFields;
    if (avail.IsEmpty())
        return;
    const QString name = avail.FieldByName(QStringLiteral("FIELDNAME"))->AsString();
    if (AssignedFieldNames().contains(name))
        return;
    // The list runs 1 .. n without holes, so the new field goes last under a position of its own.
    AssignedCount = assigned.RecordCount();
    assigned.Append();
    assigned.FieldByName(QStringLiteral("FIELDPOSITION"))->SetValue(AssignedCount + 1);
    for (const char *flag : {"FONT_BOLD", "FONT_ITALIC", "FONT_UNDERLINE", "FONT_STRIKEOUT"})
        assigned.FieldByName(QLatin1String(flag))->SetValue(0);
    for (const char *column : {"FIELDNAME", "FIELDTYPE", "FIELDSIZE", "FIELDFORMAT", "INT_FIELDNAME"})
        assigned.FieldByName(QLatin1String(column))
            ->SetValue(avail.FieldByName(QLatin1String(column))->Value());
    assigned.Post();
    AssignedCount = assigned.RecordCount();
}

void PageWizardCore::ForEachRow(TnbmtMemTable &table, const std::vector<int> &rows,
                                const std::function<void()> &action)
{
    // One row is the grid's current row: it is acted on even when the selection lies outside.
    if (rows.size() == 1) {
        if (rows[0] >= 0 && rows[0] < table.RecordCount())
            table.SetRecNo(rows[0] + 1);
        action();
        return;
    }
    // With several rows, rows outside the table are skipped and the busy indicator is shown; its
    // Finally clears it even when an action throws.
    if (FEnv.setBusy)
        FEnv.setBusy(true);
    Finally busy{[this] {
        if (FEnv.setBusy)
            FEnv.setBusy(false);
    }};
    for (int row : rows) {
        if (row < 0 || row >= table.RecordCount())
            continue;
        table.SetRecNo(row + 1);
        action();
    }
}

void PageWizardCore::AssignSelectedFields(const std::vector<int> &rows)
{
    TnbmtMemTable &avail = nbmtMemTableAvailableFields;
    // ASSIGNED flags are set only after the loop, in MarkAssignedFields, so the filtered available
    // rows keep their positions while the selection is walked.
    avail.DisableControls();
    Finally release{[this] {
        nbmtMemTableAvailableFields.EnableControls();
        MarkAssignedFields();
        Notify();
    }};
    ForEachRow(avail, rows, [this] { AssignField(); });
}

void PageWizardCore::AssignAllFields()
{
    // Every row the available table shows, which are exactly the unassigned fields.
    std::vector<int> rows;
    for (int row = 0; row < nbmtMemTableAvailableFields.RecordCount(); ++row)
        rows.push_back(row);
    AssignSelectedFields(rows);
}

void PageWizardCore::MarkAssignedFields()
{
    // Sets ASSIGNED on the available row of each assigned name. Locate sees only visible rows, so
    // names already hidden are skipped.
    TnbmtMemTable &avail = nbmtMemTableAvailableFields;
    for (const QString &name : AssignedFieldNames()) {
        if (!avail.Locate(QStringLiteral("FIELDNAME"), {name}))
            continue;
        avail.Edit();
        avail.FieldByName(QStringLiteral("ASSIGNED"))->SetValue(true);
        avail.Post();
    }
    avail.First();
}

void PageWizardCore::UnassignField()
{
    // The filter is off while the field is looked up, since an assigned field's row is hidden.
    // Turning it on again in the Finally shows that row once more, now unassigned. The assigned
    // row itself stays until DropUnassignedFields.
    TnbmtMemTable &avail = nbmtMemTableAvailableFields;
    if (nbmtMemTableAssignedFields.IsEmpty())
        return;
    const QString name = nbmtMemTableAssignedFields.FieldByName(QStringLiteral("FIELDNAME"))->AsString();
    avail.DisableControls();
    avail.SetFiltered(false);
    Finally refilter{[&avail] {
        avail.SetFiltered(true);
        avail.EnableControls();
    }};
    if (avail.Locate(QStringLiteral("FIELDNAME"), {name})) {
        avail.Edit();
        avail.FieldByName(QStringLiteral("ASSIGNED"))->SetValue(false);
        avail.Post();
    }
}

void PageWizardCore::UnassignSelectedFields(const std::vector<int> &rows)
{
    // The assigned rows stay in place while the selection is walked; DropUnassignedFields then
    // removes every name now visible among the available fields.
    TnbmtMemTable &assigned = nbmtMemTableAssignedFields;
    if (assigned.IsEmpty())
        return;
    assigned.DisableControls();
    Finally release{[this] {
        nbmtMemTableAssignedFields.EnableControls();
        DropUnassignedFields();
        Notify();
    }};
    ForEachRow(assigned, rows, [this] { UnassignField(); });
}

void PageWizardCore::UnassignAllFields()
{
    // Every assigned row, by zero-based position.
    std::vector<int> rows;
    for (int row = 0; row < nbmtMemTableAssignedFields.RecordCount(); ++row)
        rows.push_back(row);
    UnassignSelectedFields(rows);
}

void PageWizardCore::DropUnassignedFields()
{
    // Deletes each assigned name that shows among the unassigned fields, renumbering after each
    // deletion. Deleting position 2 of 1, 2, 3 leaves 1, 2.
    TnbmtMemTable &assigned = nbmtMemTableAssignedFields;
    for (const QString &name : AvailableFieldNames()) {
        if (!assigned.Locate(QStringLiteral("FIELDNAME"), {name}))
            continue;
        assigned.Delete();
        RenumberAssigned();
    }
    AssignedCount = assigned.RecordCount();
}

void PageWizardCore::RenumberAssigned()
{
    TnbmtMemTable &assigned = nbmtMemTableAssignedFields;
    // Bookmark 0 stands for no current row. All bookmarks are taken in index order before any
    // write, so the new numbers follow the order as it stood. Positions 5, 6, 7 become 1, 2, 3,
    // and unchanged positions are not rewritten.
    const TnbmtMemTable::TBookmark current = assigned.IsEmpty() ? 0 : assigned.GetBookmark();
    std::vector<TnbmtMemTable::TBookmark> order;
    for (assigned.First(); !assigned.Eof(); assigned.Next())
        order.push_back(assigned.GetBookmark());
    for (size_t i = 0; i < order.size(); ++i) {
        assigned.GotoBookmark(order[i]);
        TField *pos = assigned.FieldByName(QStringLiteral("FIELDPOSITION"));
        if (pos->AsInteger() != qint64(i + 1)) {
            assigned.Edit();
            pos->SetValue(int(i + 1));
            assigned.Post();
        }
    }
    if (current && assigned.BookmarkValid(current))
        assigned.GotoBookmark(current);
    AssignedCount = assigned.RecordCount();
}

int PageWizardCore::MoveAssignedField(const QString &direction)
{
    // Direction is "UP" or "DOWN"; any other value, or a move past either end, leaves the list as
    // it is and returns the current zero-based row. Positions must run 1 .. n for the neighbour
    // test to hold.
    TnbmtMemTable &assigned = nbmtMemTableAssignedFields;
    if (assigned.IsEmpty())
        return -1;
    const QString pos = QStringLiteral("FIELDPOSITION");
    const int p = int(assigned.FieldByName(pos)->AsInteger());
    const bool up = direction == QLatin1String("UP");
    const bool down = direction == QLatin1String("DOWN");
    if (!((up && p > 1) || (down && p < assigned.RecordCount())))
        return assigned.RecNo() - 1;
    int q = p;
    auto setPosition = [&](int value) {
        assigned.Edit();
        assigned.FieldByName(pos)->SetValue(value);
        assigned.Post();
    };
    // The moved field ends at q; it becomes the current row, also after an error.
    Finally select{[&] {
        assigned.Locate(pos, {q});
        Notify();
    }};
    if (up)
        assigned.Prior();
    else
        assigned.Next();
    // Swaps positions with the neighbour through 0, so no two rows share a value and each Locate
    // finds one row. Moving 3 up: the neighbour's 2 becomes 0, the moved field takes 2, the
    // neighbour takes 3, and 1 is returned.
    q = int(assigned.FieldByName(pos)->AsInteger());
    setPosition(0);
    if (assigned.Locate(pos, {p}))
        setPosition(q);
    if (assigned.Locate(pos, {0}))
        setPosition(p);
    return q - 1;
}

void PageWizardCore::SetFontFlag(int row, const QString &column, bool checked)
{
    // Checked flags are stored as -1 and cleared ones as 0; rows outside the list are ignored.
    TnbmtMemTable &assigned = nbmtMemTableAssignedFields;
    if (row < 0 || row >= assigned.RecordCount())
        return;
    assigned.SetRecNo(row + 1);
    assigned.Edit();
    assigned.FieldByName(column)->SetValue(checked ? -1 : 0);
    assigned.Post();
    Notify();
}

void PageWizardCore::ReloadAssignedList()
{
    // Skipped while a row is edited or posted, so the unsaved in-memory list is not replaced by
    // the stored one.
    if (Editing() || FPosting)
        return;
    TnbmtMemTable &assigned = nbmtMemTableAssignedFields;
    if (!assigned.Active())
        return;
    assigned.DisableControls();
    {
        Finally enable{[&assigned] { assigned.EnableControls(); }};
        assigned.EmptyTable();
        if (IBDataSetAssignedFields.active()) {
            for (IBDataSetAssignedFields.first(); !IBDataSetAssignedFields.eof();
                 IBDataSetAssignedFields.next()) {
                assigned.Append();
                for (const char *column : kAssignedColumns)
                    assigned.FieldByName(QLatin1String(column))
                        ->SetValue(IBDataSetAssignedFields.fieldByName(QLatin1String(column)).value());
                assigned.Post();
            }
        }
        // A stored list may start anywhere (5, 6, 7 ...) or hold holes and repeats; the wizard's moves
        // and new fields rely on positions running 1 .. n.
        RenumberAssigned();
        assigned.First();
    }
    // The available list is rebuilt and the reloaded names are hidden again, so the two lists
    // never show the same field.
    OpenAvailableFields();
    MarkAssignedFields();
    nbmtMemTableAvailableFields.First();
    Notify();
}

// ---- saving and closing ----

int PageWizardCore::CountPageSettings(const QVariant &name)
{
    // The number of stored settings with exactly this name.
    IBDataSetPageWizardExist.setParam(QStringLiteral("PAGE_NAME"), name);
    IBDataSetPageWizardExist.execute();
    return IBDataSetPageWizardExist.value(QStringLiteral("CNT")).toInt();
}

bool PageWizardCore::SavePageSetting()
{
    // Outside edit nothing is stored and true is returned. Before any name check, the row receives
    // the page template and the report; type 2 stores an empty PAGE_XML.
    if (Editing()) {
        // A name of blanks only would be stored as a setting nobody can tell apart.
        if (Value(QStringLiteral("PAGE_NAME")).toString().trimmed().isEmpty()) {
            if (FEnv.confirmOk)
                FEnv.confirmOk(resStr(rsNameBlank));
            return false;
        }
        MakePageTemplateXml();
        const int type = Value(QStringLiteral("CATALOGUE_TYPE")).toInt();
        SetValue(QStringLiteral("PAGE_XML"),
                 type == 2 ? QString() : QString::fromLatin1(report::saveReportXml(Engine->frxReport)));
        const QVariant name = Value(QStringLiteral("PAGE_NAME"));
        const bool copy = Enabled.SaveCopy && SaveCopyChecked;
        if (IBDataSetPageWizard.state() == data::DataSetState::Edit) {
            // Renaming an edited row to a taken name is refused. Keeping the name while saving a
            // copy is refused too, since the copy would share it.
            if (name.toString() != EntryPageName) {
                if (CountPageSettings(name) > 0) {
                    if (FEnv.confirmOk)
                        FEnv.confirmOk(resStr(rsNameExists));
                    return false;
                }
            } else if (copy && CountPageSettings(name) > 0) {
                if (FEnv.confirmOk)
                    FEnv.confirmOk(resStr(rsNameExistsNew));
                return false;
            }
            if (copy)
                StoreAtomically([this] { SaveCopy(); });
            else
                StoreAtomically([this] { PostEdited(); });
        } else if (CountPageSettings(name) == 0) {
            StoreAtomically([this] { PostEdited(); });
        } else if (FEnv.askYesNo && FEnv.askYesNo(resStr(rsNameOverwrite))) {
            // The settings of that name go only together with the new row and its field list.
            StoreAtomically([this, name] {
                IBSQLDataSetPageWizardDelete.setParam(QStringLiteral("PAGE_NAME"), name);
                IBSQLDataSetPageWizardDelete.execute();
                PostEdited();
            });
        }
    }
    Notify();
    return true;
}

void PageWizardCore::StoreAtomically(const std::function<void()> &write)
{
    // What the wizard showed before the save, to come back to when the save fails half-way.
    const data::DataSetState state = IBDataSetPageWizard.state();
    // A snapshot of the dataset's state, its values, the ID it was read with, and a copy of the
    // assigned list; after a failure these rebuild the edit as it was.
    std::vector<QVariant> values;
    for (int i = 0; i < IBDataSetPageWizard.fieldCount(); ++i)
        values.push_back(IBDataSetPageWizard.currentValue(i));
    const QVariant oldId = IBDataSetPageWizard.oldValue(IBDataSetPageWizard.fieldIndex(QStringLiteral("ID")));
    TnbmtMemTable fields;
    defineAssignedList(fields);
    fields.Open();
    fields.AppendFrom(nbmtMemTableAssignedFields);

    // The savepoint lets a failure undo the write's SQL without ending the transaction.
    data::Sql savepoint(FMain.IBDatabase);
    savepoint.setSql(QStringLiteral("SAVEPOINT QZL_PAGE_SAVE"));
    savepoint.execute();
    try {
        FSaving = true;
        Finally done{[this] { FSaving = false; }};
        write();
    } catch (...) {
        IBDataSetAssignedFields.cancel(); // the field row that failed
        data::Sql undo(FMain.IBDatabase);
        undo.setSql(QStringLiteral("ROLLBACK TO SAVEPOINT QZL_PAGE_SAVE"));
        undo.execute();
        // An unchanged state means the row is still being edited with its values, and only the
        // rollback was needed.
        if (IBDataSetPageWizard.state() != state) {
            // The row was posted (or a copy begun) before the error: the datasets read the catalogue
            // as the rollback left it, and the edited values come back for another try.
            if (Editing())
                IBDataSetPageWizard.cancel();
            OpenPageWizard();
            // FCopying keeps the width rule out of the append, so the snapshot's values go in
            // unchanged. An edit is resumed on the old ID when that row is found; otherwise a new
            // row is appended.
            FCopying = true;
            Finally copied{[this] { FCopying = false; }};
            if (state == data::DataSetState::Edit && IBDataSetPageWizard.locate(QStringLiteral("ID"), {oldId}))
                IBDataSetPageWizard.edit();
            else
                IBDataSetPageWizard.append();
            for (int i = 0; i < IBDataSetPageWizard.fieldCount() && i < int(values.size()); ++i)
                IBDataSetPageWizard.setFieldValue(i, values[size_t(i)]);
            nbmtMemTableAssignedFields.EmptyTable();
            nbmtMemTableAssignedFields.AppendFrom(fields);
            nbmtMemTableAssignedFields.First();
            AssignedCount = nbmtMemTableAssignedFields.RecordCount();
            Notify();
        }
        // The error still reaches the caller after the restore; only a successful write is
        // committed.
        throw;
    }
    FMain.CommitRetaining();
}

void PageWizardCore::SaveCopy()
{
    // Every current value is kept except ID, which becomes 0 so PageWizardBeforePost numbers the
    // copy as a new row.
    std::vector<QVariant> kept;
    const int idIndex = IBDataSetPageWizard.fieldIndex(QStringLiteral("ID"));
    for (int i = 0; i < IBDataSetPageWizard.fieldCount(); ++i)
        kept.push_back(i == idIndex ? QVariant(0) : IBDataSetPageWizard.currentValue(i));
    nbmtMemTableAssignedEditFields.EmptyTable();
    // The list is parked in the spare table because the cancel reloads the stored list over the
    // in-memory one.
    nbmtMemTableAssignedEditFields.AppendFrom(nbmtMemTableAssignedFields);
    // The stored setting stays as it was; the cancel reloads its field list.
    IBDataSetPageWizard.cancel();
    {
        FCopying = true;
        Finally done{[this] { FCopying = false; }};
        IBDataSetPageWizard.insert();
    }
    for (int i = 0; i < IBDataSetPageWizard.fieldCount(); ++i)
        IBDataSetPageWizard.setFieldValue(i, kept[size_t(i)]);
    nbmtMemTableAssignedFields.EmptyTable();
    nbmtMemTableAssignedFields.AppendFrom(nbmtMemTableAssignedEditFields);
    PostEdited();
}

void PageWizardCore::SaveAssignedFields()
{
    // Replaces the stored list as a whole: every field row of this setting is deleted, then each
    // in-memory row is appended anew in position order.
    const QVariant id = IBDataSetPageWizard.fieldByName(QStringLiteral("ID")).value();
    IBSQLAssignedFieldDeleteExisting.setParam(QStringLiteral("ID"), id);
    IBSQLAssignedFieldDeleteExisting.execute();
    if (!IBDataSetAssignedFields.active()) {
        IBDataSetAssignedFields.setParam(QStringLiteral("ID"), id);
        IBDataSetAssignedFields.open();
    }
    TnbmtMemTable &assigned = nbmtMemTableAssignedFields;
    assigned.DisableControls();
    const TnbmtMemTable::TBookmark current = assigned.IsEmpty() ? 0 : assigned.GetBookmark();
    Finally restore{[&assigned, current] {
        if (current && assigned.BookmarkValid(current))
            assigned.GotoBookmark(current);
        assigned.EnableControls();
    }};
    for (assigned.First(); !assigned.Eof(); assigned.Next()) {
        IBDataSetAssignedFields.append();
        for (int i = 0; i < IBDataSetAssignedFields.fieldCount(); ++i) {
            // Only columns that also exist in the in-memory list are copied. ID and
            // PAGE_SETTINGS_ID are skipped here and come from AssignedFieldsNewRecord.
            const QString column = IBDataSetAssignedFields.fieldDef(i).name;
            if (column == QLatin1String("ID") || column == QLatin1String("PAGE_SETTINGS_ID"))
                continue;
            if (const TField *f = assigned.FindField(column))
                IBDataSetAssignedFields.setFieldValue(i, f->Value());
        }
        IBDataSetAssignedFields.setField(QStringLiteral("ID"), 0);
        IBDataSetAssignedFields.post(); // committed after the post
    }
}

bool PageWizardCore::ConfirmCloseUnsaved()
{
    // Without an unposted row the wizard may close. After a yes the row is dropped and closing is
    // allowed; after a no, or with no askYesNo, closing is allowed only on page 0.
    if (!Editing())
        return true;
    if (FEnv.askYesNo && FEnv.askYesNo(resStr(rsNotSaved))) {
        IBDataSetPageWizard.cancel();
        Notify();
        return true;
    }
    return CurrentPage == 0;
}

// ---- layout ----

void PageWizardCore::ApplyPaperToEngine()
{
    // A typed paper with positive edits becomes a custom page of exactly that size, kept also as
    // Engine->TypedPaperSize. Otherwise the row's paper name is looked up by number, and the typed
    // size is cleared.
    report::PaperService &papers = report::paperService();
    const int orientation = Value(QStringLiteral("PAPER_ORIENTATION")).toInt();
    ReportPage *page = Engine->FirstPage();
    if (TypedPaper() && Edits.PaperWidth > 0 && Edits.PaperHeight > 0) {
        // A typed size is a custom page of that size, as the edits show it.
        page->setPaperSize(report::kCustomPaper);
        page->setOrientation(orientation);
        page->setPaperWidth(Edits.PaperWidth);
        page->setPaperHeight(Edits.PaperHeight);
        Engine->TypedPaperSize = QSizeF(Edits.PaperWidth, Edits.PaperHeight);
        papers.setViewParameters({report::kCustomPaper, Edits.PaperWidth, Edits.PaperHeight, orientation});
        return;
    }
    Engine->TypedPaperSize.reset();
    const int number = papers.paperNumber(Value(QStringLiteral("PAPER_NAME")).toString());
    page->setPaperSize(number);
    page->setOrientation(orientation);
    papers.setViewParameters({number, Edits.PaperWidth, Edits.PaperHeight, orientation});
}

double PageWizardCore::PrintableWidth()
{
    // Re-applies the row's paper first, so the width always follows the current paper: paper 210
    // mm with margins of 10 and 10 gives 190 mm.
    ApplyPaperToEngine();
    const ReportPage *page = Engine->FirstPage();
    return page->paperWidth() - page->leftMargin() - page->rightMargin();
}

double PageWizardCore::PrintableHeight()
{
    // Header and footer heights come from the edits: 297 - 10 - 10 - 20 - 15 leaves 242 mm for
    // rows.
    ApplyPaperToEngine();
    const ReportPage *page = Engine->FirstPage();
    return page->paperHeight() - page->topMargin() - page->bottomMargin() - Edits.HeaderHeight -
           Edits.FooterHeight;
}

double PageWizardCore::MaskWidth() const
{
    // The current mask row's MM_WIDTH in millimetres. No row, or a width of 0, counts as 1, so the
    // column count below never divides by zero.
    auto &masks = const_cast<data::Query &>(IBQueryMasks);
    const double width =
        masks.active() && !masks.eof() ? masks.fieldByName(QStringLiteral("MM_WIDTH")).asInteger() : 0;
    return width == 0 ? 1 : width;
}

double PageWizardCore::CustomDataWidth() const
{
    // A DATA_WIDTH of 0 counts as 1 mm, as for the mask.
    const double width = Value(QStringLiteral("DATA_WIDTH")).toDouble();
    return width == 0 ? 1 : width;
}

double PageWizardCore::DataBlockWidth() const
{
    // Data above or below the picture shares its column, so the wider of the two decides.
    return std::max(MaskWidth(), CustomDataWidth());
}

int PageWizardCore::DefaultColumnCount()
{
    // Columns that fit whole into the printable width, at least one. Printable 190 with mask 60
    // and data 50 above it gives block 60 and 3 columns. Beside it gives 60 + 50 = 110 and 1
    // column.
    const double printable = PrintableWidth();
    const int position = Value(QStringLiteral("DATA_POSITION")).toInt();
    // A position outside 0-3 counts as data over or under the picture.
    const double block = position == 2 || position == 3 ? MaskWidth() + CustomDataWidth() : DataBlockWidth();
    const int count = int(std::trunc(printable / block));
    return count < 1 ? 1 : count;
}

double PageWizardCore::DefaultColumnWidth()
{
    // Printable width shared evenly: 190 mm over 3 columns is about 63.33 mm each.
    return PrintableWidth() / DefaultColumnCount();
}

void PageWizardCore::BuildPreviewReport(bool openDesigner)
{
    // The busy indicator is cleared by the Finally even when the build throws.
    if (FEnv.setBusy)
        FEnv.setBusy(true);
    Finally busy{[this] {
        if (FEnv.setBusy)
            FEnv.setBusy(false);
    }};
    // The build gives the page the margins of the setting's page template: the default columns are
    // worked out on those, not on the margins of the report shown before.
    const QString frame = Value(QStringLiteral("PAGE_TEMPLATE_XML")).toString();
    if (!frame.trimmed().isEmpty()) {
        report::Report temporary;
        report::loadReportXml(temporary, frame.toUtf8());
        if (const ReportPage *t = temporary.page(0)) {
            ApplyPaperToEngine();
            Engine->FirstPage()->setMargins(t->leftMargin(), t->topMargin(), t->rightMargin(), t->bottomMargin());
        }
    }
    // Counted only now, after the template's margins are on the engine's page.
    const int columns = DefaultColumnCount();
    const double columnWidth = DefaultColumnWidth();
    const double printable = PrintableWidth();
    const double paperHeight = Engine->FirstPage()->paperHeight();
    // A print of the preview is named after the page setting.
    Engine->frxReport.setTitle(Value(QStringLiteral("PAGE_NAME")).toString().trimmed());
    Engine->BuildFromPageSetting(FPageRows, FAssignedRows, FMaskRows, columns, columnWidth, printable,
                                 paperHeight, openDesigner, true);
}

ReportObject *PageWizardCore::MasterBand()
{
    // Null when the built report has no master data band; every layout edit then stops short.
    return Engine->FirstPage()->findBand(ObjectKind::MasterData);
}

void PageWizardCore::CentreBand(ReportObject *band)
{
    // Only types 0 and 3 centre the band in its column width.
    const int type = Value(QStringLiteral("CATALOGUE_TYPE")).toInt();
    const int position = Value(QStringLiteral("DATA_POSITION")).toInt();
    // As the build does: data beside the picture keeps its place in the column.
    if (band && (type == 0 || type == 3) && position != 2 && position != 3)
        Engine->CentreInColumn(band, band->property("ColumnWidth").toDouble());
}

QStringList PageWizardCore::LayoutKey()
{
    // What the built band depends on: the listed columns, printable width and paper height to two
    // decimals, and the assigned names in order. A kept layout is reused only while this key
    // matches. Reading the printable width also re-applies the paper to the engine.
    QStringList key;
    for (const char *column : {"CATALOGUE_TYPE", "ID_MASK", "DATA_POSITION", "DATA_WIDTH_TYPE", "DATA_WIDTH",
                               "DATA_ON_WHOLE_ROW", "SUMMARY_COUNT", "PAPER_NAME", "PAPER_ORIENTATION"})
        key << Value(QLatin1String(column)).toString();
    key << QString::number(PrintableWidth(), 'f', 2);
    key << QString::number(Engine->FirstPage()->paperHeight(), 'f', 2);
    key << AssignedFieldNames();
    return key;
}

QStringList PageWizardCore::DesignKey()
{
    // Everything else the build writes into the band: fonts, alignment, the picture's frame, and
    // each printed field's font flags.
    QStringList key = LayoutKey();
    for (const char *column : {"FONT_NAME", "FONT_SIZE", "FONT_ALIGNMENT", "PICTURE_SHOW_BORDER",
                               "AUTOSIZE_SORT_MASKS"})
        key << Value(QLatin1String(column)).toString();
    for (int row = 0; row < nbmtMemTableAssignedFields.RecordCount(); ++row)
        for (const char *flag : {"FONT_BOLD", "FONT_ITALIC", "FONT_UNDERLINE", "FONT_STRIKEOUT"})
            key << fieldText(nbmtMemTableAssignedFields, row, QLatin1String(flag));
    return key;
}

void PageWizardCore::KeepLayout()
{
    // Stores the band's columns, column width and height with both keys and a clone of the band;
    // with no band, nothing is kept.
    const ReportObject *band = MasterBand();
    if (!band) {
        FKeptLayout.reset();
        return;
    }
    FKeptLayout = KeptLayout{LayoutKey(), band->property("Columns").toInt(),
                             band->property("ColumnWidth").toDouble(), band->height(), DesignKey(),
                             std::shared_ptr<const ReportObject>(band->clone())};
}

void PageWizardCore::RestoreLayout()
{
    // A changed layout key leaves the freshly built band alone.
    ReportObject *band = MasterBand();
    if (!band || !FKeptLayout || FKeptLayout->key != LayoutKey())
        return;
    if (FKeptLayout->band && FKeptLayout->designKey == DesignKey()) {
        // Nothing the band is built from changed: the band as stored or designed takes the place of
        // the built one, objects moved or added in the designer included.
        ReportPage *page = Engine->FirstPage();
        // Finds the built band's place among the page's children and the siblings behind it. Those
        // siblings are re-added in order after the copy, so they end up behind it again.
        const auto &children = page->children();
        size_t at = 0;
        while (at < children.size() && children[at].get() != band)
            ++at;
        std::vector<ReportObject *> after;
        for (size_t i = at + 1; i < children.size(); ++i)
            after.push_back(children[i].get());
        Engine->frxReport.deleteObject(band);
        band = Engine->frxReport.copyBand(*FKeptLayout->band, page);
        for (ReportObject *sibling : after) // the band keeps its place in the page's order
            page->addChild(page->takeChild(sibling));
        // Rows per page and band height are worked out again for the band now on the page.
        Engine->GetRowsPerPage(0, Engine->RowsPerPage, Engine->DataBandHeight);
        return;
    }
    // With a changed design key, only columns, column width and height carry over onto the built
    // band.
    band->setProperty("Columns", FKeptLayout->columns);
    band->setProperty("ColumnWidth", FKeptLayout->columnWidth);
    band->setHeight(FKeptLayout->bandHeight);
    CentreBand(band);
    Engine->GetRowsPerPage(0, Engine->RowsPerPage, Engine->DataBandHeight);
}

void PageWizardCore::Prepare()
{
    report::prepareReport(Engine->frxReport);
}

void PageWizardCore::ShowPreview()
{
    // Updating keeps the edit callbacks idle while the edits are filled from the preview. The
    // Finally unlocks the preview and notifies even when the build throws.
    Updating = true;
    if (FEnv.lockPreview)
        FEnv.lockPreview(true);
    Finally done{[this] {
        if (FEnv.lockPreview)
            FEnv.lockPreview(false);
        Updating = false;
        Notify();
    }};
    BuildPreviewReport(false);
    RestoreLayout();
    ReportPage *page = Engine->FirstPage();
    if (ReportObject *band = MasterBand()) {
        // Column width is converted to millimetres: 240 report units give about 63.5 mm. Without a
        // master band the edits show one column across the printable width.
        Edits.ColumnCount = band->property("Columns").toInt();
        Edits.ColumnOffset = band->property("ColumnWidth").toDouble() / kMm;
    } else {
        Edits.ColumnCount = 1;
        Edits.ColumnOffset = PrintableWidth();
    }
    Edits.RowCount = Engine->RowsPerPage;
    // Header and footer heights are read only when those bands exist; otherwise the earlier edits
    // stay.
    Edits.RowOffset = Engine->DataBandHeight / kMm;
    Edits.TopMargin = page->topMargin();
    Edits.LeftMargin = page->leftMargin();
    Edits.RightMargin = page->rightMargin();
    Edits.BottomMargin = page->bottomMargin();
    if (const ReportObject *header = page->findBand(ObjectKind::PageHeader))
        Edits.HeaderHeight = header->height() / kMm;
    if (const ReportObject *footer = page->findBand(ObjectKind::PageFooter))
        Edits.FooterHeight = footer->height() / kMm;
    Prepare();
}

QString PageWizardCore::MakePageTemplateXml()
{
    // Builds a one-page report holding only the frame: margins, page header and page footer, plus
    // the paper when it is custom. It is stored in PAGE_TEMPLATE_XML while a row is edited, and
    // returned either way.
    report::Report temporary;
    ReportPage *page = temporary.addPage(resStr(rsPage) + QLatin1Char('1'));
    const ReportPage *source = Engine->FirstPage();
    if (source->paperSize() == report::kCustomPaper) {
        // The frame keeps a typed paper's size: an autosizeable setting has no stored report for it.
        page->setPaperSize(report::kCustomPaper);
        page->setOrientation(source->orientation());
        page->setPaperWidth(source->paperWidth());
        page->setPaperHeight(source->paperHeight());
    }
    page->setMargins(source->leftMargin(), source->topMargin(), source->rightMargin(),
                     source->bottomMargin());
    Engine->CopyBand(Engine->frxReport, temporary, ObjectKind::PageHeader, 0, 0, 0);
    Engine->CopyBand(Engine->frxReport, temporary, ObjectKind::PageFooter, 0, 0, 0);
    const QString xml = QString::fromLatin1(report::saveReportXml(temporary));
    if (Editing())
        SetValue(QStringLiteral("PAGE_TEMPLATE_XML"), xml);
    return xml;
}

void PageWizardCore::Advanced()
{
    // The busy indicator is off while the designer is open and back on afterwards; the Finally
    // clears everything even when the designer throws.
    if (FEnv.lockPreview)
        FEnv.lockPreview(true);
    Updating = true;
    if (FEnv.setBusy)
        FEnv.setBusy(true);
    Finally done{[this] {
        if (FEnv.lockPreview)
            FEnv.lockPreview(false);
        Updating = false;
        if (FEnv.setBusy)
            FEnv.setBusy(false);
        Notify();
    }};
    const bool autosizeable = Value(QStringLiteral("CATALOGUE_TYPE")).toInt() == 2;
    // An autosizeable setting designs only its frame: the template is loaded before the designer,
    // and after it the frame is read again and the preview rebuilt on it.
    if (autosizeable)
        Engine->LoadReportXml(Engine->frxReport, MakePageTemplateXml());
    if (FEnv.setBusy)
        FEnv.setBusy(false);
    report::designReport(Engine->frxReport);
    if (FEnv.setBusy)
        FEnv.setBusy(true);
    if (autosizeable) {
        Engine->LoadReportXml(Engine->frxReport, MakePageTemplateXml());
        BuildPreviewReport(false);
    } else {
        KeepLayout(); // a later rebuild of the preview takes the band as designed
    }
    Prepare();
}

void PageWizardCore::PaperChanged(const QString &paperName)
{
    // The row takes the name even while Updating; the engine and edits are refreshed only for a
    // change that did not come from this code.
    if (Editing())
        SetValue(QStringLiteral("PAPER_NAME"), paperName);
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] { Updating = false; }};
    ApplyPaperToEngine();
    Edits.PaperWidth = Engine->FirstPage()->paperWidth();
    Edits.PaperHeight = Engine->FirstPage()->paperHeight();
    Notify();
}

bool PageWizardCore::TypedPaper() const
{
    // A typed paper is recognised only by the row's paper name equalling kTypedPaperName.
    return Value(QStringLiteral("PAPER_NAME")).toString() == QLatin1String(kTypedPaperName);
}

void PageWizardCore::OrientationChanged(int orientation)
{
    // A typed paper turns with the page: its width and height change places.
    if (Editing() && TypedPaper() && Value(QStringLiteral("PAPER_ORIENTATION")).toInt() != (orientation == 1 ? 1 : 0))
        std::swap(Edits.PaperWidth, Edits.PaperHeight);
    // The swap above only happens when the orientation really changes; any value other than 1
    // counts as 0. So a typed 210 x 297 page turned to 1 becomes 297 x 210.
    if (Editing())
        SetValue(QStringLiteral("PAPER_ORIENTATION"), orientation);
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] { Updating = false; }};
    ApplyPaperToEngine();
    Edits.PaperWidth = Engine->FirstPage()->paperWidth();
    Edits.PaperHeight = Engine->FirstPage()->paperHeight();
    Notify();
}

void PageWizardCore::PaperWidthChanged(double mm)
{
    // Typing a width switches the row to the typed paper. The edit keeps the typed value rather
    // than reading it back, and the engine's page takes it at once.
    if (Updating)
        return;
    Edits.PaperWidth = mm;
    if (Editing())
        SetValue(QStringLiteral("PAPER_NAME"), QLatin1String(kTypedPaperName));
    ApplyPaperToEngine();
    Notify();
}

void PageWizardCore::PaperHeightChanged(double mm)
{
    // Typing a height works the same way as typing a width.
    if (Updating)
        return;
    Edits.PaperHeight = mm;
    if (Editing())
        SetValue(QStringLiteral("PAPER_NAME"), QLatin1String(kTypedPaperName));
    ApplyPaperToEngine();
    Notify();
}

void PageWizardCore::ColumnCountChanged(int n)
{
    // The count is at least 1, and the columns share the printable width: 190 mm over 4 gives 47.5
    // mm, about 179.53 report units. KeepLayout records the edit so a later rebuild restores it.
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] {
        Updating = false;
        Notify();
    }};
    n = std::max(n, 1);
    Edits.ColumnCount = n;
    ReportObject *band = MasterBand();
    if (!band)
        return;
    band->setProperty("Columns", n);
    band->setProperty("ColumnWidth", PrintableWidth() * kMm / n);
    Edits.ColumnOffset = band->property("ColumnWidth").toDouble() / kMm;
    CentreBand(band);
    KeepLayout();
    Prepare();
}

void PageWizardCore::ColumnOffsetChanged(double mm)
{
    // The offset is at least 1 mm, and the count is the printable width divided by it, rounded:
    // 190 over 60 gives 3.
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] {
        Updating = false;
        Notify();
    }};
    mm = std::max(mm, 1.0);
    Edits.ColumnOffset = mm;
    ReportObject *band = MasterBand();
    if (!band)
        return;
    band->setProperty("ColumnWidth", mm * kMm);
    const int columns =
        int(std::nearbyint(PrintableWidth() * kMm / band->property("ColumnWidth").toDouble()));
    band->setProperty("Columns", columns);
    Edits.ColumnCount = columns;
    CentreBand(band);
    KeepLayout();
    Prepare();
}

void PageWizardCore::RowCountChanged(int n)
{
    // Rows share the printable height, and the band is 5 mm less than each row: 242 mm over 4 rows
    // gives a 60.5 mm offset and a 55.5 mm band.
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] {
        Updating = false;
        Notify();
    }};
    n = std::max(n, 1);
    Edits.RowCount = n;
    ReportObject *band = MasterBand();
    if (!band)
        return;
    Edits.RowOffset = PrintableHeight() / n;
    band->setHeight((Edits.RowOffset - 5) * kMm);
    CentreBand(band);
    KeepLayout();
    Prepare();
}

void PageWizardCore::RowOffsetChanged(double mm)
{
    // The band takes the offset as its height, and the count is the printable height divided by
    // it, rounded: 242 over 60 gives 4.
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] {
        Updating = false;
        Notify();
    }};
    mm = std::max(mm, 1.0);
    Edits.RowOffset = mm;
    ReportObject *band = MasterBand();
    if (!band)
        return;
    band->setHeight(mm * kMm);
    Edits.RowCount = int(std::nearbyint(PrintableHeight() / (band->height() / kMm)));
    CentreBand(band);
    KeepLayout();
    Prepare();
}

void PageWizardCore::MarginChanged(Side side, double mm)
{
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] {
        Updating = false;
        Notify();
    }};
    ReportPage *page = Engine->FirstPage();
    // Width is measured before and after the margin changes; only a change in it rescales the
    // layout. Left 10 to 20 on 210 mm paper takes 190 down to 180, a factor of about 0.947.
    const double widthBefore = PrintableWidth();
    switch (side) {
    case Top:
        Edits.TopMargin = mm;
        page->setProperty("TopMargin", mm);
        break;
    case Left:
        Edits.LeftMargin = mm;
        page->setProperty("LeftMargin", mm);
        break;
    case Right:
        Edits.RightMargin = mm;
        page->setProperty("RightMargin", mm);
        break;
    case Bottom:
        Edits.BottomMargin = mm;
        page->setProperty("BottomMargin", mm);
        break;
    }
    const double widthAfter = PrintableWidth();
    if (widthAfter != widthBefore && widthBefore > 0 && widthAfter > 0)
        FitToPrintableWidth(widthAfter / widthBefore);
    // The frame, with the new margins, is written to the edited row.
    KeepFrame();
    Prepare();
}

void PageWizardCore::KeepFrame()
{
    // The edited row's page template follows the margins, header and footer as edited, so that a
    // preview built again (after a step back) keeps them.
    if (Editing())
        MakePageTemplateXml();
}

void PageWizardCore::FitToPrintableWidth(double factor)
{
    // Scales header and footer objects by the factor the printable width changed by.
    ReportPage *page = Engine->FirstPage();
    // The page header and footer were laid out across the old width (a logo at the left, the company
    // block at the right): their objects keep their proportions across the new one.
    for (const ObjectKind kind : {ObjectKind::PageHeader, ObjectKind::PageFooter})
        if (ReportObject *band = page->findBand(kind))
            for (const auto &object : band->children()) {
                object->setLeft(object->left() * factor);
                object->setWidth(object->width() * factor);
            }
    // The columns keep their count and share the new width, as after a column count edit.
    if (ReportObject *band = MasterBand()) {
        // At least one column, even when the band stores none, so the division never divides by
        // zero.
        const int columns = std::max(1, band->property("Columns").toInt());
        band->setProperty("ColumnWidth", PrintableWidth() * kMm / columns);
        Edits.ColumnOffset = band->property("ColumnWidth").toDouble() / kMm;
        CentreBand(band);
        KeepLayout();
    }
}

void PageWizardCore::HeaderHeightChanged(double mm)
{
    // The band height is set in report units, and the template keeps it; PrintableHeight reads the
    // height from the edit.
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] {
        Updating = false;
        Notify();
    }};
    Edits.HeaderHeight = mm;
    if (ReportObject *band = Engine->FirstPage()->findBand(ObjectKind::PageHeader))
        band->setHeight(mm * kMm);
    KeepFrame();
    Prepare();
}

void PageWizardCore::FooterHeightChanged(double mm)
{
    // Works the same way as the header height edit, for the page footer.
    if (Updating)
        return;
    Updating = true;
    Finally done{[this] {
        Updating = false;
        Notify();
    }};
    Edits.FooterHeight = mm;
    if (ReportObject *band = Engine->FirstPage()->findBand(ObjectKind::PageFooter))
        band->setHeight(mm * kMm);
    KeepFrame();
    Prepare();
}

void PageWizardCore::Notify()
{
    // The UI is told only when it registered a changed callback.
    if (FEnv.changed)
        FEnv.changed();
}

} // namespace qzl::catalogue
