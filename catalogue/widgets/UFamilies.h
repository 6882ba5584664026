#pragma once
// TFFamilies: the "Families, Groups and SubGroups" editor, three linked grids. The caller creates it
// (hidden or to show modally), translates it when it shows it, and frees it. Posts and deletes are
// committed at once.
#include <QDialog>

#include <memory>

class QPushButton;

namespace qzl::catalogue {

class TFMainQZK;
class FamiliesEditorCore;
class DataSetTableModel;
class DataGridView;
class DataSetNavigator;

class TFFamilies : public QDialog
{
    Q_OBJECT
public:
    // Opens families, then groups, then subgroups.
    explicit TFFamilies(TFMainQZK &module, QWidget *owner = nullptr);
    ~TFFamilies() override;

    FamiliesEditorCore &Core() const { return *m_core; }

    DataGridView *cxGridFamiliesDBTableView = nullptr;
    DataGridView *cxGridGroupsDBTableView = nullptr;
    DataGridView *cxGridSubGroupsDBTableView = nullptr;
    DataSetNavigator *DBNavigatorFamilies = nullptr;
    DataSetNavigator *DBNavigatorGroups = nullptr;
    DataSetNavigator *DBNavigatorSubGroups = nullptr;
    QPushButton *cxButtonOK = nullptr;

    // Closing posts the rows still being edited; a failed post keeps the dialog open.
    void done(int result) override;

private:
    std::unique_ptr<FamiliesEditorCore> m_core;
};

} // namespace qzl::catalogue
