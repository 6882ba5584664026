#pragma once
// The active picture of the main window: the image window the operator works on, or none. Whatever
// follows it (the action states, the mask lock, the bars) subscribes to `changed` instead of being
// refreshed by whoever switched it.
#include <QObject>

class TFImage;

class ActivePicture : public QObject
{
    Q_OBJECT
public:
    explicit ActivePicture(QObject *parent = nullptr);

    TFImage *get() const { return m_picture; }
    // Makes `picture` the active one; changed is announced when it is another one than before.
    void set(TFImage *picture);
    // An image window was activated: announced even when it was the active one already, so that what
    // follows the active picture takes its current state (a dialog may have changed it meanwhile).
    void activate(TFImage *picture);
    // Forgets the picture when it is `picture` (its window goes), announcing none.
    void release(TFImage *picture);

signals:
    void changed(TFImage *picture);

private:
    TFImage *m_picture = nullptr;
};
