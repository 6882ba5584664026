#pragma once
// The camera library that registers the program as a handler offered when a camera is connected:
// an XDG desktop entry for camera media (x-content/image-dcf) in $XDG_DATA_HOME/applications.
// After writing or removing the entry, the folder's mimeinfo.cache is rebuilt with
// update-desktop-database (looked up on PATH); when that fails, a line goes to standard error and the
// call still succeeds. The entry's icon is <program>.png beside the program when there is one.
//
// Texts are NUL-terminated UTF-16. Both calls return 0 and set *result to 0 on success, else an
// errno value in both.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t register_app(const char16_t *appTitle, const char16_t *exePath, int32_t *result);
int32_t unregister_app(const char16_t *appTitle, int32_t *result);
// The program the entry registered under appTitle starts, into exePath (capacity units with the NUL):
// ENOENT when there is no entry, EINVAL when its Exec names no program, ERANGE when the path does not
// fit.
int32_t registered_app(const char16_t *appTitle, char16_t *exePath, int32_t capacity, int32_t *result);

#ifdef __cplusplus
}
#endif
