#pragma once
// One offscreen main window per test program, started the way the program starts it on a copy of the
// golden catalogue; the image windows it opens noted, errors recorded instead of shown, and a driver that
// answers the modal windows an action opens.
#include "tests/workstation/Named.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/DebugLogFile.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/MainWindow.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <functional>

// The started main window (created on first use) and the error boxes shown since the last Reset().
MainWindow &Main();
// The image windows opened since the last Reset() or ResetOpened(), oldest first, by the file names they
// show.
QStringList OpenedPictures();
void ResetOpened();
QStringList &Errors();
// Closes every image window without questions, forgets opened pictures and errors.
void Reset();

// Runs `trigger` while answering every modal window that opens: a message box gets the first of
// Ignore, No and OK it offers; any other dialog is handed to OnDialog (which by default rejects it).
// The handlers run from the event loop, never inside another handler, so they may open windows too.
struct ModalDriver
{
    QStringList Messages; // texts of the message boxes, in order
    QStringList Dialogs;  // object names of the other dialogs, in order
    std::function<void(QDialog *)> OnDialog;
    void Run(const std::function<void()> &trigger);
};

// Writes a picture of `size` at `dpi` into `path` (format from the extension).
void WritePicture(const QString &path, QSize size, int dpi);
