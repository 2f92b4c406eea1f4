#pragma once

#include <QSpinBox>

// A whole-number field whose cleared text stands for a fixed value (0 for an hour, 1 for a
// day, 5000 for the log size): clearing it hands that value on at once, and the field shows it
// again once the user leaves it.
class NumberField : public QSpinBox {
    Q_OBJECT

public:
    // `digits` pads the shown number with leading zeros to that many digits.
    NumberField(int minimum, int maximum, int emptyValue, int digits, QWidget* parent = nullptr);

    int EmptyValue() const { return _emptyValue; }
    // The value the field stands for: the empty value while its text is blank.
    int EffectiveValue() const;
    // Shows `value`; a blank field already standing for it is left as the user cleared it.
    void SetEffectiveValue(int value);

Q_SIGNALS:
    // The user changed the value the field stands for.
    void EffectiveValueEdited(int value);

protected:
    QString textFromValue(int value) const override;
    void fixup(QString& input) const override;

private:
    bool IsBlank() const;

    const int _emptyValue;
    const int _digits;
};
