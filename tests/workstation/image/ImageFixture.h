#pragma once
// One offscreen main window with its settings dialog, tool palette and equalizer (no catalogue), the
// message boxes answered from a queue, and helpers for pictures and modal dialogs.
#include "platform/imaging/PictureDocument.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/widgets/UImage.h"
#include "tests/workstation/Named.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/DebugLogFile.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/MainWindow.h"

#include <QAction>
#include <QList>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

class ImageTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static MainWindow &Main();
    // A window holding `picture` (as loaded from a PNG file with that DPI).
    TFImage *OpenPicture(const QImage &picture, int dpi = 72,
                         const QString &name = QStringLiteral("pic.png"));
    TFImage *OpenEmpty();
    // Runs `act` on the next modal dialog that opens, while `trigger` runs.
    // Triggers an action after the idle update of the action states, as a user's click would.
    static void Trigger(QAction *action);
    static void WithModal(const std::function<void(QWidget *)> &act, const std::function<void()> &trigger);

    QStringList BoxTexts;
    QList<QMessageBox::StandardButton> Answers; // taken in order; No when empty
    QString Dir;
};

// Runs the event loop until `done` holds or 10 s have passed; returns whether it holds.
bool WaitUntil(const std::function<bool()> &done);

// A picture of one colour.
QImage Filled(int w, int h, QColor colour);
