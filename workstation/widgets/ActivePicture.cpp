/*
 * Tracks the active picture: set signals only a real change, activate always signals, and release
 * clears the picture only when it is the current one.
 */
#include "workstation/widgets/ActivePicture.h"

ActivePicture::ActivePicture(QObject *parent) : QObject(parent) {}

void ActivePicture::set(TFImage *picture)
{
    if (picture == m_picture)
        return;
    m_picture = picture;
    emit changed(picture);
}

void ActivePicture::activate(TFImage *picture)
{
    m_picture = picture;
    emit changed(picture);
}

void ActivePicture::release(TFImage *picture)
{
    if (picture && picture == m_picture)
        set(nullptr);
}
