/*
 * Adapts a memory table to Qt's item views as a flat table model. SetDataSet rewires three
 * connections: the table's resets rebuild the model, its cursor moves raise DataChange and its
 * state changes raise StateChange. Reset maps each view column to the index of a visible field.
 * Rows are the table's view rows, read through ViewRecordIndex and RecordValue. Edits pass through
 * the table's Edit and Post cycle, one record at a time.
 */
#include "foundation/nbDataSource.h"

#include "base/Guard.h"
#include "foundation/nbMemTable.h"

TnbdsBaseDataSource::TnbdsBaseDataSource(TnbdsDataSource *owner) : TnabsBase(owner) {}

TnbdsDataSource::TnbdsDataSource(QObject *owner)
    : QAbstractTableModel(owner), FaBase(std::make_unique<TnbdsBaseDataSource>(this))
{}

TnbdsDataSource::~TnbdsDataSource()
{
    FaBase->ReleaseComponent();
}

TnbmtMemTable *TnbdsDataSource::DataSet() const
{
    return FDataSet;
}

void TnbdsDataSource::SetDataSet(TnbmtMemTable *table)
{
    // The same table again causes no reconnect and no model reset.
    if (FDataSet == table)
        return;
    // The old connections are dropped first, so a previous table no longer drives this model.
    disconnect(FConnReset);
    disconnect(FConnCurrent);
    disconnect(FConnState);
    FDataSet = table;
    if (table) {
        FConnReset = connect(table, &TnbmtMemTable::dataReset, this, [this] { Reset(); });
        FConnCurrent = connect(table, &TnbmtMemTable::currentChanged, this, [this] { emit DataChange(); });
        FConnState = connect(table, &TnbmtMemTable::stateChanged, this, [this] { emit StateChange(); });
    }
    // Reset also runs when the table is cleared to nullptr, which leaves zero columns.
    Reset();
}

void TnbdsDataSource::SetEnabled(bool on)
{
    if (FEnabled == on)
        return;
    FEnabled = on;
    Reset();
}

void TnbdsDataSource::Reset()
{
    beginResetModel();
    FColumns.clear();
    // Example: fields 0..3 with field 1 hidden give FColumns {0, 2, 3}, so view column 1 shows
    // field 2.
    if (FDataSet)
        for (int i = 0; i < FDataSet->FieldCount(); ++i)
            if (FDataSet->Fields(i)->Visible)
                FColumns.push_back(i);
    endResetModel();
}

TField *TnbdsDataSource::ColumnField(int column) const
{
    // The stored index is also checked against the current field count, so a stale column mapping
    // yields nullptr instead of an out-of-range field.
    if (!FDataSet || column < 0 || column >= int(FColumns.size())
        || FColumns[size_t(column)] >= FDataSet->FieldCount())
        return nullptr;
    return FDataSet->Fields(FColumns[size_t(column)]);
}

int TnbdsDataSource::FieldColumn(const TField *field) const
{
    // Linear search. A null field matches no column and yields -1.
    for (size_t c = 0; c < FColumns.size(); ++c)
        if (field && FColumns[c] == field->Index())
            return int(c);
    return -1;
}

int TnbdsDataSource::CurrentRow() const
{
    if (!FDataSet || !FEnabled || !FDataSet->Active())
        return -1;
    // RecNo is 1-based and view rows are 0-based: RecNo 1 maps to row 0, and an empty view (RecNo
    // 0) maps to -1.
    return FDataSet->RecNo() - 1;
}

void TnbdsDataSource::SetCurrentRow(int row)
{
    // Negative rows are ignored. Rows past the end are clamped by the table's cursor logic.
    if (FDataSet && FDataSet->Active() && row >= 0)
        FDataSet->SetRecNo(row + 1);
}

int TnbdsDataSource::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !FDataSet || !FEnabled)
        return 0;
    return FDataSet->RecordCount();
}

int TnbdsDataSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TnbdsDataSource::data(const QModelIndex &index, int role) const
{
    TField *f = ColumnField(index.column());
    if (!f || !FEnabled || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // Model rows follow the table's current view (order, filter, range, master link), so the row
    // is first turned into a store index.
    const int rec = FDataSet->ViewRecordIndex(index.row());
    if (rec < 0)
        return {};
    return f->TextOf(FDataSet->RecordValue(rec, f->Index()));
}

bool TnbdsDataSource::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TField *f = ColumnField(index.column());
    if (!f || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Called by item views from Qt's event dispatch: a value the field refuses goes to the error
    // handler (the error box) and leaves the record as it was.
    try {
        // The cursor moves to the edited row first, because Edit copies the current record into
        // the table's edit buffer.
        FDataSet->SetRecNo(index.row() + 1);
        FDataSet->Edit();
        f->SetAsString(value.toString());
        FDataSet->Post();
    } catch (...) {
        // Cancel drops the half-edited buffer, so the stored record keeps its old values.
        FDataSet->Cancel();
        qzl::handleCurrentException();
        return false;
    }
    return true;
}

Qt::ItemFlags TnbdsDataSource::flags(const QModelIndex &index) const
{
    TField *f = ColumnField(index.column());
    if (!f)
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Calculated, lookup and other non-data fields are shown but never editable.
    if (!f->ReadOnly && f->FieldKind == fkData)
        fl |= Qt::ItemIsEditable;
    return fl;
}

QVariant TnbdsDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    // kFieldNameRole returns the raw field name and DisplayRole returns DisplayName. Other roles
    // and vertical headers fall back to the base class.
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == kFieldNameRole))
        if (TField *f = ColumnField(section))
            return role == kFieldNameRole ? f->FieldName : f->DisplayName();
    return QAbstractTableModel::headerData(section, orientation, role);
}
