#pragma once
// The image windows a main window opened, in the order they first became the active picture (the
// order they opened in), with the name each showed then, for a window that has gone since. A window
// activated again has not opened again.
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/MainWindow.h"
#include "workstation/widgets/UImage.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <utility>

class OpenedPictureLog
{
public:
    void Follow(MainWindow &main)
    {
        QObject::connect(&main.Active(), &ActivePicture::changed, &main, [this](TFImage *window) {
            if (!window || m_seen.contains(window))
                return;
            m_seen << window;
            m_opened.append({window, window->FileName});
        });
    }

    QStringList Names() const
    {
        QStringList names;
        for (const auto &[window, name] : m_opened)
            names << (window ? window->FileName : name);
        return names;
    }

    // Forgets the windows opened so far; those seen stay seen.
    void Reset() { m_opened.clear(); }

private:
    QList<std::pair<QPointer<TFImage>, QString>> m_opened;
    QList<QPointer<TFImage>> m_seen;
};
