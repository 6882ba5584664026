// The report engine (the page setting is in UPrintEngine.cpp).
#include "catalogue/printing/QWCuttingPack.h"
#include "catalogue/printing/UPrintEngine.h"

#include "platform/report/ReportOutput.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/UGlobals.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "base/Folders.h"
#include "base/ResStr.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/Resample.h"
#include "platform/report/Papers.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <array>
#include <map>
#include <cmath>
#include <random>

namespace qzl::catalogue {

using report::ObjectKind;
using report::ReportObject;
using report::ReportPage;

namespace {

// Report pixels: one text line (5 mm), a barcode (8 mm) and 3 mm.
constexpr double kLine = 18.89765;
constexpr double kBarcode = 30.23624;
constexpr double kThreeMm = 11.33859;
// Each length above is this factor times its millimetres, e.g. 5 × 3.77953 = 18.89765; the
// autosizeable build uses the same factor unrounded as 96 / 25.4.
constexpr double kMm = 3.77953;  // report pixels per millimetre
constexpr int kGrey = 0x808080;

// Ids count up from 25000 in this order, which keeps all seventeen inside the 25000-29999 range
// registered below.
enum : int {
    rsOperationOf = 25000,
    rsLoadingSampleData,
    rsCalculatingPage,
    rsDisposingMasks,
    rsCreatingPages,
    rsDisposingData,
    rsPreparingReport,
    rsMaskOf,
    rsPageOf,
    rsDataOf,
    rsImageTooLarge,
    rsImagesPath,
    rsCompanyData,
    rsCompanyLogo,
    rsGeneralNotes,
    rsPrintingPages,
    rsSendingToPrinter,
};

// Default texts by id; the %s places take the values given to formatS in order, so rsOperationOf
// with 3, 6 and the disposing text reads "Operation 3 of 6: Disposing masks".
constexpr std::array<ResStrEntry, 17> kStrings{{
    {rsOperationOf, "Operation %s of %s: %s"},
    {rsLoadingSampleData, "Loading sample data"},
    {rsCalculatingPage, "Calculating page"},
    {rsDisposingMasks, "Disposing masks"},
    {rsCreatingPages, "Creating pages"},
    {rsDisposingData, "Disposing data"},
    {rsPreparingReport, "Preparing report"},
    {rsMaskOf, "Mask %s of %s"},
    {rsPageOf, "Page %s of %s"},
    {rsDataOf, "Data %s of %s"},
    {rsImageTooLarge, "Warning: The image size is greater than the available page area."},
    {rsImagesPath, "Images Path"},
    {rsCompanyData, "Company Data"},
    {rsCompanyLogo, "Company Logo"},
    {rsGeneralNotes, "General Notes"},
    {rsPrintingPages, "Printing pages"},
    {rsSendingToPrinter, "Sending the job to the printer"},
}};

// The silent progress of builds without a window.
class SilentProgress : public TReportGenerationProgress
{
public:
    // Nothing is shown and Cancelled is never set, so a build with this progress runs to its end.
    void StepGeneralStatus(const QString &) override {}
    void StepCurrentOperation(const QString &) override {}
    void ResetCurrentOperation() override {}
    void ShowProgress() override {}
};

ReportObject *create(report::Report &r, ObjectKind kind, ReportObject *parent)
{
    return r.createObject(kind, parent);
}

// A print in the build's progress dialog: the pages painted, then the job made and sent.
class PrintProgress : public report::PaintProgress
{
public:
    // Owns the dialog for the whole print; letPaint may be empty.
    PrintProgress(std::unique_ptr<TReportGenerationProgress> dialog, std::function<void()> letPaint)
        : dialog_(std::move(dialog)), letPaint_(std::move(letPaint))
    {
    }
    // The general bar has two steps, painting and sending; the current bar counts the pages.
    void started(int pages) override
    {
        dialog_->GeneralStepCount = 2;
        dialog_->CurrentStepCount = pages;
        dialog_->ShowProgress();
        step(1, rsPrintingPages);
    }
    // Each painted page advances the current bar and lets the dialog repaint.
    void pagePainted(int done, int pages) override
    {
        dialog_->StepCurrentOperation(
            formatS(resStr(rsPageOf), {QString::number(done), QString::number(pages)}));
        paint();
    }
    // Once the pages are painted, the current bar is cleared and the general bar moves to its
    // second step.
    void finishing() override
    {
        dialog_->ResetCurrentOperation();
        step(2, rsSendingToPrinter);
    }

private:
    void step(int n, int text)
    {
        // The total is always "2", matching the GeneralStepCount set in started.
        dialog_->StepGeneralStatus(formatS(resStr(rsOperationOf), {QString::number(n), "2", resStr(text)}));
        paint();
    }
    void paint()
    {
        if (letPaint_)
            letPaint_();
    }

    std::unique_ptr<TReportGenerationProgress> dialog_;
    std::function<void()> letPaint_;
};

}  // namespace

std::unique_ptr<report::PaintProgress> PrintProgressIn(std::unique_ptr<TReportGenerationProgress> dialog,
                                                       std::function<void()> letPaint)
{
    // The returned object owns the dialog from here on.
    return std::make_unique<PrintProgress>(std::move(dialog), std::move(letPaint));
}

void registerCataloguePrintingStrings()
{
    registerResStrings({"catalogue/printing", 25000, 29999}, kStrings);
}

// ---- creation ----

TFPrintEngine::TFPrintEngine(TFMainQZK &main, Environment environment)
    : IBQueryDetail_L1(main.IBDatabase), IBQuerySampleMasks(main.IBDatabase), FMain(main), FEnv(std::move(environment))
{
    // Each missing member of the environment gets a default, so an engine made with {} still
    // builds: a silent progress, a random generator and the program's folder.
    if (!FEnv.makeProgress)
        FEnv.makeProgress = [] { return std::make_unique<SilentProgress>(); };
    if (!FEnv.randomIndex) {
        // The generator sits behind a shared_ptr because std::function needs a copyable callable;
        // every copy of the lambda then draws from one state.
        auto gen = std::make_shared<std::mt19937>(std::random_device{}());
        // n must be at least 1; FillSampleData calls it only when MASKS has rows.
        FEnv.randomIndex = [gen](int n) { return std::uniform_int_distribution<int>(0, n - 1)(*gen); };
    }
    if (FEnv.programDir.isEmpty())
        FEnv.programDir = programDir();

    // Without settings each of the five captions is empty; the list always holds five entries,
    // which the alias loop below indexes.
    GeneralSettingsCore *settings = FMain.CatalogueSettings;
    for (int n = 1; n <= 5; ++n) {
        QString caption;
        if (settings)
            settings->GetModelDetailDescription(n, caption);
        FDetailCaptions << caption;
    }
    FDetailsCaption = settings ? settings->GetModelDetailsDescription() : QString();

    // The summary selects plain columns; the report names them by the configured captions.
    IBQueryDetail_L1.setSql(QStringLiteral("select\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.SPEC_01,\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.SPEC_02,\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.SPEC_03,\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.SPEC_04,\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.SPEC_05,\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.DESCRIPTION,\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.ID,\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.ID_MODEL,\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.ID_SPEC\n"
                                           "FROM MODEL_SPECS_SUMMARY_SQR(:SPECS_LIST, :ID)\n"
                                           "order by\n"
                                           "  MODEL_SPECS_SUMMARY_SQR.DESCRIPTION"));
    // Each caption maps to its column, the first caption to SPEC_01 and the details caption to
    // DESCRIPTION; TQueryRows ignores empty captions, so those columns keep their plain names.
    std::vector<std::pair<QString, QString>> aliases;
    for (int n = 0; n < 5; ++n)
        aliases.emplace_back(FDetailCaptions[n], QStringLiteral("SPEC_0%1").arg(n + 1));
    aliases.emplace_back(FDetailsCaption, QStringLiteral("DESCRIPTION"));
    frxDBDatasetDetail_L1.SetAliases(aliases);
    // Every move of the master row reopens the summary query for that row's ID.
    frxDBDatasetDetail_L1.OnMasterMoved = [this] { ReopenDetail(); };
    IBQuerySampleMasks.setSql(QStringLiteral("select *\nfrom \n  MASKS"));

    // Opening the main table restarts the position numbering at 1.
    nbmtMemTableMain.AfterOpen = [this](TnbmtMemTable *) { PostCounter = 0; };
    nbmtMemTableMain.BeforePost = [this](TnbmtMemTable *) { MainBeforePost(); };
    // ID is filled with the record number only when it is a calculated field.
    nbmtMemTableMain.OnCalcFields = [this](TnbmtMemTable *t) {
        TField *id = t->FindField(QStringLiteral("ID"));
        if (id && id->FieldKind == fkCalculated)
            id->SetValue(t->RecNo());
    };

    nbmtMemTableGeneralSettings.AddField(QStringLiteral("DEFAULT_IMAGE_PATH"), ftString, 255)->DisplayLabel =
        resStr(rsImagesPath);
    nbmtMemTableGeneralSettings.AddField(QStringLiteral("COMPANY_DATA"), ftMemo)->DisplayLabel = resStr(rsCompanyData);
    nbmtMemTableGeneralSettings.AddField(QStringLiteral("COMPANY_LOGO_FILE_PATH"), ftString, 255)->DisplayLabel =
        resStr(rsCompanyLogo);
    nbmtMemTableGeneralSettings.AddField(QStringLiteral("GENERAL_NOTES"), ftMemo)->DisplayLabel = resStr(rsGeneralNotes);
    // A new row copies the program's general settings; without a settings object its fields stay
    // empty.
    nbmtMemTableGeneralSettings.OnNewRecord = [this](TnbmtMemTable *t) {
        if (GeneralSettingsCore *s = FMain.CatalogueSettings) {
            t->FieldByName(QStringLiteral("DEFAULT_IMAGE_PATH"))->SetValue(s->GetDefaultImagePath());
            t->FieldByName(QStringLiteral("COMPANY_DATA"))->SetValue(s->GetCompanyData());
            t->FieldByName(QStringLiteral("COMPANY_LOGO_FILE_PATH"))->SetValue(s->GetCompanyLogoFilePath());
            t->FieldByName(QStringLiteral("GENERAL_NOTES"))->SetValue(s->GetGeneralNotes());
        }
    };
    nbmtMemTableGeneralSettings.Open();
    // The one row, posted so that the report reads it as its current row.
    nbmtMemTableGeneralSettings.Append();
    nbmtMemTableGeneralSettings.Post();
    nbmtMemTableGeneralSettings.First();

    // The report reads three datasets by name; FillSampleSummary later swaps the Detail 1 adapter
    // for the sample one.
    frxReport.registerDataSet(&frxDBDatasetMain);
    frxReport.registerDataSet(&frxDBDatasetDetail_L1);
    frxReport.registerDataSet(&frxDBDatasetGeneralSettings);
    // Before each run the report calls frxReportBeginDoc, which hides the engine's group headers
    // when no grouping is set.
    frxReport.onBeginDoc = [this](report::Report &) { frxReportBeginDoc(); };
}

TFPrintEngine::~TFPrintEngine() = default;

void TFPrintEngine::MainBeforePost()
{
    // Only inserted rows are numbered; editing an existing row keeps its position.
    if (nbmtMemTableMain.State() != dsInsert)
        return;
    ++PostCounter;
    // The position field, looked up by its caption, gets 1, 2, 3 in insert order; a table without
    // it is left alone.
    if (TField *pos = nbmtMemTableMain.FindField(resStr(rsFieldPosition)))
        pos->SetValue(PostCounter);
    // A barcode left empty becomes "0", the same text the barcode objects fall back to.
    if (TField *bar = nbmtMemTableMain.FindField(resStr(rsBarcode)); bar && bar->IsNull())
        bar->SetValue(QStringLiteral("0"));
}

void TFPrintEngine::ReopenDetail()
{
    // The query is closed before its parameters change; a main table without ID passes a null ID.
    IBQueryDetail_L1.close();
    const TField *id = nbmtMemTableMain.FindField(QStringLiteral("ID"));
    IBQueryDetail_L1.setParam(QStringLiteral("ID"), id ? id->Value() : QVariant());
    IBQueryDetail_L1.setParam(QStringLiteral("SPECS_LIST"), SpecsList);
    IBQueryDetail_L1.open();
}

// ---- fields and sample rows ----

void TFPrintEngine::AddField(TnbmtMemTable &table, const QString &fieldName, const QString &displayLabel,
                            TFieldClass fieldClass, int size)
{
    // IBString is treated as String. Other returns before the label line, so f is set whenever
    // that line runs.
    TField *f = nullptr;
    switch (fieldClass) {
    case TFieldClass::String:
    case TFieldClass::IBString: f = table.AddField(fieldName, ftString, size); break;
    case TFieldClass::Integer: f = table.AddField(fieldName, ftInteger); break;
    case TFieldClass::Memo: f = table.AddField(fieldName, ftMemo); break;
    case TFieldClass::Other: return;
    }
    f->DisplayLabel = displayLabel;
}

void TFPrintEngine::DefineMainFields(TDataRows &fieldList)
{
    // The main table's structure is rebuilt from nothing on every call, from the field list's
    // rows.
    nbmtMemTableMain.Close();
    nbmtMemTableMain.DestroyFields();
    nbmtMemTableMain.FieldDefs().clear();
    for (fieldList.first(); !fieldList.eof(); fieldList.next()) {
        const QString name = fieldList.FieldValue(QStringLiteral("FIELDNAME")).toString();
        const int type = fieldList.FieldValue(QStringLiteral("FIELDTYPE")).toInt();
        if (nbmtMemTableMain.FindField(name))
            continue;  // a caption used twice names one field
        // Only FIELDTYPE 1, 3 and 16 make fields (a string of FIELDSIZE, an integer, a memo); any
        // other value adds nothing.
        if (type == 1)
            AddField(nbmtMemTableMain, name, name, TFieldClass::String,
                     fieldList.FieldValue(QStringLiteral("FIELDSIZE")).toInt());
        else if (type == 3)
            AddField(nbmtMemTableMain, name, name, TFieldClass::Integer, 0);
        else if (type == 16)
            AddField(nbmtMemTableMain, name, name, TFieldClass::Memo, 0);
    }
    // ID is calculated; OnCalcFields fills it from the record number.
    nbmtMemTableMain.AddField(QStringLiteral("ID"), ftInteger, 0, false, fkCalculated);
    // The engine's own columns are added under their captions unless the field list already made
    // one of that name: strings 255 long, integers without size.
    for (const auto &[id, type] : {std::pair{rsImages, ftString}, {rsMask, ftString}, {rsMaskWidth, ftInteger},
                                   {rsMaskHeight, ftInteger}, {rsFieldPosition, ftInteger}}) {
        const QString caption = resStr(id);
        if (!nbmtMemTableMain.FindField(caption))
            nbmtMemTableMain.AddField(caption, type, type == ftString ? 255 : 0)->DisplayLabel = caption;
    }
    nbmtMemTableMain.Open();
}

void TFPrintEngine::FillSampleData(int count, bool randomMasks)
{
    // The query is reopened and moved to its last row before counting; later rows are picked by
    // their 1-based position.
    IBQuerySampleMasks.close();
    IBQuerySampleMasks.open();
    IBQuerySampleMasks.last();
    const int maskRows = IBQuerySampleMasks.recordCount();

    // The guard's destructor re-enables controls on every exit, a throw included.
    nbmtMemTableSampleData.DisableControls();
    struct Enable
    {
        TnbmtMemTable &t;
        ~Enable() { t.EnableControls(); }
    } enable{nbmtMemTableSampleData};
    nbmtMemTableSampleData.Close();
    nbmtMemTableSampleData.DestroyFields();
    nbmtMemTableSampleData.FieldDefs().clear();
    // The sample table takes the main table's structure, so every field the setting defines gets a
    // sample value.
    nbmtMemTableSampleData.CreateTableAs(nbmtMemTableMain);
    nbmtMemTableSampleData.Open();

    const QString images = resStr(rsImages), barcode = resStr(rsBarcode), maskWidth = resStr(rsMaskWidth),
                  maskHeight = resStr(rsMaskHeight), mask = resStr(rsMask);
    for (int row = 1; row <= count; ++row) {
        QVariant mmWidth = 0, mmHeight = 0;
        if (randomMasks && maskRows > 0) {
            // randomIndex gives 0..n-1 and moveTo takes 1..n: with 12 masks, a row from 1 to 12.
            IBQuerySampleMasks.moveTo(FEnv.randomIndex(maskRows) + 1);
            mmWidth = IBQuerySampleMasks.value(QStringLiteral("MM_WIDTH"));
            mmHeight = IBQuerySampleMasks.value(QStringLiteral("MM_HEIGHT"));
        }
        // Without any MASKS row the random sample rows get a zero mask.
        nbmtMemTableSampleData.Append();
        for (int i = 0; i < nbmtMemTableSampleData.FieldCount(); ++i) {
            TField *f = nbmtMemTableSampleData.Fields(i);
            // Calculated fields are skipped; the table fills them itself.
            if (f->FieldKind != fkData)
                continue;
            // The picture column points to sample.jpg in the program folder, the barcode gets "0",
            // and any other string shows its own field name.
            if (f->DataType == ftString) {
                if (f->FieldName == images)
                    f->SetValue(QDir(FEnv.programDir).filePath(QStringLiteral("sample.jpg")));
                else if (f->FieldName == barcode)
                    f->SetValue(QStringLiteral("0"));
                else
                    f->SetValue(f->FieldName);
            } else if (f->DataType == ftInteger) {
                if (f->FieldName == QLatin1String("ID"))
                    f->SetValue(row);
                else if (f->FieldName == maskWidth)
                    f->SetValue(randomMasks ? mmWidth.toInt() : int(std::nearbyint(PageSettings.MaskWidth / 10)));
                else if (f->FieldName == maskHeight)
                    f->SetValue(randomMasks ? mmHeight.toInt() : int(std::nearbyint(PageSettings.MaskHeight / 10)));
                else
                    f->SetValue(0);
            }
        }
        if (TField *m = nbmtMemTableSampleData.FindField(mask)) {
            if (randomMasks) {
                // Width times height is taken in 64 bits and formatted with a fixed 16-place
                // pattern into the mask column, which the sort below uses first.
                const qint64 product = qint64(nbmtMemTableSampleData.FieldByName(maskWidth)->AsInteger())
                                       * nbmtMemTableSampleData.FieldByName(maskHeight)->AsInteger();
                m->SetValue(FormatWithPattern(product, QStringLiteral("0000000000000000")));
            } else {
                // Without random masks every row's mask field holds the mask caption itself.
                m->SetValue(mask);
            }
        }
        nbmtMemTableSampleData.Post();
    }
    // The sample rows go into the main table; with AutosizeSortMasks the table is ordered by mask,
    // then width, then height, so equal masks reach the packer one after another.
    nbmtMemTableMain.AppendFrom(nbmtMemTableSampleData);
    if (PageSettings.AutosizeSortMasks)
        nbmtMemTableMain.SortOn(mask + QLatin1Char(';') + maskWidth + QLatin1Char(';') + maskHeight);
}

void TFPrintEngine::FillSampleSummary(int count)
{
    // The summary's sample table is rebuilt: one string per non-empty caption, each name only
    // once, plus three integer ids.
    nbmtMemTableDetail_L1.Close();
    nbmtMemTableDetail_L1.DestroyFields();
    nbmtMemTableDetail_L1.FieldDefs().clear();
    QStringList captions = FDetailCaptions;
    captions << FDetailsCaption;
    for (const QString &c : captions)
        if (!c.isEmpty() && !nbmtMemTableDetail_L1.FindField(c))
            nbmtMemTableDetail_L1.AddField(c, ftString, 255);
    for (const char *name : {"ID", "ID_MODEL", "ID_SPEC"})
        if (!nbmtMemTableDetail_L1.FindField(QLatin1String(name)))
            nbmtMemTableDetail_L1.AddField(QLatin1String(name), ftInteger);
    nbmtMemTableDetail_L1.Open();
    for (int i = 0; i < count; ++i) {
        nbmtMemTableDetail_L1.Append();
        for (int f = 0; f < nbmtMemTableDetail_L1.FieldCount(); ++f) {
            TField *field = nbmtMemTableDetail_L1.Fields(f);
            // Each string shows its own field name and each integer is 1.
            field->SetValue(field->DataType == ftString ? QVariant(field->FieldName) : QVariant(1));
        }
        nbmtMemTableDetail_L1.Post();
    }
    // From now on "Detail 1" prints the sample rows.
    frxReport.unregisterDataSet(&frxDBDatasetDetail_L1);
    // Both adapters are named "Detail 1", so objects bound to that name read the sample rows
    // unchanged.
    frxReport.registerDataSet(&frxDBDatasetDetail_L1Sample);
}

// ---- report operations ----

void TFPrintEngine::LoadReportXml(report::Report &report, const QString &xml)
{
    // The group header is added only when grouping is set and the layout has a band named
    // MasterData1.
    report::loadReportXml(report, xml.toUtf8());
    if (!GroupFields.isEmpty() && report.findObject(QStringLiteral("MasterData1")))
        EnsureGroupHeader();
}

void TFPrintEngine::EnsureGroupHeader()
{
    // An object of that name but of another kind is not reused; a new header is made.
    ReportObject *header = frxReport.findObject(QStringLiteral("HeaderGroupMain"));
    if (header && header->kind() != ObjectKind::GroupHeader)
        header = nullptr;
    QStringList terms, texts;
    for (const QString &f : GroupFields) {
        // For fields Brand and Line the condition is <Main."Brand"> + <Main."Line"> and the memo
        // text is [Main."Brand"] [Main."Line"] with a trailing space.
        terms << QStringLiteral("<Main.\"%1\">").arg(f);
        texts << QStringLiteral("[Main.\"%1\"] ").arg(f);
    }
    if (!header) {
        ReportPage *page = FirstPage();
        header = frxReport.createObject(ObjectKind::GroupHeader, page);
        header->setName(QStringLiteral("HeaderGroupMain"));
        header->setHeight(20);
        // Tag 1 marks the engine's own headers; frxReportBeginDoc acts on those only.
        header->setTag(1);
        header->setProperty("ReprintOnNewPage", true);
        // Above the data band in design order.
        if (ReportObject *data = page->findBand(ObjectKind::MasterData))
            header->setTop(data->top() - 1);
    }
    // An existing header follows the current grouping (mended: it kept a stale condition).
    header->setProperty("Condition", terms.join(QStringLiteral(" + ")));
    header->setProperty("StartNewPage", StartNewPage);
    header->setVisible(true);
    ReportObject *memo = nullptr;
    // The last child named MemoGroupMain that is a memo is used; a same-named object of another
    // kind is not.
    for (const auto &c : header->children())
        if (c->name() == QLatin1String("MemoGroupMain") && c->kind() == ObjectKind::Memo)
            memo = c.get();
    if (!memo) {
        const bool taken = frxReport.findObject(QStringLiteral("MemoGroupMain")) != nullptr;
        memo = frxReport.createObject(ObjectKind::Memo, header);
        if (!taken)  // names stay unique in a report
            memo->setName(QStringLiteral("MemoGroupMain"));
        memo->setProperty("DataSet", QStringLiteral("Main"));
        memo->setProperty("FontStyle", int(report::StyleBold));
        memo->setHeight(20);
        memo->setProperty("Align", int(report::AlignToWidth));
        memo->setProperty("AllowHTMLTags", true);
    }
    memo->setProperty("Text", texts.join(QString()));
}

void TFPrintEngine::frxReportBeginDoc()
{
    // With grouping set, the headers stay as EnsureGroupHeader left them.
    if (!GroupFields.isEmpty())
        return;
    // Every engine header gets a constant condition and is hidden, so a run without grouping
    // prints no group breaks.
    frxReport.forEach([](ReportObject &o) {
        if (o.kind() == ObjectKind::GroupHeader && o.tag() == 1) {
            o.setProperty("Condition", QStringLiteral("1=1"));
            o.setVisible(false);
        }
    });
}

ReportPage *TFPrintEngine::FirstPage()
{
    // The first page is made on demand, so EnsureGroupHeader always has a page to hold the header.
    if (frxReport.pageCount() == 0)
        frxReport.addPage(QStringLiteral("Page1"));
    return frxReport.page(0);
}

ReportObject *TFPrintEngine::CopyBand(report::Report &source, report::Report &destination, ObjectKind bandClass,
                                     double top, int sourcePage, int destinationPage)
{
    ReportPage *from = source.page(sourcePage);
    ReportPage *to = destination.page(destinationPage);
    // A missing page, or no band of that class on the source page, gives null; callers take that
    // as no header or footer.
    if (!from || !to)
        return nullptr;
    ReportObject *band = from->findBand(bandClass);
    if (!band)
        return nullptr;
    ReportObject *copy = destination.copyBand(*band, to);
    // The copy gets a name unique in the destination report and is placed at left 0 and the given
    // top, with width 0.
    copy->setName(QString());
    copy->setName(destination.uniqueName(bandClass));
    copy->setLeft(0);
    copy->setTop(top);
    copy->setWidth(0);
    return copy;
}

void TFPrintEngine::ApplyPaperSettings(int pageIndex)
{
    ReportPage *page = frxReport.page(pageIndex);
    if (!page)
        return;
    page->setPaperSize(PageSettings.PaperSize);
    // A typed size sets orientation before width and height, which already include it; another
    // custom paper sets the setting's portrait size; a paper of the list takes only its number.
    if (PageSettings.PaperSize == report::kCustomPaper && PageSettings.PaperSizeAsShown) {
        page->setOrientation(PageSettings.PaperOrientation);
        page->setPaperWidth(PageSettings.PaperWidth);
        page->setPaperHeight(PageSettings.PaperHeight);
    } else if (PageSettings.PaperSize == report::kCustomPaper) {
        page->setPaperHeight(PageSettings.PaperHeight);
        page->setPaperWidth(PageSettings.PaperWidth);
    }
    // Orientation is applied last in every case, and the paper service is given the same values.
    page->setOrientation(PageSettings.PaperOrientation);
    report::paperService().setViewParameters(
        {PageSettings.PaperSize, PageSettings.PaperWidth, PageSettings.PaperHeight, PageSettings.PaperOrientation});
}

double TFPrintEngine::BandHeightOfClass(const ReportPage &page, ObjectKind kind)
{
    const ReportObject *band = page.findBand(kind);
    double h = 0;
    // Adds each band of the chain linked by Child names: a 40 px page header with a 20 px child
    // gives 60. The guard stops after 64 bands, so Child names that loop still end.
    for (int guard = 0; band && guard < 64; ++guard) {
        h += band->height();
        const QString child = band->property("Child").toString();
        const ReportObject *next = nullptr;
        if (!child.isEmpty())
            for (const auto &c : page.children())
                if (c->kind() == ObjectKind::Child && c->name() == child)
                    next = c.get();
        band = next;
    }
    return h;
}

double TFPrintEngine::DataBandsHeight(const ReportPage &page)
{
    double h = 0;
    for (ObjectKind k : {ObjectKind::MasterData, ObjectKind::DetailData, ObjectKind::SubdetailData,
                         ObjectKind::DataBand4, ObjectKind::DataBand5, ObjectKind::DataBand6,
                         ObjectKind::ColumnHeader, ObjectKind::ColumnFooter})
        h += BandHeightOfClass(page, k);
    return h;
}

double TFPrintEngine::FixedBandsHeight(const ReportPage &page)
{
    // Margins are in mm and are converted to pixels before the band heights are added.
    double h = (page.topMargin() + page.bottomMargin()) * kMm;
    for (ObjectKind k : {ObjectKind::ReportTitle, ObjectKind::Header, ObjectKind::Footer, ObjectKind::PageHeader,
                         ObjectKind::PageFooter, ObjectKind::GroupHeader, ObjectKind::GroupFooter})
        h += BandHeightOfClass(page, k);
    return h;
}

int TFPrintEngine::CountRowsPerPage(const ReportPage &page)
{
    const double data = DataBandsHeight(page);
    // A page without data bands has 0 rows, which also keeps the division below from dividing by
    // zero.
    if (!(data > 0))
        return 0;
    // E.g. 297 mm paper (1122.52 px), 200 px of fixed bands and 150 px of data bands: 922.52 / 150
    // = 6.15, truncated to 6 rows.
    return int(std::trunc((page.paperHeight() * kMm - FixedBandsHeight(page)) / data));
}

void TFPrintEngine::GetRowsPerPage(int pageIndex, int &rows, double &dataBandHeight)
{
    const ReportPage *page = frxReport.page(pageIndex);
    rows = page ? CountRowsPerPage(*page) : 0;
    dataBandHeight = page ? DataBandsHeight(*page) : 0;
}

void TFPrintEngine::CentreInColumn(ReportObject *band, double columnWidthPx)
{
    if (!band || band->children().empty())
        return;
    const auto &objects = band->children();
    // Objects stacked in one column (data over or under the picture) all share part of their width:
    // each is centred on its own. Objects side by side (data left or right of the picture) keep their
    // places against each other, and the block they make is centred as a whole.
    // An object of no width (a data block 0 mm wide) shares the width of one it starts inside.
    auto share = [](const ReportObject &a, const ReportObject &b) {
        const double al = a.left(), ar = al + a.width(), bl = b.left(), br = bl + b.width();
        if (a.width() > 0 && b.width() > 0)
            return al < br && bl < ar;
        if (a.width() <= 0 && b.width() <= 0)
            return al == bl;
        return a.width() <= 0 ? al >= bl && al < br : bl >= al && bl < ar;
    };
    // The objects count as stacked only when every pair shares width; a lone object counts as
    // stacked.
    bool stacked = true;
    for (size_t i = 0; i < objects.size() && stacked; ++i)
        for (size_t j = i + 1; j < objects.size() && stacked; ++j)
            stacked = share(*objects[i], *objects[j]);
    if (stacked) {
        for (const auto &c : objects)
            c->setLeft((columnWidthPx - c->width()) / 2);
        return;
    }
    double left = objects.front()->left(), right = left + objects.front()->width();
    for (const auto &c : objects) {
        left = std::min(left, c->left());
        right = std::max(right, c->left() + c->width());
    }
    // A block wider than the column starts at the column's left edge, where the build puts it.
    const double shift = std::max(columnWidthPx - (right - left), 0.0) / 2 - left;
    for (const auto &c : objects)
        c->setLeft(c->left() + shift);
}

double TFPrintEngine::BandContentHeight(const ReportObject *band) const
{
    // Only view objects count, by their lowest bottom; a null band or one without views gives 0.
    double bottom = 0;
    if (band)
        for (const auto &c : band->children())
            if (report::isView(c->kind()))
                bottom = std::max(bottom, c->top() + c->height());
    return bottom;
}

// ---- the builds ----

bool TFPrintEngine::BuildFromPageSetting(TDataRows &pageSetting, TDataRows &fieldList, TDataRows &mask,
                                         int columnCount, double columnWidth, double paperWidth, double paperHeight,
                                         bool openDesigner, bool defineFieldsWithSampleData)
{
    PageSettings.LoadPageSettings(pageSetting, fieldList, mask, columnCount, columnWidth, paperWidth, paperHeight);
    // A typed paper is a custom page of its size; a setting from before sizes were kept (no size
    // anywhere) stays on the paper its name gives.
    const std::optional<QSizeF> typed = TypedPaperSize ? TypedPaperSize : TemplatePaperSize(PageSettings.PageTemplateXml);
    if (typed && PageSettings.PaperName == QLatin1String(kTypedPaperName))
        PageSettings.PaperSize = report::kCustomPaper;
    // The typed size replaces the default only for the custom paper, and is then taken as already
    // turned by the orientation.
    if (typed && PageSettings.PaperSize == report::kCustomPaper) {
        PageSettings.PaperWidth = typed->width();
        PageSettings.PaperHeight = typed->height();
        PageSettings.PaperSizeAsShown = true;
    }
    // With sample data the main fields are rebuilt; a summary catalogue (type 1) also gets
    // SummaryCount sample summary rows.
    if (defineFieldsWithSampleData) {
        DefineMainFields(fieldList);
        if (PageSettings.CatalogueType == 1)
            FillSampleSummary(PageSettings.SummaryCount);
    }
    // False only when the build was cancelled; errors leave as exceptions.
    if (!BuildCatalogueReport(PageSettings.CatalogueType, defineFieldsWithSampleData))
        return false;
    if (openDesigner)
        report::designReport(frxReport);
    return true;
}

bool TFPrintEngine::BuildCatalogueReport(int catalogueType, bool withSampleData)
{
    // One progress per build; FProgress points into it only until finish releases it.
    std::unique_ptr<TReportGenerationProgress> progress = FEnv.makeProgress();
    FProgress = progress.get();
    FCancelled = false;
    // Each build starts from an empty report.
    frxReport.clear();
    frxReport.setFileName(QString());
    bool cancelled = false;
    auto finish = [&] {
        FProgress->GeneralStepCount = 6;
        FProgress->StepGeneralStatus(formatS(resStr(rsOperationOf), {"6", "6", resStr(rsPreparingReport)}));
        // The report is prepared even after a cancel; the template and the progress are dropped
        // afterwards.
        report::prepareReport(frxReport);
        TemplateReport.reset();
        FProgress = nullptr;
        progress.reset();
    };
    try {
        // Types 0, 1 and 3 build one data band in columns; type 2 packs pictures onto pages; any
        // other type builds nothing but still prepares the report.
        if (catalogueType == 0 || catalogueType == 1 || catalogueType == 3)
            ModularBuild();
        else if (catalogueType == 2)
            cancelled = !AutosizeableBuild(withSampleData);
    } catch (...) {
        // The end steps run after an error too; the first error is the one that propagates.
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
    return !cancelled;
}

bool TFPrintEngine::IsSummaryField(const QString &name) const
{
    return name == FDetailsCaption || FDetailCaptions.contains(name);
}

QString TFPrintEngine::TagsOpen(int style) const
{
    QString s;
    // Bits as in FieldFontStyle: style 5 opens <b><u>.
    if (style & 1)
        s += QStringLiteral("<b>");
    if (style & 2)
        s += QStringLiteral("<i>");
    if (style & 4)
        s += QStringLiteral("<u>");
    if (style & 8)
        s += QStringLiteral("<strike>");
    return s;
}

QString TFPrintEngine::TagsClose(int style) const
{
    QString s;
    // Closes in the same order as TagsOpen: style 5 gives </b></u>.
    if (style & 1)
        s += QStringLiteral("</b>");
    if (style & 2)
        s += QStringLiteral("</i>");
    if (style & 4)
        s += QStringLiteral("</u>");
    if (style & 8)
        s += QStringLiteral("</strike>");
    return s;
}

void TFPrintEngine::ModularBuild()
{
    // A single data page, named with the page caption and 1.
    ReportPage *page = frxReport.addPage(resStr(rsPage) + QStringLiteral("1"));
    // Paper settings are applied once before the template and again after its margins and
    // orientation, so the last values come from the page setting.
    ApplyPaperSettings(0);
    frxReport.setDataSetNames({QStringLiteral("Main"), QStringLiteral("Detail 1")});
    TemplateReport = std::make_unique<report::Report>();
    if (!PageSettings.PageTemplateXml.trimmed().isEmpty()) {
        report::loadReportXml(*TemplateReport, PageSettings.PageTemplateXml.toUtf8());
        if (const ReportPage *t = TemplateReport->page(0))
            page->setMargins(t->leftMargin(), t->topMargin(), t->rightMargin(), t->bottomMargin());
    }
    page->setOrientation(PageSettings.PaperOrientation);
    ApplyPaperSettings(0);
    // Bands start 30 px down, and below a copied page header when there is one.
    double y = 30;
    if (ReportObject *header = CopyBand(*TemplateReport, frxReport, ObjectKind::PageHeader, 0, 0, 0))
        y += header->height();
    AddMasterDataBand(y);
    CopyBand(*TemplateReport, frxReport, ObjectKind::PageFooter, 0, 0, 0);
    // The sample rows fill one page: 3 columns of 6 rows give 18.
    GetRowsPerPage(0, RowsPerPage, DataBandHeight);
    FillSampleData(PageSettings.ColumnCount * RowsPerPage, false);
}

void TFPrintEngine::AddMasterDataBand(double &y)
{
    ReportPage *page = frxReport.page(0);
    ReportObject *band = create(frxReport, ObjectKind::MasterData, page);
    band->setLeft(0);
    band->setTop(y);
    band->setProperty("DataSet", QStringLiteral("Main"));
    y += 30;
    int columns = PageSettings.ColumnCount;
    double columnWidth = PageSettings.ColumnWidth * kMm;
    // Without columns in the setting, as many blocks as fit the printable width. E.g. 190 mm, mask
    // 60, data 40: data over or under gives 60, so 3 columns of 63.33 mm; data beside gives 100,
    // so 1 column.
    if (columns == 0) {
        // Built at print time (mended): the columns the page-settings wizard would propose.
        const double printable = page->paperWidth() - page->leftMargin() - page->rightMargin();
        // A zero mask or data width counts as 1 mm, so the division has a divisor.
        const double maskW = PageSettings.MaskWidth == 0 ? 1 : PageSettings.MaskWidth;
        const double dataW = PageSettings.DataWidth == 0 ? 1 : PageSettings.DataWidth;
        const double block = PageSettings.DataPosition <= 1 ? std::max(maskW, dataW) : maskW + dataW;
        columns = std::max(1, int(std::trunc(printable / block)));
        columnWidth = printable / columns * kMm;
    }
    band->setProperty("Columns", columns);
    band->setProperty("ColumnWidth", columnWidth);

    const double maskW = PageSettings.MaskWidth * kMm, maskH = PageSettings.MaskHeight * kMm;
    double dataWidth = PageSettings.DataWidth * kMm;
    double top = 0;
    // In position 0 top is shared, so the picture starts under the data; the other positions give
    // the second object its own start, under at maskH or beside at dataWidth or maskW.
    switch (PageSettings.DataPosition) {
    case 0:
        AddModularData(band, 0, top, dataWidth);
        AddModularPicture(band, 0, top, maskW, maskH);
        break;
    case 1: {
        AddModularPicture(band, 0, top, maskW, maskH);
        double dataTop = maskH;
        AddModularData(band, 0, dataTop, dataWidth);
        break;
    }
    case 2: {
        AddModularData(band, 0, top, dataWidth);
        double picTop = 0;
        AddModularPicture(band, dataWidth, picTop, maskW, maskH);
        break;
    }
    case 3: {
        AddModularPicture(band, 0, top, maskW, maskH);
        double dataTop = 0;
        AddModularData(band, maskW, dataTop, dataWidth);
        break;
    }
    default: break;
    }
    // Centred only for catalogue types 0 and 3 with data over or under; the summary type and
    // side-by-side layouts keep their left edge.
    if ((PageSettings.CatalogueType == 0 || PageSettings.CatalogueType == 3) && PageSettings.DataPosition <= 1)
        CentreInColumn(band, columnWidth);
    // The band is as tall as its lowest object plus one text line.
    band->setHeight(BandContentHeight(band) + kLine);
    y += band->height();
}

void TFPrintEngine::AddModularPicture(ReportObject *band, double left, double &top, double maskW, double maskH)
{
    ReportObject *pic = create(frxReport, ObjectKind::Picture, band);
    // The picture's frame is the mask size, and top moves down by the mask height.
    pic->setGeometry(left, top, maskW, maskH);
    pic->setProperty("DataSet", QStringLiteral("Main"));
    pic->setProperty("DataField", resStr(rsImages));
    pic->setProperty("FrameColor", kGrey);
    pic->setProperty("KeepAspectRatio", true);
    pic->setProperty("Center", true);
    pic->setProperty("FrameSides", PageSettings.PictureShowBorder ? int(report::FrameAll) : 0);
    top += maskH;
}

void TFPrintEngine::AddModularData(ReportObject *band, double left, double &top, double &dataWidth)
{
    const bool summary = PageSettings.CatalogueType == 1;
    const QString barcodeName = resStr(rsBarcode);
    auto addBarcode = [&] {
        ReportObject *bar = create(frxReport, ObjectKind::BarCode, band);
        // A barcode 8 mm high across the data width.
        bar->setGeometry(left, top, dataWidth, kBarcode);
        bar->setProperty("DataSet", QStringLiteral("Main"));
        bar->setProperty("DataField", barcodeName);
        bar->setProperty("Text", QStringLiteral("0"));
        top += bar->height();
    };
    auto addMemo = [&](const QString &field, const QString &text, int style) {
        ReportObject *memo = create(frxReport, ObjectKind::Memo, band);
        memo->setGeometry(left, top, dataWidth, kLine);
        memo->setProperty("HAlign", PageSettings.FontAlignment);
        memo->setProperty("DataSet", QStringLiteral("Main"));
        memo->setProperty("AllowHTMLTags", true);
        memo->setProperty("DataField", field);
        memo->setProperty("Text", text);
        memo->setProperty("FontStyle", style);
        top += kLine;
    };
    const QStringList names = PageSettings.FieldNames;
    // One memo per field in field order, with a barcode in its place; in a summary catalogue the
    // summary fields go to the subreport instead.
    if (!PageSettings.DataOnWholeRow) {
        for (const QString &name : names) {
            if (name == barcodeName)
                addBarcode();
            else if (!(summary && IsSummaryField(name)))
                addMemo(name, QString(), PageSettings.FieldFontStyle(name));
        }
    } else {
        // On a whole row one memo joins the fields with spaces, each in its style tags, e.g. A
        // bold and B plain give <b>[Main."A"]</b> [Main."B"]; the barcode follows under it.
        QString text;
        for (const QString &name : names) {
            if (name == barcodeName || (summary && IsSummaryField(name)))
                continue;
            const int style = PageSettings.FieldFontStyle(name);
            text += QLatin1Char(' ') + TagsOpen(style) + QStringLiteral("[Main.\"%1\"]").arg(name) + TagsClose(style);
        }
        // Drops the leading space of the first field.
        text.remove(0, text.isEmpty() ? 0 : 1);
        addMemo(QString(), text, 0);
        if (names.contains(barcodeName))
            addBarcode();
    }
    if (summary)
        AddSummary(band, left, top, dataWidth);
}

void TFPrintEngine::AddSummary(ReportObject *band, double left, double &top, double &dataWidth)
{
    // The summary lives on a page of its own with no margins, printed through a subreport on the
    // parent band.
    ReportPage *page = frxReport.addPage();
    page->setMargins(0, 0, 0, 0);
    QStringList fields;
    for (const QString &name : PageSettings.FieldNames)
        if (IsSummaryField(name))
            fields << name;
    const int count = PageSettings.SummaryCount;
    // Each summary column is 15 mm: 4 columns make the subreport 60 mm wide, and 3 fields make it
    // 15 mm tall.
    const double colW = 15 * kMm;
    ReportObject *sub = create(frxReport, ObjectKind::Subreport, band);
    sub->setGeometry(left + 4, top, count * 15 * kMm, (fields.size() * 5) * kMm);
    sub->setProperty("PrintOnParent", true);
    sub->setProperty("Page", page->name());
    ReportObject *data = create(frxReport, ObjectKind::MasterData, page);
    data->setProperty("DataSet", QStringLiteral("Detail 1"));
    data->setHeight((fields.size() * 5) * kMm);
    data->setProperty("ColumnWidth", colW);
    data->setProperty("Columns", count);
    double y = 0;
    auto line = [&](double x, double ly, double w, double h) {
        ReportObject *l = create(frxReport, ObjectKind::Line, data);
        l->setGeometry(x, ly, w, h);
        l->setProperty("FrameColor", kGrey);
    };
    // Field memos stack one line each, with a line drawn under the first.
    for (int i = 0; i < fields.size(); ++i) {
        ReportObject *memo = create(frxReport, ObjectKind::Memo, data);
        memo->setGeometry(0, y, colW, kLine);
        memo->setProperty("DataSet", QStringLiteral("Detail 1"));
        memo->setProperty("DataField", fields[i]);
        memo->setProperty("HAlign", int(report::AlignCenter));
        memo->setProperty("AllowHTMLTags", true);
        memo->setProperty("FontSize", report::Report::defaultFontSize() - 1);
        memo->setProperty("FontStyle", PageSettings.FieldFontStyle(fields[i]));
        y += memo->height();
        if (i == 0)
            line(0, y, colW, 1);
    }
    // Left, right and bottom lines close the column's frame.
    line(0, 0, 0, y);
    line(colW, 0, 0, y);
    line(0, y, colW, 0);
    top += y;
    // dataWidth grows to the summary's width, so with data on the left the picture starts to its
    // right.
    dataWidth = std::max(dataWidth, count * colW);
}

// ---- autosizeable ----

report::ReportPage *TFPrintEngine::AddPackedPage(int n)
{
    // Pages are named with their 1-based number padded to three digits: n = 0 gives 001, matching
    // the packer's page 1. A name already in use passes an empty name.
    const QString name = resStr(rsPage) + QStringLiteral("%1").arg(n + 1, 3, 10, QLatin1Char('0'));
    ReportPage *page = frxReport.addPage(frxReport.findObject(name) ? QString() : name);
    const int index = frxReport.pageCount() - 1;
    ApplyPaperSettings(index);
    // The template is loaded again for every page and dropped once its header and footer are
    // copied.
    TemplateReport = std::make_unique<report::Report>();
    if (!PageSettings.PageTemplateXml.trimmed().isEmpty()) {
        // The template is loaded plainly: a group header belongs to the engine's report, not to it.
        report::loadReportXml(*TemplateReport, PageSettings.PageTemplateXml.toUtf8());
    }
    page->setOrientation(PageSettings.PaperOrientation);
    CopyBand(*TemplateReport, frxReport, ObjectKind::PageHeader, 0, 0, index);
    CopyBand(*TemplateReport, frxReport, ObjectKind::PageFooter, 0, 0, index);
    TemplateReport.reset();
    return page;
}

void TFPrintEngine::Pump()
{
    if (!FEnv.processMessages)
        return;
    // At most one pump every 40 ms; the first call always pumps.
    if (!FPumpClock.isValid() || FPumpClock.elapsed() >= 40) {
        FEnv.processMessages();
        FPumpClock.restart();
    }
}

bool TFPrintEngine::AutosizeableBuild(bool withSampleData)
{
    // The owner stays disabled for the whole build; the guard re-enables it on every exit.
    if (FEnv.setOwnerEnabled)
        FEnv.setOwnerEnabled(false);
    struct Enable
    {
        std::function<void(bool)> &f;
        ~Enable()
        {
            if (f)
                f(true);
        }
    } enable{FEnv.setOwnerEnabled};
    // FProgress is set by BuildCatalogueReport before it calls this.
    TReportGenerationProgress &progress = *FProgress;
    progress.GeneralStepCount = 6;
    progress.ShowProgress();
    auto general = [&](int n, int text) {
        progress.StepGeneralStatus(formatS(resStr(rsOperationOf), {QString::number(n), "6", resStr(text)}));
    };

    ReportPage *first = AddPackedPage(0);
    auto usable = [&](const ReportPage &p, double &w, double &h) {
        // Usable area in px at 96 per inch: 190 mm of width (210 minus two 10 mm margins) gives
        // 718.11; the height also loses the page header and footer.
        w = (p.paperWidth() - p.leftMargin() - p.rightMargin()) * 96 / 25.4;
        h = (p.paperHeight() - p.topMargin() - p.bottomMargin()) * 96 / 25.4
            - (TFPrintEngine::BandHeightOfClass(p, ObjectKind::PageHeader)
               + TFPrintEngine::BandHeightOfClass(p, ObjectKind::PageFooter));
    };
    double usableW, usableH;
    usable(*first, usableW, usableH);
    TzqcpCuttingPack pack;
    // Rectangles are placed on a 2 px scan step and spread in rows with equal spacing.
    pack.Step = 2.0;
    pack.RowBreakOnFlag = false;
    pack.Distribute = true;
    pack.ProcessMessages = FEnv.processMessages;
    pack.WarningText = resStr(rsImageTooLarge).toStdString();
    pack.DecimalSeparator = QString(QLocale().decimalPoint()).toStdString();
    // Page 1, the one AddPackedPage(0) made, with the first page's usable area; the packer needs
    // this page.
    pack.Pages.Add(1, (resStr(rsPage) + QStringLiteral("001")).toStdString(), usableW, usableH, 0, 0, 1, false);

    if (withSampleData && !progress.Cancelled) {
        general(1, rsLoadingSampleData);
        // Twenty sample rows with random masks.
        FillSampleData(20, true);
    }
    const QString model = resStr(rsModel), maskWidth = resStr(rsMaskWidth), maskHeight = resStr(rsMaskHeight),
                  images = resStr(rsImages), barcode = resStr(rsBarcode);
    const QStringList names = PageSettings.FieldNames;
    const bool hasBarcode = names.contains(barcode);
    if (!progress.Cancelled) {
        TnbmtMemTable &main = nbmtMemTableMain;
        main.DisableControls();
        struct EnableMain
        {
            TnbmtMemTable &t;
            ~EnableMain() { t.EnableControls(); }
        } enableMain{main};
        general(2, rsCalculatingPage);
        const int rows = main.RecordCount();
        progress.CurrentStepCount = rows;
        int n = 0;
        for (main.First(); !main.Eof(); main.Next()) {
            ++n;
            progress.StepCurrentOperation(formatS(resStr(rsMaskOf), {QString::number(n), QString::number(rows)}));
            Pump();
            const double w = std::nearbyint(main.FieldByName(maskWidth)->AsFloat() * kMm);
            const int lines = PageSettings.DataOnWholeRow ? 1 : int(names.size());
            const double extra = !hasBarcode ? 0 : PageSettings.DataOnWholeRow ? kBarcode : kThreeMm;
            // Height is the mask, one line per field and a barcode extra. A 50 mm mask with 3
            // fields, one a barcode: 188.98 + 56.69 + 11.34 = 257.01, rounded to 257. The
            // barcode's own 5 mm line plus 3 mm makes its 8 mm; on a whole row the single line
            // excludes it, so the full 8 mm is added.
            const double h = std::nearbyint(main.FieldByName(maskHeight)->AsFloat() * kMm + lines * kLine + extra);
            // IDs run 1..N in table order, as PackRectangles requires; position and page are -1
            // for the packer to fill.
            pack.Rectangles.Add(n, (main.FieldByName(model)->AsString() + QLatin1Char('_') + QString::number(n)).toStdString(),
                                w, h, -1, -1, -1, false);
            if (progress.Cancelled)
                break;
        }
        progress.ResetCurrentOperation();
        if (!progress.Cancelled) {
            progress.CurrentStepCount = rows;
            general(3, rsDisposingMasks);
            std::string warning;
            // Mode 1: in rows.
            pack.PackRectangles(1, warning);
            // A size warning shows in the error box and ends the build as a cancel, so it returns
            // false.
            if (!warning.empty()) {
                if (FEnv.errorBox)
                    FEnv.errorBox(QString::fromStdString(warning));
                progress.Cancelled = true;
            } else {
                general(4, rsCreatingPages);
                progress.ResetCurrentOperation();
                const int pages = pack.Pages.Count();
                progress.CurrentStepCount = pages;
                // Page 1 exists already; this adds pages 2 up to the packer's count,
                // AddPackedPage(p) making report page index p.
                for (int p = 1; p <= pages - 1 && !progress.Cancelled; ++p) {
                    progress.StepCurrentOperation(formatS(resStr(rsPageOf), {QString::number(p), QString::number(pages)}));
                    Pump();
                    AddPackedPage(p);
                }
            }
        }
        if (!progress.Cancelled) {
            general(5, rsDisposingData);
            progress.CurrentStepCount = rows;
            int row = 0;
            // Row n of this second pass matches rectangle ID n, so the table's order must not
            // change between the two passes.
            for (main.First(); !main.Eof() && !progress.Cancelled; main.Next()) {
                ++row;
                progress.StepCurrentOperation(formatS(resStr(rsDataOf), {QString::number(row), QString::number(rows)}));
                Pump();
                const TzqcpRettangolo *r = pack.Rectangles.FindById(row);
                // The packer's pages are 1-based; a rectangle not found, or on a missing page, is
                // skipped.
                ReportPage *page = r ? frxReport.page(r->Page - 1) : nullptr;
                if (!page)
                    continue;
                const double headerH = BandHeightOfClass(*page, ObjectKind::PageHeader);
                const double mw = kMm * main.FieldByName(maskWidth)->AsFloat();
                const double mh = kMm * main.FieldByName(maskHeight)->AsFloat();
                ReportObject *pic = create(frxReport, ObjectKind::Picture, page);
                // The packer's area starts below the page header, so the header height is added to
                // the top.
                pic->setGeometry(r->Left, headerH + r->Top, mw, mh);
                const QString file = main.FieldByName(images)->AsString();
                // The picture names its file and is read from it, at the size printed, when a page is
                // drawn: a catalogue of thousands of models never holds every picture's bytes.
                if (!file.isEmpty() && QFileInfo(file).isFile())
                    pic->setProperty("FileLink", file);
                pic->setProperty("FrameColor", kGrey);
                pic->setProperty("KeepAspectRatio", true);
                pic->setProperty("Center", true);
                pic->setProperty("FrameSides", PageSettings.PictureShowBorder ? int(report::FrameAll) : 0);
                double y = pic->top() + pic->height();
                auto valueOf = [&](const QString &name) {
                    const TField *f = main.FindField(name);
                    // A name the table lacks prints as itself.
                    return f ? f->AsString() : name;
                };
                auto addBarcode = [&](const QString &text) {
                    ReportObject *bar = create(frxReport, ObjectKind::BarCode, page);
                    bar->setGeometry(pic->left(), y, mw, kBarcode);
                    // An empty barcode prints as "0".
                    bar->setProperty("Text", text.isEmpty() ? QStringLiteral("0") : text);
                    y += bar->height();
                };
                auto addMemo = [&](const QString &text, int style) {
                    ReportObject *memo = create(frxReport, ObjectKind::Memo, page);
                    memo->setGeometry(pic->left(), y, mw, kLine);
                    memo->setProperty("Text", text);
                    memo->setProperty("AllowHTMLTags", true);
                    memo->setProperty("HAlign", PageSettings.FontAlignment);
                    memo->setProperty("FontName", PageSettings.Font.Name);
                    memo->setProperty("FontSize", PageSettings.Font.Size);
                    memo->setProperty("FontStyle", style);
                    y += memo->height();
                };
                if (PageSettings.DataOnWholeRow) {
                    QString text;
                    for (const QString &name : names) {
                        if (name == barcode)
                            continue;
                        const int style = PageSettings.FieldFontStyle(name);
                        text += QLatin1Char(' ') + TagsOpen(style) + valueOf(name) + TagsClose(style);
                    }
                    text.remove(0, text.isEmpty() ? 0 : 1);
                    // The whole memo also takes the first field's style, besides each field's own
                    // tags.
                    addMemo(text, names.isEmpty() ? 0 : PageSettings.FieldFontStyle(names.first()));
                    if (hasBarcode)
                        addBarcode(valueOf(barcode));
                } else {
                    for (const QString &name : names) {
                        if (name == barcode)
                            addBarcode(valueOf(barcode));
                        else
                            addMemo(valueOf(name), PageSettings.FieldFontStyle(name));
                    }
                }
            }
        }
    }
    // False after a cancel or a size warning.
    return !progress.Cancelled;
}

// ---- resampling ----

void ResampleToDpi(const QImage &source, int sourceDpi, const QString &fileName, QImage &destination, int targetDpi)
{
    QImage image = source;
    int dpi = sourceDpi;
    // A readable file replaces both source and sourceDpi.
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
        const imaging::Picture picture = imaging::readPicture(fileName);
        image = picture.image;
        dpi = picture.io.dpiX;
    }
    // Only shrinks: e.g. 3000 px at 300 dpi to 150 gives 1500 px; neither side drops below 1.
    if (targetDpi > 0 && dpi > targetDpi) {
        const int w = int(std::nearbyint(double(image.width()) * targetDpi / dpi));
        const int h = int(std::nearbyint(double(image.height()) * targetDpi / dpi));
        image = imaging::resample(image.convertToFormat(QImage::Format_ARGB32), std::max(1, w), std::max(1, h),
                                  imaging::ResampleFilter::Lanczos3);
    }
    // The result carries no resolution of its own: a new picture's default.
    const QImage fresh(1, 1, QImage::Format_ARGB32);
    image.setDotsPerMeterX(fresh.dotsPerMeterX());
    image.setDotsPerMeterY(fresh.dotsPerMeterY());
    destination = image;
}

}  // namespace qzl::catalogue
