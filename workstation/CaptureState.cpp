/*
 * Holds the capture flags that the windows read. The setters that have a signal emit it only when
 * the value really changes. StartLiveView asks the camera for live view only when this capture has
 * not started it or the camera reports it off.
 */
#include "workstation/CaptureState.h"

#include "camera/CamRemote.h"

CaptureState::CaptureState(QObject *parent) : QObject(parent) {}

void CaptureState::SetRemoteOpen(bool open)
{
    if (m_remoteOpen == open)
        return;
    m_remoteOpen = open;
    emit releaseControlChanged(open);
}

void CaptureState::SetViewfinderActive(bool active)
{
    if (m_viewfinderActive == active)
        return;
    m_viewfinderActive = active;
    emit viewfinderActiveChanged(active);
}

void CaptureState::SetAfLocked(bool locked)
{
    if (m_afLocked == locked)
        return;
    m_afLocked = locked;
    emit afLockChanged(locked);
}

void CaptureState::StartLiveView(qzl::TCamRemote &camera)
{
    // Whichever branch runs, live view counts as started by this capture afterwards, and the
    // viewfinder flag and its signal follow.
    if (!m_liveViewStarted || !camera.ViewfinderOn()) {
        camera.StartViewfinder();
        m_liveViewStarted = true;
    }
    SetViewfinderActive(true);
}
