#pragma once
// A child of the main window by its object name: the name the language file and the bar layout reach it
// by. Throws when there is none, so that a renamed control fails the test that uses it.
#include <QAction>
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

template <typename T = QAction> T *Named(const QObject &window, const char *name)
{
    T *child = window.findChild<T *>(QLatin1String(name));
    if (!child)
        throw std::runtime_error(std::string("no control named ") + name);
    return child;
}
