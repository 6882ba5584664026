#pragma once
// Resource strings of the capture side: the camera process, the preview panel, masks and calibration,
// the picture download and the camera page (ids 45000-45199 of the workstation's range).

namespace ws {

enum : int {
    rsConnectingToCamera = 45000,
    rsNoCameraConnected,
    rsNoRemoteMode,
    rsNoAfLock,
    rsProbesRemoteParameters,
    rsStartsRemoteProcess,
    rsRemoteProcessOpened,
    rsRemoteProcessStopped,
    rsCameraAlreadyDisconnected,
    rsCameraIsDisconnected,
    rsCameraCommunicationError,
    rsCaptureStartCamera,
    rsCaptureStopCamera,
    rsCaptureLockAF,
    rsCaptureUnlockAF,
    rsCameraWarningEvent,
    rsCameraShutdownEvent,
    rsNoticeBatteryNormal, // notices 1..13 follow in event-number order
    rsNoticeBatteryWeak,
    rsNoticeBatterySafetyLow,
    rsNoticeBatteryLB,
    rsNoticeDialChanged,
    rsNoticeCFGateOpened,
    rsNoticeBatteryCoverOpened,
    rsNoticeConnectionDisappeared,
    rsNoticeUnrecoverableError,
    rsNoticeUnknownCommand,
    rsNoticeRemoteParameterChanged,
    rsNoticeCaptureError,
    rsNoticeShutdownReasonUnknown,
    rsTakingPicture,
    rsShooting,
    rsReceivingPicture,
    rsConnectingToScanner,
    rsScannerNone,
    rsHideScanDialog,
    rsShowScanDialog,
    rsNewMask,
    rsMaskDoesNotFit,
    rsCameraPreviewPanel,
    rsCameraControlPanel,
    rsPreviewNotAvailable,
    rsSelectResolution,
    rsNewProfileItem,
    rsUpdateCameraProfile,
    rsDeleteProfile,
    rsNewProfileCaption,
    rsNewProfilePrompt,
    rsPicturesLeftOnCamera,  // 45048
    rsPictureWaitsOnCamera,
    rsNoCameraHint,
    rsPictureNotReceivedAtClose,
    rsPicturesNotReceivedAtClose,
    rsWaitForPictures,
    rsLeavePictureOnCamera,
    rsLeavePicturesOnCamera,
    // Kept apart from the list above so that texts added there never take these ids.
    rsMaskNeedsSize = 45190,
};

void registerCaptureStrings();

} // namespace ws
