#pragma once
// nbDataSource: the data source that links a memory table to grids and other views; it is a table
// model over the table's visible records (one column per visible field).
#include "foundation/naBase.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <memory>

class TnbmtMemTable;

// The header role that names a column's field (grid layouts match columns by it).
inline constexpr int kFieldNameRole = Qt::UserRole;
class TField;
class TnbdsDataSource;

class TnbdsBaseDataSource : public TnabsBase
{
public:
    explicit TnbdsBaseDataSource(TnbdsDataSource *owner);
};

class TnbdsDataSource : public QAbstractTableModel, public InabsComponent
{
    Q_OBJECT
public:
    explicit TnbdsDataSource(QObject *owner = nullptr);
    ~TnbdsDataSource() override;

    TnbdsBaseDataSource *aBase() const { return FaBase.get(); }
    TnabsBase *GetaBase() override { return FaBase.get(); }

    TnbmtMemTable *DataSet() const;
    void SetDataSet(TnbmtMemTable *table);
    // A disabled source shows no records.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool on);

    // The field shown in a column, and the column of a field (-1 when hidden).
    TField *ColumnField(int column) const;
    int FieldColumn(const TField *field) const;
    // The view row of the table's current record (-1 when none); setting it scrolls the table.
    int CurrentRow() const;
    void SetCurrentRow(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void DataChange();   // the current record changed or was edited
    void StateChange();  // the table's state changed

private:
    void Reset();
    std::unique_ptr<TnbdsBaseDataSource> FaBase;
    QPointer<TnbmtMemTable> FDataSet;
    std::vector<int> FColumns;  // field indexes
    bool FEnabled = true;
    QMetaObject::Connection FConnReset, FConnCurrent, FConnState;
};
