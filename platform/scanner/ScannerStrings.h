#pragma once
// The scanner layer's built-in texts (ids 7000-7199 of the platform range).
namespace qzl::scanner {

enum ScannerStringId {
    IdsScanning = 7000,
    IdsScanCancel,
    IdsScanSettings,
    IdsScanOk,
    IdsScanSettingsCancel,
};

// Registers the table; call once at start (again is harmless).
void registerScannerStrings();

}  // namespace qzl::scanner
