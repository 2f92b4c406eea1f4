/*
 * Switches the application to the Fusion style with a fixed dark palette. Apply saves the font,
 * installs the style and the palette, and sets the font again; Palette builds the colours from a
 * few greys and one accent.
 */
#include "app/DarkTheme.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

void DarkTheme::Apply(QApplication& application) {
    // A new style brings back the fonts that the platform's theme names for some widget classes
    // (on Windows: item views, menus, tool tips, message boxes) over the app's font; setting the
    // app's font again makes it the font of every widget.
    const QFont font = QApplication::font();
    // The application takes ownership of the created style.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(Palette());
    QApplication::setFont(font);
}

QPalette DarkTheme::Palette() {
    // The surfaces grow lighter from window (0x20) through base (0x2b) to alternate rows (0x33),
    // which sets views off from the window behind them.
    const QColor window(0x20, 0x20, 0x20);
    const QColor base(0x2b, 0x2b, 0x2b);
    const QColor alternateBase(0x33, 0x33, 0x33);
    const QColor button(0x2d, 0x2d, 0x2d);
    const QColor text(0xf0, 0xf0, 0xf0);
    const QColor disabledText(0x80, 0x80, 0x80);
    const QColor accent(0x3b, 0x82, 0xf6);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, alternateBase);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Light, QColor(0x45, 0x45, 0x45));
    palette.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // The accent's brightest channel is 0xf6 (246), and 130 percent of that is past 255, so Qt
    // lowers the saturation instead: links turn paler, visited ones less so.
    palette.setColor(QPalette::Link, accent.lighter(130));
    palette.setColor(QPalette::LinkVisited, accent.lighter(110));
    // The calls above set a role for all colour groups, so the disabled colours must come after
    // them or be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}
