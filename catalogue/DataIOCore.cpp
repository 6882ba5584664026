#include "catalogue/DataIOCore.h"

#include "catalogue/FamiliesEditorCore.h"
#include "catalogue/MasksEditorCore.h"
#include "catalogue/SpecsEditorCore.h"
#include "catalogue/UMainQZK.h"
#include "base/Folders.h"
#include "base/ResStr.h"
#include "foundation/nbMemTable.h"
#include "platform/data/DataSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <utility>
#include <vector>

namespace qzl::catalogue {

void registerDataIOStrings()
{
    static constexpr ResStrEntry table[] = {
        {rsIoLineModel, "Line %1, model %2: %3"},
        {rsIoLine, "Line %1: %2"},
        {rsIoUnclosedQuote,
         "a quoted value is not closed (its closing \" is missing). The file was not read: correct it and "
         "read it again."},
        {rsIoNoLanguage, "the description has no language (column LCID)."},
        {rsIoUnknownLanguage, "%1 is not the number of a language (column LCID)."},
        {rsIoNotANumber, "\"%1\" is not a number (column %2)."},
        {rsIoCodeTooLong, "the model code is longer than %1 characters."},
        {rsIoAdded, "Models added: %1"},
        {rsIoUpdated, "Models updated: %1"},
        {rsIoSkipped, "Rows without a model code, skipped: %1 (lines %2)"},
        {rsIoCut, "Texts longer than their column, cut: %1 (lines %2)"},
        {rsIoPicturesRefused, "Pictures not taken: %1 (the models keep their pictures)"},
        {rsIoSkippedDetails, "Rows without a model code, skipped (lines):"},
        {rsIoCutDetails, "Texts cut to the length of their column (line: column):"},
        {rsIoPicturesRefusedDetails,
         "Pictures not taken, missing or outside the image folder (model: picture):"},
        {rsIoCancelled, "The import was cancelled: the catalogue is as it was before."},
        {rsIoFile, "File:"},
        {rsIoChooseFile, "Choose the file to read"},
        {rsIoCancel, "Cancel"},
        {rsIoFileFilter, "CSV files (*.csv);;All files (*)"},
        {rsIoFileChanged, "The file has changed since it was read: read it again before the import."},
        {rsIoNulInValue,
         "a quoted value holds a NUL character (byte 0), which no text can hold. The file was not read: "
         "correct it and read it again."},
        {rsIoNoModelColumn,
         "no column is named MODEL in this line, which is read as the column names (%1). The first line "
         "of the file must name the columns, separated by commas, semicolons or tabs: is there a title row "
         "above the names, or are the columns separated by another character? The file was not read."},
        {rsIoMixedEncoding,
         "this line is not UTF-8 text, though line %1 is: read either way, one of them would be read "
         "wrong. Save the file in one encoding (UTF-8) and read it again. The file was not read."},
        {rsIoEscapes, "Texts in which %3 were read as line breaks or as one percent sign: %1 (lines %2)"},
        {rsIoEscapesDetails,
         "Texts in which %1 were read as line breaks or as one percent sign, as the export writes them "
         "(lines):"},
        {rsIoDisagree,
         "The export repeats some values of a model on each of its rows (its barcode, mask, picture, "
         "family, group and subgroup; a description on the row of each detail; a detail on the row of each "
         "language), and the rows of a model below give one of them different values, so which one is meant "
         "is not clear. The file was not read: give all the rows of the model the same value and read it "
         "again."},
        {rsIoDisagreeItem, "Model %1, column %2: %3"},
        {rsIoDisagreeLine, "line %1 \"%2\""},
        {rsIoTextAfterQuote,
         "a quoted value goes on after its closing quote (as \"ab\"cd does): a quote inside a quoted value "
         "is written twice (\"ab\"\"cd\"). The file was not read: correct it and read it again."},
        {rsIoNulInLine,
         "this line holds a NUL character (byte 0), which no text can hold: is the file damaged, or saved as "
         "UTF-16 without a byte-order mark? The file was not read: save it as UTF-8 and read it again."},
    };
    registerResStrings(kCatalogueIds, table);
}

namespace {

struct Column
{
    const char *name;
    TFieldType type;
    int size;
    bool required;
};

// The file's layout, one column per field in this order.
constexpr Column kColumns[] = {
    {"MODEL", ftString, 50, true},
    {"BARCODE", ftString, 50, false},
    {"LCID", ftInteger, 0, false},
    {"DESCRIPTION", ftString, 255, false},
    {"DESCRIPTION_SPEC", ftString, 255, false},
    {"SPEC_01", ftString, 255, false},
    {"SPEC_02", ftString, 255, false},
    {"SPEC_03", ftString, 255, false},
    {"SPEC_04", ftString, 255, false},
    {"SPEC_05", ftString, 255, false},
    {"DESCRIPTION_MASK", ftString, 50, false},
    {"MM_WIDTH", ftInteger, 0, false},
    {"MM_HEIGHT", ftInteger, 0, false},
    {"FILE_PATH_IMAGE", ftString, 255, false},
    {"DESCRIPTION_FAMILY", ftString, 50, false},
    {"DESCRIPTION_GROUP", ftString, 50, false},
    {"DESCRIPTION_SUBGROUP", ftString, 50, false},
};

const char *const kExportSql =
    "select MODELS.MODEL, MODELS.BARCODE, MODELS_DESCRIPTIONS.LCID, MODELS_DESCRIPTIONS.DESCRIPTION, "
    "SPECS.DESCRIPTION as DESCRIPTION_SPEC, MODELS_SPECS.SPEC_01, MODELS_SPECS.SPEC_02, "
    "MODELS_SPECS.SPEC_03, "
    "MODELS_SPECS.SPEC_04, MODELS_SPECS.SPEC_05, MASKS.DESCR as DESCRIPTION_MASK, MASKS.MM_WIDTH, "
    "MASKS.MM_HEIGHT, MODELS.FILE_PATH_IMAGE, FAMILIES.DESCRIPTION as DESCRIPTION_FAMILY, "
    "GROUPS.DESCRIPTION as DESCRIPTION_GROUP, SUBGROUPS.DESCRIPTION as DESCRIPTION_SUBGROUP "
    "from MODELS "
    "left outer join MASKS on MODELS.ID_MASK = MASKS.ID "
    "left outer join MODELS_DESCRIPTIONS on MODELS.ID = MODELS_DESCRIPTIONS.ID_MODEL "
    "left outer join MODELS_SPECS on MODELS.ID = MODELS_SPECS.ID_MODEL "
    "left outer join SPECS on MODELS_SPECS.ID_SPEC = SPECS.ID "
    "left outer join FAMILIES on MODELS.ID_FAMILY = FAMILIES.ID "
    "left outer join GROUPS on (MODELS.ID_GROUP = GROUPS.ID) AND (MODELS.ID_FAMILY = GROUPS.ID_FAMILY) "
    "left outer join SUBGROUPS on (MODELS.ID_GROUP = SUBGROUPS.ID_GROUP) AND (MODELS.ID_SUBGROUP = "
    "SUBGROUPS.ID) "
    "order by MODELS.MODEL, MODELS_DESCRIPTIONS.DESCRIPTION, SPECS.DESCRIPTION";

// A code as the catalogue stores and compares it: in upper case, and without trailing blanks, which
// the database ignores when it compares codes ("BL1 " is the model BL1).
QString withoutTrailingBlanks(QString code)
{
    while (code.endsWith(QLatin1Char(' ')))
        code.chop(1);
    return code;
}

QString storedCode(const QString &code)
{
    return ModelCodeUpper(withoutTrailingBlanks(code));
}

QVariant orNull(int id)
{
    return id ? QVariant(id) : QVariant();
}

int currentId(data::DataSet &ds)
{
    return ds.value(QStringLiteral("ID")).toInt();
}

// The row whose `fields` equal `values`, or a new one with them posted through the editor's dataset.
int findOrAdd(data::DataSet &ds, const QString &fields, const QVariantList &values)
{
    if (!ds.locate(fields, values)) {
        ds.append();
        const QStringList names = fields.split(QLatin1Char(';'));
        for (int i = 0; i < names.size(); ++i)
            ds.setField(names[i], values[i]);
        ds.post();
    }
    return currentId(ds);
}

// Opens a detail dataset on a parent row while its master stands still. One already open on that
// parent is kept as it is: the rows this run posted into it are among its rows.
void reopenOn(data::DataSet &ds, const QVariant &parent)
{
    const QVariant current = ds.param(QStringLiteral("ID"));
    if (ds.active() && !current.isNull() && current.isValid() && !parent.isNull() &&
        current.toLongLong() == parent.toLongLong())
        return;
    ds.close();
    ds.setParam(QStringLiteral("ID"), parent);
    ds.open();
}

// Whether a spreadsheet opening the text would take it for a formula (or for the apostrophe that
// marks a text): its first character.
bool startsLikeAFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\'':
        return true;
    default:
        return false;
    }
}

// The text with each "%0" that is not the end of a "%%" doubled, so that reading the %-sequences
// keeps it as typed ("Code %0815"): read as a sequence it would put a NUL into the catalogue, a
// character no text holds, which the export writes only for a NUL a text held.
QString keepPercentZero(const QString &text)
{
    if (!text.contains(QLatin1String("%0")))
        return text;
    QString out;
    out.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] != QLatin1Char('%') || i + 1 >= text.size())
            continue;
        if (text[i + 1] == QLatin1Char('%'))
            out += text[++i];
        else if (text[i + 1] == QLatin1Char('0'))
            out += QLatin1Char('%');
    }
    return out;
}

// The columns an export repeats on each row of a model.
const char *const kModelColumns[] = {"BARCODE",           "DESCRIPTION_MASK",    "MM_WIDTH",
                                     "MM_HEIGHT",         "FILE_PATH_IMAGE",     "DESCRIPTION_FAMILY",
                                     "DESCRIPTION_GROUP", "DESCRIPTION_SUBGROUP"};
const char *const kSpecColumns[] = {"SPEC_01", "SPEC_02", "SPEC_03", "SPEC_04", "SPEC_05"};

// A value as the rows of a model are compared: NULL and an empty text alike.
QString comparable(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

} // namespace

// The hidden editors of one import run, their datasets standing still as the screen's would.
struct DataIOCore::Import
{
    FamiliesEditorCore families;
    MasksEditorCore masks;
    ModelsEditorCore models;
    SpecsEditorCore specs;

    Import(TFMainQZK &module, ModelsEditorCore::Environment env, data::Transaction &tx)
        : families(module), masks(module), models(module, std::move(env)), specs(module), main(module)
    {
        families.UseTransaction(tx);
        masks.UseTransaction(tx);
        models.UseTransaction(tx);
        specs.UseTransaction(tx);
        families.Open();
        masks.Open();
        models.ReopenDatasets();
        specs.Open();
        for (data::Query *q : std::initializer_list<data::Query *>{
                 &families.IBDataSetFamilies, &families.IBDataSetGroups, &families.IBDataSetSubGroups,
                 &masks.IBDataSetMasks, &models.IBDataSetModels, &models.IBDataSetDescriptions,
                 &models.IBDataSetModelsSpecs, &specs.IBDataSetSpecs})
            q->disableControls();
        // Reopened on a new parent row after row: prepared once for the run.
        for (data::Query *q : std::initializer_list<data::Query *>{
                 &families.IBDataSetGroups, &families.IBDataSetSubGroups, &models.IBDataSetDescriptions,
                 &models.IBDataSetModelsSpecs})
            q->setKeepPrepared(true);
        // New description and detail rows take their keys from the tables' insert triggers (the same
        // generators the editor draws from) and read them back with the insert: no query of its own
        // for each row's key.
        models.IBDataSetDescriptions.setInsertSql(QStringLiteral(
            "insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) "
            "values (:ID, :ID_MODEL, :LCID, :DESCRIPTION) returning ID"));
        models.IBDataSetModelsSpecs.setInsertSql(QStringLiteral(
            "insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01, SPEC_02, SPEC_03, SPEC_04, SPEC_05) "
            "values (:ID, :ID_MODEL, :ID_SPEC, :SPEC_01, :SPEC_02, :SPEC_03, :SPEC_04, :SPEC_05) returning ID"));
        models.IBDataSetDescriptions.beforePost = nullptr;
        models.IBDataSetModelsSpecs.beforePost = nullptr;
        data::DataSet &m = models.IBDataSetModels;
        modelListener = m.addListener([this, &m](data::Change change, int row) {
            if (change == data::Change::Opened || change == data::Change::Closed || change == data::Change::RowRemoved
                || (change == data::Change::RowInserted && row != m.recordCount() - 1))
                modelRowsKnown = false;
        });
    }
    ~Import()
    {
        models.IBDataSetModels.removeListener(modelListener);
        for (data::Query *q : std::initializer_list<data::Query *>{
                 &families.IBDataSetGroups, &families.IBDataSetSubGroups, &models.IBDataSetDescriptions,
                 &models.IBDataSetModelsSpecs})
            q->setKeepPrepared(false);
    }

    // Moves the models dataset onto the row of a code, as locate on MODEL does, through an index of the
    // rows built once (again only when the dataset reopens).
    bool locateModel(const QString &code)
    {
        data::DataSet &m = models.IBDataSetModels;
        const int column = m.fieldIndex(QStringLiteral("MODEL"));
        if (column < 0 || !m.active())
            return m.locate(QStringLiteral("MODEL"), {code});
        if (!modelRowsKnown) {
            modelRows.clear();
            for (int r = 0; r < m.recordCount(); ++r) {
                const QVariant v = m.rowValue(r, column);
                if (!v.isNull())
                    if (!modelRows.contains(withoutTrailingBlanks(v.toString())))
                        modelRows.insert(withoutTrailingBlanks(v.toString()), r);
            }
            modelRowsKnown = true;
        }
        const auto it = modelRows.find(code);
        if (it == modelRows.end())
            return false;  // a new model
        if (*it >= m.recordCount() || withoutTrailingBlanks(m.rowValue(*it, column).toString()) != code)
            return m.locate(QStringLiteral("MODEL"), {code});
        return m.moveTo(*it + 1);
    }
    // After a post of a new model row.
    void addedModel(const QString &code)
    {
        data::DataSet &m = models.IBDataSetModels;
        if (modelRowsKnown && m.recNo() > 0)
            if (!modelRows.contains(code))
                modelRows.insert(code, m.recNo() - 1);
    }

    // Whether the catalogue's language list holds an LCID.
    bool knownLanguage(int lcid)
    {
        if (!languagesRead) {
            languagesRead = true;
            if (TnbmtMemTable *l = main.nbmtLanguages; l && l->Active()) {
                const int field = l->FieldByName(QStringLiteral("LCID"))->Index();
                for (int r = 0; r < l->StoreCount(); ++r)
                    languages.insert(l->RecordValue(r, field).toInt());
            }
        }
        // A catalogue without its language list takes any number.
        return languages.isEmpty() || languages.contains(lcid);
    }

    QHash<QString, int> modelRows;
    bool modelRowsKnown = false;
    int modelListener = 0;
    TFMainQZK &main;
    QSet<int> languages;
    bool languagesRead = false;
};

DataIOCore::DataIOCore(TFMainQZK &main, Environment environment)
    : IBQueryIO(main.IBDatabase), m_main(main), m_env(std::move(environment))
{
    for (const Column &c : kColumns)
        nbmtMemTableIO.FieldDefs().push_back({QString::fromLatin1(c.name), c.type, c.size, c.required});
    TnbmtMemTableCSVStreamFormat &f = nbmtMemTableCSVStreamFormatIO;
    f.CSVQuote = QLatin1Char('"');
    f.SetCSVFieldDelimiter(QLatin1Char(','));
    f.CSVRecordDelimiter = QLatin1Char(',');
    f.CSVTrueString = QStringLiteral("True");
    f.CSVFalseString = QStringLiteral("False");
    f.sfData = sfSaveData | sfLoadData;
    f.sfNonVisible = sfSaveNonVisible | sfLoadNonVisible;
    f.sfBlobs = sfSaveBlobs | sfLoadBlobs;
    f.sfIndexDef = sfSaveIndexDef | sfLoadIndexDef;
    f.sfFiltered = sfSaveFiltered;
    f.sfIgnoreRange = sfSaveIgnoreRange;
    f.sfIgnoreMasterDetail = sfSaveIgnoreMasterDetail;
    f.sfFieldKind = sfSaveFieldKind;
    f.sfFromStart = sfLoadFromStart;
    f.sfNoHeader = 0;
    f.sfLocalFormat = 0;
    f.sfDef = 0;
    f.sfAppend = 0;
    // A row cut short by a quote left open would be merged without the rest of its values.
    f.RefuseUnclosedQuotes = true;
    f.QuotedLineBreaks = true;
    // A file of UTF-8 lines and code-page lines would have one of them read wrong.
    f.RefuseMixedEncodings = true;
    // The "sep=;" line some spreadsheets read and write above the column names.
    f.SkipSeparatorLine = true;
    // A text that a spreadsheet would take for a formula (=, +, -, @, a tab or a CR first) is written
    // with an apostrophe before it, which spreadsheets read as "this cell is text"; so is a text that
    // begins with an apostrophe, which a spreadsheet would otherwise take away.
    f.OnFormatSaveField = [](TnbmtMemTableCSVStreamFormat *, TField *field, bool &isNull, QString &text) {
        if (!isNull && IsTextType(field->DataType) && startsLikeAFormula(text))
            text.prepend(QLatin1Char('\''));
    };
    // What each record read from a file was: its line, and the texts that did not fit their columns.
    f.OnFormatLoadField = [this](TnbmtMemTableCSVStreamFormat *format, TField *field, bool &isNull,
                                 QString &text) {
        if (!m_columnsChecked)
            checkColumns();
        const int line = format->LineNumber();
        if (line != m_loading.line)
            m_loading = {line, QString(), QString(), QString(), {}};
        m_loading.field = field->FieldName;
        m_loading.text = isNull ? QString() : text;
        if (isNull)
            return;
        if (IsTextType(field->DataType)) {
            // The apostrophe the export (or a spreadsheet's user) put before a text that starts like a
            // formula is no part of it.
            if (text.startsWith(QLatin1Char('\'')) && startsLikeAFormula(text.mid(1)))
                text.remove(0, 1);
            const QString typed = text;
            text = keepPercentZero(text);
            // The %-sequences are the export's own: a file of another layout that holds them is told
            // in the summary how they were read.
            if (m_reading && !m_exportLayout && typed.contains(QLatin1Char('%')) &&
                TnbmtMemTableCSVStreamFormat::Unescape(text) != typed &&
                (m_escapeLines.isEmpty() || m_escapeLines.last() != line))
                m_escapeLines << line;
        }
        if (field->FieldName == QLatin1String("MODEL"))
            m_loading.model = text;
        if (IsTextType(field->DataType) && field->Size > 0 && text.size() > field->Size &&
            TnbmtMemTableCSVStreamFormat::Unescape(text).size() > field->Size)
            m_loading.cut << field->FieldName;
    };
    // A long file is read through, every row checked, but only its first rows stay in the table (what
    // the grid shows); the import reads the rest again as it goes. Reading tells its progress by the
    // part of the file read, lets the window's events through and can be cancelled. The line of a row
    // is the format's, whether or not any of its columns was read.
    nbmtMemTableIO.OnLoadRecord = [this](TnbmtMemTable *table, bool &accept) {
        if (!m_columnsChecked)
            checkColumns();
        const int line = nbmtMemTableCSVStreamFormatIO.LineNumber();
        ++m_rowsRead;
        if (m_exportLayout)
            noteRepeated(*table, line);
        if (KeptRows > 0 && int(m_sources.size()) >= KeptRows) {
            accept = false;
            m_partial = true;
        } else {
            m_sources.push_back({line, line == m_loading.line ? m_loading.cut : QStringList()});
        }
        m_loading.cut.clear();
    };
    nbmtMemTableIO.OnProgress = [this](TnbmtMemTable *, int percent, TnbmtProgressCode code) {
        if (!m_reading || code != mtpcLoad)
            return;
        if (m_env.progress)
            m_env.progress(true, percent, 100);
        // The start and the end of a reading are no moments to cancel it.
        if (percent <= 0 || percent >= 100)
            return;
        if (m_env.processEvents)
            m_env.processEvents();
        if (m_env.cancelled && m_env.cancelled())
            throw ReadCancelled{};
    };
    IBQueryIO.setSql(QString::fromLatin1(kExportSql));
    nbmtMemTableIO.Open();
}

DataIOCore::~DataIOCore() = default;

void DataIOCore::SetDataFile(const QString &name)
{
    const QString folder = dataPath(QStringLiteral("IO"));
    QDir().mkpath(folder);
    QString file = name;
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    file = file.section(QLatin1Char('/'), -1);
    if (file == QLatin1String("..") || file == QLatin1String("."))
        file.clear();
    DataFile = folder + QLatin1Char('/') + file;
}

QString DataIOCore::ImportFileName() const
{
    return m_importFile.isEmpty() ? dataPath(QStringLiteral("IO/models-import.csv")) : m_importFile;
}

void DataIOCore::SetImportFile(const QString &path)
{
    m_importFile = path;
    if (nbmtMemTableIO.IsEmpty() || QFileInfo(path) == QFileInfo(m_readFile))
        return;
    nbmtMemTableIO.EmptyTable();
    m_sources.clear();
    m_fileColumns.clear();
    m_partial = false;
    m_rowsRead = 0;
    m_exportLayout = false;
    m_escapeLines.clear();
    m_readFile.clear();
}

void DataIOCore::ExportModels()
{
    if (m_env.setBusy)
        m_env.setBusy(true);
    struct Restore
    {
        DataIOCore *self;
        ~Restore()
        {
            if (self->m_env.setBusy)
                self->m_env.setBusy(false);
            if (self->m_env.openFile)
                self->m_env.openFile(self->DataFile);
        }
    } restore{this};
    SetDataFile(QStringLiteral("models-export.csv"));
    IBQueryIO.close();
    IBQueryIO.open();
    TnbmtMemTable &t = nbmtMemTableIO;
    t.DisableControls();
    t.EmptyTable();
    m_sources.clear();
    m_fileColumns.clear();
    for (IBQueryIO.first(); !IBQueryIO.eof(); IBQueryIO.next()) {
        t.Append();
        for (const Column &c : kColumns) {
            const QString name = QString::fromLatin1(c.name);
            t.FieldByName(name)->SetValue(IBQueryIO.value(name));
        }
        t.Post();
    }
    t.First();
    t.EnableControls();
    t.SaveToFileWithFormat(DataFile, &nbmtMemTableCSVStreamFormatIO);
}

namespace {

// The field delimiter of a file. A "sep=" line above the column names names it; otherwise the column
// names' line decides: the comma, the semicolon (what spreadsheets of regions with decimal commas
// write) or the tab ("Text (Tab delimited)"), whichever separates it most often outside quotes.
QChar fieldDelimiterOf(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QLatin1Char(',');
    QByteArray head = file.read(65536);
    QString text;
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        QStringDecoder decode(head.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                          : QStringConverter::Utf16BE);
        text = decode(head.mid(2));
    } else {
        if (head.startsWith("\xEF\xBB\xBF"))
            head.remove(0, 3);
        // Only the ASCII delimiters and quotes are looked at.
        text = QString::fromLatin1(head);
    }
    qsizetype begin = 0;
    while (begin < text.size() && (text[begin] == QLatin1Char('\r') || text[begin] == QLatin1Char('\n')))
        ++begin;
    qsizetype end = begin;
    while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
        ++end;
    const QString first = text.mid(begin, end - begin);
    QChar named;
    if (TnbmtMemTableCSVStreamFormat::IsSeparatorLine(first, &named))
        return named;
    int commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const QChar c : first) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolons;
        else if (!quoted && c == QLatin1Char('\t'))
            ++tabs;
    }
    if (tabs > commas && tabs > semicolons)
        return QLatin1Char('\t');
    return semicolons > commas ? QLatin1Char(';') : QLatin1Char(',');
}

} // namespace

QString DataIOCore::lineText(int line, const QString &model, const QString &message) const
{
    return model.isEmpty() ? resStr(rsIoLine).arg(line).arg(message)
                           : resStr(rsIoLineModel).arg(line).arg(model, message);
}

void DataIOCore::checkColumns()
{
    m_columnsChecked = true;
    const TnbmtMemTableCSVStreamFormat &format = nbmtMemTableCSVStreamFormatIO;
    const QStringList fields = format.LoadedFieldNames();
    if (!fields.contains(QLatin1String("MODEL"))) {
        QString names = format.LoadedColumnNames().join(format.CSVFieldDelimiter() == QLatin1Char('\t')
                                                            ? QStringLiteral(" ")
                                                            : QString(format.CSVFieldDelimiter()));
        if (names.size() > 80)
            names = names.left(80) + QStringLiteral("\u2026");
        throw DataIOError(
            resStr(rsIoLine)
                .arg(format.HeaderLineNumber())
                .arg(resStr(rsIoNoModelColumn).arg(QLatin1Char('"') + names + QLatin1Char('"'))));
    }
    // The export's columns, in whatever order a spreadsheet's user moved them to.
    m_exportLayout = true;
    for (const Column &c : kColumns)
        m_exportLayout = m_exportLayout && fields.contains(QLatin1String(c.name));
}

QString DataIOCore::repeatedKey(const QString &code, char kind, const QString &of, const QString &column)
{
    const QChar unit(0x1F);
    return code + unit + QLatin1Char(kind) + unit + of + unit + column;
}

void DataIOCore::noteRepeated(const TnbmtMemTable &row, int line)
{
    auto cell = [&row](const char *name) { return row.FieldByName(QString::fromLatin1(name))->Value(); };
    auto text = [&row](const char *name) { return row.FieldByName(QString::fromLatin1(name))->AsString(); };
    const QString code = storedCode(text("MODEL"));
    if (code.isEmpty())
        return;
    auto note = [&](char kind, const QString &of, const char *column) {
        const QVariant value = cell(column);
        Repeated &r = m_repeated[repeatedKey(code, kind, of, QString::fromLatin1(column))];
        if (r.firstLine == 0) {
            r.first = value;
            r.firstLine = line;
            return;
        }
        const QString seen = comparable(value);
        if (seen == comparable(r.first))
            return;
        for (const auto &other : std::as_const(r.others))
            if (comparable(other.first) == seen)
                return;
        r.others.append({value, line});
    };
    for (const char *column : kModelColumns)
        note('M', QString(), column);
    if (!text("LCID").isEmpty())
        note('D', text("LCID"), "DESCRIPTION");
    bool hasDetail = !text("DESCRIPTION_SPEC").isEmpty();
    for (const char *column : kSpecColumns)
        hasDetail = hasDetail || !text(column).isEmpty();
    if (hasDetail)
        for (const char *column : kSpecColumns)
            note('S', text("DESCRIPTION_SPEC"), column);
}

void DataIOCore::checkRepeatedAgree() const
{
    QStringList disagreeing;
    for (auto it = m_repeated.cbegin(); it != m_repeated.cend(); ++it) {
        const Repeated &r = it.value();
        if (r.others.isEmpty())
            continue;
        const QStringList key = it.key().split(QChar(0x1F));
        const QString &code = key[0], &of = key[2], &column = key[3];
        QStringList lines{resStr(rsIoDisagreeLine).arg(r.firstLine).arg(comparable(r.first).left(60))};
        for (const auto &other : r.others)
            lines << resStr(rsIoDisagreeLine).arg(other.second).arg(comparable(other.first).left(60));
        const QString where = of.isEmpty() ? column : QStringLiteral("%1 (%2)").arg(column, of);
        disagreeing << resStr(rsIoDisagreeItem).arg(code, where, lines.join(QStringLiteral(", ")));
    }
    if (disagreeing.isEmpty())
        return;
    disagreeing.sort();
    if (disagreeing.size() > 10) {
        disagreeing = disagreeing.mid(0, 10);
        disagreeing << QStringLiteral("\u2026");
    }
    throw DataIOError(resStr(rsIoDisagree) + QStringLiteral("\n\n") + disagreeing.join(QLatin1Char('\n')));
}

bool DataIOCore::ReadFile()
{
    if (m_env.setBusy)
        m_env.setBusy(true);
    struct Restore
    {
        DataIOCore *self;
        ~Restore()
        {
            self->m_reading = false;
            if (self->m_env.progress)
                self->m_env.progress(false, 0, 100);
            if (self->m_env.setBusy)
                self->m_env.setBusy(false);
        }
    } restore{this};
    if (m_importFile.isEmpty())
        SetDataFile(QStringLiteral("models-import.csv"));
    else
        DataFile = m_importFile;
    if (!QFileInfo::exists(DataFile)) {
        if (m_env.warningOk)
            m_env.warningOk(QStringLiteral("File not found"));
        return false;
    }
    // The table holds the last file read, not every file read so far; a file that cannot be read
    // leaves it as it was.
    TnbmtMemTable &t = nbmtMemTableIO;
    TnbmtMemTable kept;
    kept.CreateTableAs(t);
    kept.Open();
    kept.AppendFrom(t);
    std::vector<Source> keptSources = std::exchange(m_sources, {});
    QStringList keptColumns = std::exchange(m_fileColumns, {});
    const bool keptPartial = std::exchange(m_partial, false);
    const int keptRowsRead = std::exchange(m_rowsRead, 0);
    const bool keptExport = std::exchange(m_exportLayout, false);
    QList<int> keptEscapes = std::exchange(m_escapeLines, {});
    m_columnsChecked = false;
    m_repeated.clear();
    m_loading = {};
    TnbmtMemTableCSVStreamFormat &format = nbmtMemTableCSVStreamFormatIO;
    const QChar delimiter = fieldDelimiterOf(DataFile);
    format.SetCSVFieldDelimiter(delimiter);
    auto putBack = [&] {
        t.EmptyTable();
        t.AppendFrom(kept);
        t.First();
        m_sources = std::move(keptSources);
        m_fileColumns = std::move(keptColumns);
        m_partial = keptPartial;
        m_rowsRead = keptRowsRead;
        m_exportLayout = keptExport;
        m_escapeLines = std::move(keptEscapes);
        m_repeated.clear();
        // The table holds the file read before, whose columns were checked then.
        m_columnsChecked = true;
    };
    struct CommaAgain
    {
        TnbmtMemTableCSVStreamFormat &format;
        ~CommaAgain() { format.SetCSVFieldDelimiter(QLatin1Char(',')); }
    } commaAgain{format};
    const QFileInfo read(DataFile);
    try {
        t.EmptyTable();
        m_reading = true;
        if (m_env.progress)
            m_env.progress(true, 0, 100);
        t.LoadFromFileWithFormat(DataFile, &format);
        // A file of column names only has had no row to check them.
        if (!m_columnsChecked)
            checkColumns();
        checkRepeatedAgree();
        m_repeated.clear();
        m_fileColumns = format.LoadedFieldNames();
        m_readFile = DataFile;
        m_readSize = read.size();
        m_readTime = read.lastModified();
        m_readDelimiter = delimiter;
    } catch (const ReadCancelled &) {
        putBack();
        return false;
    } catch (const DataIOError &) {
        putBack();
        throw;
    } catch (const std::exception &e) {
        putBack();
        if (const auto *mixed = dynamic_cast<const ECSVMixedEncoding *>(&e))
            throw DataIOError(
                resStr(rsIoLine).arg(mixed->Line()).arg(resStr(rsIoMixedEncoding).arg(mixed->Utf8Line())));
        if (const auto *open = dynamic_cast<const ECSVUnclosedQuote *>(&e))
            throw DataIOError(resStr(rsIoLine).arg(open->Line()).arg(resStr(rsIoUnclosedQuote)));
        if (const auto *nul = dynamic_cast<const ECSVNulInQuotedValue *>(&e))
            throw DataIOError(resStr(rsIoLine).arg(nul->Line()).arg(resStr(rsIoNulInValue)));
        if (const auto *nul = dynamic_cast<const ECSVNulOutsideQuotes *>(&e))
            throw DataIOError(resStr(rsIoLine).arg(nul->Line()).arg(resStr(rsIoNulInLine)));
        if (const auto *after = dynamic_cast<const ECSVTextAfterQuote *>(&e))
            throw DataIOError(resStr(rsIoLine).arg(after->Line()).arg(resStr(rsIoTextAfterQuote)));
        QString message = QString::fromUtf8(e.what());
        if (dynamic_cast<const EConvertError *>(&e))
            message = resStr(rsIoNotANumber).arg(m_loading.text, m_loading.field);
        if (m_loading.line <= 0)
            throw DataIOError(message);
        throw DataIOError(m_loading.model.isEmpty()
                              ? resStr(rsIoLine).arg(m_loading.line).arg(message)
                              : resStr(rsIoLineModel).arg(m_loading.line).arg(m_loading.model, message));
    }
    return true;
}

namespace {

// Thrown by a cancelled import: the run is rolled back as a failed one.
struct ImportCancelled
{
};

// The escapes of the export's texts, as the summary names them.
const char *const kEscapeSequences = "%n, %c, %%";

// "3, 5, 7" with at most ten numbers, then an ellipsis.
QString someLines(const QList<int> &lines)
{
    QStringList out;
    for (int i = 0; i < lines.size() && i < 10; ++i)
        out << QString::number(lines[i]);
    QString text = out.join(QStringLiteral(", "));
    if (lines.size() > 10)
        text += QStringLiteral(", \u2026");
    return text;
}

} // namespace

QString DataIOCore::SummaryText(const Outcome &o)
{
    QStringList lines{resStr(rsIoAdded).arg(o.added), resStr(rsIoUpdated).arg(o.updated)};
    if (!o.skippedLines.isEmpty())
        lines << resStr(rsIoSkipped).arg(o.skippedLines.size()).arg(someLines(o.skippedLines));
    if (!o.cutTexts.isEmpty()) {
        QList<int> cutLines;
        for (const QString &c : o.cutTexts)
            cutLines << c.section(QLatin1Char(':'), 0, 0).toInt();
        lines << resStr(rsIoCut).arg(o.cutTexts.size()).arg(someLines(cutLines));
    }
    if (!o.refusedPictures.isEmpty())
        lines << resStr(rsIoPicturesRefused).arg(o.refusedPictures.size());
    if (!o.escapeLines.isEmpty())
        lines << resStr(rsIoEscapes)
                     .arg(o.escapeLines.size())
                     .arg(someLines(o.escapeLines))
                     .arg(QLatin1String(kEscapeSequences));
    return lines.join(QStringLiteral("\n"));
}

QString DataIOCore::SummaryDetails(const Outcome &o)
{
    QStringList parts;
    if (!o.skippedLines.isEmpty()) {
        QStringList numbers;
        for (int line : o.skippedLines)
            numbers << QString::number(line);
        parts << resStr(rsIoSkippedDetails) + QLatin1Char('\n') + numbers.join(QStringLiteral(", "));
    }
    if (!o.cutTexts.isEmpty())
        parts << resStr(rsIoCutDetails) + QLatin1Char('\n') + o.cutTexts.join(QLatin1Char('\n'));
    if (!o.refusedPictures.isEmpty())
        parts << resStr(rsIoPicturesRefusedDetails) + QLatin1Char('\n') +
                     o.refusedPictures.join(QLatin1Char('\n'));
    if (!o.escapeLines.isEmpty()) {
        QStringList numbers;
        for (int line : o.escapeLines)
            numbers << QString::number(line);
        parts << resStr(rsIoEscapesDetails).arg(QLatin1String(kEscapeSequences)) + QLatin1Char('\n') +
                     numbers.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral("\n\n"));
}

DataIOCore::Outcome DataIOCore::ImportModels()
{
    TnbmtMemTable &t = nbmtMemTableIO;
    const int count = m_partial ? m_rowsRead : t.RecordCount();
    if (m_env.setBusy)
        m_env.setBusy(true);
    if (m_env.progress)
        m_env.progress(true, 0, count);

    // The whole run is one transaction of its own: a failing or cancelled row takes every row of the run
    // back with it, and what is committed elsewhere meanwhile (a calling program's new mask, while the
    // window's events go through) neither commits nor ends it. The pictures move only once the run is
    // committed. The transaction goes after the hidden editors, whose datasets run in it.
    Outcome outcome;
    data::Transaction unit(m_main.IBDatabase);
    std::unique_ptr<Import> created;
    int position = 0, rowLine = 0;
    QString rowModel;
    QSet<QString> added, updated;
    auto finish = [&] {
        if (m_env.progress)
            m_env.progress(false, 0, count);
        if (m_env.setBusy)
            m_env.setBusy(false);
    };
    // Takes the run back; the engine's error when that fails (the run is then not stored either: the
    // engine drops a transaction it could not roll back), empty when it worked.
    auto rollback = [&]() -> QString {
        if (created)
            created->models.PictureFiles().Discard();
        created.reset();
        try {
            unit.rollback();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // The error of a failed run, with the rollback's own failure when it had one.
    auto failed = [](const QString &message, const QString &rollbackError) {
        return rollbackError.isEmpty() ? message : message + QStringLiteral("\n\n") + rollbackError;
    };
    try {
        // What was posted before the run is committed first, so that the run reads it.
        m_main.CommitRetaining();
        created = std::make_unique<Import>(m_main, m_env.models, unit);
        Import &run = *created;
        if (configureMoves)
            configureMoves(run.models.PictureFiles());
        // Nothing of the run commits before its end.
        run.models.CommitAfterPost = false;
        run.specs.CommitAfterPost = false;
        run.families.CommitAfterPost = false;
        run.masks.CommitAfterPost = false;
        const int modelColumn = t.FieldByName(QStringLiteral("MODEL"))->Index();
        TnbmtMemTable *rowsOf = &t;
        auto text = [&rowsOf](const char *name) {
            return rowsOf->FieldByName(QString::fromLatin1(name))->AsString();
        };
        auto value = [&rowsOf](const char *name) {
            return rowsOf->FieldByName(QString::fromLatin1(name))->Value();
        };
        // Every column, unless the rows came from a file that names only some.
        auto has = [this](const char *name) {
            return m_fileColumns.isEmpty() || m_fileColumns.contains(QLatin1String(name));
        };
        QHash<QString, QString> pictureTaken; // model code: the picture it took in this run
        QElapsedTimer sincePump;
        sincePump.start();
        // The table the rows are read from: the data table, or the rows of a long file read again.
        auto mergeRow = [&](const Source *source) {
            if (m_env.progress)
                m_env.progress(true, position + 1, count);
            // The window stays alive: its events go through a few times a second.
            if (m_env.processEvents && sincePump.elapsed() >= 50) {
                m_env.processEvents();
                sincePump.restart();
            }
            if (m_env.cancelled && m_env.cancelled())
                throw ImportCancelled{};
            rowModel = rowsOf->Fields(modelColumn)->AsString();
            // Rows that did not come from a file count from the line after the header.
            const int line = source ? source->line : position + 2;
            rowLine = line;
            if (source)
                for (const QString &column : source->cut) {
                    if (column == QLatin1String("MODEL"))
                        throw DataIOError(
                            lineText(rowLine, rowModel,
                                     resStr(rsIoCodeTooLong).arg(rowsOf->Fields(modelColumn)->Size)));
                    outcome.cutTexts << QStringLiteral("%1: %2").arg(line).arg(column);
                }

            // Only the columns the file has are merged: a file of some columns (a translation, a price
            // list) leaves the model's other fields as they are; a column present and empty clears its
            // field. The model's own classification stands in for the columns the file lacks.
            const QString code = storedCode(text("MODEL"));
            data::DataSet &m = run.models.IBDataSetModels;
            const bool known = !code.isEmpty() && run.locateModel(code);
            auto storedId = [&](const char *name) {
                return known ? m.value(QLatin1String(name)).toInt() : 0;
            };

            // Family, group, subgroup. Groups are looked up among the row's family's only, and a row
            // without a family has no group or subgroup.
            int family = storedId("ID_FAMILY"), group = storedId("ID_GROUP"),
                subgroup = storedId("ID_SUBGROUP");
            const int storedFamily = family, storedGroup = group;
            if (has("DESCRIPTION_FAMILY")) {
                family = 0;
                if (!text("DESCRIPTION_FAMILY").isEmpty())
                    family = findOrAdd(run.families.IBDataSetFamilies, QStringLiteral("DESCRIPTION"),
                                       {text("DESCRIPTION_FAMILY")});
            }
            // A group kept from the model belongs to its family only.
            if (!has("DESCRIPTION_GROUP") && family != storedFamily)
                group = 0;
            if (has("DESCRIPTION_GROUP")) {
                group = 0;
                if (family) {
                    reopenOn(run.families.IBDataSetGroups, family);
                    if (!text("DESCRIPTION_GROUP").isEmpty())
                        group = findOrAdd(run.families.IBDataSetGroups, QStringLiteral("DESCRIPTION"),
                                          {text("DESCRIPTION_GROUP")});
                }
            }
            if (!has("DESCRIPTION_SUBGROUP") && (group != storedGroup || family != storedFamily))
                subgroup = 0;
            if (has("DESCRIPTION_SUBGROUP")) {
                subgroup = 0;
                if (group) {
                    reopenOn(run.families.IBDataSetSubGroups, group);
                    if (!text("DESCRIPTION_SUBGROUP").isEmpty())
                        subgroup = findOrAdd(run.families.IBDataSetSubGroups, QStringLiteral("DESCRIPTION"),
                                             {text("DESCRIPTION_SUBGROUP")});
                }
            }
            // Mask.
            int mask = storedId("ID_MASK");
            if (has("DESCRIPTION_MASK")) {
                mask = 0;
                if (!text("DESCRIPTION_MASK").isEmpty())
                    mask = findOrAdd(run.masks.IBDataSetMasks, QStringLiteral("DESCR;MM_WIDTH;MM_HEIGHT"),
                                     {text("DESCRIPTION_MASK"), value("MM_WIDTH"), value("MM_HEIGHT")});
            }
            // Detail kind.
            int spec = 0;
            if (!text("DESCRIPTION_SPEC").isEmpty())
                spec = findOrAdd(run.specs.IBDataSetSpecs, QStringLiteral("DESCRIPTION"),
                                 {text("DESCRIPTION_SPEC")});

            // Model.
            if (code.isEmpty()) {
                outcome.skippedLines << line;
                return;
            }
            // A description needs its language, one of the languages the catalogue knows.
            const bool hasDescription = !text("LCID").isEmpty() || !text("DESCRIPTION").isEmpty();
            if (hasDescription) {
                if (text("LCID").isEmpty())
                    throw DataIOError(lineText(rowLine, code, resStr(rsIoNoLanguage)));
                if (!run.knownLanguage(value("LCID").toInt()))
                    throw DataIOError(lineText(rowLine, code, resStr(rsIoUnknownLanguage).arg(text("LCID"))));
            }
            if (known)
                m.edit();
            else
                m.append();
            m.setField(QStringLiteral("MODEL"), code);
            if (has("BARCODE"))
                m.setField(QStringLiteral("BARCODE"), value("BARCODE"));
            m.setField(QStringLiteral("ID_MASK"), orNull(mask));
            m.setField(QStringLiteral("ID_FAMILY"), orNull(family));
            m.setField(QStringLiteral("ID_GROUP"), orNull(group));
            m.setField(QStringLiteral("ID_SUBGROUP"), orNull(subgroup));
            const QString picture = text("FILE_PATH_IMAGE");
            // A model on several rows (one per language) names the same picture on each: the picture
            // it took on an earlier row of the run is its own, not one refused.
            const auto took = pictureTaken.constFind(code);
            const bool alreadyTaken = took != pictureTaken.cend() && *took == picture;
            if (!alreadyTaken && picture != m.value(QStringLiteral("FILE_PATH_IMAGE")).toString() &&
                !picture.trimmed().isEmpty()) {
                // Only a picture that is there, inside the image folder, replaces the model's.
                const QString folder = run.models.ImageFolder();
                if (PictureFileInFolder(folder, picture, run.models.PictureFiles())) {
                    m.setField(QStringLiteral("FILE_PATH_IMAGE"), picture);
                    pictureTaken.insert(code, picture);
                } else {
                    outcome.refusedPictures << QStringLiteral("%1: %2").arg(code, picture);
                }
            }
            m.post();
            if (!known) {
                run.addedModel(code);
                added.insert(code);
            } else if (!added.contains(code)) {
                updated.insert(code);
            }
            const QVariant modelId = m.value(QStringLiteral("ID"));

            // A model without descriptions or details is exported as a row whose description or
            // detail columns are all empty: such a row has none to merge.
            bool hasDetail = spec != 0;
            for (const char *n : {"SPEC_01", "SPEC_02", "SPEC_03", "SPEC_04", "SPEC_05"})
                hasDetail = hasDetail || !text(n).isEmpty();

            // Description.
            if (hasDescription) {
                data::DataSet &d = run.models.IBDataSetDescriptions;
                reopenOn(d, modelId);
                if (d.locate(QStringLiteral("LCID"), {value("LCID")}))
                    d.edit();
                else
                    d.append();
                d.setField(QStringLiteral("LCID"), value("LCID"));
                if (has("DESCRIPTION"))
                    d.setField(QStringLiteral("DESCRIPTION"), value("DESCRIPTION"));
                d.post();
            }

            // Model detail.
            if (hasDetail) {
                data::DataSet &s = run.models.IBDataSetModelsSpecs;
                reopenOn(s, modelId);
                if (s.locate(QStringLiteral("ID_SPEC"), {orNull(spec)}))
                    s.edit();
                else
                    s.append();
                s.setField(QStringLiteral("ID_SPEC"), orNull(spec));
                for (const char *n : {"SPEC_01", "SPEC_02", "SPEC_03", "SPEC_04", "SPEC_05"})
                    if (has(n))
                        s.setField(QString::fromLatin1(n), value(n));
                s.post();
            }
        };
        // A file changed since it was read (saved again from the spreadsheet) no longer holds the rows
        // read: they would be imported as they were.
        if (!m_readFile.isEmpty()) {
            const QFileInfo file(m_readFile);
            if (!file.exists() || file.size() != m_readSize || file.lastModified() != m_readTime)
                throw DataIOError(resStr(rsIoFileChanged));
        }
        if (!m_partial) {
            for (t.First(); !t.Eof(); t.Next(), ++position)
                mergeRow(position < int(m_sources.size()) ? &m_sources[size_t(position)] : nullptr);
        } else {
            // The table keeps the first rows of a long file only: the file is read again, one row at a
            // time, each merged as it comes and then let go.
            TnbmtMemTable rows;
            rows.CreateTableAs(t);
            rows.Open();
            rowsOf = &rows;
            m_loading = {};
            rows.OnLoadRecord = [&](TnbmtMemTable *, bool &accept) {
                accept = false;
                const int line = nbmtMemTableCSVStreamFormatIO.LineNumber();
                const Source source{line, line == m_loading.line ? m_loading.cut : QStringList()};
                m_loading.cut.clear();
                mergeRow(&source);
                ++position;
            };
            TnbmtMemTableCSVStreamFormat &format = nbmtMemTableCSVStreamFormatIO;
            format.SetCSVFieldDelimiter(m_readDelimiter);
            struct CommaAgain
            {
                TnbmtMemTableCSVStreamFormat &format;
                ~CommaAgain() { format.SetCSVFieldDelimiter(QLatin1Char(',')); }
            } commaAgain{format};
            rows.LoadFromFileWithFormat(m_readFile, &format);
            rowsOf = &t;
        }
        // A Cancel pressed while the last rows went in still takes the run back; from the commit on,
        // the run can no longer be cancelled.
        if (m_env.processEvents)
            m_env.processEvents();
        if (m_env.cancelled && m_env.cancelled())
            throw ImportCancelled{};
        if (m_env.committing)
            m_env.committing();
        // The run is committed first, and only then do its pictures take their new names.
        run.models.PictureFiles().CommitWith([&unit] { unit.commit(); });
    } catch (const ImportCancelled &) {
        const QString undone = rollback();
        finish();
        if (!undone.isEmpty())
            throw DataIOError(failed(resStr(rsIoCancelled), undone));
        outcome = {};
        outcome.cancelled = true;
        if (m_env.summary)
            m_env.summary(resStr(rsIoCancelled), QString());
        return outcome;
    } catch (const DataIOError &e) {
        const QString undone = rollback();
        finish();
        if (!undone.isEmpty())
            throw DataIOError(failed(e.message(), undone));
        throw;
    } catch (const std::exception &e) {
        const QString undone = rollback();
        finish();
        // The row is named by its line and its model, whatever failed in it.
        if (position < count)
            throw DataIOError(failed(lineText(rowLine, rowModel, QString::fromUtf8(e.what())), undone));
        if (!undone.isEmpty())
            throw DataIOError(failed(QString::fromUtf8(e.what()), undone));
        throw;
    } catch (...) {
        rollback();
        finish();
        throw;
    }
    created.reset();
    finish();
    outcome.added = int(added.size());
    outcome.updated = int(updated.size());
    outcome.refusedPictures.removeDuplicates();
    outcome.escapeLines = m_escapeLines;
    if (m_env.summary)
        m_env.summary(SummaryText(outcome), SummaryDetails(outcome));
    return outcome;
}

} // namespace qzl::catalogue
