/*
 * Sets the button's enabled state once at binding, then lets the command's signal and the button's
 * clicks keep the two in step.
 */
#include "ui/widgets/CommandBinding.h"

#include "ui/viewmodel/Command.h"

#include <QAbstractButton>

void CommandBinding::Bind(QAbstractButton* button, Command* command) {
    button->setEnabled(command->CanExecute());
    QObject::connect(command, &Command::CanExecuteChanged, button,
                     [button, command] { button->setEnabled(command->CanExecute()); });
    QObject::connect(button, &QAbstractButton::clicked, command, &Command::Execute);
}
