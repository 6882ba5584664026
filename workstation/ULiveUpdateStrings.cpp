/*
 * Registers the English messages of the live update under their enum ids in the workstation's
 * range of the resource-string registry, through one compile-time table. Every placeholder here is
 * %s, so numbers such as line numbers and versions are passed as text.
 */
#include "workstation/ULiveUpdateStrings.h"

#include "base/ResStr.h"

namespace ws {

// Registers the live-update messages; the enum ids they are registered under come from the header.
void registerLiveUpdateStrings()
{
    // rsUpdateVersionMismatch takes the offered version first, then the version in the signed file
    // list. rsUpdateBadInstallLine takes the line number, the line's text and the reason, in that
    // order.
    static constexpr qzl::ResStrEntry table[] = {
        {rsLookingForUpdates, "Looking for updates"},
        {rsNoUpdateAvailable, "No update available"},
        {rsUpdateFileListFailed, "The file list of the update could not be downloaded."},
        {rsUpdateNotSigned,
         "The file list of the update does not carry a valid signature (%s). The update was not installed."},
        {rsUpdateVersionMismatch,
         "The update offers version %s, but its signed file list is for version %s. The update was not "
         "installed."},
        {rsUpdateBadArchiveName, "The file list of the update names no valid archive (\"%s\")."},
        {rsUpdateArchiveFailed, "The update archive \"%s\" could not be downloaded."},
        {rsUpdateArchiveDamaged,
         "The update archive \"%s\" does not match its signed checksum. The update was not installed."},
        {rsUpdateUnpackFailed, "The update archive \"%s\" could not be unpacked."},
        {rsUpdateInstallListFailed, "The install list \"%s\" could not be written (%s)."},
        {rsUpdateInstallerFailed, "The update installer \"%s\" could not be started."},
        {rsNotValidInteger, "'%s' is not a valid integer value"},
        {rsUpdateBadArchiveSize, "The file list of the update gives no valid size for the archive \"%s\"."},
        {rsUpdateBadInstallLine,
         "Line %s of the update's file list (\"%s\") cannot be installed: %s. The update was not installed."},
        {rsUpdateNotInstalled, "The update could not be installed: %s"},
    };
    // Registers the table in the workstation range shared with the other string tables.
    qzl::registerResStrings(qzl::kWorkstationIds, table);
}

} // namespace ws
