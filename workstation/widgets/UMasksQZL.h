#pragma once
// "Selection Masks": the masks grid of the main window's MASKS dataset; and the small grid the masks,
// calibration and camera-list windows share.
#include <QMap>
#include <QTableWidget>
#include <QWidget>

#include <functional>

namespace qzl::data {
class DataSet;
}
namespace qzl::catalogue {
class DataSetNavigator;
}

// A grid over an editable dataset: one column per field, odd rows tinted, a new-item row at the end
// whose first edit appends a row; an edited cell is written into its row and posted at once; the
// Delete key deletes the current row once the user says Yes to "Delete record?". It follows the dataset's current row.
class TDataSetGrid : public QTableWidget
{
    Q_OBJECT
public:
    struct Column
    {
        QString Field;
        QString Caption;
        bool ReadOnly = false;
        // A calculated column: its value for any row from that row's stored fields (the dataset computes
        // its calculated fields only for rows that have been current).
        std::function<QVariant(const qzl::data::DataSet &, int row)> Compute = {};
    };
    TDataSetGrid(qzl::data::DataSet *dataSet, QList<Column> columns, QWidget *parent);
    ~TDataSetGrid() override;
    // Reads every row again.
    void Reload();
    void SetDataSet(qzl::data::DataSet *dataSet);
    qzl::data::DataSet *DataSet() const { return m_dataSet; }
    // Writes a value into a row's field and posts it (the new-item row appends).
    void EditCell(int row, int column, const QVariant &value);
    // Appends and posts what was typed into the new-item row; nothing when nothing was typed. A refused
    // post keeps the typed values in the row and raises.
    void PostNewRow();
    bool HasPendingRow() const { return !m_pending.isEmpty(); }
    // Posts the row being inserted (the navigator's "+"); an untouched one is dropped. A refused post
    // keeps the row, and the grid on it, and raises.
    void PostInsertedRow();
    // The grid row of the dataset's row being inserted; -1 when none is.
    int InsertedRow() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Listen();
    int NewRow() const { return rowCount() - 1; }
    void ShowPending();
    // Cancels a refused insert or edit and shows the stored rows again.
    void AbandonEdit();
    qzl::data::DataSet *m_dataSet;
    QList<Column> m_columns;
    // Typed into the new-item row, by column; the row posts when the user leaves it.
    QMap<int, QVariant> m_pending;
    int m_listener = 0;
    bool m_loading = false;
};

class TFMasksQZL : public QWidget
{
    Q_OBJECT
public:
    // A tool window of `parent` over the masks dataset.
    TFMasksQZL(QWidget *parent, qzl::data::DataSet *masks);
    TDataSetGrid *cxGridMasks = nullptr;
    qzl::catalogue::DataSetNavigator *DBNavigatorMasks = nullptr;

signals:
    // A mask was chosen by double-clicking its row.
    void maskChosen();

protected:
    void hideEvent(QHideEvent *event) override;
};
