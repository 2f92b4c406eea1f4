/*
 * Shared helpers that style widgets and create labels. The font and colour setters copy the
 * widget's current font or palette, change one aspect and set it back, so calls can be combined in
 * any order. The label makers build on one another, which keeps their text plain throughout.
 */
#include "ui/widgets/Look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QString>

void Look::SetPixelSize(QWidget* widget, int pixels) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

void Look::SetWeight(QWidget* widget, QFont::Weight weight) {
    QFont font = widget->font();
    font.setWeight(weight);
    widget->setFont(font);
}

void Look::SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // Widgets differ in the role they draw text with: labels use WindowText, buttons ButtonText
    // and item views Text. The Disabled group is left alone, so a disabled button still looks
    // disabled.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    }
    widget->setPalette(palette);
}

void Look::MakeAccent(QAbstractButton* button) {
    // Read once per call; a button already styled does not follow a later change of the
    // application palette.
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    // A flat face in the accent colour: the style's gradient would wash the colour out.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid %2;"
                       " border-radius: 3px; padding: 4px 12px; }"
                       "QPushButton:hover { background-color: %3; }"
                       "QPushButton:pressed { background-color: %2; }"
                       "QPushButton:focus { border-color: white; }"
                       "QPushButton:disabled { background-color: #3a3a3a; color: #808080;"
                       " border-color: #3a3a3a; }")
            .arg(accent.name(), accent.darker(125).name(), accent.lighter(115).name()));
}

QLabel* Look::Label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // A label shows its text as written; Qt would otherwise guess markup from it.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* Look::BoldLabel(const QString& text, QWidget* parent) {
    QLabel* label = Label(text, parent);
    SetWeight(label, QFont::Bold);
    return label;
}

QLabel* Look::Hint(const QString& text, QWidget* parent) {
    QLabel* label = Label(text, parent);
    label->setWordWrap(true);
    SetPixelSize(label, 12);
    SetTextColour(label, GreyText);
    return label;
}
