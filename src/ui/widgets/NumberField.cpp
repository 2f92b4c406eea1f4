/*
 * Lets a spin box be blank while still standing for a number. QSpinBox keeps its old value when
 * the text is cleared, so blankness is read from the text, and edits are reported from both
 * valueChanged and textEdited.
 */
#include "ui/widgets/NumberField.h"

#include <QLineEdit>
#include <QSignalBlocker>

NumberField::NumberField(int minimum, int maximum, int emptyValue, int digits, QWidget* parent)
    : QSpinBox(parent)
    , _emptyValue(emptyValue)
    , _digits(digits) {
    setRange(minimum, maximum);
    connect(this, &QSpinBox::valueChanged, this, &NumberField::EffectiveValueEdited);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (IsBlank()) {
            Q_EMIT EffectiveValueEdited(_emptyValue);
        }
    });
}

int NumberField::EffectiveValue() const {
    return IsBlank() ? _emptyValue : value();
}

void NumberField::SetEffectiveValue(int value) {
    // Keeps a value echoed back by a binding from refilling the field while the user is still
    // typing.
    if (IsBlank() && value == _emptyValue && hasFocus()) {
        return;
    }
    // Blocks this field's signals, so a value set by the program is not reported as a user edit.
    const QSignalBlocker blocker(this);
    setValue(value);
    // setValue leaves a cleared text alone when the value itself does not change.
    lineEdit()->setText(textFromValue(this->value()));
}

bool NumberField::IsBlank() const {
    return cleanText().trimmed().isEmpty();
}

QString NumberField::textFromValue(int value) const {
    // With two digits, 7 is shown as "07".
    return QStringLiteral("%1").arg(value, _digits, 10, QLatin1Char('0'));
}

void NumberField::fixup(QString& input) const {
    if (input.trimmed().isEmpty()) {
        input = textFromValue(_emptyValue);
    }
}
