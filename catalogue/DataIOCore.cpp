#include "catalogue/DataIOCore.h"

#include "catalogue/FamiliesEditorCore.h"
#include "catalogue/MasksEditorCore.h"
#include "catalogue/SpecsEditorCore.h"
#include "catalogue/UMainQZK.h"
#include "foundation/Folders.h"
#include "platform/data/DataSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <utility>
#include <vector>

namespace qzl::catalogue {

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

} // namespace

// The hidden editors of one import run, their datasets standing still as the screen's would.
struct DataIOCore::Import
{
    FamiliesEditorCore families;
    MasksEditorCore masks;
    ModelsEditorCore models;
    SpecsEditorCore specs;

    Import(TFMainQZK &main, ModelsEditorCore::Environment env)
        : families(main), masks(main), models(main, std::move(env)), specs(main)
    {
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
                    if (!modelRows.contains(v.toString()))
                        modelRows.insert(v.toString(), r);
            }
            modelRowsKnown = true;
        }
        const auto it = modelRows.find(code);
        if (it == modelRows.end())
            return false;  // a new model
        if (*it >= m.recordCount() || m.rowValue(*it, column).toString() != code)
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

    QHash<QString, int> modelRows;
    bool modelRowsKnown = false;
    int modelListener = 0;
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

bool DataIOCore::ReadFile()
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
        }
    } restore{this};
    SetDataFile(QStringLiteral("models-import.csv"));
    if (!QFileInfo::exists(DataFile)) {
        if (m_env.warningOk)
            m_env.warningOk(QStringLiteral("File not found"));
        return false;
    }
    // The table holds the last file read, not every file read so far.
    nbmtMemTableIO.EmptyTable();
    nbmtMemTableIO.LoadFromFileWithFormat(DataFile, &nbmtMemTableCSVStreamFormatIO);
    return true;
}

void DataIOCore::ImportModels()
{
    TnbmtMemTable &t = nbmtMemTableIO;
    const int count = t.RecordCount();
    if (m_env.setBusy)
        m_env.setBusy(true);
    if (m_env.progress)
        m_env.progress(true, 0, count);

    // The whole run is one savepoint of the shared transaction: a failing row takes every row of the
    // run back with it, and the pictures renamed on the way get their names back.
    std::vector<std::pair<QString, QString>> renamed;
    QStringList refused; // pictures not taken, said at the end
    std::unique_ptr<Import> created;
    bool saved = false;
    try {
        // The hidden models editor commits as it opens, so the savepoint comes after it.
        created = std::make_unique<Import>(m_main, m_env.models);
        Import &run = *created;
        data::Sql savepoint(m_main.IBDatabase);
        savepoint.setSql(QStringLiteral("SAVEPOINT QZL_IMPORT_MODELS"));
        savepoint.execute();
        saved = true;
        run.models.CommitAfterPost = false;
        run.specs.IBDataSetSpecs.afterPost = nullptr; // its commit would end the savepoint
        run.models.onPictureRenamed = [&renamed](const QString &from, const QString &to) {
            renamed.emplace_back(from, to);
        };
        auto text = [&t](const char *name) { return t.FieldByName(QString::fromLatin1(name))->AsString(); };
        auto value = [&t](const char *name) { return t.FieldByName(QString::fromLatin1(name))->Value(); };
        int position = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            if (m_env.progress)
                m_env.progress(true, ++position, count);

            // Family, group, subgroup. Groups are looked up among the row's family's only, and a row
            // without a family has no group or subgroup.
            int family = 0, group = 0, subgroup = 0;
            if (!text("DESCRIPTION_FAMILY").isEmpty())
                family = findOrAdd(run.families.IBDataSetFamilies, QStringLiteral("DESCRIPTION"),
                                   {text("DESCRIPTION_FAMILY")});
            if (family) {
                reopenOn(run.families.IBDataSetGroups, family);
                if (!text("DESCRIPTION_GROUP").isEmpty())
                    group = findOrAdd(run.families.IBDataSetGroups, QStringLiteral("DESCRIPTION"),
                                      {text("DESCRIPTION_GROUP")});
            }
            if (group) {
                reopenOn(run.families.IBDataSetSubGroups, group);
                if (!text("DESCRIPTION_SUBGROUP").isEmpty())
                    subgroup = findOrAdd(run.families.IBDataSetSubGroups, QStringLiteral("DESCRIPTION"),
                                         {text("DESCRIPTION_SUBGROUP")});
            }
            // Mask.
            int mask = 0;
            if (!text("DESCRIPTION_MASK").isEmpty())
                mask = findOrAdd(run.masks.IBDataSetMasks, QStringLiteral("DESCR;MM_WIDTH;MM_HEIGHT"),
                                 {text("DESCRIPTION_MASK"), value("MM_WIDTH"), value("MM_HEIGHT")});
            // Detail kind.
            int spec = 0;
            if (!text("DESCRIPTION_SPEC").isEmpty())
                spec = findOrAdd(run.specs.IBDataSetSpecs, QStringLiteral("DESCRIPTION"),
                                 {text("DESCRIPTION_SPEC")});

            // Model.
            const QString code = text("MODEL");
            if (code.isEmpty())
                continue;
            data::DataSet &m = run.models.IBDataSetModels;
            const bool known = run.locateModel(code);
            if (known)
                m.edit();
            else
                m.append();
            m.setField(QStringLiteral("MODEL"), code);
            m.setField(QStringLiteral("BARCODE"), value("BARCODE"));
            m.setField(QStringLiteral("ID_MASK"), orNull(mask));
            m.setField(QStringLiteral("ID_FAMILY"), orNull(family));
            m.setField(QStringLiteral("ID_GROUP"), orNull(group));
            m.setField(QStringLiteral("ID_SUBGROUP"), orNull(subgroup));
            const QString picture = text("FILE_PATH_IMAGE");
            if (picture != m.value(QStringLiteral("FILE_PATH_IMAGE")).toString() &&
                !picture.trimmed().isEmpty()) {
                // Only a picture that is there, inside the image folder, replaces the model's.
                if (PictureFileInFolder(run.models.ImageFolder(), picture))
                    m.setField(QStringLiteral("FILE_PATH_IMAGE"), picture);
                else
                    refused << QStringLiteral("%1: %2").arg(code, picture);
            }
            m.post();
            if (!known)
                run.addedModel(code);
            const QVariant modelId = m.value(QStringLiteral("ID"));

            // A model without descriptions or details is exported as a row whose description or
            // detail columns are all empty: such a row has none to merge.
            const bool hasDescription = !text("LCID").isEmpty() || !text("DESCRIPTION").isEmpty();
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
                    s.setField(QString::fromLatin1(n), value(n));
                s.post();
            }
        }
    } catch (...) {
        created.reset();
        if (saved) {
            data::Sql undo(m_main.IBDatabase);
            undo.setSql(QStringLiteral("ROLLBACK TO SAVEPOINT QZL_IMPORT_MODELS"));
            try {
                undo.execute();
            } catch (...) {
            }
        }
        for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
            QFile::rename(it->second, it->first);
        if (m_env.progress)
            m_env.progress(false, 0, count);
        if (m_env.setBusy)
            m_env.setBusy(false);
        throw;
    }
    created.reset();
    data::Sql release(m_main.IBDatabase);
    release.setSql(QStringLiteral("RELEASE SAVEPOINT QZL_IMPORT_MODELS"));
    release.execute();
    m_main.CommitRetaining();
    if (m_env.progress)
        m_env.progress(false, 0, count);
    if (m_env.setBusy)
        m_env.setBusy(false);
    refused.removeDuplicates();
    if (!refused.isEmpty() && m_env.warningOk)
        m_env.warningOk(QStringLiteral("These pictures were not taken: their files are missing or outside "
                                       "the image folder. The models keep their pictures.\r\n\r\n") +
                        refused.join(QStringLiteral("\r\n")));
}

} // namespace qzl::catalogue
