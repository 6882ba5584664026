#pragma once
// The simulated camera set up for one capture test: its scenario file (none: the camera's defaults)
// for the program's camera libraries and for the test's own control of it, and a data folder
// without the settings and camera parameter files another test left.
#include "base/Folders.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdlib>

namespace qzl::test {

// 0 when the simulated camera took the scenario.
inline int UseCameraScenario(const QByteArray &scenario)
{
    if (scenario.isEmpty()) {
        ::unsetenv("QZL_CAMERA_SCENARIO");
        return SimCamControl::get().Reset(nullptr);
    }
    const QString file = writeFile(freshDir() + QStringLiteral("/scenario.ini"), scenario);
    ::setenv("QZL_CAMERA_SCENARIO", file.toUtf8().constData(), 1);
    return SimCamControl::get().Reset(file.toUtf8().constData());
}

inline void RemoveSettingsAndCameraFiles()
{
    QDir data(qzl::dataDir());
    for (const QString &name : data.entryList({QStringLiteral("*.ini"), QStringLiteral("*.cam")}, QDir::Files))
        data.remove(name);
}

} // namespace qzl::test
