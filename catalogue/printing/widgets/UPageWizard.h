#pragma once
// Unit UPageWizard: the catalogue page-settings wizard, a modal four-page wizard that creates, edits,
// copies and deletes page settings with a live preview. Its logic is PageWizardCore; the form binds
// its controls to it.
#include "catalogue/printing/PageWizardCore.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class TnabfBaseForm;
class TvewzWizards;

namespace qzl::report {
class ReportPreviewWidget;
}

namespace qzl::catalogue {

class TFPageWizard : public QDialog
{
    Q_OBJECT
public:
    // `configure` may replace parts of the wizard's environment (the boxes, the engine's progress)
    // before the wizard is created.
    explicit TFPageWizard(QWidget *owner = nullptr,
                          const std::function<void(PageWizardCore::Environment &)> &configure = {});
    ~TFPageWizard() override;

    // False when the wizard closed at creation (no mask in the catalogue).
    bool Ready() const { return FReady; }
    PageWizardCore &Core() { return *FCore; }
    TFPrintEngine *Engine() const { return FCore->Engine.get(); }

    int exec() override;
    // FormCloseQuery: a setting not saved may keep the wizard open.
    void reject() override;

    TvewzWizards *vewzWizards;
    TnabfBaseForm *nabfBaseForm;
    QPushButton *btIndietro, *btAvanti, *btEsci;
    QLabel *lbTitolo, *lbInfo, *lbPagina;

    // First page.
    QGroupBox *cxRadioGroupPageSetupType;
    QTableView *cxGridPageList;
    QMenu *PopupMenuPageList;
    QAction *DeleteselectedPageSetting1;

    // Second page.
    QComboBox *cxDBComboBoxPaper;
    QDoubleSpinBox *cxSpinEditPaperWidth, *cxSpinEditPaperHeight;
    QGroupBox *cxDBRadioGroupPaperOrientation;
    QLabel *ImagePortrait, *ImageLandscape;
    QComboBox *cxDBExtLookupComboBoxMask;
    QFontComboBox *cxDBFontNameComboBox;
    QSpinBox *cxDBSpinEditFontSize;
    QComboBox *cxDBLookupComboBoxDataAlignment;
    QGroupBox *cxDBRadioGroupDataPosition;
    QWidget *PanelDataPosition;
    QWidget *PanelDataPositionTop, *PanelDataPositionBottom, *PanelDataPositionLeft, *PanelDataPositionRight;
    QLabel *ImageDataTop, *ImageDataBottom, *ImageDataLeft, *ImageDataRight;
    QGroupBox *cxDBRadioGroupDatiMaxWidth;
    QSpinBox *cxDBSpinEditCustomWidth;
    QCheckBox *cxDBCheckBoxDataOnSingleRow, *cxDBCheckBoxPictureBorder, *cxDBCheckBoxSortByMask;
    QGroupBox *cxGroupBoxSummary;
    QSpinBox *cxDBSpinEditSummaryCount;
    QTableView *cxGridAvailableFields, *cxGridAssignedFields;
    QPushButton *cxButtonAssignAll, *cxButtonAssign, *cxButtonUnassign, *cxButtonUnassignAll, *cxButtonMoveUp,
        *cxButtonMoveDown;

    // Third page.
    report::ReportPreviewWidget *frxPreview;
    QSpinBox *cxSpinEditColumnCount, *cxSpinEditRowCount;
    QDoubleSpinBox *cxSpinEditColumnOffset, *cxSpinEditRowOffset;
    QDoubleSpinBox *cxSpinEditTopMargin, *cxSpinEditLeftMargin, *cxSpinEditRightMargin,
        *cxSpinEditBottomMargin;
    QDoubleSpinBox *cxSpinEditHeaderHeight, *cxSpinEditFooterHeight;
    QPushButton *cxButtonPreview, *cxButtonAdvancedPage3;

    // Last page.
    QLineEdit *cxDBTextEditPageName;
    QCheckBox *cxCheckBoxSaveCopy;
    QPushButton *cxButtonSave;

    QTimer *Timer1, *Timer2;

private:
    class ListModel;
    void BuildFirstPage(QWidget *page);
    void BuildSecondPage(QWidget *page);
    void BuildThirdPage(QWidget *page);
    void BuildLastPage(QWidget *page);
    void ConnectControls();
    void SubstituteCaptions();
    void SyncFromCore();
    // Widens the two field lists so that every field name reads whole.
    void FitFieldLists();
    void Bind(const char *column, const QVariant &value);
    std::vector<int> SelectedRows(QTableView *view) const;
    void PreviewClick();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::unique_ptr<PageWizardCore> FCore;
    ListModel *FPageListModel = nullptr, *FAvailableModel = nullptr, *FAssignedModel = nullptr;
    QButtonGroup *FTypeGroup, *FOrientationGroup, *FPositionGroup, *FWidthTypeGroup;
    bool FReady = false;
    bool FSyncing = false;
};

} // namespace qzl::catalogue
