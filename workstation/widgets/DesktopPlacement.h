#pragma once
// Where top-level windows go on the desktop: every window fits the available area of its screen, and
// the floating windows (tool palette, masks, calibration, text bar) never cover a modal dialog.
#include <QMargins>
#include <Qt>

class QMainWindow;
class QWidget;

namespace ws {

// From now on every top-level window that is shown fits its screen's available area (installed once
// at start-up; again is harmless).
void installScreenFit();

// Fits one window now: a window larger than the area shrinks to it, one whose controls cannot shrink
// that far shows them in a scroll area, and one that lies partly outside the area moves into it.
void fitToScreen(QWidget *window);

// The frame a window gets from the desktop around its client area: its own once it was shown, else the
// largest of the other visible windows' frames.
QMargins expectedFrameMargins(const QWidget *window);

// `floating` stays on top of the other windows, except while a modal dialog is open: then it steps down
// to the normal layer, so the dialog (which the desktop raises when it opens) covers it, and it comes
// back on top once the last modal dialog has closed.
void keepBelowModalDialogs(QWidget *floating);

// Whether a window is in the "stays on top" layer right now, as the desktop is told.
bool staysOnTop(const QWidget *window);

// The tool bars of one edge of `window` (top or bottom) wrap into as many rows as they need to show
// every control, rather than hiding the last ones behind the bar's extension button; they are laid out
// again whenever the window's width or a bar's contents (another language) change.
void wrapToolBars(QMainWindow *window, Qt::ToolBarArea area);

// The width a window needs for the desktop to show its whole title beside the title bar's buttons.
int titleFitWidth(const QWidget *window);

} // namespace ws
