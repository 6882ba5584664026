#pragma once
// Drives the catalogue's forms the way a user does: real mouse and key events sent to the widgets
// of a shown, active window under the offscreen platform.
#include "catalogue/widgets/DataGrid.h"
#include "tests/support/TestEnv.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>

namespace qzl::catalogue::test {

// Waits (with a generous deadline) until `done` holds, running the event loop meanwhile.
inline bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    return qzl::test::spinUntil(done, ms);
}

inline bool showActive(QWidget &w)
{
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// The widget that has the focus now (the window when none).
inline QWidget *focused(QWidget &window)
{
    QWidget *f = QApplication::focusWidget();
    return f ? f : &window;
}

inline QPoint cellCenter(DataGridView *view, int row, int column)
{
    return view->visualRect(view->model()->index(row, column)).center();
}

inline void clickCell(DataGridView *view, int row, int column)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCenter(view, row, column));
    QCoreApplication::processEvents();
}

inline void doubleClickCell(DataGridView *view, int row, int column)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCenter(view, row, column));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cellCenter(view, row, column));
    QCoreApplication::processEvents();
}

// Keys to whatever has the focus in `window`; queued work (an editor's commit) runs afterwards.
inline void typeText(QWidget &window, const QString &text)
{
    // Key by key: the first key of a grid cell opens its editor, which takes the rest.
    for (const QChar c : text) {
        QTest::keyClick(focused(window), c.toLatin1());
        QCoreApplication::processEvents();
    }
}

inline void pressKey(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(focused(window), key, modifiers);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace qzl::catalogue::test
