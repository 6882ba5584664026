#include "workstation/CameraCoreChoice.h"

#include "foundation/IniFile.h"

#include <QStringList>

#include <cstdlib>

namespace capture {

void ApplyCameraCoreChoice(const QString &iniFileName)
{
    const qzl::IniFile ini(iniFileName);
    const QString section = QStringLiteral("Camera");
    if (ini.valueExists(section, QStringLiteral("Simulated")))
        ::setenv("QZL_CAMERA_SIMULATED", ini.readBool(section, QStringLiteral("Simulated"), false) ? "1" : "0", 1);
    if (ini.valueExists(section, QStringLiteral("Ports"))) {
        // One port or several, separated by blanks, commas or semicolons: the libraries take any of them.
        const QString ports = ini.readString(section, QStringLiteral("Ports")).simplified();
        ::setenv("QZL_CAMERA_PORTS", ports.toLocal8Bit().constData(), 1);
    }
}

} // namespace capture
