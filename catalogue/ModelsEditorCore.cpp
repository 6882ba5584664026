/*
 * Holds the data behind the models editor: the models dataset with its descriptions and
 * specifications details, the masks and specs lists, and a family, group and subgroup chain of
 * lookup queries. Posting a model uppercases its code, draws IDs from generators and plans a
 * rename of its picture after the code through PictureMoves. It also clears lookup IDs that their
 * lists do not show. Commits go through PictureMoves, and user prompts go through Environment
 * callbacks, each of which may be absent. Pictures saved as new models are listed in a data-folder
 * file until a model takes them, and DropLeftNewModelPictures removes the ones left over.
 */
#include "catalogue/ModelsEditorCore.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/DataIOCore.h"
#include "catalogue/PictureMoves.h"
#include "catalogue/UGlobals.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "base/AtomicFile.h"
#include "base/DebugLog.h"
#include "base/Folders.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/PictureIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace qzl::catalogue {

void registerModelsStrings()
{
    // Each resource ID is paired with its default English text; the %s marks are filled in order
    // by formatS.
    static constexpr ResStrEntry table[] = {
        {rsModelsCaption, "Models"},
        {rsModelsMain, "Main"},
        {rsModelsImageOutside,
         "The selected image (%s)\n\ris located outside the default image path (%s)\n\r\n\r"
         "The picture will be copied inside the default image path.\n\r\n\rContinue?"},
        {rsModelsImageMismatch, "The selected image doesn't match the selected mask %s:\n\r"},
        {rsModelsImageMismatchLine, "  - the image %s is %s %s than the mask"},
        {rsModelsImageMismatchEnd,
         "Please ensure that the image is cut properly or the right mask is selected, "
         "otherwise the image may be displayed streched."},
        {rsModelsImageSizeUnknown, "Unable to find the selected image size"},
        {rsModelsSelectMaskFirst, "Please select a mask first"},
        {rsModelsDataModified, "Data has been modified.\r\n\r\nSave changes?"},
        {rsModelsWithoutDetails,
         "Model %s has no descriptions and/or specifications. Do you want to check it now before closing?"},
        {rsModelsGreater, "greater"},
        {rsModelsSmaller, "smaller"},
        {rsModelsLanguage, "Language"},
        {rsModelsDetails, "Details"},
        {rsModelsDataImport, "Data &Import"},
        {rsModelsDataExport, "Data &Export"},
        {rsModelsOk, "&OK"},
        {rsModelsImageNotCopied,
         "The selected image (%s) could not be copied inside the default image path (%s).\n\r\n\r"
         "The model keeps its picture."},
        {rsModelsCodeExists,
         "Model %s already exists.\n\nReplace its picture with this one, or save this picture as a new "
         "model under another code?"},
        {rsModelsReplacePicture, "&Replace its picture"},
        {rsModelsNewCode, "&New code"},
    };
    // Registering the models strings also registers the data import and export strings.
    registerResStrings(kCatalogueIds, table);
    registerDataIOStrings();
}

namespace {

// The pictures Save as New Model wrote and no model took yet: a list in the data folder, so that a
// start after a kill removes those that stayed without a model.
QString newPicturesList()
{
    return dataPath(QStringLiteral("new-model-pictures.list"));
}

QStringList listedNewPictures()
{
    QFile file(newPicturesList());
    // A missing or unreadable list reads as no pictures.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The list holds one path per line; blank lines are skipped.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void listNewPictures(const QStringList &paths)
{
    // An empty list removes the file instead of leaving an empty one behind.
    if (paths.isEmpty()) {
        QFile::remove(newPicturesList());
        return;
    }
    const QString failure = writeFileAtomically(newPicturesList(), paths.join(QLatin1Char('\n')).toUtf8());
    // A non-empty message means the write failed; it is only logged, and the caller goes on.
    if (!failure.isEmpty())
        debugLog(QStringLiteral("New model pictures: the list %1 cannot be written: %2")
                     .arg(newPicturesList(), failure));
}

// No folder stays no folder: "" with a delimiter would be the root folder.
QString withDelimiter(const QString &folder)
{
    if (folder.isEmpty())
        return folder;
    // "pics" becomes "pics/", while "pics/" stays as it is.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A model code as one file-name component: a code is outside text and must not lead elsewhere.
QString codeAsFileName(const QString &code)
{
    QString out = code;
    for (QChar &c : out) {
        // Backslashes are replaced as well as slashes, so "A/B\C" becomes "A_B_C"; every other
        // character is kept.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    }
    return out;
}

// Whether `path` names something strictly inside `folder` once "." and ".." are resolved.
bool insideFolder(const QString &path, const QString &folder)
{
    // An empty folder contains nothing, so no path is inside it.
    if (folder.isEmpty())
        return false;
    // The trailing delimiter keeps "/img" from counting "/images/x" as inside it, and makes "/img"
    // itself not inside "/img".
    const QString f = withDelimiter(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(f);
}

bool isEditing(const data::DataSet &ds)
{
    // Insert counts as editing too, so a new row that has not been posted is "editing".
    return ds.state() == data::DataSetState::Edit || ds.state() == data::DataSetState::Insert;
}

// Puts a browsing dataset into edit; an empty one starts a row instead, as there is nothing to edit.
void editOrAppend(data::DataSet &ds)
{
    if (isEditing(ds))
        return;
    if (ds.isEmpty())
        ds.append();
    else
        ds.edit();
}

bool locatedIn(data::Query &q, const QVariant &id)
{
    // A null or unset id is never found, so a model without a family counts as not shown.
    if (!q.active() || !id.isValid() || id.isNull())
        return false;
    // The scan starts at the first row and leaves the query on the match, or past the end when
    // there is none. IDs are compared as integers, so 5 and "5" match.
    for (bool ok = q.first(); ok && !q.eof(); ok = q.next()) {
        if (q.value(QStringLiteral("ID")).toInt() == id.toInt())
            return true;
    }
    return false;
}

} // namespace

// Converts the picture to centimetres using its dpi, and the mask from millimetres to centimetres,
// then gives each side's deviation as a percentage of the mask. For example, 1000 px at 254 dpi is
// 1000 × 2.532 / 254 ≈ 9.97 cm; against a 100 mm side (10 cm), the deviation is |10 − 9.97| × 100
// / 10 ≈ 0.3%.
MaskDeviation MeasureAgainstMask(int widthPx, int heightPx, int dpiX, int dpiY, int maskWidthMm,
                                 int maskHeightMm)
{
    MaskDeviation d;
    // This check counts 2.532 cm per inch, and so do the stored masks it has always been measured by.
    d.w = dpiX > 0 ? widthPx * 2.532 / dpiX : 0;
    // A dpi of 0 or less gives a size of 0.
    d.h = dpiY > 0 ? heightPx * 2.532 / dpiY : 0;
    d.mw = maskWidthMm / 10.0;
    d.mh = maskHeightMm / 10.0;
    // A mask side of 0 mm leaves that side's deviation at the MaskDeviation default instead of
    // dividing by zero.
    if (d.mw > 0)
        d.dw = std::fabs(d.mw - d.w) * 100 / d.mw;
    if (d.mh > 0)
        d.dh = std::fabs(d.mh - d.h) * 100 / d.mh;
    return d;
}

QString MaskMismatchText(const MaskDeviation &d, const QString &maskText)
{
    const QString crlf = QStringLiteral("\r\n");
    // The mask text is shown in brackets, filling the first %s of the heading.
    QString text =
        formatS(resStr(rsModelsImageMismatch), {QLatin1Char('[') + maskText + QLatin1Char(']')}) + crlf;
    auto line = [&](int what, double dev, bool greater) {
        // nearbyint under the default rounding mode rounds halves to even, so 12.5 shows as "12%".
        const QString percent = QString::number(qint64(std::nearbyint(dev))) + QLatin1Char('%');
        text += formatS(resStr(rsModelsImageMismatchLine),
                     {resStr(what), percent, resStr(greater ? rsModelsGreater : rsModelsSmaller)}) +
                crlf;
    };
    // Only a side off by more than 10% gets a line. For example, dw 12.4 with the image wider than
    // the mask prints "12%" with "greater".
    if (d.dw > 10)
        line(rsWidth, d.dw, d.w > d.mw);
    if (d.dh > 10)
        line(rsHeight, d.dh, d.h > d.mh);
    return text + crlf + resStr(rsModelsImageMismatchEnd);
}

// Uppercases a code one character at a time. A character is kept as it is when its uppercase form
// has a different length, or uses characters outside the system code page, so the result keeps the
// code's length.
QString ModelCodeUpper(const QString &code)
{
    const int codePage = SystemCodePage();
    QString out;
    out.reserve(code.size());
    for (qsizetype i = 0; i < code.size(); ++i) {
        // A high surrogate followed by another unit is taken as a pair; a lone one at the end is
        // taken by itself.
        const qsizetype n = code.at(i).isHighSurrogate() && i + 1 < code.size() ? 2 : 1;
        const QString letter = code.mid(i, n);
        const QString upper = letter.toUpper();
        const bool fits =
            upper.size() == letter.size() && CharactersOutsideCodePage(upper, codePage).isEmpty();
        out += fits ? upper : letter;
        // Skips the second unit of a pair, since the loop adds one more.
        i += n - 1;
    }
    return out;
}

QString ImagePathOf(const QString &imageFolder, const QString &relative)
{
    // Without a picture folder a picture has no path (never one in the root or the current folder).
    if (imageFolder.isEmpty())
        return QString();
    QString rel = relative;
    // Stored paths may use backslashes: in folder "img", "sub\a.jpg" gives "img/sub/a.jpg".
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return withDelimiter(imageFolder) + rel;
}

bool PictureFileInFolder(const QString &imageFolder, const QString &relative)
{
    const QString path = ImagePathOf(imageFolder, relative);
    // Every test must hold: a folder, a non-blank relative path, a resolved path inside the
    // folder, and a regular file there.
    return !imageFolder.isEmpty() && !relative.trimmed().isEmpty() && insideFolder(path, imageFolder) &&
           QFileInfo(path).isFile();
}

bool PictureFileInFolder(const QString &imageFolder, const QString &relative, const PictureMoves &moves)
{
    const QString path = ImagePathOf(imageFolder, relative);
    // Same tests, except that existence is asked of `moves` rather than read from the disk.
    return !imageFolder.isEmpty() && !relative.trimmed().isEmpty() && insideFolder(path, imageFolder) &&
           moves.Exists(imageFolder, relative);
}

// All the datasets and queries run on the main module's database; m_moves is owned here and uses
// the same module.
ModelsEditorCore::ModelsEditorCore(TFMainQZK &main, Environment environment)
    : IBDataSetModels(main.IBDatabase), IBDataSetDescriptions(main.IBDatabase),
      IBDataSetModelsSpecs(main.IBDatabase), IBDataSetSpecs(main.IBDatabase), IBDataSetMasks(main.IBDatabase),
      IBDataSetSelectedMask(main.IBDatabase), IBQueryModelsAutoFind(main.IBDatabase),
      IBQueryModelsWithNoDetails(main.IBDatabase), IBQueryFamiliesLookUp(main.IBDatabase),
      IBQueryGroupsLookUp(main.IBDatabase), IBQuerySubGroupsLookUp(main.IBDatabase), m_main(main),
      m_env(std::move(environment)), m_moves(std::make_unique<PictureMoves>(main))
{
    data::DataSet &m = IBDataSetModels;
    m.setSelectSql(QStringLiteral("select * from MODELS order by MODEL"));
    m.setInsertSql(QStringLiteral(
        "insert into MODELS (ID, MODEL, BARCODE, ID_MASK, FILE_PATH_IMAGE, ID_FAMILY, ID_GROUP, ID_SUBGROUP) "
        "values (:ID, :MODEL, :BARCODE, :ID_MASK, :FILE_PATH_IMAGE, :ID_FAMILY, :ID_GROUP, :ID_SUBGROUP)"));
    m.setModifySql(
        QStringLiteral("update MODELS set ID = :ID, MODEL = :MODEL, BARCODE = :BARCODE, ID_MASK = :ID_MASK, "
                       "FILE_PATH_IMAGE = :FILE_PATH_IMAGE, ID_FAMILY = :ID_FAMILY, ID_GROUP = :ID_GROUP, "
                       "ID_SUBGROUP = :ID_SUBGROUP where ID = :OLD_ID"));
    m.setDeleteSql(QStringLiteral("delete from MODELS where ID = :OLD_ID"));
    m.setRefreshSql(QStringLiteral("select * from MODELS where ID = :ID"));
    // The row is reread after each post through the refresh SQL.
    m.setRefreshAfterPost(true);
    // Holds the full picture path, filled in by calcModel.
    m.addCalculatedField(QStringLiteral("FILE_PATH_IMAGE_EXT"), data::FieldType::VarChar, 4096);
    m.onCalcFields = [this] { calcModel(); };
    // ID 0 marks the row for beforeModelPost to key. The code field is focused only when the
    // callbacks exist and the form is visible.
    m.onNewRecord = [this] {
        IBDataSetModels.setField(QStringLiteral("ID"), 0);
        if (m_env.formVisible && m_env.formVisible() && m_env.focusModelCode)
            m_env.focusModelCode();
    };
    m.beforePost = [this] { return beforeModelPost(); };
    // Undoes only what beforeModelPost planned in this post: the planned move is dropped, and the
    // row gets back the path it had.
    m.onPostError = [this] {
        // The row stays in edit with the picture it had; its file was never touched.
        if (!m_planned)
            return;
        m_moves->DropLast();
        IBDataSetModels.setField(QStringLiteral("FILE_PATH_IMAGE"), m_plannedFrom);
        m_planned = false;
    };
    m.afterPost = [this] {
        // A successful post clears the plan, so that a later post error does not undo a move that
        // was already posted.
        m_planned = false;
        if (CommitAfterPost)
            Commit();
    };
    // A delete the user confirmed is committed as a post is.
    m.afterDelete = [this] {
        if (CommitAfterPost)
            Commit();
    };
    m.afterScroll = [this] { syncLookups(); };
    // Field names are matched without regard to case. ID_SUBGROUP is not listed because no lookup
    // list depends on it.
    m.onFieldChanged = [this](const QString &field) {
        if (field.compare(QLatin1String("ID_FAMILY"), Qt::CaseInsensitive) == 0 ||
            field.compare(QLatin1String("ID_GROUP"), Qt::CaseInsensitive) == 0)
            syncLookups();
    };

    data::DataSet &d = IBDataSetDescriptions;
    d.setSelectSql(QStringLiteral("select ID, ID_MODEL, LCID, DESCRIPTION from MODELS_DESCRIPTIONS "
                                  "where ID_MODEL = :ID"));
    d.setInsertSql(QStringLiteral("insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) "
                                  "values (:ID, :ID_MODEL, :LCID, :DESCRIPTION)"));
    d.setModifySql(
        QStringLiteral("update MODELS_DESCRIPTIONS set ID = :ID, ID_MODEL = :ID_MODEL, LCID = :LCID, "
                       "DESCRIPTION = :DESCRIPTION where ID = :OLD_ID"));
    d.setDeleteSql(QStringLiteral("delete from MODELS_DESCRIPTIONS where ID = :OLD_ID"));
    d.setRefreshSql(QStringLiteral("select ID, ID_MODEL, LCID, DESCRIPTION from MODELS_DESCRIPTIONS "
                                   "where ID = :ID"));
    d.setMaster(&IBDataSetModels);
    d.onNewRecord = [this] {
        IBDataSetDescriptions.setField(QStringLiteral("ID"), 0);
        // beforeInsert posts the model first, so a new model already has its generator ID when its
        // description takes it.
        IBDataSetDescriptions.setField(QStringLiteral("ID_MODEL"),
                                       IBDataSetModels.value(QStringLiteral("ID")));
        // A new description starts in the default language.
        IBDataSetDescriptions.setField(QStringLiteral("LCID"), DefaultLcid());
    };

    data::DataSet &s = IBDataSetModelsSpecs;
    s.setSelectSql(QStringLiteral("select ID, ID_MODEL, ID_SPEC, SPEC_01, SPEC_02, SPEC_03, SPEC_04, SPEC_05 "
                                  "from MODELS_SPECS where ID_MODEL = :ID"));
    s.setInsertSql(QStringLiteral(
        "insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01, SPEC_02, SPEC_03, SPEC_04, SPEC_05) "
        "values (:ID, :ID_MODEL, :ID_SPEC, :SPEC_01, :SPEC_02, :SPEC_03, :SPEC_04, :SPEC_05)"));
    s.setModifySql(QStringLiteral(
        "update MODELS_SPECS set ID = :ID, ID_MODEL = :ID_MODEL, ID_SPEC = :ID_SPEC, SPEC_01 = :SPEC_01, "
        "SPEC_02 = :SPEC_02, SPEC_03 = :SPEC_03, SPEC_04 = :SPEC_04, SPEC_05 = :SPEC_05 where ID = :OLD_ID"));
    s.setDeleteSql(QStringLiteral("delete from MODELS_SPECS where ID = :OLD_ID"));
    s.setRefreshSql(
        QStringLiteral("select ID, ID_MODEL, ID_SPEC, SPEC_01, SPEC_02, SPEC_03, SPEC_04, SPEC_05 "
                       "from MODELS_SPECS where ID = :ID"));
    s.setMaster(&IBDataSetModels);
    s.onNewRecord = [this] {
        IBDataSetModelsSpecs.setField(QStringLiteral("ID"), 0);
        IBDataSetModelsSpecs.setField(QStringLiteral("ID_MODEL"),
                                      IBDataSetModels.value(QStringLiteral("ID")));
        // ID_SPEC stays 0 until SpecChosen sets it.
        IBDataSetModelsSpecs.setField(QStringLiteral("ID_SPEC"), 0);
    };

    for (auto [ds, generator] : {std::pair{&d, "GEN_MODELS_DESCRIPTIONS_ID"}, {&s, "GEN_MODELS_SPECS_ID"}}) {
        // Structured bindings are copied into plain variables because the lambdas capture them.
        data::DataSet *self = ds;
        const char *gen = generator;
        // Inserting a detail posts a model that is being edited first, so the detail has a posted
        // parent.
        ds->beforeInsert = [this] { postIfEditing(IBDataSetModels); };
        // Only an ID of 0 is replaced; an ID that is already set posts unchanged.
        ds->beforePost = [this, self, gen] {
            if (self->value(QStringLiteral("ID")).toInt() == 0)
                self->setField(QStringLiteral("ID"), nextId(gen));
            return true;
        };
        ds->afterPost = [this] {
            if (CommitAfterPost)
                Commit();
        };
        ds->afterDelete = [this] {
            if (CommitAfterPost)
                Commit();
        };
    }

    // Specs and masks get only select SQL here; the editor reads them and does not write them.
    IBDataSetSpecs.setSelectSql(QStringLiteral("select * from SPECS order by DESCRIPTION"));
    IBDataSetMasks.setSelectSql(QStringLiteral("select * from MASKS order by ID"));
    IBDataSetMasks.addCalculatedField(QStringLiteral("MASK_DESCR"), data::FieldType::VarChar, 100);
    // DESCR "Label", MM_WIDTH 50 and MM_HEIGHT 30 give "Label (50 x 30 mm)".
    IBDataSetMasks.onCalcFields = [this] {
        data::DataSet &k = IBDataSetMasks;
        k.fieldByName(QStringLiteral("MASK_DESCR"))
            .setValue(k.fieldByName(QStringLiteral("DESCR")).asString().trimmed() + QStringLiteral(" (") +
                      k.fieldByName(QStringLiteral("MM_WIDTH")).asString().trimmed() + QStringLiteral(" x ") +
                      k.fieldByName(QStringLiteral("MM_HEIGHT")).asString().trimmed() +
                      QStringLiteral(" mm)"));
    };
    IBDataSetSelectedMask.setSql(QStringLiteral("select * from MASKS where ID = :ID_MASK"));
    IBQueryModelsAutoFind.setSql(QStringLiteral("select ID from MODELS where MODEL = :MODEL"));
    // Because of the left joins, a model lacking descriptions or specifications, or both, is
    // listed. Ordering by ID puts the lowest such model first, which is the one
    // CheckModelsWithoutDetails offers.
    IBQueryModelsWithNoDetails.setSql(
        QStringLiteral("select MODELS.ID, MODELS.MODEL from MODELS "
                       "left outer join MODELS_DESCRIPTIONS on MODELS_DESCRIPTIONS.ID_MODEL = MODELS.ID "
                       "left outer join MODELS_SPECS on MODELS_SPECS.ID_MODEL = MODELS.ID "
                       "where MODELS_DESCRIPTIONS.ID is null or MODELS_SPECS.ID is null order by MODELS.ID"));
    IBQueryFamiliesLookUp.setSql(QStringLiteral("select * from FAMILIES order by DESCRIPTION"));
    IBQueryGroupsLookUp.setSql(
        QStringLiteral("select * from GROUPS where ID_FAMILY = :ID order by DESCRIPTION"));
    // The group lookup follows the current family row, and the subgroup lookup follows the current
    // group row.
    IBQueryGroupsLookUp.setMaster(&IBQueryFamiliesLookUp);
    IBQuerySubGroupsLookUp.setSql(
        QStringLiteral("select * from SUBGROUPS where ID_GROUP = :ID order by DESCRIPTION"));
    IBQuerySubGroupsLookUp.setMaster(&IBQueryGroupsLookUp);
}

ModelsEditorCore::~ModelsEditorCore()
{
    // Details are unlinked from their masters before the members are destroyed.
    IBDataSetDescriptions.setMaster(nullptr);
    IBDataSetModelsSpecs.setMaster(nullptr);
    IBQuerySubGroupsLookUp.setMaster(nullptr);
    IBQueryGroupsLookUp.setMaster(nullptr);
}

void ModelsEditorCore::Commit()
{
    // Every commit here, whether after a post, after a delete or on reopening, goes through this
    // one call, so planned picture moves go with each commit.
    m_moves->CommitWith([this] { IBDataSetModels.transaction().commitRetaining(); });
}

void ModelsEditorCore::UseTransaction(data::Transaction &tx)
{
    // All eleven queries and datasets switch, so lookups, details and the models see the same
    // transaction.
    for (data::Query *q : std::initializer_list<data::Query *>{
             &IBDataSetModels, &IBDataSetDescriptions, &IBDataSetModelsSpecs, &IBDataSetSpecs,
             &IBDataSetMasks, &IBDataSetSelectedMask, &IBQueryModelsAutoFind, &IBQueryModelsWithNoDetails,
             &IBQueryFamiliesLookUp, &IBQueryGroupsLookUp, &IBQuerySubGroupsLookUp})
        q->setTransaction(tx);
    // m_moves also works in `tx`, so its checks see the rows the editor has not committed yet.
    m_moves->UseTransaction(tx);
}

QString ModelsEditorCore::ImageFolder() const
{
    // Without catalogue settings the folder is empty, and ImagePathOf then gives no path for any
    // picture.
    return m_main.CatalogueSettings ? m_main.CatalogueSettings->GetDefaultImagePath() : QString();
}

int ModelsEditorCore::nextId(const char *generator)
{
    const QString name = QString::fromLatin1(generator);
    // One statement is kept per generator name and created on first use.
    std::unique_ptr<data::Sql> &next = m_generators[name];
    if (!next) {
        next = std::make_unique<data::Sql>(m_main.IBDatabase);
        // Each execution advances the generator by 1 and returns the new value.
        next->setSql(QStringLiteral("select gen_id(%1, 1) as ID from RDB$DATABASE").arg(name));
    }
    next->execute();
    // No row gives 0, which would post as the ID itself.
    return next->hasRow() ? next->value(QStringLiteral("ID")).toInt() : 0;
}

bool ModelsEditorCore::Editing() const
{
    return isEditing(IBDataSetModels);
}

void ModelsEditorCore::postIfEditing(data::DataSet &ds)
{
    if (isEditing(ds))
        ds.post();
}

void ModelsEditorCore::calcModel()
{
    data::Field path = IBDataSetModels.fieldByName(QStringLiteral("FILE_PATH_IMAGE"));
    // An empty stored path leaves FILE_PATH_IMAGE_EXT unset rather than naming the folder.
    if (!path.asString().isEmpty())
        IBDataSetModels.fieldByName(QStringLiteral("FILE_PATH_IMAGE_EXT"))
            .setValue(ImagePathOf(ImageFolder(), path.asString()));
}

void ModelsEditorCore::Create()
{
    // Datasets open before the lookups so that syncLookups has a current model to follow.
    ReopenDatasets();
    SelectedImageFile.clear();
    IBQueryFamiliesLookUp.open();
    IBQueryGroupsLookUp.open();
    IBQuerySubGroupsLookUp.open();
    syncLookups();
}

void ModelsEditorCore::ReopenDatasets()
{
    // Anything pending in the transaction is committed, picture moves included, before the
    // datasets close.
    Commit();
    IBDataSetModels.close();
    IBDataSetDescriptions.close();
    IBDataSetModelsSpecs.close();
    IBDataSetSpecs.close();
    IBDataSetMasks.close();
    IBDataSetModels.open();
    for (data::DataSet *detail : {&IBDataSetDescriptions, &IBDataSetModelsSpecs}) {
        // The details' :ID is set explicitly from the model that is current after opening.
        detail->setParam(QStringLiteral("ID"), IBDataSetModels.value(QStringLiteral("ID")));
        detail->open();
    }
    IBDataSetSpecs.open();
    IBDataSetMasks.open();
}

// The lookup lists follow the current model's family and group, as their boxes' list rows follow the
// chosen entries; a box "shows no entry" when its value is not in its list.
void ModelsEditorCore::syncLookups()
{
    // m_syncing stops a nested call made while the lookups are being reopened. Nothing is done
    // without open lookups or without a current model.
    if (m_syncing || !IBQueryFamiliesLookUp.active() || !IBDataSetModels.active() ||
        IBDataSetModels.isEmpty())
        return;
    m_syncing = true;
    const QVariant family = IBDataSetModels.value(QStringLiteral("ID_FAMILY"));
    // When the model's family is not in the family list, the group list is reopened with a null
    // :ID; since "= null" matches no row, it holds no groups.
    if (!locatedIn(IBQueryFamiliesLookUp, family)) {
        IBQueryGroupsLookUp.setParam(QStringLiteral("ID"), QVariant());
        IBQueryGroupsLookUp.close();
        IBQueryGroupsLookUp.open();
    }
    const QVariant group = IBDataSetModels.value(QStringLiteral("ID_GROUP"));
    // The same rule one level down: a group missing from the group list empties the subgroup list.
    if (!locatedIn(IBQueryGroupsLookUp, group)) {
        IBQuerySubGroupsLookUp.setParam(QStringLiteral("ID"), QVariant());
        IBQuerySubGroupsLookUp.close();
        IBQuerySubGroupsLookUp.open();
    }
    m_syncing = false;
}

bool ModelsEditorCore::FamilyShown()
{
    // This moves the family lookup onto the model's family, so the group lookup follows it.
    return locatedIn(IBQueryFamiliesLookUp, IBDataSetModels.value(QStringLiteral("ID_FAMILY")));
}

bool ModelsEditorCore::GroupShown()
{
    // The group list holds the groups of the shown family only.
    return FamilyShown() && locatedIn(IBQueryGroupsLookUp, IBDataSetModels.value(QStringLiteral("ID_GROUP")));
}

bool ModelsEditorCore::SubGroupShown()
{
    // A subgroup only counts when its group, and therefore its family, is shown too.
    return GroupShown() &&
           locatedIn(IBQuerySubGroupsLookUp, IBDataSetModels.value(QStringLiteral("ID_SUBGROUP")));
}

bool ModelsEditorCore::beforeModelPost()
{
    data::DataSet &m = IBDataSetModels;
    // The code is stored uppercased, so "ab12" is saved as "AB12".
    const QString model = ModelCodeUpper(m.value(QStringLiteral("MODEL")).toString());
    m.setField(QStringLiteral("MODEL"), model);
    if (m.value(QStringLiteral("ID")).toInt() == 0)
        m.setField(QStringLiteral("ID"), nextId("GEN_MODELS_ID"));

    // The picture is named after the code: moved only when its file is inside the image folder, so
    // that the row never names a file that is not there. The file itself changes once the post is
    // committed (PictureMoves); a picture that another model names is copied, not taken from it.
    m_planned = false;
    const QVariant stored = m.value(QStringLiteral("FILE_PATH_IMAGE"));
    const QString base = codeAsFileName(model);
    // An empty path names no picture, like NULL.
    if (stored.isValid() && !stored.isNull() && !stored.toString().isEmpty() &&
        !stored.toString().contains(base)) {
        const QString folder = ImageFolder();
        const QString relative = stored.toString();
        const QString suffix = QFileInfo(relative).suffix();
        const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
        // The path must resolve inside the image folder, and PictureMoves must report the file,
        // before anything is planned.
        if (insideFolder(ImagePathOf(folder, relative), folder) && m_moves->Exists(folder, relative)) {
            const int id = m.value(QStringLiteral("ID")).toInt();
            const QString name = m_moves->FreeName(folder, base, extension);
            // The last argument asks for a copy when another model names the same file.
            m_moves->Plan(id, folder, relative, name, m_moves->UsedByAnother(relative, id));
            m.setField(QStringLiteral("FILE_PATH_IMAGE"), name);
            m_planned = true;
            // Kept so that onPostError can put the old path back.
            m_plannedFrom = stored;
        }
    }

    // With controls disabled, the lookup lists are not consulted, and the IDs post as they were
    // set.
    if (!m.controlsDisabled()) {
        // All three are read before any is cleared, since clearing ID_FAMILY triggers syncLookups
        // through onFieldChanged and moves the lists.
        const bool family = FamilyShown(), group = GroupShown(), subgroup = SubGroupShown();
        if (!family)
            m.setField(QStringLiteral("ID_FAMILY"), QVariant());
        if (!group)
            m.setField(QStringLiteral("ID_GROUP"), QVariant());
        if (!subgroup)
            m.setField(QStringLiteral("ID_SUBGROUP"), QVariant());
    }
    return true;
}

bool ModelsEditorCore::ConfirmSaveChanges()
{
    // Without an edit there is nothing to ask about; without a confirm callback the answer is no.
    if (!Editing())
        return false;
    return m_env.confirmYesNo && m_env.confirmYesNo(resStr(rsModelsDataModified));
}

bool ModelsEditorCore::CheckModelsWithoutDetails()
{
    // The query is reopened on each call so that models changed in this session are counted.
    IBQueryModelsWithNoDetails.close();
    IBQueryModelsWithNoDetails.open();
    if (IBQueryModelsWithNoDetails.isEmpty())
        return true;
    IBQueryModelsWithNoDetails.first();
    const QString code = IBQueryModelsWithNoDetails.value(QStringLiteral("MODEL")).toString();
    const int id = IBQueryModelsWithNoDetails.value(QStringLiteral("ID")).toInt();
    // A declined question, or a missing callback, returns true and lets the caller go on closing.
    if (!(m_env.warningYesNo && m_env.warningYesNo(formatS(resStr(rsModelsWithoutDetails), {code}))))
        return true;
    // Moving to that model ends the edit in progress: it is kept or dropped as the user says, as on
    // closing. A post that fails leaves the row in edit and the editor where it is.
    if (ConfirmSaveChanges()) {
        // A failed post returns false and stays on the row in edit.
        if (!IBDataSetModels.post())
            return false;
    } else if (Editing()) {
        IBDataSetModels.cancel();
    }
    IBDataSetModels.locate(QStringLiteral("ID"), {id});
    // False tells the caller to stay open, now on the model that lacks details.
    return false;
}

bool ModelsEditorCore::FindModel(const QString &code)
{
    IBQueryModelsAutoFind.close();
    // The code is matched exactly as typed, without uppercasing.
    IBQueryModelsAutoFind.setParam(QStringLiteral("MODEL"), code);
    IBQueryModelsAutoFind.open();
    if (IBQueryModelsAutoFind.isEmpty())
        return false;
    const int id = IBQueryModelsAutoFind.value(QStringLiteral("ID")).toInt();
    // The model being edited is the one found: its pending changes stay.
    if (IBDataSetModels.state() == data::DataSetState::Edit &&
        IBDataSetModels.value(QStringLiteral("ID")).toInt() == id)
        return true;
    if (Editing())
        IBDataSetModels.cancel();
    return IBDataSetModels.locate(QStringLiteral("ID"), {id});
}

bool ModelsEditorCore::GoToModel(int id)
{
    // Busy is shown only while locating, and only when the callback exists.
    if (m_env.setBusy)
        m_env.setBusy(true);
    const bool found = IBDataSetModels.locate(QStringLiteral("ID"), {id});
    if (m_env.setBusy)
        m_env.setBusy(false);
    return found;
}

void ModelsEditorCore::ModelCodeLeft(const QString &typedCode)
{
    if (!Editing())
        return;
    // The new model of a picture (Save as New Model) is never dropped for a code that exists: its
    // picture would stay without a model.
    data::DataSet &m = IBDataSetModels;
    // The new row is the Save as New Model row only while it is still an insert naming
    // NewModelImageName.
    const bool newPicture = m.state() == data::DataSetState::Insert && !NewModelImageName.isEmpty() &&
                            m.value(QStringLiteral("FILE_PATH_IMAGE")).toString() == NewModelImageName;
    if (!newPicture) {
        FindModel(typedCode);
        return;
    }
    const QString code = ModelCodeUpper(typedCode);
    const int existing = modelWithCode(code);
    // A code that no model has needs no question.
    if (existing == 0)
        return;
    // Without a callback, the new model gets a new code instead.
    const int choice = m_env.codeExists ? m_env.codeExists(code) : int(ecNewCode);
    if (choice == ecReplacePicture) {
        // Cancelling drops the new row; the existing model is then edited to take the new picture,
        // and posting it is left to the user.
        m.cancel();
        m.locate(QStringLiteral("ID"), {existing});
        m.edit();
        m.setField(QStringLiteral("FILE_PATH_IMAGE"), NewModelImageName);
    } else if (choice == ecNewCode) {
        // The code is cleared so that another one is typed; the row and its picture stay.
        m.setField(QStringLiteral("MODEL"), QVariant());
        if (m_env.focusModelCode)
            m_env.focusModelCode();
    }
}

QString ModelsEditorCore::MaskText()
{
    const QVariant id =
        IBDataSetModels.active() ? IBDataSetModels.value(QStringLiteral("ID_MASK")) : QVariant();
    // Locating moves the masks dataset onto the model's mask. No mask, or masks that are not open,
    // gives empty text.
    if (!id.isValid() || id.isNull() || !IBDataSetMasks.active() ||
        !IBDataSetMasks.locate(QStringLiteral("ID"), {id.toInt()}))
        return QString();
    return IBDataSetMasks.value(QStringLiteral("MASK_DESCR")).toString();
}

int ModelsEditorCore::CheckImageAgainstMask(const QString &fileName)
{
    imaging::Picture picture;
    try {
        // On failure the picture stays empty, and its size counts as unknown.
        picture = imaging::readPicture(fileName);
    } catch (const imaging::ImagingError &) {
        // An unreadable file has no size, as an empty picture.
    }
    IBDataSetSelectedMask.close();
    IBDataSetSelectedMask.setParam(QStringLiteral("ID_MASK"),
                                   IBDataSetModels.value(QStringLiteral("ID_MASK")));
    IBDataSetSelectedMask.open();
    // With no mask found, both sides read 0 mm.
    const int mwMm =
        IBDataSetSelectedMask.isEmpty() ? 0 : IBDataSetSelectedMask.value(QStringLiteral("MM_WIDTH")).toInt();
    const int mhMm = IBDataSetSelectedMask.isEmpty()
                         ? 0
                         : IBDataSetSelectedMask.value(QStringLiteral("MM_HEIGHT")).toInt();
    const MaskDeviation d = MeasureAgainstMask(picture.image.width(), picture.image.height(), picture.io.dpiX,
                                               picture.io.dpiY, mwMm, mhMm);
    // Without a callback an unknown size is ignored and the picture is accepted.
    if (!d.sizeKnown())
        return m_env.warningCancelIgnore ? m_env.warningCancelIgnore(resStr(rsModelsImageSizeUnknown))
                                         : mrIgnore;
    // Without a mask, or with one of no size, there is nothing to measure against.
    if (mwMm <= 0 || mhMm <= 0 || d.fits())
        return mrOk;
    // Without a callback a mismatch is ignored as well.
    return m_env.warningCancelIgnore ? m_env.warningCancelIgnore(MaskMismatchText(d, MaskText())) : mrIgnore;
}

void ModelsEditorCore::OpenImage()
{
    // An empty text means the model has no mask, or its mask is not in the list.
    if (MaskText().isEmpty()) {
        if (m_env.warningOk)
            m_env.warningOk(resStr(rsModelsSelectMaskFirst));
        return;
    }
    PickImage();
}

void ModelsEditorCore::PickImage()
{
    if (!m_env.chooseImageFile)
        return;
    QString chosen =
        m_env.chooseImageFile(IBDataSetModels.value(QStringLiteral("FILE_PATH_IMAGE")).toString());
    if (chosen.isEmpty())
        return;
    // Only Cancel stops the pick; Ignore and OK go on.
    if (CheckImageAgainstMask(chosen) == mrCancel)
        return;
    editOrAppend(IBDataSetModels);
    const QString folder = ImageFolder();
    const QString prefix = withDelimiter(folder);
    // The test is a string prefix: a chosen file outside the folder, once confirmed, is copied in
    // under a unique name.
    if (!chosen.startsWith(prefix)) {
        if (!(m_env.confirmYesNo && m_env.confirmYesNo(formatS(resStr(rsModelsImageOutside), {chosen, folder}))))
            return;
        const QString target = UniqueFileName(prefix + QFileInfo(chosen).fileName());
        // A copy that cannot be made is said, and the model keeps the picture it has.
        if (!CopyPictureFile(chosen, target)) {
            if (m_env.warningOk)
                m_env.warningOk(formatS(resStr(rsModelsImageNotCopied), {chosen, folder}));
            return;
        }
        chosen = target;
    }
    // The path is stored relative to the folder: folder "img" with "img/a/b.jpg" stores "a/b.jpg".
    IBDataSetModels.setField(QStringLiteral("FILE_PATH_IMAGE"), chosen.mid(prefix.size()));
}

void ModelsEditorCore::DeleteImage()
{
    editOrAppend(IBDataSetModels);
    // Only the row's path is cleared; the file stays on disk.
    IBDataSetModels.setField(QStringLiteral("FILE_PATH_IMAGE"), QVariant());
}

QString ModelsEditorCore::StartQZL()
{
    // The model is posted first, so the path returned is the one the row was saved with.
    postIfEditing(IBDataSetModels);
    SelectedImageFile = IBDataSetModels.value(QStringLiteral("FILE_PATH_IMAGE_EXT")).toString();
    return SelectedImageFile;
}

void ModelsEditorCore::SaveAsNewModel(const QString &modelCode, const imaging::PictureDocument &picture,
                                      int maskId)
{
    // The clock comes from the environment when one is given.
    const QDateTime now = m_env.now ? m_env.now() : QDateTime::currentDateTime();
    // The picture goes into the picture folder and nowhere else: a folder that is not there and cannot
    // be made stops the save, naming it.
    const QString folder = ImageFolder();
    // An empty folder setting also stops the save, with the same error.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw SettingsError(resStr(rsCannotCreateDir) + QStringLiteral("\n\"") +
                            QDir::toNativeSeparators(folder) + QLatin1Char('"'));
    // The name is six digits, a dot, six digits and ".jpg", the pattern that
    // DropLeftNewModelPictures accepts.
    NewModelImageName = now.toString(QStringLiteral("yyMMdd.HHmmss")) + QStringLiteral(".jpg");
    const QString file = ImagePathOf(folder, NewModelImageName);
    picture.save(file, imaging::PictureFormat::Jpeg);
    // The picture is listed before any model names it, so a kill from here on leaves it for the
    // cleanup at start.
    listNewPictures(listedNewPictures() << file);

    // A code another model has is never dropped silently: that model takes the picture, or the new
    // model gets a code still to be typed, or nothing is saved.
    const QString code = ModelCodeUpper(modelCode);
    const int existing = modelWithCode(code);
    // A free code goes straight to a new model. A taken code asks the user, and without a callback
    // it cancels.
    const int choice = existing == 0      ? int(ecNewCode)
                       : m_env.codeExists ? m_env.codeExists(code)
                                          : int(ecCancel);
    if (choice == ecReplacePicture) {
        IBDataSetModels.locate(QStringLiteral("ID"), {existing});
        IBDataSetModels.edit();
        IBDataSetModels.setField(QStringLiteral("FILE_PATH_IMAGE"), NewModelImageName);
    } else if (choice == ecNewCode) {
        IBDataSetModels.append();
        // A taken code is cleared so the user types another; a free one is stored as typed and
        // uppercased on posting.
        IBDataSetModels.setField(QStringLiteral("MODEL"), existing ? QVariant() : QVariant(modelCode));
        IBDataSetModels.setField(QStringLiteral("FILE_PATH_IMAGE"), NewModelImageName);
        IBDataSetModels.setField(QStringLiteral("ID_MASK"), maskId);
    } else {
        // On cancel, the picture is removed and taken off the list.
        dropNewModelPicture();
        return;
    }
    // Cancelling the mask check drops the prepared row and its picture.
    if (CheckImageAgainstMask(file) == mrCancel) {
        IBDataSetModels.cancel();
        dropNewModelPicture();
        return;
    }
    // The editor is shown modally only when it is not visible already and a callback exists.
    if (!(m_env.formVisible && m_env.formVisible()) && m_env.showModal)
        m_env.showModal();
}

void ModelsEditorCore::FormClose()
{
    // Pending changes are posted or dropped as the user answers, before the new picture is
    // checked.
    if (ConfirmSaveChanges())
        IBDataSetModels.post();
    else if (Editing())
        IBDataSetModels.cancel();
    dropNewModelPicture();
}

int ModelsEditorCore::modelWithCode(const QString &code)
{
    IBQueryModelsAutoFind.close();
    IBQueryModelsAutoFind.setParam(QStringLiteral("MODEL"), code);
    IBQueryModelsAutoFind.open();
    // 0 means no model has the code; generated IDs are never 0 once posted.
    return IBQueryModelsAutoFind.isEmpty() ? 0 : IBQueryModelsAutoFind.value(QStringLiteral("ID")).toInt();
}

void ModelsEditorCore::dropNewModelPicture()
{
    // Without a pending new picture there is nothing to drop.
    if (NewModelImageName.isEmpty())
        return;
    const QString file = ImagePathOf(ImageFolder(), NewModelImageName);
    // A model whose code occurs in the time-stamp name keeps that name on posting, and keeps the file.
    data::Sql used(m_main.IBDatabase);
    // The count runs in the models' transaction, so a posted but uncommitted row that names the
    // picture counts.
    used.setTransaction(IBDataSetModels.transaction());
    used.setSql(QStringLiteral("select count(*) as N from MODELS where FILE_PATH_IMAGE = :F"));
    used.setParam(QStringLiteral("F"), NewModelImageName);
    used.execute();
    // The file is removed only when no model names it; it comes off the list either way.
    if (used.value(QStringLiteral("N")).toInt() == 0 && !file.isEmpty())
        QFile::remove(file);
    QStringList listed = listedNewPictures();
    listed.removeAll(file);
    listNewPictures(listed);
}

void DropLeftNewModelPictures(TFMainQZK &main)
{
    const QStringList listed = listedNewPictures();
    if (listed.isEmpty())
        return;
    data::Sql used(main.IBDatabase);
    used.setSql(QStringLiteral("select count(*) as N from MODELS where FILE_PATH_IMAGE = :F"));
    // Only file names like those SaveAsNewModel makes are removed.
    static const QRegularExpression stamp(QStringLiteral("^\\d{6}\\.\\d{6}\\.jpg$"));
    for (const QString &file : listed) {
        // Only a time-stamp picture that is there and that no model names.
        const QFileInfo info(file);
        // Listed entries that are not time-stamp names, or no longer exist, are skipped.
        if (!stamp.match(info.fileName()).hasMatch() || !info.isFile())
            continue;
        used.setParam(QStringLiteral("F"), info.fileName());
        used.execute();
        if (used.value(QStringLiteral("N")).toInt() == 0) {
            QFile::remove(file);
            debugLog(QStringLiteral("New model pictures: %1, left without a model, removed").arg(file));
        }
    }
    // The list is removed after the pass, including entries kept because a model names them.
    QFile::remove(newPicturesList());
}

void ModelsEditorCore::DescriptionsEntered()
{
    // Entering an empty descriptions grid starts a row, which posts the model first through
    // beforeInsert.
    if (IBDataSetDescriptions.active() && IBDataSetDescriptions.isEmpty() &&
        !isEditing(IBDataSetDescriptions))
        IBDataSetDescriptions.append();
}

void ModelsEditorCore::DescriptionsLeft()
{
    // Leaving the grid posts a description that is being edited, which commits it.
    postIfEditing(IBDataSetDescriptions);
}

void ModelsEditorCore::DetailsEntered()
{
    if (IBDataSetModelsSpecs.active() && IBDataSetModelsSpecs.isEmpty() && !isEditing(IBDataSetModelsSpecs))
        IBDataSetModelsSpecs.append();
}

void ModelsEditorCore::DetailsLeft()
{
    postIfEditing(IBDataSetModelsSpecs);
}

void ModelsEditorCore::SpecChosen(int specId)
{
    // Specs are reopened to include specs added since, then positioned on the chosen one.
    IBDataSetSpecs.close();
    IBDataSetSpecs.open();
    IBDataSetSpecs.locate(QStringLiteral("ID"), {specId});
    editOrAppend(IBDataSetModelsSpecs);
    // An empty specifications list starts a new row to take the spec.
    IBDataSetModelsSpecs.setField(QStringLiteral("ID_SPEC"), specId);
}

void ModelsEditorCore::FamiliesEdited()
{
    // Details close before their masters and reopen after them, so each reopened list follows a
    // current master row.
    IBQuerySubGroupsLookUp.close();
    IBQueryGroupsLookUp.close();
    IBQueryFamiliesLookUp.close();
    IBQueryFamiliesLookUp.open();
    IBQueryGroupsLookUp.open();
    IBQuerySubGroupsLookUp.open();
    syncLookups();
}

} // namespace qzl::catalogue
