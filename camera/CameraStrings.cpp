/*
 * Registers the camera kit's one built-in text, IdsCameraInUse, in the shared string table under
 * kCameraIds.
 */
#include "camera/CameraStrings.h"

#include "base/ResStr.h"

namespace qzl {

void registerCameraStrings()
{
    static const ResStrEntry table[] = {
        {IdsCameraInUse, "The camera is in use by another program: close it (a photo import of the desktop or "
                         "gvfs-gphoto2-volume-monitor) or unplug the camera and plug it in again."},
    };
    registerResStrings(kCameraIds, table);
}

}  // namespace qzl
