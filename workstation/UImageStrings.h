#pragma once
// Resource strings of the image windows and their dialogs (ids 41000-41099 of the workstation's range).

namespace ws {

enum : int {
    rsGrayLevel = 41000,
    rsMergeLayers,
    rsTextInput,
    rsWorking,
    rsImageFromFile,
    rsLayerCut,
    rsLayerCopy,
    rsLayerDelete,
    rsPasteFromClipboard,
    rsShadow,
    rsTransparencyApplied,
    rsNoTransparency,
    rsBackgroundWhite,
    rsBackgroundColor,
    rsImageEqualize,
    rsStopCamera,
    rsStartCamera,
    rsUnlockAF,
    rsLockAF,
    rsNewImageNoResolution,
    rsNewImageTooSmall,
    rsNewImageTooLarge,
    rsNewImageNoMemory,
    rsPrintPreviewCaption,
    rsPrintPreviewPrint,
    rsPreviousSessionUnreadable,
    rsOverwritePages,  // 41026
};

void registerImageWindowStrings();

} // namespace ws
