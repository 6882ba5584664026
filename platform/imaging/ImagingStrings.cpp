#include "platform/imaging/ImagingStrings.h"

#include "foundation/ResStr.h"

namespace qzl::imaging {

void registerImagingStrings()
{
    static const ResStrEntry table[] = {
        {IdsFilters, "Filters"},
        {IdsBrightnessContrast, "Brightness/Contrast"},
        {IdsHueSaturationValue, "Hue/Saturation/Value"},
        {IdsGamma, "Gamma"},
        {IdsSharpen, "Sharpen"},
        {IdsSoften, "Soften"},
        {IdsMedian, "Median"},
        {IdsUserFilter, "User filter"},
        {IdsLockPreview, "Lock preview"},
        {IdsOk, "OK"},
        {IdsCancel, "Cancel"},
        {IdsBefore, "Before"},
        {IdsAfter, "After"},
        {IdsBrightness, "Brightness"},
        {IdsContrast, "Contrast"},
        {IdsHue, "Hue"},
        {IdsSaturation, "Saturation"},
        {IdsValue, "Value"},
        {IdsDivisor, "Divisor"},
        {IdsBias, "Bias"},
        {IdsUndoFileNotWritten, "Cannot write the undo file \"%1\": %2"},
        {IdsUndoFileNotCreated, "Cannot create an undo file in \"%1\": %2"},
        {IdsUndoFileNotRead, "Cannot read the undo file \"%1\": %2"},
        {IdsUndoFileDamaged, "The undo file \"%1\" is damaged."},
        {IdsOlderUndoStepsDropped, "The older undo steps are dropped."},
        {IdsUndoStepDamaged, "An undo step is damaged."},
    };
    registerResStrings({"platform/imaging", 3500, 4999}, table);
}

}  // namespace qzl::imaging
