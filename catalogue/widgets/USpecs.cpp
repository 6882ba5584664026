/*
 * Builds the details dialog around a SpecsEditorCore that it owns. A grid and a navigator both
 * work over the core's specs dataset, and OK and Cancel both go through done(). The constructor
 * translates the widgets, opens the core, and only then has the grid follow the dataset. done()
 * either posts or cancels the rows still being edited before the dialog closes. The destructor
 * removes every child widget while the core still exists.
 */
#include "catalogue/widgets/USpecs.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/SpecsEditorCore.h"
#include "catalogue/widgets/DataGrid.h"

#include "base/LcUnit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace qzl::catalogue {

TFSpecs::TFSpecs(TFMainQZK &module, QWidget *owner)
    : QDialog(owner), m_core(std::make_unique<SpecsEditorCore>(module))
{
    lcDeclareClass(this, QStringLiteral("TFSpecs"));
    setObjectName(QStringLiteral("FSpecs"));
    setWindowTitle(QStringLiteral("Model Details"));
    resize(360, 420);

    // The model carries both DESCRIPTION and ID, in that order, so ID is column 1.
    m_model = new DataSetTableModel(m_core->IBDataSetSpecs,
                                    {{QStringLiteral("DESCRIPTION"), QStringLiteral("Description")},
                                     {QStringLiteral("ID"), QStringLiteral("ID")}},
                                    this);
    m_model->setNewItemRow(true);
    m_model->setObjectName(QStringLiteral("DataSourceSpecs"));

    auto *column = new QVBoxLayout(this);
    cxGridSpecsDBTableView = new DataGridView(m_model, this);
    cxGridSpecsDBTableView->setObjectName(QStringLiteral("cxGridSpecsDBTableView"));
    // The ID stays in the model but is not shown to the user.
    cxGridSpecsDBTableView->setColumnHidden(1, true);
    column->addWidget(cxGridSpecsDBTableView);
    DBNavigatorSpecs = new DataSetNavigator(m_core->IBDataSetSpecs, DataSetNavigator::All, this);
    DBNavigatorSpecs->setObjectName(QStringLiteral("DBNavigatorSpecs"));
    column->addWidget(DBNavigatorSpecs);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cxButtonOK = new QPushButton(QStringLiteral("&OK"), this);
    cxButtonOK->setObjectName(QStringLiteral("cxButtonOK"));
    cxButtonOK->setDefault(true);
    cxButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cxButtonCancel->setObjectName(QStringLiteral("cxButtonCancel"));
    DataGridView::leavesRowsUnposted(cxButtonCancel);
    buttons->addWidget(cxButtonOK);
    buttons->addWidget(cxButtonCancel);
    column->addLayout(buttons);
    connect(cxButtonOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(cxButtonCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    TranslateComponent(this);
    m_core->Open();
    cxGridSpecsDBTableView->followDataSet();
}

TFSpecs::~TFSpecs()
{
    // The grids and navigators listen to the core's datasets: they go before the core does.
    const QObjectList children = this->children();
    // m_core is destroyed right after this body but before the QDialog base runs, and the base
    // would otherwise delete the children only after the core is gone.
    qDeleteAll(children);
}

int TFSpecs::CurrentID() const
{
    // Forwards to the core, which tracks the current row of its dataset.
    return m_core->CurrentID();
}

void TFSpecs::done(int result)
{
    // Every post commits at once, so only OK may post: Cancel, Escape and the window's close box
    // drop the row still being edited.
    if (result != QDialog::Accepted)
        DataGridView::cancelRows(this);
    else if (!DataGridView::postRows(this))
        return;
    // Reached only when the dialog was cancelled or every row posted; after a failed post the
    // early return keeps it open.
    QDialog::done(result);
}

} // namespace qzl::catalogue
