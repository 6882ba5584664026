#pragma once
// TFModelsLookup: the "Models Lookup" picker. The caller creates it, presets InitialModelID (or
// InitialModel), shows it modally and, after OK, reads ID or MODEL of the current row of
// IBQueryModels(); then it frees the picker.
#include <QDialog>

#include <memory>

class QListView;
class QPushButton;
class QTabWidget;

namespace qzl::data {
class Query;
}

namespace qzl::catalogue {

class TFMainQZK;
class ModelsLookupCore;
class DataSetTableModel;
class DataGridView;

class TFModelsLookup : public QDialog
{
    Q_OBJECT
public:
    // Translates itself; InitialModelID -1, InitialModel empty.
    explicit TFModelsLookup(TFMainQZK &module, QWidget *owner = nullptr);
    ~TFModelsLookup() override;

    // The model made current when the picker is shown; -1: use InitialModel instead.
    int InitialModelID = -1;
    // The MODEL code made current when InitialModelID is -1 (exact, letter case respected).
    QString InitialModel;

    data::Query &IBQueryModels() const;
    ModelsLookupCore &Core() const { return *m_core; }

    QTabWidget *cxTabControlViews = nullptr;
    DataGridView *cxGridModelsDBTableView = nullptr;
    QListView *cxGridModelsDBCardView = nullptr;
    QPushButton *cxButtonOK = nullptr;
    QPushButton *cxButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followQuery();
    std::unique_ptr<ModelsLookupCore> m_core;
    DataSetTableModel *m_model = nullptr;
};

} // namespace qzl::catalogue
