#pragma once
// TFSpecs: the "Model Details" editor of the detail kinds. The caller creates it, shows it modally
// and, after OK, reads the ID of the current row as the chosen detail kind.
#include <QDialog>

#include <memory>

class QPushButton;

namespace qzl::catalogue {

class TFMainQZK;
class SpecsEditorCore;
class DataSetTableModel;
class DataGridView;
class DataSetNavigator;

class TFSpecs : public QDialog
{
    Q_OBJECT
public:
    // Translates itself and opens its dataset.
    explicit TFSpecs(TFMainQZK &module, QWidget *owner = nullptr);
    ~TFSpecs() override;

    SpecsEditorCore &Core() const { return *m_core; }
    // The ID of the current detail kind (0 when none).
    int CurrentID() const;

    DataGridView *cxGridSpecsDBTableView = nullptr;
    DataSetNavigator *DBNavigatorSpecs = nullptr;
    QPushButton *cxButtonOK = nullptr;
    QPushButton *cxButtonCancel = nullptr;

    // Closing posts the rows still being edited; a failed post keeps the dialog open.
    void done(int result) override;

private:
    std::unique_ptr<SpecsEditorCore> m_core;
    DataSetTableModel *m_model = nullptr;
};

} // namespace qzl::catalogue
