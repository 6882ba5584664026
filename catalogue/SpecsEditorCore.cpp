/*
 * Configures the SPECS data set on the catalogue database with its SQL and hooks. A new row starts
 * with ID 0, which beforePost replaces with a value from GEN_SPECS_ID. afterPost and afterDelete
 * commit with retaining while CommitAfterPost is set.
 */
#include "catalogue/SpecsEditorCore.h"

#include "catalogue/UMainQZK.h"

namespace qzl::catalogue {

SpecsEditorCore::SpecsEditorCore(TFMainQZK &module) : IBDataSetSpecs(module.IBDatabase), m_module(module)
{
    data::DataSet &ds = IBDataSetSpecs;
    ds.setSelectSql(QStringLiteral("select * from SPECS"));
    ds.setInsertSql(QStringLiteral("insert into SPECS (DESCRIPTION, ID) values (:DESCRIPTION, :ID)"));
    ds.setModifySql(
        QStringLiteral("update SPECS set DESCRIPTION = :DESCRIPTION, ID = :ID where ID = :OLD_ID"));
    ds.setDeleteSql(QStringLiteral("delete from SPECS where ID = :OLD_ID"));
    ds.setRefreshSql(QStringLiteral("select * from SPECS where ID = :ID"));
    ds.onNewRecord = [&ds] { ds.setField(QStringLiteral("ID"), 0); };
    ds.beforePost = [this, &ds] {
        if (ds.fieldByName(QStringLiteral("ID")).asLargeInt() == 0)
            ds.setField(QStringLiteral("ID"),
                        data::generatorValue(m_module.IBDatabase, QStringLiteral("GEN_SPECS_ID")));
        return true;
    };
    ds.afterPost = [this, &ds] {
        if (CommitAfterPost)
            ds.transaction().commitRetaining();
    };
    // afterDelete gets a copy of the same lambda, which reads CommitAfterPost at call time.
    ds.afterDelete = ds.afterPost;
}

SpecsEditorCore::~SpecsEditorCore() = default;

void SpecsEditorCore::Open()
{
    IBDataSetSpecs.open();
}

int SpecsEditorCore::CurrentID()
{
    if (!IBDataSetSpecs.active() || IBDataSetSpecs.isEmpty())
        return 0;
    return IBDataSetSpecs.fieldByName(QStringLiteral("ID")).asInteger();
}

} // namespace qzl::catalogue
