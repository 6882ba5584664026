#include "catalogue/DataIOCore.h"

#include "catalogue/UMainQZK.h"
#include "foundation/Folders.h"
#include "platform/data/DataSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    "SPECS.DESCRIPTION as DESCRIPTION_SPEC, MODELS_SPECS.SPEC_01, MODELS_SPECS.SPEC_02, MODELS_SPECS.SPEC_03, "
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
    "left outer join SUBGROUPS on (MODELS.ID_GROUP = SUBGROUPS.ID_GROUP) AND (MODELS.ID_SUBGROUP = SUBGROUPS.ID) "
    "order by MODELS.MODEL, MODELS_DESCRIPTIONS.DESCRIPTION, SPECS.DESCRIPTION";

QVariant orNull(int id)
{
    return id ? QVariant(id) : QVariant();
}

// A plain table of the classification, masks or detail kinds, keyed from its generator before a row
// with ID 0 is posted, as their editors key them. Posts do not commit: the next commit of the shared
// transaction (the model's) takes them along.
struct LookupTable
{
    data::DataSet ds;
    QString table, parentColumn, generator;

    LookupTable(data::Database &db, const QString &tableName, const QString &columns, const QString &parentCol,
                const QString &gen)
        : ds(db), table(tableName), parentColumn(parentCol), generator(gen)
    {
        QStringList params;
        QStringList sets;
        for (const QString &c : columns.split(QLatin1Char(','))) {
            params << QLatin1Char(':') + c;
            sets << c + QStringLiteral(" = :") + c;
        }
        ds.setSelectSql(QStringLiteral("select * from %1 order by ID").arg(table));
        ds.setInsertSql(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns, params.join(QLatin1Char(','))));
        ds.setModifySql(QStringLiteral("update %1 set %2 where ID = :OLD_ID").arg(table, sets.join(QLatin1Char(','))));
        ds.setRefreshSql(QStringLiteral("select * from %1 where ID = :ID").arg(table));
        ds.onNewRecord = [this] { ds.setField(QStringLiteral("ID"), 0); };
        ds.beforePost = [this] {
            if (ds.value(QStringLiteral("ID")).toInt() == 0)
                ds.setField(QStringLiteral("ID"), int(data::generatorValue(ds.database(), generator)));
            return true;
        };
        ds.disableControls();
    }

    // The ID of the row whose `fields` equal `values`, inserting one with them when there is none.
    int findOrAdd(const QString &fields, const QVariantList &values, const QString &parentField = QString(),
                  const QVariant &parent = QVariant())
    {
        if (!ds.locate(fields, values)) {
            ds.append();
            const QStringList names = fields.split(QLatin1Char(';'));
            for (int i = 0; i < names.size(); ++i)
                ds.setField(names[i], values[i]);
            if (!parentField.isEmpty())
                ds.setField(parentField, parent);
            ds.post();
        }
        return ds.value(QStringLiteral("ID")).toInt();
    }

    // The rows under one parent (a family's groups, a group's subgroups); a NULL parent lists the rows
    // without one.
    void reopen(const QVariant &parent)
    {
        ds.close();
        if (parent.isValid() && !parent.isNull()) {
            ds.setSelectSql(QStringLiteral("select * from %1 where %2 = :PARENT order by ID").arg(table, parentColumn));
            ds.setParam(QStringLiteral("PARENT"), parent);
        } else {
            ds.setSelectSql(QStringLiteral("select * from %1 where %2 is null order by ID").arg(table, parentColumn));
        }
        ds.open();
    }
};

}  // namespace

// The hidden editors of one import run.
struct DataIOCore::Import
{
    LookupTable families, groups, subgroups, masks, specs;
    ModelsEditorCore models;

    Import(TFMainQZK &main, ModelsEditorCore::Environment env)
        : families(main.IBDatabase, QStringLiteral("FAMILIES"), QStringLiteral("ID,DESCRIPTION"), QString(),
                   QStringLiteral("GEN_FAMILIES_ID")),
          groups(main.IBDatabase, QStringLiteral("GROUPS"), QStringLiteral("ID,ID_FAMILY,DESCRIPTION"),
                 QStringLiteral("ID_FAMILY"),
                 QStringLiteral("GEN_GROUPS_ID")),
          subgroups(main.IBDatabase, QStringLiteral("SUBGROUPS"), QStringLiteral("ID,ID_GROUP,DESCRIPTION"),
                    QStringLiteral("ID_GROUP"),
                    QStringLiteral("GEN_SUBGROUPS_ID")),
          masks(main.IBDatabase, QStringLiteral("MASKS"), QStringLiteral("ID,DESCR,MM_WIDTH,MM_HEIGHT"), QString(),
                QStringLiteral("GEN_MASKS_ID")),
          specs(main.IBDatabase, QStringLiteral("SPECS"), QStringLiteral("ID,DESCRIPTION"), QString(),
                QStringLiteral("GEN_SPECS_ID")),
          models(main, std::move(env))
    {
        families.ds.open();
        masks.ds.open();
        specs.ds.open();
        models.ReopenDatasets();
        for (data::Query *q : {static_cast<data::Query *>(&models.IBDataSetModels),
                               static_cast<data::Query *>(&models.IBDataSetDescriptions),
                               static_cast<data::Query *>(&models.IBDataSetModelsSpecs)})
            q->disableControls();
    }
};

DataIOCore::DataIOCore(TFMainQZK &main, Environment environment) : IBQueryIO(main.IBDatabase), m_main(main), m_env(std::move(environment))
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
    data::Sql savepoint(m_main.IBDatabase);
    savepoint.setSql(QStringLiteral("SAVEPOINT QZL_IMPORT_MODELS"));
    savepoint.execute();
    try {
        Import run(m_main, m_env.models);
        run.models.CommitAfterPost = false;
        run.models.onPictureRenamed = [&renamed](const QString &from, const QString &to) {
            renamed.emplace_back(from, to);
        };
        auto text = [&t](const char *name) { return t.FieldByName(QString::fromLatin1(name))->AsString(); };
        auto value = [&t](const char *name) { return t.FieldByName(QString::fromLatin1(name))->Value(); };
        int position = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            if (m_env.progress)
                m_env.progress(true, ++position, count);

            // Family, group, subgroup.
            int family = 0, group = 0, subgroup = 0;
            if (!text("DESCRIPTION_FAMILY").isEmpty())
                family = run.families.findOrAdd(QStringLiteral("DESCRIPTION"), {text("DESCRIPTION_FAMILY")});
            run.groups.reopen(orNull(family));
            if (!text("DESCRIPTION_GROUP").isEmpty())
                group = run.groups.findOrAdd(QStringLiteral("DESCRIPTION"), {text("DESCRIPTION_GROUP")},
                                             QStringLiteral("ID_FAMILY"), orNull(family));
            run.subgroups.reopen(orNull(group));
            if (!text("DESCRIPTION_SUBGROUP").isEmpty())
                subgroup = run.subgroups.findOrAdd(QStringLiteral("DESCRIPTION"), {text("DESCRIPTION_SUBGROUP")},
                                                   QStringLiteral("ID_GROUP"), orNull(group));
            // Mask.
            int mask = 0;
            if (!text("DESCRIPTION_MASK").isEmpty())
                mask = run.masks.findOrAdd(QStringLiteral("DESCR;MM_WIDTH;MM_HEIGHT"),
                                           {text("DESCRIPTION_MASK"), value("MM_WIDTH"), value("MM_HEIGHT")});
            // Detail kind.
            int spec = 0;
            if (!text("DESCRIPTION_SPEC").isEmpty())
                spec = run.specs.findOrAdd(QStringLiteral("DESCRIPTION"), {text("DESCRIPTION_SPEC")});

            // Model.
            const QString code = text("MODEL");
            if (code.isEmpty())
                continue;
            data::DataSet &m = run.models.IBDataSetModels;
            if (m.locate(QStringLiteral("MODEL"), {code}))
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
            if (picture != m.value(QStringLiteral("FILE_PATH_IMAGE")).toString() && !picture.trimmed().isEmpty())
                m.setField(QStringLiteral("FILE_PATH_IMAGE"), picture);
            m.post();
            const QVariant modelId = m.value(QStringLiteral("ID"));

            // Description.
            data::DataSet &d = run.models.IBDataSetDescriptions;
            d.close();
            d.setParam(QStringLiteral("ID"), modelId);
            d.open();
            if (d.locate(QStringLiteral("LCID"), {value("LCID")}))
                d.edit();
            else
                d.append();
            d.setField(QStringLiteral("LCID"), value("LCID"));
            d.setField(QStringLiteral("DESCRIPTION"), value("DESCRIPTION"));
            d.post();

            // Model detail.
            data::DataSet &s = run.models.IBDataSetModelsSpecs;
            s.close();
            s.setParam(QStringLiteral("ID"), modelId);
            s.open();
            if (s.locate(QStringLiteral("ID_SPEC"), {orNull(spec)}))
                s.edit();
            else
                s.append();
            s.setField(QStringLiteral("ID_SPEC"), orNull(spec));
            for (const char *n : {"SPEC_01", "SPEC_02", "SPEC_03", "SPEC_04", "SPEC_05"})
                s.setField(QString::fromLatin1(n), value(n));
            s.post();
        }
    } catch (...) {
        data::Sql undo(m_main.IBDatabase);
        undo.setSql(QStringLiteral("ROLLBACK TO SAVEPOINT QZL_IMPORT_MODELS"));
        try {
            undo.execute();
        } catch (...) {
        }
        for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
            QFile::rename(it->second, it->first);
        if (m_env.progress)
            m_env.progress(false, 0, count);
        if (m_env.setBusy)
            m_env.setBusy(false);
        throw;
    }
    data::Sql release(m_main.IBDatabase);
    release.setSql(QStringLiteral("RELEASE SAVEPOINT QZL_IMPORT_MODELS"));
    release.execute();
    m_main.CommitRetaining();
    if (m_env.progress)
        m_env.progress(false, 0, count);
    if (m_env.setBusy)
        m_env.setBusy(false);
}

}  // namespace qzl::catalogue
