/*
 * Adapts a data::Query to Qt's table model, with view row r being record number r + 1 and each
 * column a listed field looked up by name when read. A listener on the query turns its change
 * notices into dataChanged and header signals while the row count stays the same, and into a full
 * model reset when it changes. setData moves the dataset to the row, enters edit or appends from
 * the new-item row, and writes a value converted to the field's type. postRow and submit post the
 * pending row, or drop an untouched new one. Dataset errors in setData, moveTo and postRow are
 * caught and passed to reportError instead of propagating into Qt.
 */
#include "catalogue/DataSetTableModel.h"

#include "base/Guard.h"
#include "foundation/nbDataSource.h"

#include <QCoreApplication>
#include <QSet>

#include <exception>

namespace qzl::catalogue {

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromStdString(e.what());
}

// An editor's text as a value of the field's type: an empty number is NULL.
QVariant fieldValue(const data::FieldDef &def, const QVariant &value)
{
    switch (def.type) {
    case data::FieldType::SmallInt:
    case data::FieldType::Integer:
    case data::FieldType::BigInt: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return QVariant();
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        return ok ? QVariant(n) : value;
    }
    default:
        return value.isNull() ? QVariant() : QVariant(value.toString());
    }
}

} // namespace

DataSetTableModel::DataSetTableModel(data::Query &query, QList<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), m_query(query), m_dataSet(dynamic_cast<data::DataSet *>(&query)),
      m_columns(std::move(columns))
{
    // A plain query is never editable: even after setReadOnly(false), setData still requires
    // m_dataSet.
    m_readOnly = m_dataSet == nullptr;
    // m_rows is the row count last announced to the views, which changed() compares against to
    // tell whether rows came or went.
    m_rows = rowCount();
    m_listener = m_query.addListener([this](data::Change c, int row) { changed(c, row); });
}

DataSetTableModel::~DataSetTableModel()
{
    m_query.removeListener(m_listener);
}

void DataSetTableModel::setNewItemRow(bool on)
{
    beginResetModel();
    // The new-item row is only offered over an editable dataset.
    m_newItemRow = on && m_dataSet;
    endResetModel();
    m_rows = rowCount();
}

int DataSetTableModel::newItemRowIndex() const
{
    // While the dataset inserts, the appended record takes the new-item row's place, so that row
    // is hidden and the count stays the same. For example, 5 records give index 5; after an append
    // there are 6 records in Insert, this returns -1, and rowCount is still 6.
    if (!m_newItemRow || (m_dataSet && m_dataSet->state() == data::DataSetState::Insert))
        return -1;
    return m_query.active() ? m_query.recordCount() : 0;
}

int DataSetTableModel::fieldColumn(const QString &field) const
{
    // The first case-insensitive match wins.
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int DataSetTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const int records = m_query.active() ? m_query.recordCount() : 0;
    return records + (newItemRowIndex() >= 0 ? 1 : 0);
}

int DataSetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    if (!m_query.active() || index.row() >= m_query.recordCount())
        return QVariant();
    const int field = m_query.fieldIndex(m_columns.value(index.column()).field);
    if (field < 0)
        return QVariant();
    const QVariant v = m_query.rowValue(index.row(), field);
    // A missing value is shown as an empty string, so editors receive text.
    return v.isValid() ? v : QVariant(QString());
}

bool DataSetTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || m_readOnly || !m_dataSet || !m_query.active())
        return false;
    data::DataSet &ds = *m_dataSet;
    const QString field = m_columns.value(index.column()).field;
    const int fi = ds.fieldIndex(field);
    if (fi < 0)
        return false;
    try {
        if (index.row() == newItemRowIndex()) {
            // Typing into the new-item row appends a row and edits it.
            if (QVariant(value).toString().isEmpty())
                return false;
            ds.append();
            // The append can leave the dataset outside Insert, for example when a pending post
            // fails, and then nothing is written.
            if (ds.state() != data::DataSetState::Insert)
                return false;
        } else {
            if (!moveTo(index.row()))
                return false;
            if (ds.state() == data::DataSetState::Browse) {
                // Comparing after conversion keeps a row out of Edit when the text means the same
                // value, such as typing "7" over 7.
                if (ds.rowValue(index.row(), fi) == fieldValue(ds.fieldDef(fi), value))
                    return false;
                ds.edit();
            }
        }
        ds.setField(field, fieldValue(ds.fieldDef(fi), value));
        // recNo is 1-based, so the view row is recNo - 1.
        emit dataChanged(this->index(ds.recNo() - 1, 0), this->index(ds.recNo() - 1, columnCount() - 1));
        return true;
    } catch (const std::exception &e) {
        reportError(errorText(e));
        return false;
    }
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_columns.size()) {
        if (role == Qt::DisplayRole)
            return m_columns[section].caption;
        if (role == kFieldNameRole)
            return m_columns[section].field;
    }
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) {
        if (section == newItemRowIndex())
            return QStringLiteral("*");
        if (m_dataSet && section == currentRow() && m_dataSet->state() != data::DataSetState::Browse)
            return QStringLiteral("I");
        return section == currentRow() ? QStringLiteral(">") : QString();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool DataSetTableModel::moveTo(int row)
{
    if (!m_query.active() || row < 0)
        return false;
    // The current row needs no move, so no pending edit is posted.
    if (row == m_query.recNo() - 1)
        return true;
    if (row >= m_query.recordCount())
        return false;
    try {
        // The dataset posts a pending edit before it moves. If that fails, the error is reported
        // and currentRowChanged is sent again so the view goes back to the dataset's row.
        m_query.moveTo(row + 1);
    } catch (const std::exception &e) {
        reportError(errorText(e));
        emit currentRowChanged(currentRow());
        return false;
    }
    // The dataset may stop on another row than the one asked for.
    return row == m_query.recNo() - 1;
}

int DataSetTableModel::currentRow() const
{
    return m_query.active() && m_query.recNo() > 0 ? m_query.recNo() - 1 : -1;
}

void DataSetTableModel::changed(data::Change change, int row)
{
    const int rows = rowCount();
    switch (change) {
    case data::Change::Scrolled:
        // Scrolling only moves the current-row marker in the vertical header.
        emit headerDataChanged(Qt::Vertical, 0, std::max(0, rows - 1));
        emit currentRowChanged(currentRow());
        return;
    case data::Change::RowChanged:
    case data::Change::StateChanged:
    case data::Change::RowInserted:
    case data::Change::RowRemoved:
        // A row appended from the new-item row takes that row's place: nothing moves.
        if (rows == m_rows) {
            if (rows > 0)
                emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
            emit headerDataChanged(Qt::Vertical, 0, std::max(0, rows - 1));
            // A row inserted before the current one, or cancelled, moves the current row.
            emit currentRowChanged(currentRow());
            return;
        }
        break;
    default:
        break;
    }
    Q_UNUSED(row);
    // Rows came or went: the views read the model again.
    beginResetModel();
    endResetModel();
    m_rows = rows;
    emit currentRowChanged(currentRow());
}

bool DataSetTableModel::postRow()
{
    data::DataSet *ds = m_dataSet;
    if (!ds || !ds->active())
        return true;
    const data::DataSetState state = ds->state();
    if (state != data::DataSetState::Edit && state != data::DataSetState::Insert)
        return true;
    try {
        // A row appended but never typed into is cancelled rather than posted as an empty record.
        if (state == data::DataSetState::Insert && !ds->modified()) {
            ds->cancel();
            return true;
        }
        // post can return false without throwing; the caller then keeps the row in edit.
        return ds->post();
    } catch (const std::exception &e) {
        reportError(errorText(e));
        return false;
    }
}

bool DataSetTableModel::submit()
{
    if (m_readOnly)
        return true;
    return postRow();
}

void DataSetTableModel::reportError(const QString &message) const
{
    if (onError) {
        onError(message);
        return;
    }
    // The box waits until the event in hand is done; the same message pending twice shows once.
    static QSet<QString> pending;
    if (pending.contains(message))
        return;
    pending.insert(message);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [message] {
            showErrorBox(message);
            pending.remove(message);
        },
        Qt::QueuedConnection);
}

} // namespace qzl::catalogue
