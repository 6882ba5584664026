#pragma once
// The selection masks (table MASKS) as the "Selection Masks" editor edits them, ordered by ID. A new
// row takes the next GEN_MASKS_ID value as soon as it is created; each post and delete is committed
// with retaining at once. A mask that models or page settings use is not deleted (the catalogue's
// rule, CatalogueRules).
#include "platform/data/DataSet.h"

namespace qzl::catalogue {

class TFMainQZK;

class MasksEditorCore
{
public:
    explicit MasksEditorCore(TFMainQZK &module);
    ~MasksEditorCore();

    data::DataSet IBDataSetMasks;
    // Off while the data import keeps its run in a transaction of its own, committed at its end.
    bool CommitAfterPost = true;
    // Runs the dataset in `tx` instead of the catalogue's shared transaction (before Open).
    void UseTransaction(data::Transaction &tx) { IBDataSetMasks.setTransaction(tx); }

    void Open();

private:
    TFMainQZK &m_module;
};

} // namespace qzl::catalogue
