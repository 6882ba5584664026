#include "workstation/UImageStrings.h"

#include "foundation/ResStr.h"

namespace ws {

void registerImageWindowStrings()
{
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
        {rsOverwritePages,
         "The file \"%1\" holds %2 pages or frames; only this picture will be kept, the others will be "
         "lost.\nOverwrite it?"},
    };
    qzl::registerResStrings(qzl::kWorkstationIds, table);
}

} // namespace ws
