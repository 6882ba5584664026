/*
 * Registers the scanner layer's five built-in texts, the scan progress and settings window labels,
 * with the string table under the platform/scanner range 7000-7199.
 */
#include "platform/scanner/ScannerStrings.h"

#include "base/ResStr.h"

namespace qzl::scanner {

void registerScannerStrings()
{
    static const ResStrEntry table[] = {
        {IdsScanning, "Scanning..."},          {IdsScanCancel, "Cancel"},
        {IdsScanSettings, "Scanner settings"}, {IdsScanOk, "OK"},
        {IdsScanSettingsCancel, "Cancel"},
    };
    registerResStrings({"platform/scanner", 7000, 7199}, table);
}

}  // namespace qzl::scanner
