#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

// The window's sizes and colours in one place. Sizes are pixels, as the layout gives them.
class Look {
public:
    static inline const QColor GreyText{0xD3, 0xD3, 0xD3};
    static inline const QColor RedText{0xFF, 0x00, 0x00};
    static inline const QColor NextRunText{0x4D, 0xD0, 0xE1};
    static inline const QColor WarningText{0xFF, 0xB7, 0x4D};
    static inline const QColor Divider{0x44, 0x44, 0x44};
    static inline const QColor StatusBand{0x22, 0x22, 0x22};

    static void SetPixelSize(QWidget* widget, int pixels);
    static void SetWeight(QWidget* widget, QFont::Weight weight);
    static void SetTextColour(QWidget* widget, const QColor& colour);
    // The theme's accent: the highlight colour as the button face.
    static void MakeAccent(QAbstractButton* button);

    // Labels of plain text.
    static QLabel* Label(const QString& text, QWidget* parent);
    static QLabel* BoldLabel(const QString& text, QWidget* parent);
    // Grey, wrapping, 12 pixels high.
    static QLabel* Hint(const QString& text, QWidget* parent);
};
