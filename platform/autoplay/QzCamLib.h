#pragma once
// The camera library that registers the program as a handler offered when a camera is connected:
// an XDG desktop entry for camera media (x-content/image-dcf) in $XDG_DATA_HOME/applications.
//
// Texts are NUL-terminated UTF-16. Both calls return 0 and set *result to 0 on success, else an
// errno value in both.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t register_app(const char16_t *appTitle, const char16_t *exePath, int32_t *result);
int32_t unregister_app(const char16_t *appTitle, int32_t *result);

#ifdef __cplusplus
}
#endif
