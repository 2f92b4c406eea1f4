/*
 * Pairs an action with an optional availability test: a missing test means available, and Execute
 * asks again before it acts, so a button that was not refreshed does nothing.
 */
#include "ui/viewmodel/Command.h"

Command::Command(std::function<void()> execute, std::function<bool()> canExecute, QObject* parent)
    : QObject(parent)
    , _execute(std::move(execute))
    , _canExecute(std::move(canExecute)) {}

// Leaves _execute empty, so the base Execute does nothing; a subclass brings its own.
Command::Command(std::function<bool()> canExecute, QObject* parent)
    : QObject(parent)
    , _canExecute(std::move(canExecute)) {}

bool Command::CanExecute() const {
    return !_canExecute || _canExecute();
}

void Command::Execute() {
    if (_execute && CanExecute()) {
        _execute();
    }
}

void Command::RaiseCanExecuteChanged() {
    Q_EMIT CanExecuteChanged();
}
