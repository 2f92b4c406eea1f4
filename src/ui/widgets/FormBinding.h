#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QSignalBlocker>
#include <QString>
#include <functional>

// The two directions between a form's controls and the record the form shows (the editor's
// working copy, the settings): what the user changes in a control is written into the record
// shown at that moment, if there is one, and the record's values are shown in the controls
// without being taken for the user's edits. The record may be replaced or go at any time.
template <typename Record>
class FormBinding {
public:
    // The connections live as long as `context`, the form.
    explicit FormBinding(QObject* context)
        : _context(context) {}

    // The record the controls write into; null while there is none.
    Record* Shown() const { return _record.data(); }
    void Show(Record* record) { _record = record; }

    // What `control` reports through `edited` goes to `write`, called with the record shown and
    // the signal's arguments: a setter of the record, or a function of the record alone.
    template <typename Control, typename Signal, typename Writer>
    void Write(Control* control, Signal edited, Writer write) {
        QObject::connect(control, edited, _context, [this, write](const auto&... values) {
            if (Record* record = Shown()) {
                std::invoke(write, record, values...);
            }
        });
    }

    // Sets the text only when it differs, so that the caret and the undo history of a field the
    // user is typing in stay where they are.
    static void ShowText(QLineEdit* field, const QString& text) {
        if (field->text() != text) {
            field->setText(text);
        }
    }

    static void ShowIndex(QComboBox* list, int index) {
        const QSignalBlocker blocker(list);
        list->setCurrentIndex(index);
    }

    static void ShowChecked(QCheckBox* box, bool checked) {
        const QSignalBlocker blocker(box);
        box->setChecked(checked);
    }

private:
    QObject* _context;
    QPointer<Record> _record;
};
