#include "catalogue/widgets/DataGrid.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/UMainQZK.h"

#include "catalogue/CatalogueEditorStrings.h"

#include "foundation/Guard.h"
#include "foundation/ResStr.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QToolButton>

namespace qzl::catalogue {

DataGridView::DataGridView(DataSetTableModel *model, QWidget *parent) : QTableView(parent), m_model(model)
{
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    QPalette p = palette();
    p.setColor(QPalette::AlternateBase, QColor(TFMainQZK::cxStyleZebra));
    setPalette(p);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsMovable(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(model, &DataSetTableModel::currentRowChanged, this, [this](int) { followDataSet(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { followDataSet(); });
    followDataSet();
}

void DataGridView::followDataSet()
{
    const int row = m_model->currentRow();
    if (row < 0 || row == currentIndex().row())
        return;
    m_following = true;
    setCurrentIndex(m_model->index(row, std::max(0, currentIndex().column())));
    m_following = false;
}

void DataGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid() || current.row() == previous.row())
        return;
    if (current.row() == m_model->newItemRowIndex()) {
        // Stepping onto the new-item row posts the row being edited.
        data::DataSet *ds = m_model->dataSet();
        if (ds && ds->state() != data::DataSetState::Browse) {
            try {
                ds->post();
            } catch (const std::exception &e) {
                showErrorBox(QString::fromStdString(e.what()));
                followDataSet();
            }
        }
        return;
    }
    if (!m_model->moveTo(current.row()))
        QMetaObject::invokeMethod(
            this, [this] { followDataSet(); }, Qt::QueuedConnection);
}

void DataGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && m_model->dataSet() == nullptr) {
        emit rowDoubleClicked(at.row());
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
    if (at.isValid())
        emit rowDoubleClicked(at.row());
}

namespace {

struct ButtonInfo
{
    DataSetNavigator::Button button;
    const char *name;
    const char *glyph;
    const char *hint;
};

const ButtonInfo kButtons[] = {
    {DataSetNavigator::First, "nbFirst", "|<", "First"},
    {DataSetNavigator::Prior, "nbPrior", "<", "Prior"},
    {DataSetNavigator::Next, "nbNext", ">", "Next"},
    {DataSetNavigator::Last, "nbLast", ">|", "Last"},
    {DataSetNavigator::Insert, "nbInsert", "+", "Insert"},
    {DataSetNavigator::Delete, "nbDelete", "-", "Delete"},
    {DataSetNavigator::Edit, "nbEdit", "^", "Edit"},
    {DataSetNavigator::Post, "nbPost", "\u2713", "Post"},
    {DataSetNavigator::Cancel, "nbCancel", "x", "Cancel"},
    {DataSetNavigator::Refresh, "nbRefresh", "\u21bb", "Refresh"},
};

} // namespace

DataSetNavigator::DataSetNavigator(data::DataSet &dataSet, int buttons, QWidget *parent)
    : QWidget(parent), m_dataSet(dataSet)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    for (const ButtonInfo &info : kButtons) {
        if (!(buttons & info.button))
            continue;
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(info.name));
        b->setText(QString::fromUtf8(info.glyph));
        b->setToolTip(QLatin1String(info.hint));
        const Button which = info.button;
        connect(b, &QToolButton::clicked, this, guarded([this, which] { run(which); }));
        row->addWidget(b);
        m_buttons.append({which, b});
    }
    row->addStretch();
    m_listener = m_dataSet.addListener([this](data::Change, int) { updateButtons(); });
    connect(this, &QObject::destroyed, [ds = &m_dataSet, id = m_listener] { ds->removeListener(id); });
    updateButtons();
}

QToolButton *DataSetNavigator::button(Button which) const
{
    for (const auto &[b, w] : m_buttons)
        if (b == which)
            return w;
    return nullptr;
}

void DataSetNavigator::updateButtons()
{
    const bool active = m_dataSet.active();
    const bool browsing = m_dataSet.state() == data::DataSetState::Browse;
    const bool hasRow = active && m_dataSet.recNo() > 0;
    for (const auto &[which, w] : m_buttons) {
        bool on = active;
        switch (which) {
        case First:
        case Prior:
            on = browsing && hasRow && !m_dataSet.bof() && m_dataSet.recNo() > 1;
            break;
        case Next:
        case Last:
            on = browsing && hasRow && m_dataSet.recNo() < m_dataSet.recordCount();
            break;
        case Insert:
            on = active && browsing;
            break;
        case Delete:
        case Edit:
            on = browsing && hasRow;
            break;
        case Post:
        case Cancel:
            on = active && !browsing;
            break;
        case Refresh:
            on = active && browsing;
            break;
        default:
            break;
        }
        w->setEnabled(on);
    }
}

void DataSetNavigator::run(Button which)
{
    data::DataSet &ds = m_dataSet;
    switch (which) {
    case First:
        ds.first();
        break;
    case Prior:
        ds.prior();
        break;
    case Next:
        ds.next();
        break;
    case Last:
        ds.last();
        break;
    case Insert:
        ds.insert();
        break;
    case Delete:
        if (QMessageBox::question(window(), QString(), resStr(rsDeleteRecord)) == QMessageBox::Yes)
            ds.deleteRow();
        break;
    case Edit:
        ds.edit();
        break;
    case Post:
        ds.post();
        break;
    case Cancel:
        ds.cancel();
        break;
    case Refresh:
        ds.refresh();
        break;
    default:
        break;
    }
    updateButtons();
}

} // namespace qzl::catalogue
