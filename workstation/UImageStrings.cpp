/*
 * Registers the English texts of the image windows and their dialogs under their enum ids in the
 * workstation's range of the resource-string registry. One compile-time table is handed over in a
 * single call. Unlike the capture texts, the patterns here use numbered placeholders %1 to %4.
 */
#include "workstation/UImageStrings.h"

#include "base/ResStr.h"

namespace ws {

// Registers the image-window strings. The camera button texts repeat the capture side's texts
// under ids of their own, so changing one table leaves the other unchanged.
void registerImageWindowStrings()
{
    // The placeholders are numbered and filled in order. For rsNewImageTooLarge, a width of 40000
    // and a height of 30000 fill "An image of 40000 x 30000 pixels", followed by the largest side
    // as %3 and the pixel limit in millions as %4.
    static constexpr qzl::ResStrEntry table[] = {
        {rsGrayLevel, "Gray level"},
        {rsMergeLayers, "Merge layers"},
        {rsTextInput, "Text input"},
        {rsWorking, "Working..."},
        {rsImageFromFile, "Image from file"},
        {rsLayerCut, "Layer Cut"},
        {rsLayerCopy, "Layer Copy"},
        {rsLayerDelete, "Layer Delete"},
        {rsPasteFromClipboard, "Paste from clipboard"},
        {rsShadow, "Shadow"},
        {rsTransparencyApplied, "(applied)"},
        {rsNoTransparency, "(no transparency)"},
        {rsBackgroundWhite, "White"},
        {rsBackgroundColor, "Background Color"},
        {rsImageEqualize, "Image equalize"},
        {rsStopCamera, "&Stop camera"},
        {rsStartCamera, "&Start camera"},
        {rsUnlockAF, "Un&lock AF"},
        {rsLockAF, "&Lock AF"},
        {rsNewImageNoResolution, "The resolution must be at least 1 DPI. Enter a larger resolution."},
        {rsNewImageTooSmall, "The image must be at least 1 x 1 pixel. Enter a larger width and height."},
        {rsNewImageTooLarge, "An image of %1 x %2 pixels is too large: at most %3 pixels a side and %4 million "
                             "pixels. Enter a smaller size or resolution."},
        {rsNewImageNoMemory, "There is not enough memory for an image of %1 x %2 pixels. Close other pictures "
                             "or enter a smaller size."},
        {rsPrintPreviewCaption, "Preview"},
        {rsPrintPreviewPrint, "&Print"},
        {rsPreviousSessionUnreadable,
         "These pictures of the previous session cannot be read; they were removed from the temporary "
         "folder:"},
        {rsOverwritePages,
         "The file \"%1\" holds %2 pages or frames; only this picture will be kept, the others will be "
         "lost.\nOverwrite it?"},
        {rsSavingPicture, "Saving the picture as \"%1\"..."},
        {rsDroppedEmpty, "empty"},
        {rsApplyTextQuestion, "Apply text to image?"},
        {rsRemoveTextQuestion, "Remove text?"},
        {rsImageNotSavedContinue, "Image is not saved.\r\nContinue?"},
        {rsRevertQuestion, "Revert to previously saved version?"},
        {rsDiscardColorQuestion, "Discard color information?"},
        {rsSaveTransparencyNote, "The image has transparency.\n\r\n\rIf you want to preserve it please save the "
                                 "file with PNG, GIF, TIF or TGA extension, which support transparency."},
    };
    // Registers the table in the same workstation range as the capture and live-update strings;
    // the enum blocks keep their ids apart.
    qzl::registerResStrings(qzl::kWorkstationIds, table);
}

} // namespace ws
