#pragma once
// Unit UPrint: the catalogue print wizard, a modal two-page wizard. On the first page the user picks a
// page setting and filters the models; on the second the matching rows are assigned in order, saved to
// or loaded from selection files, and printed or designed. Its logic is PrintWizardCore.
#include "catalogue/printing/PrintWizardCore.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;
class TnbdsDataSource;
class TvewzWizards;

namespace qzl::catalogue {

class TFMainQZK;
class TAvailableRowsModel;

class TFPrint : public QDialog
{
    Q_OBJECT
public:
    // `configure` may replace parts of the wizard's environment (the boxes, the preview, the designer,
    // the engine's progress) before the wizard is created.
    explicit TFPrint(QWidget *owner, TFMainQZK &main,
                     const std::function<void(PrintWizardCore::Environment &)> &configure = {});
    ~TFPrint() override;

    PrintWizardCore &Core() { return *FCore; }
    TFPrintEngine *Engine() const { return FCore->Engine.get(); }

    // Runs ActionListUpdate and brings every control in line with the core.
    void UpdateActions();
    // The file steps of OpenSelection and SaveSelection once a name is chosen.
    void OpenSelectionFile(const QString &fileName);
    void SaveSelectionFile(const QString &fileName);

    TvewzWizards *vewzWizards;
    QPushButton *btIndietro, *btAvanti, *btEsci;
    QLabel *lbTitolo, *lbInfo, *lbPagina;

    // First page.
    QComboBox *cxDBLookupComboBoxPageSettings;
    QLineEdit *cxDBButtonEditModelFrom, *cxDBButtonEditModelTo;
    QToolButton *cxDBCheckComboBoxSpecs;
    QComboBox *cxDBLookupComboBoxFamily, *cxDBLookupComboBoxGroup, *cxDBLookupComboBoxSubGroup;
    QComboBox *cxComboBoxOrderBy, *cxDBLookupComboBoxLanguages;

    // Second page.
    QTableView *cxGridAvailableData, *cxGridAssignedData;
    QLabel *LabelAssignedDataCount;
    QLabel *cxDBImageAvailable, *cxDBImageAssigned;
    QComboBox *cxComboBoxGroupByFamily;
    QCheckBox *cxCheckBoxNewPage, *cxCheckBoxSortByMask, *cxCheckBoxEditPage;
    QAction *AddAll, *AddOne, *RemoveOne, *RemoveAll, *MoveUp, *MoveDown, *NewSelection, *OpenSelection,
        *SaveSelection, *Print, *EditPage, *SortByMask, *NewPage;
    TnbdsDataSource *DataSourceMain;
    QTimer *Timer1, *Timer2;

private:
    void BuildFirstPage(QWidget *page);
    void BuildSecondPage(QWidget *page);
    void FillPageSettings();
    void FillLookups();
    void FillGroups();
    void FillSubGroups();
    void UpdateSpecsText();
    void SelectionOpened();
    void AssignedChanged();
    void ShowPicture(QLabel *box, const QString &path);
    void ChooseOpenSelection();
    void ChooseSaveSelection();

    std::unique_ptr<PrintWizardCore> FCore;
    TAvailableRowsModel *FAvailableModel = nullptr;
    bool FFilling = false;
};

} // namespace qzl::catalogue
