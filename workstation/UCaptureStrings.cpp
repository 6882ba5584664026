/*
 * Registers the English texts of the capture side, each under its enum id, in the workstation's
 * range of the shared resource-string registry. One function builds a single compile-time table
 * and passes it on in one call. Texts holding %d or %s are format patterns that callers fill in.
 * Texts holding & mark the following letter as the accelerator of a button or menu entry.
 */
#include "workstation/UCaptureStrings.h"

#include "base/ResStr.h"

namespace ws {

// Registers the capture-side strings. The table is registered as a whole, so an entry added to the
// enum needs its row here as well.
void registerCaptureStrings()
{
    // Every row names its id explicitly, so the ids come from the enum and not from row position.
    // Placeholders are printf-style: rsNewMask takes two integers, so 30 and 40 give "New mask 30
    // x 40". rsMaskDoesNotFit takes four texts, mask width and height then area width and height,
    // so the millimetre values arrive already formatted. Singular and plural close notices are
    // separate entries chosen by count: 1 picture uses rsPictureNotReceivedAtClose, while 3 uses
    // rsPicturesNotReceivedAtClose and reads "3 pictures taken are not yet received."
    static constexpr qzl::ResStrEntry table[] = {
        {rsConnectingToCamera, "Connecting to the camera..."},
        {rsNoCameraConnected, "No camera is connected to the computer"},
        {rsNoRemoteMode, "The connected camera does not support remote mode"},
        {rsNoAfLock, "Camera does not support the AF Lock function"},
        {rsProbesRemoteParameters, "Probes remote parameters. "},
        {rsStartsRemoteProcess, "Starts remote process and probes remote parameters"},
        {rsRemoteProcessOpened, "Remote process is opened"},
        {rsRemoteProcessStopped, "Remote process stopped"},
        {rsCameraAlreadyDisconnected, "Camera already disconnected"},
        {rsCameraIsDisconnected, "Camera is disconnected"},
        {rsCameraCommunicationError, "Camera communication error"},
        {rsCaptureStartCamera, "&Start camera"},
        {rsCaptureStopCamera, "&Stop camera"},
        {rsCaptureLockAF, "&Lock AF"},
        {rsCaptureUnlockAF, "Un&lock AF"},
        {rsCameraWarningEvent, "Camera warning event"},
        {rsCameraShutdownEvent, "Camera shutdown event"},
        {rsNoticeBatteryNormal, "Battery level normal"},
        {rsNoticeBatteryWeak, "Battery level weak"},
        {rsNoticeBatterySafetyLow, "Battery level safety low"},
        {rsNoticeBatteryLB, "Battery level LB"},
        {rsNoticeDialChanged, "Dial changed"},
        {rsNoticeCFGateOpened, "CF gate opened"},
        {rsNoticeBatteryCoverOpened, "Battery cover opened"},
        {rsNoticeConnectionDisappeared, "Camera connection disappeared"},
        {rsNoticeUnrecoverableError, "Unrecoverable error"},
        {rsNoticeUnknownCommand, "Unknown command received"},
        {rsNoticeRemoteParameterChanged, "Remote parameter changed"},
        {rsNoticeCaptureError, "Capture error"},
        {rsNoticeShutdownReasonUnknown, "Shutdown reason not known"},
        {rsTakingPicture, "Taking the picture"},
        {rsShooting, "Shooting..."},
        {rsReceivingPicture, "Receiving the picture to disc"},
        {rsConnectingToScanner, "Connecting to the scanner..."},
        {rsScannerNone, "None"},
        {rsHideScanDialog, "Hide Scan dialog window"},
        {rsShowScanDialog, "Show Scan dialog window"},
        {rsNewMask, "New mask %d x %d"},
        {rsMaskDoesNotFit, "The selected mask (%s x %s mm) does not fit the focused area (%s x %s mm)"},
        {rsCameraPreviewPanel, "Camera preview panel"},
        {rsCameraControlPanel, "Camera control panel"},
        {rsPreviewNotAvailable, "Preview not available"},
        {rsSelectResolution, "<Select resolution>"},
        {rsNewProfileItem, "New Profile..."},
        {rsUpdateCameraProfile, "Update camera profile %s?"},
        {rsDeleteProfile, "Delete profile %s?"},
        {rsNewProfileCaption, "New profile"},
        {rsNewProfilePrompt, "Please, enter a description for the new profile:"},
        {rsPicturesLeftOnCamera, "The camera still holds %d picture(s) that were not received."},
        {rsPictureWaitsOnCamera,
         "The picture was not received. The camera still holds it: it is received when the camera is "
         "started again."},
        {rsNoCameraHint,
         "A camera on Wi-Fi is named by its address in qzl.ini: [Camera] Ports=ptpip:ADDRESS. "
         "[Camera] Simulated=1 tries the program without a camera."},
        {rsPictureNotReceivedAtClose, "1 picture taken is not yet received."},
        {rsPicturesNotReceivedAtClose, "%d pictures taken are not yet received."},
        {rsWaitForPictures, "Wait"},
        {rsLeavePictureOnCamera, "Leave it on the camera"},
        {rsLeavePicturesOnCamera, "Leave them on the camera"},
        {rsMaskNeedsSize, "A mask needs a width and a height above 0 mm."},
    };
    // Registers the table in the workstation's id range, the same range the image and live-update
    // tables use; their enum blocks keep the ids apart.
    qzl::registerResStrings(qzl::kWorkstationIds, table);
}

} // namespace ws
