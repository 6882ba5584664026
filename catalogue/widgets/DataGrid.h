#pragma once
// The catalogue's grid view and navigator over a DataSetTableModel: the view's current row follows
// the dataset and the other way round (leaving an edited row posts it), alternate rows are drawn in
// the zebra colour, typing searches the current column, and a double click is reported.
#include <QTableView>
#include <QWidget>

class QToolButton;

namespace qzl::data {
class DataSet;
}

namespace qzl::catalogue {

class DataSetTableModel;

class DataGridView : public QTableView
{
    Q_OBJECT
public:
    DataGridView(DataSetTableModel *model, QWidget *parent = nullptr);

    DataSetTableModel *gridModel() const { return m_model; }
    // Shows the dataset's current row as the view's current row.
    void followDataSet();

signals:
    void rowDoubleClicked(int row);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    DataSetTableModel *m_model;
    bool m_following = false;
};

// The navigator's buttons, each named as the grid pack names them.
class DataSetNavigator : public QWidget
{
    Q_OBJECT
public:
    enum Button {
        First = 1,
        Prior = 2,
        Next = 4,
        Last = 8,
        Insert = 16,
        Delete = 32,
        Edit = 64,
        Post = 128,
        Cancel = 256,
        Refresh = 512,
        All = 1023
    };

    DataSetNavigator(data::DataSet &dataSet, int buttons = All, QWidget *parent = nullptr);
    QToolButton *button(Button which) const;
    void updateButtons();

private:
    void run(Button which);
    data::DataSet &m_dataSet;
    QList<QPair<Button, QToolButton *>> m_buttons;
    int m_listener = 0;
};

} // namespace qzl::catalogue
