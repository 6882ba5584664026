#pragma once
// A main window started the way the program starts it, on a copy of the golden catalogue, with the
// simulated cameras of a scenario; boxes and errors are recorded and answered.
#include "tests/support/TestEnv.h"
#include "tests/workstation/Named.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/DebugLogFile.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/MainWindow.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class CaptureTest : public ::testing::Test
{
protected:
    // The scenario's ini text; empty keeps the single default PowerShot (zoom, live view, focus lock).
    virtual QByteArray Scenario() const { return {}; }
    void SetUp() override;
    void TearDown() override;

    // Starts the camera through "&Start camera"; the resolution dialog answers `megaPixels`.
    void StartCamera();
    // The rows of the connected model's calibration dataset, one value per row.
    QList<int> CameraColumn(const char *field) const;

    MainWindow *main = nullptr;
    QList<ws::MessageRequest> boxes;
    QStringList errors;
    QString megaPixels = QStringLiteral("8.0");
    int resolutionDialogs = 0;
};

using qzl::test::spinUntil;

// The interval of the capture's release and receive timers in tests.
constexpr int kTestTickMs = 10;

// Gives the calibration rows zoom positions 0, 1, 2 ... (smallest view first), as a calibration would.
void CalibrateZoom(MainWindow *m, int maximum);
