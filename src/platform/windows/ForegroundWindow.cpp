#include "platform/ForegroundWindow.h"

#include <QWindow>
#include <windows.h>

// Windows refuses SetForegroundWindow to background processes in many cases; making the window
// topmost for a moment puts it in front regardless.
void ForegroundWindow::BringToFront(QWindow* window) {
    if (window == nullptr) {
        return;
    }
    const auto handle = reinterpret_cast<HWND>(window->winId());
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE;
    ::SetWindowPos(handle, HWND_TOPMOST, 0, 0, 0, 0, keep);
    ::SetForegroundWindow(handle);
    ::SetWindowPos(handle, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
    window->requestActivate();
}
