/*
 * Supplies the English texts for the imaging layer's resource-string ids and registers them as one
 * table under the name platform/imaging.
 */
#include "platform/imaging/ImagingStrings.h"

#include "base/ResStr.h"

namespace qzl::imaging {

// In the texts with placeholders, %1 always sits in quotes where a file or folder name reads, and
// %2 appears only in the three undo-file texts, after a colon.
void registerImagingStrings()
{
    // The table has static storage, so it outlives this call whatever registerResStrings keeps of
    // it; each entry pairs an id with its text.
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
        {IdsPictureMissing, "The picture \"%1\" cannot be opened: there is no such file. Check its name and folder."},
        {IdsPictureCannotOpen,
         "The picture \"%1\" cannot be opened: the file cannot be read. Check that you may read it."},
        {IdsPictureUnknownType,
         "The file \"%1\" is not a picture of a type the program can open. Choose a JPEG, PNG, TIFF, GIF, "
         "BMP, JPEG 2000 or camera RAW picture."},
        {IdsPictureDamaged,
         "The picture \"%1\" cannot be opened: the file is damaged or incomplete, or it is not the type of "
         "picture its name says. Try another copy of the picture."},
        {IdsPictureTooLarge, "The picture \"%1\" is too large for the program to open."},
        {IdsPictureNoMemory,
         "There is not enough memory to open the picture \"%1\". Close other pictures and try again."},
        {IdsPictureCannotSave,
         "The picture cannot be saved as \"%1\". Check that the folder exists, that you may write to it and "
         "that the disk has room."},
        {IdsPictureTypeNotWritable,
         "Pictures cannot be saved in the type of \"%1\". Choose another file type."},
        {IdsPictureNoMemoryToSave,
         "There is not enough memory to save the picture as \"%1\". Close other pictures and try again."},
        {IdsNoMemoryForOperation,
         "There is not enough memory for this change of the picture. Close other pictures and try again."},
        {IdsPictureNotSupported,
         "The picture \"%1\" cannot be opened: the program does not read this kind of picture (floating-point "
         "colour values, say). Save it from another program with 8 or 16 bits a colour and try again."},
        {IdsWriteError, "write error"},
        {IdsOutOfMemory, "out of memory"},
    };
    registerResStrings({"platform/imaging", 3500, 4999}, table);
}

}  // namespace qzl::imaging
