#pragma once
// What the capture process is doing, as the windows read it: release control, the camera's
// capabilities, the choice of parameters, live view and the focus lock. The capture sequence changes it
// as the camera goes; the preview panel and the settings dialog's camera page read it and follow its
// signals, without reaching the sequence.
#include "camera/CamDefines.h"

#include <QObject>

namespace qzl {
class TCamRemote;
}

class CaptureState : public QObject
{
    Q_OBJECT
public:
    explicit CaptureState(QObject *parent = nullptr);

    // Release control was entered.
    bool RemoteOpen() const { return m_remoteOpen; }
    void SetRemoteOpen(bool open);
    // The capture process runs: downloads, zoom moves and reading back camera settings need it.
    bool ReleaseProcessActive() const { return m_releaseProcessActive; }
    void SetReleaseProcessActive(bool active) { m_releaseProcessActive = active; }
    // What the camera offers, as read when release control was entered.
    const qzl::RemoteCapabilitiesType &Capabilities() const { return m_capabilities; }
    void SetCapabilities(const qzl::RemoteCapabilitiesType &capabilities) { m_capabilities = capabilities; }
    // "Use only supported parameters", as the capture process took it at its start.
    bool UseSupportedParamsOnly() const { return m_useSupportedParamsOnly; }
    void SetUseSupportedParamsOnly(bool only) { m_useSupportedParamsOnly = only; }
    // Live view runs; the flag follows what was last done to the camera's live view.
    bool ViewfinderActive() const { return m_viewfinderActive; }
    void SetViewfinderActive(bool active);
    // Live view was started in this capture process (the camera's own flag outlives a disconnection).
    bool LiveViewStarted() const { return m_liveViewStarted; }
    void SetLiveViewStarted(bool started) { m_liveViewStarted = started; }
    // Live view on for the preview panel; a camera whose live view still runs from this capture is
    // not asked again (a second start is refused by the camera).
    void StartLiveView(qzl::TCamRemote &camera);
    bool AfLocked() const { return m_afLocked; }
    void SetAfLocked(bool locked);

signals:
    // Release control opened or closed.
    void releaseControlChanged(bool open);
    void viewfinderActiveChanged(bool active);
    void afLockChanged(bool locked);

private:
    bool m_remoteOpen = false, m_releaseProcessActive = false, m_useSupportedParamsOnly = false,
         m_viewfinderActive = false, m_liveViewStarted = false, m_afLocked = false;
    qzl::RemoteCapabilitiesType m_capabilities{};
};
