/*
 * Fills the model picker's query from MODELS joined to MASKS and adds a calculated column with
 * each row's full picture path, built from the settings' image folder when the row is calculated.
 * Show positions the query on the preset ID, else on the preset code, else on the first row.
 * ImagePathAt reads the same path from any row without moving the cursor.
 */
#include "catalogue/ModelsLookupCore.h"

#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"

namespace qzl::catalogue {

QString ModelImagePath(const QString &defaultImagePath, const QString &filePathImage)
{
    // An empty stored name stays empty rather than naming the folder itself.
    if (filePathImage.isEmpty())
        return QString();
    QString folder = defaultImagePath;
    // Example: folder "C:/img" and name "a.jpg" give "C:/img/a.jpg"; a folder "C:/img/" gets no
    // second "/".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + filePathImage;
}

ModelsLookupCore::ModelsLookupCore(TFMainQZK &module) : IBQueryModels(module.IBDatabase), m_module(module)
{
    data::Query &q = IBQueryModels;
    q.setSql(QStringLiteral(
        "select MODELS.ID, MODELS.MODEL, MODELS.BARCODE, MODELS.ID_MASK, MODELS.FILE_PATH_IMAGE, "
        "MASKS.DESCR as MASK_DESCR from MODELS left outer join MASKS on MASKS.ID = MODELS.ID_MASK "
        "order by MODELS.MODEL"));
    q.addCalculatedField(QStringLiteral("FILE_PATH_IMAGE_EXT"), data::FieldType::VarChar, 4096);
    // Rows without a stored picture leave the calculated column untouched, and the field is
    // written only when its value differs from the new path.
    q.onCalcFields = [this, &q] {
        const QString file = q.fieldByName(QStringLiteral("FILE_PATH_IMAGE")).asString();
        if (file.isEmpty())
            return;
        data::Field ext = q.fieldByName(QStringLiteral("FILE_PATH_IMAGE_EXT"));
        const QString path = ModelImagePath(defaultImagePath(), file);
        if (ext.asString() != path)
            ext.setValue(path);
    };
}

ModelsLookupCore::~ModelsLookupCore() = default;

QString ModelsLookupCore::defaultImagePath() const
{
    // Without settings the folder is empty, so ModelImagePath returns "/" followed by the stored
    // name.
    return m_module.CatalogueSettings ? m_module.CatalogueSettings->GetDefaultImagePath() : QString();
}

void ModelsLookupCore::Show()
{
    data::Query &q = IBQueryModels;
    q.close();
    q.open();
    // The ID takes precedence: once it is set, InitialModel is not consulted, even when no row has
    // that ID.
    if (InitialModelID != -1) {
        const int id = q.fieldIndex(QStringLiteral("ID"));
        for (int r = 0; r < q.recordCount(); ++r)
            if (q.rowValue(r, id).toInt() == InitialModelID) {
                // moveTo takes a 1-based record number, hence r + 1.
                q.moveTo(r + 1);
                return;
            }
    } else if (!InitialModel.isEmpty()) {
        const int model = q.fieldIndex(QStringLiteral("MODEL"));
        for (int r = 0; r < q.recordCount(); ++r)
            if (q.rowValue(r, model).toString() == InitialModel) {
                q.moveTo(r + 1);
                return;
            }
    }
    // Reached when nothing was preset or no row matched.
    q.first();
}

QString ModelsLookupCore::ImagePathAt(int row) const
{
    const int file = IBQueryModels.fieldIndex(QStringLiteral("FILE_PATH_IMAGE"));
    return ModelImagePath(defaultImagePath(), IBQueryModels.rowValue(row, file).toString());
}

} // namespace qzl::catalogue
