#pragma once
// A table model over a query or editable dataset, for the catalogue's grid views: one column per
// listed field, the dataset's current row as the view's current row, edits written into the
// dataset's row (a row is posted when the view leaves it, as the dataset posts before a move), and
// an optional new-item row at the end whose first edit appends a row.
#include "platform/data/DataSet.h"

#include <QAbstractTableModel>

#include <functional>

namespace qzl::catalogue {

class DataSetTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString field;
        QString caption;
    };

    DataSetTableModel(data::Query &query, QList<Column> columns, QObject *parent = nullptr);
    ~DataSetTableModel() override;

    data::Query &query() const { return m_query; }
    // The editable dataset, or null for a read-only query.
    data::DataSet *dataSet() const { return m_dataSet; }

    void setReadOnly(bool on) { m_readOnly = on; }
    bool readOnly() const { return m_readOnly; }
    void setNewItemRow(bool on);
    bool newItemRow() const { return m_newItemRow; }
    // The view row of the new-item row (-1 when it is not shown).
    int newItemRowIndex() const;
    // The column of a field, -1 when not shown.
    int fieldColumn(const QString &field) const;
    QString columnField(int column) const { return m_columns.value(column).field; }

    // Makes a view row the dataset's current row (posting a pending edit first); returns whether
    // the dataset is there. Errors go to the error handler.
    bool moveTo(int row);
    // The dataset's current row as a view row (-1 when none).
    int currentRow() const;

    // Where a failing post or edit is reported; the default is the standard error box, opened once
    // the event being handled is done (never inside a paint or an edit).
    std::function<void(const QString &message)> onError;
    void reportError(const QString &message) const;

    // Posts the row being edited or inserted; a new row nothing was typed into is dropped instead.
    // Returns false when the post failed (reported, the row stays in edit) or was refused.
    bool postRow();
    // A cell editor closed with Enter, or the view moved to another row with an editor open.
    bool submit() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The dataset's current row moved (view row).
    void currentRowChanged(int row);

private:
    void changed(data::Change change, int row);

    data::Query &m_query;
    data::DataSet *m_dataSet = nullptr;
    QList<Column> m_columns;
    bool m_readOnly = false;
    bool m_newItemRow = false;
    int m_listener = 0;
    int m_rows = 0;
};

} // namespace qzl::catalogue
