#pragma once
// One main window per test program, started the way the program starts it (real catalogue in the
// process's fresh data folder), with the image windows it opens noted and every box answered.
#include "tests/support/TestEnv.h"
#include "workstation/widgets/Dialogs.h"
#include "tests/workstation/Named.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/DebugLogFile.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/MainWindow.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>

// The image windows the main window opened since the last ResetOpened(), oldest first, by the file names
// they show.
QStringList OpenedPictures();
void ResetOpened();

// The started main window (created on first use).
MainWindow &Main();

// Boxes shown since the last reset, and the answer given to questions.
struct BoxLog
{
    QList<ws::MessageRequest> Boxes;
    QStringList Errors;
    QMessageBox::StandardButton Answer = QMessageBox::No;
    void Reset()
    {
        Boxes.clear();
        Errors.clear();
        Answer = QMessageBox::No;
    }
};
BoxLog &Boxes();

using qzl::test::spinUntil;

// The program folder's tool and program paths.
QString ToolPath(const QString &name);
