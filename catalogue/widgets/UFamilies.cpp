/*
 * Builds the families, groups and subgroups editor: three panes, each a grid over one of the
 * core's datasets with a navigator beneath it, set side by side above an OK button. The
 * constructor creates every widget first, then opens the core, and only then lets each grid follow
 * its dataset. OK and every other close that ends in done() first post the rows still being
 * edited. The destructor deletes the child widgets before the core is freed.
 */
#include "catalogue/widgets/UFamilies.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/FamiliesEditorCore.h"
#include "catalogue/widgets/DataGrid.h"

#include "base/LcUnit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qzl::catalogue {

TFFamilies::TFFamilies(TFMainQZK &module, QWidget *owner)
    : QDialog(owner), m_core(std::make_unique<FamiliesEditorCore>(module))
{
    lcDeclareClass(this, QStringLiteral("TFFamilies"));
    setObjectName(QStringLiteral("FFamilies"));
    setWindowTitle(QStringLiteral("Families, Groups and SubGroups"));
    resize(720, 440);

    // Navigators without bookmark and filter buttons: the grid pack's navigation, edit and refresh.
    auto grid = [this](data::DataSet &ds, const QString &caption, const QString &name, const QString &source,
                       const QString &navigator, DataSetNavigator *&nav) {
        // Each model shows only the DESCRIPTION column, captioned with the pane's name, and offers
        // a new-item row for adding entries.
        auto *model = new DataSetTableModel(ds, {{QStringLiteral("DESCRIPTION"), caption}}, this);
        model->setObjectName(source);
        model->setNewItemRow(true);
        auto *view = new DataGridView(model, this);
        view->setObjectName(name);
        // The navigator parameter is a reference, so each call also fills the matching DBNavigator
        // member besides returning the view.
        nav = new DataSetNavigator(ds, DataSetNavigator::All, this);
        nav->setObjectName(navigator);
        return view;
    };
    cxGridFamiliesDBTableView = grid(
        m_core->IBDataSetFamilies, QStringLiteral("Family"), QStringLiteral("cxGridFamiliesDBTableView"),
        QStringLiteral("DataSourceFamilies"), QStringLiteral("DBNavigatorFamilies"), DBNavigatorFamilies);
    cxGridGroupsDBTableView =
        grid(m_core->IBDataSetGroups, QStringLiteral("Group"), QStringLiteral("cxGridGroupsDBTableView"),
             QStringLiteral("DataSourceGroups"), QStringLiteral("DBNavigatorGroups"), DBNavigatorGroups);
    cxGridSubGroupsDBTableView = grid(
        m_core->IBDataSetSubGroups, QStringLiteral("SubGroup"), QStringLiteral("cxGridSubGroupsDBTableView"),
        QStringLiteral("DataSourceSubGroups"), QStringLiteral("DBNavigatorSubGroups"), DBNavigatorSubGroups);

    auto *column = new QVBoxLayout(this);
    auto *grids = new QHBoxLayout;
    const std::pair<DataGridView *, DataSetNavigator *> panes[] = {
        {cxGridFamiliesDBTableView, DBNavigatorFamilies},
        {cxGridGroupsDBTableView, DBNavigatorGroups},
        {cxGridSubGroupsDBTableView, DBNavigatorSubGroups}};
    for (const auto &[view, nav] : panes) {
        auto *pane = new QVBoxLayout;
        pane->addWidget(view);
        pane->addWidget(nav);
        grids->addLayout(pane);
    }
    column->addLayout(grids);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cxButtonOK = new QPushButton(QStringLiteral("OK"), this);
    cxButtonOK->setObjectName(QStringLiteral("cxButtonOK"));
    buttons->addWidget(cxButtonOK);
    column->addLayout(buttons);
    connect(cxButtonOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    // Open runs once every model and view exists, and followDataSet runs only after Open, so the
    // grids follow datasets that are already open.
    m_core->Open();
    for (DataGridView *view :
         {cxGridFamiliesDBTableView, cxGridGroupsDBTableView, cxGridSubGroupsDBTableView})
        view->followDataSet();
}

TFFamilies::~TFFamilies()
{
    // The grids and navigators listen to the core's datasets: they go before the core does.
    const QObjectList children = this->children();
    // m_core is a member, freed right after this body and before the QDialog base would delete the
    // children, so they are deleted here; the list is copied because each deletion removes a child
    // from children().
    qDeleteAll(children);
}

void TFFamilies::done(int result)
{
    // QDialog::reject also ends in done(), so Escape goes through the same post as OK.
    if (DataGridView::postRows(this))
        QDialog::done(result);
}

} // namespace qzl::catalogue
