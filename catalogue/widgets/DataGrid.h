#pragma once
// The catalogue's grid view and navigator over a DataSetTableModel: the view's current row follows
// the dataset and the other way round (leaving an edited row posts it), alternate rows are drawn in
// the zebra colour, typing searches the current column, and a double click is reported.
//
// Keys as in any data grid: Insert starts a row, Down past the last row appends one, Enter posts the
// row being edited, Escape cancels it. Focus moving from the grid (its cell editors included) to
// another control of its window posts the row; a failed post keeps the row in edit and is reported
// once the event in hand is done.
#include <QPointer>
#include <QTableView>
#include <QWidget>

class QHeaderView;
class QToolButton;

namespace qzl::data {
class DataSet;
}

namespace qzl::catalogue {

class DataSetTableModel;

// Keeps every section of `header` at least as wide as its caption, in whatever language the captions
// come: now, whenever the captions change and whenever the header gets sections or another model.
void keepCaptionsWhole(QHeaderView *header);

class DataGridView : public QTableView
{
    Q_OBJECT
public:
    DataGridView(DataSetTableModel *model, QWidget *parent = nullptr);
    // Stops following the focus first: the widget's own destruction still moves the focus.
    ~DataGridView() override;

    DataSetTableModel *gridModel() const { return m_model; }
    // Shows the dataset's current row as the view's current row.
    void followDataSet();
    // Takes the text of an open cell editor and posts the row being edited (a new row nothing was
    // typed into is dropped); false when the post failed or was refused (the row stays in edit).
    bool postRow();
    // postRow for every grid inside `window`; false when one of them failed.
    static bool postRows(QWidget *window);
    // Drops the edit of every grid inside `window`: an open cell editor's text and a row not yet
    // posted (a new one goes, an edited one gets its stored values back).
    static void cancelRows(QWidget *window);
    // Focus moving from a grid to `control` (a Cancel button) leaves the row as it is, unposted.
    static void leavesRowsUnposted(QWidget *control);
    // Whether `widget` is this grid or inside it (its cell editors and their pop-ups included).
    bool holds(const QWidget *widget) const;
    // Delete (or Ctrl+Delete) on a stored row asks "Delete record?" and deletes it on Yes; a refused
    // delete is reported with its reason.
    void setDeleteKey(bool on) { m_deleteKey = on; }

signals:
    void rowDoubleClicked(int row);
    // Focus came into the grid from another control of its window.
    void gridEntered();
    // Focus went from the grid to another control of its window (the row was posted first).
    void gridLeft();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void focusMoved(QWidget *from, QWidget *to);
    // Cancels a row being inserted that nothing was typed into.
    void dropUntouchedRow();
    // Runs a dataset step, reporting its error through the model; false when it threw.
    template <typename F> bool step(F &&f);

    DataSetTableModel *m_model;
    bool m_following = false;
    QPointer<QWidget> m_editor;
    // The open editor's row was started for it on the new-item row.
    bool m_rowStartedForEditor = false;
    bool m_deleteKey = false;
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
    // Takes the text of the grid cell editor that has the focus in this window into its row (keep), or
    // drops it, and closes the editor.
    void applyOpenEditor(bool keep);
    // The visible grid of this navigator's rows in its window, if any.
    DataGridView *ownGrid() const;
    // Makes the dataset's current row the grid's current one, in its first visible column or (unless
    // `firstColumn`) in the column that was current.
    static void placeOnCurrentRow(DataGridView *grid, bool firstColumn);
    data::DataSet &m_dataSet;
    QList<QPair<Button, QToolButton *>> m_buttons;
    int m_listener = 0;
};

} // namespace qzl::catalogue
