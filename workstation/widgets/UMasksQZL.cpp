/*
 * Shows a data set's records as table rows, plus one extra empty row for typing a new item, and
 * writes edits back to the data set; the masks tool window shows the selection masks in this grid
 * with a navigator. An edit to an existing row moves the data set there, edits, sets the field and
 * posts at once. Values typed into the new-item row wait in m_pending and post as one appended
 * record once the row is left. A row started with the navigator's "+" is filled in the data set's
 * insert state and posted when left. m_loading is raised around every change the grid makes
 * itself, so that its own cell signals write nothing back.
 */
#include "workstation/widgets/UMasksQZL.h"

#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/widgets/DataGrid.h"
#include "base/ResStr.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "platform/data/DataSet.h"
#include "workstation/widgets/DesktopPlacement.h"
#include "workstation/widgets/Dialogs.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Reload tints every second row, starting at row index 1, with this colour.
const QColor kOddRowTint = QColor::fromRgb(0xD8, 0xE4, 0xF8); // colour 16311512, red the lowest byte
}

TDataSetGrid::TDataSetGrid(qzl::data::DataSet *dataSet, QList<Column> columns, QWidget *parent)
    : QTableWidget(parent), m_dataSet(dataSet), m_columns(std::move(columns))
{
    setColumnCount(int(m_columns.size()));
    QStringList captions;
    for (const Column &c : m_columns)
        captions << c.Caption;
    setHorizontalHeaderLabels(captions);
    qzl::catalogue::keepCaptionsWhole(horizontalHeader());
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Reload's setItem calls raise cellChanged too; m_loading keeps them from being written back.
    qzl::guardedConnect(this, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (m_loading)
            return;
        const QString text = item(row, column)->text();
        // The new-item row collects its values and posts once the user leaves it.
        if (row == NewRow()) {
            m_pending[column] = text;
            return;
        }
        EditCell(row, column, text);
    });
    qzl::guardedConnect(
        this, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
            if (m_loading)
                return;
            // The post is queued and checked again because posting rebuilds the rows while this
            // signal is still being delivered; if the user has come back to the row by then,
            // nothing is posted.
            if (row != previousRow && InsertedRow() >= 0 && previousRow == InsertedRow()) {
                // A row started with the navigator's "+" posts once it is left, not cell by cell.
                QTimer::singleShot(0, this, qzl::guarded([this] {
                                       if (InsertedRow() >= 0 && currentRow() != InsertedRow())
                                           PostInsertedRow();
                                   }));
                return;
            }
            if (previousRow == NewRow() && row != previousRow && !m_pending.isEmpty()) {
                // After the signal: the post rebuilds the rows.
                QTimer::singleShot(0, this, qzl::guarded([this] {
                                       if (currentRow() != NewRow())
                                           PostNewRow();
                                   }));
                return;
            }
            // Otherwise the data set follows the grid. Record numbers count from 1 and rows from
            // 0, so row 2 moves to record 3. The new-item row is at recordCount, so it is skipped.
            if (!m_dataSet || !m_dataSet->active() || row < 0 || row >= m_dataSet->recordCount())
                return;
            if (m_dataSet->recNo() != row + 1)
                m_dataSet->moveTo(row + 1);
        });
    Listen();
    Reload();
}

TDataSetGrid::~TDataSetGrid()
{
    // The listener captures this grid, so it is removed before the grid goes.
    if (m_dataSet && m_listener)
        m_dataSet->removeListener(m_listener);
}

void TDataSetGrid::Listen()
{
    if (!m_dataSet)
        return;
    m_listener = m_dataSet->addListener([this](qzl::data::Change change, int) {
        if (change == qzl::data::Change::Scrolled) {
            // The data set moved, so the grid follows: record 3 selects row 2. m_loading keeps
            // currentCellChanged from moving the data set back.
            if (!m_loading && m_dataSet->recNo() > 0 && currentRow() != m_dataSet->recNo() - 1) {
                m_loading = true;
                setCurrentCell(m_dataSet->recNo() - 1, qMax(0, currentColumn()));
                m_loading = false;
            }
            return;
        }
        // A change of state alone leaves the rows as they are; every other change rebuilds them.
        if (change == qzl::data::Change::StateChanged)
            return;
        Reload();
        // A row just started (the navigator's "+") is filled from its first column, the name, whatever
        // cell was current before: typed there, a name would land in another column.
        if (change == qzl::data::Change::RowInserted && InsertedRow() >= 0) {
            m_loading = true;
            setCurrentCell(InsertedRow(), 0);
            m_loading = false;
        }
    });
}

void TDataSetGrid::SetDataSet(qzl::data::DataSet *dataSet)
{
    if (m_dataSet && m_listener)
        m_dataSet->removeListener(m_listener);
    // Resetting the id to 0 keeps the destructor from removing it from the new data set when
    // Listen returns early because that data set is null.
    m_listener = 0;
    m_dataSet = dataSet;
    Listen();
    Reload();
}

void TDataSetGrid::Reload()
{
    // m_loading stays raised for the whole rebuild, through the setCurrentCell at its end.
    m_loading = true;
    const int rows = m_dataSet && m_dataSet->active() ? m_dataSet->recordCount() : 0;
    // One row more than the records: with 5 records there are 6 rows, and row 5 is the empty
    // new-item row.
    setRowCount(rows + 1);
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c < m_columns.size(); ++c) {
            QString text;
            if (r < rows) {
                const int field = m_dataSet->fieldIndex(m_columns[c].Field);
                // A Compute column takes precedence over its Field, even when that field exists.
                if (m_columns[c].Compute) {
                    const QVariant v = m_columns[c].Compute(*m_dataSet, r);
                    text = v.isNull() ? QString() : v.toString();
                } else if (field >= 0) {
                    // The current record is read through currentValue, so a change not yet posted
                    // is what the row shows.
                    const QVariant v = r == m_dataSet->recNo() - 1 ? m_dataSet->currentValue(field)
                                                                   : m_dataSet->rowValue(r, field);
                    text = v.isNull() ? QString() : v.toString();
                }
            }
            auto *cell = new QTableWidgetItem(text);
            if (m_columns[c].ReadOnly)
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            if (r % 2 == 1)
                cell->setBackground(kOddRowTint);
            setItem(r, c, cell);
        }
    }
    // The rebuild left the new-item row empty, so the values still waiting in m_pending are put
    // back.
    ShowPending();
    // The selection follows the data set's record unless the user is on the new-item row.
    if (m_dataSet && m_dataSet->recNo() > 0 && currentRow() != NewRow())
        setCurrentCell(m_dataSet->recNo() - 1, qMax(0, currentColumn()));
    m_loading = false;
}

void TDataSetGrid::ShowPending()
{
    // The keys are column indexes; item returns null for a column the grid lacks, and that value
    // is skipped.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (QTableWidgetItem *cell = item(NewRow(), it.key()))
            cell->setText(it.value().toString());
}

void TDataSetGrid::AbandonEdit()
{
    // Only an edit or insert is cancelled. Every caller has already checked that a data set is
    // set.
    if (m_dataSet->state() != qzl::data::DataSetState::Browse)
        m_dataSet->cancel();
    Reload();
}

void TDataSetGrid::PostNewRow()
{
    // Nothing typed means no record is appended.
    if (m_pending.isEmpty() || !m_dataSet || !m_dataSet->active())
        return;
    try {
        m_dataSet->append();
        // Keys outside the columns are dropped, not set.
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
            if (it.key() >= 0 && it.key() < m_columns.size())
                m_dataSet->setField(m_columns[it.key()].Field, it.value());
        m_dataSet->post();
    } catch (...) {
        // Refused: the row, with what was typed, stays the current one, in view to be completed.
        const int column = qMax(0, currentColumn());
        AbandonEdit();
        m_loading = true;
        setCurrentCell(NewRow(), column);
        m_loading = false;
        throw;
    }
    // m_pending is cleared only after a successful post.
    m_pending.clear();
    Reload();
}

int TDataSetGrid::InsertedRow() const
{
    // -1 unless the data set is inserting; otherwise the row of its current record: record 4 is
    // row 3.
    if (!m_dataSet || !m_dataSet->active() || m_dataSet->state() != qzl::data::DataSetState::Insert)
        return -1;
    return m_dataSet->recNo() - 1;
}

void TDataSetGrid::PostInsertedRow()
{
    const int row = InsertedRow();
    if (row < 0)
        return;
    // A row that was started but never changed is cancelled, not posted as an empty record.
    if (!m_dataSet->modified()) {
        AbandonEdit(); // started and left untouched
        return;
    }
    try {
        m_dataSet->post();
    } catch (...) {
        // Refused: the row stays, with what was typed, to be completed.
        m_loading = true;
        // The failed row is still in insert state, so this row index still points to it.
        setCurrentCell(row, qMax(0, currentColumn()));
        m_loading = false;
        throw;
    }
    Reload();
}

void TDataSetGrid::EditCell(int row, int column, const QVariant &value)
{
    // A row past the records, such as the new-item row, gets an appended record below. Other rows
    // move the data set there, edit, and post one field at a time.
    if (!m_dataSet || !m_dataSet->active() || column < 0 || column >= m_columns.size())
        return;
    if (row == InsertedRow()) {
        // The cells of a row being inserted fill it; it posts when it is left (Tab goes on to the
        // next cell meanwhile).
        m_dataSet->setField(m_columns[column].Field, value);
        return;
    }
    try {
        if (row >= m_dataSet->recordCount()) {
            m_dataSet->append();
        } else {
            if (m_dataSet->recNo() != row + 1)
                m_dataSet->moveTo(row + 1);
            m_dataSet->edit();
        }
        m_dataSet->setField(m_columns[column].Field, value);
        m_dataSet->post();
    } catch (...) {
        // A refused edit is cancelled and the rows are rebuilt, so the cell shows the stored value
        // again before the error goes on to the caller.
        AbandonEdit();
        throw;
    }
    Reload();
}

void TDataSetGrid::keyPressEvent(QKeyEvent *event)
{
    // Escape on the new-item row forgets what was typed into it.
    if (event->key() == Qt::Key_Escape && currentRow() == NewRow() && !m_pending.isEmpty() &&
        state() != QAbstractItemView::EditingState) {
        m_pending.clear();
        Reload();
        return;
    }
    if (event->key() == Qt::Key_Delete && m_dataSet && m_dataSet->active() && currentRow() >= 0 &&
        currentRow() < m_dataSet->recordCount() && state() != QAbstractItemView::EditingState) {
        qzl::guarded([this] {
            // deleteRow acts on the current record, so the data set is moved to the grid's row
            // first. The question's default is No.
            m_dataSet->moveTo(currentRow() + 1);
            ws::MessageRequest box;
            box.Icon = QMessageBox::Question;
            box.Text = qzl::resStr(qzl::catalogue::rsDeleteRecord);
            box.Buttons = QMessageBox::Yes | QMessageBox::No;
            box.Default = QMessageBox::No;
            if (ws::MessageDlg(box) != QMessageBox::Yes)
                return;
            m_dataSet->deleteRow();
            Reload();
        })();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

TFMasksQZL::TFMasksQZL(QWidget *parent, qzl::data::DataSet *masks)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFMasksQZL"));
    setObjectName(QStringLiteral("FMasksQZL"));
    setWindowTitle(QStringLiteral("Selection Masks"));
    // A tool window of the main window: it never keeps the program running once the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    ws::keepBelowModalDialogs(this);
    // The three columns bind the mask's description, width and height fields; all are editable.
    cxGridMasks = new TDataSetGrid(masks,
                                   {{QStringLiteral("DESCR"), QStringLiteral("Mask")},
                                    {QStringLiteral("MM_WIDTH"), QStringLiteral("Width (mm)")},
                                    {QStringLiteral("MM_HEIGHT"), QStringLiteral("Height (mm)")}},
                                   this);
    cxGridMasks->setObjectName(QStringLiteral("cxGridMasks"));
    qzl::guardedConnect(cxGridMasks, &QTableWidget::cellDoubleClicked, this,
                        [this] { emit maskChosen(); });
    // The navigator works on the same data set, so its "+" starts a row the grid handles through
    // InsertedRow.
    DBNavigatorMasks = new qzl::catalogue::DataSetNavigator(*masks,
                                                            qzl::catalogue::DataSetNavigator::All, this);
    DBNavigatorMasks->setObjectName(QStringLiteral("DBNavigatorMasks"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cxGridMasks);
    layout->addWidget(DBNavigatorMasks);
    resize(360, 300);
}

void TFMasksQZL::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the window leaves the new row too.
    qzl::guarded([this] { cxGridMasks->PostNewRow(); })();
    qzl::guarded([this] { cxGridMasks->PostInsertedRow(); })();
    // A refused row goes with the window: nothing may stay half-inserted while no one sees it.
    if (cxGridMasks->InsertedRow() >= 0)
        qzl::guarded([this] {
            cxGridMasks->DataSet()->cancel();
            cxGridMasks->Reload();
        })();
}
