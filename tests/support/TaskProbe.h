#pragma once

#include "core/async/OperationCanceledError.h"

#include <QCoroTask>
#include <QString>
#include <QThread>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Starts watching a task and records how and on which thread it ended, so that a test can poll
// it with QTRY_VERIFY while the event loop runs, then look at its result or exception.
template <typename T = void>
class TaskProbe {
public:
    explicit TaskProbe(QCoro::Task<T> task)
        : _state(std::make_shared<State>()) {
        Watch(std::move(task), _state);
    }

    bool IsDone() const { return _state->done; }
    bool IsCanceled() const { return _state->canceled; }
    bool Succeeded() const { return _state->done && !_state->error; }
    // Ended with any exception, OperationCanceledError included.
    bool Failed() const { return _state->error != nullptr; }
    // The message of an exception other than OperationCanceledError.
    QString Error() const { return _state->message; }
    void Rethrow() const {
        if (_state->error) {
            std::rethrow_exception(_state->error);
        }
    }
    QThread* FinishedOn() const { return _state->finishedOn; }

    template <typename U = T>
    requires(!std::is_void_v<U>) U& Value() const { return *_state->value; }

private:
    struct Empty {};
    struct State {
        bool done = false;
        bool canceled = false;
        std::exception_ptr error;
        QString message;
        QThread* finishedOn = nullptr;
        std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> value;
    };

    static QCoro::Task<> Watch(QCoro::Task<T> task, std::shared_ptr<State> state) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (const OperationCanceledError&) {
            state->canceled = true;
            state->error = std::current_exception();
        } catch (const std::exception& error) {
            state->message = QString::fromUtf8(error.what());
            state->error = std::current_exception();
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finishedOn = QThread::currentThread();
        state->done = true;
    }

    std::shared_ptr<State> _state;
};
