#pragma once
// The image layer's built-in texts (ids 3500-3999 of the platform range).
namespace qzl::imaging {

enum ImagingStringId {
    IdsFilters = 3500,
    IdsBrightnessContrast,
    IdsHueSaturationValue,
    IdsGamma,
    IdsSharpen,
    IdsSoften,
    IdsMedian,
    IdsUserFilter,
    IdsLockPreview,
    IdsOk,
    IdsCancel,
    IdsBefore,
    IdsAfter,
    IdsBrightness,
    IdsContrast,
    IdsHue,
    IdsSaturation,
    IdsValue,
    IdsDivisor,
    IdsBias,
    IdsUndoFileNotWritten,  // 3520
    IdsUndoFileNotCreated,
    IdsUndoFileNotRead,
    IdsUndoFileDamaged,
    IdsOlderUndoStepsDropped,
    IdsUndoStepDamaged,
    // Picture files that cannot be read or written; %1 is the file.
    IdsPictureMissing,
    IdsPictureCannotOpen,
    IdsPictureUnknownType,
    IdsPictureDamaged,
    IdsPictureTooLarge,
    IdsPictureNoMemory,
    IdsPictureCannotSave,
    IdsPictureTypeNotWritable,
    IdsPictureNoMemoryToSave,
    // A picture operation whose result does not fit in memory.
    IdsNoMemoryForOperation,  // 3535
    // A valid picture file of a kind the program does not read; %1 is the file.
    IdsPictureNotSupported,
    // Why a spill file was not written, when the system gives no words of its own.
    IdsWriteError = 3990,
    IdsOutOfMemory,
};

// Registers the table; call once at start (again is harmless).
void registerImagingStrings();

}  // namespace qzl::imaging
