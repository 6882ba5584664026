#pragma once
// The capture process as the settings dialog and the capture's tool windows (masks, calibration) see
// it: the camera, its capabilities, whether release control is open, the live-view flag, the camera
// profiles, the masks and calibration rows. MainCapture implements it.
#include "camera/CamDefines.h"

namespace qzl {
class TCamRemote;
}
namespace qzl::data {
class DataSet;
}

class CaptureSite
{
public:
    virtual qzl::TCamRemote &Camera() = 0;
    virtual const qzl::RemoteCapabilitiesType &CameraCapabilities() const = 0;
    // Release control is open: the capture process runs.
    virtual bool ReleaseControlOpen() const = 0;
    // The settings' "Use only supported parameters", as the capture process took it at its start.
    virtual bool SupportedParamsOnly() const = 0;
    // Live view runs; the flag follows what the caller did to the camera.
    virtual bool ViewfinderOn() const = 0;
    virtual void SetViewfinderOn(bool on) = 0;
    // "Set Owner": the settings' owner name goes to the camera.
    virtual void SetOwnerNameInCamera() = 0;
    // The preview panel's zoom follows the camera's.
    virtual void ShowCameraZoom(const qzl::ZoomInfoType &zoom) = 0;
    virtual qint32 CurrentZoomPosition() const = 0;

    virtual qzl::data::DataSet *CameraProfiles() const = 0;
    virtual qzl::data::DataSet *Masks() const = 0;
    // The calibration rows of the connected camera model.
    virtual qzl::data::DataSet *CalibrationRows() const = 0;
    // "Reset": the active picture's selection takes the current mask again.
    virtual void ResetMask() = 0;

protected:
    ~CaptureSite() = default;
};
