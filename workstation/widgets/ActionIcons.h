#pragma once
// Icons of the main window's actions: the desktop's icon theme by the freedesktop names, the Adwaita
// theme where the desktop has none, and small drawn pictures for the tools no theme names.
#include <QIcon>
#include <QString>

class QWidget;

// The theme searched when the desktop's theme lacks an icon.
inline constexpr const char *kFallbackIconTheme = "Adwaita";

// The icon for an action's object name; a null icon for an action that shows its text.
QIcon ActionIcon(const QString &actionName);

// Gives every action of `window` that has an icon its icon; the texts stay as the tool tips.
void ApplyActionIcons(QWidget *window);
