/*
 * Runs a coroutine as a command, one run at a time: Execute starts ExecuteAsync in the task scope,
 * which raises the running flag, awaits the operation and lowers the flag before it passes a
 * failure on.
 */
#include "ui/viewmodel/AsyncCommand.h"

#include <exception>

AsyncCommand::AsyncCommand(std::function<QCoro::Task<>()> execute, std::function<bool()> canExecute,
                           QObject* parent)
    : Command(std::move(canExecute), parent)
    , _executeAsync(std::move(execute)) {}

bool AsyncCommand::CanExecute() const {
    return !_isRunning && Command::CanExecute();
}

void AsyncCommand::Execute() {
    _tasks.Start(ExecuteAsync(), "Command");
}

QCoro::Task<> AsyncCommand::ExecuteAsync() {
    if (!CanExecute()) {
        co_return;
    }
    _isRunning = true;
    RaiseCanExecuteChanged();
    std::exception_ptr failure;
    try {
        co_await _tasks.Guard(_executeAsync());
    } catch (const ScopeClosedError&) {
        // The scope is closing, so the flag and the signal are left alone.
        throw;
    } catch (...) {
        // Kept until the flag is lowered, so that a failed run leaves the command available again.
        failure = std::current_exception();
    }
    _isRunning = false;
    RaiseCanExecuteChanged();
    if (failure) {
        std::rethrow_exception(failure);
    }
}
