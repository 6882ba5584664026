#pragma once
// TFModels: the "Models" editor. The caller creates it, sets SavingNewModel, then either shows it
// modally or calls SaveAsNewModel (which shows it), reads SelectedImageFile afterwards and frees it.
#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TdxqgQuantumGrid;

namespace qzl::imaging {
class ImageView;
class PictureDocument;
} // namespace qzl::imaging

namespace qzl::catalogue {

class TFMainQZK;
class ModelsEditorCore;
class DataSetTableModel;
class DataGridView;
class DataSetNavigator;

// A cxMaskEdit-style regular-expression mask as a QRegularExpression pattern: text in single quotes
// is literal.
QString EditMaskPattern(const QString &mask);
// The pattern a cell editor accepts: the same with every literal optional, so that only the value
// needs typing.
QString EditMaskInputPattern(const QString &mask);
// Typed text accepted by EditMaskInputPattern with the mask's literals put in; other text as typed.
QString ApplyEditMask(const QString &mask, const QString &typed);

class TFModels : public QDialog
{
    Q_OBJECT
public:
    // Translates itself, reopens its datasets and opens the lookups (FormCreate).
    explicit TFModels(TFMainQZK &module, QWidget *owner = nullptr);
    ~TFModels() override;

    ModelsEditorCore &Core() const { return *m_core; }

    bool SavingNewModel = false;
    QString SelectedImageFile() const;
    QString NewModelImageName() const;

    void SaveAsNewModel(const QString &modelCode, const imaging::PictureDocument &picture, int maskId);
    // The same with the picture of a (hidden) image view.
    void SaveAsNewModel(const QString &modelCode, imaging::ImageView &view, int maskId);
    void LookupModel();

    QLineEdit *cxDBButtonEditModel = nullptr;
    QToolButton *cxDBButtonEditModelButton = nullptr;
    QLineEdit *cxDBTextEditBarcode = nullptr;
    QLabel *cxDBLabelID = nullptr;
    DataGridView *cxGridDescriptionsDBTableView = nullptr;
    DataGridView *cxGridModelsSpecsDBTableView = nullptr;
    QToolButton *cxGridModelsSpecsButton = nullptr;
    QComboBox *cxDBLookupComboBoxMasks = nullptr;
    QComboBox *cxDBLookupComboBoxFamily = nullptr;
    QComboBox *cxDBLookupComboBoxGroup = nullptr;
    QComboBox *cxDBLookupComboBoxSubGroup = nullptr;
    QLabel *cxDBTextEditImagePath = nullptr;
    QLabel *cxDBImage = nullptr;
    QToolButton *SpeedButtonOpenImage = nullptr;
    QToolButton *SpeedButtonStartQZL = nullptr;
    QToolButton *SpeedButtonDeleteImage = nullptr;
    QToolButton *SpeedButtonEditFamilies = nullptr;
    QPushButton *cxButtonDataImport = nullptr;
    QPushButton *cxButtonDataExport = nullptr;
    QPushButton *cxButtonOK = nullptr;
    DataSetNavigator *DBNavigatorModels = nullptr;
    TdxqgQuantumGrid *dxqgQuantumGrid = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void fillLookups();
    void showModel();
    void gridEntered(DataSetTableModel *grid, void (ModelsEditorCore::*entered)());
    void editModel(const QString &field, const QVariant &value, bool postNow = false);
    void chooseSpec();
    void editFamilies();
    void dataImport();
    void dataExport();
    QString chooseImageFile(const QString &preset);

    TFMainQZK &m_module;
    std::unique_ptr<ModelsEditorCore> m_core;
    DataSetTableModel *m_descriptions = nullptr;
    DataSetTableModel *m_details = nullptr;
    int m_listener = 0;
    bool m_showing = false;
    bool m_closing = false;
    bool m_showPending = false;
};

} // namespace qzl::catalogue
