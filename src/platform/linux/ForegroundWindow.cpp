#include "platform/ForegroundWindow.h"

#include <QWindow>

// On X11 the activation request goes to the window manager as _NET_ACTIVE_WINDOW, which the
// common window managers honour for a window the user asked for through the tray.
void ForegroundWindow::BringToFront(QWindow* window) {
    if (window == nullptr) {
        return;
    }
    window->raise();
    window->requestActivate();
}
