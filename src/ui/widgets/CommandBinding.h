#pragma once

class Command;
class QAbstractButton;

// Ties a button to a command: a click runs it, and the button is enabled exactly when the
// command can execute, following each re-evaluation the command announces.
class CommandBinding {
public:
    static void Bind(QAbstractButton* button, Command* command);
};
