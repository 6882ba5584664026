#pragma once
// The camera kit's built-in texts (ids 10000-14999).
namespace qzl {

enum CameraStringId {
    // Added to the message of a camera another program holds.
    IdsCameraInUse = 10000,
};

// Registers the table; call once at start (again is harmless).
void registerCameraStrings();

}  // namespace qzl
