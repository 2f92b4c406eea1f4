#pragma once

#include <QPalette>

class QApplication;

// The standard style in its dark variant, installed for the whole application before any
// window is built. The application's font stays as it was set, for every widget.
class DarkTheme {
public:
    static void Apply(QApplication& application);
    static QPalette Palette();
};
