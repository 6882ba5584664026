/*
 * Configures the single MASKS dataset with its SQL and hooks. A new row draws its ID from
 * GEN_MASKS_ID as soon as it is created, and posts and deletes commit with retaining while
 * CommitAfterPost is set. Open only opens the dataset.
 */
#include "catalogue/MasksEditorCore.h"

#include "catalogue/UMainQZK.h"

namespace qzl::catalogue {

MasksEditorCore::MasksEditorCore(TFMainQZK &module) : IBDataSetMasks(module.IBDatabase), m_module(module)
{
    data::DataSet &ds = IBDataSetMasks;
    ds.setSelectSql(QStringLiteral("select * from MASKS order by ID"));
    ds.setInsertSql(QStringLiteral("insert into MASKS (DESCR, ID, MM_HEIGHT, MM_WIDTH) "
                                   "values (:DESCR, :ID, :MM_HEIGHT, :MM_WIDTH)"));
    ds.setModifySql(QStringLiteral("update MASKS set DESCR = :DESCR, ID = :ID, MM_HEIGHT = :MM_HEIGHT, "
                                   "MM_WIDTH = :MM_WIDTH where ID = :OLD_ID"));
    ds.setDeleteSql(QStringLiteral("delete from MASKS where ID = :OLD_ID"));
    ds.setRefreshSql(QStringLiteral("select * from MASKS where ID = :ID"));
    // Keyed at once: a cancelled new row still uses up its value.
    ds.onNewRecord = [this, &ds] {
        // Each new row calls the generator through the module's database, so IDs stay distinct but
        // can leave gaps.
        ds.setField(QStringLiteral("ID"),
                    data::generatorValue(m_module.IBDatabase, QStringLiteral("GEN_MASKS_ID")));
    };
    ds.afterPost = [this, &ds] {
        if (CommitAfterPost)
            ds.transaction().commitRetaining();
    };
    // A delete commits exactly as a post does.
    ds.afterDelete = ds.afterPost;
}

MasksEditorCore::~MasksEditorCore() = default;

void MasksEditorCore::Open()
{
    IBDataSetMasks.open();
}

} // namespace qzl::catalogue
