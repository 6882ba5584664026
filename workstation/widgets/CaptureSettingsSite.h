#pragma once
// The settings dialog's camera page as the capture unit (MainCapture) sees it: the stored choices, what
// the page shows of the connected camera, and the camera parameters it sends and reads. TFSettings
// implements it; the capture never touches the dialog's controls.
#include <QString>

class CaptureState;
struct SettingsCore;

namespace qzl {
class TCamRemote;
}
namespace qzl::data {
class DataSet;
}

class CaptureSettingsSite
{
public:
    // The dialog's current choices (transfer mode, colour space, camera profile ...).
    virtual const SettingsCore &Values() const = 0;

    // ---- what the camera page shows of the connected camera
    // The camera owner's name as typed on the camera page ("Set Owner" sends it to the camera).
    virtual QString OwnerNameText() const = 0;
    virtual void ShowOwnerName(const QString &name) = 0;
    virtual void ShowBatterySource(const QString &text) = 0;
    virtual void ShowBatteryLevel(int position) = 0;
    virtual void ShowBodyId(quint32 bodyId) = 0;
    // The transfer mode, "Use only supported parameters" and probing are fixed while a camera runs.
    virtual void LockConnectionChoices(bool locked) = 0;
    // A camera without shooting parameters: the release-parameter page goes.
    virtual void HideReleaseParamsPage() = 0;

    // ---- the camera's parameters and profiles
    // The capture process the page works on: its state, its camera and the camera profiles (all null
    // once the capture side is gone).
    virtual void UseCapture(CaptureState *state, qzl::TCamRemote *camera, qzl::data::DataSet *profiles) = 0;
    virtual void FillCameraParamCombos() = 0;
    virtual void SendParamsToCamera() = 0;
    virtual void ReadParamsFromCamera() = 0;
    virtual void ApplyCameraProfile(const QString &name) = 0;

protected:
    ~CaptureSettingsSite() = default;
};
