#pragma once
// The translation runtime for widgets: the translatable properties of Qt's widget kinds under the
// names the language files use, and the translator of Qt's standard texts.
//
//  Caption  QWidget: window title (a tab page: its tab's text); QLabel, QAbstractButton, QAction:
//           text; QGroupBox, QMenu: title
//  Hint     QWidget, QAction: tool tip
//  Text     QLineEdit: text; QComboBox: the edit text (editable boxes only)
//  Items    QComboBox, QListWidget: the item texts (a string list)
//  Lines    QPlainTextEdit, QTextEdit: the lines of the text (a string list)
//  Columns  QTreeView, QTableView (and their item-widget forms): the columns, each with Caption,
//           the horizontal header text
//
// Kinds of widget libraries built later register their own properties (base/LcProperties.h).

namespace qzl {

// Registers the widget kinds above and installs the translator of Qt's standard texts. Call once
// at start-up, after the application object exists; later calls do nothing more.
void installLcTranslation();

}  // namespace qzl
