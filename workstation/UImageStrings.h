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
    rsSavingPicture,
    // Kept apart from the list above so that texts added there never take these ids.
    rsDroppedEmpty = 41090,
    rsApplyTextQuestion,
    rsRemoveTextQuestion,
    rsImageNotSavedContinue,
    rsRevertQuestion,
    rsDiscardColorQuestion,
    rsSaveTransparencyNote,
};

void registerImageWindowStrings();

} // namespace ws
