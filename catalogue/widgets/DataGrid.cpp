/*
 * Keeps table headers wide enough for their captions, and puts a QTableView and a row of tool
 * buttons over a dataset exposed by DataSetTableModel. DataGridView keeps its current row and the
 * dataset's current record in step both ways. The model's signals call followDataSet, which sets
 * m_following so that currentChanged does not send the move back; a user's move goes to moveTo or
 * postRow, and a queued followDataSet undoes it when refused. Editing on the new-item row appends
 * a record first and drops it again if nothing was typed. DataSetNavigator builds its buttons from
 * a bit mask, re-enables them on every dataset change, and before each action commits or reverts
 * the open cell editor.
 */
#include "catalogue/widgets/DataGrid.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/UMainQZK.h"

#include "catalogue/CatalogueEditorStrings.h"

#include "base/Guard.h"
#include "base/ResStr.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QToolButton>

#include <utility>

namespace qzl::catalogue {

namespace {

// Dynamic property name, set by leavesRowsUnposted and read in focusMoved when the focus leaves a
// grid.
const char *const kLeavesRowsUnposted = "qzlLeavesRowsUnposted";

// Only ever widens a section, never narrows it, so a width the user dragged wider stays; hidden
// sections are skipped and a header without a model is left alone.
void widenToCaptions(QHeaderView *header)
{
    if (!header->model())
        return;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const int need = header->sectionSizeHint(i);
        if (header->sectionSize(i) < need)
            header->resizeSection(i, need);
    }
}

// Follows the captions of the header's model of the moment.
class CaptionWatch : public QObject
{
public:
    // Parented to the header, so the watcher dies with it; the section count changing is the cue
    // to look for a new model.
    explicit CaptionWatch(QHeaderView *header) : QObject(header), m_header(header)
    {
        connect(header, &QHeaderView::sectionCountChanged, this, [this] { watch(); });
        watch();
    }

private:
    void watch()
    {
        QAbstractItemModel *model = m_header->model();
        // A QPointer reads as null once the old model is deleted, so a replaced or destroyed model
        // is noticed here; disconnecting a default-constructed connection just returns false.
        if (model != m_model) {
            disconnect(m_connection);
            disconnect(m_reset);
            m_model = model;
            if (model) {
                m_connection = connect(model, &QAbstractItemModel::headerDataChanged, this,
                                       [this] { widenToCaptions(m_header); });
                m_reset = connect(model, &QAbstractItemModel::modelReset, this,
                                  [this] { widenToCaptions(m_header); });
            }
        }
        // Runs on every call, not just on a new model, because new sections may have arrived with
        // no caption change.
        widenToCaptions(m_header);
    }

    QHeaderView *m_header;
    QPointer<QAbstractItemModel> m_model;
    QMetaObject::Connection m_connection, m_reset;
};

} // namespace

void keepCaptionsWhole(QHeaderView *header)
{
    const char *const watched = "qzlCaptionsWhole";
    // The flag on the header makes a second call install no second watcher.
    if (header->property(watched).toBool())
        return;
    header->setProperty(watched, true);
    new CaptionWatch(header);
}

DataGridView::DataGridView(DataSetTableModel *model, QWidget *parent) : QTableView(parent), m_model(model)
{
    setModel(model);
    // Moving to another row posts through the dataset (moveTo); the model's submit() is for a cell
    // editor closed with Enter only.
    disconnect(selectionModel(), SIGNAL(currentRowChanged(QModelIndex, QModelIndex)), model, SLOT(submit()));
    // The same link is removed in both connect syntaxes; disconnecting one that does not exist
    // only returns false.
    disconnect(selectionModel(), &QItemSelectionModel::currentRowChanged, model, &QAbstractItemModel::submit);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    QPalette p = palette();
    p.setColor(QPalette::AlternateBase, QColor(TFMainQZK::cxStyleZebra));
    setPalette(p);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsMovable(false);
    keepCaptionsWhole(horizontalHeader());
    // Rows are the font's line height plus 6 pixels of padding, e.g. 16 becomes 22.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(model, &DataSetTableModel::currentRowChanged, this, [this](int) { followDataSet(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { followDataSet(); });
    connect(qApp, &QApplication::focusChanged, this, &DataGridView::focusMoved);
    // The first call puts the view on the dataset's current record right away, before any signal
    // arrives.
    followDataSet();
}

DataGridView::~DataGridView()
{
    disconnect(qApp, &QApplication::focusChanged, this, &DataGridView::focusMoved);
}

bool DataGridView::holds(const QWidget *widget) const
{
    // Pop-ups of a cell editor are windows of their own, yet their parent chain leads here.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void DataGridView::focusMoved(QWidget *from, QWidget *to)
{
    const bool wasIn = holds(from), isIn = holds(to);
    // A null end (the application lost or gained focus) or an end in another window counts as no
    // move; only crossings between this grid and a control of its own window go further.
    if (wasIn == isIn || !from || !to || from->window() != window() || to->window() != window())
        return; // within the grid, or another window (a message box, a dialog) took the focus
    if (isIn) {
        emit gridEntered();
        return;
    }
    if (to->property(kLeavesRowsUnposted).toBool())
        return; // what the control does decides the row's fate (Cancel drops it)
    // The post's result is not checked: gridLeft is emitted even when the row stays in edit.
    postRow();
    emit gridLeft();
}

// Only std::exception is caught and reported; anything else propagates to the caller.
template <typename F> bool DataGridView::step(F &&f)
{
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        m_model->reportError(QString::fromStdString(e.what()));
        return false;
    }
}

bool DataGridView::postRow()
{
    // m_editor is a QPointer, so an editor already deleted reads as null; committing before
    // closing puts the typed text into the model, and NoHint moves to no other cell.
    if (m_editor && state() == QAbstractItemView::EditingState) {
        QWidget *editor = m_editor;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    return m_model->postRow();
}

bool DataGridView::postRows(QWidget *window)
{
    bool ok = true;
    // postRow runs before the && so every grid posts its row even after an earlier one failed;
    // written the other way round, a false ok would skip the rest.
    for (DataGridView *grid : window->findChildren<DataGridView *>())
        ok = grid->postRow() && ok;
    return ok;
}

void DataGridView::cancelRows(QWidget *window)
{
    for (DataGridView *grid : window->findChildren<DataGridView *>()) {
        // The flag is cleared and the base closeEditor is called directly, so the override's
        // dropUntouchedRow does not run; the cancel below handles the row instead.
        if (grid->m_editor && grid->state() == QAbstractItemView::EditingState) {
            grid->m_rowStartedForEditor = false;
            grid->QTableView::closeEditor(grid->m_editor, QAbstractItemDelegate::RevertModelCache);
        }
        data::DataSet *ds = grid->m_model->dataSet();
        // Only a dataset in insert or edit state is cancelled; followDataSet then puts the view on
        // the record the cancel leaves current.
        if (ds && ds->active() && ds->state() != data::DataSetState::Browse) {
            grid->step([ds] { ds->cancel(); });
            grid->followDataSet();
        }
    }
}

void DataGridView::leavesRowsUnposted(QWidget *control)
{
    control->setProperty(kLeavesRowsUnposted, true);
}

bool DataGridView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    QModelIndex at = index;
    bool startedRow = false;
    data::DataSet *ds = m_model->dataSet();
    // A row is started only when the trigger is enabled, the index is the new-item row, the
    // dataset is active, the model is writable and no editor is open yet.
    if ((editTriggers() & trigger) && at.isValid() && at.row() == m_model->newItemRowIndex() && ds &&
        ds->active() && !m_model->readOnly() && state() != QAbstractItemView::EditingState) {
        // An editor on the new-item row edits a row started first: starting it may post its master
        // (which can read this grid's rows again), and that must not happen under an open editor.
        const int column = at.column();
        if (!step([ds] { ds->append(); }))
            return false;
        followDataSet();
        // After the append the model's current row holds the new record; the editor opens there in
        // the column that was clicked.
        at = m_model->index(m_model->currentRow(), column);
        if (!at.isValid())
            return false;
        startedRow = true;
    }
    const bool started = QTableView::edit(at, trigger, event);
    const bool editorOpen = started && state() == QAbstractItemView::EditingState;
    // Covers the delegate refusing an editor: the record appended for it would otherwise stay in
    // insert state with nothing typed.
    if (startedRow && !editorOpen)
        dropUntouchedRow(); // no editor after all
    m_rowStartedForEditor = startedRow && editorOpen;
    if (editorOpen) {
        // The editor just opened is the viewport's visible child.
        const QObjectList children = viewport()->children();
        for (QObject *child : children) {
            auto *w = qobject_cast<QWidget *>(child);
            if (w && w->isVisible())
                m_editor = w;
        }
    }
    return started;
}

void DataGridView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The flag is read and cleared before the base close, so anything that runs during the close
    // sees it already false.
    const bool startedRow = std::exchange(m_rowStartedForEditor, false);
    QTableView::closeEditor(editor, hint);
    // Escape in the editor of a row started for it: the row goes with the editor.
    if (startedRow && hint == QAbstractItemDelegate::RevertModelCache)
        dropUntouchedRow();
}

void DataGridView::dropUntouchedRow()
{
    data::DataSet *ds = m_model->dataSet();
    // A new row that had values typed into it, or a row in edit rather than insert state, is left
    // as it is.
    if (ds && ds->state() == data::DataSetState::Insert && !ds->modified()) {
        step([ds] { ds->cancel(); });
        followDataSet();
    }
}

void DataGridView::keyPressEvent(QKeyEvent *event)
{
    data::DataSet *ds = m_model->dataSet();
    const bool editable = ds && ds->active() && !m_model->readOnly();
    // The keypad bit is dropped, so Delete on the numeric keypad counts the same as the main
    // Delete key.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (m_deleteKey && editable && event->key() == Qt::Key_Delete &&
        (mods == Qt::NoModifier || mods == Qt::ControlModifier) &&
        ds->state() == data::DataSetState::Browse && ds->recNo() > 0) {
        event->accept();
        // The delete runs only after Yes, and followDataSet only when the delete did not throw.
        if (QMessageBox::question(window(), QString(), resStr(rsDeleteRecord)) == QMessageBox::Yes &&
            step([ds] { ds->deleteRow(); }))
            followDataSet();
        return;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (editable && plain) {
        const bool editing =
            ds->state() == data::DataSetState::Edit || ds->state() == data::DataSetState::Insert;
        switch (event->key()) {
        case Qt::Key_Insert:
            // The row in edit is posted first; if that fails, no new row is inserted.
            if (postRow() && step([ds] { ds->insert(); }))
                followDataSet();
            event->accept();
            return;
        case Qt::Key_Down:
            // With 4 rows and current row 3 the test is 3 >= 3, so a row is appended; with no rows
            // and no current index it is -1 >= -1, so it appends as well.
            if (currentIndex().row() >= model()->rowCount() - 1) {
                // Past the last row: a new row at the end.
                if (postRow() && step([ds] { ds->append(); }))
                    followDataSet();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter and Escape in browse state fall through to the view's own handling.
            if (editing) {
                postRow();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Escape:
            if (editing) {
                step([ds] { ds->cancel(); });
                followDataSet();
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    // Everything not taken above, including typing that opens an editor through AnyKeyPressed,
    // goes to QTableView.
    QTableView::keyPressEvent(event);
}

void DataGridView::followDataSet()
{
    const int row = m_model->currentRow();
    // A negative row (no current record) leaves the view where it is; the same row is a no-op, so
    // changing the column alone never reaches currentChanged.
    if (row < 0 || row == currentIndex().row())
        return;
    m_following = true;
    // Keeps the current column, or column 0 when there is no current index (column -1).
    setCurrentIndex(m_model->index(row, std::max(0, currentIndex().column())));
    m_following = false;
}

void DataGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Moves made by followDataSet, invalid indexes and column-only moves within a row do not touch
    // the dataset.
    if (m_following || !current.isValid() || current.row() == previous.row())
        return;
    if (current.row() == m_model->newItemRowIndex()) {
        // Stepping onto the new-item row posts the row being edited.
        data::DataSet *ds = m_model->dataSet();
        // On a failed post the view is put back on the dataset's row once the current event is
        // done, not inside this handler.
        if (ds && ds->state() != data::DataSetState::Browse && !m_model->postRow())
            QMetaObject::invokeMethod(
                this, [this] { followDataSet(); }, Qt::QueuedConnection);
        return;
    }
    // moveTo refusing (for instance, the row in edit could not be posted) queues the same return
    // to the dataset's row.
    if (!m_model->moveTo(current.row()))
        QMetaObject::invokeMethod(
            this, [this] { followDataSet(); }, Qt::QueuedConnection);
}

void DataGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    // Without a dataset a double click only reports the row; with one, the view's handling, which
    // may open an editor, runs first.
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

// Table order is the order of the buttons in the row; each entry's button value is a single bit
// tested against the constructor's mask.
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
        // Only buttons whose bit is set are built, e.g. buttons = 5 (First | Next) gives two
        // buttons.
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
    // The dataset pointer and listener id are captured by value because destroyed is emitted after
    // the navigator's own members are gone; the dataset must outlive the navigator.
    connect(this, &QObject::destroyed, [ds = &m_dataSet, id = m_listener] { ds->removeListener(id); });
    updateButtons();
}

QToolButton *DataSetNavigator::button(Button which) const
{
    // Null for a button left out of the constructor's mask.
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
            // With recNo 1, First and Prior are off; Next and Last go off when recNo reaches
            // recordCount, e.g. 3 of 3.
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
            // Post and Cancel are on only while the dataset is in insert or edit state.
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

void DataSetNavigator::applyOpenEditor(bool keep)
{
    // The buttons take no focus, so a grid's cell editor is still open when one is clicked: its text
    // is part of the row the user sees. Editors are children of their view's viewport.
    QWidget *editor = QApplication::focusWidget();
    QWidget *viewport = editor ? editor->parentWidget() : nullptr;
    auto *view = viewport ? qobject_cast<QAbstractItemView *>(viewport->parentWidget()) : nullptr;
    // The focus widget counts as a cell editor only when its parent is the viewport of a view in
    // this window.
    if (!view || view->viewport() != viewport || view->window() != window() || editor == view)
        return;
    // commitData and closeEditor are protected slots, so they are called by name through the
    // meta-object; DirectConnection runs them now, before the dataset step below.
    if (keep)
        QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection, Q_ARG(QWidget *, editor));
    QMetaObject::invokeMethod(
        view, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget *, editor),
        Q_ARG(QAbstractItemDelegate::EndEditHint,
              keep ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache));
}

DataGridView *DataSetNavigator::ownGrid() const
{
    // The first visible grid over this dataset, in the window's child order.
    for (DataGridView *grid : window()->findChildren<DataGridView *>())
        if (grid->gridModel() && grid->gridModel()->dataSet() == &m_dataSet && grid->isVisible())
            return grid;
    return nullptr;
}

void DataSetNavigator::placeOnCurrentRow(DataGridView *grid, bool firstColumn)
{
    grid->followDataSet();
    const int row = grid->gridModel()->currentRow();
    if (row < 0)
        return;
    int column = grid->currentIndex().column();
    if (firstColumn || column < 0) {
        // The first column the user sees: a new row is filled from its name.
        const QHeaderView *header = grid->horizontalHeader();
        column = -1;
        // Walks visual positions and maps each to its logical column, e.g. with column 0 hidden
        // the first shown is logical 1, or a moved column if it now stands first.
        for (int visual = 0; visual < header->count() && column < 0; ++visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                column = header->logicalIndex(visual);
    }
    // With every column hidden nothing is set and only followDataSet's row change stays.
    if (column >= 0)
        grid->setCurrentIndex(grid->gridModel()->index(row, column));
}

void DataSetNavigator::run(Button which)
{
    data::DataSet &ds = m_dataSet;
    // Cancel drops what is being typed with the row; every other button acts on the row as it shows.
    applyOpenEditor(which != Cancel);
    // The buttons take no focus: what is typed after "+" or "^" goes where the focus is, which can be
    // another grid of the window (the families, when a group's "+" was clicked), and would overwrite
    // that grid's row. The grid of this navigator's rows takes the focus first (so that the other grid
    // posts its row before this one starts), then shows the row being typed into.
    DataGridView *typedInto = which == Insert || which == Edit ? ownGrid() : nullptr;
    // The focus moves before the dataset step, so another grid's focusMoved posts its row before
    // this dataset inserts or edits.
    if (typedInto)
        typedInto->setFocus(Qt::OtherFocusReason);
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
    if (typedInto)
        placeOnCurrentRow(typedInto, which == Insert);
    updateButtons();
}

} // namespace qzl::catalogue
