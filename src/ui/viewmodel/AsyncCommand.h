#pragma once

#include "core/async/TaskScope.h"
#include "ui/viewmodel/Command.h"

#include <QCoroTask>

// A command whose action is a coroutine. It is unavailable from the moment a run starts until
// that run has completed, so a second click cannot start the operation twice.
class AsyncCommand : public Command {
    Q_OBJECT

public:
    explicit AsyncCommand(std::function<QCoro::Task<>()> execute,
                          std::function<bool()> canExecute = {}, QObject* parent = nullptr);

    bool CanExecute() const override;
    // Starts a run and returns at once. A failure of the operation is reported as a warning on
    // the debug trace: a button click has nobody to hand it to.
    void Execute() override;
    // Runs the operation and completes with it, passing its failure on. Does nothing when the
    // command is unavailable.
    QCoro::Task<> ExecuteAsync();
    bool IsRunning() const { return _isRunning; }

private:
    std::function<QCoro::Task<>()> _executeAsync;
    bool _isRunning = false;
    // Last, so that it closes first.
    TaskScope _tasks;
};
