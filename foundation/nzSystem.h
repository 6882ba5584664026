#pragma once
// Running another program or opening a document.
#include <QString>

namespace qzl {

// Runs FileName with Parameters (split into arguments the way a command line is, double quotes
// grouping; no shell is involved). A FileName that is not a program, such as a picture or a web
// address, goes to the desktop's opener instead, and there is nothing to wait for.
//
// With Wait, returns when the program ended or the application is quitting; meanwhile the events of
// the calling thread are processed, so handlers may run re-entrantly (callers disable the commands that
// could re-enter), and the busy cursor shows after the first 100 ms.
// Show has no effect. Returns whether the program or the opener was started.
// The programs started inherit no descriptor of ours but standard input, output and error.
bool ExecuteFile(const QString &FileName, const QString &Parameters, bool Wait, bool Show);

// Hands an existing document (by its absolute path) or an address to the desktop's opener, which
// inherits no descriptor of ours; never runs the document itself. Returns whether the opener started.
bool OpenWithDesktop(const QString &target);

}  // namespace qzl
