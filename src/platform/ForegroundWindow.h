#pragma once

class QWindow;

// Brings a shown window in front of the other windows and gives it the input focus, as far as
// the window system lets an application do that.
class ForegroundWindow {
public:
    static void BringToFront(QWindow* window);
};
