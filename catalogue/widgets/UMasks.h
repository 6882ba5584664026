#pragma once
// TFMasks: the "Selection Masks" editor, a tool window that stays on top, with a navigator. Posts and
// deletes are committed at once; Delete asks first, and a mask in use is not deleted.
#include <QDialog>

#include <memory>

namespace qzl::catalogue {

class TFMainQZK;
class MasksEditorCore;
class DataGridView;
class DataSetNavigator;

class TFMasks : public QDialog
{
    Q_OBJECT
public:
    explicit TFMasks(TFMainQZK &module, QWidget *owner = nullptr);
    ~TFMasks() override;

    MasksEditorCore &Core() const { return *m_core; }

    DataGridView *cxGridMasksDBTableView = nullptr;
    DataSetNavigator *DBNavigatorMasks = nullptr;

private:
    std::unique_ptr<MasksEditorCore> m_core;
};

} // namespace qzl::catalogue
