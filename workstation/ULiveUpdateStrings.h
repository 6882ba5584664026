#pragma once
// The live update's resource strings (ids 44000-44999 of the workstation's range).

namespace ws {

enum : int {
    rsLookingForUpdates = 44000,
    rsNoUpdateAvailable,
    rsUpdateFileListFailed,
    rsUpdateNotSigned,
    rsUpdateVersionMismatch,
    rsUpdateBadArchiveName,
    rsUpdateArchiveFailed,
    rsUpdateArchiveDamaged,
    rsUpdateUnpackFailed,
    rsUpdateInstallListFailed,
    rsUpdateInstallerFailed,
    rsNotValidInteger,
    rsUpdateBadArchiveSize,
    rsUpdateBadInstallLine,
    rsUpdateNotInstalled,
};

void registerLiveUpdateStrings();

} // namespace ws
