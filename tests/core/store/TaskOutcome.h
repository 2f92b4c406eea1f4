#pragma once

#include <QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Follows a started task so a test can wait for it with QTRY_* while the event loop runs, and
// then look at its result or exception.
template <typename T = void>
class TaskOutcome {
public:
    explicit TaskOutcome(QCoro::Task<T> task)
        : _state(std::make_shared<State>()) {
        Follow(std::move(task), _state);
    }

    bool IsDone() const { return _state->done; }
    bool Failed() const { return _state->error != nullptr; }
    void Rethrow() const {
        if (_state->error) {
            std::rethrow_exception(_state->error);
        }
    }
    template <typename U = T>
    requires(!std::is_void_v<U>) U& Value() const { return *_state->value; }

private:
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    };

    static QCoro::Task<> Follow(QCoro::Task<T> task, std::shared_ptr<State> state) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> _state;
};
