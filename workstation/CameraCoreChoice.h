#pragma once
// Which camera the camera libraries serve, as qzl.ini chooses it. The libraries never read the ini:
// they take the choice from their environment when they start, and "Start camera" passes it on first.
//   [Camera] Simulated=1   the simulated camera (also what a test scenario in $QZL_CAMERA_SCENARIO gives)
//   [Camera] Simulated=0   the cameras libgphoto2 finds (the default)
//   [Camera] Ports=ptpip:192.168.1.20   cameras on the network besides those on the machine's buses
// A key the ini does not have leaves the environment as it is.
#include <QString>

namespace capture {

void ApplyCameraCoreChoice(const QString &iniFileName);

} // namespace capture
