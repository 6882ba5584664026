#pragma once
// The detail kinds (table SPECS) as the "Model Details" editor edits them: a new row is keyed from
// GEN_SPECS_ID when it is posted with ID 0, and every post and delete is committed with retaining at
// once.
#include "platform/data/DataSet.h"

namespace qzl::catalogue {

class TFMainQZK;

class SpecsEditorCore
{
public:
    explicit SpecsEditorCore(TFMainQZK &module);
    ~SpecsEditorCore();

    data::DataSet IBDataSetSpecs;
    // Off while the data import keeps its run in a transaction of its own, committed at its end.
    bool CommitAfterPost = true;
    // Runs the dataset in `tx` instead of the catalogue's shared transaction (before Open).
    void UseTransaction(data::Transaction &tx) { IBDataSetSpecs.setTransaction(tx); }

    // Opens the dataset (the form's creation).
    void Open();
    // The ID of the current row, 0 when there is none.
    int CurrentID();

private:
    TFMainQZK &m_module;
};

} // namespace qzl::catalogue
