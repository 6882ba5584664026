#pragma once
// Families, groups and subgroups as the "Families, Groups and SubGroups" editor edits them: groups
// follow the current family, subgroups the current group. A new row takes its parent's ID and, when
// posted with ID 0, the next value of its table's generator (the tables' triggers would keep the 0).
// Each post and delete is committed with retaining at once, so that what the user confirmed stays.
#include "platform/data/DataSet.h"

namespace qzl::catalogue {

class TFMainQZK;

class FamiliesEditorCore
{
public:
    explicit FamiliesEditorCore(TFMainQZK &module);
    ~FamiliesEditorCore();

    data::DataSet IBDataSetFamilies;
    data::DataSet IBDataSetGroups;    // parameter :ID_FAMILY from the current family
    data::DataSet IBDataSetSubGroups; // parameter :ID_GROUP from the current group
    // Off while the data import keeps its run in a transaction of its own, committed at its end.
    bool CommitAfterPost = true;
    // Runs the datasets in `tx` instead of the catalogue's shared transaction (before Open).
    void UseTransaction(data::Transaction &tx);

    // Opens families, then groups, then subgroups (the form's creation).
    void Open();

private:
    TFMainQZK &m_module;
};

} // namespace qzl::catalogue
