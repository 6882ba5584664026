#pragma once
// The selection masks (table MASKS) as the "Selection Masks" editor edits them, ordered by ID. A new
// row takes the next GEN_MASKS_ID value as soon as it is created; posts are not committed here.
#include "platform/data/DataSet.h"

namespace qzl::catalogue {

class TFMainQZK;

class MasksEditorCore
{
public:
    explicit MasksEditorCore(TFMainQZK &module);
    ~MasksEditorCore();

    data::DataSet IBDataSetMasks;

    void Open();

private:
    TFMainQZK &m_module;
};

} // namespace qzl::catalogue
