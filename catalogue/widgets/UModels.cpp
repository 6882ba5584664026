/*
 * Implements the models editor and the helpers its grids use. The mask helpers turn an input mask
 * of quoted literals and regular-expression pieces into patterns and into the text that is stored;
 * LookupDelegate and MaskDelegate give grid columns a type-ahead list editor and a checked text
 * editor that keeps refused text. TFModels builds its form and grids over a ModelsEditorCore,
 * handing it an Environment of dialog callbacks, and redraws the form through showModel whenever
 * the models dataset changes; form edits go straight into the current row through editModel.
 * Closing, Escape and import post pending grid rows first; import, export and the families editor
 * are followed by rereading or refilling the lookups.
 */
#include "catalogue/widgets/UModels.h"

#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/CatalogueStrings.h"
#include "catalogue/DataSetTableModel.h"
#include "catalogue/ModelsEditorCore.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/widgets/DataGrid.h"
#include "catalogue/widgets/UDataIO.h"
#include "catalogue/widgets/UFamilies.h"
#include "catalogue/widgets/UModelsLookup.h"
#include "catalogue/widgets/USpecs.h"

#include "base/Folders.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/nbMemTable.h"
#include "foundation/widgets/dxQuantumGrid.h"
#include "platform/data/Query.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/widgets/ImageView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qzl::catalogue {

namespace {

// One run of a mask: literal text taken as it is, or a regular-expression piece.
struct MaskPart
{
    bool literal;
    QString text;
};

// The weight and price masks say "digits, decimal separators, digits" (\d+\.*\d+) to mean a number
// with or without decimals; read that way, a number of one digit ("g. 5") is one too.
QString numberPiece(const QString &piece)
{
    // Matches the mask text \d+, one separator (an escaped dot or a single character that is not a
    // regex metacharacter) as group 1, then * and \d+. Example: "\d+\.*\d+" becomes
    // "\d+(?:\.*\d+)?", which also takes "5".
    static const QRegularExpression idiom(
        QStringLiteral("\\\\d\\+(\\\\.|[^\\\\*+?()\\[\\]{}|^$])\\*\\\\d\\+"));
    QString out;
    qsizetype from = 0;
    // Text between matches is copied unchanged and each match is replaced, so every such number in
    // a piece is widened.
    for (QRegularExpressionMatchIterator it = idiom.globalMatch(piece); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += piece.mid(from, m.capturedStart() - from);
        out += QStringLiteral("\\d+(?:") + m.captured(1) + QStringLiteral("*\\d+)?");
        from = m.capturedEnd();
    }
    return out + piece.mid(from);
}

// A mask as its literal texts (in single quotes) and regular-expression pieces, in order.
QList<MaskPart> maskParts(const QString &mask)
{
    QList<MaskPart> parts;
    bool literal = false;
    QString run;
    // Empty runs are dropped, so two adjacent quotes, or a mask starting with a quote, add no
    // part; only pattern runs go through numberPiece.
    auto flush = [&] {
        if (!run.isEmpty())
            parts.append({literal, literal ? run : numberPiece(run)});
        run.clear();
    };
    // Quotes switch literal mode and are never kept, and an unclosed quote makes the rest of the
    // mask literal. Example: "'g. '\d+" gives the literal "g. " and then the piece "\d+".
    for (const QChar c : mask) {
        if (c == QLatin1Char('\'')) {
            flush();
            literal = !literal;
        } else {
            run += c;
        }
    }
    flush();
    return parts;
}

} // namespace

// The whole mask as one regex: literals escaped so they match only themselves, pieces as they are.
QString EditMaskPattern(const QString &mask)
{
    QString out;
    for (const MaskPart &p : maskParts(mask))
        out += p.literal ? QRegularExpression::escape(p.text) : p.text;
    return out;
}

QString EditMaskInputPattern(const QString &mask)
{
    QString out;
    int n = 0;
    for (const MaskPart &p : maskParts(mask))
        out += p.literal ? QStringLiteral("(?:%1)?").arg(QRegularExpression::escape(p.text))
                         : QStringLiteral("(?<p%1>%2)").arg(n++).arg(p.text);
    return out;
}

QString ApplyEditMask(const QString &mask, const QString &typed)
{
    const QList<MaskPart> parts = maskParts(mask);
    // An empty mask or empty text is returned as typed.
    if (parts.isEmpty() || typed.isEmpty())
        return typed;
    // Anchored with \A and \z so the whole text must fit the mask, not just a part of it.
    const QRegularExpression re(QStringLiteral("\\A(?:%1)\\z").arg(EditMaskInputPattern(mask)));
    const QRegularExpressionMatch m = re.match(typed);
    // Text the mask does not take, or a mask that does not compile, leaves the text unchanged.
    if (!re.isValid() || !m.hasMatch())
        return typed;
    QString out;
    int n = 0;
    // Rebuilds the value from the mask's own literals and the captured pieces in order, so "5" and
    // "g. 5" both become "g. 5".
    for (const MaskPart &p : parts)
        out += p.literal ? p.text : m.captured(QStringLiteral("p%1").arg(n++));
    return out;
}

namespace {

// The cell editor of a lookup column: typing picks the first entry that starts with what was typed
// (letter case ignored), blanks included, so "Gold 18" finds "Gold 18kt"; a pause of the keyboard's
// search interval starts a new search. The list opens with Alt+Down or F4, not with the space bar.
class LookupBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const QString text = event->text();
        // Shift is left out, so capitals still count as plain typing.
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // Modified or non-printing keys keep QComboBox behaviour, which is how Alt+Down and F4
        // still open the list; the space bar is printable, so it becomes search text instead.
        if (!plain || text.isEmpty() || !text.at(0).isPrint()) {
            QComboBox::keyPressEvent(event);
            return;
        }
        // m_typed is invalid before the first key; that or a pause longer than the interval starts
        // a new search.
        if (!m_typed.isValid() || m_typed.elapsed() > QApplication::keyboardInputInterval())
            m_search.clear();
        m_typed.start();
        m_search += text;
        // MatchStartsWith without MatchCaseSensitive ignores letter case.
        int found = findText(m_search, Qt::MatchStartsWith);
        // Example: after "go" has found "Gold", typing "x" makes "gox", which finds nothing, so
        // the search becomes "x".
        if (found < 0 && m_search.size() > text.size()) {
            // No entry goes on like that: the key starts a new search.
            m_search = text;
            found = findText(m_search, Qt::MatchStartsWith);
        }
        if (found >= 0)
            setCurrentIndex(found);
        // The key is accepted even when nothing matches, so it never reaches the base class.
        event->accept();
    }

private:
    QString m_search;
    QElapsedTimer m_typed;
};

// A grid column whose value is chosen from a list of (value, text) pairs and shown by its text.
class LookupDelegate : public QStyledItemDelegate
{
public:
    using Items = std::function<QList<QPair<QVariant, QString>>()>;
    LookupDelegate(Items items, QObject *parent) : QStyledItemDelegate(parent), m_items(std::move(items)) {}

    // m_items is called on every paint, so the text follows the current lookup data; values are
    // compared as strings, and an empty value or one not in the list shows as its own text.
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        for (const auto &[v, text] : m_items()) {
            if (!value.toString().isEmpty() && v.toString() == value.toString())
                return text;
        }
        return value.toString();
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new LookupBox(parent);
        // Each entry's value is stored as its item data (Qt::UserRole), which setEditorData and
        // setModelData read back.
        for (const auto &[v, text] : m_items())
            box->addItem(text, v);
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        // A value not in the list gives index -1, an editor with nothing chosen.
        box->setCurrentIndex(
            box->findData(index.data(Qt::EditRole).toString(), Qt::UserRole, Qt::MatchExactly));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        // With nothing chosen the cell keeps its old value.
        if (box->currentIndex() >= 0)
            model->setData(index, box->currentData(), Qt::EditRole);
    }

private:
    Items m_items;
};

// A text column with a regular-expression input mask. A value the mask does not take is said and
// kept: Return leaves it in its editor, and an editor left for another control of the window opens
// again on its cell with the text, so nothing typed is lost without a word.
class MaskDelegate : public QStyledItemDelegate
{
public:
    MaskDelegate(const QString &mask, QObject *parent) : QStyledItemDelegate(parent), m_mask(mask) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // Only line-edit editors get the mask; any other editor is used as the base class makes
        // it.
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            const QRegularExpression re(EditMaskInputPattern(m_mask));
            // An empty mask or one that is not a valid expression gets no validator, and then
            // refused never holds.
            if (!m_mask.isEmpty() && re.isValid())
                edit->setValidator(new QRegularExpressionValidator(re, edit));
            // The cell is stored on the editor so caption and reopen can still find it after the
            // view has moved on.
            edit->setProperty("qzlCell", QVariant::fromValue(QPersistentModelIndex(index)));
        }
        return w;
    }
    // The mask's literals are the mask's: they are added to what was typed.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *edit = qobject_cast<QLineEdit *>(editor);
        if (!edit) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        // A refused text is not written, so the cell keeps its previous value.
        if (refused(edit))
            return; // said where the editor is left
        // Example: with the mask "'g. '\d+", typing "5" stores "g. 5".
        model->setData(index, ApplyEditMask(m_mask, edit->text()), Qt::EditRole);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *edit = qobject_cast<QLineEdit *>(object);
        // Accepted or empty text takes the normal path, which commits and closes the editor.
        if (!edit || !refused(edit))
            return QStyledItemDelegate::eventFilter(object, event);
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Keys that would commit are swallowed: the message is shown and the focus given back
            // to the editor.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                key == Qt::Key_Backtab) {
                // The message box runs its own event loop, during which the editor may be
                // destroyed; the QPointer catches that.
                const QPointer<QLineEdit> keep(edit);
                say(edit);
                if (keep)
                    keep->setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Where the focus went decides whether the editor is kept or closed.
            QWidget *to = QApplication::focusWidget();
            // Another window (a message box, a menu) took the focus for a while: the editor stays.
            if (!to || to->window() != edit->window() || QApplication::activePopupWidget())
                return true;
            // Another control of this window: the editor goes, and comes back with the text.
            reopen(edit);
        }
        // On a FocusOut to another control of this window the base class then commits and closes
        // the editor; setModelData refuses the text, so only the queued reopen brings it back.
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    bool refused(QLineEdit *edit) const
    {
        // Empty text always counts as accepted, and an unfinished match such as a number only
        // begun counts as refused.
        return !m_mask.isEmpty() && edit->validator() && !edit->text().isEmpty() &&
               !edit->hasAcceptableInput();
    }
    QString caption(QLineEdit *edit) const
    {
        const QPersistentModelIndex cell = edit->property("qzlCell").value<QPersistentModelIndex>();
        // The column's header caption, or an empty string once the cell is gone.
        return cell.isValid() ? cell.model()->headerData(cell.column(), Qt::Horizontal).toString()
                              : QString();
    }
    void say(QLineEdit *edit) const
    {
        QMessageBox::warning(edit->window(), edit->window()->windowTitle(),
                             resStr(rsValueNotInFormat).arg(edit->text(), caption(edit)));
    }
    void reopen(QLineEdit *edit) const
    {
        // An item view's editor is a child of its viewport, whose parent is the view.
        auto *view = qobject_cast<QAbstractItemView *>(
            edit->parentWidget() ? edit->parentWidget()->parentWidget() : nullptr);
        const QPersistentModelIndex cell = edit->property("qzlCell").value<QPersistentModelIndex>();
        // Text and caption are read now, because the editor is destroyed before the queued call
        // runs.
        const QString text = edit->text();
        const QString title = caption(edit);
        if (!view || !cell.isValid())
            return;
        // Queued so it runs after the base class has closed this editor.
        QMetaObject::invokeMethod(
            view,
            [view = QPointer<QAbstractItemView>(view), cell, text, title] {
                // If the view or the cell's row is gone by then, nothing is shown.
                if (!view || !cell.isValid())
                    return;
                QMessageBox::warning(view->window(), view->window()->windowTitle(),
                                     resStr(rsValueNotInFormat).arg(text, title));
                view->setFocus();
                view->setCurrentIndex(cell);
                view->edit(cell);
                // The new editor starts from the model's old value, so the refused text is put
                // back into it.
                if (auto *again = qobject_cast<QLineEdit *>(view->indexWidget(cell)))
                    again->setText(text);
            },
            Qt::QueuedConnection);
    }

    QString m_mask;
};

QList<QPair<QVariant, QString>> rowsOf(data::Query &q, const QString &text)
{
    QList<QPair<QVariant, QString>> out;
    // An inactive query gives an empty list.
    if (!q.active())
        return out;
    const int id = q.fieldIndex(QStringLiteral("ID"));
    const int t = q.fieldIndex(text);
    // Each record's ID is paired with the named text field, in record order.
    for (int r = 0; r < q.recordCount(); ++r)
        out.append({q.rowValue(r, id), q.rowValue(r, t).toString()});
    return out;
}

// The masks by MASK_DESCR; calculated values are kept only for the current row, so the text is
// composed here the same way.
QList<QPair<QVariant, QString>> maskItems(data::Query &q)
{
    QList<QPair<QVariant, QString>> out;
    if (!q.active())
        return out;
    auto at = [&q](int r, const char *f) {
        return q.rowValue(r, q.fieldIndex(QString::fromLatin1(f))).toString().trimmed();
    };
    // Example: a mask "A4" of 210 by 297 mm is listed as "A4 (210 x 297 mm)".
    for (int r = 0; r < q.recordCount(); ++r)
        out.append(
            {q.rowValue(r, q.fieldIndex(QStringLiteral("ID"))),
             QStringLiteral("%1 (%2 x %3 mm)").arg(at(r, "DESCR"), at(r, "MM_WIDTH"), at(r, "MM_HEIGHT"))});
    return out;
}

void fillCombo(QComboBox *box, const QList<QPair<QVariant, QString>> &items, const QVariant &current)
{
    // Signals are blocked so that clearing and refilling the box does not look like a choice.
    const QSignalBlocker block(box);
    box->clear();
    for (const auto &[v, text] : items)
        box->addItem(text, v);
    // A null or invalid current value, or one not in the list, leaves nothing selected.
    box->setCurrentIndex(current.isNull() || !current.isValid() ? -1 : box->findData(current));
}

// The installed languages as (LCID, name).
QList<QPair<QVariant, QString>> languageItems(TFMainQZK &module)
{
    QList<QPair<QVariant, QString>> out;
    TnbmtMemTable *t = module.nbmtLanguages;
    // Without a languages table, or with an inactive one, the list is empty.
    if (!t || !t->Active())
        return out;
    const int lcid = t->FieldByName(QStringLiteral("LCID"))->Index();
    const int text = t->FieldByName(QStringLiteral("DESCRIPTION"))->Index();
    for (int r = 0; r < t->RecordCount(); ++r) {
        // ViewRecordIndex maps the position r to the record that is read.
        const int record = t->ViewRecordIndex(r);
        out.append({t->RecordValue(record, lcid), t->RecordValue(record, text).toString()});
    }
    return out;
}

bool editing(const data::DataSet &ds)
{
    // Edit or Insert means the current row has changes not yet posted.
    return ds.state() == data::DataSetState::Edit || ds.state() == data::DataSetState::Insert;
}

} // namespace

TFModels::TFModels(TFMainQZK &module, QWidget *owner) : QDialog(owner), m_module(module)
{
    lcDeclareClass(this, QStringLiteral("TFModels"));
    setObjectName(QStringLiteral("FModels"));
    setWindowTitle(resStr(rsModelsCaption));
    resize(900, 640);

    // The core reaches the user only through these callbacks, so the form decides how each
    // question is asked.
    ModelsEditorCore::Environment env;
    // Any answer but Cancel gives mrIgnore.
    env.warningCancelIgnore = [this](const QString &m) {
        return QMessageBox::warning(this, windowTitle(), m, QMessageBox::Cancel | QMessageBox::Ignore) ==
                       QMessageBox::Cancel
                   ? int(mrCancel)
                   : int(mrIgnore);
    };
    env.warningOk = [this](const QString &m) { QMessageBox::warning(this, windowTitle(), m); };
    env.confirmYesNo = [this](const QString &m) {
        return QMessageBox::question(this, windowTitle(), m, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    env.warningYesNo = [this](const QString &m) {
        return QMessageBox::warning(this, windowTitle(), m, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    // Each setBusy(true) pushes a wait cursor and each setBusy(false) pops one, so the calls must
    // come in pairs.
    env.setBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    env.chooseImageFile = [this](const QString &preset) { return chooseImageFile(preset); };
    env.codeExists = [this](const QString &code) {
        // While the editor is hidden the box is parented to the editor's parent, so it shows over
        // a visible window.
        QMessageBox box(QMessageBox::Question, windowTitle(), formatS(resStr(rsModelsCodeExists), {code}),
                        QMessageBox::NoButton, isVisible() ? this : parentWidget());
        box.setObjectName(QStringLiteral("CodeExistsBox"));
        QPushButton *replace = box.addButton(resStr(rsModelsReplacePicture), QMessageBox::AcceptRole);
        replace->setObjectName(QStringLiteral("ReplacePictureButton"));
        QPushButton *newCode = box.addButton(resStr(rsModelsNewCode), QMessageBox::AcceptRole);
        newCode->setObjectName(QStringLiteral("NewCodeButton"));
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(newCode);
        box.exec();
        // Escape or closing the box clicks neither named button and gives ecCancel.
        return box.clickedButton() == replace   ? int(ecReplacePicture)
               : box.clickedButton() == newCode ? int(ecNewCode)
                                                : int(ecCancel);
    };
    env.formVisible = [this] { return isVisible(); };
    // Only an enabled code field takes the focus.
    env.focusModelCode = [this] {
        if (cxDBButtonEditModel && cxDBButtonEditModel->isEnabled())
            cxDBButtonEditModel->setFocus();
    };
    env.showModal = [this] {
        // The new row's code is a suggestion: shown at once and selected, so that typing replaces it.
        showModel();
        // Once shown: showing moves the focus to the form's first control.
        QTimer::singleShot(0, this, [this] {
            cxDBButtonEditModel->setFocus();
            cxDBButtonEditModel->selectAll();
        });
        // exec blocks until the editor closes; the zero-delay timer above fires inside its event
        // loop, once the dialog is shown.
        exec();
    };
    // The core is made before buildControls because the grids and the navigator are built on its
    // datasets.
    m_core = std::make_unique<ModelsEditorCore>(module, env);

    buildControls();
    // Translation runs once the controls exist, so it reaches all of them.
    TranslateComponent(this);

    // FormCreate.
    m_core->Create();
    dxqgQuantumGrid = new TdxqgQuantumGrid(this);
    dxqgQuantumGrid->setObjectName(QStringLiteral("dxqgQuantumGrid"));
    dxqgQuantumGrid->aBase()->SetProfiloPath(dataDir() + QLatin1Char('/'));
    dxqgQuantumGrid->aBase()->SetProfiloUtente(resStr(rsModelsMain));
    dxqgQuantumGrid->aBase()->SetProfiloAutomatico(true);
    // Any change the models dataset reports redraws the form; the handle is kept so the destructor
    // can remove it.
    m_listener = m_core->IBDataSetModels.addListener([this](data::Change, int) { showModel(); });
    // Values set by code (a picture chosen, a new model from a picture) show at once, once the
    // step that sets them is done.
    data::DataSet &models = m_core->IBDataSetModels;
    // The handler set before is kept and called first, so this one adds to it instead of replacing
    // it.
    models.onFieldChanged = [this, chained = models.onFieldChanged](const QString &field) {
        if (chained)
            chained(field);
        // m_showPending merges field changes: a step that sets several fields queues a single
        // showModel, which runs after the step returns.
        if (!m_showPending) {
            m_showPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_showPending = false;
                    showModel();
                },
                Qt::QueuedConnection);
        }
    };
    // The lookups are filled and the form drawn before the grids start following their datasets.
    fillLookups();
    showModel();
    cxGridDescriptionsDBTableView->followDataSet();
    cxGridModelsSpecsDBTableView->followDataSet();
}

TFModels::~TFModels()
{
    // The listener captures this and draws into the widgets, so it is removed before any of them
    // is deleted.
    if (m_core && m_listener)
        m_core->IBDataSetModels.removeListener(m_listener);
    // The grids and the navigator listen to the core's datasets: they go before the core.
    const QObjectList children = this->children();
    // m_core is freed right after this body, before the QDialog base would delete the children;
    // the copy is needed because each deletion changes children().
    qDeleteAll(children);
}

QString TFModels::SelectedImageFile() const
{
    return m_core->SelectedImageFile;
}

QString TFModels::NewModelImageName() const
{
    return m_core->NewModelImageName;
}

void TFModels::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *form = new QFormLayout;

    cxDBButtonEditModel = new QLineEdit(this);
    cxDBButtonEditModel->setObjectName(QStringLiteral("cxDBButtonEditModel"));
    cxDBButtonEditModel->setMaxLength(50);
    // The code field's button, captioned as its key.
    cxDBButtonEditModelButton = new QToolButton(this);
    cxDBButtonEditModelButton->setObjectName(QStringLiteral("cxDBButtonEditModelButton"));
    cxDBButtonEditModelButton->setText(QStringLiteral("F3"));
    cxDBButtonEditModelButton->setToolTip(QStringLiteral("F3"));
    cxDBButtonEditModelButton->setFocusPolicy(Qt::NoFocus);
    guardedConnect(cxDBButtonEditModelButton, &QToolButton::clicked, this, [this] { LookupModel(); });
    auto *f3Key = new QShortcut(QKeySequence(Qt::Key_F3), this);
    guardedConnect(f3Key, &QShortcut::activated, this, [this] { LookupModel(); });
    guardedConnect(cxDBButtonEditModel, &QLineEdit::textEdited, this, [this](const QString &t) {
        // setText moves the cursor to the end, so the position is saved and restored to keep
        // typing in place.
        const int pos = cxDBButtonEditModel->cursorPosition();
        // textEdited comes only from user edits, not from the setText below, so this does not
        // recurse.
        const QString code = ModelCodeUpper(t);
        cxDBButtonEditModel->setText(code);
        cxDBButtonEditModel->setCursorPosition(pos);
        // Not posted here: the row stays in edit.
        editModel(QStringLiteral("MODEL"), code);
    });
    guardedConnect(cxDBButtonEditModel, &QLineEdit::editingFinished, this,
                   [this] { m_core->ModelCodeLeft(cxDBButtonEditModel->text()); });
    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(0);
    codeRow->addWidget(cxDBButtonEditModel, 1);
    codeRow->addWidget(cxDBButtonEditModelButton);
    form->addRow(resStr(rsModel), codeRow);
    // A caption beside a row of controls names its first one (a field alone gets its caption by itself).
    const auto nameBy = [form](QLayout *row, QWidget *field) {
        // labelForField also takes a layout, so this finds the caption of a row of several
        // controls; without a caption nothing is set.
        if (auto *caption = qobject_cast<QLabel *>(form->labelForField(row)))
            caption->setBuddy(field);
    };
    nameBy(codeRow, cxDBButtonEditModel);

    cxDBTextEditBarcode = new QLineEdit(this);
    cxDBTextEditBarcode->setObjectName(QStringLiteral("cxDBTextEditBarcode"));
    // Only digits can be typed, though the field can still be cleared, which writes an empty
    // barcode.
    cxDBTextEditBarcode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d+")), cxDBTextEditBarcode));
    guardedConnect(cxDBTextEditBarcode, &QLineEdit::textEdited, this,
                   [this](const QString &t) { editModel(QStringLiteral("BARCODE"), t); });
    form->addRow(resStr(rsBarcode), cxDBTextEditBarcode);

    cxDBLabelID = new QLabel(this);
    cxDBLabelID->setObjectName(QStringLiteral("cxDBLabelID"));
    auto *idCaption = new QLabel(QStringLiteral("ID"), this);
    idCaption->setObjectName(QStringLiteral("cxLabelID"));
    form->addRow(idCaption, cxDBLabelID);

    cxDBLookupComboBoxMasks = new QComboBox(this);
    cxDBLookupComboBoxMasks->setObjectName(QStringLiteral("cxDBLookupComboBoxMasks"));
    guardedConnect(cxDBLookupComboBoxMasks, &QComboBox::activated, this, [this](int i) {
        // The mask choice is posted at once; the family, group and subgroup choices below are not.
        editModel(QStringLiteral("ID_MASK"), cxDBLookupComboBoxMasks->itemData(i), true);
    });
    form->addRow(resStr(rsMask), cxDBLookupComboBoxMasks);

    auto familyRow = new QHBoxLayout;
    cxDBLookupComboBoxFamily = new QComboBox(this);
    cxDBLookupComboBoxFamily->setObjectName(QStringLiteral("cxDBLookupComboBoxFamily"));
    SpeedButtonEditFamilies = new QToolButton(this);
    SpeedButtonEditFamilies->setObjectName(QStringLiteral("SpeedButtonEditFamilies"));
    SpeedButtonEditFamilies->setText(QStringLiteral("..."));
    familyRow->addWidget(cxDBLookupComboBoxFamily, 1);
    familyRow->addWidget(SpeedButtonEditFamilies);
    form->addRow(resStr(rsFamily), familyRow);
    nameBy(familyRow, cxDBLookupComboBoxFamily);
    cxDBLookupComboBoxGroup = new QComboBox(this);
    cxDBLookupComboBoxGroup->setObjectName(QStringLiteral("cxDBLookupComboBoxGroup"));
    form->addRow(resStr(rsGroup), cxDBLookupComboBoxGroup);
    cxDBLookupComboBoxSubGroup = new QComboBox(this);
    cxDBLookupComboBoxSubGroup->setObjectName(QStringLiteral("cxDBLookupComboBoxSubGroup"));
    form->addRow(resStr(rsSubGroup), cxDBLookupComboBoxSubGroup);
    // Choosing a family or a group refills the lookups so the lists below it follow the new
    // choice.
    guardedConnect(cxDBLookupComboBoxFamily, &QComboBox::activated, this, [this](int i) {
        editModel(QStringLiteral("ID_FAMILY"), cxDBLookupComboBoxFamily->itemData(i));
        fillLookups();
    });
    guardedConnect(cxDBLookupComboBoxGroup, &QComboBox::activated, this, [this](int i) {
        editModel(QStringLiteral("ID_GROUP"), cxDBLookupComboBoxGroup->itemData(i));
        fillLookups();
    });
    guardedConnect(cxDBLookupComboBoxSubGroup, &QComboBox::activated, this, [this](int i) {
        editModel(QStringLiteral("ID_SUBGROUP"), cxDBLookupComboBoxSubGroup->itemData(i));
    });
    guardedConnect(SpeedButtonEditFamilies, &QToolButton::clicked, this, [this] { editFamilies(); });
    top->addLayout(form, 1);

    // The picture.
    auto *picture = new QVBoxLayout;
    cxDBImage = new QLabel(this);
    cxDBImage->setObjectName(QStringLiteral("cxDBImage"));
    cxDBImage->setMinimumSize(240, 180);
    cxDBImage->setFrameShape(QFrame::StyledPanel);
    cxDBImage->setAlignment(Qt::AlignCenter);
    picture->addWidget(cxDBImage, 1);
    cxDBTextEditImagePath = new QLabel(this);
    cxDBTextEditImagePath->setObjectName(QStringLiteral("cxDBTextEditImagePath"));
    cxDBTextEditImagePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    picture->addWidget(cxDBTextEditImagePath);
    auto *pictureButtons = new QHBoxLayout;
    auto tool = [this, pictureButtons](QToolButton *&b, const char *name, const QString &text) {
        b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        pictureButtons->addWidget(b);
    };
    tool(SpeedButtonOpenImage, "SpeedButtonOpenImage", QStringLiteral("..."));
    tool(SpeedButtonStartQZL, "SpeedButtonStartQZL", QStringLiteral("QZL"));
    tool(SpeedButtonDeleteImage, "SpeedButtonDeleteImage", QStringLiteral("X"));
    pictureButtons->addStretch();
    picture->addLayout(pictureButtons);
    guardedConnect(SpeedButtonOpenImage, &QToolButton::clicked, this, [this] { m_core->OpenImage(); });
    guardedConnect(SpeedButtonDeleteImage, &QToolButton::clicked, this, [this] { m_core->DeleteImage(); });
    guardedConnect(SpeedButtonStartQZL, &QToolButton::clicked, this, [this] {
        // close() goes through closeEvent's checks, so the editor may stay open after StartQZL.
        m_core->StartQZL();
        close();
    });
    top->addLayout(picture);
    layout->addLayout(top);

    // Descriptions and details.
    m_descriptions = new DataSetTableModel(m_core->IBDataSetDescriptions,
                                           {{QStringLiteral("LCID"), resStr(rsModelsLanguage)},
                                            {QStringLiteral("DESCRIPTION"), resStr(rsDescription)}},
                                           this);
    m_descriptions->setObjectName(QStringLiteral("DataSourceDescriptions"));
    cxGridDescriptionsDBTableView = new DataGridView(m_descriptions, this);
    cxGridDescriptionsDBTableView->setObjectName(QStringLiteral("cxGridDescriptionsDBTableView"));
    // Column 0 (LCID) picks an installed language; the list is read again each time it is needed.
    cxGridDescriptionsDBTableView->setItemDelegateForColumn(
        0, new LookupDelegate([this] { return languageItems(m_module); }, this));
    // The detail captions and input masks come from the general settings.
    GeneralSettingsCore *settings = m_module.CatalogueSettings;
    // Column 0 is ID_SPEC; columns 1 to 5 are SPEC_01 to SPEC_05.
    QList<DataSetTableModel::Column> detailColumns{
        {QStringLiteral("ID_SPEC"),
         settings ? settings->GetModelDetailsDescription() : resStr(rsModelsDetails)}};
    QStringList masks;
    // Without settings each detail is captioned by its field name and has an empty mask; masks[n -
    // 1] belongs to column n.
    for (int n = 1; n <= 5; ++n) {
        QString caption = QStringLiteral("SPEC_0%1").arg(n), mask;
        if (settings) {
            settings->GetModelDetailDescription(n, caption);
            settings->GetModelDetailEditMask(n, mask);
        }
        detailColumns.append({QStringLiteral("SPEC_0%1").arg(n), caption});
        masks << mask;
    }
    m_details = new DataSetTableModel(m_core->IBDataSetModelsSpecs, detailColumns, this);
    m_details->setObjectName(QStringLiteral("DataSourceModelsSpecs"));
    cxGridModelsSpecsDBTableView = new DataGridView(m_details, this);
    cxGridModelsSpecsDBTableView->setObjectName(QStringLiteral("cxGridModelsSpecsDBTableView"));
    cxGridModelsSpecsDBTableView->setItemDelegateForColumn(
        0, new LookupDelegate(
               [this] { return rowsOf(m_core->IBDataSetSpecs, QStringLiteral("DESCRIPTION")); }, this));
    // An empty mask gives that column an editor with no check.
    for (int n = 1; n <= 5; ++n)
        cxGridModelsSpecsDBTableView->setItemDelegateForColumn(n, new MaskDelegate(masks[n - 1], this));
    cxGridModelsSpecsButton = new QToolButton(this);
    cxGridModelsSpecsButton->setObjectName(QStringLiteral("cxGridModelsSpecsButton"));
    cxGridModelsSpecsButton->setText(QStringLiteral("..."));
    guardedConnect(cxGridModelsSpecsButton, &QToolButton::clicked, this, [this] { chooseSpec(); });
    auto *grids = new QHBoxLayout;
    grids->addWidget(cxGridDescriptionsDBTableView, 1);
    grids->addWidget(cxGridModelsSpecsDBTableView, 2);
    grids->addWidget(cxGridModelsSpecsButton, 0, Qt::AlignTop);
    layout->addLayout(grids, 1);
    m_descriptions->setNewItemRow(true);
    m_details->setNewItemRow(true);
    // The "..." belongs to the details grid: clicking it does not leave the grid.
    cxGridModelsSpecsButton->setFocusPolicy(Qt::NoFocus);
    // Entering either grid calls its core handler through gridEntered, which shows a failure on
    // that grid instead of letting it go further.
    connect(cxGridDescriptionsDBTableView, &DataGridView::gridEntered, this,
            [this] { gridEntered(m_descriptions, &ModelsEditorCore::DescriptionsEntered); });
    connect(cxGridModelsSpecsDBTableView, &DataGridView::gridEntered, this,
            [this] { gridEntered(m_details, &ModelsEditorCore::DetailsEntered); });

    // Navigator and buttons.
    auto *bottom = new QHBoxLayout;
    DBNavigatorModels = new DataSetNavigator(m_core->IBDataSetModels, DataSetNavigator::All, this);
    DBNavigatorModels->setObjectName(QStringLiteral("DBNavigatorModels"));
    bottom->addWidget(DBNavigatorModels);
    bottom->addStretch();
    auto push = [this, bottom](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Return in a field confirms the field; it presses no button.
        b->setAutoDefault(false);
        bottom->addWidget(b);
    };
    push(cxButtonDataImport, "cxButtonDataImport", resStr(rsModelsDataImport));
    push(cxButtonDataExport, "cxButtonDataExport", resStr(rsModelsDataExport));
    push(cxButtonOK, "cxButtonOK", resStr(rsModelsOk));
    guardedConnect(cxButtonDataImport, &QPushButton::clicked, this, [this] { dataImport(); });
    guardedConnect(cxButtonDataExport, &QPushButton::clicked, this, [this] { dataExport(); });
    // OK closes through closeEvent, as the close button and Escape do.
    guardedConnect(cxButtonOK, &QPushButton::clicked, this, [this] { close(); });
    layout->addLayout(bottom);
}

void TFModels::fillLookups()
{
    ModelsEditorCore &c = *m_core;
    data::DataSet &m = c.IBDataSetModels;
    auto value = [&m](const char *f) {
        // With the models dataset closed or empty the combos show nothing selected.
        return m.active() && !m.isEmpty() ? m.value(QString::fromLatin1(f)) : QVariant();
    };
    fillCombo(cxDBLookupComboBoxMasks, maskItems(c.IBDataSetMasks), value("ID_MASK"));
    // Locating the shown entries makes the group and subgroup lists follow them.
    c.FamilyShown();
    fillCombo(cxDBLookupComboBoxFamily, rowsOf(c.IBQueryFamiliesLookUp, QStringLiteral("DESCRIPTION")),
              value("ID_FAMILY"));
    c.GroupShown();
    fillCombo(cxDBLookupComboBoxGroup, rowsOf(c.IBQueryGroupsLookUp, QStringLiteral("DESCRIPTION")),
              value("ID_GROUP"));
    c.SubGroupShown();
    fillCombo(cxDBLookupComboBoxSubGroup, rowsOf(c.IBQuerySubGroupsLookUp, QStringLiteral("DESCRIPTION")),
              value("ID_SUBGROUP"));
}

void TFModels::showModel()
{
    // m_showing stops showModel from running again while it is drawing, if anything it calls leads
    // back here.
    if (m_showing)
        return;
    m_showing = true;
    data::DataSet &m = m_core->IBDataSetModels;
    // A row exists when the dataset is open and has records, or is inserting into an empty one;
    // otherwise every field is cleared.
    const bool row = m.active() && (!m.isEmpty() || editing(m));
    auto text = [&](const char *f) { return row ? m.value(QString::fromLatin1(f)).toString() : QString(); };
    // What is typed goes into the row at once, so a field that shows its row's value is left alone
    // (its cursor stays); one that does not, focused or not, shows the row.
    if (cxDBButtonEditModel->text() != text("MODEL"))
        cxDBButtonEditModel->setText(text("MODEL"));
    if (cxDBTextEditBarcode->text() != text("BARCODE"))
        cxDBTextEditBarcode->setText(text("BARCODE"));
    // The ID label takes no input, so it is always set.
    cxDBLabelID->setText(text("ID"));
    // The picture's path from the stored name itself: a picture just chosen shows before the post.
    const QString path = text("FILE_PATH_IMAGE").isEmpty()
                             ? QString()
                             : ImagePathOf(m_core->ImageFolder(), text("FILE_PATH_IMAGE"));
    cxDBTextEditImagePath->setText(path);
    // As the image window and every other program show it: upright, in sRGB.
    QImage picture;
    if (!path.isEmpty() && QFileInfo::exists(path))
        picture = qzl::imaging::readShownPicture(path, cxDBImage->size());
    // The picture is stretched to the label's exact size; the aspect ratio is not kept.
    cxDBImage->setPixmap(picture.isNull()
                             ? QPixmap()
                             : QPixmap::fromImage(picture.scaled(cxDBImage->size(), Qt::IgnoreAspectRatio,
                                                                 Qt::SmoothTransformation)));
    // The lookups refill last, so the combos match the row just shown.
    fillLookups();
    m_showing = false;
}

void TFModels::editModel(const QString &field, const QVariant &value, bool postNow)
{
    data::DataSet &m = m_core->IBDataSetModels;
    // Nothing happens on a closed dataset.
    if (!m.active())
        return;
    // Unless the row is already in edit or insert, an empty dataset gets a new row and otherwise
    // the current row goes into edit.
    if (!editing(m)) {
        if (m.isEmpty())
            m.append();
        else
            m.edit();
    }
    m.setField(field, value);
    if (postNow)
        m.post();
}

QString TFModels::chooseImageFile(const QString &preset)
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenImageDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The image library names its first entry in Italian; the program speaks English here.
    QString filter = imaging::openFilter();
    filter.replace(QStringLiteral("File grafici comuni"), QStringLiteral("Common picture files"));
    // Qt takes one entry per filter, so the ";;"-joined string is split.
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    dialog.setDirectory(m_core->ImageFolder());
    if (!preset.isEmpty())
        dialog.selectFile(preset);
    // Cancel, or an accepted dialog with no file, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TFModels::SaveAsNewModel(const QString &modelCode, const imaging::PictureDocument &picture, int maskId)
{
    m_core->SaveAsNewModel(modelCode, picture, maskId);
}

void TFModels::SaveAsNewModel(const QString &modelCode, imaging::ImageView &view, int maskId)
{
    // A view with no picture is refused with ImagingError; nothing is saved.
    if (!view.document())
        throw imaging::ImagingError(QStringLiteral("No picture"));
    m_core->SaveAsNewModel(modelCode, *view.document(), maskId);
}

void TFModels::LookupModel()
{
    TFModelsLookup picker(m_module, this);
    data::DataSet &m = m_core->IBDataSetModels;
    // -1 when there is no current model.
    picker.InitialModelID = m.active() && !m.isEmpty() ? m.value(QStringLiteral("ID")).toInt() : -1;
    if (picker.exec() == QDialog::Accepted)
        m_core->GoToModel(picker.IBQueryModels().value(QStringLiteral("ID")).toInt());
}

void TFModels::chooseSpec()
{
    TFSpecs specs(m_module, this);
    // An ID of 0 counts as nothing chosen.
    if (specs.exec() == QDialog::Accepted && specs.CurrentID() != 0)
        m_core->SpecChosen(specs.CurrentID());
}

void TFModels::editFamilies()
{
    {
        // The block frees the families editor, and its core, before the models core is told the
        // families changed.
        TFFamilies families(m_module, this);
        TranslateComponent(&families);
        families.exec();
    }
    // Once the dialog is gone the core's lookups are refreshed and the combos refilled.
    m_core->FamiliesEdited();
    fillLookups();
}

void TFModels::dataImport()
{
    // What is still being typed is posted first, as on closing: the import reads what is stored.
    if (!DataGridView::postRows(this))
        return;
    data::DataSet &m = m_core->IBDataSetModels;
    // The model row is posted too while the core is editing; a failed post cancels the import.
    if (m_core->Editing() && !m.post())
        return;
    // The posted rows are committed before the import reads them.
    m_module.CommitRetaining();
    // The ID of the model shown, to return to after rereading; invalid when there is none.
    const QVariant shown = m.active() && !m.isEmpty() ? m.value(QStringLiteral("ID")) : QVariant();
    {
        // The dialog is freed at the end of the block, before the datasets are reopened.
        TFDataIO io(m_module, this);
        io.exec();
    }
    // The import stores its rows in a transaction of its own: the editor reads the models and the
    // lookups again, so that it shows what was imported and a later post of the model shown writes
    // over none of it. It stays on the model it showed.
    m_core->ReopenDatasets();
    m_core->FamiliesEdited();
    // With no model shown before, the reopened dataset stays where it opens.
    if (shown.isValid())
        m_core->GoToModel(shown.toInt());
    fillLookups();
}

void TFModels::dataExport()
{
    {
        TFDataIO io(m_module, this);
        // The export runs on the hidden dialog, which is freed before the datasets are reopened.
        io.ExportModels();
    }
    m_core->ReopenDatasets();
    fillLookups();
}

void TFModels::showEvent(QShowEvent *event)
{
    // The QZL button is off while a new model is being saved, checked again each time the editor
    // shows.
    SpeedButtonStartQZL->setEnabled(!SavingNewModel);
    QDialog::showEvent(event);
}

// Escape closes through the same checks as the close button.
void TFModels::reject()
{
    // QDialog::closeEvent calls reject(); m_closing sends that call to QDialog::reject instead of
    // back into close(), which would start the checks again.
    if (m_closing)
        QDialog::reject();
    else
        close();
}

void TFModels::closeEvent(QCloseEvent *event)
{
    // A description or detail still being edited is posted first; when that fails the editor
    // stays open on it.
    if (!DataGridView::postRows(this)) {
        // An ignored event keeps the window open.
        event->ignore();
        return;
    }
    bool mayClose = true;
    // guarded wraps the lambda, and the trailing () runs it at once.
    guarded([&] {
        // When the check refuses, FormClose is skipped and the editor stays open.
        mayClose = m_core->CheckModelsWithoutDetails();
        if (mayClose)
            m_core->FormClose();
    })();
    // A post that failed leaves its row in edit: the editor stays open on it rather than lose it.
    if (mayClose && m_core->Editing())
        mayClose = false;
    if (mayClose) {
        // m_closing is true only while the base closeEvent runs.
        m_closing = true;
        QDialog::closeEvent(event);
        m_closing = false;
    } else
        event->ignore();
}

// Entering a grid starts a row when the model has none (the grid posts its row itself when left).
void TFModels::gridEntered(DataSetTableModel *grid, void (ModelsEditorCore::*entered)())
{
    // The member is called through the pointer; a std::exception is shown on the grid's model and
    // goes no further.
    try {
        ((*m_core).*entered)();
    } catch (const std::exception &e) {
        grid->reportError(QString::fromStdString(e.what()));
    }
}

} // namespace qzl::catalogue
