/*
 * Registers accessors that read and write the texts of Qt widgets and of the wizard, each under a
 * class name and a property name. Each accessor takes an LcNode and casts its object to the widget
 * class. Nested parts such as table columns or the wizard's base are further nodes on the same
 * object, told apart by their own type name and an index. installLcTranslation does the
 * registration once and then calls installLcQtTranslator.
 */
#include "foundation/widgets/LcWidgets.h"

#include "base/LcProperties.h"
#include "base/LcQtTexts.h"
#include "foundation/widgets/veWizards.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeView>

#include <mutex>

namespace qzl {
namespace {

// The type name of a header column node, under which its Caption accessor is registered.
const QString kHeaderColumn = QStringLiteral("qzl.HeaderColumn");

// qobject_cast yields null for an object of another class, and the accessors below use the result
// unchecked, so a node's object must be of the class its property is registered under.
template <typename W> W *as(const LcNode &n)
{
    return qobject_cast<W *>(n.object);
}

// A string property read and written through a widget's getter and setter.
template <typename W, typename Get, typename Set> LcStringProperty stringProperty(Get get, Set set)
{
    // Get and Set are member function pointers, e.g. &QLabel::text and &QLabel::setText, called on
    // the node's widget.
    return LcStringProperty{[get](const LcNode &n) { return (as<W>(n)->*get)(); },
                            [set](const LcNode &n, const QString &t) { (as<W>(n)->*set)(t); }};
}

// The tab widget that shows `page` as one of its tabs, if any.
QTabWidget *tabWidgetOf(QWidget *page)
{
    // A QTabWidget keeps its pages in an inner QStackedWidget, so a tab page's grandparent is the
    // tab widget; the indexOf check leaves out stacks that merely sit inside one.
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// The lines of a text document, counted as a string list counts them: no lines for an empty text,
// and a final line break ends the last line rather than starting a new one.
QTextDocument *documentOf(const LcNode &n)
{
    // Any node that is not a QPlainTextEdit is taken to be a QTextEdit.
    if (auto *p = as<QPlainTextEdit>(n))
        return p->document();
    return as<QTextEdit>(n)->document();
}

int documentLineCount(const LcNode &n)
{
    const QString text = documentOf(n)->toPlainText();
    if (text.isEmpty())
        return 0;
    // E.g. a text "a", break, "b" has 2 lines, and so does the same text with a final break; a
    // lone break has 1.
    return int(text.count(u'\n')) + (text.endsWith(u'\n') ? 0 : 1);
}

LcStringListProperty documentLines()
{
    return LcStringListProperty{
        documentLineCount, [](const LcNode &n, int i) { return documentOf(n)->findBlockByNumber(i).text(); },
        [](const LcNode &n, int i, const QString &t) {
            // The cursor starts at the block's beginning and selects up to its end, so insertText
            // replaces the line's text while keeping its line break.
            QTextCursor cursor(documentOf(n)->findBlockByNumber(i));
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.insertText(t);
        }};
}

QAbstractItemModel *modelOf(const LcNode &n)
{
    auto *view = qobject_cast<QAbstractItemView *>(n.object);
    // Widgets that are not item views, and views without a model, yield null, which the accessors
    // read as no columns or an empty caption.
    return view ? view->model() : nullptr;
}

LcCollectionProperty headerColumns()
{
    return LcCollectionProperty{[](const LcNode &n) {
                                    QAbstractItemModel *m = modelOf(n);
                                    return m ? m->columnCount() : 0;
                                },
                                [](const LcNode &n, int i) {
                                    // Each column is a node on the same view, typed kHeaderColumn
                                    // so that the Caption registered for that name applies, with
                                    // the column's number as index.
                                    return LcNode{n.object, kHeaderColumn, i};
                                }};
}

const QString kWizardBase = QStringLiteral("TvewzBaseWizards");

TvewzBaseWizards *wizardBaseOf(const LcNode &n)
{
    // The static_cast relies on kWizardBase nodes being made only by the aBase property of a
    // TvewzWizards, from that wizard's own object.
    return static_cast<TvewzWizards *>(n.object)->aBase();
}

void registerWidgetProperties()
{
    registerLcProperty(QStringLiteral("QWidget"), QStringLiteral("Caption"),
                       LcStringProperty{[](const LcNode &n) {
                                            auto *w = as<QWidget>(n);
                                            QTabWidget *tabs = tabWidgetOf(w);
                                            // A tab page's caption is its tab text and any other
                                            // widget's is its window title; the setter below
                                            // follows the same split.
                                            return tabs ? tabs->tabText(tabs->indexOf(w)) : w->windowTitle();
                                        },
                                        [](const LcNode &n, const QString &t) {
                                            auto *w = as<QWidget>(n);
                                            if (QTabWidget *tabs = tabWidgetOf(w))
                                                tabs->setTabText(tabs->indexOf(w), t);
                                            else
                                                w->setWindowTitle(t);
                                        }});
    registerLcProperty(QStringLiteral("QWidget"), QStringLiteral("Hint"),
                       stringProperty<QWidget>(&QWidget::toolTip, &QWidget::setToolTip));
    registerLcProperty(QStringLiteral("QLabel"), QStringLiteral("Caption"),
                       stringProperty<QLabel>(&QLabel::text, &QLabel::setText));
    registerLcProperty(QStringLiteral("QAbstractButton"), QStringLiteral("Caption"),
                       stringProperty<QAbstractButton>(&QAbstractButton::text, &QAbstractButton::setText));
    registerLcProperty(QStringLiteral("QGroupBox"), QStringLiteral("Caption"),
                       stringProperty<QGroupBox>(&QGroupBox::title, &QGroupBox::setTitle));
    registerLcProperty(QStringLiteral("QMenu"), QStringLiteral("Caption"),
                       stringProperty<QMenu>(&QMenu::title, &QMenu::setTitle));
    registerLcProperty(QStringLiteral("QAction"), QStringLiteral("Caption"),
                       stringProperty<QAction>(&QAction::text, &QAction::setText));
    registerLcProperty(QStringLiteral("QAction"), QStringLiteral("Hint"),
                       stringProperty<QAction>(&QAction::toolTip, &QAction::setToolTip));

    registerLcProperty(QStringLiteral("QLineEdit"), QStringLiteral("Text"),
                       stringProperty<QLineEdit>(&QLineEdit::text, &QLineEdit::setText));
    registerLcProperty(QStringLiteral("QComboBox"), QStringLiteral("Text"),
                       LcStringProperty{[](const LcNode &n) { return as<QComboBox>(n)->currentText(); },
                                        [](const LcNode &n, const QString &t) {
                                            // A fixed list has no free text; choosing an item
                                            // instead would change the selection.
                                            if (as<QComboBox>(n)->isEditable())
                                                as<QComboBox>(n)->setEditText(t);
                                        }});

    registerLcProperty(
        QStringLiteral("QComboBox"), QStringLiteral("Items"),
        LcStringListProperty{
            [](const LcNode &n) { return as<QComboBox>(n)->count(); },
            [](const LcNode &n, int i) { return as<QComboBox>(n)->itemText(i); },
            [](const LcNode &n, int i, const QString &t) { as<QComboBox>(n)->setItemText(i, t); }});
    // The item index is used unchecked, so it must lie below the count.
    registerLcProperty(
        QStringLiteral("QListWidget"), QStringLiteral("Items"),
        LcStringListProperty{
            [](const LcNode &n) { return as<QListWidget>(n)->count(); },
            [](const LcNode &n, int i) { return as<QListWidget>(n)->item(i)->text(); },
            [](const LcNode &n, int i, const QString &t) { as<QListWidget>(n)->item(i)->setText(t); }});
    // Both text editors share one accessor set, since documentOf tells them apart.
    registerLcProperty(QStringLiteral("QPlainTextEdit"), QStringLiteral("Lines"), documentLines());
    registerLcProperty(QStringLiteral("QTextEdit"), QStringLiteral("Lines"), documentLines());

    registerLcProperty(QStringLiteral("QTreeView"), QStringLiteral("Columns"), headerColumns());
    registerLcProperty(QStringLiteral("QTableView"), QStringLiteral("Columns"), headerColumns());
    registerLcProperty(
        kHeaderColumn, QStringLiteral("Caption"),
        LcStringProperty{[](const LcNode &n) {
                             QAbstractItemModel *m = modelOf(n);
                             return m ? m->headerData(n.index, Qt::Horizontal).toString() : QString();
                         },
                         [](const LcNode &n, const QString &t) {
                             // A table widget's model has no header data to set until the column
                             // has a header item.
                             auto *table = qobject_cast<QTableWidget *>(n.object);
                             // The new item already carries the text, so nothing more is set for
                             // it.
                             if (table && !table->horizontalHeaderItem(n.index)) {
                                 table->setHorizontalHeaderItem(n.index, new QTableWidgetItem(t));
                                 return;
                             }
                             if (QAbstractItemModel *m = modelOf(n)) {
                                 // When the model refuses the edit role, the text is set again for
                                 // the display role.
                                 if (!m->setHeaderData(n.index, Qt::Horizontal, t, Qt::EditRole))
                                     m->setHeaderData(n.index, Qt::Horizontal, t, Qt::DisplayRole);
                             }
                         }});

    // A wizard's page titles: "vewzWizards-aBase.TitoliCaption.Strings(n)"; a new title shows at once.
    registerLcProperty(QStringLiteral("TvewzWizards"), QStringLiteral("aBase"),
                       LcObjectProperty{[](const LcNode &n) -> std::optional<LcNode> {
                           // The base shares the wizard's object; index -1 marks it as a single
                           // object rather than an element.
                           return LcNode{n.object, kWizardBase, -1};
                       }});
    registerLcProperty(kWizardBase, QStringLiteral("TitoliCaption"),
                       LcStringListProperty{
                           [](const LcNode &n) { return int(wizardBaseOf(n)->TitoliCaption().size()); },
                           [](const LcNode &n, int i) { return wizardBaseOf(n)->TitoliCaption().value(i); },
                           [](const LcNode &n, int i, const QString &t) {
                               TvewzBaseWizards *base = wizardBaseOf(n);
                               QStringList lines = base->TitoliCaption();
                               // An index out of range or an unchanged title sets nothing, so the
                               // headers are refreshed only on a real change.
                               if (i >= 0 && i < lines.size() && lines[i] != t) {
                                   lines[i] = t;
                                   base->SetTitoliCaption(lines);
                               }
                           }});
}

}  // namespace

void installLcTranslation()
{
    // call_once keeps the registration to one run even with repeated or concurrent calls, while
    // installLcQtTranslator is called every time.
    static std::once_flag once;
    std::call_once(once, registerWidgetProperties);
    installLcQtTranslator();
}

}  // namespace qzl
