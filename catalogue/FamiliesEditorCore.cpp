/*
 * Sets up three linked datasets over FAMILIES, GROUPS and SUBGROUPS: groups are selected by the
 * current family's ID, and subgroups by the current group's ID, through setMaster. Each dataset
 * gets its own insert, modify, delete and refresh SQL. Each also gets a new-row handler that
 * zeroes ID and, for the details, fills the parent key, plus a before-post hook that swaps an ID
 * of 0 for the next generator value. Posts and deletes commit with retaining while CommitAfterPost
 * is set. UseTransaction belongs before Open, and Open opens the masters before their details.
 */
#include "catalogue/FamiliesEditorCore.h"

#include "catalogue/UMainQZK.h"

namespace qzl::catalogue {

namespace {

// The ID of a dataset's current row; no row reads as 0.
int currentId(data::DataSet &ds)
{
    // An inactive or empty dataset has no current row, so 0 stands for "no parent": a new group
    // made while the families list is empty gets ID_FAMILY 0.
    if (!ds.active() || ds.isEmpty())
        return 0;
    return ds.fieldByName(QStringLiteral("ID")).asInteger();
}

// Installs a beforePost hook that replaces an ID of 0 with the next value of `generator`; any
// other ID is posted unchanged. The lambda holds references to ds and db, so both must live as
// long as the hook can run; here they are members and the module's database.
void keyBeforePost(data::DataSet &ds, data::Database &db, const QString &generator)
{
    ds.beforePost = [&ds, &db, generator] {
        if (ds.fieldByName(QStringLiteral("ID")).asLargeInt() == 0)
            ds.setField(QStringLiteral("ID"), data::generatorValue(db, generator));
        // Returning true lets the post go on; this hook never blocks a post.
        return true;
    };
}

} // namespace

// All three datasets run on the module's database; the SQL and hooks set here only take effect
// once Open is called.
FamiliesEditorCore::FamiliesEditorCore(TFMainQZK &module)
    : IBDataSetFamilies(module.IBDatabase), IBDataSetGroups(module.IBDatabase),
      IBDataSetSubGroups(module.IBDatabase), m_module(module)
{
    data::Database &db = module.IBDatabase;

    data::DataSet &f = IBDataSetFamilies;
    f.setSelectSql(QStringLiteral("select * from FAMILIES"));
    f.setInsertSql(QStringLiteral("insert into FAMILIES (ID, DESCRIPTION) values (:ID, :DESCRIPTION)"));
    // Modify and delete match on :OLD_ID, the key the row had when it was read, so a row whose ID
    // was changed is still found.
    f.setModifySql(
        QStringLiteral("update FAMILIES set ID = :ID, DESCRIPTION = :DESCRIPTION where ID = :OLD_ID"));
    f.setDeleteSql(QStringLiteral("delete from FAMILIES where ID = :OLD_ID"));
    f.setRefreshSql(QStringLiteral("select * from FAMILIES where ID = :ID"));
    // A new row starts with ID 0, which is what makes the before-post hook draw a generator value
    // for it.
    f.onNewRecord = [&f] { f.setField(QStringLiteral("ID"), 0); };
    keyBeforePost(f, db, QStringLiteral("GEN_FAMILIES_ID"));

    data::DataSet &g = IBDataSetGroups;
    // The :ID parameter takes the current family's ID through the master link set below.
    g.setSelectSql(QStringLiteral("select * from GROUPS where ID_FAMILY = :ID"));
    g.setInsertSql(QStringLiteral(
        "insert into GROUPS (ID, ID_FAMILY, DESCRIPTION) values (:ID, :ID_FAMILY, :DESCRIPTION)"));
    g.setModifySql(QStringLiteral("update GROUPS set ID = :ID, ID_FAMILY = :ID_FAMILY, "
                                  "DESCRIPTION = :DESCRIPTION where ID = :OLD_ID"));
    g.setDeleteSql(QStringLiteral("delete from GROUPS where ID = :OLD_ID"));
    g.setRefreshSql(QStringLiteral("select * from GROUPS where ID = :ID"));
    // Linking groups to families is what makes the group list follow the family the user is on.
    g.setMaster(&f);
    // The new group takes the family that is current when the row is created: with family 7
    // current, ID_FAMILY becomes 7; with no families, it becomes 0.
    g.onNewRecord = [this, &g] {
        g.setField(QStringLiteral("ID"), 0);
        g.setField(QStringLiteral("ID_FAMILY"), currentId(IBDataSetFamilies));
    };
    keyBeforePost(g, db, QStringLiteral("GEN_GROUPS_ID"));

    data::DataSet &s = IBDataSetSubGroups;
    s.setSelectSql(QStringLiteral("select * from SUBGROUPS where ID_GROUP = :ID"));
    s.setInsertSql(QStringLiteral(
        "insert into SUBGROUPS (ID, ID_GROUP, DESCRIPTION) values (:ID, :ID_GROUP, :DESCRIPTION)"));
    s.setModifySql(QStringLiteral("update SUBGROUPS set ID = :ID, ID_GROUP = :ID_GROUP, "
                                  "DESCRIPTION = :DESCRIPTION where ID = :OLD_ID"));
    s.setDeleteSql(QStringLiteral("delete from SUBGROUPS where ID = :OLD_ID"));
    s.setRefreshSql(QStringLiteral("select * from SUBGROUPS where ID = :ID"));
    // Chaining subgroups to groups means a change of family reselects the groups, and through them
    // the subgroups.
    s.setMaster(&g);
    s.onNewRecord = [this, &s] {
        s.setField(QStringLiteral("ID"), 0);
        s.setField(QStringLiteral("ID_GROUP"), currentId(IBDataSetGroups));
    };
    keyBeforePost(s, db, QStringLiteral("GEN_SUBGROUPS_ID"));

    // One commit hook, shared by post and delete, is installed on each of the three datasets.
    for (data::DataSet *ds : {&f, &g, &s}) {
        ds->afterPost = [this, ds] {
            // The flag is read when the hook runs, not when it is installed, so switching
            // CommitAfterPost off later still takes effect.
            if (CommitAfterPost)
                ds->transaction().commitRetaining();
        };
        // Copying the function makes a delete commit exactly as a post does.
        ds->afterDelete = ds->afterPost;
    }
}

FamiliesEditorCore::~FamiliesEditorCore()
{
    // Details first, so that no detail listens to a master that is gone.
    IBDataSetSubGroups.setMaster(nullptr);
    // Families has no master, so it needs no unlinking.
    IBDataSetGroups.setMaster(nullptr);
}

void FamiliesEditorCore::UseTransaction(data::Transaction &tx)
{
    // After this, each dataset's commitRetaining in the post and delete hooks commits `tx`.
    for (data::DataSet *ds : {&IBDataSetFamilies, &IBDataSetGroups, &IBDataSetSubGroups})
        ds->setTransaction(tx);
}

void FamiliesEditorCore::Open()
{
    // Families opens first so that the groups' :ID has a current family to take, and groups open
    // before subgroups for the same reason.
    IBDataSetFamilies.open();
    // The check leaves alone a detail that is already active, for example one opened along with
    // its master.
    if (!IBDataSetGroups.active())
        IBDataSetGroups.open();
    if (!IBDataSetSubGroups.active())
        IBDataSetSubGroups.open();
}

} // namespace qzl::catalogue
