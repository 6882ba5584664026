#pragma once
// The control interface of the simulated cameras behind the camera libraries. The product never
// binds it; tests reach it with dlsym on a loaded camera library.
//
// Camera numbers are the scenario's order, from 0. Parameter names are those of the scenario file
// (quality, size, mode, av, tv, expcomp, wb, afdist, flash, flashcomp, metering, iso, contrast,
// colorgain, sharpness, photoeffect, beep, kelvin, zoom; PowerShot SDK also format, drive, selftimer,
// focuspoint, assistlight, output, transfermode, digitalzoom; EDSDK also colorspace, afmode, drive,
// wbshiftab, wbshiftgm, evfout, evfmode, saveto; read only: clock, focuslock).
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fault modes: the function returns the code on call N only, on every call from call N, or always.
enum
{
    SimCamFaultOnCall = 0,
    SimCamFaultFromCall = 1,
    SimCamFaultAlways = 2
};
// Event channels of SimCam_RaiseEvent.
enum
{
    SimCamCameraEvent = 0,
    SimCamReleaseEvent = 1
};

// Reloads the cameras from a scenario file (null: $QZL_CAMERA_SCENARIO or the default camera) and
// clears faults and journal. Fails (-1) while a camera is open.
int SimCam_Reset(const char *scenarioFile);
int SimCam_CameraCount(void);
// The camera's own shutter button.
int SimCam_PressButton(int camera);
// A setting changed on the camera itself; the camera reports it.
int SimCam_ChangeSetting(int camera, const char *name, int code);
int SimCam_GetSetting(int camera, const char *name);
int SimCam_RaiseEvent(int camera, int channel, uint32_t code, uint32_t data);
// The cable is pulled: the camera reports it and every later call on it fails.
int SimCam_Unplug(int camera);
int SimCam_SetFault(const char *function, uint32_t code, int mode, int call);
void SimCam_ClearFaults(void);
// The call journal, one "Function arguments" line per call; returns the length it needs. Calls are
// journalled only from SimCam_KeepJournal(1) on (until SimCam_KeepJournal(0), which empties it);
// SimCam_Reset empties it and keeps that choice.
size_t SimCam_Journal(char *buffer, size_t size);
void SimCam_ClearJournal(void);
void SimCam_KeepJournal(int keep);
// Number of released items waiting in the camera for transfer.
int SimCam_PendingItems(int camera);
// Objects handed out by a library and not released yet (EDSDK items, streams and live-view images).
int SimCam_LiveObjects(void);

typedef int (*SimCam_Reset_t)(const char *);
typedef int (*SimCam_CameraCount_t)(void);
typedef int (*SimCam_PressButton_t)(int);
typedef int (*SimCam_ChangeSetting_t)(int, const char *, int);
typedef int (*SimCam_GetSetting_t)(int, const char *);
typedef int (*SimCam_RaiseEvent_t)(int, int, uint32_t, uint32_t);
typedef int (*SimCam_Unplug_t)(int);
typedef int (*SimCam_SetFault_t)(const char *, uint32_t, int, int);
typedef void (*SimCam_ClearFaults_t)(void);
typedef size_t (*SimCam_Journal_t)(char *, size_t);
typedef void (*SimCam_ClearJournal_t)(void);
typedef void (*SimCam_KeepJournal_t)(int);
typedef int (*SimCam_PendingItems_t)(int);
typedef int (*SimCam_LiveObjects_t)(void);

#ifdef __cplusplus
}
#endif
