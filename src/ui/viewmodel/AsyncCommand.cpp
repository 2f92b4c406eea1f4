#include "ui/viewmodel/AsyncCommand.h"

#include <QLoggingCategory>
#include <QPointer>
#include <exception>

AsyncCommand::AsyncCommand(std::function<QCoro::Task<>()> execute, std::function<bool()> canExecute,
                           QObject* parent)
    : Command(std::move(canExecute), parent)
    , _executeAsync(std::move(execute)) {}

bool AsyncCommand::CanExecute() const {
    return !_isRunning && Command::CanExecute();
}

void AsyncCommand::Execute() {
    RunDetached();
}

QCoro::Task<> AsyncCommand::ExecuteAsync() {
    if (!CanExecute()) {
        co_return;
    }
    _isRunning = true;
    RaiseCanExecuteChanged();
    QPointer<AsyncCommand> self(this);
    std::exception_ptr failure;
    try {
        co_await _executeAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _isRunning = false;
        RaiseCanExecuteChanged();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AsyncCommand::RunDetached() {
    try {
        co_await ExecuteAsync();
    } catch (const std::exception& error) {
        qWarning("Command failed: %s", error.what());
    } catch (...) {
        qWarning("Command failed");
    }
}
