#pragma once
// The shooting-parameter columns of CAMERA_PROFILES, in table order.

namespace qzl::catalogue {

inline constexpr const char *kCameraProfileParameterColumns[17] = {
    "COMP_QUALITY", "IMAGE_SIZE", "STROBE_SETTING", "STROBE_COMP_SETTING", "IMAGE_MODE",
    "METERING_MODE", "AF_DISTANCE", "WHITE_BALANCE_SETTING", "PHOTO_EFFECT", "CONTRAST",
    "COLOR_GAIN", "SHARPNESS", "ISO", "AV", "TV",
    "EXPOSURE_COMPENSATION", "BEEP"};

}  // namespace qzl::catalogue
