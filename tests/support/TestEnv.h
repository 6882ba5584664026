#pragma once
// Shared test helpers. Every test process starts with fresh QZL_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR and XDG_DATA_HOME folders and the offscreen platform (see TestMain.cpp).
#include <QByteArray>
#include <QString>

#include <functional>

namespace qzl::test {

// A new empty folder (mode 0700) inside the process's scratch folder; removed at exit.
QString freshDir(const QString &hint = QStringLiteral("dir"));

// The process's scratch folder.
QString scratchDir();

// A new empty folder (mode 0700) that no other user can change or make again: not under /tmp (where
// the scratch folder lies), but beside the build's program folder, else in the home folder; removed at
// exit. For files the program trusts only in such a place (a program that AutoPlay may start). Empty
// when there is no such place.
QString trustedDir(const QString &hint = QStringLiteral("dir"));

// Writes a file, creating its folder; returns its path.
QString writeFile(const QString &path, const QByteArray &data);

// Reads a whole file (empty when missing).
QByteArray readFile(const QString &path);

// Runs the event loop until `done` holds or `ms` milliseconds have passed; returns whether it holds.
// Work of other threads and processes is awaited the same way, with the loop turning meanwhile.
bool spinUntil(const std::function<bool()> &done, int ms = 10000);

// The test program runs on one offscreen screen of width x height pixels, its widgets scaled by `scale`
// (QT_SCALE_FACTOR). Call it before main, from a namespace-scope initialiser of one of the program's
// sources: `const bool screen = qzl::test::useScreen(1366, 768);`.
bool useScreen(int width, int height, double scale = 1.0);

}  // namespace qzl::test
