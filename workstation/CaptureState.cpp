#include "workstation/CaptureState.h"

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
