/*
 * Builds the selection-masks editor: one grid over the core's masks dataset with its description,
 * width and height columns, and a navigator beneath it. The dataset is opened only after the grid
 * and navigator exist, and the grid then follows it. The destructor deletes the widgets ahead of
 * the core.
 */
#include "catalogue/widgets/UMasks.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/MasksEditorCore.h"
#include "catalogue/widgets/DataGrid.h"

#include "base/LcUnit.h"

#include <QVBoxLayout>

namespace qzl::catalogue {

// CustomizeWindowHint with the title and close hints leaves the tool window only a title bar and a
// close button.
TFMasks::TFMasks(TFMainQZK &module, QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      m_core(std::make_unique<MasksEditorCore>(module))
{
    lcDeclareClass(this, QStringLiteral("TFMasks"));
    setObjectName(QStringLiteral("FMasks"));
    setWindowTitle(QStringLiteral("Selection Masks"));
    resize(420, 360);

    auto *model = new DataSetTableModel(m_core->IBDataSetMasks,
                                        {{QStringLiteral("DESCR"), QStringLiteral("Mask")},
                                         {QStringLiteral("MM_WIDTH"), QStringLiteral("Width (mm)")},
                                         {QStringLiteral("MM_HEIGHT"), QStringLiteral("Height (mm)")}},
                                        this);
    model->setObjectName(QStringLiteral("DataSourceMasks"));
    auto *column = new QVBoxLayout(this);
    cxGridMasksDBTableView = new DataGridView(model, this);
    cxGridMasksDBTableView->setObjectName(QStringLiteral("cxGridMasksDBTableView"));
    cxGridMasksDBTableView->setDeleteKey(true);
    column->addWidget(cxGridMasksDBTableView);
    DBNavigatorMasks = new DataSetNavigator(m_core->IBDataSetMasks, DataSetNavigator::All, this);
    DBNavigatorMasks->setObjectName(QStringLiteral("DBNavigatorMasks"));
    column->addWidget(DBNavigatorMasks);

    // followDataSet comes after Open, so the grid follows a dataset that is already open.
    m_core->Open();
    cxGridMasksDBTableView->followDataSet();
}

TFMasks::~TFMasks()
{
    // The grids and navigators listen to the core's datasets: they go before the core does.
    const QObjectList children = this->children();
    // m_core is freed right after this body, before the QDialog base would delete the children;
    // the list is copied because each deletion changes children().
    qDeleteAll(children);
}

} // namespace qzl::catalogue
